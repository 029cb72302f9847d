// Small helpers shared by the detection-core tests.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "valdrin/core/types.hpp"

namespace valdrin::core {

// Readable failure output: "EMAIL 3..17" or "CUSTOM(label) 0..0".
inline void PrintTo(const Finding& f, std::ostream* os) {
  *os << finding_kind_name(f.type);
  if (f.customLabel) *os << "(" << *f.customLabel << ")";
  *os << " " << f.start << ".." << f.end;
}

inline Finding found(FindingKind kind, std::uint64_t start, std::uint64_t end) {
  return Finding{kind, start, end, std::nullopt};
}

inline Finding custom_found(std::string label, std::uint64_t start, std::uint64_t end) {
  return Finding{FindingKind::custom, start, end, std::move(label)};
}

inline CustomPattern custom(std::string label, std::string pattern,
                            std::optional<std::string> flags = std::nullopt) {
  return CustomPattern{"id-" + label, std::move(label), std::move(pattern), std::move(flags)};
}

}  // namespace valdrin::core
