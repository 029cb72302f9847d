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

TEST(Utf8, DecodesEachLength) {
  const std::pair<std::string_view, char32_t> rows[] = {
      {"a", U'a'},
      {"\xC3\xA9", 0xE9},
      {"\xE2\x82\xAC", 0x20AC},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF},
  };
  for (const auto& [text, cp] : rows) {
    EXPECT_EQ(utf8_code_point(text, utf8_sequence_length(text)), cp) << text;
  }
}

// The offset matters past the eight-byte ASCII steps too, and a sequence cut
// by the end of the text is invalid where it starts.
TEST(Utf8, FindsTheFirstInvalidByte) {
  const std::pair<std::string_view, std::size_t> rows[] = {
      {"", std::string_view::npos},
      {"plain ascii text, longer than eight", std::string_view::npos},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80 ok", std::string_view::npos},
      {"0123456789\x80", 10},
      {"0123456789abcdef\xED\xA0\x80", 16},
      {"abcdefgh\xC0\xAF", 8},
      {"\xE2\x82\xAC\xE2\x82", 3},
      {"abcdefg\xF4\x90\x80\x80xyz", 7},
  };
  for (const auto& [text, offset] : rows) {
    EXPECT_EQ(first_invalid_utf8(text), offset) << text;
    EXPECT_EQ(is_valid_utf8(text), offset == std::string_view::npos);
  }
}

TEST(Utf8, QuotesBytesWithControlAndInvalidBytesEscaped) {
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"w:body", "w:body"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {std::string_view("<\0w\0", 4), "<\\0w\\0"},
      {"a\x01"
       "b\x1F\x7F",
       "a\\x01b\\x1F\\x7F"},
      {"\t\n\r", "\\t\\n\\r"},
      {"\xFF\xFE<", "\\xFF\\xFE<"},
      {"\xE2\x82 cut", "\\xE2\\x82 cut"},
      {"back\\slash", "back\\slash"},
  };
  for (const auto& [bytes, quoted] : rows) EXPECT_EQ(quoted_bytes(bytes), quoted) << quoted;
}

}  // namespace
}  // namespace valdrin::core
