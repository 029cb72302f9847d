// The detector table: levels, kinds and rows, each row's expression on the
// cases that pin its meaning, compilation only on first use, a fatal end for a
// built-in text that does not compile, and several threads on first use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <latch>
#include <thread>

#include "test_util.hpp"
#include "valdrin/core/detect.hpp"
#include "valdrin/core/sanitize.hpp"

namespace valdrin::core {
namespace {

using K = FindingKind;

// One finding of every built-in kind, none overlapping another.
constexpr std::string_view one_of_each =
    "mail bob@example.com key sk-live-abc123XYZ call 555-123-4567 ssn 123-45-6789 "
    "jwt eyJhbGciOiJIUzI1.eyJzdWIiOiIxMjM0.SflKxwRJSMeKKF2Q card 4111 1111 1111 1111 "
    "ip 10.1.2.3 -----BEGIN RSA PRIVATE KEY-----\nMIIB\n-----END RSA PRIVATE KEY----- "
    "password: hunter2hunter2 blob QWxhZGRpbjpvcGVuIHNlc2FtZQ99";

std::vector<K> kinds_found(std::uint8_t sensitivity) {
  std::vector<K> kinds;
  for (const Finding& f : scan(one_of_each, sensitivity, {})) kinds.push_back(f.type);
  std::sort(kinds.begin(), kinds.end());
  return kinds;
}

TEST(DetectorTable, SensitivitySelectsRowsByLevel) {
  const std::vector<K> level0 = {K::email, K::api_key};
  const std::vector<K> level1 = {K::email, K::api_key,     K::phone,      K::ssn,
                                 K::jwt,   K::credit_card, K::ip_address, K::private_key};
  std::vector<K> level2 = level1;
  level2.push_back(K::credential);
  level2.push_back(K::secret);
  std::sort(level2.begin(), level2.end());
  const struct {
    std::uint8_t sensitivity;
    std::uint8_t level;
    std::vector<K> kinds;
  } cases[] = {{0, 0, level0},  {33, 0, level0},  {34, 1, level1}, {66, 1, level1},
               {67, 2, level2}, {100, 2, level2}, {255, 2, level2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "sensitivity " << int(c.sensitivity));
    EXPECT_EQ(sensitivity_level(c.sensitivity), c.level);
    std::vector<K> expected = c.kinds;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(kinds_found(c.sensitivity), expected);
  }
}

TEST(DetectorTable, OrdinalsAreNotRowOrder) {
  const auto& table = detector_table();
  EXPECT_EQ(static_cast<int>(K::credential), 3);
  EXPECT_EQ(table[8].kind, K::credential);
  EXPECT_EQ(static_cast<int>(K::secret), 9);
  EXPECT_EQ(table[9].kind, K::secret);
  EXPECT_EQ(static_cast<int>(K::custom), 10);
  EXPECT_TRUE(std::none_of(table.begin(), table.end(),
                           [](const Detector& d) { return d.kind == K::custom; }));
  // Only the credential row reports a group, only the secret row validates.
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].capture_group, i == 8 ? 1u : 0u) << "row " << i + 1;
    EXPECT_EQ(table[i].validator != nullptr, i == 9) << "row " << i + 1;
  }
}

TEST(DetectorTable, HasDigitAndLetter) {
  const struct {
    std::string_view text;
    bool expected;
  } cases[] = {
      {"", false},
      {"abcdefXYZ", false},
      {"0123456789", false},
      {"a1", true},
      {"1a", true},
      {"----7----Q----", true},
      {"\u00e9"
       "1234",
       false},                     // an accented letter is no ASCII letter
      {"\u0661\u0662abc", false},  // Arabic-Indic digits are no ASCII digits
  };
  for (const auto& c : cases) EXPECT_EQ(has_digit_and_letter(c.text), c.expected) << c.text;
}

