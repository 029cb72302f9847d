// Reading the version manifest: both forms of each record, defaults, unknown
// and repeated keys, nesting, trailing text; the written history entry.
#include "app/update/version_manifest.hpp"

#include <gtest/gtest.h>

namespace valdrin::app {
namespace {

struct Row {
  const char* name;
  std::string body;
  const char* error_starts;  // nullptr: reads
};

std::string nested(std::size_t levels) {
  // An unknown key whose value nests so that the whole document reaches `levels`.
  std::string v(levels - 1, '[');
  v += std::string(levels - 1, ']');
  return R"({"version":"1.0.0","platforms":[],"x":)" + v + "}";
}

TEST(VersionManifest, ReadsOrRefuses) {
  const Row rows[] = {
      {"minimal object", R"({"version":"0.2.0","platforms":[]})", nullptr},
      {"null notes", R"({"version":"1","notes":null,"platforms":[]})", nullptr},
      {"whitespace after", "{\"version\":\"1\",\"platforms\":[]} \n\t\r\n", nullptr},
      {"array form", R"(["1.0.0",null,[],[["windows","x86_64","u"]]])", nullptr},
      {"mixed entry forms",
       R"({"version":"1","platforms":[["a","b","c"],{"os":"w","arch":"x","url":"u"}]})", nullptr},
      {"history without changes",
       R"({"version":"1","history":[{"version":"0.9","pubDate":"d"}],"platforms":[]})", nullptr},
      {"history entry of two", R"({"version":"1","history":[["0.9","d"]],"platforms":[]})",
       nullptr},
      {"unknown key skipped",
       R"({"version":"1","extra":{"a":[1,2.5e3,true,false,null,"s"]},"platforms":[]})", nullptr},
      {"127 levels", nested(127), nullptr},
      {"128 levels", nested(128), "recursion limit exceeded"},
      {"history null", R"({"version":"1","history":null,"platforms":[]})",
       "invalid type: null, expected a sequence"},
      {"no platforms", R"({"version":"1"})", "missing field `platforms`"},
      {"nothing", R"({})", "missing field `version`"},
      {"capital key", R"({"Version":"1","platforms":[]})", "missing field `version`"},
      {"duplicate key", R"({"version":"1","version":"1","platforms":[]})",
       "duplicate field `version`"},
      {"duplicate null notes", R"({"version":"1","notes":null,"notes":"x","platforms":[]})",
       "duplicate field `notes`"},
      {"array of three", R"(["1.0.0",null,[]])",
       "invalid length 3, expected struct VersionManifest with 4 elements"},
      {"array of five", R"(["1.0.0",null,[],[],1])", "trailing characters"},
      {"array trailing comma", R"(["1.0.0",null,[],[],])", "trailing comma"},
      {"platform of two", R"({"version":"1","platforms":[["a","b"]]})",
       "invalid length 2, expected struct PlatformEntry with 3 elements"},
      {"history of one", R"({"version":"1","history":[["0.9"]],"platforms":[]})",
       "invalid length 1, expected struct HistoryEntry with 3 elements"},
      {"string manifest", R"("1.0.0")", "invalid type: string, expected struct VersionManifest"},
      {"number platform", R"({"version":"1","platforms":[5]})",
       "invalid type: number, expected struct PlatformEntry"},
      {"number version", R"({"version":1,"platforms":[]})",
       "invalid type: number, expected a string"},
      {"change not text", R"({"version":"1","history":[["0.9","d",[1]]],"platforms":[]})",
       "invalid type: number, expected a string"},
      {"trailing text", R"({"version":"1","platforms":[]} x)", "trailing characters"},
      {"byte-order mark", "\xEF\xBB\xBF{\"version\":\"1\",\"platforms\":[]}", "expected value"},
      {"empty body", "", "EOF while parsing a value"},
      {"blank body", " \n ", "EOF while parsing a value"},
      {"cut short", R"({"version":"1","platf)", "EOF while parsing a string"},
      {"bad utf-8", "{\"version\":\"\xC3\",\"platforms\":[]}", "invalid unicode code point"},
      {"lone surrogate", R"({"version":"\udc00","platforms":[]})",
       "lone leading surrogate in hex escape"},
      {"form feed is no whitespace", "{\"version\":\"1\",\"platforms\":[]}\f",
       "trailing characters"},
  };
  for (const auto& row : rows) {
    auto m = parse_version_manifest(row.body);
    if (row.error_starts == nullptr) {
      EXPECT_TRUE(m.has_value()) << row.name << ": " << (m ? "" : m.error().text());
    } else {
      ASSERT_FALSE(m.has_value()) << row.name;
      EXPECT_TRUE(m.error().message.starts_with(row.error_starts))
          << row.name << ": " << m.error().text();
    }
  }
}

TEST(VersionManifest, FillsTheRecordsAndDefaults) {
  auto m = parse_version_manifest(
      "{\"version\":\"0.2.0\",\"notes\":\"n\\u00e9\\ud83d\\ude00\",\n"
      "\"history\":[{\"version\":\"0.2.0\",\"pubDate\":\"2026-01-01T00:00:00Z\",\"changes\":[\"a\","
      "\"b\"]},"
      "[\"0.1.0\",\"2025\"]],"
      "\"platforms\":[[\"windows\",\"x86_64\",\"https://d/"
      "1\"],{\"url\":\"u\",\"arch\":\"a\",\"os\":\"o\"}]}");
  ASSERT_TRUE(m) << m.error().text();
  EXPECT_EQ(m->version, "0.2.0");
  EXPECT_EQ(m->notes, "n\xC3\xA9\xF0\x9F\x98\x80");
  ASSERT_EQ(m->history.size(), 2u);
  EXPECT_EQ(m->history[0], (HistoryEntry{"0.2.0", "2026-01-01T00:00:00Z", {"a", "b"}}));
  EXPECT_EQ(m->history[1], (HistoryEntry{"0.1.0", "2025", {}}));
  ASSERT_EQ(m->platforms.size(), 2u);
  EXPECT_EQ(m->platforms[0], (PlatformEntry{"windows", "x86_64", "https://d/1"}));
  EXPECT_EQ(m->platforms[1], (PlatformEntry{"o", "a", "u"}));

  auto minimal = parse_version_manifest(R"({"version":"1","platforms":[]})");
  ASSERT_TRUE(minimal);
  EXPECT_EQ(*minimal, (VersionManifest{"1", std::nullopt, {}, {}}));
}

TEST(VersionManifest, ErrorsCarryLineAndColumn) {
  auto m = parse_version_manifest("{\n  \"version\": 1,\n  \"platforms\": []}");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().line, 2u);
  EXPECT_GT(m.error().column, 0u);
}

TEST(VersionManifest, WritesHistoryEntriesWithChangesAlways) {
  EXPECT_EQ(write_history_entry({"0.1.0", "2025-01-01", {}}),
            R"({"version":"0.1.0","pubDate":"2025-01-01","changes":[]})");
  EXPECT_EQ(
      write_history_entry({"1", "d", {"a \"q\"", "line\nbreak", "é"}}),
      "{\"version\":\"1\",\"pubDate\":\"d\",\"changes\":[\"a \\\"q\\\"\",\"line\\nbreak\",\"é\"]}");
}

}  // namespace
}  // namespace valdrin::app
