// The global-shortcut service: system-wide hot keys registered by their
// accelerator text ("CmdOrCtrl+Shift+V"). Its plugin registers it in the
// managed state under this type and calls one handler for every event of
// every registered shortcut, on the main loop.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/app_handle.hpp"
#include "shell/error.hpp"

namespace valdrin::shell {

enum class ShortcutState { pressed, released };

struct Shortcut {
  std::uint32_t id = 0;     // the service's id of the registration
  std::string accelerator;  // as registered
};

struct ShortcutEvent {
  std::uint32_t id = 0;
  ShortcutState state = ShortcutState::pressed;
};

// Captures no state; everything it needs it reaches through the handle.
using ShortcutHandler = void (*)(AppHandle app, const Shortcut& shortcut,
                                 const ShortcutEvent& event);

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  // Registers `accelerator` without key repeat. Fails when the text cannot be
  // read or the system refuses the key; a key another program holds gives
  // hotkey_taken_text.
  virtual ShellResult<Shortcut> register_shortcut(std::string_view accelerator) = 0;
};

[[nodiscard]] inline std::string hotkey_taken_text(std::string_view accelerator) {
  return "HotKey already registered: " + std::string(accelerator);
}

}  // namespace valdrin::shell
