// libFuzzer target for the legacy XLS reader: the compound file, the BIFF
// globals and every sheet's records, through the same workbook text that the
// file-to-text reader builds. Crashes, hangs and unbounded allocation are the
// faults sought.
// Tested by running scripts/run-fuzz with tests/fuzz/seeds/xls_fuzz/.
#include <cstddef>
#include <cstdint>
#include <span>

#include "cleaners/document_text.hpp"
#include "cleaners/formats/workbook.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto workbook = valdrin::cleaners::formats::open_xls(std::span<const std::uint8_t>(data, size));
  if (workbook) (void)valdrin::cleaners::workbook_text(**workbook);
  return 0;
}
