// In-memory services: each operation records itself, then fails with the
// injected error when one is set, else acts on the in-memory value.
// Tested by src/shell/tests/headless_shell_test.cpp.
#include "shell/headless/services.hpp"

#include <algorithm>

namespace valdrin::shell::headless {

ShellResult<std::string> MemoryClipboard::read_text() {
  ++reads;
  if (read_failure) return std::unexpected(*read_failure);
  if (!text) return shell_error(clipboard_text(ClipboardFailure::content_not_available));
  return *text;
}

ShellResult<void> MemoryClipboard::write_text(std::string_view new_text) {
  if (write_failure) return std::unexpected(*write_failure);
  text = std::string(new_text);
  ++writes;
  return {};
}

ShellResult<void> RecordingNotifier::show(const Notification& notification) {
  shown.push_back(notification);
  if (failure) return std::unexpected(*failure);
  return {};
}

ShellResult<Shortcut> HeadlessShortcuts::register_shortcut(std::string_view accelerator) {
  if (accelerator.empty()) return shell_error("Couldn't parse an empty accelerator");
  if (std::ranges::find(taken, accelerator) != taken.end()) {
    return shell_error(hotkey_taken_text(accelerator));
  }
  Shortcut shortcut{static_cast<std::uint32_t>(registered.size() + 1), std::string(accelerator)};
  registered.push_back(shortcut);
  return shortcut;
}

ShellResult<MenuItem> HeadlessTray::create_menu_item(std::string_view id, std::string_view label,
                                                     bool enabled,
                                                     std::optional<std::string_view> accelerator) {
  if (item_failure) return std::unexpected(*item_failure);
  MenuItem item{std::string(id), std::string(label), enabled,
                accelerator ? std::optional<std::string>(*accelerator) : std::nullopt};
  items_created.push_back(item);
  return item;
}

ShellResult<Menu> HeadlessTray::create_menu(std::vector<MenuItem> items) {
  if (menu_failure) return std::unexpected(*menu_failure);
  return Menu{std::move(items)};
}

ShellResult<void> HeadlessTray::build_tray_icon(TrayIconSpec spec) {
  if (icon_failure) return std::unexpected(*icon_failure);
  icon = std::move(spec);
  return {};
}

ShellResult<void> HeadlessWindow::show() {
  ++show_calls;
  if (failure) return std::unexpected(*failure);
  visible = true;
  return {};
}

ShellResult<void> HeadlessWindow::hide() {
  ++hide_calls;
  if (failure) return std::unexpected(*failure);
  visible = false;
  focused = false;
  return {};
}

ShellResult<void> HeadlessWindow::set_focus() {
  ++focus_calls;
  if (failure) return std::unexpected(*failure);
  focused = true;
  return {};
}

}  // namespace valdrin::shell::headless
