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

}  // namespace valdrin::core
