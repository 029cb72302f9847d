// clean_xlsx on small workbooks built with our ZIP writer: which parts and
// which texts are cleaned, how entries are written again, and every failure.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "cleaners/office/clean.hpp"
#include "cleaners/tests/office/test_support.hpp"
#include "temp_dir.hpp"

namespace valdrin::cleaners {
namespace {

using core::RedactionMode;
using formats::zip_method_deflate;
using formats::zip_method_stored;
using formats::zip_method_zstd;
using testing::entry_content;
using testing::FixtureEntry;
using testing::make_zip;
using testing::read_zip;

constexpr std::string_view kDecl =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";

std::string sst(std::string_view items) {
  return std::string(kDecl) +
         "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"2\">" +
         std::string(items) + "</sst>";
}

std::string sheet(std::string_view rows) {
  return std::string(kDecl) +
         "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
         "<sheetData>" +
         std::string(rows) + "</sheetData></worksheet>";
}

std::vector<FixtureEntry> workbook(std::string shared_strings, std::string sheet1) {
  return {
      {"[Content_Types].xml", "<Types><Default Extension=\"xml\"/></Types>"},
      {"xl/workbook.xml", "<workbook><sheets><sheet name=\"a@example.com\"/></sheets></workbook>"},
      {"xl/sharedStrings.xml", std::move(shared_strings)},
      {"xl/worksheets/sheet1.xml", std::move(sheet1)},
  };
}

std::expected<CleanedDocument, std::string> clean(
    const std::vector<std::uint8_t>& bytes, RedactionMode mode = RedactionMode::mask,
    std::span<const core::CustomPattern> custom = {}) {
  return clean_xlsx(std::span<const std::uint8_t>(bytes), 50, mode, custom);
}

TEST(CleanXlsx, NameTestDecidesWhichEntriesAreRewritten) {
  struct Case {
    std::string_view name;
    bool rewritten;
  };
  const Case cases[] = {
      {"xl/sharedStrings.xml", true},
      {"xl/worksheets/sheet1.xml", true},
      {"xl/worksheets/sub/sheet9.xml", true},
      {"xl/worksheets/.xml", true},
      {"xl/SharedStrings.xml", false},
      {"xl/worksheets/_rels/sheet1.xml.rels", false},
      {"xl/worksheets/sheet1.XML", false},
      {"xl/Worksheets/sheet1.xml", false},
      {"xl/sharedStrings.xml/", false},
      {"sheet1.xml", false},
      {"xl/comments1.xml", false},
      {"xl/worksheets/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_rewritten_xlsx_entry(c.name), c.rewritten) << c.name;
}

TEST(CleanXlsx, CleansTextOfTElementsOnly) {
  struct Case {
    const char* what;
    std::string_view xml;
    std::string_view expected;
    std::uint64_t findings;
  };
  const Case cases[] = {
      {"shared string", "<si><t>mail alice@example.com now</t></si>",
       "<si><t>mail [Masked_Email_1] now</t></si>", 1},
      {"two in one text", "<si><t>a@example.com b@example.org</t></si>",
       "<si><t>[Masked_Email_1] [Masked_Email_2]</t></si>", 2},
      {"between references", "<si><t>&lt;bob@example.com&gt;</t></si>",
       "<si><t>&lt;[Masked_Email_1]&gt;</t></si>", 1},
      {"secret spanning a reference", "<si><t>bob&#64;example.com</t></si>",
       "<si><t>[Masked_Email_1]</t></si>", 1},
      {"an unchanged string keeps its bytes", "<si><t>He said \"hi\" it's > 3 &#65;</t></si>",
       "<si><t>He said \"hi\" it's > 3 &#65;</t></si>", 0},
      {"a changed text is written escaped", "<si><t>\"hi\" > a@example.com&#13;</t></si>",
       "<si><t>&quot;hi&quot; &gt; [Masked_Email_1]&#13;</t></si>", 1},
      {"empty t", "<si><t/></si><si><t xml:space=\"preserve\" /></si>",
       "<si><t/></si><si><t xml:space=\"preserve\" /></si>", 0},
      {"prefixed t", "<x:si><x:t>c@example.com</x:t></x:si>",
       "<x:si><x:t>[Masked_Email_1]</x:t></x:si>", 1},
      {"the flag is not a depth count",
       "<si><t>x <b>e@example.com</b> f@example.com</t> g@example.com</si>",
       "<si><t>x <b>[Masked_Email_1]</b> [Masked_Email_2]</t> g@example.com</si>", 2},
      {"CDATA content is part of the text", "<si><t><![CDATA[<h@example.com>]]></t></si>",
       "<si><t>&lt;[Masked_Email_1]&gt;</t></si>", 1},
      {"a t outside a string is a text of its own", "<t>k@exam</t><t>ple.com</t>",
       "<t>k@exam</t><t>ple.com</t>", 0},
      {"other elements", "<si><rPh><v>i@example.com</v></rPh><tt>j@example.com</tt></si>",
       "<si><rPh><v>i@example.com</v></rPh><tt>j@example.com</tt></si>", 0},
      {"raw line ends read as line feeds", "<si><t>a\r\nb@example.com\rc</t></si>",
       "<si><t>a\n[Masked_Email_1]\nc</t></si>", 1},
      {"white space in end tags", "<si><t>k@example.com</t  ></si  >",
       "<si><t>[Masked_Email_1]</t></si>", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<core::Finding> findings;
    auto out = rewrite_xlsx_part(sst(c.xml), 50, RedactionMode::mask, {}, findings);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, sst(c.expected));
    EXPECT_EQ(findings.size(), c.findings);
  }
}

TEST(CleanXlsx, ALargePartIsHandedOnInOrderAsItIsMade) {
  // Tens of thousands of changed strings, with rich text, preserved edges and
  // end tags written again: the new bytes leave in pieces of about a
  // megabyte, in the order of the part, never the whole part at once.
  std::string items;
  std::string expected;
  constexpr int strings = 40000;
  for (int i = 0; i < strings; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 3) {
      case 0:
        items += "<si><t>mail a" + n + "@example.com</t></si>";
        expected += "<si><t>mail [Masked_Email_1]</t></si>";
        break;
      case 1:
        items += "<si><r><t>b" + n + "@exam</t  ></r><r><t>ple.com x</t></r></si  >";
        expected +=
            "<si><r><t>[Masked_Email_1]</t></r><r><t xml:space=\"preserve\"> x</t></r></si>";
        break;
      default:
        items += "<si><t>c" + n + "@example.com</t><rPh><t> kana</t></rPh></si>";
        expected += "<si><t>[Masked_Email_1]</t><rPh><t> kana</t></rPh></si>";
        break;
    }
  }
  const std::string part = sst(items);
  std::vector<core::Finding> findings;
  std::string out;
  std::size_t pieces = 0;
  std::size_t largest = 0;
  auto rewritten =
      rewrite_xlsx_part(part, 50, RedactionMode::mask, {}, findings, [&](std::string_view piece) {
        out += piece;
        ++pieces;
        largest = std::max(largest, piece.size());
        return true;
      });
  ASSERT_TRUE(rewritten) << rewritten.error();
  const std::string want = sst(expected);
  const auto first = std::mismatch(out.begin(), out.end(), want.begin(), want.end());
  EXPECT_TRUE(out == want) << "the streamed part differs at byte " << (first.first - out.begin())
                           << ": " << out.substr(first.first - out.begin(), 120) << "\n expected "
                           << want.substr(first.first - out.begin(), 120);
  EXPECT_EQ(findings.size(), std::size_t{strings});
  EXPECT_GE(pieces, 2u);
  EXPECT_LE(largest, std::size_t{2} << 20);
  // A sink that refuses ends the rewrite.
  auto refused = rewrite_xlsx_part(part, 50, RedactionMode::mask, {}, findings,
                                   [](std::string_view) { return false; });
  EXPECT_FALSE(refused);
}

TEST(CleanXlsx, OneStringsTextsAreJoinedBeforeScanning) {
  const std::vector<core::CustomPattern> duo = {{"1", "Duo", "Tom & Jerry", std::nullopt}};
  const std::string key_lines =
      "-----BEGIN PRIVATE KEY-----&#10;MIIEvQIBADANBgkqhkiG9w0BAQEFAASC&#10;-----END PRIVATE "
      "KEY-----";
  struct Case {
    const char* what;
    std::string xml;
    std::string expected;
    std::uint64_t findings;
    std::uint8_t sensitivity = 50;
  };
  const std::vector<Case> cases = {
      {"rich text runs", "<si><r><t>d@exam</t></r><r><rPr><b/></rPr><t>ple.com</t></r></si>",
       "<si><r><t>[Masked_Email_1]</t></r><r><rPr><b/></rPr><t></t></r></si>", 1},
      {"&amp; is one character", "<si><t>Tom &amp; Jerry</t></si>", "<si><t>[Duo_1]</t></si>", 1},
      {"&#10; line feeds inside a key",
       "<si><t xml:space=\"preserve\">" + key_lines + "&#10;after</t></si>",
       "<si><t xml:space=\"preserve\">[HIDDEN_PRIVATE_KEY_1]\nafter</t></si>", 1},
      {"&quot; around a credential", "<si><t>password=&quot;hunter2hunter2&quot;</t></si>",
       "<si><t>password=&quot;[HIDDEN_CREDENTIAL_1]&quot;</t></si>", 1, 100},
      {"a secret ending at a run boundary",
       "<si><r><t>ann@example.com</t></r><r><t xml:space=\"preserve\"> &amp; co</t></r></si>",
       "<si><r><t>[Masked_Email_1]</t></r><r><t xml:space=\"preserve\"> &amp; co</t></r></si>", 1},
      {"numbering runs over the string",
       "<si><r><t>a@example.com, b@exa</t></r><r><t>mple.org</t></r></si>"
       "<si><t>c@example.com</t></si>",
       "<si><r><t>[Masked_Email_1], [Masked_Email_2]</t></r><r><t></t></r></si>"
       "<si><t>[Masked_Email_1]</t></si>",
       3},
      {"white space left at an edge is preserved",
       "<si><r><t>ann@exam</t></r><r><t>ple.com now;</t></r>"
       "<r><t>bob@exa</t></r><r><t xml:space='default'>mple.org </t></r></si>",
       "<si><r><t>[Masked_Email_1]</t></r><r><t xml:space=\"preserve\"> now;</t></r>"
       "<r><t>[Masked_Email_2]</t></r><r><t xml:space='preserve'> </t></r></si>",
       2},
      {"strings are not joined with each other", "<si><t>k@exam</t></si><si><t>ple.com</t></si>",
       "<si><t>k@exam</t></si><si><t>ple.com</t></si>", 0},
      // A phonetic run reads its string aloud: a text of its own, written back in place.
      {"a secret ending before a phonetic run",
       "<si><t>山田 123-45-6789</t><rPh sb=\"0\" eb=\"2\"><t>ヤマダ</t></rPh>"
       "<phoneticPr fontId=\"1\" type=\"noConversion\"/></si>",
       "<si><t>山田 [Masked_SSN_1]</t><rPh sb=\"0\" eb=\"2\"><t>ヤマダ</t></rPh>"
       "<phoneticPr fontId=\"1\" type=\"noConversion\"/></si>",
       1},
      {"a phonetic run is not swallowed",
       "<si><t>ann@example.com</t><rPh sb=\"0\" eb=\"3\"><t>ABC</t></rPh></si>",
       "<si><t>[Masked_Email_1]</t><rPh sb=\"0\" eb=\"3\"><t>ABC</t></rPh></si>", 1},
      {"nothing is found across a phonetic run",
       "<si><r><t>ann</t></r><rPh><t>x</t></rPh><r><t>@example.com</t></r></si>",
       "<si><r><t>ann</t></r><rPh><t>x</t></rPh><r><t>@example.com</t></r></si>", 0},
      {"a phonetic run is scanned on its own",
       "<si><r><t>ann@example.com</t></r><r><t>, bob@exa</t></r>"
       "<rPh sb=\"0\" eb=\"1\"><t>carol@exa</t></rPh><rPh sb=\"1\" eb=\"2\"><t>mple.com</t></rPh>"
       "<rPh sb=\"2\" eb=\"3\"><t>dave@example.com</t></rPh></si>",
       "<si><r><t>[Masked_Email_1]</t></r><r><t>, bob@exa</t></r>"
       "<rPh sb=\"0\" eb=\"1\"><t>carol@exa</t></rPh><rPh sb=\"1\" eb=\"2\"><t>mple.com</t></rPh>"
       "<rPh sb=\"2\" eb=\"3\"><t>[Masked_Email_1]</t></rPh></si>",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<core::Finding> findings;
    auto out = rewrite_xlsx_part(sst(c.xml), c.sensitivity, RedactionMode::mask, duo, findings);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, sst(c.expected));
    EXPECT_EQ(findings.size(), c.findings);
  }
}

TEST(CleanXlsx, TwoSharedStringsWithOneAddressEach) {
  const auto input = make_zip(workbook(
      sst("<si><t>alice@example.com</t></si><si><t>to bob@example.org</t></si>"), sheet("")));
  auto result = clean(input);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->findingsCount, 2u);
  EXPECT_EQ(result->leakScore, 85);
  const auto out = read_zip(result->bytes);
  EXPECT_EQ(entry_content(out, "xl/sharedStrings.xml"),
            sst("<si><t>[Masked_Email_1]</t></si><si><t>to [Masked_Email_1]</t></si>"));
}

TEST(CleanXlsx, InlineStringsAreCleanedButNotValuesOrFormulas) {
  const std::string rows =
      "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><r><t>ann@exam</t></r><r><t>ple.com</t></r>"
      "</is></c>"
      "<c r=\"B1\"><v>192.168.10.20</v></c>"
      "<c r=\"C1\" t=\"str\"><f>\"zoe@example.com\"</f><v>zoe@example.com</v></c></row>";
  const auto input = make_zip(workbook(sst(""), sheet(rows)));
  auto result = clean(input);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->findingsCount, 1u);
  std::string expected = rows;
  expected.replace(expected.find("ann@exam"), 8, "[Masked_Email_1]");
  expected.replace(expected.find("ple.com"), 7, "");
  EXPECT_EQ(entry_content(read_zip(result->bytes), "xl/worksheets/sheet1.xml"), sheet(expected));
}

TEST(CleanXlsx, OnlyThePartNamesDecide) {
  const std::string secret = "<si><t>carol@example.com</t></si>";
  auto entries = workbook(sst(""), sheet(""));
  entries.push_back(
      {"xl/comments1.xml", "<comments><text><t>carol@example.com</t></text></comments>"});
  entries.push_back({"xl/SharedStrings.xml", sst(secret)});
  entries.push_back({"xl/worksheets/_rels/sheet1.xml.rels", "<r><t>carol@example.com</t></r>"});
  entries.push_back({"xl/worksheets/deeper/sheet2.xml", sst(secret)});
  const auto input = make_zip(entries);
  auto result = clean(input);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->findingsCount, 1u);
  const auto in = read_zip(input);
  const auto out = read_zip(result->bytes);
  ASSERT_EQ(out.size(), in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    EXPECT_EQ(out[i].entry.name, in[i].entry.name) << "order is kept";
    if (out[i].entry.name == "xl/worksheets/deeper/sheet2.xml") {
      EXPECT_EQ(out[i].content, sst("<si><t>[Masked_Email_1]</t></si>"));
    } else {
      EXPECT_EQ(out[i].content, in[i].content) << in[i].entry.name;
    }
  }
}

