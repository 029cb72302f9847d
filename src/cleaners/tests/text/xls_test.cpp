// The legacy XLS reader through the workbook text: hand-built compound files
// with BIFF8 and BIFF5 records, and the real-world samples.
#include <gtest/gtest.h>

#include <filesystem>
#include <span>

#include "cleaners/formats/cfb.hpp"
#include "cleaners/formats/workbook.hpp"
#include "cleaners/tests/realworld_samples.hpp"
#include "cleaners/tests/text/test_support.hpp"
#include "cleaners/text/document_text.hpp"

namespace valdrin::cleaners {
namespace {

using testing::biff8_string;
using testing::cell_header;
using testing::put16;
using testing::put32;
using testing::put_double;
using testing::record;
using testing::SheetSpec;
using testing::xls_file;

// A view over the string's bytes, not a copy; it is only valid while the string lives.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The XLS reader is called directly, so extensions play no part here. An open failure and a text
// failure fold into one expected value, so cases can compare either.
std::expected<std::string, std::string> xls_text(const std::string& file) {
  auto workbook = formats::open_xls(bytes_of(file));
  if (!workbook) return std::unexpected(workbook.error());
  return workbook_text(**workbook);
}

// An SST record: two 32-bit counts, both set to the number of strings, then each string in BIFF8
// form.
std::string sst(const std::vector<std::u16string>& strings) {
  std::string body;
  put32(body, static_cast<std::uint32_t>(strings.size()));
  put32(body, static_cast<std::uint32_t>(strings.size()));
  for (const auto& s : strings) body += biff8_string(s, false);
  return record(0x00FC, body);
}
// A LABELSST cell: the cell header, then a 32-bit index into the SST, so labelsst(0, 1, 1) shows
// the second string.
std::string labelsst(std::uint16_t row, std::uint16_t column, std::uint32_t index) {
  std::string body = cell_header(row, column);
  put32(body, index);
  return record(0x00FD, body);
}
std::string rk(std::uint16_t row, std::uint16_t column, std::uint32_t value) {
  std::string body = cell_header(row, column);
  put32(body, value);
  return record(0x027E, body);
}
// An RK integer keeps the value in the upper 30 bits, sets bit 1 to mark an integer, and clears
// bit 0, so there is no division by 100. rk_int(42) is 42 << 2 | 2 = 170. A negative value keeps
// its two's-complement bits, so rk_int(-7) reads back as -7.
std::uint32_t rk_int(std::int32_t v) {
  return (static_cast<std::uint32_t>(v) << 2) | 0x02;
}
std::string number(std::uint16_t row, std::uint16_t column, double value) {
  std::string body = cell_header(row, column);
  put_double(body, value);
  return record(0x0203, body);
}
std::string label(std::uint16_t row, std::uint16_t column, const std::u16string& text) {
  return record(0x0204, cell_header(row, column) + biff8_string(text, true));
}
// The value byte holds the boolean or the error code. The next byte is 1 only for an error, so
// boolerr(0, 0, 0x07, true) prints "#DIV/0!".
std::string boolerr(std::uint16_t row, std::uint16_t column, std::uint8_t value, bool error) {
  std::string body = cell_header(row, column);
  body += static_cast<char>(value);
  body += static_cast<char>(error ? 1 : 0);
  return record(0x0205, body);
}
// A FORMULA record with an 8-byte result; the formula itself is empty.
std::string formula(std::uint16_t row, std::uint16_t column, const std::string& result) {
  std::string body = cell_header(row, column) + result;
  put16(body, 0);  // flags
  put32(body, 0);  // chn
  put16(body, 0);  // no formula tokens
  return record(0x0006, body);
}
// An 8-byte result that is not a number: type byte, a zero, the value byte, three zeros, then
// 0xFFFF in the last two bytes. In the cases, type 0 takes its text from the STRING record after
// it, 1 is a boolean, 2 an error code and 3 empty text.
std::string special_result(std::uint8_t type, std::uint8_t value) {
  std::string r;
  r += static_cast<char>(type);
  r += '\0';
  r += static_cast<char>(value);
  r += std::string(3, '\0');
  put16(r, 0xFFFF);
  return r;
}
std::string number_result(double d) {
  std::string r;
  put_double(r, d);
  return r;
}
// A BLANK record has only the cell header and no value.
std::string blank(std::uint16_t row, std::uint16_t column) {
  return record(0x0201, cell_header(row, column));
}

TEST(XlsReader, TwoSheetsWithTextNumbersAndAnEmptySheet) {
  std::string sheet_a =
      labelsst(0, 0, 0) + labelsst(0, 1, 1) + rk(1, 0, rk_int(1)) + number(1, 1, 2.5);
  // Sheet B has no records, so it gets its "# B" line and then only the closing blank line.
  std::string file = xls_file({{"A", sheet_a}, {"B", ""}}, sst({u"x", u"y"}));
  EXPECT_EQ(xls_text(file), "# A\nx\ty\n1\t2.5\n\n# B\n\n");
}

TEST(XlsReader, EmptyCellsKeepTheirTabs) {
  // Row 0: a, empty, c; row 1: d and a BLANK record, which holds nothing.
  std::string cells =
      label(0, 0, u"a") + label(0, 2, u"c") + label(1, 0, u"d") + blank(1, 1) + blank(5, 9);
  // BLANK cells do not widen the rectangle. blank(5, 9) adds neither row 5 nor column 9, so the
  // text stays rows 0–1 by columns 0–2, and row 1 prints "d" and two tabs.
  EXPECT_EQ(xls_text(xls_file({{"S", cells}})), "# S\na\t\tc\nd\t\t\n\n");
}

TEST(XlsReader, CellKindsGiveTheirTexts) {
  struct Case {
    const char* what;
    std::string records;
    const char* text;
  };
  // A MULRK body: the row and first column, from the cell header's first four bytes. Then comes a
  // 16-bit style and a 32-bit RK for each column, then the 16-bit last column. The two RKs land in
  // columns 0 and 1.
  std::string mulrk_body = cell_header(0, 0).substr(0, 4);
  // OR-ing 0x01 into rk_int(250) sets the divide-by-100 bit, so the second value reads 250 / 100 =
  // 2.5.
  for (std::uint32_t v : {rk_int(-7), rk_int(250) | 0x01u}) {
    put16(mulrk_body, 15);
    put32(mulrk_body, v);
  }
  put16(mulrk_body, 1);
  // The STRING record holds the cached text of the FORMULA record right before it.
  std::string string_record = record(0x0207, biff8_string(u"cached", false));
  // The RK float form keeps only the top 32 bits of the double, so 0x3FF80000, with its two low
  // bits clear, is 1.5. In "FORMULA empty text" the label in column 1 shows that the empty result
  // still holds column 0, which gives the leading tab.
  const Case cases[] = {
      {"RK integer", rk(0, 0, rk_int(42)), "42"},
      {"RK divided by 100", rk(0, 0, rk_int(1234) | 0x01u), "12.34"},
      {"RK float", rk(0, 0, 0x3FF80000), "1.5"},
      {"MULRK", record(0x00BD, mulrk_body), "-7\t2.5"},
      {"NUMBER whole", number(0, 0, 2.0), "2"},
      {"NUMBER negative", number(0, 0, -0.1), "-0.1"},
      {"NUMBER large, no exponent", number(0, 0, 1e21), "1000000000000000000000"},
      {"NUMBER small, no exponent", number(0, 0, 1.5e-7), "0.00000015"},
      {"date serial", number(0, 0, 45351.25), "45351.25"},
      {"BOOLERR true", boolerr(0, 0, 1, false), "true"},
      {"BOOLERR false", boolerr(0, 0, 0, false), "false"},
      {"BOOLERR #DIV/0!", boolerr(0, 0, 0x07, true), "#DIV/0!"},
      {"BOOLERR #N/A", boolerr(0, 0, 0x2A, true), "#N/A"},
      {"BOOLERR #NAME?", boolerr(0, 0, 0x1D, true), "#NAME?"},
      {"BOOLERR #NULL!", boolerr(0, 0, 0x00, true), "#NULL!"},
      {"BOOLERR #NUM!", boolerr(0, 0, 0x24, true), "#NUM!"},
      {"BOOLERR #REF!", boolerr(0, 0, 0x17, true), "#REF!"},
      {"BOOLERR #VALUE!", boolerr(0, 0, 0x0F, true), "#VALUE!"},
      {"BOOLERR getting data", boolerr(0, 0, 0x2B, true), "#DATA!"},
      {"FORMULA number", formula(0, 0, number_result(3.5)), "3.5"},
      {"FORMULA text from STRING", formula(0, 0, special_result(0, 0)) + string_record, "cached"},
      {"FORMULA boolean", formula(0, 0, special_result(1, 1)), "true"},
      {"FORMULA error", formula(0, 0, special_result(2, 0x07)), "#DIV/0!"},
      {"FORMULA empty text", formula(0, 0, special_result(3, 0)) + label(0, 1, u"z"), "\tz"},
      {"LABEL with high bytes", label(0, 0, u"Gr\u00FC\u00DFe \u0416 \u20AC"),
       "Gr\u00FC\u00DFe \u0416 \u20AC"},
  };
  // Each case is a lone sheet "S", so its text is the header, the case's one row and the closing
  // blank line.
  for (const Case& c : cases) {
    EXPECT_EQ(xls_text(xls_file({{"S", c.records}})), std::string("# S\n") + c.text + "\n\n")
        << c.what;
  }
}

TEST(XlsReader, SharedStringsContinueAcrossRecords) {
  // One string of 10 characters split after 4: the CONTINUE record starts
  // with a new option byte that switches to two-byte characters.
  std::string body;
  // Both counts say two strings. The second string begins in this record and ends in the CONTINUE
  // record.
  put32(body, 2);
  put32(body, 2);
  body += biff8_string(u"first", false);
  // The count of 10 covers both parts: 4 one-byte characters here (option byte 0) and 6 two-byte
  // ones in the CONTINUE record.
  put16(body, 10);
  body += '\0';
  body += "abcd";
  std::string cont;
  cont += '\x01';
  for (char16_t c : std::u16string(u"ef\u00E9\u0436ij")) put16(cont, c);
  std::string records = record(0x00FC, body) + record(0x003C, cont);
  std::string cells = labelsst(0, 0, 0) + labelsst(1, 0, 1);
  EXPECT_EQ(xls_text(xls_file({{"S", cells}}, records)), "# S\nfirst\nabcdef\u00E9\u0436ij\n\n");
}

TEST(XlsReader, Biff5WorkbookUsesItsCodePage) {
  std::string codepage;
  // A code page record (0x0042) holding 1251 goes among the global records, so one-byte texts are
  // decoded with it.
  put16(codepage, 1251);
  std::string text = "\xCF\xF0\xE8\xE2\xE5\xF2";  // "Привет" in windows-1251
  // This LABEL body is the cell header, a 16-bit byte count, then the raw code-page bytes. Unlike
  // biff8_string, it has no option byte.
  std::string body = cell_header(0, 0);
  put16(body, static_cast<std::uint32_t>(text.size()));
  body += text;
  std::string cells = record(0x0204, body) + rk(0, 1, rk_int(5));
  std::string file = xls_file({{"Sheet", cells}}, record(0x0042, codepage), true);
  // The RK cell beside the text shows that numbers still read in the same file: "5" after the tab.
  EXPECT_EQ(xls_text(file), "# Sheet\n\u041F\u0440\u0438\u0432\u0435\u0442\t5\n\n");
}

TEST(XlsReader, SmallWorkbookStreamInTheMiniStream) {
  std::string stream = testing::workbook_stream({{"Tiny", label(0, 0, u"mini") + number(0, 1, 7)}});
  // Streams under 4096 bytes are kept in the compound file's mini stream. This guard keeps the
  // test on that path if the helper's output grows.
  ASSERT_LT(stream.size(), 4096u);
  std::string file = testing::compound_file({{u"Workbook", stream}}, true);
  EXPECT_EQ(xls_text(file), "# Tiny\nmini\t7\n\n");
}

TEST(XlsReader, ChartSheetsAreListedWithoutCells) {
  // The third field, 0x0020, sets Chart1 apart from Data: it is named in the text but gives no
  // cells.
  std::string file = xls_file({{"Data", label(0, 0, u"v")}, {"Chart1", "", 0x0020}});
  EXPECT_EQ(xls_text(file), "# Data\nv\n\n# Chart1\n\n");
}

TEST(XlsReader, EmbeddedChartRecordsAreNotCells) {
  // A BOF record: 0x0600, then type 0x0020, padded to 16 bytes. Records up to the EOF (0x000A)
  // belong to the chart, so number(7, 7, 9) is skipped and the rectangle ends at row 1, column 0.
  std::string chart_bof;
  put16(chart_bof, 0x0600);
  put16(chart_bof, 0x0020);
  chart_bof.resize(16, '\0');
  std::string cells = label(0, 0, u"before") + record(0x0809, chart_bof) + number(7, 7, 9) +
                      record(0x000A, "") + label(1, 0, u"after");
  EXPECT_EQ(xls_text(xls_file({{"S", cells}})), "# S\nbefore\nafter\n\n");
}

TEST(XlsReader, UnreadableSheetIsLeftOut) {
  // The middle sheet's substream does not start with a BOF record.
  std::string stream = testing::workbook_stream(
      {{"One", label(0, 0, u"1")}, {"Two", label(0, 0, u"2")}, {"Three", label(0, 0, u"3")}});
  // These bytes begin each sheet's substream. The expected text shows that the second match is
  // sheet Two's.
  const std::string sheet_bof("\x09\x08\x10\x00\x00\x06\x10\x00", 8);
  std::size_t first = stream.find(sheet_bof);
  std::size_t second = stream.find(sheet_bof, first + 1);
  ASSERT_NE(second, std::string::npos);
  // Changing the first byte of the record type means Two's substream no longer starts with a BOF.
  // That sheet is dropped, and Three is still read.
  stream[second] = '\x07';
  auto workbook = formats::open_xls(bytes_of(testing::compound_file({{u"Workbook", stream}})));
  ASSERT_TRUE(workbook);
  EXPECT_EQ(workbook_text(**workbook), "# One\n1\n\n# Three\n3\n\n");
}

TEST(XlsReader, FailuresAreMessages) {
  // A FILEPASS record among the global records makes the reader report encryption; six zero bytes
  // are enough.
  std::string filepass = record(0x002F, std::string(6, '\0'));
  struct Case {
    const char* what;
    std::string file;
    const char* message;
  };
  std::string loop = xls_file({{"S", ""}});
  // Make the directory's one sector (sector 1) point to itself.
  loop[512 + 4] = '\x01';
  loop[512 + 5] = loop[512 + 6] = loop[512 + 7] = '\0';
  // A DIFAT chain that claims 2^32 - 1 sectors and whose first (sector 5, in
  // the stream's zero padding) lists no FAT sector and names itself as the
  // next: walked by its count alone, it would run some 4 billion times.
  std::string difat_loop = xls_file({{"S", ""}});
  // Header offset 0x44 holds the first DIFAT sector, 5, and the next four bytes hold the DIFAT
  // sector count, all ones.
  difat_loop.replace(0x44, 8, std::string("\x05\x00\x00\x00\xFF\xFF\xFF\xFF", 8));
  // Sector n starts at file offset (n + 1)·512, so sector 5 is at 6·512. Its first 127 entries are
  // all ones, and its last four bytes chain back to 5.
  difat_loop.replace(6 * 512, 512, std::string(508, '\xFF') + std::string("\x05\x00\x00\x00", 4));
  // "encrypted package" has no Workbook stream yet reports encryption, so encryption is checked
  // before the Workbook stream is looked up.
  const Case cases[] = {
      {"plain text", "just some text, no workbook", "not a compound document"},
      {"looping DIFAT chain", difat_loop, "broken compound document sector chain"},
      {"encrypted", xls_file({{"S", ""}}, filepass), "the workbook is encrypted"},
      {"encrypted package",
       testing::compound_file({{u"EncryptedPackage", "x"}, {u"EncryptionInfo", "y"}}),
       "the workbook is encrypted"},
      {"no workbook stream", testing::compound_file({{u"Other", "x"}}),
       "no Workbook stream in the compound document"},
      {"looping sector chain", loop, "broken compound document sector chain"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xls_text(c.file), std::unexpected(std::string(c.message))) << c.what;
  }
}

// The lowercase ".xls" name sends each file to the fixed XLS reader. is_plain must be false,
// because workbook text counts as extracted, not plain.
TEST(XlsReader, RealWorldSamples) {
  VALDRIN_REQUIRE_REALWORLD_SAMPLES("xls");
  const std::filesystem::path corpus = valdrin::testing::realworld_samples() / "xls";
  struct Case {
    const char* file;
    const char* contains;
  };
  // A sample can appear twice to check two parts of its text. any_sheets lists its hidden and
  // chart sheets with empty bodies; sst_continue checks strings joined across CONTINUE records.
  const Case cases[] = {
      {"calamine-any_sheets.xls", "# Visible\n1\t2\n3\t4\n"},
      {"calamine-any_sheets.xls", "\n# Hidden\n\n# VeryHidden\n\n# Chart\n\n"},
      {"calamine-biff5_write.xls", "# SheetJS\n1\t2\t3\t\ntrue\tfalse\t\tsheetjs\n"},
      {"calamine-date.xls", "# Sheet1\n44197\t15\n44198\t16\n10.632060185185185\t17\n"},
      {"calamine-date_1904.xls", "# Sheet1\n42735\t15\n"},
      {"calamine-issues.xls", "# datatypes\n1\n1.5\nab\nfalse\ntest\n42663\n"},
      {"calamine-sst_continue.xls",
       "at the end 0134\nThis is a long string with a serial num\n"
       "New CONTINUE block\n\n"},
  };
  for (const Case& c : cases) {
    auto text = read_document_text((corpus / c.file).string());
    ASSERT_TRUE(text) << c.file << ": " << text.error();
    EXPECT_FALSE(text->is_plain()) << c.file;
    EXPECT_NE(text->text().find(c.contains), std::string::npos) << c.file << "\n" << text->text();
  }
}

}  // namespace
}  // namespace valdrin::cleaners
