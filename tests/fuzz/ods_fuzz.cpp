// libFuzzer target for the ODS reader: the package, content.xml and every
// table's rows and cells, through the workbook text. The repeat counts are
// the inputs most likely to blow up memory, so they are what the seeds vary.
// Tested by running scripts/run-fuzz with tests/fuzz/seeds/ods_fuzz/.
#include <cstddef>
#include <cstdint>
#include <span>

#include "cleaners/document_text.hpp"
#include "cleaners/formats/workbook.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto workbook = valdrin::cleaners::formats::open_ods(std::span<const std::uint8_t>(data, size));
  if (workbook) (void)valdrin::cleaners::workbook_text(**workbook);
  return 0;
}
