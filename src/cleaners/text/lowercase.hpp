// Full Unicode lower-casing of a UTF-8 text, for the extension keys of file
// names: the one-to-many mappings and the final-sigma rule included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace valdrin::cleaners {

// Nothing when `text` is not well-formed UTF-8.
[[nodiscard]] std::optional<std::string> lowercase_utf8(std::string_view text);

namespace detail {

struct LowercaseEntry {
  char32_t code_point;
  char32_t lower[3];  // unused places are 0
};

struct CodePointRange {
  char32_t low;
  char32_t high;
};

extern const LowercaseEntry lowercase_entries[];
extern const std::size_t lowercase_entry_count;
extern const CodePointRange cased_ranges[];
extern const std::size_t cased_range_count;
extern const CodePointRange case_ignorable_ranges[];
extern const std::size_t case_ignorable_range_count;

}  // namespace detail
}  // namespace valdrin::cleaners
