// The update check: fetch "/version.json" from the update host, compare its
// version with ours, pick the download for 64-bit Windows.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/update/http_client.hpp"
#include "app/update/version_manifest.hpp"

namespace valdrin::app {

// The application's own version, as in the application configuration.
inline constexpr std::string_view current_version = "0.1.1";

struct UpdateInfo {
  bool updateAvailable = false;
  std::string currentVersion;
  std::string latestVersion;
  std::optional<std::string> downloadUrl;
  std::optional<std::string> notes;
  std::vector<HistoryEntry> history;
  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

struct UpdateError {
  enum class Kind { unreachable, malformed, no_download };
  Kind kind = Kind::unreachable;
  std::string payload;
  // The text the page shows; `host` is the bare update host name.
  [[nodiscard]] std::string text(std::string_view host) const;
};

// Where the manifest is fetched from; the default is the build's update host.
struct UpdateEndpoint {
  std::string host;  // bare host name, optionally with ":port" (tests)
  HttpSettings http;
  [[nodiscard]] std::string manifest_url() const { return "https://" + host + "/version.json"; }
};

[[nodiscard]] UpdateEndpoint default_update_endpoint();

// Steps after the body has arrived: read the manifest, choose the platform
// entry, compare the versions.
[[nodiscard]] std::expected<UpdateInfo, UpdateError> evaluate_manifest(std::string_view body);

// The whole check, synchronously (the IPC layer runs it off the main thread).
[[nodiscard]] std::expected<UpdateInfo, UpdateError> run_update_check(
    const UpdateEndpoint& endpoint);

// Compact JSON with the six keys in order; absent texts as null.
[[nodiscard]] std::string write_update_info(const UpdateInfo& info);

}  // namespace valdrin::app
