// Parsing messages and precedence of semantic versions, including build
// metadata as the last tie-break.
#include "app/update/semver.hpp"

#include <gtest/gtest.h>

namespace valdrin::app {
namespace {

struct ParseRow {
  const char* text;
  const char* error;  // nullptr: parses
};

TEST(SemVer, ParsesOrNamesThePartThatFailed) {
  const ParseRow rows[] = {
      // accepted
      {"0.1.1", nullptr},
      {"1.2.3-rc.1+build.007", nullptr},
      {"1.0.0-0a.x-y", nullptr},
      {"18446744073709551615.0.0", nullptr},
      {"1.0.0+001", nullptr},
      // refused
      {"", "empty string, expected a semver version"},
      {"v1.2.3", "unexpected character 'v' while parsing major version number"},
      {"1", "unexpected end of input while parsing major version number"},
      {"1.2", "unexpected end of input while parsing minor version number"},
      {"1.2.", "unexpected end of input while parsing patch version number"},
      {"1.2.3 ", "unexpected character ' ' after patch version number"},
      {"1.2.x", "unexpected character 'x' while parsing patch version number"},
      {"1,2.3", "unexpected character ',' after major version number"},
      {"01.2.3", "invalid leading zero in major version number"},
      {"1.02.3", "invalid leading zero in minor version number"},
      {"1.2.3-01", "invalid leading zero in pre-release identifier"},
      {"18446744073709551616.0.0", "value of major version number exceeds u64::MAX"},
      {"1.2.3-", "empty identifier segment in pre-release identifier"},
      {"1.2.3+", "empty identifier segment in build metadata"},
      {"1.2.3-a..b", "empty identifier segment in pre-release identifier"},
      {"1.2.3-.a", "empty identifier segment in pre-release identifier"},
      {"1.2.3+a.", "empty identifier segment in build metadata"},
      {"1.2.3-a b", "unexpected character ' ' after pre-release identifier"},
      {"1.2.3+b_c", "unexpected character '_' after build metadata"},
      {"1.2.3\n", "unexpected character '\\n' after patch version number"},
      {"1.2.3é", "unexpected character 'é' after patch version number"},
  };
  for (const auto& row : rows) {
    auto v = parse_semver(row.text);
    if (row.error == nullptr) {
      EXPECT_TRUE(v.has_value()) << row.text << ": " << v.error();
    } else {
      ASSERT_FALSE(v.has_value()) << row.text;
      EXPECT_EQ(v.error(), row.error) << row.text;
    }
  }
}

TEST(SemVer, OrdersByPrecedenceThenBuildMetadata) {
  // Each row: a < b.
  const std::pair<const char*, const char*> ascending[] = {
      {"0.1.0", "0.1.1"},
      {"0.1.1-rc.1", "0.1.1"},
      {"0.1.1", "0.10.0"},
      {"0.9.9", "0.10.0"},
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
      {"1.0.0-alpha.beta", "1.0.0-beta"},
      {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-rc.1", "1.0.0"},
      {"1.0.0-a", "1.0.0-ab"},
      {"0.1.1", "0.1.1+anything"},
      {"0.1.1+1", "0.1.1+a"},
      {"0.1.1+2", "0.1.1+10"},
      {"0.1.1+1", "0.1.1+01"},
      {"0.1.1+a", "0.1.1+a.b"},
      {"0.1.1+a", "0.1.1+ab"},
      {"1.0.0-rc.1+zzz", "1.0.0"},
  };
  for (auto [a, b] : ascending) {
    auto va = parse_semver(a);
    auto vb = parse_semver(b);
    ASSERT_TRUE(va && vb) << a << " " << b;
    EXPECT_EQ(compare_semver(*va, *vb), std::strong_ordering::less) << a << " < " << b;
    EXPECT_EQ(compare_semver(*vb, *va), std::strong_ordering::greater) << b << " > " << a;
  }
  auto v = parse_semver("1.2.3-rc.1+b.01");
  ASSERT_TRUE(v);
  EXPECT_EQ(compare_semver(*v, *v), std::strong_ordering::equal);
}

}  // namespace
}  // namespace valdrin::app
