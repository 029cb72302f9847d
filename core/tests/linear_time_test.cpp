// Every row and a set of hostile custom patterns over inputs built to make a
// backtracking search re-read the text: the time over four times the text may
// grow at most 16-fold (linear growth is 4-fold; a quadratic search would be
// 16-fold and more). Under the sanitizers the texts are a sixteenth as long.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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

// Times shorter than this are noise; growth is judged from it upwards.
constexpr double floor_seconds = 0.01;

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

double seconds_for(const regex::Regex& re, const std::string& text) {
  double best = 1e30;
  for (int i = 0; i < 2; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    std::size_t found = 0;
    re.for_each_match(text, [&](const regex::Captures&) {
      ++found;
      return true;
    });
    best = std::min(best,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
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
  };
  const auto& table = detector_table();
  for (const Hostile& h : cases) {
    std::optional<regex::Regex> custom;
    const regex::Regex* re = nullptr;
    if (h.row > 0) {
      re = &table[static_cast<std::size_t>(h.row - 1)].regex.get();
    } else {
      auto compiled = regex::Regex::compile(h.pattern);
      ASSERT_TRUE(compiled.has_value()) << h.pattern;
      custom = std::move(*compiled);
      re = &*custom;
    }
    const std::string small = fill(h.head, h.unit, small_size / h.shrink, h.tail);
    const std::string large = fill(h.head, h.unit, 4 * small_size / h.shrink, h.tail);
    const double t_small = std::max(seconds_for(*re, small), floor_seconds);
    const double t_large = seconds_for(*re, large);
    if (std::getenv("VALDRIN_LINEAR_TRACE") != nullptr) {
      std::fprintf(stderr, "%s %d \"%.*s\": %.4f %.4f\n", std::string(h.pattern).c_str(), h.row,
                   static_cast<int>(std::min<std::size_t>(h.unit.size(), 20)), h.unit.data(),
                   t_small, t_large);
    }
    EXPECT_LE(t_large, 16 * t_small)
        << (h.row > 0 ? "row " + std::to_string(h.row) : std::string(h.pattern)) << " over \""
        << h.unit << "\": " << t_small << " s, then " << t_large << " s";
  }
}

// The guard that keeps hostile patterns off the fast path must not take the
// rows off it: their speed depends on it.
TEST(LinearTime, EveryRowKeepsItsFastPath) {
  for (const Detector& d : detector_table()) EXPECT_TRUE(d.regex.get().has_fast_path()) << d.label;
}

}  // namespace
}  // namespace valdrin::core
