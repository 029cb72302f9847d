// Start-up: wires the application onto the shell (plugins in their order,
// LastSettings, the invoke handler and the hooks), builds the application
// context on a thread of its own and runs the shell.
#pragma once

#include <expected>
#include <string>

#include "config/context.hpp"
#include "shell/builder.hpp"
#include "shell/run.hpp"

namespace valdrin::app {

// Steps 1 to 6: the builder with its plugins, state, handler and hooks.
[[nodiscard]] shell::Builder make_builder();

// Why the context could not be had; `message` is the line for stderr.
struct ContextStartError {
  enum class Kind { thread_not_created, build_failed } kind;
  std::string message;
};

// The context-creation thread's body, as start-up runs it.
using ContextBody =
    std::expected<config::AppContext, config::ContextFault> (*)(config::EmbeddedAssetTable);

// Steps 8 and 9: runs `body` with `table` on a thread with an 8 MiB stack
// and waits for it.
[[nodiscard]] std::expected<config::AppContext, ContextStartError> create_context(
    config::EmbeddedAssetTable table, ContextBody body = config::context_thread_main);

inline constexpr int fatal_exit_code = 101;

// The whole start-up; ends the process with the shell's exit code, or 101
// when the context or the shell fails.
[[noreturn]] void run();

}  // namespace valdrin::app
