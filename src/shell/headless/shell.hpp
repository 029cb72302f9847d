// The headless shell: runs a Builder the way a real back end does (state,
// plugins in registration order, windows, setup hook) and then a scriptable
// event queue in place of the message loop, so tests of the application can
// drive tray choices, shortcut uses, close requests and second launches.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/builder.hpp"
#include "shell/headless/app.hpp"
#include "shell/headless/invoke.hpp"
#include "shell/headless/services.hpp"

namespace valdrin::shell::headless {

struct MenuChoice {
  std::string id;
};
struct ShortcutUse {
  ShortcutState state = ShortcutState::pressed;
  std::uint32_t id = 1;
};
struct CloseRequest {
  std::string label;
};
struct SecondLaunch {
  std::vector<std::string> args;
  std::string cwd;
};
using Event = std::variant<MenuChoice, ShortcutUse, CloseRequest, SecondLaunch>;

struct ShellOptions {
  std::vector<std::string> window_labels{"main"};
  std::optional<IconView> default_window_icon;
  // Another instance already runs: the single-instance plugin hands over.
  bool instance_running = false;
};

class HeadlessShell {
 public:
  enum class Outcome { running, handed_over, setup_failed };

  explicit HeadlessShell(Builder builder, ShellOptions options = {});
  HeadlessShell(const HeadlessShell&) = delete;
  HeadlessShell& operator=(const HeadlessShell&) = delete;

  // Registers the state, initialises the plugins in registration order,
  // creates the windows and calls the setup hook. On setup_failed,
  // setup_error() holds the hook's error.
  Outcome start();
  [[nodiscard]] const std::optional<ShellError>& setup_error() const { return setup_error_; }
  // The plugins' names in the order they were initialised.
  [[nodiscard]] const std::vector<std::string>& initialised() const { return initialised_; }

  void post(Event event);
  // Handles queued events, one at a time, then the tasks kept for an idle
  // loop, until nothing is left or an exit was requested; the exit code, if
  // one was.
  std::optional<int> run_pending();

  // One IPC call as the bridge makes it.
  std::shared_ptr<AnswerRecorder> invoke(std::string command, InvokePayload payload);

  HeadlessApp& app() { return app_; }
  MemoryClipboard& clipboard() { return *clipboard_; }
  RecordingNotifier& notifier() { return *notifier_; }
  HeadlessShortcuts& shortcuts() { return *shortcuts_; }
  HeadlessTray& tray() { return *tray_; }
  HeadlessWindow* window(std::string_view label);

 private:
  void close_window(HeadlessWindow& window);

  Builder builder_;
  ShellOptions options_;
  HeadlessApp app_;
  std::shared_ptr<MemoryClipboard> clipboard_ = std::make_shared<MemoryClipboard>();
  std::shared_ptr<RecordingNotifier> notifier_ = std::make_shared<RecordingNotifier>();
  std::shared_ptr<HeadlessShortcuts> shortcuts_ = std::make_shared<HeadlessShortcuts>();
  std::shared_ptr<HeadlessTray> tray_ = std::make_shared<HeadlessTray>();
  SecondInstanceHandler on_second_instance_ = nullptr;
  ShortcutHandler on_shortcut_ = nullptr;
  std::deque<Event> queue_;
  std::vector<std::string> initialised_;
  std::optional<ShellError> setup_error_;
};

}  // namespace valdrin::shell::headless
