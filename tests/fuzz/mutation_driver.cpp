// A small stand-in for libFuzzer where clang cannot build the target: runs the
// target on every seed, then on mutations of them (bit flips, byte changes,
// insertions, deletions, splices) with a fixed random seed until the time is
// up. Crashes surface through the sanitizers of the build.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  double seconds = 10;
  std::vector<std::vector<std::uint8_t>> seeds;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.starts_with("--seconds=")) {
      seconds = std::stod(arg.substr(10));
      continue;
    }
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(arg, ec)) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path(), std::ios::binary);
      seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  if (seeds.empty()) seeds.emplace_back();
  for (const auto& s : seeds) LLVMFuzzerTestOneInput(s.data(), s.size());

  std::mt19937_64 rng(20261216);
  auto pick = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::size_t runs = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    auto input = seeds[pick(seeds.size())];
    for (std::size_t m = 1 + pick(8); m > 0; --m) {
      switch (pick(5)) {
        case 0:
          if (!input.empty()) input[pick(input.size())] ^= static_cast<std::uint8_t>(1u << pick(8));
          break;
        case 1:
          if (!input.empty()) input[pick(input.size())] = static_cast<std::uint8_t>(rng());
          break;
        case 2:
          input.insert(input.begin() + static_cast<std::ptrdiff_t>(pick(input.size() + 1)),
                       static_cast<std::uint8_t>(rng()));
          break;
        case 3:
          if (!input.empty()) {
            auto at = pick(input.size());
            auto len = 1 + pick(std::min<std::size_t>(64, input.size() - at));
            input.erase(input.begin() + static_cast<std::ptrdiff_t>(at),
                        input.begin() + static_cast<std::ptrdiff_t>(at + len));
          }
          break;
        default: {
          const auto& other = seeds[pick(seeds.size())];
          if (other.empty()) break;
          auto from = pick(other.size());
          auto len = 1 + pick(std::min<std::size_t>(256, other.size() - from));
          input.insert(input.begin() + static_cast<std::ptrdiff_t>(pick(input.size() + 1)),
                       other.begin() + static_cast<std::ptrdiff_t>(from),
                       other.begin() + static_cast<std::ptrdiff_t>(from + len));
        }
      }
    }
    LLVMFuzzerTestOneInput(input.data(), input.size());
    ++runs;
  }
  std::printf("mutation driver: %zu runs over %zu seeds\n", runs, seeds.size());
  return 0;
}
