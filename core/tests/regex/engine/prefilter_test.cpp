// The candidate scan in front of the anchored fast path. A scan that skips a
// start where a match begins loses that match, so every case checks the whole
// chain of candidates against the Pike VM's leftmost match from each start,
// and the facade (which searches through the scan) against the Pike VM.
#include "regex/pcre2/prefilter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "../captures_text.hpp"
#include "regex/pikevm/pike_vm.hpp"
#include "regex/syntax/parse.hpp"
#include "valdrin/core/regex.hpp"
#include "valdrin/core/utf8.hpp"

namespace valdrin::core::regex {
namespace {

std::string utf8(char32_t cp) {
  std::string s;
  core::append_utf8(s, cp);
  return s;
}

using testing::captures_text;

struct Counts {
  std::size_t filtered = 0;  // patterns that got a scan
  std::size_t failures = 0;
};

// Checks one pattern on one text from every character boundary.
void check(std::string_view pattern, const std::string& text, Counts& counts, bool counted) {
  auto ast = syntax::parse(pattern);
  ASSERT_TRUE(ast.has_value()) << pattern;
  auto pike = pikevm::compile(*ast);
  ASSERT_TRUE(pike.has_value()) << pattern;
  auto re = Regex::compile(pattern);
  ASSERT_TRUE(re.has_value()) << pattern;
  const auto filter = pcre2::Prefilter::build(*ast);
  if (filter && counted) ++counts.filtered;
  for (std::size_t at = 0; at <= text.size(); ++at) {
    if (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    const auto slow = pikevm::find_at(**pike, text, at);
    const auto fast = re->find_at(text, at);
    if (captures_text(fast) != captures_text(slow) && ++counts.failures <= 20) {
      ADD_FAILURE() << pattern << " on \"" << text << "\" from " << at << ": facade "
                    << captures_text(fast) << ", pike " << captures_text(slow);
    }
    if (!filter) continue;
    // Walk the candidates as the facade does: each one up to the match start
    // must resume at or before it.
    constexpr std::size_t none = std::string::npos;
    const std::size_t first = slow ? (*slow)[0]->start : none;
    std::size_t from = at;
    pcre2::ScanState state;
    for (;;) {
      const auto cand = filter->next(text, from, state);
      if (!cand) {
        if (first != none && ++counts.failures <= 20) {
          ADD_FAILURE() << pattern << " on \"" << text << "\" from " << at
                        << ": no candidate, match at " << first;
        }
        break;
      }
      if (cand->start < from || (first != none && cand->start > first)) {
        if (++counts.failures <= 20) {
          ADD_FAILURE() << pattern << " on \"" << text << "\" from " << at << ": candidate "
                        << cand->start << " after " << from << ", match at "
                        << (first != none ? std::to_string(first) : "none");
        }
        break;
      }
      if (first != none && cand->start == first) break;
      if (first != none && cand->resume > first) {
        if (++counts.failures <= 20) {
          ADD_FAILURE() << pattern << " on \"" << text << "\" from " << at << ": resume "
                        << cand->resume << " passes the match at " << first;
        }
        break;
      }
      if (cand->resume <= from) break;  // would loop; the facade never asks again
      from = cand->resume;
    }
  }
}

// Shapes the scan follows: boundaries before word, non-word and mixed sets,
// case-insensitive letters with non-ASCII case partners, non-ASCII literals,
// classes with non-ASCII members, optional and counted parts, alternations,
// runs before a byte.
const std::vector<std::string>& patterns() {
  static const std::vector<std::string> ps = {
      R"(\b[0-9]{3}\)?[\s.-][0-9]{3})",
      R"(\(?\b[0-9]{3}\)?[\s.-][0-9]{3}[\s.-][0-9]{4}\b)",
      R"(\b[A-Za-z0-9+/_-]{4,}\b)",
      R"(\B[a-z+]{2}\B)",
      R"(\b{start}[ab][cd]|\b{start-half}[-+][ab])",
      // a shorter lane that ends first inside a longer one's earlier start
      R"([abc][def][xyz][uvw]ij|[xyz][uvw])",
      R"((?-u:\b)[a-z-]{3}(?-u:\b))",
      R"((?i)\b(?:tok|sec|ask)s?\b[\s:=]{0,2}([a-z0-9_-]{3,}))",
      R"((?i)ks[a-z])",
      R"(\x{E9}t\x{E9}|caf\x{E9})",
      R"([\w\x{E9}]{3}\.)",
      R"(\w\w\w)",
      R"(\s[a-z]{2})",
      R"(.a.)",
      R"((?s:.)\d\d)",
      R"(\b(?:(?:25[0-5]|2[0-4][0-9]|1?[0-9]?[0-9])\.){3}(?:25[0-5]|2[0-4][0-9]|1?[0-9]?[0-9])\b)",
      R"(\b(?:4[0-9]{3}|5[1-5][0-9]{2}|6011)[ -]?[0-9]{4}\b)",
      R"(\b(?:sk|pk)-(?:live|test)-[A-Za-z0-9]{3,}\b|\bgh[ops]_[A-Za-z0-9]{3,}\b|\bAK[0-9A-Z]{2}\b)",
      R"(a?b?c?de)",
      R"(\b[a-z]{2}\s*d)",
      R"([abc]{2,}[cde][efg])",
      R"((?:ab|cd){2}x)",
      R"(\pL\pL-)",
      R"(k\x{212A}|\x{17F}s)",
      R"([a-z.]+@[a-z.-]+\.[a-z]{2,})",
      R"([a-z]{2,}@x)",
      R"(\w+@\w)",
      R"([a-z]+?-a)",
      R"((?m:^)ab-|a\z|\Ab-)",
  };
  return ps;
}

// Texts over characters the shapes above care about, word and non-word,
// ASCII and not, case partners of k and s, separators and digits.
std::vector<std::string> texts() {
  static const std::vector<std::string> pieces = {"a",
                                                  "b",
                                                  "c",
                                                  "d",
                                                  "e",
                                                  "k",
                                                  "s",
                                                  "S",
                                                  "K",
                                                  "x",
                                                  "z",
                                                  "1",
                                                  "2",
                                                  "5",
                                                  "0",
                                                  "-",
                                                  "+",
                                                  "/",
                                                  "_",
                                                  ".",
                                                  "@",
                                                  " ",
                                                  "(",
                                                  ")",
                                                  ":",
                                                  "=",
                                                  "\n",
                                                  utf8(0xE9),
                                                  utf8(0x212A),
                                                  utf8(0x17F),
                                                  utf8(0xA0),
                                                  utf8(0x2028),
                                                  utf8(0x301),
                                                  utf8(0x4E2D),
                                                  "tok",
                                                  "sec",
                                                  "ask",
                                                  "ab",
                                                  "cd",
                                                  "25",
                                                  "255",
                                                  "4111",
                                                  "6011",
                                                  "sk-live-",
                                                  "gh_",
                                                  "ghp_",
                                                  "AK",
                                                  "caf",
                                                  "\xC3\xA9t\xC3\xA9",
                                                  "adxuij",
                                                  "+a"};
  std::mt19937 rng(1312);
  std::vector<std::string> out;
  for (int i = 0; i < 60; ++i) {
    std::string t;
    const std::size_t len = 4 + rng() % 14;
    for (std::size_t j = 0; j < len; ++j) t += pieces[rng() % pieces.size()];
    out.push_back(std::move(t));
  }
  out.push_back("");
  out.push_back("555-123-4567 (555) 123-4567");
  out.push_back("a-b+c/d_e abcd+/ +/+/ abc");
  out.push_back("1.2.3.4 255.255.255.255 1.2.3.4a 9.9.9.9");
  out.push_back("x@y.zz a.b@c-d.ef @@ q@r. ab@x");
  out.push_back("aaace abcabdf");
  return out;
}

TEST(Prefilter, NeverSkipsTheStartOfAMatch) {
  const auto cases = texts();
  Counts counts;
  for (const std::string& p : patterns()) {
    bool first = true;
    for (const std::string& t : cases) {
      check(p, t, counts, first);
      first = false;
    }
  }
  EXPECT_EQ(counts.failures, 0u);
  // The scan must be in use for most of these shapes, or the test tests little.
  EXPECT_GT(counts.filtered, patterns().size() / 2);
}

// Texts longer than the scan's blocks, so lanes cross block edges: every
// match, found match by match, and the candidate chain from each match's end.
TEST(Prefilter, LongTextsAgreeMatchByMatch) {
  std::mt19937 rng(2026);
  const auto shorts = texts();
  std::vector<std::string> longs;
  for (int i = 0; i < 6; ++i) {
    std::string t;
    while (t.size() < 1500 + 700 * static_cast<std::size_t>(i)) t += shorts[rng() % shorts.size()];
    longs.push_back(std::move(t));
  }
  std::size_t failures = 0;
  for (const std::string& pattern : patterns()) {
    auto ast = syntax::parse(pattern);
    ASSERT_TRUE(ast.has_value());
    auto pike = pikevm::compile(*ast);
    ASSERT_TRUE(pike.has_value());
    auto re = Regex::compile(pattern);
    ASSERT_TRUE(re.has_value());
    const auto filter = pcre2::Prefilter::build(*ast);
    for (const std::string& text : longs) {
      std::string fast;
      re->for_each_match(text, [&](const Captures& caps) {
        fast += captures_text(caps) + ";";
        return true;
      });
      std::string slow;
      pcre2::ScanState state;
      std::size_t from = 0;
      for (std::size_t at = 0; at <= text.size();) {
        auto m = pikevm::find_at(**pike, text, at);
        if (!m) break;
        slow += captures_text(m) + ";";
        const std::size_t start = (*m)[0]->start;
        // Candidates from the last position up to this match never pass it.
        while (filter) {
          const auto cand = filter->next(text, from, state);
          if (!cand || cand->start > start) {
            if (++failures <= 10) ADD_FAILURE() << pattern << ": match at " << start << " skipped";
            break;
          }
          if (cand->start == start) break;
          from = cand->resume;
        }
        at = (*m)[0]->end > start ? (*m)[0]->end : (*m)[0]->end + 1;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
        from = at;
      }
      if (fast != slow && ++failures <= 10) ADD_FAILURE() << pattern << " on a long text";
    }
  }
  EXPECT_EQ(failures, 0u);
}

// Where candidates fail often the facade leaves them for PCRE2's own search:
// matches before, at and after that point are all found.
TEST(Prefilter, FrequentMissesHandOverWithoutLosingMatches) {
  const std::string pattern = R"(\(?\b[0-9]{3}\)?[\s.-][0-9]{3}[\s.-][0-9]{4}\b)";
  std::string text = "555-123-4567 ";
  for (int i = 0; i < 2000; ++i) text += i == 300 ? "(555) 123-4567 " : "123 456 7890x ";
  text += "555.123.4567";
  auto ast = syntax::parse(pattern);
  ASSERT_TRUE(ast.has_value());
  ASSERT_TRUE(pcre2::Prefilter::build(*ast).has_value());
  auto pike = pikevm::compile(*ast);
  ASSERT_TRUE(pike.has_value());
  auto re = Regex::compile(pattern);
  ASSERT_TRUE(re.has_value());
  std::string fast;
  re->for_each_match(text, [&](const Captures& caps) {
    fast += captures_text(caps) + ";";
    return true;
  });
  std::string slow;
  for (std::size_t at = 0;;) {
    auto m = pikevm::find_at(**pike, text, at);
    if (!m) break;
    slow += captures_text(m) + ";";
    at = (*m)[0]->end;
  }
  EXPECT_EQ(fast, slow);
  EXPECT_EQ(std::count(slow.begin(), slow.end(), ';'), 3);
}

}  // namespace
}  // namespace valdrin::core::regex
