// clean_docx on small packages built with our ZIP writer: the paths the walk
// visits, what stays byte for byte, and the three failure messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cleaners/office/clean.hpp"
#include "cleaners/tests/office/test_support.hpp"
#include "temp_dir.hpp"

namespace valdrin::cleaners {
namespace {

using core::RedactionMode;
using testing::entry_content;
using testing::FixtureEntry;
using testing::make_zip;
using testing::read_zip;

std::string document(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
         "<w:body>" +
         std::string(body) + "<w:sectPr/></w:body></w:document>";
}

std::string para(std::string_view runs) {
  return "<w:p><w:pPr/>" + std::string(runs) + "</w:p>";
}
std::string run(std::string_view text) {
  return "<w:r><w:rPr><w:b/></w:rPr><w:t>" + std::string(text) + "</w:t></w:r>";
}

std::vector<FixtureEntry> package(std::string document_xml) {
  return {
      {"[Content_Types].xml", "<Types/>"},
      {"_rels/.rels", "<Relationships/>"},
      {"word/document.xml", std::move(document_xml)},
      {"word/header1.xml", "<w:hdr><w:p><w:r><w:t>hdr@example.com</w:t></w:r></w:p></w:hdr>"},
      {"word/footer1.xml", "<w:ftr><w:p><w:r><w:t>ftr@example.com</w:t></w:r></w:p></w:ftr>"},
      {"word/footnotes.xml",
       "<w:footnotes><w:p><w:r><w:t>fn@example.com</w:t></w:r></w:p></w:footnotes>"},
      {"word/comments.xml",
       "<w:comments><w:p><w:r><w:t>cm@example.com</w:t></w:r></w:p></w:comments>"},
      {"docProps/thumbnail.jpeg", std::string("\xFF\xD8\xFF\xE0\0\x10", 6),
       formats::zip_method_stored},
  };
}

std::expected<CleanedDocument, std::string> clean(
    const std::string& document_xml, RedactionMode mode = RedactionMode::mask,
    std::span<const core::CustomPattern> custom = {}) {
  const auto bytes = make_zip(package(document_xml));
  return clean_docx(std::span<const std::uint8_t>(bytes), 50, mode, custom);
}

TEST(CleanDocx, VisitsExactlyTheBodysParagraphsRunsHyperlinksAndTables) {
  struct Case {
    const char* what;
    std::string body;
    std::string expected;
    std::uint64_t findings;
  };
  const std::string addr = "ann@example.com";
  const std::string masked = "[Masked_Email_1]";
  auto tbl = [](std::string_view cell) {
    return "<w:tbl><w:tblPr/><w:tblGrid/><w:tr><w:trPr/><w:tc><w:tcPr/>" + std::string(cell) +
           "</w:tc></w:tr></w:tbl>";
  };
  const std::vector<Case> cases = {
      {"run text", para(run("mail " + addr)), para(run("mail " + masked)), 1},
      {"two addresses in one text", para(run(addr + " and bob@example.org")),
       para(run(masked + " and [Masked_Email_2]")), 2},
      {"one address in each of two paragraphs", para(run(addr)) + para(run(addr)),
       para(run(masked)) + para(run(masked)), 2},
      {"hyperlink text, not its target",
       para("<w:hyperlink r:id=\"rId5\" w:tooltip=\"" + addr + "\">" + run(addr) +
            "</w:hyperlink>"),
       para("<w:hyperlink r:id=\"rId5\" w:tooltip=\"" + addr + "\">" + run(masked) +
            "</w:hyperlink>"),
       1},
      {"hyperlink in a hyperlink",
       para("<w:hyperlink><w:hyperlink>" + run(addr) + "</w:hyperlink></w:hyperlink>"),
       para("<w:hyperlink><w:hyperlink>" + run(masked) + "</w:hyperlink></w:hyperlink>"), 1},
      {"tracked insertion and deletion",
       para("<w:ins w:id=\"1\">" + run(addr) + "</w:ins><w:del w:id=\"2\"><w:r><w:delText>" + addr +
            "</w:delText></w:r></w:del>"),
       para("<w:ins w:id=\"1\">" + run(addr) + "</w:ins><w:del w:id=\"2\"><w:r><w:delText>" + addr +
            "</w:delText></w:r></w:del>"),
       0},
      {"content controls",
       "<w:sdt><w:sdtContent>" + para(run(addr)) + "</w:sdtContent></w:sdt>" +
           para("<w:sdt><w:sdtContent>" + run(addr) + "</w:sdtContent></w:sdt>"),
       "<w:sdt><w:sdtContent>" + para(run(addr)) + "</w:sdtContent></w:sdt>" +
           para("<w:sdt><w:sdtContent>" + run(addr) + "</w:sdtContent></w:sdt>"),
       0},
      {"table cell", tbl(para(run(addr))), tbl(para(run(masked))), 1},
      {"nested table", tbl(tbl(tbl(para(run(addr))))), tbl(tbl(tbl(para(run(masked))))), 1},
      {"text box inside a drawing",
       para("<w:r><w:drawing><w:txbxContent>" + para(run(addr)) +
            "</w:txbxContent></w:drawing></w:r>"),
       para("<w:r><w:drawing><w:txbxContent>" + para(run(addr)) +
            "</w:txbxContent></w:drawing></w:r>"),
       0},
      {"text element outside a run", para("<w:t>" + addr + "</w:t>"),
       para("<w:t>" + addr + "</w:t>"), 0},
      {"tabs and breaks stay",
       para("<w:r><w:t>a</w:t><w:tab/><w:t>" + addr +
            "</w:t><w:br/><w:t xml:space=\"preserve\"> b </w:t></w:r>"),
       para("<w:r><w:t>a</w:t><w:tab/><w:t>" + masked +
            "</w:t><w:br/><w:t xml:space=\"preserve\"> b </w:t></w:r>"),
       1},
      {"references are decoded and the text written escaped",
       para(run("Tom &amp; &quot;J&quot; &lt;" + addr + "&gt;")),
       para(run("Tom &amp; &quot;J&quot; &lt;" + masked + "&gt;")), 1},
      {"texts without findings keep their bytes", para(run("it's \"quoted\" &#65; > 1")),
       para(run("it's \"quoted\" &#65; > 1")), 0},
      {"CDATA content is part of the text", para(run("<![CDATA[<" + addr + ">]]>")),
       para(run("&lt;" + masked + "&gt;")), 1},
      {"any prefix", "<x:p><x:r><x:t>" + addr + "</x:t></x:r></x:p>",
       "<x:p><x:r><x:t>" + masked + "</x:t></x:r></x:p>", 1},
      {"white space in end tags", para("<w:r><w:t>" + addr + "</w:t ></w:r>"),
       para("<w:r><w:t>" + masked + "</w:t ></w:r>"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto result = clean(document(c.body));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->findingsCount, c.findings);
    EXPECT_EQ(entry_content(read_zip(result->bytes), "word/document.xml"), document(c.expected));
  }
}

TEST(CleanDocx, TwoTextElementsWithAnAddressEachScore85) {
  auto result = clean(document(para(run("a@example.com")) + para(run("b@example.com"))));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->findingsCount, 2u);
  EXPECT_EQ(result->leakScore, 85);
  // Headers, footers, footnotes and comments hold addresses too, untouched.
  const auto out = read_zip(result->bytes);
  for (const FixtureEntry& part : package("")) {
    if (part.name != "word/document.xml") {
      EXPECT_EQ(entry_content(out, part.name), part.content) << part.name;
    }
  }
}

TEST(CleanDocx, WithoutFindingsEveryPartComesBackAsItWas) {
  const auto input = make_zip(package(document(para(run("nothing here")))));
  auto result = clean_docx(std::span<const std::uint8_t>(input), 50, RedactionMode::mask, {});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->findingsCount, 0u);
  EXPECT_EQ(result->leakScore, 100);
  EXPECT_NE(result->bytes, input) << "a new package";
  const auto in = read_zip(input);
  const auto out = read_zip(result->bytes);
  ASSERT_EQ(out.size(), in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    EXPECT_EQ(out[i].entry.name, in[i].entry.name);
    EXPECT_EQ(out[i].entry.method, in[i].entry.method);
    EXPECT_EQ(out[i].content, in[i].content) << in[i].entry.name;
  }
}

TEST(CleanDocx, RemoveModeEmptiesTheTextAndKeepsTheRun) {
  auto result = clean(document(para(run("a@example.com"))), RedactionMode::remove);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(entry_content(read_zip(result->bytes), "word/document.xml"),
            document(para("<w:r><w:rPr><w:b/></w:rPr><w:t></w:t></w:r>")));
}

TEST(CleanDocx, AnEmptyTextElementCanGainText) {
  const std::vector<core::CustomPattern> empty = {{"1", "L", "", std::nullopt}};
  auto result = clean(
      document(para("<w:r><w:t/><w:t/></w:r>") + para("<w:r><w:t xml:space=\"preserve\" /></w:r>")),
      RedactionMode::mask, empty);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->findingsCount, 2u);
  EXPECT_EQ(entry_content(read_zip(result->bytes), "word/document.xml"),
            document(para("<w:r><w:t>[L_1]</w:t><w:t/></w:r>") +
                     para("<w:r><w:t xml:space=\"preserve\">[L_1]</w:t></w:r>")));
}

