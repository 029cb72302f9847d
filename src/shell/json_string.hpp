// Writing a text as one JSON string: the standard escapes, UTF-8 left as is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace valdrin::shell {

// Appends `text` to `out` between double quotes, escaping `"`, `\` and the
// control characters below U+0020; every other byte is copied unchanged.
void append_json_string(std::string& out, std::string_view text);

[[nodiscard]] std::string json_string(std::string_view text);

// The bytes append_json_string writes for `text`, quotes included.
[[nodiscard]] std::size_t json_string_size(std::string_view text);

}  // namespace valdrin::shell
