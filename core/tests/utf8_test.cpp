// UTF-8 encoding (with U+FFFD for what cannot be encoded) and the length of a
// well-formed sequence, at the edges of each form.
#include "valdrin/core/utf8.hpp"

#include <gtest/gtest.h>

namespace valdrin::core {
namespace {

TEST(Utf8, EncodesEachLengthAndReplacesTheUnencodable) {
  const std::pair<char32_t, std::string> rows[] = {
      {U'\0', std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"},
  };
  for (const auto& [cp, bytes] : rows) {
    std::string out;
    append_utf8(out, cp);
    EXPECT_EQ(out, bytes) << std::hex << static_cast<unsigned>(cp);
  }
}

TEST(Utf8, MeasuresOnlyWellFormedSequences) {
  const std::pair<std::string_view, std::size_t> rows[] = {
      {"a", 1},
      {"\xC3\xA9x", 2},
      {"\xE2\x82\xAC", 3},
      {"\xF0\x9F\x98\x80", 4},
      {"", 0},
      {"\x80", 0},              // lone continuation byte
      {"\xC0\xAF", 0},          // overlong
      {"\xE0\x80\xAF", 0},      // overlong
      {"\xED\xA0\x80", 0},      // surrogate
      {"\xF4\x90\x80\x80", 0},  // above U+10FFFF
      {"\xE2\x82", 0},          // cut short
      {"\xF5\x80\x80\x80", 0},
  };
  for (const auto& [text, length] : rows) EXPECT_EQ(utf8_sequence_length(text), length);
}

}  // namespace
}  // namespace valdrin::core