TEST(CleanDocx, ParagraphTextIsJoinedBeforeScanning) {
  struct Case {
    const char* what;
    std::string body;
    std::string expected;
    std::uint64_t findings;
    RedactionMode mode = RedactionMode::mask;
  };
  const std::string key = "MIIEvQIBADANBgkqhkiG9w0BAQEFAASC";  // one line of a key body
  auto plain = [](std::string_view text) {
    return "<w:r><w:t>" + std::string(text) + "</w:t></w:r>";
  };
  auto link = [](std::string_view runs) {
    return "<w:hyperlink r:id=\"rId9\">" + std::string(runs) + "</w:hyperlink>";
  };
  const std::vector<Case> cases = {
      {"split by formatting", para(run("split") + plain("@example.com now")),
       para(run("[Masked_Email_1]") + "<w:r><w:t xml:space=\"preserve\"> now</w:t></w:r>"), 1},
      {"split by a proofing mark",
       para(plain("SSN 123-45-") + "<w:proofErr w:type=\"spellStart\"/>" + plain("6789") +
            "<w:proofErr w:type=\"spellEnd\"/>"),
       para(plain("SSN [Masked_SSN_1]") + "<w:proofErr w:type=\"spellStart\"/>" + plain("") +
            "<w:proofErr w:type=\"spellEnd\"/>"),
       1},
      {"split by a hyperlink boundary", para(plain("mail ann") + link(run("@example.com"))),
       para(plain("mail [Masked_Email_1]") + link(run(""))), 1},
      {"a key over breaks: the covered breaks stay where they were",
       para("<w:r><w:t>-----BEGIN PRIVATE KEY-----</w:t><w:br/><w:t>" + key +
            "</w:t><w:cr/><w:t>-----END PRIVATE KEY-----</w:t><w:br/><w:t>after</w:t></w:r>"),
       para("<w:r><w:t>[HIDDEN_PRIVATE_KEY_1]</w:t><w:br/><w:t></w:t><w:cr/><w:t></w:t><w:br/>"
            "<w:t>after</w:t></w:r>"),
       1},
      {"a secret ending at an element boundary", para(plain("ann@example.com") + run(" next")),
       para(plain("[Masked_Email_1]") + run(" next")), 1},
      {"a secret starting at an element boundary", para(run("to: ") + plain("ann@example.com")),
       para(run("to: ") + plain("[Masked_Email_1]")), 1},
      {"white space left at an edge is preserved",
       para(plain("ann@exam") + "<w:r><w:t xml:space='default'>ple.com </w:t></w:r>"),
       para(plain("[Masked_Email_1]") + "<w:r><w:t xml:space='preserve'> </w:t></w:r>"), 1},
      {"numbering runs over the paragraph",
       para(run("ann@exam") + plain("ple.com, bob@example.org")),
       para(run("[Masked_Email_1]") + plain(", [Masked_Email_2]")), 2},
      {"raw line ends read as line feeds",
       para(plain("line\r\nann@exam") + "<w:r><w:t><![CDATA[ple.com\r]]></w:t></w:r>"),
       para(plain("line\n[Masked_Email_1]") + "<w:r><w:t xml:space=\"preserve\">\n</w:t></w:r>"),
       1},
      {"elements join with nothing between them", para(plain("ann") + plain("@example.com")),
       para(plain("[Masked_Email_1]") + plain("")), 1},
      {"remove mode empties every covered element", para(run("ann") + plain("@example.com")),
       para(run("") + plain("")), 1, RedactionMode::remove},
      {"unvisited runs are left out of the join and cut it",
       para(plain("ann") + "<w:ins w:id=\"1\">" + plain("x") + "</w:ins>" + plain("@example.com")),
       para(plain("ann") + "<w:ins w:id=\"1\">" + plain("x") + "</w:ins>" + plain("@example.com")),
       0},
      {"numbering runs over a cut",
       para(plain("ann@example.com") + "<w:sdt><w:sdtContent/></w:sdt>" + plain("bob@example.org")),
       para(plain("[Masked_Email_1]") + "<w:sdt><w:sdtContent/></w:sdt>" +
            plain("[Masked_Email_2]")),
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto result = clean(document(c.body), c.mode);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->findingsCount, c.findings);
    EXPECT_EQ(entry_content(read_zip(result->bytes), "word/document.xml"), document(c.expected));
  }
}

