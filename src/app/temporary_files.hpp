// Temporary copies being written, removed when SIGTERM or SIGINT ends the
// process: a half-written copy must not outlive a clean that was stopped.
#pragma once

#include <string>

namespace valdrin::app {

// Holds a path for the signal handlers from hold() to release() or
// destruction. The handlers are installed on first use, for each of the two
// signals whose action is still the default one; they remove every held
// path, restore the default action and raise the signal again. A path is
// held before the file is made, so that no moment is left in which the file
// exists unheld. A path longer than the room kept for it, or one beyond the
// few held at once, is not held.
class HeldTemporary {
 public:
  HeldTemporary() = default;
  ~HeldTemporary() { release(); }
  HeldTemporary(const HeldTemporary&) = delete;
  HeldTemporary& operator=(const HeldTemporary&) = delete;

  void hold(const std::string& path);
  void release();

 private:
  int slot_ = -1;
};

}  // namespace valdrin::app
