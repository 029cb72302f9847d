// valdrin-cli run as a program: its output for scan and sanitize, the options,
// and the messages and exit codes of its failures. A few pure helpers (JSON
// strings, the UTF-8 check) are checked directly.
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/ipc/json_records.hpp"
#include "cli.hpp"
#include "temp_dir.hpp"
#include "valdrin/core/sanitize.hpp"

namespace valdrin::cli {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void spill(const fs::path& p, std::string_view data) {
  std::ofstream(p, std::ios::binary) << data;
}

class Cli : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.path();
    ASSERT_FALSE(dir_.empty());
  }

  fs::path file(const std::string& name, std::string_view data) {
    spill(dir_ / name, data);
    return dir_ / name;
  }

  // Runs the program with `args`, feeding `input` on standard input from a
  // file, or through a pipe when `piped`.
  Outcome run(std::vector<std::string> args, std::string_view input = "", bool piped = false) {
    const fs::path in = file("stdin", piped ? "" : input), out = dir_ / "stdout",
                   err = dir_ / "stderr";
    int pipe_fds[2] = {-1, -1};
    if (piped && ::pipe(pipe_fds) != 0) return {};
    std::vector<char*> argv;
    std::string program = VALDRIN_CLI_PATH;
    argv.push_back(program.data());
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int fd_in = piped ? pipe_fds[0] : ::open(in.c_str(), O_RDONLY);
      if (piped) ::close(pipe_fds[1]);
      const int fd_out = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int fd_err = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd_in < 0 || fd_out < 0 || fd_err < 0) ::_exit(127);
      ::dup2(fd_in, 0);
      ::dup2(fd_out, 1);
      ::dup2(fd_err, 2);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    if (piped) {
      ::close(pipe_fds[0]);
      for (std::size_t done = 0; done < input.size();) {
        const ssize_t n = ::write(pipe_fds[1], input.data() + done, input.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::close(pipe_fds[1]);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
  }

  testing_support::TempDir scratch_{"valdrin-cli-test-"};
  fs::path dir_;
};

TEST_F(Cli, Scan) {
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::string expected;
  } cases[] = {
      {{"scan"},
       "mail bob@example.com",
       R"({"findings":[{"type":"EMAIL","start":5,"end":20}],"leakScore":88})"},
      {{"scan", "-"}, "", R"({"findings":[],"leakScore":100})"},
      {{"scan", "--sensitivity", "67"},
       "password: abcdefghij",
       R"({"findings":[{"type":"CREDENTIAL","start":10,"end":20}],"leakScore":45})"},
      {{"scan", "--sensitivity=66"}, "password: abcdefghij", R"({"findings":[],"leakScore":100})"},
      {{"scan", "--pattern", "a\"b\\\t\u00e9=abc", "--pattern-flags", "i"},
       "x ABC",
       "{\"findings\":[{\"type\":\"CUSTOM\",\"start\":2,\"end\":5,\"customLabel\":"
       "\"a\\\"b\\\\\\t\u00e9\"}],\"leakScore\":65}"},
      {{"scan", "--pattern=L=abc", "--pattern", "M=x=y"},
       "ABC abc x=y",
       R"({"findings":[{"type":"CUSTOM","start":4,"end":7,"customLabel":"L"},)"
       R"({"type":"CUSTOM","start":8,"end":11,"customLabel":"M"}],"leakScore":62})"},
      {{"scan", "--pattern", "Bad=("}, "(", R"({"findings":[],"leakScore":100})"},
  };
  for (const auto& c : cases) {
    const Outcome o = run(c.args, c.input);
    EXPECT_EQ(o.status, 0) << c.input << o.err;
    EXPECT_EQ(o.out, c.expected + "\n") << c.input;
    EXPECT_EQ(o.err, "");
  }
}

TEST_F(Cli, Sanitize) {
  const fs::path path = file("in.txt", "mail bob@example.com\n\u00e9 ");
  const struct {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{"sanitize", path.string()}, "mail [Masked_Email_1]\n\u00e9 "},
      {{"sanitize", "--mode", "remove", path.string()}, "mail \n\u00e9 "},
      {{"sanitize", "--mode=tokenize", path.string()}, "mail [TOKEN_1bdba4]\n\u00e9 "},
      {{"sanitize", "--sensitivity", "0", "--pattern", " My label =mail", path.string()},
       "[My_label_1] [Masked_Email_1]\n\u00e9 "},
  };
  for (const auto& c : cases) {
    const Outcome o = run(c.args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, c.expected);
  }
  const Outcome from_stdin = run({"sanitize"}, "call 555-123-4567");
  EXPECT_EQ(from_stdin.out, "call [Masked_Phone_1]");
}

