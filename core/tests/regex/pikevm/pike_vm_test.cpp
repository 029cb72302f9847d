// Tests of the Pike VM on parsed patterns: leftmost-first results, groups,
// empty loops, Unicode boundaries, case orbits, invalid UTF-8 in the text and
// the size limit. Table rows give pattern, text, start and the expected
// groups as "start-end" ("-" for a group that took no part).
#include "regex/pikevm/pike_vm.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "../captures_text.hpp"
#include "regex/syntax/parse.hpp"

namespace valdrin::core::regex::pikevm {
namespace {

std::expected<std::shared_ptr<const Program>, Error> compile_text(std::string_view pattern) {
  auto ast = syntax::parse(pattern);
  if (!ast) return std::unexpected(ast.error());
  return compile(*ast);
}

std::shared_ptr<const Program> compiled(std::string_view pattern) {
  auto p = compile_text(pattern);
  if (!p) ADD_FAILURE() << pattern << ": " << p.error().message;
  return p ? *p : nullptr;
}

using testing::captures_text;

struct Case {
  std::string_view pattern;
  std::string_view text;
  std::size_t start;
  std::string_view expected;
};

void run_table(std::span<const Case> cases) {
  for (const Case& c : cases) {
    auto prog = compiled(c.pattern);
    if (!prog) continue;
    EXPECT_EQ(captures_text(find_at(*prog, c.text, c.start)), c.expected)
        << "pattern " << c.pattern << " on \"" << c.text << "\" from " << c.start;
  }
}

// ------------------------------------------------------------ matching

TEST(PikeVm, LeftmostFirstAndRepetitionPreferences) {
  static constexpr Case cases[] = {
      // alternatives are tried left to right
      {"a|ab", "ab", 0, "0-1"},
      {"ab|a", "ab", 0, "0-2"},
      {"(a|ab)(c|bcd)", "abcd", 0, "0-4 0-1 1-4"},
      {"b|abc", "abc", 0, "0-3"},  // the earliest start wins over the first alternative
      {"x", "abc", 0, "none"},
      {"c", "abc", 0, "2-3"},
      // greedy and lazy
      {"a*", "aaa", 0, "0-3"},
      {"a*?", "aaa", 0, "0-0"},
      {"a+?", "aaa", 0, "0-1"},
      {R"re(a??b)re", "ab", 0, "0-2"},
      {"a{2,3}", "aaaa", 0, "0-3"},
      {"a{2,3}?", "aaaa", 0, "0-2"},
      {"a{2,}?", "aaaa", 0, "0-2"},
      {"a{2}", "aaaa", 0, "0-2"},
      {"a{0}b", "ab", 0, "1-2"},
      {"(a+)(a*)", "aaa", 0, "0-3 0-3 3-3"},
      {"(a+?)(a*)", "aaa", 0, "0-3 0-1 1-3"},
      {"(?U)a+", "aaa", 0, "0-1"},
      {"(?U)a+?", "aaa", 0, "0-3"},
      {"<.*>", "<a><b>", 0, "0-6"},
      {"<.*?>", "<a><b>", 0, "0-3"},
      {"x*", "aaa", 0, "0-0"},
      {"a.c", "a\nc", 0, "none"},
      {"(?s)a.c", "a\nc", 0, "0-3"},
      {"(?R)a.c", "a\rc", 0, "none"},
      // the search starts at `start`
      {"a", "aba", 1, "2-3"},
      {"a*", "aab", 2, "2-2"},
      {"", "ab", 2, "2-2"},
  };
  run_table(cases);
}

TEST(PikeVm, CaptureGroups) {
  static constexpr Case cases[] = {
      {"(a)|(b)", "b", 0, "0-1 - 0-1"},
      {"(a)?b", "b", 0, "0-1 -"},
      {"(a)*", "aaa", 0, "0-3 2-3"},
      {"((a)|b)+", "ab", 0, "0-2 1-2 0-1"},  // a group keeps its last value
      {"(?:(a)|(b))+", "ab", 0, "0-2 0-1 1-2"},
      {"(a(b)?)+", "aba", 0, "0-3 2-3 1-2"},
      {"x(y)?z|x(yz)", "xyz", 0, "0-3 1-2 -"},
      {"(é)(.)", "éñ", 0, "0-4 0-2 2-4"},
  };
  run_table(cases);
}

// Loops whose body can match empty: they must end, and give the spans and
// groups of the reference engine (an empty iteration never repeats at one
// position; in `x*` and `x{n,}` an empty way through x that comes first does
// not end the loop before x's consuming ways are tried, in `x+` it does).
TEST(PikeVm, EmptyLoops) {
  static constexpr Case cases[] = {
      {"(a*)*", "b", 0, "0-0 -"},
      {"(a*)*", "aa", 0, "0-2 0-2"},
      {"(a*)+", "b", 0, "0-0 0-0"},
      {"(a*)+", "aa", 0, "0-2 0-2"},
      {"(|a)+", "a", 0, "0-0 0-0"},
      {"(|a)*", "aa", 0, "0-2 1-2"},
      {R"re((a??)*)re", "a", 0, "0-1 0-1"},
      {R"re((a??)*)re", "aa", 0, "0-2 1-2"},
      {"(?:|a)*", "a", 0, "0-1"},
      {"(?:a*?)*", "a", 0, "0-1"},
      {R"re((\S??)*)re", "a", 0, "0-1 0-1"},
      {"(\\W)*?*", " ", 0, "0-1 0-1"},
      {"(\\w){0,}?{1,}", "e", 0, "0-1 0-1"},
      {"(?U)(\\pL?){3,}?", "\u01C4", 0, "0-2 0-2"},
      {R"re((a??){1,})re", "a", 0, "0-1 0-1"},
      {R"re((a??){2,})re", "a", 0, "0-1 0-1"},
      {R"re((a??)+)re", "a", 0, "0-0 0-0"},
      {R"re((a??){2})re", "a", 0, "0-0 0-0"},
      {R"re((a??){0,3})re", "a", 0, "0-0 0-0"},
      {R"re((a??)*?)re", "a", 0, "0-0 -"},
      {"(a|)*", "aa", 0, "0-2 1-2"},
      {"(a|)+b", "aab", 0, "0-3 1-2"},
      {"(?:a*)*b", "aab", 0, "0-3"},
      {"(?:a*?)*?b", "aab", 0, "0-3"},
      {"((a*)*)*", "aa", 0, "0-2 0-2 0-2"},
      {"(?:(?:)*)*", "x", 0, "0-0"},
      {"(a?){3}", "a", 0, "0-1 1-1"},
      {"(a?){2,4}", "aaa", 0, "0-3 3-3"},
      {"(?:\\b)*a", "a", 0, "0-1"},
      {"(?:$)*a", "a", 0, "0-1"},
      // a class that holds nothing never matches, repeated or not
      {"[a&&b]", "ab", 0, "none"},
      {"[a&&b]*x", "x", 0, "0-1"},
      {"(?:[a&&b]|)+x", "x", 0, "0-1"},
  };
  run_table(cases);
}

// The private-key row's lazy span ends at the first END line of each block.
TEST(PikeVm, LazySpanEndsAtFirstEndLine) {
  auto prog =
      compiled("-----BEGIN [A-Z ]*PRIVATE KEY-----[\\s\\S]*?-----END [A-Z ]*PRIVATE KEY-----");
  ASSERT_TRUE(prog);
  const std::string block1 = "-----BEGIN RSA PRIVATE KEY-----\nMIIB\n-----END RSA PRIVATE KEY-----";
  const std::string block2 = "-----BEGIN PRIVATE KEY-----\nxyz\n-----END PRIVATE KEY-----";
  const std::string text = "key:\n" + block1 + "\nand\n" + block2 + "\n";
  auto m = find_at(*prog, text, 0);
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)[0], (Span{5, 5 + block1.size()}));
  auto m2 = find_at(*prog, text, (*m)[0]->end);
  ASSERT_TRUE(m2);
  EXPECT_EQ((*m2)[0]->start, text.find(block2));
  EXPECT_EQ((*m2)[0]->end, text.size() - 1);
}

