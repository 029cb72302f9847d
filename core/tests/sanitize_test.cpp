// sanitize and build_segments: numbering per kind, mask labels and their white
// space, the tokenize hash, remove mode, empty findings, and the invariants
// build_segments demands of its findings.
#include <gtest/gtest.h>

#include "test_util.hpp"
#include "valdrin/core/sanitize.hpp"

namespace valdrin::core {
namespace {

using K = FindingKind;
using M = RedactionMode;

TEST(Sanitize, Rewrites) {
  const struct {
    std::string name;
    std::string text;
    std::uint8_t sensitivity;
    M mode;
    std::vector<CustomPattern> customs;
    std::string expected;
  } cases[] = {
      {"emails and a phone numbered per kind",
       "a@b.co, c@d.io; call 555-123-4567 now",
       50,
       M::mask,
       {},
       "[Masked_Email_1], [Masked_Email_2]; call [Masked_Phone_1] now"},
      {"custom labels share one counter",
       "x y x",
       0,
       M::mask,
       {custom("A", "x"), custom("B", "y")},
       "[A_1] [B_2] [A_3]"},
      {"label trimmed, inner blanks become _",
       "q",
       0,
       M::mask,
       {custom("  My  label ", "q")},
       "[My__label_1]"},
      {"empty label", "q", 0, M::mask, {custom("", "q")}, "[_1]"},
      {"label of blanks only", "q", 0, M::mask, {custom(" \t ", "q")}, "[_1]"},
      {"Unicode white space in a label",
       "q",
       0,
       M::mask,
       {custom("\u00a0L\u3000M\u2028N\u0085", "q")},
       "[L_M_N_1]"},
      {"other characters in a label stay",
       "q",
       0,
       M::mask,
       {custom("\u00e9\u200b\u180e", "q")},
       "[\u00e9\u200b\u180e_1]"},
      {"remove: only a finding", "bob@example.com", 0, M::remove, {}, ""},
      {"remove: both spaces stay", "a bob@example.com b", 0, M::remove, {}, "a  b"},
      {"empty pattern, mask", "ab", 0, M::mask, {custom("L", "")}, "[L_1]a[L_2]b[L_3]"},
      {"empty pattern, tokenize",
       "ab",
       0,
       M::tokenize,
       {custom("L", "")},
       "[TOKEN_000000]a[TOKEN_000000]b[TOKEN_000000]"},
      {"empty pattern, remove", "ab", 0, M::remove, {custom("L", "")}, "ab"},
      {"credential keeps its keyword",
       "password: abcdefghij",
       67,
       M::mask,
       {},
       "password: [HIDDEN_CREDENTIAL_1]"},
      {"text after a dropped overlap stays",
       "aaaaabbbbbcccccccccc",
       0,
       M::mask,
       {custom("A", "a{5}b{5}"), custom("B", "b{5}c{10}")},
       "[A_1]cccccccccc"},
      {"equal texts give equal tokens",
       "bob@example.com bob@example.com",
       0,
       M::tokenize,
       {},
       "[TOKEN_1bdba4] [TOKEN_1bdba4]"},
      {"no findings", "nothing here \u00e9", 100, M::mask, {}, "nothing here \u00e9"},
  };
  for (const auto& c : cases) {
    const SanitizeResult r = sanitize(c.text, c.sensitivity, c.mode, c.customs);
    EXPECT_EQ(r.sanitized, c.expected) << c.name;
    EXPECT_EQ(r.findings, scan(c.text, c.sensitivity, c.customs)) << c.name;
    EXPECT_EQ(r.leakScore, leak_score(r.findings)) << c.name;
  }
}

TEST(Sanitize, NoFindingsScoresFullMarks) {
  const SanitizeResult r = sanitize("plain text", 100, M::mask, {});
  EXPECT_EQ(r.sanitized, "plain text");
  EXPECT_TRUE(r.findings.empty());
  EXPECT_EQ(r.leakScore, 100);
}

TEST(BuildSegments, TokenHash) {
  const struct {
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"abc", "[TOKEN_017862]"},         // 0x17862, padded
      {"Hello", "[TOKEN_42628b]"},       // 0x42628b2, cut to six digits
      {"abcdefghij", "[TOKEN_25ceeb]"},  // negative, absolute value taken
      {"", "[TOKEN_000000]"},           {"hwgeaqad", "[TOKEN_800000]"},  // h = -2^31 stays negative
  };
  for (const auto& c : cases) {
    const std::string text = "<" + c.bytes + ">";
    const Finding f = found(K::secret, 1, 1 + c.bytes.size());
    const auto segments = build_segments(text, std::span(&f, 1), M::tokenize);
    const std::vector<Segment> expected = {
        {"<", false, {}}, {c.expected, true, K::secret}, {">", false, {}}};
    EXPECT_EQ(segments, expected) << c.bytes;
  }
}

TEST(BuildSegments, PlainPieces) {
  EXPECT_TRUE(build_segments("", {}, M::mask).empty());
  EXPECT_EQ(build_segments("abc", {}, M::mask), (std::vector<Segment>{{"abc", false, {}}}));
  const std::vector<Finding> at_ends = {found(K::email, 0, 1), found(K::custom, 2, 3)};
  EXPECT_EQ(build_segments("abc", at_ends, M::mask),
            (std::vector<Segment>{{"[Masked_Email_1]", true, K::email},
                                  {"b", false, {}},
                                  {"[Masked_Custom_1]", true, K::custom}}));
}

// Every kind's own mask label, indexed by ordinal, and one counter per kind.
TEST(BuildSegments, MaskLabelOfEveryKind) {
  const struct {
    K kind;
    std::string_view expected;
  } cases[] = {
      {K::email, "[Masked_Email_1]"},
      {K::api_key, "[HIDDEN_API_KEY_1]"},
      {K::phone, "[Masked_Phone_1]"},
      {K::credential, "[HIDDEN_CREDENTIAL_1]"},
      {K::ssn, "[Masked_SSN_1]"},
      {K::jwt, "[HIDDEN_JWT_1]"},
      {K::credit_card, "[Masked_CreditCard_1]"},
      {K::ip_address, "[Masked_IP_1]"},
      {K::private_key, "[HIDDEN_PRIVATE_KEY_1]"},
      {K::secret, "[HIDDEN_SECRET_1]"},
      {K::custom, "[Masked_Custom_1]"},
  };
  std::string text;
  std::vector<Finding> findings;
  std::string expected;
  for (const auto& c : cases) {
    findings.push_back(found(c.kind, text.size(), text.size() + 1));
    text += "x ";
    expected += std::string(c.expected) + " ";
  }
  // A second finding of the first kind is its number 2, whatever came between.
  findings.push_back(found(K::email, text.size(), text.size() + 1));
  text += "x";
  expected += "[Masked_Email_2]";
  std::string joined;
  for (const Segment& s : build_segments(text, findings, M::mask)) joined += s.text;
  EXPECT_EQ(joined, expected);
}

// Malformed UTF-8 is not the caller's fault: its stray bytes are characters of
// their own, and findings next to them are fine.
TEST(BuildSegments, StrayBytesAreBoundaries) {
  const std::string text = "\x80\xC3(";
  const std::vector<Finding> findings = {custom_found("L", 0, 0), custom_found("L", 1, 1),
                                         custom_found("L", 2, 3)};
  std::string joined;
  for (const Segment& s : build_segments(text, findings, M::mask)) joined += s.text;
  EXPECT_EQ(joined, "[L_1]\x80[L_2]\xC3[L_3]");
  const SanitizeResult r = sanitize(text, 100, M::mask, std::vector{custom("L", "")});
  EXPECT_FALSE(r.findings.empty());
}

TEST(BuildSegmentsDeathTest, FindingsThatBreakTheOrderEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    std::string name;
    std::vector<Finding> findings;
  } cases[] = {
      {"overlap", {found(K::email, 0, 3), found(K::email, 2, 4)}},
      {"past the end", {found(K::email, 2, 9)}},
      {"end before start", {found(K::email, 3, 2)}},
      {"inside a character", {found(K::email, 1, 2)}},
  };
  for (const auto& c : cases) {
    EXPECT_DEATH((void)build_segments("\u00e9ab", c.findings, M::mask), "build_segments") << c.name;
  }
}

}  // namespace
}  // namespace valdrin::core
