// valdrin-cli: parses the options, reads the whole input (file or standard
// input), refuses input that is not UTF-8, then prints either the findings
// with their leak score as compact JSON or the sanitised text as it is.
// `clean` is a program of its own beside this one (valdrin-cli-clean), so
// that scanning a text never loads the document libraries only clean needs.
// Exit status: 0 done, 1 input or output failed, 2 bad command line.
// Tested by src/cli/cli_test.cpp.
#include "cli.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ipc/json_records.hpp"
#include "valdrin/core/sanitize.hpp"
#include "valdrin/core/utf8.hpp"

namespace valdrin::cli {

const std::string_view usage_text =
    R"(usage: valdrin-cli scan     [--sensitivity N] [--pattern LABEL=REGEX [--pattern-flags FLAGS]]...
                            [FILE|-]
       valdrin-cli sanitize [--sensitivity N] [--mode MODE]
                            [--pattern LABEL=REGEX [--pattern-flags FLAGS]]... [FILE|-]
       valdrin-cli clean    [--sensitivity N] [--mode MODE]
                            [--pattern LABEL=REGEX [--pattern-flags FLAGS]]... FILE
       valdrin-cli --help | valdrin-cli clean --help

scan and sanitize read FILE, or standard input when FILE is "-" or missing; the input must
be UTF-8. scan prints {"findings":[...],"leakScore":N} as compact JSON on one line.
sanitize prints the sanitised text exactly, with nothing added.
clean writes a cleaned copy of FILE beside it and prints where (valdrin-cli clean --help).

options:
  --sensitivity N          0 to 255, default 60 (below 34: e-mail and API keys only;
                           67 and up: all detectors)
  --mode MODE              sanitize and clean: mask (default), remove or tokenize
  --pattern LABEL=REGEX    a custom pattern; the label ends at the first "=".
                           Repeat for more patterns; they run in the order given.
  --pattern-flags FLAGS    flags of the --pattern just before it; an "i" makes
                           that pattern case-insensitive
  -h, --help               this text

Options may also be written --option=VALUE.
exit status: 0 done, 1 input could not be read or is not UTF-8, 2 bad command line
)";

namespace {

std::expected<std::uint8_t, std::string> parse_sensitivity(std::string_view v) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
  if (v.empty() || ec != std::errc() || end != v.data() + v.size() || value > 255) {
    return std::unexpected("--sensitivity wants a whole number from 0 to 255, not \"" +
                           std::string(v) + "\"");
  }
  return static_cast<std::uint8_t>(value);
}

// One option with its value: "--name value" or "--name=value".
struct OptionValue {
  std::string_view name;
  std::string_view value;
};

}  // namespace

std::expected<Options, std::string> parse_options(std::span<const std::string_view> args) {
  Options options;
  if (args.empty())
    return std::unexpected(std::string("missing command (scan, sanitize or clean)"));
  std::size_t i = 0;
  const std::string_view command = args[i++];
  if (command == "-h" || command == "--help" || command == "help") return options;
  if (command == "scan") {
    options.command = Command::scan;
  } else if (command == "sanitize") {
    options.command = Command::sanitize;
  } else {
    return std::unexpected("unknown command \"" + std::string(command) +
                           "\" (expected scan, sanitize or clean)");
  }
  bool have_input = false;
  bool mode_given = false;
  bool last_was_pattern = false;
  for (; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "-h" || arg == "--help") {
      options.command = Command::help;
      return options;
    }
    if (arg == "-" || !arg.starts_with("-")) {
      if (have_input)
        return std::unexpected("more than one input given: \"" + std::string(arg) + "\"");
      options.input = std::string(arg);
      have_input = true;
      last_was_pattern = false;
      continue;
    }
    OptionValue opt{arg, {}};
    if (const auto eq = arg.find('='); eq != std::string_view::npos) {
      opt = {arg.substr(0, eq), arg.substr(eq + 1)};
    } else if (opt.name == "--sensitivity" || opt.name == "--mode" || opt.name == "--pattern" ||
               opt.name == "--pattern-flags") {
      if (i + 1 >= args.size()) return std::unexpected(std::string(opt.name) + " needs a value");
      opt.value = args[++i];
    } else {
      return std::unexpected("unknown option \"" + std::string(arg) + "\"");
    }
    if (opt.name == "--sensitivity") {
      auto s = parse_sensitivity(opt.value);
      if (!s) return std::unexpected(s.error());
      options.sensitivity = *s;
      last_was_pattern = false;
    } else if (opt.name == "--mode") {
      const auto mode = core::redaction_mode_from_name(opt.value);
      if (!mode) {
        return std::unexpected("--mode wants mask, remove or tokenize, not \"" +
                               std::string(opt.value) + "\"");
      }
      options.mode = *mode;
      mode_given = true;
      last_was_pattern = false;
    } else if (opt.name == "--pattern") {
      const auto eq = opt.value.find('=');
      if (eq == std::string_view::npos) {
        return std::unexpected("--pattern wants LABEL=REGEX, not \"" + std::string(opt.value) +
                               "\"");
      }
      if (invalid_utf8_offset(opt.value))
        return std::unexpected(std::string("--pattern is not valid UTF-8"));
      options.patterns.push_back({"cli-" + std::to_string(options.patterns.size() + 1),
                                  std::string(opt.value.substr(0, eq)),
                                  std::string(opt.value.substr(eq + 1)), std::nullopt});
      last_was_pattern = true;
    } else if (opt.name == "--pattern-flags") {
      if (!last_was_pattern) {
        return std::unexpected(
            std::string("--pattern-flags must follow the --pattern it applies to"));
      }
      options.patterns.back().flags = std::string(opt.value);
      last_was_pattern = false;
    } else {
      return std::unexpected("unknown option \"" + std::string(opt.name) + "\"");
    }
  }
  if (mode_given && options.command == Command::scan) {
    return std::unexpected(std::string("--mode applies to sanitize and clean only"));
  }
  return options;
}

