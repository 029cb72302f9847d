// Emitter rows: a pattern and the PCRE2 pattern written for it, byte for
// byte ("<W>" in an expected text stands for the word class), grouped by the
// forms of the engine note; then the trees PCRE2 cannot be given. Every
// emitted row must also compile with the JIT.
#include "regex/pcre2/emit_pcre2.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "regex/pcre2/pcre2_engine.hpp"
#include "regex/pikevm/pike_vm.hpp"
#include "regex/syntax/parse.hpp"

namespace valdrin::core::regex::pcre2 {
namespace {

constexpr std::string_view word_class = "[\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\p{Join_Control}]";

std::string expand(std::string_view expected) {
  std::string out(expected);
  for (std::size_t at = out.find("<W>"); at != std::string::npos; at = out.find("<W>", at)) {
    out.replace(at, 3, word_class);
    at += word_class.size();
  }
  return out;
}

struct Row {
  std::string_view pattern;
  std::string_view expected;  // "<W>" stands for the word class
};

void check(std::span<const Row> rows) {
  for (const Row& row : rows) {
    auto ast = syntax::parse(row.pattern);
    ASSERT_TRUE(ast.has_value()) << row.pattern << ": " << ast.error().text();
    auto emitted = emit(*ast);
    ASSERT_TRUE(emitted.has_value()) << row.pattern;
    EXPECT_EQ(*emitted, expand(row.expected)) << row.pattern;
    auto code = compile(*emitted, ast->capture_count + 1);
    EXPECT_TRUE(code.has_value()) << row.pattern << ": " << (code ? "" : code.error());
  }
}

TEST(EmitPcre2, DetectorRows) {
  static constexpr Row rows[] = {
      {R"([a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,})",
       R"((?:[a-zA-Z0-9._%+\-]+@[a-zA-Z0-9.\-]+\.[a-zA-Z]{2,}|[a-zA-Z0-9._%+\-]++(*SKIP)(*FAIL)))"},
      {R"(\b(?:sk|pk|rk)-(?:live|test)-[A-Za-z0-9]{6,}\b|\bgh[oprsu]_[A-Za-z0-9]{10,}\b|\bxox[baprs]-[A-Za-z0-9-]{10,}\b|\bAKIA[0-9A-Z]{16}\b)",
       R"((?<!<W>)(?:(?:sk|pk|rk)-(?:live|test)-[A-Za-z0-9]{6,}(?!<W>)|gh[oprsu]_[A-Za-z0-9]{10,}(?!<W>)|xox[baprs]-[A-Za-z0-9\-]{10,}(?:(?<=[0-9A-Za-z])(?!<W>)|(?<=[\-])(?=<W>))|AKIA[0-9A-Z]{16}(?!<W>)))"},
      {R"(\(?\b[0-9]{3}\)?[\s.-][0-9]{3}[\s.-][0-9]{4}\b)",
       R"(\(?(?<!<W>)[0-9]{3}\)?[\p{White_Space}.\-][0-9]{3}[\p{White_Space}.\-][0-9]{4}(?!<W>))"},
      {R"(\b[0-9]{3}-[0-9]{2}-[0-9]{4}\b)", R"((?<!<W>)[0-9]{3}-[0-9]{2}-[0-9]{4}(?!<W>))"},
      {R"(\beyJ[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,}\b)",
       R"((?<!<W>)(?:eyJ[A-Za-z0-9_\-]{10,}\.[A-Za-z0-9_\-]{10,}\.[A-Za-z0-9_\-]{10,}(?:(?<=[0-9A-Z_a-z])(?!<W>)|(?<=[\-])(?=<W>))|eyJ[A-Za-z0-9_\-]++(*SKIP)(*FAIL)))"},
      {R"(\b(?:4[0-9]{3}|5[1-5][0-9]{2}|3[47][0-9]{2}|6011)[ -]?[0-9]{4}[ -]?[0-9]{4}[ -]?[0-9]{1,4}\b)",
       R"((?<!<W>)(?:4[0-9]{3}|5[1-5][0-9]{2}|3[47][0-9]{2}|6011)[ \-]?[0-9]{4}[ \-]?[0-9]{4}[ \-]?[0-9]{1,4}(?!<W>))"},
      {R"(\b(?:(?:25[0-5]|2[0-4][0-9]|1?[0-9]?[0-9])\.){3}(?:25[0-5]|2[0-4][0-9]|1?[0-9]?[0-9])\b)",
       R"((?<!<W>)(?:(?:25[0-5]|2[0-4][0-9]|1?[0-9]?[0-9])\.){3}(?:25[0-5]|2[0-4][0-9]|1?[0-9]?[0-9])(?!<W>))"},
      {R"(-----BEGIN [A-Z ]*PRIVATE KEY-----[\s\S]*?-----END [A-Z ]*PRIVATE KEY-----)",
       R"(-----BEGIN [A-Z ]*PRIVATE KEY-----(?s:.)*?(?C1)-----END [A-Z ]*PRIVATE KEY-----)"},
      {R"((?i)\b(?:token|secret|credential|password|api[_ -]?key)s?\b[\s:=\x22']{0,4}([A-Za-z0-9_-]{10,}))",
       R"((?i)(?<!<W>)(?:token|secret|credential|password|api[_ \-]?key)s?(?!<W>)[\p{White_Space}:="']{0,4}([A-Za-z0-9_\-]{10,}))"},
      {R"(\b[A-Za-z0-9+/_-]{24,}\b)",
       R"((?:(?=[0-9A-Z_a-z])(?<!<W>)|(?=[+\-/])(?<=<W>))(?:[A-Za-z0-9+/_\-]{24,}(?:(?<=[0-9A-Z_a-z])(?!<W>)|(?<=[+\-/])(?=<W>))|[A-Za-z0-9+/_\-]++(*SKIP)(*FAIL)))"},
  };
  check(rows);
}

TEST(EmitPcre2, LiteralsAndDots) {
  static constexpr Row rows[] = {
      {R"(a\.\*\n\t\x00é\u{212A})", R"(a\.\*\n\t\x{0}\x{E9}\x{212A})"},
      {R"(\$\^\|\(\)\[\]\{\}\?\+ #/)", R"(\$\^\|\(\)\[\]\{\}\?\+ #/)"},
      {"\\x{1F600}\\x{7F}", R"(\x{1F600}\x{7F})"},
      {"a.b", R"(a[^\n]b)"},
      {"(?s).", "(?s:.)"},
      {"(?R).", R"([^\n\r])"},
      {"", ""},
      {"a|", "a|"},
      {"(a)|(?P<n>b)", "(a)|(b)"},
  };
  check(rows);
}

TEST(EmitPcre2, CaseInsensitiveScopes) {
  static constexpr Row rows[] = {
      {"(?i)k", "(?i)k"},
      {"(?i)ab(?-i)cd", "(?i:ab)cd"},
      {"a(?i:b)c", "a(?i:b)c"},
      {"a((?i)b)", "a((?i)b)"},
      {"x(?i)(?:a|b)", "x(?i:a|b)"},
      // nothing here has a case: no scope at all
      {"(?i)1-2", "1-2"},
      {"(?i)[0-9]", "[0-9]"},
      {"(?i)\\w", "<W>"},
      // PCRE2's caseless classes add U+212A and U+017F to [k] and [s]
      {"(?i)[a-z]", "(?i)[a-z]"},
      {"(?i:[^k])", "(?i)[^k]"},
      {"(?i)\\x{212A}", R"((?i)\x{212A})"},
  };
  check(rows);
}

TEST(EmitPcre2, Classes) {
  static constexpr Row rows[] = {
      {R"(\w\d\s\S\D)", R"(<W>[\p{Nd}][\p{White_Space}][\P{White_Space}][\P{Nd}])"},
      {R"(\pL\p{Greek})", R"([\p{L}][\p{sc=Greek}])"},
      {"[[:alpha:]]", "[A-Za-z]"},
      {"[^a-c]", "[^a-c]"},
      // set operations are computed into explicit ranges
      {"[a-z&&[^aeiou]]", "[b-df-hj-np-tv-z]"},
      // the complement of the word class has no PCRE2 item
      {R"([\W])", R"([^\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\p{Join_Control}])"},
      {R"([a\W])", R"((?:[a]|[^\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\p{Join_Control}]))"},
      {R"([^a\W])", R"((?![a])<W>)"},
      {R"([^a\W]+)", R"((?:(?![a])<W>)+)"},
      // an empty set, a full one, and a range over the surrogates
      {R"([^\x{0}-\x{10FFFF}])", "(*FAIL)"},
      {R"([^\x{0}-\x{10FFFF}]?)", "(?:(*FAIL))?"},
      {R"([\s\S])", "(?s:.)"},
      {"[^a&&b]", "(?s:.)"},
      {R"([\x{D7FF}-\x{E000}])", R"([\x{D7FF}\x{E000}])"},
  };
  check(rows);
}

TEST(EmitPcre2, WordBoundariesTakeOneSideWhereTheNeighbourDecides) {
  static constexpr Row rows[] = {
      // nothing decides
      {R"(\b)", "(?:(?<=<W>)(?!<W>)|(?<!<W>)(?=<W>))"},
      {R"(\B)", "(?:(?<=<W>)(?=<W>)|(?<!<W>)(?!<W>))"},
      {R"(\bx?)", "(?:(?<=<W>)(?!<W>)|(?<!<W>)(?=<W>))x?"},
      // a word or non-word character after or before
      {R"(\bx)", "(?<!<W>)x"},
      {R"(x\b)", "x(?!<W>)"},
      {R"(\b-)", "(?<=<W>)-"},
      {R"(-\b)", "-(?=<W>)"},
      {R"(\B-)", "(?<!<W>)-"},
      {R"(a\Bb)", "a(?<=<W>)b"},
      {R"(\bé)", R"((?<!<W>)\x{E9})"},
      // a neighbour of both kinds splits by its own set
      {R"([a-]\b)", R"([a\-](?:(?<=[a])(?!<W>)|(?<=[\-])(?=<W>)))"},
      {R"(\b(?:a|-))", R"((?:(?=[a])(?<!<W>)|(?=[\-])(?<=<W>))(?:a|-))"},
      // start, end and half forms, down to always and never
      {R"(\b{start}a)", "(?<!<W>)a"},
      {R"(-\b{start})", "-(?=<W>)"},
      {R"(a\b{start})", "a(*FAIL)"},
      {R"(a\b{end})", "a(?!<W>)"},
      {R"(\b{end}-)", "(?<=<W>)-"},
      {R"(\b{start-half}x)", "(?<!<W>)x"},
      {R"(-\b{start-half})", "-"},
      {R"(x\b{end-half})", "x(?!<W>)"},
      {R"(\b{end-half}-)", "-"},
      // a look-behind shared by every alternative is tested once
      {R"(\bab|\bc|\bd)", "(?<!<W>)(?:ab|c|d)"},
      {R"(\bab|c)", "(?<!<W>)ab|c"},
      // not out of an alternative that is an alternation itself (a former bug)
      {R"(\bx|(?:\by|-))", "(?<!<W>)x|(?<!<W>)y|-"},
      // ASCII forms; inside a caseless scope their classes are kept case-sensitive
      {R"((?-u:\b)a)", "(?<![0-9A-Z_a-z])a"},
      {R"((?i)(?-u:\b)k)",
       R"((?i)(?:(?=(?-i:[Kk]))(?<!(?-i:[0-9A-Z_a-z]))|(?=(?-i:[\x{212A}]))(?<=(?-i:[0-9A-Z_a-z])))k)"},
  };
  check(rows);
}

TEST(EmitPcre2, Anchors) {
  static constexpr Row rows[] = {
      {"^a$", R"(\Aa\z)"},
      // PCRE2's own (?m)^ would not match after a final line feed
      {"(?m)^a$", R"((?<![^\n])a(?![^\n]))"},
      {"(?mR)^a$", R"((?<![^\n\r])(?!(?<=\r)\n)a(?![^\n\r])(?!(?<=\r)\n))"},
  };
  check(rows);
}

TEST(EmitPcre2, Repetitions) {
  static constexpr Row rows[] = {
      {"a++", "(?:a+)+"},
      {"a{2}{3}", "(?:a{2}){3}"},
      // a lazy open loop is metered by a callout
      {"a*?", "a*?(?C1)"},
      {"(?U)a*", "a*?(?C1)"},
      {"(a){2,3}?", "(a){2,3}?"},
      {"a{3}?", "a{3}"},
      {"a{0}", "a{0}"},
      {"(?:ab)*", "(?:ab)*"},
      {"(?:a|)*", "(?:a|)*"},
      {"(?:a*)*", "(?:a*)*"},
      // counts above 65535
      {"a{100000}", "(?:a{65535})a{34465}"},
      {"a{70000,}", "(?:a{65535})a{4465}a*"},
      {"x{0,140000}", "x{0,65535}x{0,65535}x{0,8930}"},
  };
  check(rows);
}

// A whole pattern of assertions around one unbounded run may skip the rest
// of a run after an attempt at its start fails; nothing else may.
TEST(EmitPcre2, FailedRunIsSkippedOnlyWhereNoLaterStartCanMatch) {
  static constexpr Row rows[] = {
      {R"(\b\d{3,}\b)", R"((?<!<W>)(?:[\p{Nd}]{3,}(?!<W>)|[\p{Nd}]++(*SKIP)(*FAIL)))"},
      {R"((?i)\bk{2,})", R"((?i)(?<!<W>)(?:k{2,}|k++(*SKIP)(*FAIL)))"},
      {R"([a-]+\b)", R"((?:[a\-]+(?:(?<=[a])(?!<W>)|(?<=[\-])(?=<W>))|[a\-]++(*SKIP)(*FAIL)))"},
      {R"(\b\d+)", R"((?<!<W>)[\p{Nd}]+)"},
      {R"(\b\d{2,5}\b)", R"((?<!<W>)[\p{Nd}]{2,5}(?!<W>))"},
      {R"(x\d{2,})", R"(x[\p{Nd}]{2,})"},
      {R"(\b(?:ab){2,}\b)", R"((?<!<W>)(?:ab){2,}(?!<W>))"},
      // characters of the run before it, anything after it
      {R"(\bey[a-z-]{3,}\.)", R"((?<!<W>)(?:ey[a-z\-]{3,}\.|ey[a-z\-]++(*SKIP)(*FAIL)))"},
      {R"(\bx[a-w]{3,}\.)", R"((?<!<W>)x[a-w]{3,}\.)"},
  };
  check(rows);
  // Searched from every start, the skipping form finds what the Pike VM finds.
  static constexpr std::pair<std::string_view, std::string_view> searches[] = {
      {R"(\b[A-Za-z0-9+/_-]{24,}\b)",
       "ab+cdefghijklmnopqrstuvwxyz0123 +abcdefghijklmnopqrstuvwxy-+ "
       "x/aaaaaaaaaaaaaaaaaaaaaaaa\xC3\xA9 "
       "aaaaaaaaaaaaaaaaaaaaaaaaaaa-\xC3\xA9"
       "bbbbbbbbbbbbbbbbbbbbbbbbbb+"},
      {R"(\b[a-]{3,}\b)",
       "aa-a a-- -aaa -- aaaa\xC3\xA9"
       "a a--a-"},
      {R"((?i)\bk{2,}\b)", "kK\xE2\x84\xAA kkk\xC3\xA9 Kk k"},
      {R"(\bey[a-z-]{3,}\.[a-z]{2,}\b)",
       "-ey-ey-eyab.c -eyeyab.cd-eyab.cd eyey.ab -ey.ab ey-a-.abc"},
  };
  for (const auto& [pattern, text] : searches) {
    auto ast = syntax::parse(pattern);
    ASSERT_TRUE(ast.has_value()) << pattern;
    auto emitted = emit(*ast);
    ASSERT_TRUE(emitted.has_value()) << pattern;
    ASSERT_NE(emitted->find("(*SKIP)"), std::string::npos) << pattern;
    auto code = compile(*emitted, 1);
    auto pike = pikevm::compile(*ast);
    ASSERT_TRUE(code.has_value() && pike.has_value()) << pattern;
    for (std::size_t at = 0; at <= text.size(); ++at) {
      if (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
      Captures fast;
      auto outcome = find_at(**code, text, at, fast);
      auto slow = pikevm::find_at(**pike, text, at);
      ASSERT_NE(outcome, Outcome::gave_up) << pattern;
      ASSERT_EQ(outcome == Outcome::match, slow.has_value()) << pattern << " at " << at;
      if (slow) {
        EXPECT_EQ(fast[0], (*slow)[0]) << pattern << " at " << at;
      }
    }
  }
}

TEST(EmitPcre2, TreesPcre2CannotBeGiven) {
  static constexpr std::string_view patterns[] = {
      "(|a)*",            // PCRE2 leaves the loop after the empty iteration
      "(?:b*|a)+",        // likewise, from the second iteration on
      "a*?*",             //
      "(a*)*",            // groups of an empty last iteration differ
      "(?:ab){0,70000}",  // a split count over more than one character
      "(?:(a)){70000}",   // copies would renumber the group
  };
  for (std::string_view p : patterns) {
    auto ast = syntax::parse(p);
    ASSERT_TRUE(ast.has_value()) << p;
    EXPECT_FALSE(emit(*ast).has_value()) << p;
  }
}

}  // namespace
}  // namespace valdrin::core::regex::pcre2