// Inputs larger than any read buffer, with a character cut by every 64 KiB
// boundary and findings at the ends, read from a path, a redirected file and
// a pipe.
TEST_F(Cli, ReadsLargeInputsWhole) {
  std::string text = "bob@example.com ";
  while (text.size() < 300'000) text += "caf\u00e9 \u65e5\u672c ";
  text += "555-123-4567";
  const auto findings = core::scan(text, 60, {});
  const std::string expected =
      app::to_json(app::ScanResult{findings, core::leak_score(findings)}) + "\n";
  ASSERT_EQ(findings.size(), 2u);
  const fs::path path = file("big.txt", text);
  for (const Outcome& o :
       {run({"scan", path.string()}), run({"scan"}, text), run({"scan", "-"}, text, true)}) {
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, expected);
  }
}

TEST_F(Cli, CleanRunsTheFileCleaner) {
  const fs::path path = file("note.txt", "mail bob@example.com\n");
  const Outcome o = run({"clean", "--mode", "remove", path.string()});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(o.out.starts_with("{\"outputPath\":\"" + (dir_ / "note.clean.txt").string()))
      << o.out;
  EXPECT_EQ(slurp(dir_ / "note.clean.txt"), "mail \n");
}

TEST_F(Cli, Failures) {
  const fs::path bad_utf8 = file("bad.txt", "ab\xC3(");
  const fs::path fifo = dir_ / "pipe.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{}, 2, "missing command (scan, sanitize or clean)"},
      {{"wipe"}, 2, "unknown command \"wipe\" (expected scan, sanitize or clean)"},
      {{"clean"}, 2, "clean needs a FILE"},
      {{"scan", "--sensitivity", "256"}, 2, "--sensitivity wants a whole number from 0 to 255"},
      {{"scan", "--sensitivity", "-1"}, 2, "--sensitivity wants"},
      {{"scan", "--sensitivity", "1x"}, 2, "--sensitivity wants"},
      {{"scan", "--sensitivity"}, 2, "--sensitivity needs a value"},
      {{"sanitize", "--mode", "hide"}, 2, "--mode wants mask, remove or tokenize"},
      {{"scan", "--mode", "mask"}, 2, "--mode applies to sanitize and clean only"},
      {{"scan", "--pattern", "nolabel"}, 2, "--pattern wants LABEL=REGEX"},
      {{"scan", "--pattern-flags", "i"}, 2, "--pattern-flags must follow the --pattern"},
      {{"scan", "--pattern", "L=a", "--sensitivity", "5", "--pattern-flags", "i"},
       2,
       "--pattern-flags must follow"},
      {{"scan", "--verbose"}, 2, "unknown option \"--verbose\""},
      {{"scan", "a", "b"}, 2, "more than one input"},
      {{"scan", (dir_ / "missing.txt").string()}, 1, "cannot open"},
      {{"scan", dir_.string()}, 1, "cannot read"},
      {{"sanitize", bad_utf8.string()}, 1, "input is not valid UTF-8 (at byte 2)"},
      {{"clean", fifo.string()},
       1,
       "valdrin-cli: file error: couldn't read " + fifo.string() + ": not a regular file\n"},
  };
  for (const auto& c : cases) {
    const Outcome o = run(c.args);
    const std::string what = c.args.empty() ? "(none)" : c.args.back();
    EXPECT_EQ(o.status, c.status) << what;
    EXPECT_EQ(o.out, "") << what;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << what << ": " << o.err;
    EXPECT_TRUE(o.err.starts_with("valdrin-cli: ")) << o.err;
  }
}

// Whether the folder holds a name ending in `suffix`.
bool holds(const fs::path& folder, std::string_view suffix) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().string().ends_with(suffix)) return true;
  }
  return false;
}

TEST_F(Cli, StoppingACleanLeavesNoTemporaryCopy) {
  // The signal is sent the moment the temporary copy is created, while the
  // copy of a large file is still being written. Should the machine be so
  // slow that the clean is already done by then, a larger file is tried.
  for (const int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal_number);
    bool stopped = false;
    for (std::size_t megabytes = 64; !stopped && megabytes <= 1024; megabytes *= 4) {
      const fs::path folder = dir_ / ("stop" + std::to_string(megabytes));
      fs::create_directories(folder);
      std::string text = "mail bob@example.com\n";
      text += std::string(megabytes << 20, 'x');
      const fs::path input = folder / "big.txt";
      spill(input, text);
      const int watch = ::inotify_init1(IN_CLOEXEC);
      ASSERT_GE(watch, 0);
      ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_CREATE), 0);
      std::string program = VALDRIN_CLI_PATH;
      std::string clean = "clean";
      std::string path = input.string();
      char* argv[] = {program.data(), clean.data(), path.data(), nullptr};
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::execv(program.c_str(), argv);
        ::_exit(127);
      }
      bool signalled = false;
      int status = 0;
      while (::waitpid(pid, &status, WNOHANG) == 0) {
        pollfd ready{watch, POLLIN, 0};
        if (signalled || ::poll(&ready, 1, 10) <= 0) {
          if (signalled) ::usleep(1000);
          continue;
        }
        alignas(inotify_event) char events[4096];
        const ssize_t n = ::read(watch, events, sizeof events);
        for (ssize_t at = 0; at < n;) {
          const auto* event = reinterpret_cast<const inotify_event*>(events + at);
          if (event->len != 0 && std::string_view(event->name).ends_with(".tmp") && !signalled) {
            ::kill(pid, signal_number);
            signalled = true;
          }
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
      }
      ::close(watch);
      ASSERT_TRUE(signalled) << "no temporary copy was ever made";
      EXPECT_EQ(slurp(input) == text, true) << "the input is never written";
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) continue;  // done before the signal
      stopped = true;
      ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
      EXPECT_EQ(WTERMSIG(status), signal_number) << "the signal ends the program as it would";
      EXPECT_FALSE(holds(folder, ".tmp")) << "a temporary copy is left";
      EXPECT_FALSE(holds(folder, ".clean.txt")) << "a copy is left";
    }
    EXPECT_TRUE(stopped) << "every clean was done before the signal came";
  }
}

