// The detection core's operations: scan, score, rewrite. None of them fails and
// none keeps state beyond the once-built detector table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "valdrin/core/types.hpp"

namespace valdrin::core {

// Findings of the built-in rows allowed by `sensitivity`, then of the custom
// patterns, sorted by start and free of overlaps. Patterns that do not compile
// are skipped silently.
[[nodiscard]] std::vector<Finding> scan(std::string_view text, std::uint8_t sensitivity,
                                        std::span<const CustomPattern> custom_patterns);

// 100 for no findings; lower is worse.
[[nodiscard]] std::uint8_t leak_score(std::span<const Finding> findings);

// scan, then rewrite every finding in `mode`, then score.
[[nodiscard]] SanitizeResult sanitize(std::string_view text, std::uint8_t sensitivity,
                                      RedactionMode mode,
                                      std::span<const CustomPattern> custom_patterns);

// One piece of the sanitised text, in text order: a plain piece of the input
// or the replacement of one finding.
struct Segment {
  std::string text;
  bool redacted = false;
  std::optional<FindingKind> kind;  // set only for a replacement

  friend bool operator==(const Segment&, const Segment&) = default;
};

// Cuts `text` into plain pieces and replacements in `mode`. `findings` must be
// as scan returns them: sorted, free of overlaps, inside the text and on
// character boundaries. Replacements are numbered per kind from 1.
[[nodiscard]] std::vector<Segment> build_segments(std::string_view text,
                                                  std::span<const Finding> findings,
                                                  RedactionMode mode);

}  // namespace valdrin::core
