// The one way the program ends on a broken invariant: a message, then abort.
// Tested by core/tests/detector_table_test.cpp (a built-in text that does not compile).
#include "valdrin/core/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace valdrin::core {

void fatal(std::string_view what) {
  std::fprintf(stderr, "valdrin: fatal: %.*s\n", static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace valdrin::core
