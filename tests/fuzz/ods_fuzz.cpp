// libFuzzer target for the ODS reader: the package, content.xml and every
// table's rows and cells, and the text of every cell. The repeat counts are
// the inputs most likely to blow up memory, so they are what the seeds vary.
// Tested by running scripts/run-fuzz with tests/fuzz/seeds/ods_fuzz/.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "cleaners/formats/workbook.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace formats = valdrin::cleaners::formats;
  auto workbook = formats::open_ods(std::span<const std::uint8_t>(data, size));
  if (!workbook) return 0;
  for (const std::string& name : (*workbook)->sheet_names()) {
    auto range = (*workbook)->sheet_range(name);
    if (!range) continue;
    for (const formats::Cell& cell : range->cells) (void)formats::cell_text(cell.value);
  }
  return 0;
}
