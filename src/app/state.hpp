// LastSettings: the last sensitivity and mode that the page reported, kept for
// the tray's and the shortcut's clipboard cleaning; CleanGate: whether such a
// clean may start. Each is registered once with the shell's managed state
// under its own type.
#pragma once

#include <cstdint>
#include <mutex>

#include "valdrin/core/types.hpp"

namespace valdrin::app {

class LastSettings {
 public:
  struct Values {
    std::uint8_t sensitivity = 50;
    core::RedactionMode mode = core::RedactionMode::mask;

    friend bool operator==(const Values&, const Values&) = default;
  };

  LastSettings() = default;
  LastSettings(const LastSettings&) = delete;
  LastSettings& operator=(const LastSettings&) = delete;

  // Each holds the mutex only while it copies or writes the two values.
  [[nodiscard]] Values copy() const;
  void store(std::uint8_t sensitivity, core::RedactionMode mode);

 private:
  mutable std::mutex mutex_;
  Values values_;
};

// One clipboard clean at a time. A clean holds the gate while it runs and
// until the events that came in meanwhile have been handled, so a tray
// choice or hot-key press made during a clean is dropped, not run after it.
// Used on the main thread only.
class CleanGate {
 public:
  CleanGate() = default;
  CleanGate(const CleanGate&) = delete;
  CleanGate& operator=(const CleanGate&) = delete;

  [[nodiscard]] bool is_open() const { return holds_ == 0; }
  void hold() { ++holds_; }
  void release() { --holds_; }

 private:
  int holds_ = 0;
};

}  // namespace valdrin::app
