// The compiled-in application configuration: identity, the one window, the
// icon list, build-time, security and application settings, and the package
// information the shell reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace valdrin::config {

struct Rgba {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// Settings at their shell defaults unless the configuration names them.
struct WindowSettings {
  std::string label;
  std::string content;  // a path inside the embedded assets
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool center = false;
  std::optional<Rgba> background_color;
  bool create = true, visible = true, focus = true, focusable = true;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true, shadow = true;
  bool transparent = false, maximized = false, fullscreen = false;
  bool always_on_top = false, always_on_bottom = false, visible_on_all_workspaces = false;
  bool content_protected = false, skip_taskbar = false;
  bool drag_drop_enabled = true;  // the shell takes dropped files
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool javascript_enabled = true;
  bool devtools = false;
  bool incognito = false;
  bool use_https_scheme = false;
  bool general_autofill = true;
};

// A URL as the build settings hold it.
struct Url {
  std::string scheme, host;
  std::uint16_t port = 0;
  std::string path;
};

struct BuildSettings {
  Url dev_url;                // the development server
  std::string frontend_dist;  // the built page, relative to the configuration
};

struct SecuritySettings {
  std::optional<std::string> csp;      // none
  std::optional<std::string> dev_csp;  // none
  bool freeze_prototype = false;
  bool asset_protocol_enabled = false;
  std::vector<std::string> asset_protocol_scope;
  bool dangerous_disable_asset_csp_modification = false;
  std::vector<std::string> capabilities;  // none beyond the resolved capability
  bool isolation_pattern = false;         // the page reaches the bridge directly
};

struct AppSettings {
  bool with_global_client = false;
  bool tray_icon_configured = false;
  bool macos_private_api = false;
};

struct AppConfiguration {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::optional<std::string> main_binary_name;
  std::vector<WindowSettings> windows;
  std::vector<std::string> icons;
  BuildSettings build;
  SecuritySettings security;
  AppSettings app;
  // Plugin configuration: empty; every plugin takes its options in code.
};

struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;
  std::string build_metadata;
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

struct AppPackageInfo {
  std::string name;
  SemanticVersion version;
  std::string_view authors;
  std::string_view description;
  std::string_view crate_name;
};

inline constexpr std::string_view product_name = "valdrin";
inline constexpr std::string_view version_text = "0.1.1";
inline constexpr std::string_view identifier = "com.valdrin.desktop";
inline constexpr std::string_view description = "valdrin \u2014 local prompt sanitizer";

// Both fail only on malformed compiled-in text.
[[nodiscard]] std::optional<Url> parse_url(std::string_view text);
[[nodiscard]] std::optional<SemanticVersion> parse_version(std::string_view text);

}  // namespace valdrin::config
