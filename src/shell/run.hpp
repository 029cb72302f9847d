// The back end's run: takes the builder and the application context, brings
// the application up and runs its message loop. Defined by the back end that
// the program links (gtk/); the application only sees this declaration.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "config/context.hpp"
#include "shell/builder.hpp"

namespace valdrin::shell {

// Another program's clipboard text is refused past this many bytes.
inline constexpr std::size_t clipboard_text_limit = std::size_t{256} << 20;

// Switches that only a test build of the program sets.
struct RunOptions {
  bool announce = false;                     // print ready and IPC lines on stdout
  std::optional<std::string> instance_name;  // in place of the identifier's socket name
  // The body of an async function run in the page once it has loaded; its
  // result is announced as "eval <JSON>".
  std::optional<std::string> page_script;
  std::optional<std::size_t> clipboard_limit;  // in place of clipboard_text_limit
};

// The loop's exit code (0 after an exit request with 0, or for a launch that
// handed over to the running instance), or the error that stopped the shell.
ShellResult<int> run_app(Builder builder, config::AppContext context, RunOptions options = {});

}  // namespace valdrin::shell
