// The GTK back ends of the clipboard, notification, global-shortcut and tray
// services, created on the main thread after GTK is up. Each has a stand-in
// in services_stand_in.cpp (weak symbols) that a real definition in its own
// file of this folder replaces at link time.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "shell/app_handle.hpp"
#include "shell/clipboard.hpp"
#include "shell/global_shortcut.hpp"
#include "shell/notification.hpp"
#include "shell/tray.hpp"

namespace valdrin::shell::gtk {

// Another program's text is refused past `max_bytes`.
std::shared_ptr<Clipboard> make_clipboard(std::size_t max_bytes);
// `app_name` as the notification server should show it.
std::shared_ptr<Notifier> make_notifier(std::string_view app_name);
// `handler` is called on the main loop for every event of every shortcut.
std::shared_ptr<GlobalShortcuts> make_global_shortcuts(AppHandle app, ShortcutHandler handler);
// `identifier` names the icon towards the system (the application's identifier).
std::shared_ptr<Tray> make_tray(AppHandle app, std::string_view identifier);

}  // namespace valdrin::shell::gtk
