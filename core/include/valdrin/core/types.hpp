// The vocabulary every layer uses to talk about detections. Plain values, no
// behaviour beyond naming; the JSON forms belong to the IPC layer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace valdrin::core {

// Ordinals are fixed: they index the mask labels and are not the detector order.
enum class FindingKind : std::uint8_t {
  email = 0,
  api_key = 1,
  phone = 2,
  credential = 3,
  ssn = 4,
  jwt = 5,
  credit_card = 6,
  ip_address = 7,
  private_key = 8,
  secret = 9,
  custom = 10,
};

inline constexpr std::size_t finding_kind_count = 11;

// The upper-case name ("EMAIL", "API_KEY", ...) used in JSON and in tests.
[[nodiscard]] std::string_view finding_kind_name(FindingKind kind);
// The inverse of finding_kind_name; nullopt for anything else.
[[nodiscard]] std::optional<FindingKind> finding_kind_from_name(std::string_view name);

struct Finding {
  FindingKind type = FindingKind::email;
  std::uint64_t start = 0;                 // byte offset into the scanned UTF-8 text
  std::uint64_t end = 0;                   // exclusive
  std::optional<std::string> customLabel;  // set only for custom patterns

  friend bool operator==(const Finding&, const Finding&) = default;
};

struct CustomPattern {
  std::string id;
  std::string label;
  std::string pattern;
  std::optional<std::string> flags;  // only a lower-case "i" anywhere in it counts

  friend bool operator==(const CustomPattern&, const CustomPattern&) = default;
};

enum class RedactionMode : std::uint8_t { mask = 0, remove = 1, tokenize = 2 };

// "mask", "remove", "tokenize".
[[nodiscard]] std::string_view redaction_mode_name(RedactionMode mode);
[[nodiscard]] std::optional<RedactionMode> redaction_mode_from_name(std::string_view name);

struct SanitizeResult {
  std::vector<Finding> findings;
  std::string sanitized;
  std::uint8_t leakScore = 100;
};

// 0 below 34, 1 from 34 to 66, 2 from 67 up.
[[nodiscard]] constexpr std::uint8_t sensitivity_level(std::uint8_t sensitivity) {
  return sensitivity < 34 ? 0 : sensitivity < 67 ? 1 : 2;
}

}  // namespace valdrin::core
