// CodePointSet: sorted, disjoint, non-adjacent inclusive ranges. Binary
// operations walk both range lists once; case closure visits every case orbit
// of the generated folding table and adds the whole orbit when one member is in.
// Tested by core/tests/regex/unicode/code_point_set_test.cpp.
#include "regex/unicode/code_point_set.hpp"

#include <algorithm>

#include "regex/unicode/unicode_data.hpp"

namespace valdrin::core::regex::unicode {
namespace {

constexpr char32_t surrogate_lo = 0xD800;
constexpr char32_t surrogate_hi = 0xDFFF;

// Appends [lo, hi] to a list that is sorted by lo and whose last range ends
// before lo would need merging; merges with the last range when they touch.
void append_merged(std::vector<CodePointRange>& out, char32_t lo, char32_t hi) {
  if (!out.empty() && lo <= out.back().hi + 1) {
    out.back().hi = std::max(out.back().hi, hi);
  } else {
    out.push_back({lo, hi});
  }
}

}  // namespace

CodePointSet::CodePointSet(std::span<const CodePointRange> ranges)
    : ranges_(ranges.begin(), ranges.end()) {
  normalize();
}

void CodePointSet::normalize() {
  std::vector<CodePointRange> in;
  in.reserve(ranges_.size());
  for (CodePointRange r : ranges_) {
    if (r.lo > r.hi || r.lo > max_code_point) continue;
    r.hi = std::min(r.hi, max_code_point);
    in.push_back(r);
  }
  std::sort(in.begin(), in.end(),
            [](const CodePointRange& a, const CodePointRange& b) { return a.lo < b.lo; });
  std::vector<CodePointRange> out;
  out.reserve(in.size() + 1);
  for (const CodePointRange& r : in) {
    // Split around the surrogates, which are never members.
    if (r.hi < surrogate_lo || r.lo > surrogate_hi) {
      append_merged(out, r.lo, r.hi);
      continue;
    }
    if (r.lo < surrogate_lo) append_merged(out, r.lo, surrogate_lo - 1);
    if (r.hi > surrogate_hi) append_merged(out, surrogate_hi + 1, r.hi);
  }
  ranges_ = std::move(out);
}

void CodePointSet::add_range(char32_t lo, char32_t hi) {
  if (lo > hi || lo > max_code_point) return;
  hi = std::min(hi, max_code_point);
  if (lo >= surrogate_lo && hi <= surrogate_hi) return;
  if (lo < surrogate_lo && hi > surrogate_hi) {
    add_range(lo, surrogate_lo - 1);
    add_range(surrogate_hi + 1, hi);
    return;
  }
  if (lo >= surrogate_lo && lo <= surrogate_hi) lo = surrogate_hi + 1;
  if (hi >= surrogate_lo && hi <= surrogate_hi) hi = surrogate_lo - 1;
  // First range that could touch [lo, hi]: the first whose hi + 1 >= lo.
  auto first = std::lower_bound(ranges_.begin(), ranges_.end(), lo,
                                [](const CodePointRange& r, char32_t v) { return r.hi + 1 < v; });
  auto last = first;
  while (last != ranges_.end() && last->lo <= hi + 1) ++last;
  if (first == last) {
    ranges_.insert(first, {lo, hi});
    return;
  }
  first->lo = std::min(first->lo, lo);
  first->hi = std::max((last - 1)->hi, hi);
  ranges_.erase(first + 1, last);
}

void CodePointSet::add_set(const CodePointSet& other) {
  if (other.ranges_.empty()) return;
  if (ranges_.empty()) {
    ranges_ = other.ranges_;
    return;
  }
  std::vector<CodePointRange> out;
  out.reserve(ranges_.size() + other.ranges_.size());
  auto a = ranges_.begin();
  auto b = other.ranges_.begin();
  while (a != ranges_.end() || b != other.ranges_.end()) {
    const CodePointRange* next = nullptr;
    if (b == other.ranges_.end() || (a != ranges_.end() && a->lo <= b->lo)) {
      next = &*a++;
    } else {
      next = &*b++;
    }
    append_merged(out, next->lo, next->hi);
  }
  ranges_ = std::move(out);
}

void CodePointSet::intersect_with(const CodePointSet& other) {
  std::vector<CodePointRange> out;
  auto a = ranges_.begin();
  auto b = other.ranges_.begin();
  while (a != ranges_.end() && b != other.ranges_.end()) {
    const char32_t lo = std::max(a->lo, b->lo);
    const char32_t hi = std::min(a->hi, b->hi);
    if (lo <= hi) out.push_back({lo, hi});
    if (a->hi < b->hi) {
      ++a;
    } else {
      ++b;
    }
  }
  ranges_ = std::move(out);
}

void CodePointSet::subtract(const CodePointSet& other) {
  std::vector<CodePointRange> out;
  auto b = other.ranges_.begin();
  for (CodePointRange r : ranges_) {
    while (b != other.ranges_.end() && b->hi < r.lo) ++b;
    // Cut every range of `other` that overlaps r out of it, left to right.
    auto cut = b;
    bool kept = true;
    while (cut != other.ranges_.end() && cut->lo <= r.hi) {
      if (cut->lo > r.lo) out.push_back({r.lo, cut->lo - 1});
      if (cut->hi >= r.hi) {
        kept = false;
        break;
      }
      r.lo = cut->hi + 1;
      ++cut;
    }
    if (kept) out.push_back(r);
  }
  ranges_ = std::move(out);
}

void CodePointSet::symmetric_difference_with(const CodePointSet& other) {
  CodePointSet both = *this;
  both.intersect_with(other);
  add_set(other);
  subtract(both);
}

void CodePointSet::negate() {
  std::vector<CodePointRange> out;
  char32_t next = 0;  // first code point not yet covered
  bool done = false;
  auto gap = [&](char32_t lo, char32_t hi) {
    // A gap may span the surrogates; cut them out.
    if (hi < surrogate_lo || lo > surrogate_hi) {
      out.push_back({lo, hi});
      return;
    }
    if (lo < surrogate_lo) out.push_back({lo, surrogate_lo - 1});
    if (hi > surrogate_hi) out.push_back({surrogate_hi + 1, hi});
  };
  for (const CodePointRange& r : ranges_) {
    if (r.lo > next) gap(next, r.lo - 1);
    if (r.hi >= max_code_point) {
      done = true;
      break;
    }
    next = r.hi + 1;
  }
  if (!done) gap(next, max_code_point);
  ranges_ = std::move(out);
  // A gap that was only the surrogates leaves its neighbours adjacent.
  normalize();
}

void CodePointSet::close_over_case() {
  if (ranges_.empty()) return;
  std::vector<CodePointRange> added;
  for (std::size_t i = 0; i < detail::case_orbit_count; ++i) {
    const char32_t* begin = detail::case_orbit_members + detail::case_orbit_starts[i];
    const char32_t* end = detail::case_orbit_members + detail::case_orbit_starts[i + 1];
    bool any = false;
    bool all = true;
    for (const char32_t* m = begin; m != end; ++m) {
      const bool in = contains(*m);
      any = any || in;
      all = all && in;
    }
    if (!any || all) continue;
    for (const char32_t* m = begin; m != end; ++m) added.push_back({*m, *m});
  }
  if (added.empty()) return;
  ranges_.insert(ranges_.end(), added.begin(), added.end());
  normalize();
}

bool CodePointSet::contains(char32_t cp) const {
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), cp,
                             [](char32_t v, const CodePointRange& r) { return v < r.lo; });
  return it != ranges_.begin() && cp <= (it - 1)->hi;
}

std::size_t CodePointSet::size() const {
  std::size_t n = 0;
  for (const CodePointRange& r : ranges_) n += static_cast<std::size_t>(r.hi - r.lo) + 1;
  return n;
}

}  // namespace valdrin::core::regex::unicode
