// The application context: configuration and package values, the icon, the
// manifests and the resolved capability, and the access authority's
// judgements on the page's requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "config/capability.hpp"
#include "config/context.hpp"

namespace valdrin::config {
namespace {

const AppContext& context() {
  static const AppContext built = build_app_context(embedded_asset_table());
  return built;
}

TEST(AppContext, ConfigurationIsTheCompiledInOne) {
  const auto& c = context().configuration;
  EXPECT_EQ(c.product_name, "valdrin");
  EXPECT_EQ(c.version, "0.1.1");
  EXPECT_EQ(c.identifier, "com.valdrin.desktop");
  ASSERT_EQ(c.windows.size(), 1u);
  const WindowSettings& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.content, "index.html");
  EXPECT_EQ(w.title, "ValdRIN");
  EXPECT_EQ(w.width, 1200);
  EXPECT_EQ(w.height, 860);
  EXPECT_EQ(w.min_width, 720);
  EXPECT_EQ(w.min_height, 560);
  EXPECT_TRUE(w.center);
  EXPECT_EQ(w.background_color, (Rgba{20, 26, 36, 255}));
  EXPECT_TRUE(w.visible && w.resizable && w.drag_drop_enabled && !w.zoom_hotkeys_enabled);
  EXPECT_EQ(c.icons.size(), 5u);
  EXPECT_EQ(c.icons.front(), "icons/32x32.png");
  EXPECT_EQ(c.build.dev_url.port, 1420);
  EXPECT_EQ(c.build.frontend_dist, "../dist");
  EXPECT_FALSE(c.security.csp);
}

TEST(AppContext, PackageInformation) {
  const auto& p = context().package_info;
  EXPECT_EQ(p.name, "valdrin");
  EXPECT_EQ(p.version, (SemanticVersion{0, 1, 1, "", ""}));
  EXPECT_EQ(p.description, "valdrin \u2014 local prompt sanitizer");
  EXPECT_EQ(p.description.size(), 34u);
  EXPECT_EQ(p.authors, "valdrin");
}

TEST(AppContext, IconIsOpaqueStatic32By32) {
  const auto icon = context().default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  for (std::size_t i = 3; i < icon.rgba.size(); i += 4) ASSERT_EQ(icon.rgba[i], 255) << i;
  EXPECT_EQ(icon.rgba.data(),
            build_app_context(embedded_asset_table()).default_window_icon.rgba.data());
  EXPECT_FALSE(context().app_icon);
  EXPECT_FALSE(context().tray_icon);
}

TEST(AppContext, TwoBuildsAgree) {
  auto other = context_thread_main(embedded_asset_table());
  ASSERT_TRUE(other);
  const auto& a = context().access_authority->capability();
  const auto& b = other->access_authority->capability();
  std::vector<std::string> keys_a, keys_b;
  for (const auto& [k, v] : a.allowed) keys_a.push_back(k);
  for (const auto& [k, v] : b.allowed) keys_b.push_back(k);
  EXPECT_EQ(keys_a, keys_b);
  EXPECT_EQ(other->assets->list_assets().size(), context().assets->list_assets().size());
}

TEST(AppContext, ServesTheEntryPageFromTheTable) {
  auto entry = serve_asset(*context().assets, "/index.html");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->content_type, "text/html");
}

TEST(Capability, ManifestsDefineAllowAndDenyPerCommand) {
  const auto& manifests = context().access_authority->manifests();
  EXPECT_EQ(manifests.size(), 15u);
  std::size_t permissions = 0;
  for (const auto& [module, manifest] : manifests) {
    EXPECT_EQ(manifest.module, module);
    permissions += manifest.permissions.size();
    for (const auto& [id, permission] : manifest.permissions) {
      if (!id.starts_with("allow-") || permission.allow.empty()) continue;
      EXPECT_TRUE(manifest.permissions.contains("deny-" + id.substr(6))) << module << " " << id;
    }
  }
  EXPECT_EQ(permissions, 395u);  // see the count reported with the capability
  EXPECT_TRUE(manifests.at("opener").permissions.contains("allow-open-path"));
  EXPECT_TRUE(manifests.at("opener").permissions.contains("deny-open-path"));
  EXPECT_TRUE(manifests.at("core").permissions.empty());
  EXPECT_EQ(manifests.at("core").default_set->permissions.size(), 9u);
  EXPECT_TRUE(manifests.at("clipboard-manager").default_set->permissions.empty());
  EXPECT_TRUE(manifests.at("global-shortcut").default_set->permissions.empty());
}

