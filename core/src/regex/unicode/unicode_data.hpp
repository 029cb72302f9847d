// Internal view of the generated tables in unicode_data.cpp. Only the files of
// this directory include it; everyone else goes through tables.hpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace valdrin::core::regex::unicode::detail {

// All range tables back to back: range i is range_data[2 i] .. range_data[2 i + 1].
extern const std::uint32_t range_data[];

// A set as `count` inclusive ranges (lo, hi pairs), ascending, disjoint and
// non-adjacent.
struct RangeTable {
  const std::uint32_t* data;
  std::uint32_t count;
};

extern const RangeTable word_ranges;
extern const RangeTable white_space_ranges;
extern const RangeTable decimal_digit_ranges;

// One value of an enumerated property (or one boolean property). `present` is
// false for a value that has a name but no code points in the data (Unknown,
// Katakana_Or_Hiragana, ...), which the syntax reports as an unknown value.
struct PropertyValue {
  const char* name;
  std::uint32_t first;  // index of its first range in range_data
  std::uint32_t count;
  bool present;
  const char* pcre2_name;  // "" when PCRE2 has no property with the same members
};
// A loosely normalised name and the index of what it names.
struct Alias {
  const char* alias;
  std::uint32_t index;
};
// Values sorted by name (age: in version order), aliases sorted by alias.
struct PropertyTable {
  const PropertyValue* values;
  std::size_t value_count;
  const Alias* aliases;
  std::size_t alias_count;
};

extern const PropertyTable general_category;  // incl. the groups, ASCII, Any, Assigned
extern const PropertyTable script;
extern const PropertyTable script_extensions;  // same names and aliases as script
extern const PropertyTable binary_property;
extern const PropertyTable age;  // each version alone
extern const PropertyTable grapheme_cluster_break;
extern const PropertyTable sentence_break;
extern const PropertyTable word_break;

// Every property of PropertyAliases.txt: loose alias -> index into
// property_long_names.
extern const Alias* const property_names;
extern const std::size_t property_name_count;
extern const char* const* const property_long_names;

// Simple case folding (CaseFolding.txt, statuses C and S) as orbits: orbit i is
// case_orbit_members[case_orbit_starts[i] .. case_orbit_starts[i + 1]),
// ascending. Only code points with at least one partner are listed.
extern const char32_t case_orbit_members[];
extern const std::uint16_t case_orbit_starts[];
extern const std::size_t case_orbit_count;
// Every member of an orbit with its orbit index, ascending by code point.
struct CaseEntry {
  std::uint32_t cp;
  std::uint32_t orbit;
};
extern const CaseEntry case_entries[];
extern const std::size_t case_entry_count;

}  // namespace valdrin::core::regex::unicode::detail
