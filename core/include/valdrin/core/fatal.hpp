// Ending the process on a broken invariant of the program (never on bad input).
#pragma once

#include <string_view>

namespace valdrin::core {

// Writes "valdrin: fatal: " and `what` to stderr and aborts.
[[noreturn]] void fatal(std::string_view what);

}  // namespace valdrin::core
