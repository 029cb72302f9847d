// Windows as the application sees them: found by label, shown, hidden and
// focused; their events go to the window-event listeners, which may prevent
// a requested close.
#pragma once

#include <string>

#include "shell/error.hpp"

namespace valdrin::shell {

class WindowEvent {
 public:
  enum class Kind { close_requested, destroyed, focused, unfocused, resized, moved };

  explicit WindowEvent(Kind kind) : kind_(kind) {}
  [[nodiscard]] Kind kind() const { return kind_; }
  // Only a close request can be prevented; on other events it does nothing.
  void prevent_close() {
    if (kind_ == Kind::close_requested) close_prevented_ = true;
  }
  [[nodiscard]] bool close_prevented() const { return close_prevented_; }

 private:
  Kind kind_;
  bool close_prevented_ = false;
};

class Window {
 public:
  virtual ~Window() = default;
  [[nodiscard]] virtual const std::string& label() const = 0;
  virtual ShellResult<void> show() = 0;
  virtual ShellResult<void> hide() = 0;
  virtual ShellResult<void> set_focus() = 0;
};

// Captures no state; called on the main loop for every event of every window.
using WindowEventListener = void (*)(Window& window, WindowEvent& event);

}  // namespace valdrin::shell
