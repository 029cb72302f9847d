// The update check after the fetch: reading, platform choice, version order;
// and the answer's JSON. Every reading failure becomes one fixed text.
// Tested by src/app/update/tests/update_check_test.cpp.
#include "app/update/update.hpp"

#include "app/update/semver.hpp"
#include "shell/json_string.hpp"

#ifndef VALDRIN_UPDATE_HOST
#define VALDRIN_UPDATE_HOST "valdrin.example"
#endif

namespace valdrin::app {

std::string UpdateError::text(std::string_view host) const {
  switch (kind) {
    case Kind::unreachable:
      return "couldn't reach " + std::string(host) + ": " + payload;
    case Kind::malformed:
      return "version.json was malformed: " + payload;
    case Kind::no_download:
      return "no download is published for this platform yet";
  }
  return payload;
}

UpdateEndpoint default_update_endpoint() {
  return UpdateEndpoint{VALDRIN_UPDATE_HOST, {}};
}

std::expected<UpdateInfo, UpdateError> evaluate_manifest(std::string_view body) {
  auto manifest = parse_version_manifest(body);
  if (!manifest)
    return std::unexpected(
        UpdateError{UpdateError::Kind::malformed, "error decoding response body"});

  const PlatformEntry* chosen = nullptr;
  for (const auto& p : manifest->platforms) {
    if (p.os == "windows" && p.arch == "x86_64") {
      chosen = &p;
      break;
    }
  }
  auto current = parse_semver(current_version);
  if (!current) return std::unexpected(UpdateError{UpdateError::Kind::malformed, current.error()});
  auto latest = parse_semver(manifest->version);
  if (!latest) return std::unexpected(UpdateError{UpdateError::Kind::malformed, latest.error()});

  bool newer = compare_semver(*latest, *current) == std::strong_ordering::greater;
  if (newer && chosen == nullptr)
    return std::unexpected(UpdateError{UpdateError::Kind::no_download, {}});

  UpdateInfo info;
  info.updateAvailable = newer;
  info.currentVersion = std::string(current_version);
  info.latestVersion = std::move(manifest->version);
  if (chosen != nullptr) info.downloadUrl = chosen->url;
  info.notes = std::move(manifest->notes);
  info.history = std::move(manifest->history);
  return info;
}

std::expected<UpdateInfo, UpdateError> run_update_check(const UpdateEndpoint& endpoint) {
  auto body = http_get(endpoint.manifest_url(), endpoint.http);
  if (!body) {
    if (body.error().stage == HttpFailure::Stage::body)
      return std::unexpected(
          UpdateError{UpdateError::Kind::malformed, "error decoding response body"});
    return std::unexpected(UpdateError{UpdateError::Kind::unreachable, body.error().text});
  }
  return evaluate_manifest(*body);
}

std::string write_update_info(const UpdateInfo& info) {
  std::string out = "{\"updateAvailable\":";
  out += info.updateAvailable ? "true" : "false";
  out += ",\"currentVersion\":";
  shell::append_json_string(out, info.currentVersion);
  out += ",\"latestVersion\":";
  shell::append_json_string(out, info.latestVersion);
  auto optional = [&](const char* key, const std::optional<std::string>& v) {
    out += key;
    if (v)
      shell::append_json_string(out, *v);
    else
      out += "null";
  };
  optional(",\"downloadUrl\":", info.downloadUrl);
  optional(",\"notes\":", info.notes);
  out += ",\"history\":[";
  for (std::size_t i = 0; i < info.history.size(); ++i) {
    if (i) out += ',';
    out += write_history_entry(info.history[i]);
  }
  out += "]}";
  return out;
}

}  // namespace valdrin::app
