// leak_score: count the findings per kind; the heaviest kind present counts its
// full weight, every other kind a quarter of its weight, every repeat 3 points.
// All terms are multiples of 0.25, so the double sum is exact.
// Tested by core/tests/leak_score_test.cpp.
#include <algorithm>
#include <array>
#include <cmath>

#include "valdrin/core/detect.hpp"
#include "valdrin/core/sanitize.hpp"

namespace valdrin::core {
namespace {

constexpr double custom_weight = 35.0;

double weight_of(FindingKind kind) {
  if (kind == FindingKind::custom) return custom_weight;
  for (const Detector& row : detector_table()) {
    if (row.kind == kind) return row.weight;
  }
  return 0.0;
}

}  // namespace

std::uint8_t leak_score(std::span<const Finding> findings) {
  if (findings.empty()) return 100;
  // 64-bit counts: a 32-bit count would wrap to zero and lower the penalty.
  std::array<std::uint64_t, finding_kind_count> counts{};
  for (const Finding& f : findings) ++counts[static_cast<std::size_t>(f.type)];

  double penalty = 0.0;
  double heaviest = 0.0;
  for (std::size_t k = 0; k < finding_kind_count; ++k) {
    if (counts[k] == 0) continue;
    const double weight = weight_of(static_cast<FindingKind>(k));
    penalty += 3.0 * (static_cast<double>(counts[k]) - 1.0) + 0.25 * weight;
    heaviest = std::max(heaviest, weight);
  }
  penalty += 0.75 * heaviest;  // the heaviest kind counts fully, not a quarter
  const double score = std::clamp(100.0 - penalty, 0.0, 100.0);
  return static_cast<std::uint8_t>(std::round(score));  // halves away from zero
}

}  // namespace valdrin::core
