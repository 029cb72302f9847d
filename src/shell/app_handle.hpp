// The application handle: what commands and hooks reach of the running shell.
// Back ends implement Application; the handle is a cheap copyable reference.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "shell/icon.hpp"
#include "shell/managed_state.hpp"

namespace valdrin::shell {

class Window;

// A unit of work for the shell's asynchronous run time.
using Task = std::move_only_function<void()>;

class Application {
 public:
  virtual ~Application() = default;
  virtual ManagedState& managed_state() = 0;
  // Starts `task` on a worker thread and returns at once; nobody waits for it.
  virtual void spawn(Task task) = 0;
  // The window of that label, or nullptr. Valid until the process ends.
  virtual Window* get_window(std::string_view /*label*/) { return nullptr; }
  // Asks the loop to end with `code`; when that cannot be delivered the back
  // end cleans up and ends the process with `code` itself.
  virtual void request_exit(int /*code*/) {}
  virtual std::optional<IconView> default_window_icon() const { return std::nullopt; }
  // Runs `task` on the main loop once the events already waiting for it have
  // been handled; with no loop to wait for, at once.
  virtual void after_waiting_events(Task task) { task(); }
};

class AppHandle {
 public:
  explicit AppHandle(Application& app) : app_(&app) {}

  [[nodiscard]] ManagedState& managed_state() const { return app_->managed_state(); }
  // The registered T, or nullptr.
  template <class T>
  [[nodiscard]] T* state() const {
    return app_->managed_state().get<T>();
  }
  void spawn(Task task) const { app_->spawn(std::move(task)); }
  [[nodiscard]] Window* get_window(std::string_view label) const { return app_->get_window(label); }
  void request_exit(int code) const { app_->request_exit(code); }
  [[nodiscard]] std::optional<IconView> default_window_icon() const {
    return app_->default_window_icon();
  }
  void after_waiting_events(Task task) const { app_->after_waiting_events(std::move(task)); }

 private:
  Application* app_;
};

}  // namespace valdrin::shell
