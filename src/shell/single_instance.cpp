// Single instance on Linux: bind() on an abstract socket name decides who
// runs; EADDRINUSE means another instance does, so we connect, send one
// JSON line and wait for its "ok". Abstract names vanish with their owner,
// so a crashed instance leaves nothing stale behind.
// Tested by src/shell/tests/single_instance_test.cpp.
#include "shell/single_instance.hpp"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace valdrin::shell {
namespace {

constexpr std::size_t max_handover_bytes = 1 << 20;

struct Address {
  sockaddr_un addr{};
  socklen_t length = 0;
};

std::optional<Address> abstract_address(std::string_view name) {
  Address a;
  a.addr.sun_family = AF_UNIX;
  if (name.size() + 1 > sizeof a.addr.sun_path) return std::nullopt;
  std::memcpy(a.addr.sun_path + 1, name.data(), name.size());
  a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return a;
}

void set_timeout(int fd, int seconds) {
  timeval tv{seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads up to the first newline (or the end), at most `limit` bytes.
std::optional<std::string> read_line(int fd, std::size_t limit) {
  std::string line;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return line;
    line.append(buffer, static_cast<std::size_t>(n));
    if (auto nl = line.find('\n'); nl != std::string::npos) return line.substr(0, nl);
    if (line.size() > limit) return std::nullopt;
  }
}

std::string errno_text(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

std::string single_instance_name(std::string_view identifier) {
  return std::string(identifier) + "-sim-" + std::to_string(::getuid());
}

std::string encode_handover(const Handover& handover) {
  nlohmann::json j{{"args", handover.args}, {"cwd", handover.cwd}};
  // Invalid UTF-8 in an argument is replaced rather than refused.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<Handover> decode_handover(std::string_view line) {
  try {
    const auto j = nlohmann::json::parse(line);
    Handover h;
    h.args = j.at("args").get<std::vector<std::string>>();
    h.cwd = j.at("cwd").get<std::string>();
    return h;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

InstanceListener::~InstanceListener() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<Handover> InstanceListener::accept_one() const {
  const int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (peer < 0) return std::nullopt;
  std::optional<Handover> handover;
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid()) {
    set_timeout(peer, 2);
    if (auto line = read_line(peer, max_handover_bytes)) handover = decode_handover(*line);
    if (handover) write_all(peer, "ok\n");
  }
  ::close(peer);
  return handover;
}

ShellResult<std::variant<InstanceListener, HandedOver>> acquire_single_instance(
    std::string_view name, const Handover& handover) {
  auto address = abstract_address(name);
  if (!address) return shell_error("single-instance name too long: " + std::string(name));
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return shell_error(errno_text("single-instance socket"));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address->addr), address->length) == 0) {
      if (::listen(fd, 8) != 0) {
        auto error = errno_text("single-instance listen");
        ::close(fd);
        return shell_error(std::move(error));
      }
      return InstanceListener(fd);
    }
    const int bind_errno = errno;
    ::close(fd);
    if (bind_errno != EADDRINUSE) {
      errno = bind_errno;
      return shell_error(errno_text("single-instance bind"));
    }
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0) return shell_error(errno_text("single-instance socket"));
    set_timeout(client, 5);
    if (::connect(client, reinterpret_cast<const sockaddr*>(&address->addr), address->length) ==
        0) {
      const bool sent = write_all(client, encode_handover(handover) + "\n");
      auto ack = sent ? read_line(client, 16) : std::nullopt;
      ::close(client);
      if (ack && *ack == "ok") return HandedOver{};
      return shell_error("the running instance did not take the hand-over");
    }
    ::close(client);  // its owner just ended: try to become the instance
  }
  return shell_error("single-instance socket is neither free nor answering");
}

}  // namespace valdrin::shell