// What a reader sees between two visited texts but the walk leaves alone
// keeps the two apart: a secret ending at it is found as in a text of its
// own, and nothing is found across it. Marks that show nothing join.
TEST(CleanDocx, ContentBetweenTextsKeepsTheirBoundary) {
  struct Kind {
    const char* what;
    std::string between;
    bool cuts;
  };
  const std::vector<Kind> kinds = {
      {"tracked insertion",
       "<w:ins w:id=\"1\"><w:r><w:t xml:space=\"preserve\"> - </w:t></w:r></w:ins>", true},
      {"tracked deletion", "<w:del w:id=\"2\"><w:r><w:delText>, </w:delText></w:r></w:del>", true},
      {"moved text", "<w:moveTo w:id=\"3\"><w:r><w:t>x</w:t></w:r></w:moveTo>", true},
      {"content control",
       "<w:sdt><w:sdtPr/><w:sdtContent><w:r><w:t>(ID)</w:t></w:r></w:sdtContent></w:sdt>", true},
      {"empty content control", "<w:sdt/>", true},
      {"smart tag", "<w:smartTag w:element=\"PersonName\"><w:r><w:t>Jo</w:t></w:r></w:smartTag>",
       true},
      {"simple field", "<w:fldSimple w:instr=\" DATE \"><w:r><w:t>2024</w:t></w:r></w:fldSimple>",
       true},
      {"custom XML", "<w:customXml w:element=\"id\"><w:r><w:t>7</w:t></w:r></w:customXml>", true},
      {"direction wrapper", "<w:dir w:val=\"rtl\"><w:r><w:t>x</w:t></w:r></w:dir>", true},
      {"symbol", "<w:r><w:sym w:font=\"Wingdings\" w:char=\"F028\"/></w:r>", true},
      {"positional tab", "<w:r><w:ptab w:relativeTo=\"margin\" w:alignment=\"right\"/></w:r>",
       true},
      {"drawing", "<w:r><w:drawing/></w:r>", true},
      {"footnote reference", "<w:r><w:footnoteReference w:id=\"1\"/></w:r>", true},
      {"text element with children", "<w:r><w:t>x<w:b/></w:t></w:r>", true},
      {"bookmark", "<w:bookmarkStart w:id=\"0\" w:name=\"b\"/><w:bookmarkEnd w:id=\"0\"/>", false},
      {"comment range", "<w:commentRangeStart w:id=\"0\"/><w:commentRangeEnd w:id=\"0\"/>", false},
      {"proofing mark", "<w:proofErr w:type=\"spellStart\"/>", false},
      {"soft hyphen", "<w:r><w:softHyphen/></w:r>", false},
      {"run properties and field codes",
       "<w:r><w:rPr><w:b/></w:rPr><w:fldChar w:fldCharType=\"begin\"/></w:r>"
       "<w:r><w:instrText> PAGE </w:instrText></w:r>",
       false},
  };
  auto plain = [](std::string_view text) {
    return "<w:r><w:t>" + std::string(text) + "</w:t></w:r>";
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.what);
    // A secret that ends right at the element, the next word right after it.
    auto ending = clean(document(para(plain("SSN 123-45-6789") + k.between + plain("John"))));
    ASSERT_TRUE(ending) << ending.error();
    EXPECT_EQ(entry_content(read_zip(ending->bytes), "word/document.xml"),
              document(para(plain(k.cuts ? "SSN [Masked_SSN_1]" : "SSN 123-45-6789") + k.between +
                            plain("John"))));
    // A finding that would cross it.
    auto crossing = clean(document(para(plain("ann") + k.between + plain("@example.com"))));
    ASSERT_TRUE(crossing) << crossing.error();
    EXPECT_EQ(crossing->findingsCount, k.cuts ? 0u : 1u);
    if (k.cuts) {
      EXPECT_EQ(entry_content(read_zip(crossing->bytes), "word/document.xml"),
                document(para(plain("ann") + k.between + plain("@example.com"))));
    }
  }
  // The same element inside the run cuts it too.
  auto in_run = clean(document(
      para("<w:r><w:t>SSN 123-45-6789</w:t><w:sym w:char=\"F028\"/><w:t>John</w:t></w:r>")));
  ASSERT_TRUE(in_run) << in_run.error();
  EXPECT_EQ(
      entry_content(read_zip(in_run->bytes), "word/document.xml"),
      document(
          para("<w:r><w:t>SSN [Masked_SSN_1]</w:t><w:sym w:char=\"F028\"/><w:t>John</w:t></w:r>")));
}

