// scan: which rows run, how custom patterns compile and label, and what the
// sort and the overlap pass keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "test_util.hpp"
#include "valdrin/core/detect.hpp"
#include "valdrin/core/regex.hpp"
#include "valdrin/core/sanitize.hpp"

namespace valdrin::core {
namespace {

using K = FindingKind;

struct Case {
  std::string name;
  std::string text;
  std::uint8_t sensitivity;
  std::vector<CustomPattern> customs;
  std::vector<Finding> expected;
};

void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(scan(c.text, c.sensitivity, c.customs), c.expected) << c.name << " on: " << c.text;
  }
}

TEST(Scan, SensitivityAndOffsets) {
  run({
      {"empty text", "", 100, {}, {}},
      {"phone below level 1", "call 555-123-4567", 33, {}, {}},
      {"phone at level 1", "call 555-123-4567", 34, {}, {found(K::phone, 5, 17)}},
      {"credential below level 2", "password: abcdefghij", 66, {}, {}},
      {"credential at level 2", "password: abcdefghij", 67, {}, {found(K::credential, 10, 20)}},
      {"offsets count bytes", "\u00e9 bob@example.com", 0, {}, {found(K::email, 3, 18)}},
  });
}

TEST(Scan, CustomPatternFlagsAndFailures) {
  run({
      {"no flags", "ABC", 0, {custom("L", "abc")}, {}},
      {"empty flags", "ABC", 0, {custom("L", "abc", "")}, {}},
      {"upper-case I", "ABC", 0, {custom("L", "abc", "I")}, {}},
      {"m and s", "ABC", 0, {custom("L", "abc", "ms")}, {}},
      {"gim", "ABC", 0, {custom("L", "abc", "gim")}, {custom_found("L", 0, 3)}},
      {"xi", "ABC", 0, {custom("L", "abc", "xi")}, {custom_found("L", 0, 3)}},
      {"prefix covers every alternative",
       "XY",
       0,
       {custom("L", "x|y", "i")},
       {custom_found("L", 0, 1), custom_found("L", 1, 2)}},
      {"inline flag group overrides the prefix",
       "AB ab",
       0,
       {custom("L", "a(?-i)b", "i")},
       {custom_found("L", 3, 5)}},
      {"label copied untrimmed", "q", 0, {custom("  x ", "q")}, {custom_found("  x ", 0, 1)}},
      {"syntax error skipped",
       "abc",
       0,
       {custom("Bad", "("), custom("Good", "b")},
       {custom_found("Good", 1, 2)}},
  });
}

// Constructs the engine does not offer compile to nothing, like syntax errors.
TEST(Scan, UnsupportedConstructsAreSkipped) {
  run({
      {"back-reference skipped",
       "aa b",
       0,
       {custom("Bad", "(a)\\1"), custom("Good", "b")},
       {custom_found("Good", 3, 4)}},
      {"look-ahead skipped",
       "ab b",
       0,
       {custom("Bad", "a(?=b)"), custom("Good", "b")},
       {custom_found("Good", 1, 2), custom_found("Good", 3, 4)}},
  });
}

TEST(Scan, EmptyMatches) {
  run({
      {"a* skips the empty match after a match",
       "baaab",
       0,
       {custom("L", "a*")},
       {custom_found("L", 0, 0), custom_found("L", 1, 4), custom_found("L", 5, 5)}},
      {"empty pattern at every position",
       "ab",
       0,
       {custom("L", "")},
       {custom_found("L", 0, 0), custom_found("L", 1, 1), custom_found("L", 2, 2)}},
      {"empty pattern only on character boundaries",
       "\u00e9",
       0,
       {custom("L", "")},
       {custom_found("L", 0, 0), custom_found("L", 2, 2)}},
  });
}

TEST(Scan, SortAndOverlaps) {
  run({
      {"same spans: the first custom pattern wins",
       "xx yy",
       0,
       {custom("First", "[a-z]+"), custom("Second", "[a-z]+")},
       {custom_found("First", 0, 2), custom_found("First", 3, 5)}},
      {"same span as a row: the row wins",
       "bob@example.com",
       0,
       {custom("Mail", "bob@example\\.com")},
       {found(K::email, 0, 15)}},
      {"longer custom finding that starts earlier wins",
       "to: bob@example.com!",
       0,
       {custom("Line", "to:.*")},
       {custom_found("Line", 0, 20)}},
      {"a finding starting inside a kept one is dropped whole",
       "aaaaabbbbbcccccccccc",
       0,
       {custom("A", "a{5}b{5}"), custom("B", "b{5}c{10}")},
       {custom_found("A", 0, 10)}},
      {"touching findings are both kept",
       "abcd",
       0,
       {custom("X", "ab"), custom("Y", "cd")},
       {custom_found("X", 0, 2), custom_found("Y", 2, 4)}},
      {"an API key after the keyword token stays an API key",
       "token ghp_abcdefghij12",
       100,
       {},
       {found(K::api_key, 6, 22)}},
      {"a credential value running past the key wins",
       "token ghp_abcdefghij12-more",
       100,
       {},
       {found(K::credential, 6, 27)}},
      {"empty findings inside are dropped, at the end kept",
       "abc",
       0,
       {custom("X", "abc"), custom("E", "")},
       {custom_found("X", 0, 3), custom_found("E", 3, 3)}},
      {"several empty findings at one position",
       "",
       0,
       {custom("E1", ""), custom("E2", "")},
       {custom_found("E1", 0, 0), custom_found("E2", 0, 0)}},
      {"a non-empty finding at the same start drops the empty one",
       "ab",
       0,
       {custom("E", "x*"), custom("X", "a")},
       {custom_found("X", 0, 1), custom_found("E", 1, 1), custom_found("E", 2, 2)}},
  });
}