TEST(CleanXlsx, EveryEntryIsWrittenAgainWithItsMethodAndANewTime) {
  std::vector<FixtureEntry> entries = {
      {"stored.xml", "<a/>", zip_method_stored, 0600},
      {"xl/sharedStrings.xml", sst("<si><t>x</t></si>"), zip_method_deflate, 0640},
      {"xl/worksheets/sheet1.xml", sheet(""), zip_method_zstd, 0644},
      {"xl/vbaProject.bin", std::string("\xD0\xCF\x11\xE0\0\x01", 6), zip_method_deflate, 0755},
  };
  const auto input = make_zip(entries);
  auto result = clean(input);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->findingsCount, 0u);
  EXPECT_EQ(result->leakScore, 100);
  EXPECT_NE(result->bytes, input) << "a new archive, not a copy";
  const auto in = read_zip(input);
  const auto out = read_zip(result->bytes);
  ASSERT_EQ(out.size(), entries.size());
  const formats::DosDateTime now = formats::dos_date_time_now();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].name);
    EXPECT_EQ(out[i].content, in[i].content);
    EXPECT_EQ(out[i].entry.method, entries[i].method);
    EXPECT_EQ(out[i].entry.external_attributes, (entries[i].permissions | 0100000) << 16);
    const std::size_t at = testing::central_header_at(result->bytes, i);
    EXPECT_EQ(result->bytes[at + 14] | result->bytes[at + 15] << 8, now.date);
  }
}