TEST(CleanDocx, APhoneTypedWithNonBreakingHyphensIsFound) {
  const std::string hyphen = "<w:noBreakHyphen/>";
  auto result = clean(document(para("<w:r><w:t>call 555</w:t>" + hyphen + "<w:t>010</w:t></w:r>" +
                                    "<w:r>" + hyphen + "<w:t>4477 now</w:t></w:r>")));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->findingsCount, 1u);
  EXPECT_EQ(entry_content(read_zip(result->bytes), "word/document.xml"),
            document(para("<w:r><w:t>call [Masked_Phone_1]</w:t><w:t></w:t></w:r>"
                          "<w:r><w:t xml:space=\"preserve\"> now</w:t></w:r>")));
}

// A tab, a break and a non-breaking hyphen are characters of the joined text;
// a covered tab or break stays where it was, a covered hyphen goes with the text.
TEST(CleanDocx, BreaksTabsAndHyphensAreCharactersOfTheJoinedText) {
  const std::vector<core::CustomPattern> custom = {
      {"1", "Tab", "a\\tb", std::nullopt}, {"2", "Line", "c\\nd", std::nullopt},
      {"3", "Lead", "\\ne", std::nullopt}, {"4", "Dash", "-f", std::nullopt},
      {"5", "Word", "g-h", std::nullopt},
  };
  struct Case {
    const char* what;
    std::string runs;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"tab", "<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:tab/></w:r>",
       "<w:r><w:t>[Tab_1]</w:t><w:tab/><w:t></w:t><w:tab/></w:r>"},
      {"break and carriage return",
       "<w:r><w:t>c</w:t><w:br w:type=\"page\"/></w:r>"
       "<w:r><w:t>d</w:t><w:cr/><w:t>d</w:t></w:r>",
       "<w:r><w:t>[Line_1]</w:t><w:br w:type=\"page\"/></w:r>"
       "<w:r><w:t></w:t><w:cr/><w:t>d</w:t></w:r>"},
      {"a finding that starts on a break puts its text before it",
       "<w:r><w:t>x</w:t><w:br/><w:t>e</w:t></w:r>",
       "<w:r><w:t>x</w:t><w:t>[Lead_1]</w:t><w:br/><w:t></w:t></w:r>"},
      {"a break with content is still one line feed",
       "<w:r><w:t>c</w:t><w:br></w:br><w:t>d</w:t></w:r>",
       "<w:r><w:t>[Line_1]</w:t><w:br></w:br><w:t></w:t></w:r>"},
      {"a covered hyphen goes", "<w:r><w:t>g</w:t><w:noBreakHyphen/><w:t>h</w:t></w:r>",
       "<w:r><w:t>[Word_1]</w:t><w:t></w:t></w:r>"},
      {"a finding that starts on a hyphen takes its place",
       "<w:r><w:t>x</w:t></w:r><w:r><w:noBreakHyphen></w:noBreakHyphen><w:t>f</w:t></w:r>",
       "<w:r><w:t>x</w:t></w:r><w:r><w:t>[Dash_1]</w:t><w:t></w:t></w:r>"},
      {"a hyphen outside a finding stays", "<w:r><w:t>x</w:t><w:noBreakHyphen/><w:t>y</w:t></w:r>",
       "<w:r><w:t>x</w:t><w:noBreakHyphen/><w:t>y</w:t></w:r>"},
      {"breaks outside runs are not text", "<w:r><w:t>c</w:t></w:r><w:br/><w:r><w:t>d</w:t></w:r>",
       "<w:r><w:t>c</w:t></w:r><w:br/><w:r><w:t>d</w:t></w:r>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto result = clean(document(para(c.runs)), RedactionMode::mask, custom);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(entry_content(read_zip(result->bytes), "word/document.xml"),
              document(para(c.expected)));
  }
}

