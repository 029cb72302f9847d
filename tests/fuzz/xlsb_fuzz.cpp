// libFuzzer target for the XLSB reader and the sheet-to-text join: the input
// is split into the worksheet part and the shared-strings part (BIFF12 records) of a
// small package built around them, so the mutations reach the record parsers
// rather than the ZIP layer.
// Run by scripts/run-fuzz; seeds in tests/fuzz/seeds/xlsb_fuzz/.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "cleaners/formats/workbook.hpp"
#include "cleaners/tests/text/test_support.hpp"
#include "cleaners/text/document_text.hpp"
#include "two_parts.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace cleaners = valdrin::cleaners;
  auto [sheet, strings] = split_two_parts(data, size);
  const std::string package = cleaners::testing::xlsb_package(sheet, strings);
  auto workbook = cleaners::formats::open_xlsb(
      std::span(reinterpret_cast<const std::uint8_t*>(package.data()), package.size()));
  if (workbook) (void)cleaners::workbook_text(**workbook);
  return 0;
}
