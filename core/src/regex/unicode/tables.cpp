// Access to the generated Unicode tables: the fixed classes, case orbits and
// the \p{...} property lookup. Names are matched the way the syntax reference
// does it: loose matching (UAX44-LM3, plus a dropped "is" prefix), a bare name
// tried as a property name, then a general category, then a script.
// Tested by core/tests/regex/unicode/tables_test.cpp.
#include "regex/unicode/tables.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "regex/unicode/unicode_data.hpp"

namespace valdrin::core::regex::unicode {
namespace {

constexpr std::string_view property_not_found = "Unicode property not found";
constexpr std::string_view value_not_found = "Unicode property value not found";

CodePointSet to_set(const std::uint32_t* data, std::uint32_t count) {
  std::vector<CodePointRange> ranges;
  ranges.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) ranges.push_back({data[2 * i], data[2 * i + 1]});
  return CodePointSet(ranges);
}

CodePointSet to_set(const detail::RangeTable& t) {
  return to_set(t.data, t.count);
}

CodePointSet to_set(const detail::PropertyValue& v) {
  return to_set(detail::range_data + 2 * static_cast<std::size_t>(v.first), v.count);
}

bool in_table(const detail::RangeTable& t, char32_t cp) {
  // Index of the first range whose hi >= cp.
  std::uint32_t lo = 0;
  std::uint32_t hi = t.count;
  while (lo < hi) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    if (t.data[2 * mid + 1] < cp) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < t.count && t.data[2 * lo] <= cp;
}

constexpr std::array<bool, 128> ascii_word = [] {
  std::array<bool, 128> a{};
  for (int c = 0; c < 128; ++c) {
    a[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  return a;
}();

// One-element orbits of caseless code points point into identity blocks of
// 4096 code points, each allocated and filled on first use (a constant block
// would put 4.4 MB into the binary); the blocks are never written after that.
constexpr std::size_t block_size = 0x1000;
constexpr std::size_t block_count = (max_code_point + 1) / block_size;

std::vector<char32_t> make_identity_block(std::size_t block) {
  std::vector<char32_t> v(block_size);
  for (std::size_t i = 0; i < block_size; ++i) v[i] = static_cast<char32_t>(block * block_size + i);
  return v;
}

template <std::size_t B>
const char32_t* identity_block() {
  static const std::vector<char32_t> block = make_identity_block(B);
  return block.data();
}

template <std::size_t... B>
constexpr std::array<const char32_t* (*)(), sizeof...(B)> make_identity_blocks(
    std::index_sequence<B...>) {
  return {&identity_block<B>...};
}

constexpr auto identity_blocks = make_identity_blocks(std::make_index_sequence<block_count>{});

const detail::CaseEntry* find_case_entry(char32_t cp) {
  const detail::CaseEntry* end = detail::case_entries + detail::case_entry_count;
  const detail::CaseEntry* it =
      std::lower_bound(detail::case_entries, end, cp,
                       [](const detail::CaseEntry& e, char32_t v) { return e.cp < v; });
  return it != end && it->cp == cp ? it : nullptr;
}

// Loose matching of symbolic names: drop an "is" prefix, spaces, "_", "-" and
// every non-ASCII byte, lower-case the rest. A prefix "is" that leaves only
// "c" is the alias "isc" (ISO_Comment), not the category C.
std::string normalize_name(std::string_view name) {
  const bool starts_with_is =
      name.size() >= 2 && (name[0] == 'i' || name[0] == 'I') && (name[1] == 's' || name[1] == 'S');
  if (starts_with_is) name.remove_prefix(2);
  std::string out;
  out.reserve(name.size());
  for (char ch : name) {
    const auto b = static_cast<unsigned char>(ch);
    if (b == ' ' || b == '_' || b == '-' || b > 0x7F) continue;
    out.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : ch);
  }
  if (starts_with_is && out == "c") out = "isc";
  return out;
}

// The index an alias names, or -1.
long find_alias(const detail::Alias* aliases, std::size_t count, std::string_view norm) {
  const detail::Alias* end = aliases + count;
  const detail::Alias* it = std::lower_bound(
      aliases, end, norm,
      [](const detail::Alias& a, std::string_view v) { return std::string_view(a.alias) < v; });
  if (it == end || std::string_view(it->alias) != norm) return -1;
  return static_cast<long>(it->index);
}

long find_value(const detail::PropertyTable& t, std::string_view norm) {
  return find_alias(t.aliases, t.alias_count, norm);
}

// The long name of a property (any property of the database), or "".
std::string_view canonical_property(std::string_view norm) {
  const long i = find_alias(detail::property_names, detail::property_name_count, norm);
  return i < 0 ? std::string_view() : std::string_view(detail::property_long_names[i]);
}

Property make_property(CodePointSet set, std::string pcre2_name) {
  CodePointSet closed = set;
  closed.close_over_case();
  const bool case_closed = closed == set;
  return Property{std::move(set), std::move(pcre2_name), case_closed};
}

std::expected<Property, std::string> from_value(const detail::PropertyTable& t, long index) {
  if (index < 0) return std::unexpected(std::string(value_not_found));
  const detail::PropertyValue& v = t.values[index];
  if (!v.present) return std::unexpected(std::string(value_not_found));
  return make_property(to_set(v), v.pcre2_name);
}

std::expected<Property, std::string> lookup_binary(std::string_view name) {
  const std::string norm = normalize_name(name);
  // "cf", "sc" and "lc" also name properties (Case_Folding, Script,
  // Lowercase_Mapping), but alone they mean the general categories.
  if (norm != "cf" && norm != "sc" && norm != "lc") {
    const std::string_view canon = canonical_property(norm);
    if (!canon.empty()) {
      const detail::PropertyTable& t = detail::binary_property;
      const detail::PropertyValue* end = t.values + t.value_count;
      const detail::PropertyValue* it = std::lower_bound(
          t.values, end, canon, [](const detail::PropertyValue& v, std::string_view c) {
            return std::string_view(v.name) < c;
          });
      if (it == end || std::string_view(it->name) != canon) {
        return std::unexpected(std::string(property_not_found));
      }
      return make_property(to_set(*it), it->pcre2_name);
    }
  }
  if (const long i = find_value(detail::general_category, norm); i >= 0) {
    return from_value(detail::general_category, i);
  }
  if (const long i = find_value(detail::script, norm); i >= 0) {
    return from_value(detail::script, i);
  }
  return std::unexpected(std::string(property_not_found));
}

std::expected<Property, std::string> lookup_by_value(std::string_view name,
                                                     std::string_view value) {
  const std::string_view canon = canonical_property(normalize_name(name));
  const std::string norm = normalize_name(value);
  if (canon == "General_Category") {
    return from_value(detail::general_category, find_value(detail::general_category, norm));
  }
  if (canon == "Script") return from_value(detail::script, find_value(detail::script, norm));
  if (canon == "Script_Extensions") {
    return from_value(detail::script_extensions, find_value(detail::script_extensions, norm));
  }
  if (canon == "Age") {
    // Age=V6_0 means assigned in 6.0 or earlier.
    const long index = find_value(detail::age, norm);
    if (index < 0 || !detail::age.values[index].present) {
      return std::unexpected(std::string(value_not_found));
    }
    CodePointSet set;
    for (long i = 0; i <= index; ++i) set.add_set(to_set(detail::age.values[i]));
    return make_property(std::move(set), "");
  }
  const std::pair<std::string_view, const detail::PropertyTable*> segmentation[] = {
      {"Grapheme_Cluster_Break", &detail::grapheme_cluster_break},
      {"Sentence_Break", &detail::sentence_break},
      {"Word_Break", &detail::word_break},
  };
  for (const auto& [prop, table] : segmentation) {
    if (canon == prop) return from_value(*table, find_value(*table, norm));
  }
  return std::unexpected(std::string(property_not_found));
}

}  // namespace

const CodePointSet& word_class() {
  static const CodePointSet set = to_set(detail::word_ranges);
  return set;
}

bool is_word_char(char32_t cp) {
  if (cp < 0x80) return ascii_word[cp];
  return in_table(detail::word_ranges, cp);
}

const CodePointSet& white_space() {
  static const CodePointSet set = to_set(detail::white_space_ranges);
  return set;
}

const CodePointSet& decimal_digit() {
  static const CodePointSet set = to_set(detail::decimal_digit_ranges);
  return set;
}

std::span<const char32_t> case_orbit(char32_t cp) {
  if (const detail::CaseEntry* e = find_case_entry(cp)) {
    const std::uint16_t begin = detail::case_orbit_starts[e->orbit];
    const std::uint16_t end = detail::case_orbit_starts[e->orbit + 1];
    return {detail::case_orbit_members + begin, static_cast<std::size_t>(end - begin)};
  }
  if (cp > max_code_point) return {};
  return {identity_blocks[cp / block_size]() + cp % block_size, 1};
}

char32_t case_representative(char32_t cp) {
  if (const detail::CaseEntry* e = find_case_entry(cp)) {
    return detail::case_orbit_members[detail::case_orbit_starts[e->orbit]];
  }
  return cp;
}

std::expected<Property, std::string> lookup_property(std::string_view text, bool case_insensitive) {
  const auto closed = [case_insensitive](std::expected<Property, std::string> p) {
    if (p && case_insensitive && !p->case_closed) {
      p->set.close_over_case();
      p->pcre2_name.clear();
      p->case_closed = true;
    }
    return p;
  };
  if (const std::size_t ne = text.find("!="); ne != std::string_view::npos) {
    auto result = closed(lookup_by_value(text.substr(0, ne), text.substr(ne + 2)));
    if (!result) return result;
    result->set.negate();
    std::string& name = result->pcre2_name;
    if (!name.empty()) name = name[0] == '^' ? name.substr(1) : "^" + name;
    return result;
  }
  if (const std::size_t eq = text.find_first_of(":="); eq != std::string_view::npos) {
    return closed(lookup_by_value(text.substr(0, eq), text.substr(eq + 1)));
  }
  return closed(lookup_binary(text));
}

}  // namespace valdrin::core::regex::unicode
