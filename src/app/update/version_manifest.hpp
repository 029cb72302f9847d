// The version manifest published as "/version.json" on the update host, and
// its strict reader: object or array form per record, unknown keys skipped,
// repeated keys refused, nesting bounded, nothing but whitespace after it.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace valdrin::app {

struct HistoryEntry {
  std::string version;
  std::string pubDate;
  std::vector<std::string> changes;
  friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

struct PlatformEntry {
  std::string os;
  std::string arch;
  std::string url;
  friend bool operator==(const PlatformEntry&, const PlatformEntry&) = default;
};

struct VersionManifest {
  std::string version;
  std::optional<std::string> notes;
  std::vector<HistoryEntry> history;
  std::vector<PlatformEntry> platforms;
  friend bool operator==(const VersionManifest&, const VersionManifest&) = default;
};

// A reading failure: the reader's message and where in the body it arose
// (1-based line and column).
struct ManifestError {
  std::string message;
  std::size_t line = 1;
  std::size_t column = 0;
  [[nodiscard]] std::string text() const;  // "message at line L column C"
};

// Nesting allowed for arrays and objects, the top-level record being level 1.
inline constexpr std::size_t manifest_nesting_limit = 127;

[[nodiscard]] std::expected<VersionManifest, ManifestError> parse_version_manifest(
    std::string_view body);

// The written form inside the update answer: {"version":..,"pubDate":..,"changes":[..]}.
[[nodiscard]] std::string write_history_entry(const HistoryEntry& entry);

}  // namespace valdrin::app
