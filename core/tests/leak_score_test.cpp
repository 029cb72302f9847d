// leak_score: weights, the heaviest kind counted fully, repeats, clamping and
// rounding of halves away from zero.
#include <gtest/gtest.h>

#include <algorithm>

#include "test_util.hpp"
#include "valdrin/core/sanitize.hpp"

namespace valdrin::core {
namespace {

using K = FindingKind;

std::vector<Finding> of_kinds(const std::vector<K>& kinds) {
  std::vector<Finding> findings;
  std::uint64_t pos = 0;
  for (K k : kinds) {
    findings.push_back(found(k, pos, pos + 1));
    ++pos;
  }
  return findings;
}

TEST(LeakScore, Table) {
  const struct {
    std::vector<K> kinds;
    int expected;
  } cases[] = {
      {{}, 100},
      {{K::email}, 88},
      {{K::email, K::email}, 85},
      {{K::email, K::phone}, 85},
      {{K::private_key}, 10},
      {{K::private_key, K::api_key}, 0},  // penalty 103.75
      {{K::email, K::ip_address}, 86},    // 85.5
      {{K::ssn, K::ip_address}, 53},      // 52.5
      {{K::api_key, K::credential}, 31},  // equal weights, 31.25
      {{K::credential, K::api_key}, 31},
      {{K::custom}, 65},
      {{K::custom, K::email}, 62},
      {{K::jwt, K::credit_card, K::secret}, 43},  // 40 + 10 + 7.5 = 57.5 -> 42.5
      {std::vector<K>(34, K::email), 0},
      {std::vector<K>(30, K::ip_address), 3},  // 10 + 87
  };
  for (const auto& c : cases) {
    std::vector<Finding> findings = of_kinds(c.kinds);
    EXPECT_EQ(leak_score(findings), c.expected) << "with " << c.kinds.size() << " findings";
    std::reverse(findings.begin(), findings.end());
    EXPECT_EQ(leak_score(findings), c.expected) << "reversed";
  }
}

TEST(LeakScore, OnlyTheKindCounts) {
  const std::vector<Finding> a = {found(K::email, 0, 5), custom_found("x", 9, 20),
                                  found(K::ssn, 30, 41)};
  const std::vector<Finding> b = {found(K::ssn, 0, 0), found(K::email, 7, 9),
                                  Finding{K::custom, 1, 1, std::nullopt}};
  EXPECT_EQ(leak_score(a), leak_score(b));
  EXPECT_EQ(leak_score(a), 43);  // 45 + 3 + 8.75 = 56.75 -> 43.25
}

}  // namespace
}  // namespace valdrin::core
