// Record writers: exact compact text for each record, and a round trip in
// which the written JSON, parsed back, gives the same records in key order.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/ipc/json_records.hpp"

namespace valdrin::app {
namespace {

using core::Finding;
using core::FindingKind;
using ordered = nlohmann::ordered_json;

// ordered_json keeps keys in insertion order, so this list shows the order the writer used.
std::vector<std::string> keys(const ordered& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

// Rebuilds a finding and checks that its keys are exactly type, start and end, with customLabel
// last and only when present. The kind name is assumed to be a known one.
Finding read_finding(const ordered& j) {
  Finding f;
  f.type = *core::finding_kind_from_name(j.at("type").get<std::string>());
  f.start = j.at("start").get<std::uint64_t>();
  f.end = j.at("end").get<std::uint64_t>();
  if (j.contains("customLabel")) {
    EXPECT_EQ(keys(j), (std::vector<std::string>{"type", "start", "end", "customLabel"}));
    f.customLabel = j.at("customLabel").get<std::string>();
  } else {
    EXPECT_EQ(keys(j), (std::vector<std::string>{"type", "start", "end"}));
  }
  return f;
}

std::vector<Finding> read_findings(const ordered& j) {
  std::vector<Finding> out;
  for (const auto& f : j) out.push_back(read_finding(f));
  return out;
}

// The cases are: no label; an empty label on a zero-length span; a label with a multi-byte
// character plus quotes, a backslash, a tab and a control byte that must be escaped; and an end at
// the largest uint64, which takes all twenty digits.
const std::vector<Finding> sample_findings = {
    {FindingKind::email, 0, 6, std::nullopt},
    {FindingKind::custom, 7, 7, std::string("")},
    {FindingKind::custom, 9, 12,
     std::string("l\xc3\xa4"
                 "bel \"q\"\\\t\x01")},
    {FindingKind::private_key, 20, 18446744073709551615ull, std::nullopt},
};

TEST(JsonRecords, ExactCompactText) {
  // A default ScanResult writes an empty array and a leakScore of 100.
  EXPECT_EQ(to_json(ScanResult{}), R"({"findings":[],"leakScore":100})");
  EXPECT_EQ(to_json(ScanResult{{{FindingKind::ip_address, 3, 14, std::nullopt},
                                {FindingKind::custom, 20, 22, std::string("My label")}},
                               42}),
            R"({"findings":[{"type":"IP_ADDRESS","start":3,"end":14},)"
            R"({"type":"CUSTOM","start":20,"end":22,"customLabel":"My label"}],"leakScore":42})");
  // Newline and quotes come out escaped while the multi-byte character is copied unescaped.
  EXPECT_EQ(to_json(SanitizeTextResult{"a\n\"b\" \xe2\x9c\x93", {}, 100}),
            "{\"sanitized\":\"a\\n\\\"b\\\" \xe2\x9c\x93\",\"findings\":[],\"leakScore\":100}");
  EXPECT_EQ(to_json(ClipboardCleanResult{2, 76, true}),
            R"({"findingsCount":2,"leakScore":76,"changed":true})");
  EXPECT_EQ(to_json(FileCleanResult{"C:\\tmp\\a.clean.pdf", 0, 100, false}),
            R"({"outputPath":"C:\\tmp\\a.clean.pdf","findingsCount":0,"leakScore":100,)"
            R"("formatPreserved":false})");
  EXPECT_EQ(to_json(AppError::file("couldn't parse PDF: bad")),
            R"("file error: couldn't parse PDF: bad")");
  EXPECT_EQ(to_json(AppError::clipboard("held")), R"("clipboard error: held")");
}

TEST(JsonRecords, EveryKindName) {
  const char* names[] = {"EMAIL",       "API_KEY",    "PHONE",       "CREDENTIAL", "SSN",   "JWT",
                         "CREDIT_CARD", "IP_ADDRESS", "PRIVATE_KEY", "SECRET",     "CUSTOM"};
  // Each index is cast to FindingKind, so `names` must follow the enum's order.
  for (std::size_t k = 0; k < core::finding_kind_count; ++k) {
    std::string out;
    write_finding_json(out, Finding{static_cast<FindingKind>(k), 1, 2, std::nullopt});
    EXPECT_EQ(out, std::string(R"({"type":")") + names[k] + R"(","start":1,"end":2})");
  }
}

TEST(JsonRecords, RoundTrip) {
  {
    // Each block writes a record, parses it back, checks the key order and compares the rebuilt
    // record with the original.
    const ScanResult record{sample_findings, 0};
    const auto j = ordered::parse(to_json(record));
    EXPECT_EQ(keys(j), (std::vector<std::string>{"findings", "leakScore"}));
    EXPECT_EQ((ScanResult{read_findings(j["findings"]), j["leakScore"].get<std::uint8_t>()}),
              record);
  }
  {
    // The text holds every ASCII byte from 0 to 0x7F once, NUL and controls included, then
    // multi-byte characters of several lengths; all must survive escaping and parsing.
    std::string text;
    for (int c = 0; c < 256; ++c) {
      if (c < 0x80) text += static_cast<char>(c);
    }
    text += "\xc3\xa9\xe2\x80\xa8\xf0\x9f\x98\x80";
    const SanitizeTextResult record{text, sample_findings, 57};
    const auto j = ordered::parse(to_json(record));
    EXPECT_EQ(keys(j), (std::vector<std::string>{"sanitized", "findings", "leakScore"}));
    EXPECT_EQ((SanitizeTextResult{j["sanitized"].get<std::string>(), read_findings(j["findings"]),
                                  j["leakScore"].get<std::uint8_t>()}),
              record);
  }
  {
    // The largest uint64 as findingsCount exercises the full twenty-digit buffer.
    const ClipboardCleanResult record{18446744073709551615ull, 3, false};
    const auto j = ordered::parse(to_json(record));
    EXPECT_EQ(keys(j), (std::vector<std::string>{"findingsCount", "leakScore", "changed"}));
    EXPECT_EQ((ClipboardCleanResult{j["findingsCount"].get<std::uint64_t>(),
                                    j["leakScore"].get<std::uint8_t>(), j["changed"].get<bool>()}),
              record);
  }
  {
    // A non-ASCII path must come back unchanged through the round trip.
    const FileCleanResult record{"/home/u/r\xc3\xa9sum\xc3\xa9.clean.docx", 12, 9, true};
    const auto j = ordered::parse(to_json(record));
    EXPECT_EQ(keys(j), (std::vector<std::string>{"outputPath", "findingsCount", "leakScore",
                                                 "formatPreserved"}));
    EXPECT_EQ((FileCleanResult{
                  j["outputPath"].get<std::string>(), j["findingsCount"].get<std::uint64_t>(),
                  j["leakScore"].get<std::uint8_t>(), j["formatPreserved"].get<bool>()}),
              record);
  }
}

}  // namespace
}  // namespace valdrin::app
