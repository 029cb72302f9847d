// The public expression type: compile errors and their text, the iteration
// rules (empty matches, boundaries, stopping), the Unicode points where raw
// PCRE2 would answer differently, the fallback on a catastrophic pattern,
// invalid UTF-8 in the text, and one expression searched from many threads.
#include "valdrin/core/regex.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <thread>
#include <vector>

namespace valdrin::core::regex {
namespace {

Regex compiled(std::string_view pattern) {
  auto re = Regex::compile(pattern);
  EXPECT_TRUE(re.has_value()) << pattern << ": " << (re ? "" : re.error().text());
  if (!re) std::abort();
  return std::move(*re);
}

// Group 0 of every match, as "s-e" joined by spaces.
std::string matches(const Regex& re, std::string_view text) {
  std::string out;
  re.for_each_match(text, [&](const Captures& caps) {
    if (!out.empty()) out += ' ';
    out += std::to_string(caps[0]->start) + "-" + std::to_string(caps[0]->end);
    return true;
  });
  return out;
}

struct Row {
  std::string_view pattern;
  std::string_view text;
  std::string_view expected;
};

void check(std::span<const Row> rows) {
  for (const Row& row : rows) {
    Regex re = compiled(row.pattern);
    EXPECT_EQ(matches(re, row.text), row.expected) << row.pattern << " on \"" << row.text << "\"";
  }
}

TEST(Regex, SuccessiveMatchesAndTheEmptyMatchRule) {
  static constexpr Row rows[] = {
      // the empty match at 4, right after 1..4, is not reported
      {"a*", "baaab", "0-0 1-4 5-5"},
      {"", "ab", "0-0 1-1 2-2"},
      // only at character boundaries
      {"", "\u00E9", "0-0 2-2"},
      {"", "", "0-0"},
      {"a|", "ab", "0-1 2-2"},
      {"a*?", "aa", "0-0 1-1 2-2"},
      {"\\b", "ab cd", "0-0 2-2 3-3 5-5"},
      // matches that touch are all reported
      {"ab", "ababab", "0-2 2-4 4-6"},
      {"aa", "aaa", "0-2"},
      // multi-line ^ also after a final line feed; $ only at the very end
      {"(?m)^", "a\nb\n", "0-0 2-2 4-4"},
      {"$", "a\n", "2-2"},
      {"-----BEGIN [A-Z ]*PRIVATE KEY-----[\\s\\S]*?-----END [A-Z ]*PRIVATE KEY-----",
       "-----BEGIN RSA PRIVATE KEY-----\nx\n-----END RSA PRIVATE KEY-----\n"
       "-----BEGIN PRIVATE KEY-----\ny\n-----END PRIVATE KEY-----",
       "0-63 64-119"},
  };
  check(rows);
}

TEST(Regex, UnicodeClassesWhereRawPcre2Differs) {
  static constexpr Row rows[] = {
      // combining marks and ZWJ are word characters, superscript two is not
      {"\\w+", "e\u0301x\u200D \u00B2", "0-7"},
      {"\\bx\\b", "x\u00B2", "0-1"},
      {"\\b[A-Za-z0-9+/_-]{24,}\\b", "aaaaaaaaaaaaaaaaaaaaaaaa\u0301", ""},
      {"\\b[A-Za-z0-9+/_-]{24,}\\b", "aaaaaaaaaaaaaaaaaaaaaaaa\u00B2", "0-24"},
      // U+180E is not white space; NEL and NBSP are
      {"a\\sb", "a\u180Eb", ""},
      {"\\s+", "a\u0085\u00A0b", "1-5"},
      {"\\d", "\u00B23", "2-3"},
      // simple case folding: Kelvin sign and long s
      {"(?i)k", "K\u212Ak", "0-1 1-4 4-5"},
      {"(?i)s", "\u017F", "0-2"},
      {"(?i)[a-z]+", "\u212A\u017F", "0-5"},
      {"[a-z]+", "\u212A\u017F", ""},
  };
  check(rows);
}

TEST(Regex, CallbackStopsTheSearch) {
  Regex re = compiled("a");
  int calls = 0;
  re.for_each_match("aaaa", [&](const Captures&) { return ++calls < 2; });
  EXPECT_EQ(calls, 2);
}

TEST(Regex, CaptureGroups) {
  Regex re = compiled(
      "(?i)\\b(?:token|secret|credential|password|api[_ "
      "-]?key)s?\\b[\\s:=\\x22']{0,4}([A-Za-z0-9_-]{10,})");
  EXPECT_EQ(re.group_count(), 2u);
  auto m = re.find_at("password: abcdefgh123456", 0);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ((*m)[1], (Span{10, 24}));

  Regex alt = compiled("(a)|(b)");
  auto b = alt.find_at("xb", 0);
  ASSERT_TRUE(b.has_value());
  EXPECT_FALSE((*b)[1].has_value());
  EXPECT_EQ((*b)[2], (Span{1, 2}));
}

TEST(Regex, FindAtStartsAtOrAfterTheGivenByte) {
  Regex re = compiled("\\w");
  EXPECT_EQ((*re.find_at("ab", 1))[0], (Span{1, 2}));
  EXPECT_FALSE(re.find_at("ab", 2).has_value());
  EXPECT_FALSE(re.find_at("ab", 3).has_value());
  // a start inside a character moves on to the next boundary
  EXPECT_EQ((*re.find_at("\u00E9x", 1))[0], (Span{2, 3}));
  Regex empty = compiled("");
  EXPECT_EQ((*empty.find_at("\u00E9", 1))[0], (Span{2, 2}));
}

TEST(Regex, CompileErrors) {
  struct Bad {
    std::string_view pattern;
    Error::Code code;
  };
  static constexpr Bad bad[] = {
      {"(", Error::Code::syntax},
      {"(?=a)", Error::Code::syntax},
      {"(a)\\1", Error::Code::syntax},
      {"\\w{1000}{1000}", Error::Code::size_limit},
      // refused where the reference refuses them, though our programs would be smaller
      {"\\w{100}", Error::Code::size_limit},
      {"[\\s\\S]{1,10000}z", Error::Code::size_limit},
      {"(?:a{1000}){650}", Error::Code::size_limit},
  };
  for (const Bad& b : bad) {
    auto re = Regex::compile(b.pattern);
    ASSERT_FALSE(re.has_value()) << b.pattern;
    EXPECT_EQ(re.error().code, b.code) << b.pattern;
    EXPECT_FALSE(re.error().text().empty()) << b.pattern;
  }
  std::string deep(251, '(');
  deep += std::string(251, ')');
  auto re = Regex::compile(deep);
  ASSERT_FALSE(re.has_value());
  EXPECT_EQ(re.error().code, Error::Code::nest_limit);
}

TEST(Regex, ErrorText) {
  EXPECT_EQ((Error{Error::Code::syntax, 0, "(?=", "look-around is not supported"}).text(),
            "look-around is not supported: (?=");
  EXPECT_EQ((Error{Error::Code::syntax, 0, "", "unclosed group"}).text(), "unclosed group");
}

TEST(Regex, CatastrophicPatternRunsOnThePikeVmWithTheRightAnswer) {
  Regex re = compiled("(\\w+\\s?)+$");
  EXPECT_FALSE(re.has_fast_path());
  const std::string stuck = std::string(28, 'a') + "!";
  EXPECT_FALSE(re.find_at(stuck, 0).has_value());
  EXPECT_EQ(Regex::last_path(), Path::fallback);

  auto m = re.find_at(stuck + " ok", 0);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ((*m)[0], (Span{30, 32}));
  EXPECT_EQ((*m)[1], (Span{30, 32}));
  EXPECT_EQ(matches(re, std::string(10, 'a')), "0-10");
}

// The private-key row re-walks its lazy span from every BEGIN line; once
// that work passes the text's budget the rest of the text goes to the Pike
// VM, with the same answer.
TEST(Regex, MeteredLoopHandsOverWithTheSameMatches) {
  Regex re =
      compiled("-----BEGIN [A-Z ]*PRIVATE KEY-----[\\s\\S]*?-----END [A-Z ]*PRIVATE KEY-----");
  ASSERT_TRUE(re.has_fast_path());
  const std::string block = "-----BEGIN RSA PRIVATE KEY-----\nMII\n-----END RSA PRIVATE KEY-----\n";
  const std::string end = std::to_string(block.size() - 1);
  std::string begins;
  for (int i = 0; i < 3000; ++i) begins += "-----BEGIN RSA PRIVATE KEY-----\n";
  EXPECT_EQ(matches(re, block + begins), "0-" + end);
  EXPECT_EQ(Regex::last_path(), Path::fallback);
  // One attempt from the first BEGIN line reaches the END line: no handover.
  EXPECT_EQ(matches(re, begins + block), "0-" + std::to_string(begins.size() + block.size() - 1));
  EXPECT_EQ(Regex::last_path(), Path::fast);
}

TEST(Regex, PatternsWithoutFastPathStillAnswer) {
  // PCRE2 would leave the loop when the second iteration's b* matches empty;
  // the required semantics drop that iteration and take the `a`.
  Regex re = compiled("(?:b*|a)+");
  EXPECT_FALSE(re.has_fast_path());
  EXPECT_EQ(matches(re, "bacba"), "0-2 3-5");
  EXPECT_EQ(Regex::last_path(), Path::fallback);
}

TEST(Regex, InvalidUtf8InTheText) {
  static constexpr Row rows[] = {
      {".",
       "a\xFF"
       "b",
       "0-1 2-3"},
      {"[^a]",
       "\xFF"
       "a\xC3",
       ""},
      {"\\W+",
       "a\xFF\xFE"
       "b",
       ""},
      // each maximal ill-formed subpart is one step: E2 82 is one
      {"", "a\xFF", "0-0 1-1 2-2"},
      {"", "\xE2\x82", "0-0 2-2"},
      // a surrogate and an overlong form are invalid too
      {"\\w+",
       "ab\xED\xA0\x80"
       "cd\xC0\xAF",
       "0-2 5-7"},
  };
  check(rows);
  Regex re = compiled("b");
  EXPECT_EQ(matches(re,
                    "a\xFF"
                    "b"),
            "2-3");
  EXPECT_EQ(Regex::last_path(), Path::fallback);
  EXPECT_EQ(matches(re, "ab"), "1-2");
  EXPECT_EQ(Regex::last_path(), Path::fast);
}

TEST(Regex, OneExpressionSearchedFromManyThreads) {
  Regex word = compiled("\\b\\w+\\b");
  Regex stuck = compiled("(\\w+\\s?)+$");
  const std::string text = "alpha beta \u00E9t\u00E9 gamma";
  const std::string hard = std::string(24, 'b') + "!";
  const std::string want = matches(word, text);
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        if (matches(word, text) != want) ++wrong[t];
        if (i % 10 == 0 && stuck.find_at(hard, 0).has_value()) ++wrong[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int w : wrong) EXPECT_EQ(w, 0);
}

}  // namespace
}  // namespace valdrin::core::regex
