// The shell's failure value: the text of what went wrong, as its service or
// the system reported it.
#pragma once

#include <expected>
#include <string>

namespace valdrin::shell {

struct ShellError {
  std::string message;

  friend bool operator==(const ShellError&, const ShellError&) = default;
};

template <class T>
using ShellResult = std::expected<T, ShellError>;

[[nodiscard]] inline std::unexpected<ShellError> shell_error(std::string message) {
  return std::unexpected(ShellError{std::move(message)});
}

}  // namespace valdrin::shell
