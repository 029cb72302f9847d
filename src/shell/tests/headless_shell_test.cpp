// The headless shell runs a builder as the real back end does: state first,
// plugins in registration order with their services, windows, then the setup
// hook; scripted events reach the tray's, the shortcut's, the window
// listeners' and the single-instance handlers, one at a time.
#include <gtest/gtest.h>

#include "shell/headless/shell.hpp"

namespace valdrin::shell::headless {
namespace {

struct Counter {
  int value = 0;
};

// Each hook captures no state; what it saw is kept in the managed Counter.
void count_menu(AppHandle app, const MenuEvent& event) {
  if (event.id == "quit") app.request_exit(0);
  app.state<Counter>()->value += 1;
}
ShellResult<void> setup_with_tray(AppHandle app) {
  auto* tray = app.state<Tray>();
  auto item = tray->create_menu_item("quit", "Quit", true, std::nullopt);
  if (!item) return std::unexpected(item.error());
  auto menu = tray->create_menu({*item});
  if (!menu) return std::unexpected(menu.error());
  if (auto built = tray->build_tray_icon({Image{}, *menu, "tip", count_menu}); !built) {
    return built;
  }
  auto registered = app.state<GlobalShortcuts>()->register_shortcut("CmdOrCtrl+Shift+V");
  if (!registered) return std::unexpected(registered.error());
  return {};
}
void hide_instead(Window& window, WindowEvent& event) {
  if (event.kind() != WindowEvent::Kind::close_requested) return;
  event.prevent_close();
  (void)window.hide();
}
void count_presses(AppHandle app, const Shortcut&, const ShortcutEvent& event) {
  if (event.state == ShortcutState::pressed) app.state<Counter>()->value += 10;
}
void show_again(AppHandle app, std::vector<std::string>, std::string) {
  (void)app.get_window("main")->show();
}

Builder full_builder() {
  Builder builder;
  builder.plugin(SingleInstancePlugin{show_again})
      .plugin(OpenerPlugin{})
      .plugin(ClipboardPlugin{})
      .plugin(DialogPlugin{})
      .plugin(NotificationPlugin{})
      .plugin(GlobalShortcutPlugin{{}, count_presses})
      .manage<Counter>()
      .setup(setup_with_tray)
      .on_window_event(hide_instead);
  return builder;
}

TEST(HeadlessShell, StartsInRegistrationOrder) {
  HeadlessShell shell(full_builder());
  ASSERT_EQ(shell.start(), HeadlessShell::Outcome::running);
  EXPECT_EQ(shell.initialised(),
            (std::vector<std::string>{"single-instance", "opener", "clipboard-manager", "dialog",
                                      "notification", "global-shortcut"}));
  auto handle = shell.app().handle();
  EXPECT_NE(handle.state<Clipboard>(), nullptr);
  EXPECT_NE(handle.state<Notifier>(), nullptr);
  ASSERT_TRUE(shell.tray().icon);
  EXPECT_EQ(shell.tray().icon->menu.items.size(), 1u);
  EXPECT_EQ(shell.shortcuts().registered.size(), 1u);
}

TEST(HeadlessShell, SecondInstanceHandsOverBeforeAnyWindow) {
  HeadlessShell shell(full_builder(), ShellOptions{{"main"}, std::nullopt, true});
  EXPECT_EQ(shell.start(), HeadlessShell::Outcome::handed_over);
  EXPECT_EQ(shell.window("main"), nullptr);
  EXPECT_FALSE(shell.tray().icon);
}

TEST(HeadlessShell, SetupErrorStopsTheStart) {
  HeadlessShell shell(full_builder());
  shell.shortcuts().taken = {"CmdOrCtrl+Shift+V"};
  ASSERT_EQ(shell.start(), HeadlessShell::Outcome::setup_failed);
  EXPECT_EQ(shell.setup_error()->message, "HotKey already registered: CmdOrCtrl+Shift+V");
  EXPECT_TRUE(shell.tray().icon);  // the tray came first
}

TEST(HeadlessShell, EventsReachTheirHandlers) {
  HeadlessShell shell(full_builder());
  ASSERT_EQ(shell.start(), HeadlessShell::Outcome::running);
  auto* main = shell.window("main");
  shell.post(CloseRequest{"main"});
  shell.post(ShortcutUse{ShortcutState::pressed});
  shell.post(ShortcutUse{ShortcutState::released});
  shell.post(MenuChoice{"other"});
  EXPECT_EQ(shell.run_pending(), std::nullopt);
  EXPECT_FALSE(main->visible);
  EXPECT_EQ(shell.app().handle().state<Counter>()->value, 11);

  shell.post(SecondLaunch{{"valdrin", "--x"}, "/tmp"});
  shell.post(MenuChoice{"quit"});
  shell.post(MenuChoice{"never handled"});
  EXPECT_EQ(shell.run_pending(), 0);
  EXPECT_TRUE(main->visible);
  EXPECT_EQ(shell.app().handle().state<Counter>()->value, 12);
}

TEST(HeadlessShell, UnpreventedCloseHidesTheWindowForGood) {
  Builder builder;
  HeadlessShell shell(std::move(builder));
  ASSERT_EQ(shell.start(), HeadlessShell::Outcome::running);
  shell.post(CloseRequest{"main"});
  shell.run_pending();
  EXPECT_FALSE(shell.window("main")->visible);
}

}  // namespace
}  // namespace valdrin::shell::headless
