// Which characters a debugging display writes as \u{...} when it shows one
// character in quotes: grapheme extenders and everything not printable.
#pragma once

#include <cstddef>

namespace valdrin::app {

[[nodiscard]] bool escaped_in_debug_display(char32_t cp);

namespace detail {
struct EscapedRange {
  char32_t first;
  char32_t last;
};
// Sorted, disjoint; generated from the Unicode data.
extern const EscapedRange debug_escaped_ranges[];
extern const std::size_t debug_escaped_range_count;
}  // namespace detail

}  // namespace valdrin::app
