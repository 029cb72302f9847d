// valdrin-cli clean: the options are read by the sanitize command's parser,
// the file goes through the application's clean_file body, and the result is
// printed with the keys of the IPC record in their order.
// Tested by src/cli/clean_command_test.cpp.
#include "clean_command.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/clean_file.hpp"
#include "app/ipc/json_records.hpp"
#include "cli.hpp"

namespace valdrin::cli {

const std::string_view clean_usage_text =
    R"(usage: valdrin-cli clean [--sensitivity N] [--mode MODE]
                         [--pattern LABEL=REGEX [--pattern-flags FLAGS]]... FILE

Writes a cleaned copy of FILE beside it as NAME.clean.EXT (PDF, DOCX, XLSX and XLSM keep
their format; text taken out of other PDF, XLS and ODS files is written as .txt) and prints
{"outputPath":...,"findingsCount":N,"leakScore":N,"formatPreserved":true|false}.

options:
  --sensitivity N          0 to 255, default 60 (below 34: e-mail and API keys only;
                           67 and up: all detectors)
  --mode MODE              mask (default), remove or tokenize
  --pattern LABEL=REGEX    a custom pattern; the label ends at the first "=".
                           Repeat for more patterns; they run in the order given.
  --pattern-flags FLAGS    flags of the --pattern just before it; an "i" makes
                           that pattern case-insensitive
  -h, --help               this text

Options may also be written --option=VALUE.
exit status: 0 written, 1 the file could not be cleaned or written, 2 bad command line
)";

namespace {

void complain(const std::string& message) {
  std::string line = "valdrin-cli: " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

int run_clean(std::span<const std::string_view> args) {
  for (std::string_view arg : args) {
    if (arg == "-h" || arg == "--help") {
      std::fwrite(clean_usage_text.data(), 1, clean_usage_text.size(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
  }
  std::vector<std::string_view> sanitize_args{"sanitize"};
  sanitize_args.insert(sanitize_args.end(), args.begin(), args.end());
  auto options = parse_options(sanitize_args);
  if (!options) {
    complain(options.error() + " (try valdrin-cli clean --help)");
    return 2;
  }
  if (options->input == "-") {
    complain("clean needs a FILE (try valdrin-cli clean --help)");
    return 2;
  }
  auto result = app::file_clean::clean_file(options->input, options->sensitivity, options->mode,
                                            options->patterns);
  if (!result) {
    complain("file error: " + result.error());
    return 1;
  }
  std::string line = app::to_json(*result) + "\n";
  if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0) {
    complain(std::string("cannot write output: ") + std::strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace valdrin::cli