// The detector expressions on the texts their behaviour hangs on.
TEST(PikeVm, DetectorExpressions) {
  constexpr std::string_view api_key =
      "\\b(?:sk|pk|rk)-(?:live|test)-[A-Za-z0-9]{6,}\\b|\\bgh[oprsu]_[A-Za-z0-9]{10,}\\b|"
      "\\bxox[baprs]-[A-Za-z0-9-]{10,}\\b|\\bAKIA[0-9A-Z]{16}\\b";
  constexpr std::string_view phone = "\\(?\\b[0-9]{3}\\)?[\\s.-][0-9]{3}[\\s.-][0-9]{4}\\b";
  constexpr std::string_view card =
      "\\b(?:4[0-9]{3}|5[1-5][0-9]{2}|3[47][0-9]{2}|6011)[ -]?[0-9]{4}[ -]?[0-9]{4}[ "
      "-]?[0-9]{1,4}\\b";
  constexpr std::string_view ip =
      "\\b(?:(?:25[0-5]|2[0-4][0-9]|1?[0-9]?[0-9])\\.){3}(?:25[0-5]|2[0-4][0-9]|1?[0-9]?[0-9])\\b";
  constexpr std::string_view credential =
      "(?i)\\b(?:token|secret|credential|password|api[_ "
      "-]?key)s?\\b[\\s:=\\x22']{0,4}([A-Za-z0-9_-]{10,})";
  static constexpr Case cases[] = {
      {api_key, "key sk-live-abc123 end", 0, "4-18"},
      {api_key, "sk_live_abc123", 0, "none"},
      {api_key, "sk-live-abc12", 0, "none"},
      {phone, "(555) 123-4567", 0, "0-14"},
      {card, "4111 1111 1111 1111", 0, "0-19"},
      {ip, "at 192.168.1.1.", 0, "3-14"},
      {ip, "10.0.0.256", 0, "none"},
      {credential, "password: abcdefgh123456", 0, "0-24 10-24"},
      {credential, "PASSWORD=abcdefghij", 0, "0-19 9-19"},
      {credential, "password: abcdefghi", 0, "none"},
      {credential,
       "TO\xE2\x84\xAA"
       "EN=\"0123456789",
       0, "0-19 9-19"},  // KELVIN SIGN
  };
  run_table(cases);
}

