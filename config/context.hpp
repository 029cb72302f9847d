// The application context: everything the shell needs to run this
// application, built once on the context-creation thread.
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "config/app_config.hpp"
#include "config/assets.hpp"
#include "shell/acl.hpp"
#include "shell/icon.hpp"

namespace valdrin::config {

struct AppContext {
  AppConfiguration configuration;
  std::unique_ptr<shell::AssetProvider> assets;
  shell::IconView default_window_icon;    // refers to static data
  std::optional<shell::Image> app_icon;   // none
  std::optional<shell::Image> tray_icon;  // none
  AppPackageInfo package_info;
  std::unique_ptr<shell::AccessAuthority> access_authority;
};

// A broken invariant of the compiled-in data: the context-creation thread
// ends with it instead of a context.
struct ContextFault {
  std::string what;
};

// Builds the whole context around `assets`; ContextFault is thrown (and
// caught by context_thread_main) only when the compiled-in data is wrong.
[[nodiscard]] AppContext build_app_context(EmbeddedAssetTable assets);

// The thread body: the context, or the fault that ended its building.
[[nodiscard]] std::expected<AppContext, ContextFault> context_thread_main(
    EmbeddedAssetTable assets);

}  // namespace valdrin::config
