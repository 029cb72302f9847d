// libFuzzer target for the legacy XLS reader: the compound file, the BIFF
// globals, every sheet's records and the text of every cell, as the
// file-to-text reader takes them. Crashes, hangs and unbounded allocation
// are the faults sought.
// Tested by running scripts/run-fuzz with tests/fuzz/seeds/xls_fuzz/.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "cleaners/formats/workbook.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace formats = valdrin::cleaners::formats;
  auto workbook = formats::open_xls(std::span<const std::uint8_t>(data, size));
  if (!workbook) return 0;
  for (const std::string& name : (*workbook)->sheet_names()) {
    auto range = (*workbook)->sheet_range(name);
    if (!range) continue;
    for (const formats::Cell& cell : range->cells) (void)formats::cell_text(cell.value);
  }
  return 0;
}
