// Peak memory of clean_file on packages that used to exhaust it: DOCX files of
// 10,000 and 60,000 one-byte parts, a DOCX and an XLSX with one part that
// inflates to 1 GiB, and a DOCX whose document part itself is 1 GiB. Each
// clean runs in a fresh child program (this one, run with --clean FILE), so
// its peak resident size (peak_MiB) is its own; the goal is under 64 MiB plus
// the inflated document part (goal_MiB). The packages are written to a
// scratch folder first.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/clean_file.hpp"
#include "cleaners/formats/zip.hpp"

namespace {

namespace formats = valdrin::cleaners::formats;
namespace fs = std::filesystem;

constexpr std::uint64_t mib = 1024 * 1024;
constexpr std::uint64_t gib = 1024 * mib;

const std::string document_xml =
    R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:body><w:p><w:r><w:t>mail jane.doe@example.com</w:t></w:r></w:p></w:body></w:document>)";

struct Part {
  Part(std::string n, std::string c, std::uint64_t count = 0, char byte = '\0', std::string t = "")
      : name(std::move(n)), content(std::move(c)), filler(count), fill(byte), tail(std::move(t)) {}
  std::string name;
  std::string content;   // written as is, then
  std::uint64_t filler;  // this many bytes of `fill`
  char fill;
  std::string tail;  // and this
};

std::string write_package(const std::string& name, const std::vector<Part>& parts) {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("valdrin_memory_bench_" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  std::vector<std::uint8_t> out;
  formats::ZipWriter writer(out);
  for (const Part& part : parts) {
    auto bytes = [](const std::string& s) {
      return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    if (!writer.start_entry(part.name, {}) || !writer.write(bytes(part.content))) std::abort();
    const std::string fill_chunk(mib, part.fill);
    for (std::uint64_t left = part.filler; left > 0;) {
      const std::uint64_t n = std::min<std::uint64_t>(left, mib);
      if (!writer.write(bytes(fill_chunk).first(n))) std::abort();
      left -= n;
    }
    if (!writer.write(bytes(part.tail))) std::abort();
  }
  if (!writer.finish()) std::abort();
  const std::string path = (dir / name).string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return path;
}

std::string many_parts(std::size_t count) {
  std::vector<Part> parts = {{"[Content_Types].xml", "<Types/>"},
                             {"word/document.xml", document_xml}};
  for (std::size_t i = 0; i < count; ++i) {
    parts.push_back({"word/media/part" + std::to_string(i) + ".bin", "x"});
  }
  return write_package("many" + std::to_string(count) + ".docx", parts);
}

// Cleans `path` in a child program and reports its peak resident size.
void measure(benchmark::State& state, const std::string& path, std::uint64_t document_bytes) {
  long peak_kib = 0;
  for (auto _ : state) {
    const pid_t child = fork();
    if (child < 0) std::abort();
    if (child == 0) {
      // A fresh program image, so that nothing of this process counts.
      const char* const args[] = {"package_memory_bench", "--clean", path.c_str(), nullptr};
      execv("/proc/self/exe", const_cast<char* const*>(args));
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      state.SkipWithError("the clean failed");
      return;
    }
    peak_kib = usage.ru_maxrss;
  }
  state.counters["peak_MiB"] = static_cast<double>(peak_kib) / 1024;
  state.counters["goal_MiB"] = 64 + static_cast<double>(document_bytes) / mib;
}

void BM_docx_10000_parts(benchmark::State& state) {
  static const std::string path = many_parts(10000);
  measure(state, path, document_xml.size());
}
void BM_docx_60000_parts(benchmark::State& state) {
  static const std::string path = many_parts(60000);
  measure(state, path, document_xml.size());
}
void BM_docx_1GiB_media_part(benchmark::State& state) {
  static const std::string path = write_package("media.docx", {{"[Content_Types].xml", "<Types/>"},
                                                               {"word/document.xml", document_xml},
                                                               {"word/media/big.bin", "", gib}});
  measure(state, path, document_xml.size());
}
void BM_docx_1GiB_document_part(benchmark::State& state) {
  // A document part of 1 GiB: one paragraph to clean, then white space.
  const std::string head = document_xml.substr(0, document_xml.find("</w:body>"));
  const std::string tail = "</w:body></w:document>";
  static const std::string path = write_package(
      "document.docx", {{"[Content_Types].xml", "<Types/>"},
                        {"word/document.xml", head, gib - head.size() - tail.size(), ' ', tail}});
  measure(state, path, gib);
}
void BM_xlsx_1GiB_media_part(benchmark::State& state) {
  static const std::string path = write_package(
      "media.xlsx", {{"[Content_Types].xml", "<Types/>"},
                     {"xl/sharedStrings.xml", "<sst><si><t>jane.doe@example.com</t></si></sst>"},
                     {"xl/media/big.bin", "", gib}});
  measure(state, path, 0);
}

BENCHMARK(BM_docx_10000_parts)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_docx_60000_parts)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_docx_1GiB_media_part)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_docx_1GiB_document_part)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_xlsx_1GiB_media_part)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--clean") {
    auto result =
        valdrin::app::file_clean::clean_file(argv[2], 50, valdrin::core::RedactionMode::mask, {});
    if (!result) std::fprintf(stderr, "%s: %s\n", argv[2], result.error().c_str());
    return result ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(fs::temp_directory_path() / ("valdrin_memory_bench_" + std::to_string(getpid())),
                 ignored);
  return 0;
}
