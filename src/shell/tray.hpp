// The tray service: one icon in the notification area with a menu of items.
// The back end registers it in the managed state under this type; an icon it
// builds lives until the process ends.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_handle.hpp"
#include "shell/error.hpp"
#include "shell/icon.hpp"

namespace valdrin::shell {

struct MenuItem {
  std::string id;  // what the menu-event handler receives
  std::string label;
  bool enabled = true;
  std::optional<std::string> accelerator;

  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

struct Menu {
  std::vector<MenuItem> items;  // in display order

  friend bool operator==(const Menu&, const Menu&) = default;
};

struct MenuEvent {
  std::string id;
};

// Captures no state; called on the main loop for every choice in the menu.
using MenuEventHandler = void (*)(AppHandle app, const MenuEvent& event);

struct TrayIconSpec {
  Image icon;
  Menu menu;
  std::string tooltip;
  MenuEventHandler on_menu_event = nullptr;
};

class Tray {
 public:
  virtual ~Tray() = default;
  virtual ShellResult<MenuItem> create_menu_item(std::string_view id, std::string_view label,
                                                 bool enabled,
                                                 std::optional<std::string_view> accelerator) = 0;
  virtual ShellResult<Menu> create_menu(std::vector<MenuItem> items) = 0;
  // Builds and shows the icon; the shell keeps it until the process ends.
  virtual ShellResult<void> build_tray_icon(TrayIconSpec spec) = 0;
};

}  // namespace valdrin::shell
