// Fuzzes clean_pdf on small files: any input either cleans or gives one of
// its errors, and never crashes. Each input is written to one scratch file.
// Tested by itself (libFuzzer); seeds in tests/fuzz/seeds/pdf_clean_fuzz/.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cleaners/pdf_clean.hpp"

namespace {

// Larger inputs spend the time in qpdf, not in our code.
constexpr std::size_t max_input = 64 * 1024;

std::string scratch_file() {
  char name[] = "/tmp/pdf_clean_fuzz_XXXXXX";
  int fd = ::mkstemp(name);
  if (fd < 0) std::abort();
  ::close(fd);
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > max_input) return 0;
  static const std::string path = scratch_file();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  std::vector<valdrin::core::CustomPattern> patterns{{"s", "S", "SECRET[0-9]|e", std::nullopt}};
  auto cleaned =
      valdrin::cleaners::clean_pdf(path, 100, valdrin::core::RedactionMode::mask, patterns);
  if (!cleaned && !cleaned.error().is_encrypted() && cleaned.error().text().empty()) {
    __builtin_trap();
  }
  return 0;
}
