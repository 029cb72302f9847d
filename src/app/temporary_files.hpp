// Temporary copies being written, removed when SIGTERM or SIGINT ends the
// process: a half-written copy must not outlive a clean that was stopped.
#pragma once

#include <string>

namespace valdrin::app {

// Holds `path` for the signal handlers from construction to destruction. The
// handlers are installed on first use, for each of the two signals whose
// action is still the default one; they remove every held path, restore the
// default action and raise the signal again. A path longer than the room
// kept for it, or one beyond the few held at once, is not held.
class HeldTemporary {
 public:
  explicit HeldTemporary(const std::string& path);
  ~HeldTemporary();
  HeldTemporary(const HeldTemporary&) = delete;
  HeldTemporary& operator=(const HeldTemporary&) = delete;

  [[nodiscard]] bool held() const { return slot_ >= 0; }

 private:
  int slot_ = -1;
};

}  // namespace valdrin::app