// Each help names every command it covers and every option those commands take.
TEST_F(Cli, HelpNamesEveryCommandAndOption) {
  const std::vector<std::string> options{"--sensitivity N", "--mode MODE", "--pattern LABEL=REGEX",
                                         "--pattern-flags FLAGS", "-h, --help"};
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> named;
  } cases[] = {
      {{"--help"},
       {"valdrin-cli scan ", "valdrin-cli sanitize ", "valdrin-cli clean ",
        "--mode MODE              sanitize and clean:"}},
      {{"-h"}, {"valdrin-cli scan ", "valdrin-cli sanitize ", "valdrin-cli clean "}},
      {{"scan", "--help"}, {"valdrin-cli scan "}},
      {{"clean", "--help"}, {"usage: valdrin-cli clean ", "NAME.clean.EXT"}},
  };
  for (const auto& c : cases) {
    const Outcome o = run(c.args);
    EXPECT_EQ(o.status, 0) << c.args[0];
    EXPECT_EQ(o.err, "");
    for (const auto& words : c.named) EXPECT_NE(o.out.find(words), std::string::npos) << words;
    for (const auto& words : options) EXPECT_NE(o.out.find(words), std::string::npos) << words;
    EXPECT_EQ(o.out.find("sanitize only"), std::string::npos) << o.out;
  }
}

// The shared libraries a 64-bit ELF file asks the loader for.
std::vector<std::string> needed_libraries(const fs::path& program) {
  const std::string elf = slurp(program);
  std::vector<std::string> out;
  if (elf.size() < sizeof(Elf64_Ehdr)) return out;
  Elf64_Ehdr eh;
  std::memcpy(&eh, elf.data(), sizeof eh);
  std::vector<Elf64_Phdr> ph(eh.e_phnum);
  for (std::size_t i = 0; i < ph.size(); ++i) {
    std::memcpy(&ph[i], elf.data() + eh.e_phoff + i * eh.e_phentsize, sizeof(Elf64_Phdr));
  }
  auto file_offset = [&](std::uint64_t vaddr) -> std::uint64_t {
    for (const auto& p : ph) {
      if (p.p_type == PT_LOAD && vaddr >= p.p_vaddr && vaddr < p.p_vaddr + p.p_filesz) {
        return vaddr - p.p_vaddr + p.p_offset;
      }
    }
    return 0;
  };
  for (const auto& p : ph) {
    if (p.p_type != PT_DYNAMIC) continue;
    std::vector<Elf64_Dyn> dyn(p.p_filesz / sizeof(Elf64_Dyn));
    std::memcpy(dyn.data(), elf.data() + p.p_offset, dyn.size() * sizeof(Elf64_Dyn));
    std::uint64_t strtab = 0;
    for (const auto& d : dyn) {
      if (d.d_tag == DT_STRTAB) strtab = file_offset(d.d_un.d_ptr);
    }
    for (const auto& d : dyn) {
      if (d.d_tag == DT_NEEDED) out.emplace_back(elf.c_str() + strtab + d.d_un.d_val);
    }
  }
  return out;
}

// Scanning a text must not start by loading the document and network
// libraries (and what they pull in); only clean needs them.
TEST(CliProgram, ScanNeedsNoDocumentLibrary) {
  const auto needed = needed_libraries(VALDRIN_CLI_PATH);
  ASSERT_FALSE(needed.empty());
  for (const std::string& lib : needed) {
    for (const char* heavy :
         {"qpdf", "gnutls", "curl", "p11-kit", "pugixml", "zstd", "jpeg", "gtk", "webkit"}) {
      EXPECT_EQ(lib.find(heavy), std::string::npos) << lib;
    }
  }
}

TEST(CliHelpers, InvalidUtf8Offset) {
  const struct {
    std::string text;
    std::optional<std::size_t> expected;
  } cases[] = {
      {"", std::nullopt},      {"a\u00e9\u20ac\U0001F600", std::nullopt}, {"a\x80", 1},
      {"\xC0\xAF", 0},          // overlong
      {"x\xE0\x80\xAF", 1},     // overlong
      {"\xED\xA0\x80", 0},      // surrogate
      {"\xF4\x90\x80\x80", 0},  // above U+10FFFF
      {"ab\xE2\x82", 2},        // cut short
      {"\xF5\x80\x80\x80", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(invalid_utf8_offset(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace valdrin::cli
