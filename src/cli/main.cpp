// Entry point of valdrin-cli; everything else is in cli.cpp.
// Tested by src/cli/cli_test.cpp.
#include <string_view>
#include <vector>

#include "cli.hpp"

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return valdrin::cli::run(args);
}
