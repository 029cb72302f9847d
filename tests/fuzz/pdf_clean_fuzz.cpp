// Fuzzes clean_pdf on small files: any input either cleans or gives one of
// its errors, and never crashes. Each input goes into one in-memory file.
// Run by scripts/run-fuzz; seeds in tests/fuzz/seeds/pdf_clean_fuzz/.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cleaners/pdf/clean.hpp"
#include "memory_file.hpp"

namespace {

// Larger inputs spend the time in qpdf, not in our code.
constexpr std::size_t max_input = 64 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > max_input) return 0;
  static const MemoryFile scratch("pdf_clean_fuzz");
  if (!scratch.hold(data, size)) return 0;
  std::vector<valdrin::core::CustomPattern> patterns{{"s", "S", "SECRET[0-9]|e", std::nullopt}};
  auto cleaned =
      valdrin::cleaners::clean_pdf(scratch.path, 100, valdrin::core::RedactionMode::mask, patterns);
  if (!cleaned && !cleaned.error().is_encrypted() && cleaned.error().text().empty()) {
    __builtin_trap();
  }
  return 0;
}
