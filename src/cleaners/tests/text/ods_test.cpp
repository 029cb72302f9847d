// The ODS reader through the workbook text: content.xml fixtures for repeats,
// covered cells, text markup and value types, and the real-world samples.
#include <gtest/gtest.h>

#include <filesystem>
#include <span>

#include "cleaners/formats/workbook.hpp"
#include "cleaners/tests/realworld_samples.hpp"
#include "cleaners/tests/text/test_support.hpp"
#include "cleaners/text/document_text.hpp"

namespace valdrin::cleaners {
namespace {

// Wraps the tables in an ODS package, opens it from memory and renders it with workbook_text. A
// failure to open is passed on as the error string, so a test can compare either outcome with one
// EXPECT_EQ.
std::expected<std::string, std::string> ods_text(const std::string& tables) {
  std::string file = testing::ods_file(tables);
  auto workbook =
      formats::open_ods(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
  if (!workbook) return std::unexpected(workbook.error());
  return workbook_text(**workbook);
}

// table, row, text_cell and p each wrap their argument in the matching ODS element. Attributes go
// into the start tag, and text_cell always declares a string value type.
std::string table(const std::string& name, const std::string& rows) {
  return "<table:table table:name=\"" + name + "\">" + rows + "</table:table>";
}
std::string row(const std::string& cells, const std::string& attributes = "") {
  return "<table:table-row " + attributes + ">" + cells + "</table:table-row>";
}
std::string text_cell(const std::string& paragraphs, const std::string& attributes = "") {
  return "<table:table-cell office:value-type=\"string\" " + attributes + ">" + paragraphs +
         "</table:table-cell>";
}
std::string p(const std::string& text) {
  return "<text:p>" + text + "</text:p>";
}
// A cell with no value type, standing for a position that holds nothing.
const std::string empty_cell = "<table:table-cell/>";

TEST(OdsReader, TwoSheetsWithTextNumbersAndAnEmptySheet) {
  std::string a = row(text_cell(p("x")) + text_cell(p("y"))) +
                  row(R"(<table:table-cell office:value-type="float" office:value="1"/>)"
                      R"(<table:table-cell office:value-type="float" office:value="2.5"/>)");
  // Each sheet gives a "# name" line, its rows as tab-joined lines, then a blank line. Sheet B's
  // only cell is empty, so B contributes just its heading and the blank line.
  EXPECT_EQ(ods_text(table("A", a) + table("B", row(empty_cell))), "# A\nx\ty\n1\t2.5\n\n# B\n\n");
}

TEST(OdsReader, RepeatsAreExpandedOnlyWhereTheyHoldValues) {
  // The trailing repeats are what spreadsheet programs write to fill a sheet.
  std::string rows =
      row(text_cell(p("a"), R"(table:number-columns-repeated="3")") +
          R"(<table:table-cell table:number-columns-repeated="16381"/>)") +
      row(R"(<table:table-cell table:number-columns-repeated="2"/>)" + text_cell(p("b")),
          R"(table:number-rows-repeated="2")") +
      row(empty_cell, R"(table:number-rows-repeated="3")") + row(text_cell(p("c"))) +
      row(R"(<table:table-cell table:number-columns-repeated="16384"/>)",
          R"(table:number-rows-repeated="1048570")");
  // Worked trace: the first row's "a" repeats three times, and its 16381 trailing empties are
  // dropped, so the sheet is 3 wide. "b" after two empties is written twice. The three empty rows
  // before "c" print as two tabs each. "c" is padded to the width of 3. The final block of 1048570
  // empty rows is dropped.
  EXPECT_EQ(ods_text(table("S", rows)), "# S\na\ta\ta\n\t\tb\n\t\tb\n\t\t\n\t\t\n\t\t\nc\t\t\n\n");
}

// Each case sits in the second column after "k", so even a cell that renders empty leaves "k\t" in
// the line.
TEST(OdsReader, CellTextMarkup) {
  struct Case {
    const char* what;
    std::string cell;
    const char* text;
  };
  // Notes on the cases: text:s with text:c adds that many spaces. Paragraphs join with newlines,
  // so an empty last paragraph leaves a trailing newline. Annotations are dropped. Floats are
  // written in shortest form ("2.0" gives "2"). Dates and times pass through as written. The
  // LibreOffice error cell shows its paragraph, not its value of 0. A cell with no value type
  // renders empty, making that row "k\t\tz".
  const Case cases[] = {
      {"runs of spaces", text_cell(p("a<text:s/>b<text:s text:c=\"3\"/>c")), "a b   c"},
      {"tab and line break", text_cell(p("a<text:tab/>b<text:line-break/>c")), "a\tb\nc"},
      {"several paragraphs", text_cell(p("one") + p("two") + p("")), "one\ntwo\n"},
      {"spans and links", text_cell(p("<text:span>in</text:span> <text:a>link</text:a>")),
       "in link"},
      {"annotation left out",
       text_cell("<office:annotation><text:p>note</text:p></office:annotation>" + p("shown")),
       "shown"},
      {"leading and trailing blanks", text_cell(p(" x ")), " x "},
      {"entities", text_cell(p("&lt;a&amp;b&gt;")), "<a&b>"},
      {"float whole", R"(<table:table-cell office:value-type="float" office:value="2.0"/>)", "2"},
      {"float negative", R"(<table:table-cell office:value-type="float" office:value="-0.25"/>)",
       "-0.25"},
      {"percentage", R"(<table:table-cell office:value-type="percentage" office:value="0.5"/>)",
       "0.5"},
      {"currency", R"(<table:table-cell office:value-type="currency" office:value="12.3"/>)",
       "12.3"},
      {"boolean", R"(<table:table-cell office:value-type="boolean" office:boolean-value="true"/>)",
       "true"},
      {"boolean false",
       R"(<table:table-cell office:value-type="boolean" office:boolean-value="false"/>)", "false"},
      {"date", R"(<table:table-cell office:value-type="date" office:date-value="2024-02-29"/>)",
       "2024-02-29"},
      {"time", R"(<table:table-cell office:value-type="time" office:time-value="PT10H10M10.5S"/>)",
       "PT10H10M10.5S"},
      {"error written by LibreOffice",
       R"(<table:table-cell office:value-type="float" office:value="0" )"
       R"(calcext:value-type="error"><text:p>#DIV/0!</text:p></table:table-cell>)",
       "#DIV/0!"},
      {"no value type holds nothing",
       "<table:table-cell><text:p>ignored</text:p></table:table-cell>" + text_cell(p("z")), "\tz"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ods_text(table("S", row(text_cell(p("k")) + c.cell))),
              std::string("# S\nk\t") + c.text + "\n\n")
        << c.what;
  }
}

TEST(OdsReader, TextThatIsNotUtf8IsReplacedAsTheOtherReadersDo) {
  // Each ill-formed sequence becomes one U+FFFD, in the sheet name, a cell's
  // paragraphs, its string-value and a date.
  const std::string bad = "a\xFF\xC3(b\xE2\x82";
  const std::string shown = "a\xEF\xBF\xBD\xEF\xBF\xBD(b\xEF\xBF\xBD";
  // The same bad bytes are placed as a paragraph, as a string-value attribute and as a date-value,
  // and also used as the sheet name. All four places must show the same replacement text.
  const std::string rows =
      row(text_cell(p(bad)) +
          R"(<table:table-cell office:value-type="string" office:string-value=")" + bad + R"("/>)" +
          R"(<table:table-cell office:value-type="date" office:date-value=")" + bad + R"("/>)");
  auto text = ods_text(table(bad, rows));
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "# " + shown + "\n" + shown + "\t" + shown + "\t" + shown + "\n\n");
}

TEST(OdsReader, CoveredCellsAndRowGroups) {
  std::string rows = "<table:table-header-rows>" +
                     row(text_cell(p("merged"), R"(table:number-columns-spanned="2")") +
                         "<table:covered-table-cell/>" + text_cell(p("z"))) +
                     "</table:table-header-rows><table:table-row-group>" +
                     row(text_cell(p("grouped"))) + "</table:table-row-group>";
  // The covered cell keeps its column position after the merged cell, so "z" lands in the third
  // column. Header rows and row groups read as ordinary rows. "grouped" is padded to the sheet's
  // width of 3.
  EXPECT_EQ(ods_text(table("S", rows)), "# S\nmerged\t\tz\ngrouped\t\t\n\n");
}

TEST(OdsReader, SparseSheetIsWrittenWhole) {
  // Two values 2^20 rows apart in 65 columns: a fixture of a few hundred bytes
  // whose text (a tab for every empty position) passes 2^26 bytes, with the
  // sheet before it and the one after it written as usual.
  const std::uint64_t rows = std::uint64_t{1} << 20;
  const std::string empties = R"(<table:table-cell table:number-columns-repeated="64"/>)";
  const std::string sparse =
      row(text_cell(p("first"))) +
      row(empties, R"(table:number-rows-repeated=")" + std::to_string(rows - 2) + R"(")") +
      row(empties + text_cell(p("last")));
  std::string expected = "# A\na\n\n# Sparse\nfirst" + std::string(64, '\t') + "\n";
  // The expected text is built row by row, so the comparison covers every position of the
  // expansion.
  for (std::uint64_t r = 0; r < rows - 2; ++r) expected += std::string(64, '\t') + "\n";
  expected += std::string(64, '\t') + "last\n\n# B\nb\n\n";
  auto text = ods_text(table("A", row(text_cell(p("a")))) + table("Sparse", sparse) +
                       table("B", row(text_cell(p("b")))));
  ASSERT_TRUE(text) << text.error();
  // Sizes are compared first so a mismatch reports two numbers. The equality check then prints
  // only the first 40 bytes instead of tens of megabytes.
  EXPECT_EQ(text->size(), expected.size());
  EXPECT_TRUE(*text == expected) << "the text differs; it starts " << text->substr(0, 40);
}

TEST(OdsReader, SheetThatWouldExpandTooFarFailsTheWholeText) {
  // Every one of these positions holds a value: no smaller copy may stand for it.
  std::string bomb = row(text_cell(p("v"), R"(table:number-columns-repeated="16384")"),
                         R"(table:number-rows-repeated="1048576")");
  // The failure replaces the whole result: the readable "Small" sheet before "Big" is not
  // returned. The message names the sheet that failed.
  EXPECT_EQ(ods_text(table("Small", row(text_cell(p("ok")))) + table("Big", bomb)),
            std::unexpected(std::string(
                "the sheet \"Big\" is too large to read: the sheet holds too many cells")));
  // A long text repeated passes the bound on text bytes before the cell count.
  std::string long_text =
      row(text_cell(p(std::string(70000, 'x')), R"(table:number-columns-repeated="4096")"));
  EXPECT_EQ(ods_text(table("Wide", long_text)),
            std::unexpected(std::string(
                "the sheet \"Wide\" is too large to read: the sheet holds too many cells")));
}

TEST(OdsReader, FailuresAreMessages) {
  // Opens raw bytes with the ODS opener alone, without rendering, so the opener's own error
  // strings can be checked.
  auto open = [](const std::string& file) {
    return formats::open_ods(
        std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
  };
  // Three failure levels: bytes that are not a ZIP (only the failure is checked), a package
  // without content.xml (exact message), and malformed XML (message prefixed with the part name).
  EXPECT_FALSE(open("not a zip"));
  auto no_content = open(testing::package({{"mimetype", "x"}}));
  ASSERT_FALSE(no_content);
  EXPECT_EQ(no_content.error(), "no content.xml in the package");
  auto bad_xml = open(testing::package({{"content.xml", "<a><b></a>"}}));
  ASSERT_FALSE(bad_xml);
  EXPECT_TRUE(bad_xml.error().starts_with("content.xml: ")) << bad_xml.error();
}

TEST(OdsReader, RealWorldSamples) {
  // When the "ods" folder is absent this ends the test, with a skip or, when CI=true, a failure,
  // before any sample is opened.
  VALDRIN_REQUIRE_REALWORLD_SAMPLES("ods");
  const std::filesystem::path corpus = valdrin::testing::realworld_samples() / "ods";
  struct Case {
    const char* file;
    const char* text;
  };
  const Case cases[] = {
      {"calamine-covered.ods", "# sheet1\na1\na2\na3\n\n"},
      {"calamine-date.ods",
       "# Sheet1\n2021-01-01\t15\n2021-01-01T10:10:10\t16\nPT10H10M10S\t17\n"
       "PT10H10M10.123456S\t18\n\n"},
      {"calamine-special_cells.ods",
       "# sheet1\nSplit\nLine\nValue  With spaces\nValue   With 3 spaces\n"
       " Value   With spaces before and after \n  Value   With 2 spaces before and after  \n\n"},
      {"calamine-with-annotation.ods", "# table1\ncell a.1\n\n"},
  };
  // Each sample goes through the full file reader, must come back as Extracted, and must equal the
  // whole expected text.
  for (const Case& c : cases) {
    auto text = read_document_text((corpus / c.file).string());
    ASSERT_TRUE(text) << c.file << ": " << text.error();
    EXPECT_EQ(*text, DocumentText{DocumentText::Extracted{c.text}}) << c.file;
  }
  // This sample is checked only by its prefix: its start must show repeated rows expanded and
  // empty rows kept inside the used area.
  auto repeated = read_document_text((corpus / "calamine-number_rows_repeated.ods").string());
  ASSERT_TRUE(repeated);
  EXPECT_TRUE(
      repeated->text().starts_with("# Sheet1\nA\tB\nC\tD\nC\tD\n\t\n\t\nC\tD\n\t\nC\tD\n\n"));
}

}  // namespace
}  // namespace valdrin::cleaners
