// LastSettings: the last sensitivity and mode that the page reported, kept for
// the tray's and the shortcut's clipboard cleaning. Registered once with the
// shell's managed state under its own type.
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

}  // namespace valdrin::app