std::optional<std::size_t> invalid_utf8_offset(std::string_view text) {
  const std::size_t bad = core::first_invalid_utf8(text);
  if (bad == std::string_view::npos) return std::nullopt;
  return bad;
}

namespace {

void complain(const std::string& message) {
  std::fprintf(stderr, "valdrin-cli: %s\n", message.c_str());
}

// Reads into the string's own storage: the whole size at once for a regular
// file (a redirected standard input too), growing by doubling for a pipe.
std::expected<std::string, std::string> read_input(const std::string& input) {
  const bool is_stdin = input == "-";
  const int fd = is_stdin ? STDIN_FILENO : ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected("cannot open \"" + input + "\": " + std::strerror(errno));
  struct stat st {};
  std::size_t expected = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    const off_t here = ::lseek(fd, 0, SEEK_CUR);
    if (here >= 0 && here < st.st_size) expected = static_cast<std::size_t>(st.st_size - here);
  }
  std::string data;
  // One byte more than the size, so the read that sees the end needs no growth.
  data.resize(std::max<std::size_t>(expected + 1, 1u << 16));
  std::size_t used = 0;
  int error = 0;
  for (;;) {
    if (used == data.size()) data.resize(data.size() * 2);
    const ssize_t got = ::read(fd, data.data() + used, data.size() - used);
    if (got > 0) {
      used += static_cast<std::size_t>(got);
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      error = errno;
      break;
    }
  }
  if (!is_stdin) ::close(fd);
  if (error != 0) {
    return std::unexpected("cannot read \"" + input + "\": " + std::strerror(error));
  }
  data.resize(used);
  return data;
}

// Replaces this process with the file cleaner that sits beside it; returns
// only when that fails.
int run_clean_program(std::span<const std::string_view> args) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::string program = (self.parent_path() / "valdrin-cli-clean").string();
  std::vector<std::string> owned{program};
  for (std::string_view a : args) owned.emplace_back(a);
  std::vector<char*> argv;
  for (std::string& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (!ec) ::execv(program.c_str(), argv.data());
  complain("cannot run the file cleaner " + program + ": " +
           std::strerror(ec ? ec.value() : errno));
  return 1;
}

}  // namespace

int run(std::span<const std::string_view> args) {
  if (!args.empty() && args[0] == "clean") return run_clean_program(args.subspan(1));
  const auto options = parse_options(args);
  if (!options) {
    complain(options.error() + " (try valdrin-cli --help)");
    return 2;
  }
  if (options->command == Command::help) {
    std::fwrite(usage_text.data(), 1, usage_text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  const auto text = read_input(options->input);
  if (!text) {
    complain(text.error());
    return 1;
  }
  if (const auto bad = invalid_utf8_offset(*text)) {
    complain("input is not valid UTF-8 (at byte " + std::to_string(*bad) + ")");
    return 1;
  }
  std::string output;
  if (options->command == Command::scan) {
    const auto findings = core::scan(*text, options->sensitivity, options->patterns);
    const std::uint8_t score = core::leak_score(findings);
    output = app::to_json(app::ScanResult{findings, score}) + "\n";
  } else {
    output =
        core::sanitize(*text, options->sensitivity, options->mode, options->patterns).sanitized;
  }
  if (std::fwrite(output.data(), 1, output.size(), stdout) != output.size() ||
      std::fflush(stdout) != 0) {
    complain(std::string("cannot write output: ") + std::strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace valdrin::cli
