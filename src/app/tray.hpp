// The hooks start-up hands to the shell and its plugins: the setup hook (tray
// icon and global shortcut), the tray menu's actions, hide-on-close, the
// second-instance hand-over and the shortcut handler. None keeps state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/app_handle.hpp"
#include "shell/error.hpp"
#include "shell/global_shortcut.hpp"
#include "shell/tray.hpp"
#include "shell/window.hpp"

namespace valdrin::app {

inline constexpr std::string_view main_window_label = "main";
inline constexpr std::string_view clean_shortcut = "CmdOrCtrl+Shift+V";
inline constexpr std::string_view tray_tooltip = "valdrin \u2014 local prompt sanitizer";

// The tray icon, then the shortcut; the first error, after which nothing
// more is done. The shell treats any error as fatal.
[[nodiscard]] shell::ShellResult<void> setup_app(shell::AppHandle app);
// The icon with its three items; the first error of the tray service.
[[nodiscard]] shell::ShellResult<void> create_tray(shell::AppHandle app);
// "open", "clean_clipboard" and "quit"; any other id does nothing.
void on_tray_menu_event(shell::AppHandle app, const shell::MenuEvent& event);
// Shows and focuses the main window; failures are ignored, no restore.
void show_main_window(shell::AppHandle app);
// A close request hides the window instead; other events are ignored.
void hide_on_close(shell::Window& window, shell::WindowEvent& event);
// The later launch's arguments and directory are ignored.
void on_second_instance(shell::AppHandle app, std::vector<std::string> args, std::string cwd);
// Cleans the clipboard on Pressed; Released does nothing.
void on_global_shortcut(shell::AppHandle app, const shell::Shortcut& shortcut,
                        const shell::ShortcutEvent& event);

}  // namespace valdrin::app
