// valdrin-cli: scan or sanitise one text from a file or standard input.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "valdrin/core/types.hpp"

namespace valdrin::cli {

enum class Command : std::uint8_t { scan, sanitize, help };

struct Options {
  Command command = Command::help;
  std::uint8_t sensitivity = 60;
  core::RedactionMode mode = core::RedactionMode::mask;
  std::vector<core::CustomPattern> patterns;  // in command-line order
  std::string input = "-";                    // a path, or "-" for standard input
};

// Reads the arguments after the program name. The error is a one-line message.
[[nodiscard]] std::expected<Options, std::string> parse_options(
    std::span<const std::string_view> args);

// The byte offset of the first byte that is not part of well-formed UTF-8, or
// nullopt when all of `text` is.
[[nodiscard]] std::optional<std::size_t> invalid_utf8_offset(std::string_view text);

// The whole program; returns the exit status.
[[nodiscard]] int run(std::span<const std::string_view> args);

extern const std::string_view usage_text;

}  // namespace valdrin::cli