TEST(CleanXlsx, PermissionsOfMsDosEntriesFollowTheirAttributes) {
  auto input = make_zip({{"a.xml", "<a/>"}, {"b.xml", "<b/>"}, {"c.xml", "<c/>"}});
  // Rewrite the central records as an MS-DOS archiver would have made them.
  const std::uint32_t attributes[] = {0x01, 0x10, 0x20};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t at = testing::central_header_at(input, i);
    input[at + 5] = formats::zip_host_ms_dos;
    testing::put_le32(input, at + 38, attributes[i]);
  }
  auto result = clean(input);
  ASSERT_TRUE(result) << result.error();
  const auto out = read_zip(result->bytes);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].entry.external_attributes, 0100444u << 16);
  EXPECT_EQ(out[1].entry.external_attributes, 0100775u << 16);
  EXPECT_EQ(out[2].entry.external_attributes, 0100664u << 16);
}

TEST(CleanXlsx, ModesAndCustomPatternsReachEveryText) {
  const auto input =
      make_zip(workbook(sst("<si><t>id EMP-1234 and dan@example.com</t></si>"), sheet("")));
  const std::vector<core::CustomPattern> custom = {{"1", "Employee", "EMP-\\d{4}", std::nullopt}};
  struct Case {
    RedactionMode mode;
    std::string text;
    std::string tag = "<t>";
  };
  const Case cases[] = {
      {RedactionMode::mask, "id [Employee_1] and [Masked_Email_1]"},
      {RedactionMode::remove, "id  and ", "<t xml:space=\"preserve\">"},
  };
  for (const Case& c : cases) {
    auto result = clean(input, c.mode, custom);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->findingsCount, 2u);
    EXPECT_EQ(entry_content(read_zip(result->bytes), "xl/sharedStrings.xml"),
              sst("<si>" + c.tag + c.text + "</t></si>"));
  }
}

