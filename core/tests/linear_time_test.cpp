// Every row and a set of hostile custom patterns over inputs built to make a
// backtracking search re-read the text: the work the engine reports (Pike VM
// steps, PCRE2's pattern items tried, metered loop steps, candidate checks)
// over four times the text may grow at most 8-fold (linear growth is 4-fold,
// a quadratic search 16-fold). Work is counted, never timed. Under the
// sanitizers the texts are a sixteenth as long.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "valdrin/core/detect.hpp"
#include "valdrin/core/regex.hpp"

namespace valdrin::core {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t small_size = 16u * 1024u;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::size_t small_size = 16u * 1024u;
#else
constexpr std::size_t small_size = 256u * 1024u;
#endif
#else
constexpr std::size_t small_size = 256u * 1024u;
#endif

// `head` then `unit` repeated up to `size` bytes, then `tail`.
std::string fill(std::string_view head, std::string_view unit, std::size_t size,
                 std::string_view tail = "") {
  std::string s(head);
  while (s.size() + unit.size() <= size) s += unit;
  s += tail;
  return s;
}

struct Hostile {
  std::string_view pattern;  // empty: the row below
  int row;                   // 1-based row of the detector table, 0 for a custom pattern
  std::string_view head;
  std::string_view unit;
  std::string_view tail;
  // Divides the text sizes for patterns whose linear cost per byte is large
  // (thousands of Pike VM states alive at once).
  std::size_t shrink = 1;
};

regex::SearchStats work_for(const regex::Regex& re, const std::string& text, std::uint64_t limit) {
  regex::SearchStats stats;
  stats.fast_path_step_limit = limit;
  re.for_each_match(
      regex::CheckedText(text), [](const regex::Captures&) { return true; }, &stats);
  return stats;
}

std::string shown(const regex::SearchStats& s) {
  return "pike " + std::to_string(s.pike_vm_steps) + ", searches " +
         std::to_string(s.fast_path_searches) + ", items " + std::to_string(s.fast_path_steps) +
         ", metered " + std::to_string(s.metered_steps) + ", candidates " +
         std::to_string(s.candidate_checks);
}

TEST(LinearTime, HostileInputsGrowLinearly) {
  static constexpr std::string_view key = "-----BEGIN RSA PRIVATE KEY-----\n";
  static const Hostile cases[] = {
      {"", 1, "", "a", "@a.a.a.a.a.a.a"},
      {"", 1, "x@", "a.", ""},
      {"", 2, "", "xoxb-", ""},
      {"", 2, "", "sk-live-", ""},
      {"", 3, "", "555 555 555 ", ""},
      {"", 4, "", "123-45-123-45-", ""},
      {"", 5, "", "eyJ", ""},
      {"", 5, "", "eyJaaaaaaaaaa.", ""},
      {"", 5, "", "-eyJ", "."},
      {"", 6, "", "4111 1111 1111 ", ""},
      {"", 7, "", "1.1.1.", ""},
      {"", 7, "", "255.255.255.2555", ""},
      {"", 8, "", key, "-----END RSA PUBLIC KEY-----\n"},
      {"", 8, "", key, ""},
      {"", 8, "",
       "-----BEGIN RSA PRIVATE "
       "KEY-----\nMIIEpAIBAAKCAQEA0000000000000000000000000000000000000000000000000\n",
       ""},
      {"", 8, "", "log: saw BEGIN OPENSSH PRIVATE KEY -----BEGIN OPENSSH PRIVATE KEY-----\n", ""},
      {"", 9, "", "password: ", ""},
      {"", 9, "", "token secret ", ""},
      {"", 10, "", "aaaaaaaaaaaaaaaaaaaaaaa ", ""},
      {"", 10, "", "a", "!"},
      // custom patterns: counted and nested repetitions, lazy loops over long
      // runs, alternations of overlapping words
      {"(?:a?){1000}a{1000}", 0, "", "the data area of a banana plantation ", "", 32},
      {"(?:a?){1000}a{1000}", 0, "", "a", "", 64},
      {"(\\w+\\s?)+$", 0, "", "a", "!"},
      {"(?:a+)+b", 0, "", "a", ""},
      {"(a|aa)+b", 0, "", "a", ""},
      {"x(?:[a-z]|-)*y[0-9]", 0, "", "x", "y"},
      {"a[\\s\\S]*?z", 0, "", "a", ""},
      {"(?:ab|abc|abcd|abcde)+x", 0, "", "abcde", ""},
      {"(?:(?:a|b){1,10}){1,10}c", 0, "", "ab", "", 16},
      {"(?:a{5}){10}b", 0, "", "a", ""},
      {"(?:a|a?){50}b", 0, "", "a", "", 16},
      // counted repetitions of optional or alternating atoms, then more of the same
      {"(?:a?){9}a{9}b", 0, "", "a", ""},
      {"(?:a?){10}a{10}b", 0, "", "a", ""},
      {"(?:a|aa){10}b", 0, "", "a", ""},
      {"(?:\\w|\\d){10}!", 0, "", "a1", ""},
  };
  for (const Hostile& h : cases) {
    const std::string_view pattern =
        h.row > 0 ? detector_table()[static_cast<std::size_t>(h.row - 1)].regex.text() : h.pattern;
    auto re = regex::Regex::compile_counting_steps(pattern);
    ASSERT_TRUE(re.has_value()) << pattern;
    const std::string small = fill(h.head, h.unit, small_size / h.shrink, h.tail);
    const std::string large = fill(h.head, h.unit, 4 * small_size / h.shrink, h.tail);
    // A backtracking search may try every item of the pattern from every
    // start, so growth is judged from 16 units per byte upwards; PCRE2 skips
    // a search whose required character is missing on shorter texts only.
    const regex::SearchStats w_small = work_for(*re, small, 1024 * small.size());
    if (w_small.fast_path_steps > 1024 * small.size()) {
      ADD_FAILURE() << pattern << " over \"" << h.unit << "\": " << shown(w_small);
      continue;
    }
    const std::uint64_t base = std::max<std::uint64_t>(w_small.total(), 16 * small.size());
    const regex::SearchStats w_large = work_for(*re, large, 8 * base);
    if (std::getenv("VALDRIN_LINEAR_TRACE") != nullptr) {
      std::fprintf(stderr, "%s %d \"%.*s\": %s / %s\n", std::string(h.pattern).c_str(), h.row,
                   static_cast<int>(std::min<std::size_t>(h.unit.size(), 20)), h.unit.data(),
                   shown(w_small).c_str(), shown(w_large).c_str());
    }
    EXPECT_LE(w_large.total(), 8 * base)
        << (h.row > 0 ? "row " + std::to_string(h.row) : std::string(h.pattern)) << " over \""
        << h.unit << "\": " << shown(w_small) << ", then " << shown(w_large);
  }
}

// Counted groups whose copies can share out one stretch of text in several
// ways try every split from every start; where each copy must end on a
// character no copy starts with, the split is fixed.
TEST(LinearTime, CountedGroupsWithChoicesLeaveTheFastPath) {
  const struct {
    std::string_view pattern;
    bool fast;
  } cases[] = {
      {"(?:a?){9}a{9}b", false},      {"(?:a|aa){10}b", false}, {"(?:\\w|\\d){10}!", false},
      {"(?:a?){2}", false},           {"(?:ab|a){3}", false},   {"(?:1?[0-9]\\.){3}x", true},
      {"(?:(?:a|b)c){8}", true},      {"(?:ab){10}", true},     {"(?:a|aa)b", true},
      {"(?:[0-9]{1,3}\\.){3}", true},
  };
  for (const auto& c : cases) {
    auto re = regex::Regex::compile(c.pattern);
    ASSERT_TRUE(re.has_value()) << c.pattern;
    EXPECT_EQ(re->has_fast_path(), c.fast) << c.pattern;
  }
}

// The guard that keeps hostile patterns off the fast path must not take the
// rows off it: their speed depends on it.
TEST(LinearTime, EveryRowKeepsItsFastPath) {
  for (const Detector& d : detector_table()) EXPECT_TRUE(d.regex.get().has_fast_path()) << d.label;
}

}  // namespace
}  // namespace valdrin::core
