// Semantic versions: parsing with the messages the page shows, and the order
// in which build metadata is the last tie-break (a version with build metadata
// ranks above the same version without it).
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace valdrin::app {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // empty: no pre-release
  std::string build;  // empty: no build metadata

  friend bool operator==(const SemVer&, const SemVer&) = default;
};

// The error is the message text, e.g. "unexpected character 'v' while parsing
// major version number".
[[nodiscard]] std::expected<SemVer, std::string> parse_semver(std::string_view text);

[[nodiscard]] std::strong_ordering compare_semver(const SemVer& a, const SemVer& b);

}  // namespace valdrin::app
