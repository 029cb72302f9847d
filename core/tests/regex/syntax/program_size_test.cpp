// The size limit at its boundary: for families of counted repetitions, the
// largest count that still fits, against the count at which the reference
// engine starts refusing, to the count (both know Unicode 14.0).
#include "regex/syntax/program_size.hpp"

#include <gtest/gtest.h>

#include <string>

#include "regex/syntax/parse.hpp"
#include "valdrin/core/regex.hpp"

namespace valdrin::core::regex::syntax {
namespace {

bool fits(std::string pattern) {
  auto ast = parse(pattern);
  EXPECT_TRUE(ast.has_value()) << pattern;
  return ast && fits_size_limit(*ast, size_limit);
}

std::string with_count(std::string_view head, std::uint64_t n, std::string_view tail = "") {
  return std::string(head) + "{" + std::to_string(n) + "}" + std::string(tail);
}

TEST(ProgramSize, LargestCountThatFitsMatchesTheReference) {
  struct Family {
    std::string_view head;
    std::uint64_t largest;  // the reference's largest count that compiles
  };
  static constexpr Family families[] = {
      {"\\w", 89},           {"\\pL", 106},         {"\\d", 1568},        {"\\W", 97},
      {"(?:\\w+\\s)", 87},   {"\\s", 10240},        {".", 8857},          {"[\\s\\S]", 9363},
      {"(?s:.)", 9363},      {"\\p{Greek}", 2155},  {"\\p{Han}", 1970},   {"(a|b)", 65536},
      {"(?:a|b|c)", 65531},  {"a", 327656},         {"[a-z]", 262144},    {"(?i)a", 109219},
      {"(?i)k", 46808},      {"\\x{10000}", 81914}, {"(?:a?)", 163828},   {"\\b", 327656},
      {"(?:)", 327656},      {"(?-u:\\S)", 65532},  {"(?-u:\\W)", 36407}, {"(?i-u:\\W)", 36407},
      {"(?-u:\\D)", 109219},
  };
  for (const Family& f : families) {
    EXPECT_TRUE(fits(with_count(f.head, f.largest))) << f.head;
    EXPECT_FALSE(fits(with_count(f.head, f.largest + 1))) << f.head;
  }
}

TEST(ProgramSize, AnchorsGroupsAndBoundedCounts) {
  // An anchored start needs no unanchored prefix; saves count once per group.
  EXPECT_TRUE(fits(with_count("(?m)^a", 327655)));
  EXPECT_FALSE(fits(with_count("(?m)^a", 327656)));
  EXPECT_TRUE(fits(with_count("(a)(?:b|c)?x", 327651)));
  EXPECT_FALSE(fits(with_count("(a)(?:b|c)?x", 327652)));
  // Bounded and open counts copy the body as often as their largest count.
  EXPECT_FALSE(fits("[\\s\\S]{1,10000}z"));
  EXPECT_TRUE(fits("[\\s\\S]{1,9000}z"));
  EXPECT_FALSE(fits("(?:a{1000}){650}"));
  EXPECT_TRUE(fits("(?:a{1000}){300}"));
  EXPECT_FALSE(fits("\\w{100}"));
  EXPECT_FALSE(fits("\\w{100,}"));
  EXPECT_TRUE(fits("\\w{80,}"));
  // Counts far beyond the limit are refused without counting them out.
  EXPECT_FALSE(fits("(?:(?:a{65535}){65535}){65535}"));
  EXPECT_FALSE(fits("(?:(?:){65535}){65535}"));
}

}  // namespace
}  // namespace valdrin::core::regex::syntax
