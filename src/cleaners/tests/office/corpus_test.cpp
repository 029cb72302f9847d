// The office cleaners over the real-world samples: each DOCX, XLSX and XLSM
// cleans or fails with its message, the result re-opens in our reader with
// only the cleaned parts changed, known secrets are gone, and python-docx and
// openpyxl open every result whose input they open.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <unistd.h>

#include "cleaners/office/clean.hpp"
#include "cleaners/tests/office/test_support.hpp"
#include "cleaners/tests/realworld_samples.hpp"
#include "temp_dir.hpp"

namespace valdrin::cleaners {
namespace {

namespace fs = std::filesystem;
using core::RedactionMode;

fs::path corpus_root() {
  return valdrin::testing::realworld_samples();
}

std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> samples(std::string_view folder) {
  std::vector<fs::path> paths;
  const fs::path dir = corpus_root() / folder;
  if (!fs::is_directory(dir)) return paths;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string ext = e.path().extension().string();
    if (ext == ".docx" || ext == ".xlsx" || ext == ".xlsm") paths.push_back(e.path());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

struct Cleaned {
  fs::path input;
  fs::path output;
};

class OfficeCorpus : public ::testing::Test {
 protected:
  void SetUp() override {
    VALDRIN_REQUIRE_REALWORLD_SAMPLES("");
    out_dir_ = scratch_.path();
    ASSERT_FALSE(out_dir_.empty());
  }

  // Cleans every sample of `folder` in all modes; keeps the mask results.
  void clean_all(std::string_view folder, bool docx) {
    const auto paths = samples(folder);
    ASSERT_FALSE(paths.empty());
    for (const fs::path& path : paths) {
      SCOPED_TRACE(path.filename().string());
      const auto input = read_file(path);
      for (const RedactionMode mode :
           {RedactionMode::mask, RedactionMode::remove, RedactionMode::tokenize}) {
        auto result = docx ? clean_docx(path, 50, mode, {}) : clean_xlsx(path, 50, mode, {});
        if (path.filename() == "calamine-pass_protected.xlsx") {
          ASSERT_FALSE(result);
          EXPECT_TRUE(result.error().starts_with("couldn't open spreadsheet: ")) << result.error();
          continue;
        }
        ASSERT_TRUE(result) << result.error();
        check_only_cleaned_parts_differ(input, result->bytes, docx);
        if (mode == RedactionMode::mask) {
          const fs::path out = out_dir_ / path.filename();
          std::ofstream(out, std::ios::binary)
              .write(reinterpret_cast<const char*>(result->bytes.data()),
                     static_cast<std::streamsize>(result->bytes.size()));
          cleaned_.push_back({path, out});
          outputs_[path.filename().string()] = testing::read_zip(result->bytes);
        }
      }
    }
  }

  static void check_only_cleaned_parts_differ(const std::vector<std::uint8_t>& input,
                                              const std::vector<std::uint8_t>& output, bool docx) {
    const auto in = testing::read_zip(input);
    const auto out = testing::read_zip(output);
    ASSERT_EQ(out.size(), in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
      EXPECT_EQ(out[i].entry.name, in[i].entry.name);
      EXPECT_EQ(out[i].entry.method, in[i].entry.method);
      const bool cleaned = docx ? in[i].entry.name == "word/document.xml"
                                : is_rewritten_xlsx_entry(in[i].entry.name);
      if (!cleaned) {
        EXPECT_EQ(out[i].content, in[i].content) << in[i].entry.name;
      }
    }
  }

  std::string part(std::string_view file, std::string_view name) {
    return testing::entry_content(outputs_[std::string(file)], name);
  }

  // Runs `script` with the pairs as arguments; it prints one line per problem.
  void python_reopens(const std::string& script) {
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
    const fs::path script_path = out_dir_ / "reopen.py";
    std::ofstream(script_path) << script;
    std::string command = "/usr/bin/python3 " + script_path.string();
    for (const Cleaned& c : cleaned_)
      command += " '" + c.input.string() + "' '" + c.output.string() + "'";
    command += " 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string report;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) report.append(buffer, got);
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << report;
    EXPECT_EQ(report, "") << report;
  }

  testing_support::TempDir scratch_{"office-corpus-"};
  fs::path out_dir_;
  std::vector<Cleaned> cleaned_;
  std::map<std::string, std::vector<testing::ReadEntry>> outputs_;
};

TEST_F(OfficeCorpus, EveryDocxCleansAndReopens) {
  clean_all("docx", true);
  const std::string big = part("wordext-bigfile-01.docx", "word/document.xml");
  for (const char* address :
       {"ray@camdenfamily.com", "paul@sustainableGIS.com", "webmaster@cfcomet.com"}) {
    EXPECT_EQ(big.find(std::string("<w:t>") + address), std::string::npos) << address;
  }
  EXPECT_NE(big.find("<w:t>[Masked_Email_1]</w:t>"), std::string::npos);
  EXPECT_EQ(part("wordext-test07.docx", "word/document.xml").find("innovation@rgu.ac.uk"),
            std::string::npos);
  EXPECT_NE(part("wordext-test07.docx", "docProps/custom.xml").find("c.davidson@rgu.ac.uk"),
            std::string::npos)
      << "document properties are not cleaned";
  python_reopens(R"(import sys, docx
args = sys.argv[1:]
checked = 0
for src, out in zip(args[0::2], args[1::2]):
    try:
        a = docx.Document(src)
    except Exception:
        continue
    try:
        b = docx.Document(out)
    except Exception as e:
        print("cannot open", out, e)
        continue
    if len(a.paragraphs) != len(b.paragraphs) or len(a.tables) != len(b.tables):
        print("structure differs", out)
    checked += 1
if checked < 10:
    print("only", checked, "checked")
)");
}

TEST_F(OfficeCorpus, EveryWorkbookCleansOrFailsAndReopens) {
  clean_all("xlsx", false);
  const std::string sheet =
      part("generated-openpyxl-comments-inline.xlsx", "xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("<t>Tom &amp; Jerry &lt;[Masked_Email_1]&gt; said &quot;hi&quot;</t>"),
            std::string::npos)
      << sheet;
  EXPECT_NE(part("generated-openpyxl-comments-inline.xlsx", "xl/comments/comment1.xml")
                .find("carol@example.com"),
            std::string::npos);
  python_reopens(R"(import sys, warnings, openpyxl
warnings.simplefilter("ignore")
args = sys.argv[1:]
checked = 0
for src, out in zip(args[0::2], args[1::2]):
    try:
        a = openpyxl.load_workbook(src)
    except Exception:
        continue
    try:
        b = openpyxl.load_workbook(out)
    except Exception as e:
        print("cannot open", out, e)
        continue
    if a.sheetnames != b.sheetnames:
        print("sheets differ", out)
    checked += 1
if checked < 8:
    print("only", checked, "checked")
)");
}

}  // namespace
}  // namespace valdrin::cleaners
