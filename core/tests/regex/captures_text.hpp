// How the regex tests write what a search found: "none", or each group as
// "s-e" ("-" for a group that did not take part).
#pragma once

#include <optional>
#include <string>

#include "valdrin/core/regex.hpp"

namespace valdrin::core::regex::testing {

inline std::string captures_text(const std::optional<Captures>& caps) {
  if (!caps) return "none";
  std::string out;
  for (const auto& g : *caps) {
    if (!out.empty()) out += ' ';
    out += g ? std::to_string(g->start) + "-" + std::to_string(g->end) : "-";
  }
  return out;
}

}  // namespace valdrin::core::regex::testing