// Each row alone, through collect_matches with the row's own settings.
TEST(DetectorTable, RowExpressions) {
  const std::string two_keys =
      "-----BEGIN PRIVATE KEY-----\nAAA\n-----END PRIVATE KEY-----\ntext\n"
      "-----BEGIN EC PRIVATE KEY-----\nBBB\n-----END EC PRIVATE KEY-----";
  const struct {
    std::size_t row;  // 1-based, as in the table
    std::string text;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  } cases[] = {
      // credential: only the value after the keyword
      {9, "password: abcdefgh123456", {{10, 24}}},
      {9, "PASSWORD=abcdefghij", {{9, 19}}},
      {9, "password: abcdefghi", {}},
      {9, "api_keys \"abcdefghij\"", {{10, 20}}},
      {9, "to\u212Aen: abcdefghij", {{9, 19}}},  // Kelvin sign folds to k
      // private key: the lazy body stops at the first END line
      {8, two_keys, {{0, 57}, {63, 126}}},
      {8, "-----BEGIN PRIVATE KEY-----\nno end", {}},
      // IP address: an octet above 255 spoils the whole address
      {7, "192.168.1.1", {{0, 11}}},
      {7, "10.0.0.256", {}},
      // phone with parentheses, card in four groups
      {3, "(555) 123-4567", {{0, 14}}},
      {6, "4111 1111 1111 1111", {{0, 19}}},
      // API key: hyphens and at least six characters after the second one
      {2, "sk-live-abc123", {{0, 14}}},
      {2, "sk_live_abc123", {}},
      {2, "sk-live-abc12", {}},
      {2, "AKIAABCDEFGHIJKLMNOP", {{0, 20}}},
      // secret: the validator wants an ASCII digit and letter
      {10, "abcdefghijklmnopqrstuvwxyz", {}},
      {10, "abcdefghijklmnopqrstuvwxy1", {{0, 26}}},
      {1, "x bob.smith+tag@mail.example.org y", {{2, 32}}},
  };
  const auto& table = detector_table();
  for (const auto& c : cases) {
    const Detector& row = table[c.row - 1];
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    for (const Finding& f :
         collect_matches(row.regex.get(), row.kind, c.text, row.capture_group, row.validator)) {
      EXPECT_EQ(f.type, row.kind);
      EXPECT_FALSE(f.customLabel);
      spans.emplace_back(f.start, f.end);
    }
    EXPECT_EQ(spans, c.spans) << "row " << c.row << " on: " << c.text;
  }
}

// Death tests re-run this binary for the one test ("threadsafe"), so the child
// starts with an empty table whatever ran before in the parent.
class FirstUse : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Exit code: bit i set when row i + 1 has been compiled.
[[noreturn]] void exit_with_compiled_rows() {
  int bits = 0;
  const auto& table = detector_table();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].regex.compile_count() != 0) bits |= 1 << i;
  }
  std::_Exit(bits > 0xFE ? 0xFF : bits);
}

TEST_F(FirstUse, RowsCompileOnlyWhenARunNeedsThem) {
  // Level 0 compiles rows 1 and 2 only.
  EXPECT_EXIT(
      {
        (void)scan("bob@example.com", 0, {});
        exit_with_compiled_rows();
      },
      testing::ExitedWithCode(0b11), "");
  // The leak score reads weights and compiles nothing.
  EXPECT_EXIT(
      {
        const Finding f = found(K::email, 0, 1);
        if (leak_score(std::span(&f, 1)) != 88) std::_Exit(99);
        exit_with_compiled_rows();
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(FirstUse, ThreadsScanningAtOnceShareOneCompilation) {
  EXPECT_EXIT(
      {
        constexpr int threads = 8;
        std::latch start(threads);
        std::vector<std::vector<Finding>> results(threads);
        std::vector<std::jthread> pool;
        for (int t = 0; t < threads; ++t) {
          pool.emplace_back([&, t] {
            start.arrive_and_wait();
            results[t] = scan(std::string(one_of_each), 100, {});
          });
        }
        pool.clear();
        const std::vector<Finding> single = scan(one_of_each, 100, {});
        bool ok = single.size() == 10;
        for (const auto& r : results) ok = ok && r == single;
        for (const Detector& d : detector_table()) ok = ok && d.regex.compile_count() == 1;
        std::_Exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(DetectorTableDeathTest, BuiltInTextThatDoesNotCompileEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH((void)compile_builtin("(unclosed"), "built-in expression does not compile");
}

}  // namespace
}  // namespace valdrin::core
