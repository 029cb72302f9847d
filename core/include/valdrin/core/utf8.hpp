// UTF-8 encoding and checking, shared by every reader and writer of text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace valdrin::core {

// Appends the UTF-8 form of `cp`; a surrogate or a value above U+10FFFF is
// written as U+FFFD.
void append_utf8(std::string& out, char32_t cp);

// Length of the well-formed UTF-8 sequence at the start of `s`, 0 if there is
// none (overlong forms, surrogates and values above U+10FFFF are not).
[[nodiscard]] std::size_t utf8_sequence_length(std::string_view s);

// The code point of the well-formed sequence of `length` bytes at the start
// of `s` (a length utf8_sequence_length gave).
[[nodiscard]] char32_t utf8_code_point(std::string_view s, std::size_t length);

// The offset of the first byte that does not start a well-formed sequence,
// or npos for well-formed text.
[[nodiscard]] std::size_t first_invalid_utf8(std::string_view s);

// Bytes of a file as a message may quote them: control bytes ("\0",
// "\t", "\x01", ...) and bytes outside well-formed UTF-8 ("\xFF") are
// escaped, so a message never carries them raw.
[[nodiscard]] std::string quoted_bytes(std::string_view bytes);

[[nodiscard]] inline bool is_valid_utf8(std::string_view s) {
  return first_invalid_utf8(s) == std::string_view::npos;
}

// `bytes` with each maximal prefix of a sequence that cannot be completed
// replaced by one U+FFFD, as the Unicode standard recommends.
[[nodiscard]] std::string lossy_utf8(std::string_view bytes);

}  // namespace valdrin::core
