// Unicode data the expression engine needs, Unicode 14.0 as PCRE2 10.42 knows
// it (Debian's unicode-data without the code points assigned later). The generated tables live in
// unicode_data.cpp; this header is the only way in. Tested by
// core/tests/regex/unicode/tables_test.cpp.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "regex/unicode/code_point_set.hpp"

namespace valdrin::core::regex::unicode {

// Word characters: Alphabetic, marks (M), decimal digits (Nd), connector
// punctuation (Pc) and the join controls.
[[nodiscard]] const CodePointSet& word_class();
[[nodiscard]] bool is_word_char(char32_t cp);       // fast path of word_class().contains
[[nodiscard]] const CodePointSet& white_space();    // White_Space
[[nodiscard]] const CodePointSet& decimal_digit();  // Nd

// The code points that simple case folding equates with `cp`, `cp` included,
// in ascending order (one element for caseless code points, none above
// 0x10FFFF). The span stays valid for the whole run of the program.
[[nodiscard]] std::span<const char32_t> case_orbit(char32_t cp);
// The smallest member of case_orbit(cp): two code points match each other
// under simple case folding exactly when their representatives are equal.
[[nodiscard]] char32_t case_representative(char32_t cp);

// A property as written inside \p{...}: "Greek", "sc=Greek", "scx:Greek",
// "Lu", "gc=Letter", "Alphabetic", "White_Space", "Any", "ASCII", "Assigned",
// ... Names and values match loosely (case, spaces, "_" and "-" ignored), as
// the syntax reference describes.
struct Property {
  CodePointSet set;
  // The same set in PCRE2 10.42 syntax without the \p{ } braces (e.g. "Lu",
  // "sc=Greek", "Alphabetic"), empty when PCRE2 has no equivalent property.
  std::string pcre2_name;
  // True when close_over_case() leaves `set` unchanged.
  bool case_closed = false;
};

// nullopt (with a reason for the error text) when the name or value is unknown.
// `case_insensitive` closes the set over case before a "!=" negates it, so
// \p{X!=Y} and \P{X=Y} are one class under (?i).
[[nodiscard]] std::expected<Property, std::string> lookup_property(std::string_view text,
                                                                   bool case_insensitive = false);

}  // namespace valdrin::core::regex::unicode
