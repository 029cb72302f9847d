// The application builder: the plugins in registration order with their
// options, the managed state to register, the invoke handler, the setup hook
// and the window-event listeners. A back end's run takes it with the
// application context and brings them to life in that order.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "shell/app_handle.hpp"
#include "shell/error.hpp"
#include "shell/global_shortcut.hpp"
#include "shell/invoke.hpp"
#include "shell/window.hpp"

namespace valdrin::shell {

// Called in the running instance with a later launch's arguments and working
// directory.
using SecondInstanceHandler = void (*)(AppHandle app, std::vector<std::string> args,
                                       std::string cwd);
// Called once on the loop's ready event, after the windows were created; an
// error stops the application.
using SetupHook = ShellResult<void> (*)(AppHandle app);

struct SingleInstancePlugin {
  SecondInstanceHandler on_second_instance = nullptr;
};
// Link clicks with target "_blank" or Control/Shift held go to the system's
// default handler when `open_links` is on (the standard options).
struct OpenerPlugin {
  bool open_links = true;
};
struct ClipboardPlugin {};
struct DialogPlugin {};
struct NotificationPlugin {};
struct GlobalShortcutPlugin {
  std::vector<std::string> shortcuts;  // registered at initialisation
  ShortcutHandler handler = nullptr;   // for every shortcut registered later too
};

using Plugin = std::variant<SingleInstancePlugin, OpenerPlugin, ClipboardPlugin, DialogPlugin,
                            NotificationPlugin, GlobalShortcutPlugin>;

[[nodiscard]] inline std::string_view plugin_name(const Plugin& plugin) {
  constexpr std::string_view names[] = {"single-instance", "opener",       "clipboard-manager",
                                        "dialog",          "notification", "global-shortcut"};
  return names[plugin.index()];
}

class Builder {
 public:
  Builder() = default;

  Builder& plugin(Plugin plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
  }
  // Registers a T built from `args` when the application is built.
  template <class T, class... Args>
  Builder& manage(Args... args) {
    registrations_.emplace_back(
        [... args = std::move(args)](ManagedState& state) { state.manage<T>(args...); });
    return *this;
  }
  Builder& invoke_handler(InvokeHandler handler) {
    invoke_handler_ = handler;
    return *this;
  }
  Builder& setup(SetupHook hook) {
    setup_ = hook;
    return *this;
  }
  Builder& on_window_event(WindowEventListener listener) {
    window_listeners_.push_back(listener);
    return *this;
  }

  [[nodiscard]] const std::vector<Plugin>& plugins() const { return plugins_; }
  [[nodiscard]] InvokeHandler invoke_handler() const { return invoke_handler_; }
  [[nodiscard]] SetupHook setup_hook() const { return setup_; }
  [[nodiscard]] const std::vector<WindowEventListener>& window_listeners() const {
    return window_listeners_;
  }
  // Registers the managed state, in the order it was given.
  void register_state(ManagedState& state) const {
    for (const auto& registration : registrations_) registration(state);
  }

 private:
  std::vector<Plugin> plugins_;
  std::vector<std::function<void(ManagedState&)>> registrations_;
  InvokeHandler invoke_handler_ = nullptr;
  SetupHook setup_ = nullptr;
  std::vector<WindowEventListener> window_listeners_;
};

}  // namespace valdrin::shell
