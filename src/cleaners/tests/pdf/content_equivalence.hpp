// Whether two parsed content streams hold the same objects, for the round-trip
// checks of the content tests and the content fuzz target. A whole-valued real
// may come back as an integer: reals are written without a decimal point when
// whole.
#pragma once

#include <cstddef>
#include <vector>

#include "cleaners/pdf/content.hpp"

namespace valdrin::cleaners::pdf {

inline bool equivalent(const ContentObject& a, const ContentObject& b) {
  if (a.is_number() && b.is_number()) return a.number() == b.number();
  if (a.kind != b.kind || a.boolean != b.boolean || a.hex != b.hex || a.bytes != b.bytes ||
      a.items.size() != b.items.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.items.size(); ++i) {
    if (!equivalent(a.items[i], b.items[i])) return false;
  }
  return true;
}

inline bool equivalent(const std::vector<Operation>& a, const std::vector<Operation>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].op != b[i].op || a[i].inline_image != b[i].inline_image ||
        a[i].operands.size() != b[i].operands.size()) {
      return false;
    }
    for (std::size_t k = 0; k < a[i].operands.size(); ++k) {
      if (!equivalent(a[i].operands[k], b[i].operands[k])) return false;
    }
  }
  return true;
}

}  // namespace valdrin::cleaners::pdf
