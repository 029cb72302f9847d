// The notification service: desktop notifications with a title and a body.
// Its plugin registers it in the managed state under this type.
#pragma once

#include <string>

#include "shell/error.hpp"

namespace valdrin::shell {

struct Notification {
  std::string title;
  std::string body;

  friend bool operator==(const Notification&, const Notification&) = default;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Hands the notification over without waiting for it to be shown.
  virtual ShellResult<void> show(const Notification& notification) = 0;
  // Sends off what show() handed over; called before the process ends.
  virtual void flush() {}
};

}  // namespace valdrin::shell
