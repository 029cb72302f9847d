// Permission manifests built from each module's command list: an "allow-" and
// a "deny-" permission per command (underscores written as hyphens), plus
// the default sets. The capability names sets and permissions; resolving it
// walks the sets down to commands and turns scoped grants into command
// scopes, scoped grants without commands into the module's global scope.
// Tested by config/tests/context_test.cpp.
#include "config/capability.hpp"

#include <initializer_list>
#include <ranges>
#include <set>
#include <string_view>
#include <vector>

namespace valdrin::config {
namespace {

using shell::AllowedCommand;
using shell::Permission;
using shell::PermissionManifest;
using shell::PermissionSet;
using shell::ResolvedCapability;
using shell::ScopeEntry;
using shell::Scopes;
using shell::ShellResult;

using Names = std::initializer_list<std::string_view>;

struct ModuleCommands {
  std::string_view module;
  Names granted_by_default;  // the default set allows these
  Names others;
};

// clang-format off
const ModuleCommands module_commands[] = {
    {"core:app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
      "supports_multiple_windows", "version", "shell_version"},
     {"app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers",
      "remove_data_store", "set_app_theme", "set_dock_visibility"}},
    {"core:event", {"emit", "emit_to", "listen", "unlisten"}, {}},
    {"core:image", {"from_bytes", "from_path", "new", "rgba", "size"}, {}},
    {"core:menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
      "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
      "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
      "set_checked", "set_enabled", "set_icon", "set_text", "text"},
     {}},
    {"core:path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"},
     {}},
    {"core:resources", {"close"}, {}},
    {"core:tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
      "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
      "set_title", "set_tooltip", "set_visible"},
     {}},
    {"core:webview",
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"},
     {"clear_all_browsing_data", "create_webview", "create_webview_window", "reparent",
      "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus",
      "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
      "webview_hide", "webview_show"}},
    {"core:window",
     {"activity_name", "available_monitors", "current_monitor", "cursor_position",
      "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
      "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
      "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
      "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
      "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"},
     {"center", "close", "create", "destroy", "hide", "maximize", "minimize",
      "request_user_attention", "set_always_on_bottom", "set_always_on_top",
      "set_background_color", "set_badge_count", "set_badge_label", "set_closable",
      "set_content_protected", "set_cursor_grab", "set_cursor_icon", "set_cursor_position",
      "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focus",
      "set_focusable", "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size",
      "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon", "set_position",
      "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size",
      "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
      "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging",
      "start_resize_dragging", "toggle_maximize", "unmaximize", "unminimize"}},
    {"dialog", {"message", "open", "save"}, {"ask", "confirm"}},
    {"notification",
     {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
      "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
      "register_action_types", "register_listener", "remove_active", "request_permission",
      "show"},
     {}},
    {"opener", {"open_url", "reveal_item_in_dir"}, {"open_path"}},
    {"clipboard-manager", {},
     {"clear", "read_image", "read_text", "write_html", "write_image", "write_text"}},
    {"global-shortcut", {},
     {"is_registered", "register", "register_all", "unregister", "unregister_all"}},
};
// clang-format on

const std::string_view core_modules[] = {"core:path",      "core:event", "core:window",
                                         "core:webview",   "core:app",   "core:image",
                                         "core:resources", "core:menu",  "core:tray"};

std::string hyphenated(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return out;
}

PermissionManifest manifest_of(const ModuleCommands& m) {
  PermissionManifest manifest{std::string(m.module), {}, PermissionSet{"default", {}}, {}};
  auto add = [&](std::string_view command, bool granted) {
    const std::string allow = "allow-" + hyphenated(command);
    const std::string deny = "deny-" + hyphenated(command);
    manifest.permissions[allow] = Permission{allow, {std::string(command)}, {}, std::nullopt};
    manifest.permissions[deny] = Permission{deny, {}, {std::string(command)}, std::nullopt};
    if (granted) manifest.default_set->permissions.push_back(allow);
  };
  for (auto command : m.granted_by_default) add(command, true);
  for (auto command : m.others) add(command, false);
  if (m.module == "opener") {
    Scopes urls;
    for (auto url : {"mailto:*", "tel:*", "http://*", "https://*"}) {
      urls.allow.push_back(ScopeEntry{"url", url});
    }
    manifest.permissions["allow-default-urls"] =
        Permission{"allow-default-urls", {}, {}, std::move(urls)};
    manifest.default_set->permissions.push_back("allow-default-urls");
  }
  return manifest;
}

// One grant of the capability: a permission or set identifier
// ("module:name"), with the scope given beside it, if any.
struct Grant {
  std::string_view identifier;
  std::optional<Scopes> scope;
};

