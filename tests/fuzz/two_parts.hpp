// Splits a fuzzer input into two parts: the first two bytes (little-endian)
// give the first part's length, the rest of the input after it is the second.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

inline std::pair<std::string, std::string> split_two_parts(const std::uint8_t* data,
                                                           std::size_t size) {
  if (size < 2) return {};
  std::size_t first = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
  const char* text = reinterpret_cast<const char*>(data + 2);
  return {std::string(text, first), std::string(text + first, size - 2 - first)};
}
