// The office cleaners on small files written by real producers (LibreOffice,
// pandoc, python-docx, openpyxl, xlsxwriter; see office/fixtures/make_fixtures.py),
// whose secrets are stored split over runs, breaks and references: none is left
// in a cleaned part, every other part is byte-identical, and each paragraph or
// string reads as sanitize of its joined text. The texts are read back with
// pugixml, independently of the cleaners' own tokenizer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <pugixml.hpp>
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

// Paragraph and hyperlink children: runs' texts, breaks and tabs, in order.
void paragraph_text(const pugi::xml_node& node, std::string& text) {
  for (const pugi::xml_node& child : node.children()) {
    const std::string name = local(child);
    if (name == "hyperlink") paragraph_text(child, text);
    if (name != "r") continue;
    for (const pugi::xml_node& item : child.children()) {
      const std::string kind = local(item);
      if (kind == "t") text += own_text(item);
      if (kind == "br" || kind == "cr") text += '\n';
      if (kind == "tab") text += '\t';
    }
  }
}

void body_paragraphs(const pugi::xml_node& node, std::vector<std::string>& out) {
  for (const pugi::xml_node& child : node.children()) {
    const std::string name = local(child);
    if (name == "p") {
      paragraph_text(child, out.emplace_back());
    } else if (name == "tbl" || name == "tr" || name == "tc") {
      body_paragraphs(child, out);
    }
  }
}

// The joined texts of one cleaned part: paragraphs of a document, strings of a workbook part.
std::vector<std::string> texts_of(const std::string& xml, bool docx) {
  pugi::xml_document doc;
  const auto parsed =
      doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  EXPECT_TRUE(parsed) << parsed.description();
  std::vector<std::string> texts;
  if (docx) {
    for (const pugi::xml_node& child : doc.document_element().children()) {
      if (local(child) == "body") body_paragraphs(child, texts);
    }
    return texts;
  }
  for (const pugi::xpath_node& string :
       doc.select_nodes("//*[local-name()='si' or local-name()='is']")) {
    std::string& text = texts.emplace_back();
    for (const pugi::xpath_node& t : string.node().select_nodes(".//*[local-name()='t']")) {
      text += own_text(t.node());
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
          core::SanitizeResult r = core::sanitize(before[k], sensitivity, RedactionMode::mask, {});
          EXPECT_EQ(after[k], r.sanitized) << part << " text " << k;
          findings.insert(findings.end(), r.findings.begin(), r.findings.end());
          input_text += before[k] + '\n';
          cleaned_text += after[k] + '\n' + out[i].content;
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