TEST(PikeVm, LineAndTextAssertions) {
  static constexpr Case cases[] = {
      {"^a", "ba", 0, "none"},
      {"\\Aa", "aa", 1, "none"},  // the text starts at 0, not at `start`
      {"a$", "a\n", 0, "none"},
      {"a\\z", "ba", 0, "1-2"},
      {"(?m)^b", "a\nb", 0, "2-3"},
      {"(?m)^", "a\n", 1, "2-2"},  // after a final line feed too
      {"(?m)^", "a\nb", 1, "2-2"},
      {"(?m)$", "a\nb", 0, "1-1"},
      {"(?m)a$", "a\r\n", 0, "none"},
      {"(?mR)a$", "a\r\n", 0, "0-1"},
      {"(?mR)^", "a\r\nb", 1, "3-3"},  // never between \r and \n
      {"(?mR)$", "a\r\nb", 2, "4-4"},
      {"(?mR)^b", "a\rb", 0, "2-3"},
      {"(?mR)$", "\n", 0, "0-0"},
  };
  run_table(cases);
}

// Former bugs: the skip to a possible first character kept the visited
// marks of the position it left, so an assertion state reached again at the
// new position was taken as seen there.
TEST(PikeVm, AssertionAfterSkippedStart) {
  static constexpr Case cases[] = {
      {"x?\\b-", "xy-", 0, "2-3"},
      {R"re(x??\b{end}\W)re", "xyy-", 0, "3-4"},
  };
  run_table(cases);
}

// ------------------------------------------------------------ Unicode

TEST(PikeVm, UnicodeWordBoundaries) {
  static constexpr Case cases[] = {
      {"\\bcafé\\b", "café!", 0, "0-5"},
      {"\\bcaf\\b", "café", 0, "none"},      // é is a word character
      {"e\\b", "e\xCC\x81", 0, "none"},      // so is a combining mark (U+0301)
      {"a\\b", "a\xE2\x80\x8D", 0, "none"},  // and the joiner ZWJ
      {"a\\b", "a\xC2\xB2", 0, "0-1"},       // ² is not
      {"\\b1\\b", "a1", 0, "none"},
      {"\\b1\\b", "-1-", 0, "1-2"},
      {"a\\b", "a\xD9\xA1", 0, "none"},  // Arabic-Indic digit one (Nd)
      {"\\B", "éé", 0, "2-2"},           // never inside a character
      {"\\b", "  é", 0, "2-2"},
      {"(?-u:\\b)x", "éx", 0, "2-3"},  // ASCII: é is not a word byte
      {"\\bx", "éx", 0, "none"},
      {"(?-u:\\B)", "é", 0, "0-0"},
      {"\\b{start}\\w+", "--ab", 0, "2-4"},
      {"\\w+\\b{end}", "ab--", 0, "0-2"},
      {"\\b{start}", "ab", 1, "none"},
      {"\\b{end}", "ab", 0, "2-2"},
      {"\\b{start-half}b", "ab -b", 0, "4-5"},
      {"b\\b{end-half}", "ba b", 0, "3-4"},
      {"\\b{start-half}", "", 0, "0-0"},
      {"(?-u:\\b{start})é", "é", 0, "none"},
      {"(?-u:\\b{end-half})", "a", 0, "1-1"},
      // at `start` the character before it counts
      {"\\bb", "ab", 1, "none"},
      {"\\Bb", "ab", 1, "1-2"},
      {"\\bx", "éx", 2, "none"},
      {"\\bx", "-x", 1, "1-2"},
  };
  run_table(cases);
}

