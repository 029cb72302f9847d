// Building the application context in the order start-up relies on: identity,
// the window, the remaining settings, the boxed asset table, the package
// information, the manifests, the resolved capability and the authority.
// Tested by config/tests/context_test.cpp.
#include "config/context.hpp"

#include "config/capability.hpp"
#include "config/icon.hpp"

namespace valdrin::config {
namespace {

[[noreturn]] void fault(std::string what) {
  throw ContextFault{std::move(what)};
}

WindowSettings main_window() {
  WindowSettings window;
  window.label = "main";
  window.content = "index.html";
  window.title = "ValdRIN";
  window.width = 1200;
  window.height = 860;
  window.min_width = 720;
  window.min_height = 560;
  window.center = true;
  window.background_color = Rgba{20, 26, 36, 255};
  return window;
}

}  // namespace

AppContext build_app_context(EmbeddedAssetTable assets) {
  AppConfiguration configuration;
  configuration.product_name = std::string(product_name);
  configuration.version = std::string(version_text);
  configuration.identifier = std::string(identifier);
  configuration.windows.push_back(main_window());
  configuration.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                         "icons/icon.icns", "icons/icon.ico"};
  auto dev_url = parse_url("http://localhost:1420/");
  if (!dev_url) fault("the development address is no URL");
  configuration.build = BuildSettings{std::move(*dev_url), "../dist"};

  auto boxed_assets = std::make_unique<EmbeddedAssetTable>(assets);

  auto version = parse_version(version_text);
  if (!version) fault("the version text is no semantic version");
  AppPackageInfo package{std::string(product_name), std::move(*version), "valdrin", description,
                         "valdrin"};

  auto manifests = build_permission_manifests();
  auto capability = resolve_capability(manifests);
  if (!capability) fault("the capability does not resolve: " + capability.error().message);
  auto authority =
      std::make_unique<shell::AccessAuthority>(std::move(manifests), std::move(*capability));

  return AppContext{std::move(configuration),
                    std::move(boxed_assets),
                    default_window_icon(),
                    std::nullopt,
                    std::nullopt,
                    std::move(package),
                    std::move(authority)};
}

std::expected<AppContext, ContextFault> context_thread_main(EmbeddedAssetTable assets) {
  try {
    return build_app_context(assets);
  } catch (const ContextFault& f) {
    return std::unexpected(f);
  }
}

}  // namespace valdrin::config
