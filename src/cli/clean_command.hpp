// valdrin-cli clean: clean one file as the application's file command does.
#pragma once

#include <span>
#include <string_view>

namespace valdrin::cli {

// `args` are those after "clean": [--sensitivity N] [--mode MODE]
// [--pattern LABEL=REGEX [--pattern-flags FLAGS]]... FILE. Prints the
// FileCleanResult as compact JSON on one line; a failure goes to standard
// error. Returns 0 when the copy was written, 1 when cleaning failed, 2 for
// a bad command line.
[[nodiscard]] int run_clean(std::span<const std::string_view> args);

extern const std::string_view clean_usage_text;

}  // namespace valdrin::cli
