// UTF-8 helpers for the manifest reader.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace valdrin::app {

// Appends the UTF-8 encoding of `cp` (a Unicode scalar value).
void append_utf8(std::string& out, char32_t cp);

// Length of the well-formed UTF-8 sequence at the start of `s`, 0 if there is
// none (overlong forms, surrogates and values above U+10FFFF are not).
[[nodiscard]] std::size_t utf8_sequence_length(std::string_view s);

}  // namespace valdrin::app
