// The fast path against the Pike VM on the same tree: every small pattern
// built from a set of atoms and operators, then random deeper ones from a
// fixed seed, each searched from every character boundary of short texts
// over an alphabet chosen where raw PCRE2 and the required semantics part
// (marks, join controls, U+180E, Kelvin sign, long s, superscript two...).
// Bounded by count, and sampled under the sanitizers.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "regex/pcre2/emit_pcre2.hpp"
#include "regex/pcre2/pcre2_engine.hpp"
#include "regex/pikevm/pike_vm.hpp"
#include "regex/syntax/parse.hpp"
#include "regex/unicode/tables.hpp"
#include "valdrin/core/regex.hpp"
#include "valdrin/core/utf8.hpp"

namespace valdrin::core::regex {
namespace {

std::string utf8(char32_t cp) {
  std::string s;
  core::append_utf8(s, cp);
  return s;
}

// Under the sanitizers a search costs about a hundred times as much. They
// are there for memory faults, which a sample of the patterns finds as well;
// the plain build compares every pattern.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t sample_step = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::size_t sample_step = 4;
#else
constexpr std::size_t sample_step = 1;
#endif
#else
constexpr std::size_t sample_step = 1;
#endif

// ASCII, e-acute, combining acute, CJK, Kelvin sign, long s, NBSP, NEL,
// Mongolian vowel separator, line separator, ZWJ, an emoji, superscript two,
// line feed, carriage return, and U+31350, assigned after Unicode 14.0.
const std::vector<char32_t>& alphabet() {
  static const std::vector<char32_t> cps = {
      'a',    'k',   's',  'K',  'S',    '1',    ' ',    '-',     '_',  0xE9, 0x301, 0x4E2D,
      0x212A, 0x17F, 0xA0, 0x85, 0x180E, 0x2028, 0x200D, 0x1F600, 0xB2, '\n', '\r',  0x31350};
  return cps;
}

// Short texts: every single character, then fixed pairs and triples that put
// each character next to word and non-word characters.
std::vector<std::string> texts() {
  std::vector<std::string> out = {""};
  const auto& a = alphabet();
  for (char32_t cp : a) out.push_back(utf8(cp));
  std::mt19937 rng(7);
  for (int i = 0; i < 40; ++i) {
    std::string t;
    const int len = 2 + i % 4;
    for (int j = 0; j < len; ++j) t += utf8(a[rng() % a.size()]);
    out.push_back(t);
  }
  out.push_back("kks");
  out.push_back("a\xC3\xA9\xCC\x81 k");
  out.push_back("\r\n\n");
  out.push_back("aaab");
  return out;
}

std::string dump(const std::optional<Captures>& caps, bool groups) {
  if (!caps) return "none";
  std::string out;
  for (std::size_t g = 0; g < (groups ? caps->size() : 1); ++g) {
    if (!out.empty()) out += ' ';
    const auto& s = (*caps)[g];
    out += s ? std::to_string(s->start) + "-" + std::to_string(s->end) : "-";
  }
  return out;
}

// Escapes a text for a failure message.
std::string shown(std::string_view t) {
  std::string out;
  for (unsigned char c : t) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

struct Tally {
  std::size_t offered = 0;
  std::size_t patterns = 0;
  std::size_t without_fast_path = 0;
  std::size_t searches = 0;
  std::size_t gave_up = 0;
  std::size_t failures = 0;
};

// Compares the two paths on one pattern; returns false when it did not parse.
bool compare(std::string_view pattern, const std::vector<std::string>& cases, Tally& tally) {
  if (tally.offered++ % sample_step != 0) return true;
  auto ast = syntax::parse(pattern);
  if (!ast) return false;
  auto pike = pikevm::compile(*ast);
  if (!pike) return false;
  ++tally.patterns;
  auto emitted = pcre2::emit(*ast);
  if (!emitted) {
    ++tally.without_fast_path;
    return true;
  }
  const std::size_t groups = pikevm::group_count(**pike);
  auto code = pcre2::compile(*emitted, groups);
  if (!code && code.error().find("too large") != std::string::npos) {
    ++tally.without_fast_path;  // PCRE2 copies counted groups; the facade keeps the Pike VM
    return true;
  }
  if (!code) {
    ADD_FAILURE() << "pattern " << pattern << " emitted as " << *emitted
                  << " is refused: " << code.error();
    ++tally.failures;
    return true;
  }
  for (const std::string& text : cases) {
    for (std::size_t at = 0; at <= text.size(); ++at) {
      if (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
      ++tally.searches;
      Captures caps;
      auto outcome = pcre2::find_at(**code, text, at, caps);
      std::optional<Captures> fast;
      if (outcome == pcre2::Outcome::match) fast = caps;
      if (outcome == pcre2::Outcome::gave_up) {
        ++tally.gave_up;  // the facade asks the Pike VM instead
        continue;
      }
      auto slow = pikevm::find_at(**pike, text, at);
      if (dump(fast, true) != dump(slow, true)) {
        if (++tally.failures <= 40) {
          ADD_FAILURE() << "pattern " << pattern << " (emitted " << *emitted << ") on \""
                        << shown(text) << "\" from " << at << ": fast " << dump(fast, true)
                        << ", pike " << dump(slow, true);
        }
      }
    }
  }
  return true;
}

const std::vector<std::string> atoms = {
    "a",      "k",        "\\x{E9}", ".",         "\\w",     "\\W",      "\\s",
    "\\d",    "\\b",      "\\B",     "[a-k]",     "(?i:k)",  "(?i:s)",   "$",
    "(?m:^)", "(?mR:$)",  "\\pL",    "(?-u:\\b)", "[^a\\s]", "\\b{end}", "\\b{start-half}",
    "(?s:.)", "\\x{301}", "(?i)\\S", "[\\w--k]",
};
const std::vector<std::string> quantifiers = {"*", "+", "?", "*?", "{2}", "{0,2}?", "+?"};

TEST(FastPathAgreesWithPikeVm, SingleAtomsWithUpToTwoRepetitions) {
  const auto cases = texts();
  Tally tally;
  for (const auto& x : atoms) {
    compare(x, cases, tally);
    for (const auto& q : quantifiers) {
      compare(x + q, cases, tally);
      for (const auto& r : quantifiers) compare(x + q + r, cases, tally);
    }
  }
  EXPECT_EQ(tally.gave_up, 0u);
  EXPECT_EQ(tally.failures, 0u);
  EXPECT_LT(tally.without_fast_path, tally.patterns / 10);
}

TEST(FastPathAgreesWithPikeVm, PairsWithOneOperator) {
  // Every other text keeps this one within bounds under the sanitizers.
  std::vector<std::string> cases;
  const auto all = texts();
  for (std::size_t i = 0; i < all.size(); i += 2) cases.push_back(all[i]);
  Tally tally;
  for (const auto& x : atoms) {
    for (const auto& y : atoms) {
      compare(x + y, cases, tally);
      compare(x + "|" + y, cases, tally);
      for (const auto& q : quantifiers) {
        compare(x + q + y, cases, tally);
        compare(x + y + q, cases, tally);
        compare("(?:" + x + y + ")" + q, cases, tally);
        compare("(" + x + "|" + y + ")" + q, cases, tally);
      }
    }
  }
  EXPECT_EQ(tally.gave_up, 0u);
  EXPECT_EQ(tally.failures, 0u);
  EXPECT_LT(tally.without_fast_path, tally.patterns / 10);
}

TEST(FastPathAgreesWithPikeVm, TriplesWithTwoOperators) {
  const auto cases = texts();
  const std::vector<std::string> few = {"a", "\\w", "\\b", "\\s", "(?i:k)", "$", "\\B", "."};
  const std::vector<std::string> qs = {"*", "?", "+?"};
  Tally tally;
  for (const auto& x : few) {
    for (const auto& y : few) {
      for (const auto& z : few) {
        compare(x + y + z, cases, tally);
        compare(x + "|" + y + z, cases, tally);
        compare(x + y + "|" + z, cases, tally);
        for (const auto& q : qs) {
          compare(x + "(?:" + y + "|" + z + ")" + q, cases, tally);
          compare("(" + x + y + ")" + q + z, cases, tally);
        }
      }
    }
  }
  EXPECT_EQ(tally.gave_up, 0u);
  EXPECT_EQ(tally.failures, 0u);
}

// A random pattern of bounded depth from a wider grammar.
class Generator {
 public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  std::string pattern(int depth) {
    switch (depth <= 0 ? 0 : pick(7)) {
      case 0:
      case 1:
        return atom();
      case 2:
        return pattern(depth - 1) + pattern(depth - 1);
      case 3:
        return pattern(depth - 1) + "|" + pattern(depth - 1);
      case 4:
        return "(?:" + pattern(depth - 1) + ")" + quantifier();
      case 5:
        return "(" + pattern(depth - 1) + ")" + (pick(2) ? quantifier() : "");
      default:
        return "(?" + std::string(pick(2) ? "i" : "-i") + ":" + pattern(depth - 1) + ")";
    }
  }

  std::string text() {
    std::string t;
    const std::size_t len = pick(11);
    for (std::size_t i = 0; i < len; ++i) t += utf8(alphabet()[pick(alphabet().size())]);
    return t;
  }

 private:
  std::size_t pick(std::size_t n) { return rng_() % n; }

  std::string atom() {
    static const std::vector<std::string> more = {"[a-z&&[^aeiou]]",
                                                  "[\\s\\d]",
                                                  "[^\\w\\s]",
                                                  "\\p{Greek}",
                                                  "[k-s]",
                                                  "\\b{start}",
                                                  "\\b{end}",
                                                  "\\b{end-half}",
                                                  "(?m)^",
                                                  "\\A",
                                                  "\\z",
                                                  "[[:alpha:]]",
                                                  "(?i)[a-k]",
                                                  "[\\x{2028}\\n]",
                                                  "\\P{L}",
                                                  "\\x{17F}",
                                                  "(?i)\\x{17F}",
                                                  "[\\W\\d]",
                                                  "\\x{1F600}",
                                                  "(?:)",
                                                  "(?-u:\\B)",
                                                  "(?R:.)",
                                                  "\\p{Nd}",
                                                  "[^\\p{M}]",
                                                  "(?i)\\p{Lu}",
                                                  "(?i)[^k]",
                                                  "[^\\x{212A}]",
                                                  "\\pN",
                                                  "(?P<n>a)",
                                                  "(?i:[\\w&&\\p{Latin}])",
                                                  "[\\s--\\n]",
                                                  "\\b{start}\\w",
                                                  "(?x) a # c\n",
                                                  "[\\d~~[0-5]]",
                                                  "\\B\\W"};
    if (pick(2) != 0) return atoms[pick(atoms.size())];
    return more[pick(more.size())];
  }

  std::string quantifier() {
    static const std::vector<std::string> qs = {"*",     "+",      "?",    "*?", "??",     "{2}",
                                                "{1,3}", "{0,2}?", "{2,}", "++", "{3,5}?", "+?"};
    return qs[pick(qs.size())];
  }

  std::mt19937 rng_;
};

TEST(FastPathAgreesWithPikeVm, RandomPatternsFromFixedSeed) {
  Generator gen(20261216);
  Tally tally;
  for (int i = 0; i < 15000; ++i) {
    std::string p = gen.pattern(1 + i % 5);
    std::vector<std::string> cases;
    for (int j = 0; j < 8; ++j) cases.push_back(gen.text());
    compare(p, cases, tally);
  }
  EXPECT_EQ(tally.failures, 0u);
  EXPECT_GT(tally.patterns, 14000u / sample_step);
}

// Pairs where the two paths once parted, each searched from every boundary.
TEST(FastPathAgreesWithPikeVm, FormerDisagreements) {
  struct Former {
    std::string_view pattern;
    std::string_view text;
  };
  static constexpr Former rows[] = {
      // a look-around after an optional atom, reached from an earlier start
      {R"(x?\b-)", "xy-"},
      {R"(x??\b{end}\W)", "xyy-"},
      {R"(((?:\PL|\b{end})\b{end})?\s)", "-k 1"},
      {R"re((([\s\d])??(?mR:$)[\x{2028}\n]))re", "1-\r\u2028\u0085\u0301\n\u00B2\u4E2D\r"},
      {R"((\pL)??\b{end-half}\W)", "S_\u2028\u212A"},
      // groups of a loop whose last iteration is empty
      {"(a|$)*", "aa"},
      {"((?:k)?)+", "Kkk"},
  };
  Tally tally;
  for (const Former& f : rows) compare(f.pattern, {std::string(f.text)}, tally);
  EXPECT_EQ(tally.failures, 0u);
}

// Loops whose body can match empty, and prefers to: every body of a small set
// under every loop operator, all matches over three short texts, against the
// reference engine's answers (group 0 and group 1 of each match, "-" for a
// group that took no part). The facade answers, on whichever path it picks.
TEST(EmptyLoopPreference, GeneratedFamilyMatchesTheReference) {
  static constexpr std::string_view bodies[] = {"a??", "|a", "a*?", "\\S??",  "a|",
                                                "a?",  "a*", "",    "a??b??", "b|a??"};
  static constexpr std::string_view loops[] = {"*",  "+",     "{1,}",  "{2,}", "{2}",
                                               "*?", "{0,}?", "{1,}?", "+?"};
  static constexpr std::string_view texts[] = {"a", "aa", "ab"};
  static constexpr std::string_view expected[] = {
      "0-1 0-1;0-2 1-2;0-1 0-1, 2-2 -;",                                        // (a??)*
      "0-0 0-0, 1-1 1-1;0-0 0-0, 1-1 1-1, 2-2 2-2;0-0 0-0, 1-1 1-1, 2-2 2-2;",  // (a??)+
      "0-1 0-1;0-2 1-2;0-1 0-1, 2-2 2-2;",                                      // (a??){1,}
      "0-1 0-1;0-2 1-2;0-1 0-1, 2-2 2-2;",                                      // (a??){2,}
      "0-0 0-0, 1-1 1-1;0-0 0-0, 1-1 1-1, 2-2 2-2;0-0 0-0, 1-1 1-1, 2-2 2-2;",  // (a??){2}
      "0-0 -, 1-1 -;0-0 -, 1-1 -, 2-2 -;0-0 -, 1-1 -, 2-2 -;",                  // (a??)*?
      "0-0 -, 1-1 -;0-0 -, 1-1 -, 2-2 -;0-0 -, 1-1 -, 2-2 -;",                  // (a??){0,}?
      "0-0 0-0, 1-1 1-1;0-0 0-0, 1-1 1-1, 2-2 2-2;0-0 0-0, 1-1 1-1, 2-2 2-2;",  // (a??){1,}?
      "0-0 0-0, 1-1 1-1;0-0 0-0, 1-1 1-1, 2-2 2-2;0-0 0-0, 1-1 1-1, 2-2 2-2;",  // (a??)+?
      "0-1 0-1;0-2 1-2;0-1 0-1, 2-2 -;",                                        // (|a)*
      "0-0 0-0, 1-1 1-1;0-0 0-0, 1-1 1-1, 2-2 2-2;0-0 0-0, 1-1 1-1, 2-2 2-2;",  // (|a)+
      "0-1 0-1;0-2 1-2;0-1 0-1, 2-2 2-2;",                                      // (|a){1,}
      "0-1 0-1;0-2 1-2;0-1 0-1, 2-2 2-2;",                                      // (|a){2,}
      "0-0 0-0, 1-1 1-1;0-0 0-0, 1-1 1-1, 2-2 2-2;0-0 0-0, 1-1 1-1, 2-2 2-2;",  // (|a){2}
      "0-0 -, 1-1 -;0-0 -, 1-1 -, 2-2 -;0-0 -, 1-1 -, 2-2 -;",                  // (|a)*?
      "0-0 -, 1-1 -;0-0 -, 1-1 -, 2-2 -;0-0 -, 1-1 -, 2-2 -;",                  // (|a){0,}?
      "0-0 0-0, 1-1 1-1;0-0 0-0, 1-1 1-1, 2-2 2-2;0-0 0-0, 1-1 1-1, 2-2 2-2;",  // (|a){1,}?
      "0-0 0-0, 1-1 1-1;0-0 0-0, 1-1 1-1, 2-2 2-2;0-0 0-0, 1-1 1-1, 2-2 2-2;",  // (|a)+?
      "0-1 0-1;0-1 0-1, 1-2 1-2;0-1 0-1, 2-2 -;",                               // (a*?)*
      "0-0 0-0, 1-1 1-1;0-0 0-0, 1-1 1-1, 2-2 2-2;0-0 0-0, 1-1 1-1, 2-2 2-2;",  // (a*?)+
      "0-1 0-1;0-1 0-1, 1-2 1-2;0-1 0-1, 2-2 2-2;",                             // (a*?){1,}
      "0-1 0-1;0-1 0-1, 1-2 1-2;0-1 0-1, 2-2 2-2;",                             // (a*?){2,}
      "0-0 0-0, 1-1 1-1;0-0 0-0, 1-1 1-1, 2-2 2-2;0-0 0-0, 1-1 1-1, 2-2 2-2;",  // (a*?){2}
      "0-0 -, 1-1 -;0-0 -, 1-1 -, 2-2 -;0-0 -, 1-1 -, 2-2 -;",                  // (a*?)*?
      "0-0 -, 1-1 -;0-0 -, 1-1 -, 2-2 -;0-0 -, 1-1 -, 2-2 -;",                  // (a*?){0,}?
      "0-0 0-0, 1-1 1-1;0-0 0-0, 1-1 1-1, 2-2 2-2;0-0 0-0, 1-1 1-1, 2-2 2-2;",  // (a*?){1,}?
      "0-0 0-0, 1-1 1-1;0-0 0-0, 1-1 1-1, 2-2 2-2;0-0 0-0, 1-1 1-1, 2-2 2-2;",  // (a*?)+?
      "0-1 0-1;0-2 1-2;0-2 1-2;",                                               // (\S??)*
      "0-0 0-0, 1-1 1-1;0-0 0-0, 1-1 1-1, 2-2 2-2;0-0 0-0, 1-1 1-1, 2-2 2-2;",  // (\S??)+
      "0-1 0-1;0-2 1-2;0-2 1-2;",                                               // (\S??){1,}
      "0-1 0-1;0-2 1-2;0-2 1-2;",                                               // (\S??){2,}
      "0-0 0-0, 1-1 1-1;0-0 0-0, 1-1 1-1, 2-2 2-2;0-0 0-0, 1-1 1-1, 2-2 2-2;",  // (\S??){2}
      "0-0 -, 1-1 -;0-0 -, 1-1 -, 2-2 -;0-0 -, 1-1 -, 2-2 -;",                  // (\S??)*?
      "0-0 -, 1-1 -;0-0 -, 1-1 -, 2-2 -;0-0 -, 1-1 -, 2-2 -;",                  // (\S??){0,}?
      "0-0 0-0, 1-1 1-1;0-0 0-0, 1-1 1-1, 2-2 2-2;0-0 0-0, 1-1 1-1, 2-2 2-2;",  // (\S??){1,}?
      "0-0 0-0, 1-1 1-1;0-0 0-0, 1-1 1-1, 2-2 2-2;0-0 0-0, 1-1 1-1, 2-2 2-2;",  // (\S??)+?
      "0-1 0-1;0-2 1-2;0-1 0-1, 2-2 -;",                                        // (a|)*
      "0-1 0-1;0-2 1-2;0-1 0-1, 2-2 2-2;",                                      // (a|)+
      "0-1 0-1;0-2 1-2;0-1 0-1, 2-2 2-2;",                                      // (a|){1,}
      "0-1 1-1;0-2 1-2;0-1 1-1, 2-2 2-2;",                                      // (a|){2,}
      "0-1 1-1;0-2 1-2;0-1 1-1, 2-2 2-2;",                                      // (a|){2}
      "0-0 -, 1-1 -;0-0 -, 1-1 -, 2-2 -;0-0 -, 1-1 -, 2-2 -;",                  // (a|)*?
      "0-0 -, 1-1 -;0-0 -, 1-1 -, 2-2 -;0-0 -, 1-1 -, 2-2 -;",                  // (a|){0,}?
      "0-1 0-1;0-1 0-1, 1-2 1-2;0-1 0-1, 2-2 2-2;",                             // (a|){1,}?
      "0-1 0-1;0-1 0-1, 1-2 1-2;0-1 0-1, 2-2 2-2;",                             // (a|)+?
      "0-1 0-1;0-2 1-2;0-1 0-1, 2-2 -;",                                        // (a?)*
      "0-1 0-1;0-2 1-2;0-1 0-1, 2-2 2-2;",                                      // (a?)+
      "0-1 0-1;0-2 1-2;0-1 0-1, 2-2 2-2;",                                      // (a?){1,}
      "0-1 1-1;0-2 1-2;0-1 1-1, 2-2 2-2;",                                      // (a?){2,}
      "0-1 1-1;0-2 1-2;0-1 1-1, 2-2 2-2;",                                      // (a?){2}
      "0-0 -, 1-1 -;0-0 -, 1-1 -, 2-2 -;0-0 -, 1-1 -, 2-2 -;",                  // (a?)*?
      "0-0 -, 1-1 -;0-0 -, 1-1 -, 2-2 -;0-0 -, 1-1 -, 2-2 -;",                  // (a?){0,}?
      "0-1 0-1;0-1 0-1, 1-2 1-2;0-1 0-1, 2-2 2-2;",                             // (a?){1,}?
      "0-1 0-1;0-1 0-1, 1-2 1-2;0-1 0-1, 2-2 2-2;",                             // (a?)+?
      "0-1 0-1;0-2 0-2;0-1 0-1, 2-2 -;",                                        // (a*)*
      "0-1 0-1;0-2 0-2;0-1 0-1, 2-2 2-2;",                                      // (a*)+
      "0-1 0-1;0-2 0-2;0-1 0-1, 2-2 2-2;",                                      // (a*){1,}
      "0-1 1-1;0-2 2-2;0-1 1-1, 2-2 2-2;",                                      // (a*){2,}
      "0-1 1-1;0-2 2-2;0-1 1-1, 2-2 2-2;",                                      // (a*){2}
      "0-0 -, 1-1 -;0-0 -, 1-1 -, 2-2 -;0-0 -, 1-1 -, 2-2 -;",                  // (a*)*?
      "0-0 -, 1-1 -;0-0 -, 1-1 -, 2-2 -;0-0 -, 1-1 -, 2-2 -;",                  // (a*){0,}?
      "0-1 0-1;0-2 0-2;0-1 0-1, 2-2 2-2;",                                      // (a*){1,}?
      "0-1 0-1;0-2 0-2;0-1 0-1, 2-2 2-2;",                                      // (a*)+?
      "0-0 -, 1-1 -;0-0 -, 1-1 -, 2-2 -;0-0 -, 1-1 -, 2-2 -;",                  // ()*
      "0-0 0-0, 1-1 1-1;0-0 0-0, 1-1 1-1, 2-2 2-2;0-0 0-0, 1-1 1-1, 2-2 2-2;",  // ()+
      "0-0 0-0, 1-1 1-1;0-0 0-0, 1-1 1-1, 2-2 2-2;0-0 0-0, 1-1 1-1, 2-2 2-2;",  // (){1,}
      "0-0 0-0, 1-1 1-1;0-0 0-0, 1-1 1-1, 2-2 2-2;0-0 0-0, 1-1 1-1, 2-2 2-2;",  // (){2,}
      "0-0 0-0, 1-1 1-1;0-0 0-0, 1-1 1-1, 2-2 2-2;0-0 0-0, 1-1 1-1, 2-2 2-2;",  // (){2}
      "0-0 -, 1-1 -;0-0 -, 1-1 -, 2-2 -;0-0 -, 1-1 -, 2-2 -;",                  // ()*?
      "0-0 -, 1-1 -;0-0 -, 1-1 -, 2-2 -;0-0 -, 1-1 -, 2-2 -;",                  // (){0,}?
      "0-0 0-0, 1-1 1-1;0-0 0-0, 1-1 1-1, 2-2 2-2;0-0 0-0, 1-1 1-1, 2-2 2-2;",  // (){1,}?
      "0-0 0-0, 1-1 1-1;0-0 0-0, 1-1 1-1, 2-2 2-2;0-0 0-0, 1-1 1-1, 2-2 2-2;",  // ()+?
      "0-1 0-1;0-2 1-2;0-1 0-1, 1-2 1-2;",                                      // (a??b??)*
      "0-0 0-0, 1-1 1-1;0-0 0-0, 1-1 1-1, 2-2 2-2;0-0 0-0, 1-1 1-1, 2-2 2-2;",  // (a??b??)+
      "0-1 0-1;0-2 1-2;0-1 0-1, 1-2 1-2;",                                      // (a??b??){1,}
      "0-1 0-1;0-2 1-2;0-1 0-1, 1-2 1-2;",                                      // (a??b??){2,}
      "0-0 0-0, 1-1 1-1;0-0 0-0, 1-1 1-1, 2-2 2-2;0-0 0-0, 1-1 1-1, 2-2 2-2;",  // (a??b??){2}
      "0-0 -, 1-1 -;0-0 -, 1-1 -, 2-2 -;0-0 -, 1-1 -, 2-2 -;",                  // (a??b??)*?
      "0-0 -, 1-1 -;0-0 -, 1-1 -, 2-2 -;0-0 -, 1-1 -, 2-2 -;",                  // (a??b??){0,}?
      "0-0 0-0, 1-1 1-1;0-0 0-0, 1-1 1-1, 2-2 2-2;0-0 0-0, 1-1 1-1, 2-2 2-2;",  // (a??b??){1,}?
      "0-0 0-0, 1-1 1-1;0-0 0-0, 1-1 1-1, 2-2 2-2;0-0 0-0, 1-1 1-1, 2-2 2-2;",  // (a??b??)+?
      "0-1 0-1;0-2 1-2;0-2 1-2;",                                               // (b|a??)*
      "0-0 0-0, 1-1 1-1;0-0 0-0, 1-1 1-1, 2-2 2-2;0-0 0-0, 1-2 1-2;",           // (b|a??)+
      "0-1 0-1;0-2 1-2;0-2 1-2;",                                               // (b|a??){1,}
      "0-1 0-1;0-2 1-2;0-2 1-2;",                                               // (b|a??){2,}
      "0-0 0-0, 1-1 1-1;0-0 0-0, 1-1 1-1, 2-2 2-2;0-0 0-0, 1-2 2-2;",           // (b|a??){2}
      "0-0 -, 1-1 -;0-0 -, 1-1 -, 2-2 -;0-0 -, 1-1 -, 2-2 -;",                  // (b|a??)*?
      "0-0 -, 1-1 -;0-0 -, 1-1 -, 2-2 -;0-0 -, 1-1 -, 2-2 -;",                  // (b|a??){0,}?
      "0-0 0-0, 1-1 1-1;0-0 0-0, 1-1 1-1, 2-2 2-2;0-0 0-0, 1-2 1-2;",           // (b|a??){1,}?
      "0-0 0-0, 1-1 1-1;0-0 0-0, 1-1 1-1, 2-2 2-2;0-0 0-0, 1-2 1-2;",           // (b|a??)+?
  };
  std::size_t k = 0;
  for (std::string_view body : bodies) {
    for (std::string_view loop : loops) {
      const std::string pattern = "(" + std::string(body) + ")" + std::string(loop);
      auto re = Regex::compile(pattern);
      ASSERT_TRUE(re.has_value()) << pattern;
      std::string got;
      for (std::string_view text : texts) {
        std::string one;
        re->for_each_match(text, [&](const Captures& caps) {
          if (!one.empty()) one += ", ";
          one += dump(caps, true);
          return true;
        });
        got += one + ";";
      }
      EXPECT_EQ(got, expected[k]) << pattern;
      ++k;
    }
  }
}

// Every match of one search, stepping as the facade does.
template <typename Find>
std::string all_matches(std::string_view text, Find find) {
  std::string out;
  std::size_t pos = 0;
  std::optional<std::size_t> last_end;
  while (pos <= text.size()) {
    const std::optional<Captures> m = find(pos);
    if (!m) break;
    const Span w = *(*m)[0];
    if (!(w.start == w.end && last_end == w.end)) {
      if (!out.empty()) out += ", ";
      out += std::to_string(w.start) + "-" + std::to_string(w.end);
      last_end = w.end;
    }
    if (w.start != w.end) {
      pos = w.end;
    } else {
      if (w.end >= text.size()) break;
      pos = w.end + 1;
      while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
    }
  }
  return out;
}

// The reference engine's answers (printed by tools/reference_answers/run),
// committed, on the Pike VM alone, on the fast path alone and through the
// facade. The reference knows Unicode 14.0, like
// PCRE2: U+31350 (a CJK ideograph of 15.0) is unassigned, so not a word
// character.
TEST(ReferenceAnswers, BothEnginesAnswerAlike) {
  struct Row {
    std::string_view pattern;
    std::string_view text;
    std::string_view expected;
  };
  static constexpr Row rows[] = {
      {R"(\w+)", "ab\U00031350cd", "0-2, 6-8"},
      {R"((?:\w+)+)", "ab\U00031350cd", "0-2, 6-8"},
      {R"(\W)", "ab\U00031350cd", "2-6"},
      {R"(\b)", "a\U00031350", "0-0, 1-1"},
      {R"(\p{Cn})", "a\U00031350", "1-5"},
      // Case closure comes before negation in both spellings (the reference
      // drops a "!=" entirely and answers 0-1, 1-2 and 0-2, 2-4 there).
      {R"((?i)\P{gc=Lu})", "aA1", "2-3"},
      {R"((?i)\p{gc!=Lu})", "aA1", "2-3"},
      {R"((?i)[^\p{Lu}])", "aA1", "2-3"},
      {R"((?i)\P{sc=Greek})", "\u03B1\u0391a", "4-5"},
      {R"((?i)\p{sc!=Greek})", "\u03B1\u0391a", "4-5"},
      // A negated ASCII class takes a whole character where the reference
      // takes each of its bytes (1-2, 2-3); the bytes covered are the same.
      {R"((?-u:\S))", "a\u00E9 b", "0-1, 1-3, 4-5"},
      {R"((?-u:\S)+)", "a\u00E9 b", "0-3, 4-5"},
      {R"((?-u:\W))", "a\u00E9 b", "1-3, 3-4"},
      {R"((?-u:\D))", "a\u00E9 b", "0-1, 1-3, 3-4, 4-5"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.pattern) + " on " + shown(r.text));
    auto ast = syntax::parse(r.pattern);
    ASSERT_TRUE(ast.has_value()) << ast.error().text();
    auto pike = pikevm::compile(*ast);
    ASSERT_TRUE(pike.has_value());
    EXPECT_EQ(
        all_matches(r.text, [&](std::size_t at) { return pikevm::find_at(**pike, r.text, at); }),
        r.expected)
        << "Pike VM";
    if (auto emitted = pcre2::emit(*ast)) {
      auto code = pcre2::compile(*emitted, pikevm::group_count(**pike));
      ASSERT_TRUE(code.has_value()) << *emitted;
      const auto fast = [&](std::size_t at) -> std::optional<Captures> {
        Captures caps;
        if (pcre2::find_at(**code, r.text, at, caps) == pcre2::Outcome::match) return caps;
        return std::nullopt;
      };
      EXPECT_EQ(all_matches(r.text, fast), r.expected) << "fast path " << *emitted;
    }
    auto re = Regex::compile(r.pattern);
    ASSERT_TRUE(re.has_value());
    EXPECT_EQ(all_matches(r.text, [&](std::size_t at) { return re->find_at(r.text, at); }),
              r.expected)
        << "facade";
  }
}

// Names of Unicode 15.0 are unknown, as in the reference.
TEST(ReferenceAnswers, NamesAfterUnicode14AreUnknown) {
  for (std::string_view pattern : {R"(\p{Kawi})", R"(\p{Nag_Mundari})", R"(\p{age=15.0})",
                                   R"(\p{sc=Kawi})", R"([\p{scx=Nag_Mundari}a])"}) {
    auto re = Regex::compile(pattern);
    ASSERT_FALSE(re.has_value()) << pattern;
    EXPECT_EQ(re.error().code, Error::Code::syntax) << pattern;
  }
}

// One scan that gives up on the fast path half-way (each "-" of the lazy
// branch re-walks the rest of the text) answers the words at both ends the
// same: the reference's 3,004 matches over 1,000 lines, U+31350 outside
// every word.
TEST(ReferenceAnswers, ScanThatSwitchesEnginesMidTextAnswersAlike) {
  // Each line is 28 bytes; under the sanitizers a tenth of the lines.
  const std::size_t lines = sample_step == 1 ? 1000 : 100;
  std::string text = "ab\U00031350cd\n";
  for (std::size_t i = 0; i < lines; ++i) text += "-----BEGIN PRIVATE KEY-----\n";
  text += " ab\U00031350cd";
  ASSERT_EQ(text.size(), 18 + 28 * lines);
  auto re = Regex::compile(R"((?s)-.*?y|\w+)");
  ASSERT_TRUE(re.has_value());
  ASSERT_TRUE(re->has_fast_path());
  std::vector<Span> spans;
  re->for_each_match(text, [&](const Captures& caps) {
    spans.push_back(*caps[0]);
    return true;
  });
  EXPECT_EQ(Regex::last_path(), Path::fallback);
  ASSERT_EQ(spans.size(), 3 * lines + 4);
  const Span first[] = {{0, 2}, {6, 8}, {14, 19}};
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(spans[i], first[i]) << i;
  const std::size_t key = text.size() - 18;  // "KEY" of the last line
  const Span last[] = {{key, key + 3}, {key + 10, key + 12}, {key + 16, key + 18}};
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(spans[3 * lines + 1 + i], last[i]) << i;
}

}  // namespace
}  // namespace valdrin::core::regex
