// libFuzzer target for the ZIP reader: open the input as an archive and read
// every entry; then the XLSX cleaner over the same bytes, which also drives
// the writer. Crashes, leaks and unbounded allocation are the faults sought.
// Tested by running scripts/run-fuzz with tests/fuzz/seeds/zip_fuzz/.
#include <cstddef>
#include <cstdint>
#include <span>

#include "cleaners/formats/zip.hpp"
#include "cleaners/office/clean.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace formats = valdrin::cleaners::formats;
  const std::span<const std::uint8_t> bytes(data, size);
  auto reader = formats::ZipReader::open(formats::memory_source(bytes));
  if (!reader) return 0;
  for (std::size_t i = 0; i < reader->entry_count(); ++i) (void)reader->read(i);
  (void)valdrin::cleaners::clean_xlsx(bytes, 50, valdrin::core::RedactionMode::mask, {});
  (void)valdrin::cleaners::clean_docx(bytes, 50, valdrin::core::RedactionMode::mask, {});
  return 0;
}
