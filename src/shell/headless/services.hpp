// In-memory services for tests: a clipboard with injectable failures, a
// notifier that records what it showed, a shortcut service and a tray that
// record registrations, and windows that record show, hide and focus.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/clipboard.hpp"
#include "shell/global_shortcut.hpp"
#include "shell/notification.hpp"
#include "shell/tray.hpp"
#include "shell/window.hpp"

namespace valdrin::shell::headless {

class MemoryClipboard final : public Clipboard {
 public:
  ShellResult<std::string> read_text() override;
  ShellResult<void> write_text(std::string_view text) override;

  std::optional<std::string> text;  // nullopt: no text (empty, or an image)
  std::optional<ShellError> read_failure;
  std::optional<ShellError> write_failure;
  int reads = 0;   // every read, failed ones too
  int writes = 0;  // successful writes
};

class RecordingNotifier final : public Notifier {
 public:
  ShellResult<void> show(const Notification& notification) override;

  std::vector<Notification> shown;  // also those whose showing failed
  std::optional<ShellError> failure;
};

class HeadlessShortcuts final : public GlobalShortcuts {
 public:
  ShellResult<Shortcut> register_shortcut(std::string_view accelerator) override;

  std::vector<Shortcut> registered;
  // Accelerators another program holds: registering one fails as the system would.
  std::vector<std::string> taken;
};

class HeadlessTray final : public Tray {
 public:
  ShellResult<MenuItem> create_menu_item(std::string_view id, std::string_view label, bool enabled,
                                         std::optional<std::string_view> accelerator) override;
  ShellResult<Menu> create_menu(std::vector<MenuItem> items) override;
  ShellResult<void> build_tray_icon(TrayIconSpec spec) override;

  std::vector<MenuItem> items_created;
  std::optional<TrayIconSpec> icon;  // the built icon
  std::optional<ShellError> item_failure;
  std::optional<ShellError> menu_failure;
  std::optional<ShellError> icon_failure;
};

class HeadlessWindow final : public Window {
 public:
  explicit HeadlessWindow(std::string label) : label_(std::move(label)) {}
  [[nodiscard]] const std::string& label() const override { return label_; }
  ShellResult<void> show() override;
  ShellResult<void> hide() override;
  ShellResult<void> set_focus() override;

  bool visible = true;
  bool focused = false;
  bool minimised = false;  // showing does not restore
  int show_calls = 0;
  int hide_calls = 0;
  int focus_calls = 0;
  std::optional<ShellError> failure;  // every operation fails with it

 private:
  std::string label_;
};

}  // namespace valdrin::shell::headless
