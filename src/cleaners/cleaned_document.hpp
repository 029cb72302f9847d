// The result of cleaning one document: its new bytes and what was found in it.
#pragma once

#include <cstdint>
#include <vector>

namespace valdrin::cleaners {

struct CleanedDocument {
  std::vector<std::uint8_t> bytes;
  std::uint64_t findingsCount = 0;
  std::uint8_t leakScore = 100;
};

}  // namespace valdrin::cleaners