TEST(Capability, ResolvesTo114KeysWithTheirScopes) {
  const auto& c = context().access_authority->capability();
  EXPECT_EQ(c.allowed.size(), 114u);
  EXPECT_TRUE(c.denied.empty());
  for (const auto& [key, entries] : c.allowed) {
    ASSERT_EQ(entries.size(), 1u) << key;
    EXPECT_EQ(entries[0].context, shell::ExecutionContext::local);
    ASSERT_EQ(entries[0].windows.size(), 1u);
    EXPECT_EQ(entries[0].windows[0].text(), "main");
    EXPECT_TRUE(entries[0].webviews.empty());
    EXPECT_EQ(entries[0].scope_key.has_value(), key == "plugin:opener|open_path") << key;
  }
  EXPECT_EQ(c.allowed.at("plugin:opener|open_path")[0].scope_key, 1u);
  ASSERT_EQ(c.command_scopes.size(), 1u);
  EXPECT_EQ(c.command_scopes.at(1).allow, (std::vector<shell::ScopeEntry>{{"path", "**"}}));
  ASSERT_EQ(c.global_scopes.size(), 1u);
  EXPECT_EQ(c.global_scopes.at("opener").allow,
            (std::vector<shell::ScopeEntry>{
                {"url", "mailto:*"}, {"url", "tel:*"}, {"url", "http://*"}, {"url", "https://*"}}));
}

struct Judgement {
  const char* key;
  const char* window;
  bool local;
  bool allowed;
};

TEST(AccessAuthority, JudgesThePagesRequests) {
  const Judgement cases[] = {
      {"plugin:dialog|open", "main", true, true},
      {"plugin:opener|open_url", "main", true, true},
      {"plugin:opener|open_path", "main", true, true},
      {"plugin:opener|reveal_item_in_dir", "main", true, true},
      {"plugin:window|title", "main", true, true},
      {"plugin:app|version", "main", true, true},
      {"plugin:notification|notify", "main", true, true},
      {"plugin:menu|set_as_windows_menu_for_nsapp", "main", true, true},
      {"plugin:dialog|open", "other", true, false},
      {"plugin:dialog|open", "main", false, false},
      {"plugin:window|close", "main", true, false},
      {"plugin:window|show", "main", true, false},
      {"plugin:window|set_size", "main", true, false},
      {"plugin:dialog|ask", "main", true, false},
      {"plugin:clipboard-manager|read_text", "main", true, false},
      {"plugin:clipboard-manager|write_text", "main", true, false},
      {"plugin:global-shortcut|register", "main", true, false},
      {"plugin:core:window|title", "main", true, false},
      {"plugin:opener|Open_url", "main", true, false},
      {"scan_text", "main", true, false},  // the application's commands bypass the authority
  };
  const auto& authority = *context().access_authority;
  for (const auto& c : cases) {
    shell::RequestOrigin origin{c.local, c.local ? "" : "https://remote.example/"};
    auto judged = authority.resolve_access({c.key, c.window, c.window, origin});
    EXPECT_EQ(judged.has_value(), c.allowed) << c.key << " from " << c.window;
  }
}

TEST(AccessAuthority, OpenerScopes) {
  const auto& authority = *context().access_authority;
  const shell::RequestOrigin local{true, ""};
  auto url = authority.resolve_access({"plugin:opener|open_url", "main", "main", local});
  auto path = authority.resolve_access({"plugin:opener|open_path", "main", "main", local});
  ASSERT_TRUE(url && path);
  for (const char* ok : {"https://example.com/download", "http://a", "mailto:a@b.c", "tel:+1"}) {
    EXPECT_TRUE(authority.in_scope("opener", *url, "url", ok)) << ok;
  }
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x", "HTTPS://x"}) {
    EXPECT_FALSE(authority.in_scope("opener", *url, "url", bad)) << bad;
  }
  EXPECT_TRUE(authority.in_scope("opener", *path, "path", "/home/u/report-cleaned.pdf"));
  EXPECT_TRUE(authority.in_scope("opener", *path, "path", "C:\\Users\\u\\a.docx"));
}

TEST(ConfigTexts, ParseOrRefuse) {
  EXPECT_FALSE(parse_version("0.1"));
  EXPECT_FALSE(parse_version("01.1.1"));
  EXPECT_EQ(parse_version("1.2.3-rc.1+b5"), (SemanticVersion{1, 2, 3, "rc.1", "b5"}));
  EXPECT_FALSE(parse_url("localhost:1420"));
  EXPECT_FALSE(parse_url("http://:1420/"));
  auto url = parse_url("http://localhost:1420/");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->host, "localhost");
  EXPECT_EQ(url->path, "/");
}

}  // namespace
}  // namespace valdrin::config
