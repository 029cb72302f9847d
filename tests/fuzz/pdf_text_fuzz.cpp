// Fuzzes the PDF text extractor of the file-to-text road on small files: any
// input gives a text or qpdf's message, and never crashes.
// Run by scripts/run-fuzz; seeds in tests/fuzz/seeds/pdf_text_fuzz/.
#include <cstddef>
#include <cstdint>

#include "cleaners/text/document_text.hpp"
#include "memory_file.hpp"

namespace {

// Larger inputs spend the time in qpdf, not in our code.
constexpr std::size_t max_input = 64 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > max_input) return 0;
  static const MemoryFile scratch("pdf_text_fuzz");
  if (!scratch.hold(data, size)) return 0;
  (void)valdrin::cleaners::extract_pdf_text(scratch.path);
  return 0;
}
