// A set of Unicode scalar values as sorted, disjoint, non-adjacent ranges.
// The class algebra of the expression syntax (union, intersection, difference,
// symmetric difference, complement, case closure) is computed on it.
// Tested by core/tests/regex/unicode/code_point_set_test.cpp.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace valdrin::core::regex::unicode {

inline constexpr char32_t max_code_point = 0x10FFFF;

struct CodePointRange {
  char32_t lo = 0;
  char32_t hi = 0;  // inclusive
  friend bool operator==(const CodePointRange&, const CodePointRange&) = default;
};

class CodePointSet {
 public:
  CodePointSet() = default;
  explicit CodePointSet(std::span<const CodePointRange> ranges);  // any order, may overlap

  void add(char32_t cp) { add_range(cp, cp); }
  void add_range(char32_t lo, char32_t hi);
  void add_set(const CodePointSet& other);

  void intersect_with(const CodePointSet& other);
  void subtract(const CodePointSet& other);
  void symmetric_difference_with(const CodePointSet& other);
  // Complement within 0..0x10FFFF. Surrogates (D800..DFFF) are never members.
  void negate();
  // Adds every code point that simple case folding equates with a member.
  void close_over_case();

  [[nodiscard]] bool contains(char32_t cp) const;  // binary search
  [[nodiscard]] bool empty() const { return ranges_.empty(); }
  [[nodiscard]] bool is_ascii() const { return ranges_.empty() || ranges_.back().hi < 0x80; }
  [[nodiscard]] std::span<const CodePointRange> ranges() const { return ranges_; }
  [[nodiscard]] std::size_t size() const;  // number of code points

  friend bool operator==(const CodePointSet&, const CodePointSet&) = default;

 private:
  void normalize();
  std::vector<CodePointRange> ranges_;
};

}  // namespace valdrin::core::regex::unicode
