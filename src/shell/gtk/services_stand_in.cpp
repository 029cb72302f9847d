// Stand-ins for the GTK services until their real back ends are linked: weak
// definitions that report the service as unavailable (clipboard and
// notifications) or accept and do nothing (tray and shortcut), so the
// program still starts. A strong definition elsewhere replaces each one.
// Tested by tests/gui/smoke_test.sh.
#include <cstdio>

#include "shell/gtk/services.hpp"

namespace valdrin::shell::gtk {
namespace {

class NoClipboard final : public Clipboard {
 public:
  ShellResult<std::string> read_text() override {
    return shell_error(clipboard_text(ClipboardFailure::not_supported));
  }
  ShellResult<void> write_text(std::string_view) override {
    return shell_error(clipboard_text(ClipboardFailure::not_supported));
  }
};

class NoNotifier final : public Notifier {
 public:
  ShellResult<void> show(const Notification&) override {
    return shell_error("notifications are not available in this build");
  }
};

class NoShortcuts final : public GlobalShortcuts {
 public:
  ShellResult<Shortcut> register_shortcut(std::string_view accelerator) override {
    std::fprintf(stderr, "valdrin: global shortcuts are not available in this build\n");
    return Shortcut{1, std::string(accelerator)};
  }
};

class NoTray final : public Tray {
 public:
  ShellResult<MenuItem> create_menu_item(std::string_view id, std::string_view label, bool enabled,
                                         std::optional<std::string_view> accelerator) override {
    return MenuItem{std::string(id), std::string(label), enabled,
                    accelerator ? std::optional<std::string>(*accelerator) : std::nullopt};
  }
  ShellResult<Menu> create_menu(std::vector<MenuItem> items) override {
    return Menu{std::move(items)};
  }
  ShellResult<void> build_tray_icon(TrayIconSpec) override {
    std::fprintf(stderr, "valdrin: the tray icon is not available in this build\n");
    return {};
  }
};

}  // namespace

[[gnu::weak]] std::shared_ptr<Clipboard> make_clipboard(std::size_t) {
  return std::make_shared<NoClipboard>();
}
[[gnu::weak]] std::shared_ptr<Notifier> make_notifier(std::string_view) {
  return std::make_shared<NoNotifier>();
}
[[gnu::weak]] std::shared_ptr<GlobalShortcuts> make_global_shortcuts(AppHandle, ShortcutHandler) {
  return std::make_shared<NoShortcuts>();
}
[[gnu::weak]] std::shared_ptr<Tray> make_tray(AppHandle, std::string_view) {
  return std::make_shared<NoTray>();
}

}  // namespace valdrin::shell::gtk
