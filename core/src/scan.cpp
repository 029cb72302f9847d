// scan: the built-in rows allowed by the sensitivity, then the custom patterns,
// each over the whole text in one pass; then a stable sort by start (longer
// first) and one pass that drops every finding starting inside a kept one.
// Each source's findings are merged in as it finishes, keeping per start only
// what that pass could keep, so many patterns matching the same places cost
// memory for the places, not for every pattern's copy of them.
// Tested by core/tests/scan_test.cpp.
#include <algorithm>
#include <string>

#include "valdrin/core/detect.hpp"
#include "valdrin/core/sanitize.hpp"

namespace valdrin::core {
namespace {

bool wants_case_insensitive(const std::optional<std::string>& flags) {
  return flags && flags->find('i') != std::string::npos;
}

// The order of the overlap pass: by start, longer first; ties keep the
// order of their sources.
bool before(const Finding& a, const Finding& b) {
  return a.start != b.start ? a.start < b.start : a.end > b.end;
}

// Merges one source's findings into `kept` (in the order above, from the
// sources before). Of the findings starting at one place the overlap pass
// keeps at most the first, when it is not empty, or else the empty ones; the
// others are dropped here already.
void merge_source(std::vector<Finding>& kept, std::vector<Finding> found) {
  if (found.empty()) return;
  if (!std::is_sorted(found.begin(), found.end(), before)) {
    std::stable_sort(found.begin(), found.end(), before);
  }
  std::vector<Finding> out;
  out.reserve(kept.size() + found.size());
  bool wide_at_start = false;  // a non-empty finding starts where the last one did
  const auto put = [&](Finding& f) {
    if (out.empty() || out.back().start != f.start) wide_at_start = false;
    if (wide_at_start) return;
    wide_at_start = f.end > f.start;
    out.push_back(std::move(f));
  };
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < kept.size() || j < found.size()) {
    if (j == found.size() || (i < kept.size() && !before(found[j], kept[i]))) {
      put(kept[i++]);
    } else {
      put(found[j++]);
    }
  }
  kept = std::move(out);
}

void append_custom(std::vector<Finding>& findings, const regex::CheckedText& text,
                   const CustomPattern& custom) {
  const std::string expression =
      wants_case_insensitive(custom.flags) ? "(?i)" + custom.pattern : custom.pattern;
  const auto compiled = regex::Regex::compile(expression);
  if (!compiled) return;  // a pattern that does not compile reports nothing
  std::vector<Finding> found = collect_matches(*compiled, FindingKind::custom, text, 0, nullptr);
  for (Finding& f : found) f.customLabel = custom.label;
  merge_source(findings, std::move(found));
}

void drop_overlaps(std::vector<Finding>& findings) {
  std::stable_sort(findings.begin(), findings.end(), before);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < findings.size(); ++i) {
    if (kept == 0 || findings[i].start >= findings[kept - 1].end) {
      if (kept != i) findings[kept] = std::move(findings[i]);
      ++kept;
    }
  }
  findings.resize(kept);
}

}  // namespace

std::vector<Finding> collect_matches(const regex::Regex& expression, FindingKind kind,
                                     std::string_view text, std::size_t capture_group,
                                     Validator validator) {
  return collect_matches(expression, kind, regex::CheckedText(text), capture_group, validator);
}

std::vector<Finding> collect_matches(const regex::Regex& expression, FindingKind kind,
                                     const regex::CheckedText& checked, std::size_t capture_group,
                                     Validator validator) {
  const std::string_view text = checked.text();
  std::vector<Finding> findings;
  expression.for_each_match(checked, [&](const regex::Captures& captures) {
    if (capture_group >= captures.size()) return true;
    const std::optional<regex::Span>& span = captures[capture_group];
    if (!span) return true;
    if (capture_group == 0 && validator != nullptr &&
        !validator(text.substr(span->start, span->end - span->start))) {
      return true;
    }
    findings.push_back(Finding{kind, span->start, span->end, std::nullopt});
    return true;
  });
  return findings;
}

std::vector<Finding> scan(std::string_view text, std::uint8_t sensitivity,
                          std::span<const CustomPattern> custom_patterns) {
  const std::uint8_t level = sensitivity_level(sensitivity);
  // Checked once here rather than by each expression.
  const regex::CheckedText checked(text);
  std::vector<Finding> findings;
  for (const Detector& row : detector_table()) {
    if (row.min_level > level) continue;
    merge_source(findings, collect_matches(row.regex.get(), row.kind, checked, row.capture_group,
                                           row.validator));
  }
  for (const CustomPattern& custom : custom_patterns) append_custom(findings, checked, custom);
  drop_overlaps(findings);
  return findings;
}

}  // namespace valdrin::core