TEST(CleanDocx, DeepNestingNeitherCrashesNorIsVisitedWrongly) {
  std::string open;
  std::string close;
  for (int i = 0; i < 200000; ++i) {
    open += "<w:hyperlink>";
    close += "</w:hyperlink>";
  }
  auto result = clean(document(para(open + run("a@example.com") + close)));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->findingsCount, 1u);
}

TEST(CleanDocx, ReportsEachFailureWithItsMessage) {
  const std::string text = "this is a text file named .docx\n";
  auto without_document =
      make_zip({{"[Content_Types].xml", "<Types/>"}, {"word/other.xml", "<a/>"}});
  auto bad_crc = make_zip(package(document("")));
  bad_crc[testing::central_header_at(bad_crc, 2) + 16] ^= 1;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::string error;
  };
  auto pkg = [](std::string xml) { return make_zip(package(std::move(xml))); };
  const std::string broken = document(para("<w:r><w:t>x</w:r>"));
  const std::vector<Case> cases = {
      {"a text file", std::vector<std::uint8_t>(text.begin(), text.end()),
       "couldn't parse DOCX: not a zip archive"},
      {"no document part", without_document,
       "couldn't parse DOCX: the package has no word/document.xml"},
      {"checksum", bad_crc, "couldn't parse DOCX: word/document.xml: Invalid checksum"},
      {"mismatched tag", pkg(broken),
       "couldn't parse DOCX: word/document.xml: expected </w:t>, found </w:r> at byte " +
           std::to_string(broken.find("</w:r>"))},
      {"unclosed element", pkg("<w:document><w:body>"),
       "couldn't parse DOCX: word/document.xml: element <w:body> is not closed at byte 20"},
      {"no element at all", pkg("just text"),
       "couldn't parse DOCX: word/document.xml: no root element"},
      {"unknown entity in a text", pkg(document(para(run("&nbsp;")))),
       "couldn't parse DOCX: word/document.xml: unknown entity &nbsp; at byte " +
           std::to_string(document(para(run("&nbsp;"))).find("&nbsp;"))},
      {"a UTF-16 part: its bytes are quoted escaped", pkg(std::string("<\0w\0:\0d\0/\0>\0", 12)),
       "couldn't parse DOCX: word/document.xml: element <\\0w\\0:\\0d\\0> is not closed at byte "
       "12"},
      {"bad UTF-8 in a text", pkg(document(para(run("\xFF")))),
       "couldn't parse DOCX: word/document.xml: invalid UTF-8 in text at byte " +
           std::to_string(document(para(run("\xFF"))).find('\xFF'))},
  };
  for (const Case& c : cases) {
    auto result = clean_docx(std::span<const std::uint8_t>(c.bytes), 50, RedactionMode::mask, {});
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), c.error) << c.what;
  }

  // A duplicate part name is read but cannot be written again.
  auto duplicate = make_zip({{"word/document.xml", document("")}, {"word/documenu.xml", "<a/>"}});
  for (std::size_t i = 0; i + 17 <= duplicate.size(); ++i) {
    if (std::string_view(reinterpret_cast<const char*>(&duplicate[i]), 17) == "word/documenu.xml") {
      duplicate[i + 12] = 't';
    }
  }
  auto dup = clean_docx(std::span<const std::uint8_t>(duplicate), 50, RedactionMode::mask, {});
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error(), "couldn't rebuild DOCX: duplicate entry name \"word/document.xml\"");
}

TEST(CleanDocx, ReadsFromAPathAndReportsTheSystemsText) {
  auto missing =
      clean_docx(std::filesystem::path("/nonexistent/file.docx"), 50, RedactionMode::mask, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "couldn't read DOCX: No such file or directory");
  const testing_support::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  auto directory = clean_docx(dir.path(), 50, RedactionMode::mask, {});
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error(), "couldn't read DOCX: Is a directory");

  const auto bytes = make_zip(package(document(para(run("eve@example.com")))));
  const auto path = dir / "book.docx";
  {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  auto result = clean_docx(path, 50, RedactionMode::mask, {});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->findingsCount, 1u);
}

}  // namespace
}  // namespace valdrin::cleaners
