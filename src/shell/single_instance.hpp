// Single-instance activation over an abstract Unix socket: the first launch
// listens on a name formed from the identifier; a later launch connects,
// hands over its argument list and working directory as one JSON line and
// ends. The listener accepts only peers of its own user.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "shell/error.hpp"

namespace valdrin::shell {

struct Handover {
  std::vector<std::string> args;
  std::string cwd;

  friend bool operator==(const Handover&, const Handover&) = default;
};

// The socket name: identifier + "-sim" + "-" + the user id (abstract
// sockets are shared by all users of the machine).
[[nodiscard]] std::string single_instance_name(std::string_view identifier);

[[nodiscard]] std::string encode_handover(const Handover& handover);
[[nodiscard]] std::optional<Handover> decode_handover(std::string_view line);

// Owns the listening socket of the running instance.
class InstanceListener {
 public:
  explicit InstanceListener(int fd) : fd_(fd) {}
  InstanceListener(InstanceListener&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  InstanceListener& operator=(InstanceListener&&) = delete;
  ~InstanceListener();

  [[nodiscard]] int fd() const { return fd_; }
  // Accepts one waiting peer and reads its hand-over (bounded in size and
  // time). Nothing when the peer is another user or sent no valid message.
  [[nodiscard]] std::optional<Handover> accept_one() const;

 private:
  int fd_;
};

struct HandedOver {};  // another instance runs and has our arguments

// Becomes the running instance, or hands `handover` to the one that runs.
[[nodiscard]] ShellResult<std::variant<InstanceListener, HandedOver>> acquire_single_instance(
    std::string_view name, const Handover& handover);

}  // namespace valdrin::shell
