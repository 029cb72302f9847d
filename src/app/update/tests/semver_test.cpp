// Parsing messages and precedence of semantic versions, including build
// metadata as the last tie-break.
#include "app/update/semver.hpp"

#include <gtest/gtest.h>

#include "valdrin/core/utf8.hpp"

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

TEST(SemVer, UnexpectedCharacterIsEscapedLikeADebugDisplay) {
  // Grapheme extenders and characters that are not printable (unassigned,
  // controls, format, private use, separators but the space) as \u{...};
  // everything else as itself.
  const std::pair<char32_t, const char*> escaped[] = {
      {0x7F, "7f"},       {0x85, "85"},         {0xA0, "a0"},       {0xAD, "ad"},
      {0x300, "300"},     {0x378, "378"},       {0x483, "483"},     {0x591, "591"},
      {0x600, "600"},     {0x61C, "61c"},       {0x64B, "64b"},     {0x93C, "93c"},
      {0xE31, "e31"},     {0x1680, "1680"},     {0x180E, "180e"},   {0x1AB0, "1ab0"},
      {0x2000, "2000"},   {0x200B, "200b"},     {0x200D, "200d"},   {0x2028, "2028"},
      {0x2029, "2029"},   {0x2060, "2060"},     {0x2066, "2066"},   {0x20DD, "20dd"},
      {0x3000, "3000"},   {0xE000, "e000"},     {0xFE0F, "fe0f"},   {0xFEFF, "feff"},
      {0xFFFF, "ffff"},   {0x1D173, "1d173"},   {0xE0001, "e0001"}, {0xE0100, "e0100"},
      {0xF0000, "f0000"}, {0x10FFFF, "10ffff"},
  };
  for (auto [cp, hex] : escaped) {
    std::string text = "1.2.3";
    core::append_utf8(text, cp);
    EXPECT_EQ(parse_semver(text).error(),
              std::string("unexpected character '\\u{") + hex + "}' after patch version number")
        << hex;
  }
  for (char32_t cp : {U'\u00A1', U'\u00E9', U'\u0391', U'\u0E01', U'\u20AC', U'\u4E2D', U'\uFFFD',
                      U'\U0001F600', U'\U00020000'}) {
    std::string text = "1.2.3";
    std::string shown;
    core::append_utf8(shown, cp);
    text += shown;
    EXPECT_EQ(parse_semver(text).error(),
              "unexpected character '" + shown + "' after patch version number")
        << static_cast<unsigned>(cp);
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