TEST(CleanXlsx, AnArchiveWithoutEntriesStaysEmpty) {
  auto result = clean(make_zip({}));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->findingsCount, 0u);
  EXPECT_EQ(result->leakScore, 100);
  EXPECT_EQ(read_zip(result->bytes).size(), 0u);
}

TEST(CleanXlsx, ReportsEachFailureWithItsMessage) {
  auto good = make_zip(workbook(sst("<si><t>x</t></si>"), sheet("")));
  auto damaged = [&](std::size_t entry, std::size_t field, std::uint32_t value, bool add = false) {
    auto b = good;
    const std::size_t at = testing::central_header_at(b, entry) + field;
    testing::put_le32(b, at, add ? testing::le32(b, at) ^ value : value);
    return b;
  };
  auto with_sheet = [&](std::string_view xml) { return make_zip(workbook(sst(""), sheet(xml))); };
  auto unknown_method = good;
  testing::put_le16(unknown_method, testing::central_header_at(good, 0) + 10, 14);
  auto at = [&](std::string_view xml, std::string_view piece) {
    return " at byte " + std::to_string(sheet(xml).find(piece));
  };
  // A second entry named like the first: "xl/b.xml" renamed in place.
  auto duplicate = make_zip({{"xl/a.xml", "<a/>"}, {"xl/b.xml", "<b/>"}});
  for (std::size_t i = 0; i < duplicate.size(); ++i) {
    if (std::string_view(reinterpret_cast<const char*>(&duplicate[i]), 8) == "xl/b.xml") {
      duplicate[i + 3] = 'a';
    }
  }
  const std::string text = "name,email\nann,ann@example.com\n";
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::string error;  // whole message, or its start when it ends with "..."
  };
  const std::vector<Case> cases = {
      {"CRC mismatch", damaged(2, 16, 1, true), "couldn't read spreadsheet: Invalid checksum"},
      {"encrypted entry", damaged(1, 8, 1, true),
       "couldn't read spreadsheet: entry \"xl/workbook.xml\" is encrypted"},
      {"unknown method", unknown_method,
       "couldn't read spreadsheet: unsupported compression method 14"},
      {"duplicate name", duplicate,
       "couldn't rebuild spreadsheet: duplicate entry name \"xl/a.xml\""},
      {"mismatched end tag", with_sheet("<row><c></row>"),
       "couldn't parse spreadsheet XML: expected </c>, found </row>" +
           at("<row><c></row>", "</row>")},
      {"bare ampersand", with_sheet("<row><is><t>Tom & Jerry</t></is></row>"),
       "couldn't parse spreadsheet XML: \"&\" without a closing \";\"" +
           at("<row><is><t>Tom & Jerry</t></is></row>", "&")},
      {"unclosed tag", with_sheet("<row"),
       "couldn't parse spreadsheet XML: tag <row is not closed" + at("<row", "<row")},
      {"invalid UTF-8 in t", with_sheet("<is><t>caf\xC3(</t></is>"),
       "invalid UTF-8 in text" + at("<is><t>caf\xC3(</t></is>", "\xC3")},
      {"unknown entity in t", with_sheet("<is><t>a&nbsp;b</t></is>"),
       "unknown entity &nbsp;" + at("<is><t>a&nbsp;b</t></is>", "&nbsp;")},
      {"a text file", std::vector<std::uint8_t>(text.begin(), text.end()),
       "couldn't open spreadsheet: not a zip archive"},
  };
  for (const Case& c : cases) {
    auto result = clean(c.bytes);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), c.error) << c.what;
  }
}

TEST(CleanXlsx, ReadsFromAPathAndReportsTheSystemsText) {
  auto missing =
      clean_xlsx(std::filesystem::path("/nonexistent/book.xlsx"), 50, RedactionMode::mask, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "couldn't read spreadsheet: No such file or directory");

  const auto bytes = make_zip(workbook(sst("<si><t>eve@example.com</t></si>"), sheet("")));
  const testing_support::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const auto path = dir / "book.xlsx";
  {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  auto result = clean_xlsx(path, 50, RedactionMode::mask, {});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->findingsCount, 1u);
}

}  // namespace
}  // namespace valdrin::cleaners
