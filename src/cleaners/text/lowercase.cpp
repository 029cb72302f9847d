// Full lower-casing: decode UTF-8 strictly, map each code point through the
// generated table (lowercase_table.cpp), and apply the one
// context rule that is unconditional in SpecialCasing.txt, the final sigma.
// Tested by src/cleaners/tests/text/document_text_test.cpp.
#include "cleaners/text/lowercase.hpp"
#include "valdrin/core/utf8.hpp"

#include <algorithm>
#include <span>
#include <vector>

namespace valdrin::cleaners {

namespace {

constexpr char32_t capital_sigma = 0x3A3;
constexpr char32_t final_sigma = 0x3C2;

bool in_ranges(std::span<const detail::CodePointRange> ranges, char32_t c) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                             [](char32_t v, const detail::CodePointRange& r) { return v < r.low; });
  return it != ranges.begin() && c <= std::prev(it)->high;
}

bool is_cased(char32_t c) {
  return in_ranges({detail::cased_ranges, detail::cased_range_count}, c);
}
bool is_case_ignorable(char32_t c) {
  return in_ranges({detail::case_ignorable_ranges, detail::case_ignorable_range_count}, c);
}

// Strict decoding: no overlong forms, no surrogates, nothing above U+10FFFF.
std::optional<std::vector<char32_t>> decode(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = core::utf8_sequence_length(text.substr(i, 4));
    if (length == 0) return std::nullopt;
    out.push_back(core::utf8_code_point(text.substr(i), length));
    i += length;
  }
  return out;
}

// A cased letter before position i and none after it, case-ignorable code
// points skipped on both sides.
bool ends_word(const std::vector<char32_t>& cps, std::size_t i) {
  bool before = false;
  for (std::size_t k = i; k-- > 0;) {
    if (is_case_ignorable(cps[k])) continue;
    before = is_cased(cps[k]);
    break;
  }
  if (!before) return false;
  for (std::size_t k = i + 1; k < cps.size(); ++k) {
    if (is_case_ignorable(cps[k])) continue;
    return !is_cased(cps[k]);
  }
  return true;
}

}  // namespace

std::optional<std::string> lowercase_utf8(std::string_view text) {
  auto cps = decode(text);
  if (!cps) return std::nullopt;
  std::span<const detail::LowercaseEntry> table{detail::lowercase_entries,
                                                detail::lowercase_entry_count};
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < cps->size(); ++i) {
    char32_t c = (*cps)[i];
    if (c == capital_sigma && ends_word(*cps, i)) {
      core::append_utf8(out, final_sigma);
      continue;
    }
    auto it = std::lower_bound(
        table.begin(), table.end(), c,
        [](const detail::LowercaseEntry& e, char32_t v) { return e.code_point < v; });
    if (it == table.end() || it->code_point != c) {
      core::append_utf8(out, c);
      continue;
    }
    for (char32_t lower : it->lower) {
      if (lower != 0) core::append_utf8(out, lower);
    }
  }
  return out;
}

}  // namespace valdrin::cleaners
