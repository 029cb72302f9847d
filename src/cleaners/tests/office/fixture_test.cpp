// The office cleaners on small files written by real producers (LibreOffice,
// pandoc, python-docx, openpyxl, xlsxwriter; see office/fixtures/make_fixtures.py),
// whose secrets are stored split over runs, breaks and references, or right
// before a tracked change, a wrapper or a phonetic run: none is left in a
// cleaned part, every other part is byte-identical, and each paragraph or
// string reads as its joined text sanitised, each stretch between two unvisited
// elements scanned alone and covered breaks and tabs kept. The texts are read
// back with pugixml, independently of the cleaners' own tokenizer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <pugixml.hpp>
#include <set>
#include <sstream>

#include "cleaners/office/clean.hpp"
#include "cleaners/tests/office/test_support.hpp"
#include "valdrin/core/sanitize.hpp"

namespace valdrin::cleaners {
namespace {

namespace fs = std::filesystem;
using core::RedactionMode;

const fs::path fixtures = VALDRIN_OFFICE_FIXTURES;

struct Secret {
  std::string fixture;
  int sensitivity = 0;
  std::string text;
};

std::vector<Secret> planted() {
  std::vector<Secret> secrets;
  std::ifstream in(fixtures / "secrets.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Secret s;
    std::string level;
    std::getline(fields, s.fixture, '\t');
    std::getline(fields, level, '\t');
    std::getline(fields, s.text);
    s.sensitivity = std::stoi(level);
    secrets.push_back(std::move(s));
  }
  return secrets;
}

std::string local(const pugi::xml_node& node) {
  const std::string_view name = node.name();
  return std::string(name.substr(name.find(':') + 1));
}

std::string own_text(const pugi::xml_node& node) {
  std::string text;
  for (const pugi::xml_node& child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      text += child.value();
    }
  }
  return text;
}

// One paragraph or string: its text, where unvisited content cuts it, and
// where its breaks and tabs stand.
struct Joined {
  std::string text;
  std::vector<std::size_t> cuts;
  std::vector<std::size_t> layout;
};

bool shows_nothing(const std::string& name) {
  static const std::set<std::string> unseen = {"pPr",
                                               "rPr",
                                               "bookmarkStart",
                                               "bookmarkEnd",
                                               "commentRangeStart",
                                               "commentRangeEnd",
                                               "proofErr",
                                               "fldChar",
                                               "instrText",
                                               "lastRenderedPageBreak",
                                               "softHyphen",
                                               "commentReference",
                                               "permStart",
                                               "permEnd"};
  return unseen.contains(name);
}

// Paragraph and hyperlink children: runs' texts, breaks, tabs and hyphens, in order.
void paragraph_text(const pugi::xml_node& node, Joined& joined) {
  for (const pugi::xml_node& child : node.children()) {
    const std::string name = local(child);
    if (name == "hyperlink") {
      paragraph_text(child, joined);
      continue;
    }
    if (name != "r") {
      if (!shows_nothing(name)) joined.cuts.push_back(joined.text.size());
      continue;
    }
    for (const pugi::xml_node& item : child.children()) {
      const std::string kind = local(item);
      if (kind == "t" &&
          item.find_child([](const pugi::xml_node& n) { return n.type() == pugi::node_element; })) {
        joined.cuts.push_back(joined.text.size());
      } else if (kind == "t") {
        joined.text += own_text(item);
      } else if (kind == "br" || kind == "cr" || kind == "tab") {
        joined.layout.push_back(joined.text.size());
        joined.text += kind == "tab" ? '\t' : '\n';
      } else if (kind == "noBreakHyphen") {
        joined.text += '-';
      } else if (!shows_nothing(kind)) {
        joined.cuts.push_back(joined.text.size());
      }
    }
  }
}

void body_paragraphs(const pugi::xml_node& node, std::vector<Joined>& out) {
  for (const pugi::xml_node& child : node.children()) {
    const std::string name = local(child);
    if (name == "p") {
      paragraph_text(child, out.emplace_back());
    } else if (name == "tbl" || name == "tr" || name == "tc") {
      body_paragraphs(child, out);
    }
  }
}

// What a cleaned paragraph or string reads: each stretch between cuts scanned
// alone, masks numbered over the whole text, a covered break or tab kept after
// the replacement.
std::string expected_text(const Joined& joined, std::uint8_t sensitivity,
                          std::vector<core::Finding>& all) {
  std::vector<core::Finding> findings;
  std::size_t from = 0;
  std::vector<std::size_t> stops = joined.cuts;
  stops.push_back(joined.text.size());
  for (const std::size_t to : stops) {
    if (to <= from) continue;
    for (core::Finding f :
         core::scan(std::string_view(joined.text).substr(from, to - from), sensitivity, {})) {
      f.start += from;
      f.end += from;
      findings.push_back(f);
    }
    from = to;
  }
  std::string out;
  std::size_t k = 0;
  for (const core::Segment& segment :
       core::build_segments(joined.text, findings, RedactionMode::mask)) {
    out += segment.text;
    if (!segment.redacted) continue;
    for (const std::size_t at : joined.layout) {
      if (at >= findings[k].start && at < findings[k].end) out += joined.text[at];
    }
    ++k;
  }
  all.insert(all.end(), findings.begin(), findings.end());
  return out;
}

// The joined texts of one cleaned part: paragraphs of a document, strings of a workbook part
// (a phonetic run is a string of its own).
std::vector<Joined> texts_of(const std::string& xml, bool docx) {
  pugi::xml_document doc;
  const auto parsed =
      doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  EXPECT_TRUE(parsed) << parsed.description();
  std::vector<Joined> texts;
  if (docx) {
    for (const pugi::xml_node& child : doc.document_element().children()) {
      if (local(child) == "body") body_paragraphs(child, texts);
    }
    return texts;
  }
  for (const pugi::xpath_node& string :
       doc.select_nodes("//*[local-name()='si' or local-name()='is']")) {
    std::string& text = texts.emplace_back().text;
    for (const pugi::xpath_node& t : string.node().select_nodes(
             ".//*[local-name()='t' and not(ancestor::*[local-name()='rPh'])]")) {
      text += own_text(t.node());
    }
    for (const pugi::xpath_node& phonetic :
         string.node().select_nodes(".//*[local-name()='rPh']")) {
      std::string& reading = texts.emplace_back().text;
      for (const pugi::xpath_node& t : phonetic.node().select_nodes(".//*[local-name()='t']")) {
        reading += own_text(t.node());
      }
    }
  }
  return texts;
}

bool visited(const std::string& name, bool docx) {
  return docx ? name == "word/document.xml" : is_rewritten_xlsx_entry(name);
}

TEST(OfficeFixtures, SplitSecretsAreCleanedAndEverythingElseStays) {
  const std::vector<Secret> secrets = planted();
  ASSERT_FALSE(secrets.empty()) << "no " << (fixtures / "secrets.tsv");
  std::vector<std::string> names;
  for (const Secret& s : secrets) {
    if (std::find(names.begin(), names.end(), s.fixture) == names.end()) names.push_back(s.fixture);
  }
  for (const std::string& name : names) {
    const bool docx = name.ends_with(".docx");
    std::ifstream file(fixtures / name, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    const auto in = testing::read_zip(bytes);
    for (const std::uint8_t sensitivity : {50, 100}) {
      SCOPED_TRACE(name + " at " + std::to_string(sensitivity));
      auto result = docx ? clean_docx(std::span<const std::uint8_t>(bytes), sensitivity,
                                      RedactionMode::mask, {})
                         : clean_xlsx(std::span<const std::uint8_t>(bytes), sensitivity,
                                      RedactionMode::mask, {});
      ASSERT_TRUE(result) << result.error();
      const auto out = testing::read_zip(result->bytes);
      ASSERT_EQ(out.size(), in.size());
      std::vector<core::Finding> findings;
      std::string cleaned_text;
      std::string input_text;
      for (std::size_t i = 0; i < in.size(); ++i) {
        const std::string& part = in[i].entry.name;
        ASSERT_EQ(out[i].entry.name, part);
        if (!visited(part, docx)) {
          EXPECT_EQ(out[i].content, in[i].content) << part;
          continue;
        }
        const auto before = texts_of(in[i].content, docx);
        const auto after = texts_of(out[i].content, docx);
        ASSERT_EQ(after.size(), before.size()) << part;
        for (std::size_t k = 0; k < before.size(); ++k) {
          EXPECT_EQ(after[k].text, expected_text(before[k], sensitivity, findings))
              << part << " text " << k;
          input_text += before[k].text + '\n';
          cleaned_text += after[k].text + '\n' + out[i].content;
        }
      }
      EXPECT_EQ(result->findingsCount, findings.size());
      EXPECT_EQ(result->leakScore, core::leak_score(findings));
      for (const Secret& s : secrets) {
        if (s.fixture != name) continue;
        EXPECT_NE(input_text.find(s.text), std::string::npos) << "not planted: " << s.text;
        if (s.sensitivity <= sensitivity) {
          EXPECT_EQ(cleaned_text.find(s.text), std::string::npos) << "left: " << s.text;
        }
      }
    }
  }
}

}  // namespace
}  // namespace valdrin::cleaners
