#include "app/update/debug_escape.hpp"

#include <algorithm>
#include <span>

namespace valdrin::app {

bool escaped_in_debug_display(char32_t cp) {
  std::span<const detail::EscapedRange> ranges(detail::debug_escaped_ranges,
                                               detail::debug_escaped_range_count);
  auto it = std::upper_bound(ranges.begin(), ranges.end(), cp,
                             [](char32_t c, const detail::EscapedRange& r) { return c < r.first; });
  return it != ranges.begin() && cp <= std::prev(it)->last;
}

}  // namespace valdrin::app
