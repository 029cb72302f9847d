// Entry point of valdrin-cli-clean, which valdrin-cli runs for its clean
// command: the only one of the two programs linked with the document
// libraries. Tested by src/cli/cli_test.cpp and clean_command_test.cpp.
#include <string_view>
#include <vector>

#include "clean_command.hpp"

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return valdrin::cli::run_clean(args);
}
