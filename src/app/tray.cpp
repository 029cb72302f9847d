// The tray, window, shortcut and second-instance hooks. Each is a plain
// function that reaches the shell's services through the application handle;
// a missing service or icon is a broken invariant of start-up.
// Tested by src/app/tests/tray_hooks_test.cpp.
#include "app/tray.hpp"

#include <array>
#include <optional>

#include "app/clipboard_clean.hpp"
#include "valdrin/core/fatal.hpp"

namespace valdrin::app {
namespace {

struct ItemSpec {
  std::string_view id;
  std::string_view label;
};

constexpr std::array<ItemSpec, 3> tray_items = {{
    {"open", "Open valdrin"},
    {"clean_clipboard", "Clean Clipboard Now"},
    {"quit", "Quit"},
}};

}  // namespace

shell::ShellResult<void> setup_app(shell::AppHandle app) {
  if (auto tray = create_tray(app); !tray) return tray;
  auto* shortcuts = app.state<shell::GlobalShortcuts>();
  if (!shortcuts) core::fatal("the global-shortcut service is not registered");
  if (auto registered = shortcuts->register_shortcut(clean_shortcut); !registered) {
    return std::unexpected(std::move(registered.error()));
  }
  return {};
}

shell::ShellResult<void> create_tray(shell::AppHandle app) {
  auto* tray = app.state<shell::Tray>();
  if (!tray) core::fatal("the tray service is not registered");
  std::vector<shell::MenuItem> items;
  for (const ItemSpec& spec : tray_items) {
    auto item = tray->create_menu_item(spec.id, spec.label, true, std::nullopt);
    if (!item) return std::unexpected(std::move(item.error()));
    items.push_back(std::move(*item));
  }
  auto menu = tray->create_menu(std::move(items));
  if (!menu) return std::unexpected(std::move(menu.error()));
  const std::optional<shell::IconView> icon = app.default_window_icon();
  if (!icon) core::fatal("the application has no default window icon");
  return tray->build_tray_icon(shell::TrayIconSpec{shell::Image::copy_of(*icon), std::move(*menu),
                                                   std::string(tray_tooltip), on_tray_menu_event});
}

void on_tray_menu_event(shell::AppHandle app, const shell::MenuEvent& event) {
  if (event.id == "clean_clipboard") {
    clean_clipboard_now(app);
  } else if (event.id == "open") {
    show_main_window(app);
  } else if (event.id == "quit") {
    app.request_exit(0);
  }
}

void show_main_window(shell::AppHandle app) {
  shell::Window* window = app.get_window(main_window_label);
  if (!window) return;
  (void)window->show();
  (void)window->set_focus();
}

void hide_on_close(shell::Window& window, shell::WindowEvent& event) {
  if (event.kind() != shell::WindowEvent::Kind::close_requested) return;
  event.prevent_close();
  (void)window.hide();
}

void on_second_instance(shell::AppHandle app, std::vector<std::string>, std::string) {
  show_main_window(app);
}

void on_global_shortcut(shell::AppHandle app, const shell::Shortcut&,
                        const shell::ShortcutEvent& event) {
  if (event.state == shell::ShortcutState::pressed) clean_clipboard_now(app);
}

}  // namespace valdrin::app