TEST(PikeVm, CaseOrbitsOfLiterals) {
  static constexpr Case cases[] = {
      {"(?i)k", "\xE2\x84\xAA", 0, "0-3"},  // KELVIN SIGN
      {"(?i)\\x{212A}", "K", 0, "0-1"},
      {"k", "\xE2\x84\xAA", 0, "none"},
      {"(?i)s", "\xC5\xBF", 0, "0-2"},  // LONG S
      {"(?i)password", "PassWord", 0, "0-8"},
      {"(?i)é", "É", 0, "0-2"},
      {"(?i)1", "1", 0, "0-1"},
      {"(?i)[a-z]+", "K\xE2\x84\xAA", 0, "0-4"},
  };
  run_table(cases);
}

TEST(PikeVm, InvalidUtf8InTextNeverMatches) {
  static constexpr Case cases[] = {
      {".", "\xFF", 0, "none"},
      {".",
       "\xFF"
       "a",
       0, "1-2"},
      {"[^a]", "\xFF", 0, "none"},
      {"(?s).+",
       "ab\xFF"
       "cd",
       0, "0-2"},
      {"\\S+",
       "\xC3"
       "a",
       0, "1-2"},
      {"a\\b", "a\xFF", 0, "0-1"},
      // a truncated sequence is one unit: no boundary inside it
      {"x*$", "\xE2\x82", 0, "2-2"},
      {"x*$", "\xE2\x82\xE2\x82\xAC", 2, "5-5"},
      {".", "\xE2\x82\xE2\x82\xAC", 0, "2-5"},
      // surrogates and overlong forms are invalid
      {".", "\xED\xA0\x80", 0, "none"},
      {".", "\xC0\xAF", 0, "none"},
      {".", "\xF4\x90\x80\x80", 0, "none"},
      {".", "\xF4\x8F\xBF\xBF", 0, "0-4"},
  };
  run_table(cases);
}

// ------------------------------------------------------------ limits

TEST(PikeVm, SizeLimit) {
  for (std::string_view refused :
       {"a{1000}{1000}", "a{1000}{1000}{1000}{1000}", "(?:(a)|b){1000}{1000}", "\\w{100}{100}"}) {
    auto p = compile_text(refused);
    ASSERT_FALSE(p) << refused;
    EXPECT_EQ(p.error().code, Error::Code::size_limit) << refused;
    EXPECT_EQ(p.error().message, "compiled regex exceeds size limit");
  }
  // Near the limit by the reference's measure, the program itself is smaller.
  auto near = compiled("a{1000}{320}");
  ASSERT_TRUE(near);
  EXPECT_LE(program_bytes(*near), size_limit);
  EXPECT_GT(program_bytes(*near), size_limit / 4);
  EXPECT_EQ(captures_text(find_at(*near, "aaaa", 0)), "none");
}

TEST(PikeVm, GroupCount) {
  EXPECT_EQ(group_count(*compiled("a")), 1u);
  EXPECT_EQ(group_count(*compiled("(a)(?:b)(c(d))")), 4u);
}

TEST(PikeVm, OneProgramSearchedFromManyThreads) {
  auto prog = compiled("\\b(\\w+)@(\\w+)\\.com\\b|(x)");
  ASSERT_TRUE(prog);
  std::string text;
  for (int i = 0; i < 200; ++i) text += "zz an.na@host.com ";
  std::vector<std::thread> threads;
  std::vector<std::string> results(4);
  for (std::size_t t = 0; t < results.size(); ++t) {
    threads.emplace_back([&, t] {
      std::string r;
      for (std::size_t at = 0;;) {
        auto m = find_at(*prog, text, at);
        if (!m) break;
        r += captures_text(m) + ";";
        at = (*m)[0]->end;
      }
      results[t] = r;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_TRUE(results[0].starts_with("6-17 6-8 9-13 -;24-35 24-26 27-31 -;")) << results[0];
  for (const auto& r : results) EXPECT_EQ(r, results[0]);
}

}  // namespace
}  // namespace valdrin::core::regex::pikevm