struct Resolver {
  const std::map<std::string, PermissionManifest>& manifests;
  ResolvedCapability& out;
  std::vector<shell::GlobPattern> windows;
  std::uint64_t next_scope_key = 1;

  ShellResult<void> grant(const std::string& module, std::string_view name,
                          const std::optional<Scopes>& scope, int depth) {
    if (depth > 8) return shell::shell_error("permission sets nest too deep at " + module);
    const auto found = manifests.find(module);
    if (found == manifests.end()) return shell::shell_error("no permission module " + module);
    const PermissionManifest& manifest = found->second;
    const PermissionSet* set = nullptr;
    if (name == "default" && manifest.default_set) set = &*manifest.default_set;
    if (auto it = manifest.sets.find(std::string(name)); it != manifest.sets.end()) {
      set = &it->second;
    }
    if (set) {
      for (const auto& member : set->permissions) {
        auto [member_module, member_name] = split(member, module);
        if (auto done = grant(member_module, member_name, scope, depth + 1); !done) return done;
      }
      return {};
    }
    const auto permission = manifest.permissions.find(std::string(name));
    if (permission == manifest.permissions.end()) {
      return shell::shell_error("no permission " + module + ":" + std::string(name));
    }
    const Permission& p = permission->second;
    std::optional<Scopes> merged = p.scope ? p.scope : scope;
    std::optional<std::uint64_t> scope_key;
    if (!p.allow.empty() && scope) {
      scope_key = next_scope_key++;
      out.command_scopes[*scope_key] = *scope;
    } else if (p.allow.empty() && merged) {
      auto& global = out.global_scopes[std::string(short_module(module))];
      global.allow.insert(global.allow.end(), merged->allow.begin(), merged->allow.end());
      global.deny.insert(global.deny.end(), merged->deny.begin(), merged->deny.end());
    }
    for (const auto& command : p.allow) {
      out.allowed[command_key(module, command)].push_back(
          AllowedCommand{shell::ExecutionContext::local, {}, windows, {}, scope_key});
    }
    for (const auto& command : p.deny) {
      out.denied[command_key(module, command)].push_back(
          AllowedCommand{shell::ExecutionContext::local, {}, windows, {}, std::nullopt});
    }
    return {};
  }

  // A member of a set: "core:window:default" names a module and a name;
  // a bare "allow-open" belongs to the set's own module.
  static std::pair<std::string, std::string_view> split(std::string_view member,
                                                        const std::string& own) {
    const auto colon = member.rfind(':');
    if (colon == std::string_view::npos) return {own, member};
    return {std::string(member.substr(0, colon)), member.substr(colon + 1)};
  }

  static std::string_view short_module(std::string_view module) {
    return module == "core" ? module : module.substr(module.starts_with("core:") ? 5 : 0);
  }
};

}  // namespace

std::string command_key(std::string_view module, std::string_view command) {
  if (module.starts_with("core:")) module.remove_prefix(5);
  return "plugin:" + std::string(module) + "|" + std::string(command);
}

std::map<std::string, PermissionManifest> build_permission_manifests() {
  std::map<std::string, PermissionManifest> manifests;
  PermissionManifest core{"core", {}, PermissionSet{"default", {}}, {}};
  for (auto module : core_modules) {
    core.default_set->permissions.push_back(std::string(module) + ":default");
  }
  manifests.emplace("core", std::move(core));
  for (const auto& m : module_commands) manifests.emplace(std::string(m.module), manifest_of(m));
  return manifests;
}

ShellResult<ResolvedCapability> resolve_capability(
    const std::map<std::string, PermissionManifest>& manifests) {
  ResolvedCapability capability;
  Resolver resolver{manifests, capability, {}, 1};
  auto main_window = shell::GlobPattern::compile("main");
  if (!main_window) return std::unexpected(main_window.error());
  resolver.windows.push_back(*main_window);

  Scopes any_path;
  any_path.allow.push_back(ScopeEntry{"path", "**"});
  const Grant grants[] = {{"core:default", std::nullopt},
                          {"dialog:default", std::nullopt},
                          {"notification:default", std::nullopt},
                          {"opener:default", std::nullopt},
                          {"opener:allow-open-path", std::move(any_path)}};
  for (const auto& g : grants) {
    auto [module, name] = Resolver::split(g.identifier, "");
    if (auto done = resolver.grant(module, name, g.scope, 0); !done) {
      return std::unexpected(done.error());
    }
  }
  return capability;
}

}  // namespace valdrin::config
