// The workbook layer: choosing the reader by the extension as written, the
// XLSX and XLSB readers behind it, cell texts and the used-range limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cleaners/formats/workbook.hpp"
#include "cleaners/formats/workbook_package.hpp"
#include "cleaners/tests/pdf/test_support.hpp"
#include "cleaners/tests/realworld_samples.hpp"
#include "cleaners/tests/text/test_support.hpp"
#include "cleaners/text/document_text.hpp"

namespace valdrin::cleaners {
namespace {

using pdf::testing::ScratchDir;

// float_text must give the shortest digits that read back as the same double, written out in full.
// Worked: 1.7976931348623157e308 has 17 significant digits and exponent 308, so 308 − 16 = 292
// zeros follow them; 5e-324 puts 323 zeros between the point and the 5.
TEST(FloatText, ShortestRoundTripWithoutExponent) {
  struct Case {
    double value;
    std::string text;
  };
  const Case cases[] = {
      {2.0, "2"},
      {0.5, "0.5"},
      {0.1, "0.1"},
      {-1.25, "-1.25"},
      {1e21, "1000000000000000000000"},
      {1.5e-7, "0.00000015"},
      {123456789.125, "123456789.125"},
      {10.632060185185185, "10.632060185185185"},
      {1.0 / 3, "0.3333333333333333"},
      // Large and tiny values: the shortest digits padded with zeros, never the
      // exact binary value and never an exponent.
      {4111111111111111111.0, "4111111111111111000"},
      {-4111111111111111111.0, "-4111111111111111000"},
      {1e300, "1" + std::string(300, '0')},
      {1.7976931348623157e308, "17976931348623157" + std::string(292, '0')},
      {5e-324, "0." + std::string(323, '0') + "5"},
      {-2.5e-10, "-0.00000000025"},
      {0.0, "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(formats::float_text(c.value), c.text) << c.text;
  // An integer cell prints as it is, and a DateSerial prints its stored serial number, not a
  // calendar date.
  EXPECT_EQ(formats::cell_text(std::int64_t{-42}), "-42");
  EXPECT_EQ(formats::cell_text(formats::DateSerial{45351.5}), "45351.5");
}

TEST(MakeRange, RectangleOfTheUsedCells) {
  // Cells are {row, column, value}. The monostate cell at (2, 0) does not pull first_column down
  // to 0. The two cells at (1, 3) become one, and the later value wins. The cells that stay are
  // ordered by row, so (1, 3) comes before (4, 2).
  auto range = formats::make_range({{4, 2, std::string("b")},
                                    {1, 3, 1.5},
                                    {2, 0, std::monostate{}},
                                    {1, 3, std::string("later")}});
  EXPECT_EQ(range.first_row, 1u);
  EXPECT_EQ(range.last_row, 4u);
  EXPECT_EQ(range.first_column, 2u);
  EXPECT_EQ(range.last_column, 3u);
  ASSERT_EQ(range.cells.size(), 2u);
  EXPECT_EQ(range.cells[0].value, formats::CellValue(std::string("later")));

  // The whole sheet as a rectangle still lists only its two cells.
  auto huge = formats::make_range({{1048575, 16383, true}, {0, 0, true}});
  EXPECT_EQ(huge.last_row, 1048575u);
  EXPECT_EQ(huge.last_column, 16383u);
  EXPECT_EQ(huge.cells.size(), 2u);
}

TEST(ResolvePartName, RelativeAndAbsoluteTargets) {
  // A relative target resolves against the folder of the source part, "xl/". A leading slash roots
  // the target at the package, and ".." steps out of "xl/" to the root. An empty source part
  // leaves the target as given.
  EXPECT_EQ(formats::resolve_part_name("xl/workbook.xml", "worksheets/sheet1.xml"),
            "xl/worksheets/sheet1.xml");
  EXPECT_EQ(formats::resolve_part_name("xl/workbook.xml", "/xl/sheet.xml"), "xl/sheet.xml");
  EXPECT_EQ(formats::resolve_part_name("xl/workbook.xml", "../other.xml"), "other.xml");
  EXPECT_EQ(formats::resolve_part_name("", "xl/workbook.xml"), "xl/workbook.xml");
}

// Three rows covering columns A to C: shared-string, boolean, numeric, error, inline-string and
// formula-string cells. B1 and A2 are left out, so those positions print empty.
const std::string xlsx_rows =
    R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="C1" t="b"><v>1</v></c></row>)"
    R"(<row r="2"><c r="B2"><v>2.50</v></c><c r="C2" t="e"><v>#REF!</v></c></row>)"
    R"(<row r="3"><c r="A3" t="inlineStr"><is><t>inline</t></is></c>)"
    R"(<c r="B3" t="str"><v>formula</v></c><c r="C3" t="s"><v>1</v></c></row>)";
// Two shared strings. The second is rich text: its runs "ri" and "ch" join into "rich", and the
// phonetic rPh text "x" is dropped.
const std::string xlsx_strings =
    "<si><t>shared</t></si><si><r><t>ri</t></r><r><t>ch</t></r><rPh><t>x</t></rPh></si>";
// A "# name" line, then each row of the A1:C3 rectangle with tabs between positions, then a blank
// line. "2.50" prints as 2.5, and C3 takes shared index 1.
const std::string xlsx_text = "# S\nshared\t\ttrue\n\t2.5\t#REF!\ninline\tformula\trich\n\n";

// Only "xls" or "ods" written exactly so picks a fixed reader. Any other spelling, such as "XLS"
// or "Ods", tries the readers in turn. The cases pair readers with the wrong bytes, which shows
// which path ran.
TEST(OpenWorkbook, ExtensionAsWrittenChoosesTheReader) {
  ScratchDir dir;
  std::string xls = testing::xls_file({{"S", ""}});
  std::string ods = testing::ods_file(
      R"(<table:table table:name="T"><table:table-row><table:table-cell office:value-type="string">)"
      R"(<text:p>o</text:p></table:table-cell></table:table-row></table:table>)");
  std::string xlsx = testing::xlsx_file(xlsx_rows, xlsx_strings);
  struct Case {
    const char* name;
    const std::string* bytes;
    std::expected<std::string, std::string> text;
  };
  const Case cases[] = {
      {"a.xls", &xls, "# S\n\n"},
      {"b.ods", &ods, "# T\no\n\n"},
      {"c.XLS", &ods, "# T\no\n\n"},  // guessed: XLS, XLSX, XLSB fail, ODS opens
      {"d.Ods", &xls, "# S\n\n"},
      {"e.xLs", &xlsx, xlsx_text},
      // A fixed reader reports its own message, the guess its summary.
      {"f.xls", &ods, std::unexpected(std::string("not a compound document"))},
      {"g.ods", &xls, std::unexpected(std::string("not a zip archive"))},
      {"h.XLS", &xlsx_rows, std::unexpected(std::string("Cannot detect file format"))},
  };
  for (const Case& c : cases) {
    auto workbook = formats::open_workbook(dir.write(c.name, *c.bytes));
    // The open error and the workbook text fold into one expected value, so success and failure
    // cases compare alike.
    std::expected<std::string, std::string> text =
        workbook ? std::expected<std::string, std::string>(workbook_text(**workbook))
                 : std::unexpected(workbook.error());
    EXPECT_EQ(text, c.text) << c.name;
  }
  // A missing file gives the system's own message, with no prefix added.
  auto missing = formats::open_workbook(dir.path("missing.XLS"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
}

// A BIFF12 cell record: column, style, then the value's bytes.
std::string xlsb_cell(std::uint32_t type, std::uint32_t column, const std::string& value) {
  std::string body;
  testing::put32(body, column);
  testing::put32(body, 0);
  return testing::biff12_record(type, body + value);
}

// A row record of type 0x00: the 32-bit row index, then eight zero bytes. The cell records after
// it fall in that row.
std::string xlsb_row(std::uint32_t row) {
  std::string body;
  testing::put32(body, row);
  return testing::biff12_record(0x00, body + std::string(8, '\0'));
}

// A 32-bit value as bytes, used for cell bodies such as an RK value or a shared-string index.
std::string u32_bytes(std::uint32_t v) {
  std::string out;
  testing::put32(out, v);
  return out;
}

TEST(XlsbReader, CellRecordsAndSharedStrings) {
  using testing::biff12_record;
  using testing::xl_wide_string;
  std::string real;
  testing::put_double(real, 10.632060185185185);
  // Records 0x91 and 0x92 bracket the sheet data. Row 0: 0x07 takes shared index 1, "a & b"; 0x02
  // holds RK 15 << 2 | 2, printed 15; 0x05 holds a double; 0x04 gives true; 0x03 gives #DIV/0!.
  // Row 2: 0x06 is an inline wide string; low bits 3 give 1234 / 100 = 12.34; shared index 9 lies
  // past both strings.
  const std::string sheet =
      biff12_record(0x91, "") + xlsb_row(0) + xlsb_cell(0x07, 0, u32_bytes(1)) +
      xlsb_cell(0x02, 1, u32_bytes(15 << 2 | 2)) + xlsb_cell(0x05, 2, real) +
      xlsb_cell(0x04, 3, "\x01") + xlsb_cell(0x03, 4, "\x07") + xlsb_row(2) +
      xlsb_cell(0x06, 0, xl_wide_string(u"inline \u263A")) +
      xlsb_cell(0x02, 1, u32_bytes(1234u << 2 | 3)) + xlsb_cell(0x07, 2, u32_bytes(9)) +
      biff12_record(0x92, "") + xlsb_row(5) + xlsb_cell(0x05, 0, real);
  // Each shared-string record has one leading byte before its wide string. The two records give
  // index 0 "first" and index 1 "a & b".
  const std::string strings = biff12_record(0x13, "\0" + xl_wide_string(u"first")) +
                              biff12_record(0x13, "\x01" + xl_wide_string(u"a & b"));
  // The ".XLS" spelling forces guessing, so the XLSB package is found from its bytes alone.
  auto workbook =
      formats::open_workbook(ScratchDir().write("book.XLS", testing::xlsb_package(sheet, strings)));
  ASSERT_TRUE(workbook) << workbook.error();
  // An index past the shared strings is an empty cell; records after the
  // sheet data are not cells.
  EXPECT_EQ(workbook_text(**workbook),
            "# S\na & b\t15\t10.632060185185185\ttrue\t#DIV/0!\n\t\t\t\t\n"
            "inline \u263A\t12.34\t\t\t\n\n");

  // Cells tens of millions of rows apart: the empty rows between them are
  // written whole, and quickly (a fuzzer found them taking seconds).
  const std::string far_apart = biff12_record(0x91, "") + xlsb_row(0) + xlsb_cell(0x04, 0, "\x01") +
                                xlsb_row(1 << 24) + xlsb_cell(0x04, 3, std::string(1, '\0')) +
                                biff12_record(0x92, "");
  // The rectangle spans rows 0 to 1 << 24 and columns 0 to 3. Nearly sixteen million empty rows
  // must be filled between the two cells.
  auto sparse = formats::open_workbook(
      ScratchDir().write("sparse.XLS", testing::xlsb_package(far_apart, "")));
  ASSERT_TRUE(sparse) << sparse.error();
  auto sparse_text = workbook_text(**sparse);
  ASSERT_TRUE(sparse_text) << sparse_text.error();
  // "# S\n" is 4 bytes and row 0 "true\t\t\t\n" is 8. The (1 << 24) − 1 empty rows take 4 each,
  // "\t\t\tfalse\n" takes 9, and the closing line feed 1. That is 4 + 8 + 4·2^24 − 4 + 9 + 1, the
  // sum written here.
  ASSERT_EQ(sparse_text->size(), 4 + 8 + 4 * std::size_t{1 << 24} + 5 + 1);
  EXPECT_TRUE(sparse_text->starts_with("# S\ntrue\t\t\t\n\t\t\t\n"));
  EXPECT_TRUE(sparse_text->ends_with("\t\t\t\n\t\t\tfalse\n\n"));
  // One line feed for the header, (1 << 24) + 1 for the rows, and one for the closing blank line.
  EXPECT_EQ(std::count(sparse_text->begin(), sparse_text->end(), '\n'), (1 << 24) + 3);

  // open_xlsb is called on bytes directly, so no extension is involved. The sheet data stops after
  // the first bytes of an inline-string cell record (0x06) and has no body. Opening still
  // succeeds; the failure shows up only in sheet_range's error message.
  auto cut = formats::open_xlsb([&] {
    std::string bytes = testing::xlsb_package(biff12_record(0x91, "") + "\x06\x40", "");
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  }());
  ASSERT_TRUE(cut);
  EXPECT_EQ((*cut)->sheet_range("S").error().message, "invalid worksheet record");
}

// Each sample is copied under a ".XLS" name, so it reaches its reader by guessing. find only
// checks that the expected lines appear somewhere in the text.
TEST(OpenWorkbook, RealWorldXlsbAndXlsxByGuessing) {
  VALDRIN_REQUIRE_REALWORLD_SAMPLES("xlsb");
  ScratchDir dir;
  const std::filesystem::path corpus = valdrin::testing::realworld_samples();
  struct Case {
    const char* source;
    const char* contains;
  };
  const Case cases[] = {
      {"xlsb/calamine-date.xlsb", "# Sheet1\n44197\t15\n44198\t16\n10.6320601851852\t17\n\n"},
      {"xlsb/calamine-issues.xlsb", "# spc_chrs\n&\n<\n>\naaa ' aaa\n\"\n\u263A\n"},
      {"xlsx/calamine-errors.xlsx",
       "# Feuil1\n#DIV/0!\n#NAME?\n#VALUE!\n#NULL!\n#REF!\n#NUM!\n#N/A\n"},
  };
  for (const Case& c : cases) {
    // The copy keeps the sample's whole name and adds ".XLS", so "calamine-date.xlsb" becomes
    // "calamine-date.xlsb.XLS" and only the last extension counts.
    std::string copy = dir.path(std::filesystem::path(c.source).filename().string() + ".XLS");
    std::filesystem::copy_file(corpus / c.source, copy);
    auto text = read_document_text(copy);
    ASSERT_TRUE(text) << c.source << ": " << text.error();
    EXPECT_NE(text->text().find(c.contains), std::string::npos) << c.source << "\n" << text->text();
  }
  // An encrypted XLSX is a compound file without a workbook stream.
  std::string copy = dir.path("locked.XLS");
  std::filesystem::copy_file(corpus / "xlsx/calamine-pass_protected.xlsx", copy);
  // read_document_text puts "couldn't open spreadsheet: " before the workbook layer's own message.
  EXPECT_EQ(read_document_text(copy),
            std::unexpected(std::string("couldn't open spreadsheet: Cannot detect file format")));
}

}  // namespace
}  // namespace valdrin::cleaners
