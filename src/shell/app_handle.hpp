// The application handle: what commands and hooks reach of the running shell.
// Back ends implement Application; the handle is a cheap copyable reference.
#pragma once

#include <functional>

#include "shell/managed_state.hpp"

namespace valdrin::shell {

// A unit of work for the shell's asynchronous run time.
using Task = std::move_only_function<void()>;

class Application {
 public:
  virtual ~Application() = default;
  virtual ManagedState& managed_state() = 0;
  // Starts `task` on a worker thread and returns at once; nobody waits for it.
  virtual void spawn(Task task) = 0;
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

 private:
  Application* app_;
};

}  // namespace valdrin::shell
