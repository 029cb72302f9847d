// The page's side of the GTK back end: the custom scheme that serves the
// embedded assets, the injected bridge object with its script message
// handler, the plugin commands behind the access authority, and the
// opener's link handling.
#pragma once

#include "shell/gtk/app.hpp"

namespace valdrin::shell::gtk {

inline constexpr const char* app_scheme = "valdrin";
inline constexpr const char* app_origin = "valdrin://localhost";

// Registers the scheme on `context`, serving from the app's assets.
void register_asset_scheme(WebKitWebContext* context, GtkApp& app);
// Injects the bridge into `manager` and routes its messages from `window`.
void install_bridge(WebKitUserContentManager* manager, GtkApp& app, GtkShellWindow& window);
// Sends qualifying link clicks of `window`'s view to the system's handler.
void install_link_handling(GtkApp& app, GtkShellWindow& window);

}  // namespace valdrin::shell::gtk
