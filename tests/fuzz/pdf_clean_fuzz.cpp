// Fuzzes clean_pdf on small files: any input either cleans or gives one of
// its errors, and never crashes. Each input goes into one in-memory file.
// Run by scripts/run-fuzz; seeds in tests/fuzz/seeds/pdf_clean_fuzz/.
#include <sys/mman.h>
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

// An in-memory file, reopened by clean_pdf through its /proc path, so no file
// is left behind however libFuzzer ends.
struct ScratchFile {
  ScratchFile()
      : fd(::memfd_create("pdf_clean_fuzz", 0)), path("/proc/self/fd/" + std::to_string(fd)) {
    if (fd < 0) std::abort();
  }
  int fd;
  std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > max_input) return 0;
  static const ScratchFile scratch;
  if (::ftruncate(scratch.fd, 0) != 0 ||
      ::pwrite(scratch.fd, data, size, 0) != static_cast<ssize_t>(size)) {
    return 0;
  }
  std::vector<valdrin::core::CustomPattern> patterns{{"s", "S", "SECRET[0-9]|e", std::nullopt}};
  auto cleaned =
      valdrin::cleaners::clean_pdf(scratch.path, 100, valdrin::core::RedactionMode::mask, patterns);
  if (!cleaned && !cleaned.error().is_encrypted() && cleaned.error().text().empty()) {
    __builtin_trap();
  }
  return 0;
}