// Texts glued from fragments that provoke neighbouring and overlapping
// findings: whatever the rows find, the result is sorted, free of overlaps,
// on character boundaries and made only of rows the sensitivity runs.
TEST(Scan, ResultInvariantsOnGluedFragments) {
  const std::string_view fragments[] = {"bob@example.com",
                                        "sk-live-abcdef123456",
                                        "(555) 123-4567",
                                        "123-45-6789",
                                        "eyJabcdefghijk.abcdefghijkl.abcdefghijkl",
                                        "4111 1111 1111 1111",
                                        "192.168.0.1",
                                        "-----BEGIN PRIVATE KEY-----\nx\n-----END PRIVATE KEY-----",
                                        "password: ",
                                        "abcdefghij0123456789ABCD",
                                        "\u00e9",
                                        "\u212a",
                                        "\u00a0",
                                        " ",
                                        "-",
                                        ".",
                                        "@",
                                        "\n",
                                        "\u65e5\u672c",
                                        "token=",
                                        "999",
                                        "x"};
  std::uint64_t state = 12345;
  const auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::size_t>(state >> 33);
  };
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const std::size_t pieces = 1 + next() % 12;
    for (std::size_t i = 0; i < pieces; ++i) text += fragments[next() % std::size(fragments)];
    for (const std::uint8_t sensitivity : {0, 50, 100}) {
      const std::vector<Finding> findings =
          scan(text, sensitivity, std::vector{custom("C", "[0-9]+")});
      std::uint64_t last_end = 0;
      for (const Finding& f : findings) {
        SCOPED_TRACE(testing::Message() << "sensitivity " << int(sensitivity) << " on: " << text);
        EXPECT_GE(f.start, last_end);
        EXPECT_LE(f.start, f.end);
        EXPECT_LE(f.end, text.size());
        for (const std::uint64_t pos : {f.start, f.end}) {
          EXPECT_TRUE(pos == text.size() || (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80);
        }
        EXPECT_EQ(f.customLabel.has_value(), f.type == K::custom);
        if (sensitivity < 34) {
          EXPECT_TRUE(f.type == K::email || f.type == K::api_key || f.type == K::custom);
        } else if (sensitivity < 67) {
          EXPECT_TRUE(f.type != K::credential && f.type != K::secret);
        }
        last_end = f.end;
      }
    }
  }
}

// Findings are merged source by source, keeping per start only what the
// overlap pass could keep; the result must be that of collecting every
// finding of every pattern first, then sorting and dropping overlaps.
TEST(Scan, MergingSourceBySourceKeepsWhatOneOverlapPassKeeps) {
  const std::vector<std::string> patterns = {"a",  "a+", "aa", "a*",  "b|ab",  "",     "ab?",
                                             "ba", "a|", "b*", "aab", "a{2,}", "(?:)b"};
  const std::vector<std::string> texts = {"aaab aab  ab", "baaba", "abab", "", "b aaaa b"};
  std::vector<CustomPattern> customs;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    customs.push_back(custom("P" + std::to_string(i), patterns[i]));
  }
  for (const std::string& text : texts) {
    std::vector<Finding> all;
    for (const CustomPattern& c : customs) {
      auto re = regex::Regex::compile(c.pattern);
      ASSERT_TRUE(re.has_value()) << c.pattern;
      for (Finding f : collect_matches(*re, K::custom, text, 0, nullptr)) {
        f.customLabel = c.label;
        all.push_back(f);
      }
    }
    std::stable_sort(all.begin(), all.end(), [](const Finding& a, const Finding& b) {
      return a.start != b.start ? a.start < b.start : a.end > b.end;
    });
    std::vector<Finding> expected;
    for (const Finding& f : all) {
      if (expected.empty() || f.start >= expected.back().end) expected.push_back(f);
    }
    EXPECT_EQ(scan(text, 0, customs), expected) << text;
  }
}

}  // namespace
}  // namespace valdrin::core
