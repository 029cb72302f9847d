// valdrin-cli clean, called in-process: the printed FileCleanResult, the
// options shared with sanitize, and the failures with their exit codes.
#include "clean_command.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "valdrin/core/sanitize.hpp"

namespace valdrin::cli {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

Outcome run_clean_with(std::vector<std::string> args) {
  std::vector<std::string_view> views(args.begin(), args.end());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Outcome o;
  o.status = run_clean(views);
  o.out = testing::internal::GetCapturedStdout();
  o.err = testing::internal::GetCapturedStderr();
  return o;
}

class CleanCommand : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_.path();
    ASSERT_FALSE(dir_.empty());
  }

  std::string file(const std::string& name, const std::string& data) {
    std::ofstream(dir_ / name, std::ios::binary) << data;
    return (dir_ / name).string();
  }
  std::string read(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  testing_support::TempDir scratch_{"valdrin-clean-test-"};
  fs::path dir_;
};

TEST_F(CleanCommand, WritesTheCopyAndPrintsTheResult) {
  const std::string text = "write to alice@example.com\n";
  std::string input = file("note.TXT", text);
  Outcome o = run_clean_with({"--mode", "tokenize", "--sensitivity", "50", input});
  EXPECT_EQ(o.status, 0) << o.err;
  auto expected = core::sanitize(text, 50, core::RedactionMode::tokenize, {});
  EXPECT_EQ(o.out, "{\"outputPath\":\"" + (dir_ / "note.clean.txt").string() +
                       "\",\"findingsCount\":1,\"leakScore\":" +
                       std::to_string(expected.leakScore) + ",\"formatPreserved\":true}\n");
  EXPECT_EQ(read("note.clean.txt"), expected.sanitized);
  EXPECT_EQ(o.err, "");
}

TEST_F(CleanCommand, CustomPatternsApply) {
  std::string input = file("id.log", "ticket XK-42\n");
  Outcome o = run_clean_with({"--pattern", "Ticket=xk-\\d+", "--pattern-flags", "i", input});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(read("id.clean.log"), "ticket [Ticket_1]\n");
}

TEST_F(CleanCommand, Failures) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err_start;
  };
  std::string missing = (dir_ / "missing.txt").string();
  const Case cases[] = {
      {{missing},
       1,
       "valdrin-cli: file error: couldn't read this file as text (No such file or directory)."},
      {{}, 2, "valdrin-cli: clean needs a FILE"},
      {{"-"}, 2, "valdrin-cli: clean needs a FILE"},
      {{"--mode", "Mask", missing}, 2, "valdrin-cli: --mode wants mask, remove or tokenize"},
      {{"a.txt", "b.txt"}, 2, "valdrin-cli: more than one input given"},
  };
  for (const Case& c : cases) {
    Outcome o = run_clean_with(c.args);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_TRUE(o.err.starts_with(c.err_start)) << o.err;
    EXPECT_EQ(o.out, "");
  }
}

}  // namespace
}  // namespace valdrin::cli
