// clean_file on hostile and unusual inputs built here: links and folders at
// the output name, paths with a NUL byte or naming a folder on every road,
// packages with many entries or entries that claim gigabytes, huge sparse
// sheets, a looping compound document, large numbers, a read-only folder and
// a full disk. Every case checks the exact answer and that the input is byte
// for byte what it was.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "app/clean_file.hpp"
#include "cleaners/tests/office/test_support.hpp"
#include "cleaners/tests/pdf/test_support.hpp"
#include "cleaners/tests/text/test_support.hpp"
#include "cleaners/text/document_text.hpp"
#include "valdrin/core/sanitize.hpp"

namespace valdrin::app::file_clean {
namespace {

namespace fs = std::filesystem;
using cleaners::pdf::testing::read_file;
using cleaners::pdf::testing::ScratchDir;
using cleaners::testing::FixtureEntry;
namespace formats = cleaners::formats;

constexpr std::uint8_t sensitivity = 50;
constexpr auto mask = core::RedactionMode::mask;
const std::string secret = "precious bob@example.com\n";
const std::string masked = "precious [Masked_Email_1]\n";
const std::string nul_text = "file name contained an unexpected NUL byte";
const std::string cleanable =
    ". valdrin can clean plain text/code files, PDF, DOCX, XLSX/XLSM, legacy XLS, and ODS "
    "spreadsheets.";

std::expected<FileCleanResult, std::string> clean(const std::string& path) {
  return clean_file(path, sensitivity, mask, {});
}

std::string as_string(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

std::string docx(std::vector<FixtureEntry> extra = {}) {
  std::vector<FixtureEntry> entries = {
      {"[Content_Types].xml", "<Types/>"},
      {"word/document.xml",
       R"(<w:document xmlns:w="urn:w"><w:body><w:p><w:r><w:t>mail bob@example.com</w:t>)"
       R"(</w:r></w:p></w:body></w:document>)"},
  };
  entries.insert(entries.end(), extra.begin(), extra.end());
  return as_string(cleaners::testing::make_zip(entries));
}

// `archive` with entry `index` declaring `size` inflated bytes.
std::string with_declared_size(std::string archive, std::size_t index, std::uint32_t size) {
  std::vector<std::uint8_t> bytes(archive.begin(), archive.end());
  cleaners::testing::put_le32(bytes, cleaners::testing::central_header_at(bytes, index) + 24, size);
  return as_string(bytes);
}

std::string ods(const std::string& rows) {
  return cleaners::testing::ods_file(R"(<table:table table:name="S">)" + rows + "</table:table>");
}
std::string ods_value_row(const std::string& cells, const std::string& repeat = "") {
  return "<table:table-row " + repeat + ">" + cells + "</table:table-row>";
}
std::string ods_text_cell(const std::string& text) {
  return R"(<table:table-cell office:value-type="string"><text:p>)" + text +
         "</text:p></table:table-cell>";
}
std::string ods_empty(std::uint64_t columns) {
  return R"(<table:table-cell table:number-columns-repeated=")" + std::to_string(columns) +
         R"("/>)";
}

std::string xls_number(std::uint16_t row, std::uint16_t column, double value) {
  std::string body = cleaners::testing::cell_header(row, column);
  cleaners::testing::put_double(body, value);
  return cleaners::testing::record(0x0203, body);
}

struct Case {
  const char* what;
  // Makes the files in `dir` and gives the path to clean (which may differ
  // from the file whose bytes are checked, for a NUL or a link).
  std::function<std::string(const ScratchDir& dir)> setup;
  std::string input;  // the file that must be unchanged
  // The exact error ("{out}" stands for the output path, "{path}" for the
  // path given), or empty for a
  // success whose copy is checked below.
  std::string error;
  std::string output = "";        // the copy's name on success
  std::string output_bytes = "";  // its exact content, when not empty
};

void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string path = c.setup(dir);
    const std::string input = dir.path(c.input);
    const std::string before = read_file(input);
    auto result = clean(path);
    EXPECT_EQ(read_file(input), before) << "the input is never written";
    if (!c.error.empty()) {
      ASSERT_FALSE(result) << result->outputPath;
      std::string error = c.error;
      for (auto [mark, with] :
           {std::pair<std::string, std::string>{"{out}", dir.path(c.output)}, {"{path}", path}}) {
        if (auto at = error.find(mark); at != std::string::npos)
          error.replace(at, mark.size(), with);
      }
      EXPECT_EQ(result.error(), error);
    } else {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(result->outputPath, dir.path(c.output));
      EXPECT_FALSE(fs::is_symlink(result->outputPath)) << "a link is replaced, not followed";
      if (!c.output_bytes.empty()) {
        // Compared whole but not printed whole: some copies are tens of megabytes.
        const std::string copy = read_file(result->outputPath);
        EXPECT_TRUE(copy == c.output_bytes)
            << "the copy (" << copy.size() << " bytes) starts "
            << testing::PrintToString(copy.substr(0, 200)) << ", expected ("
            << c.output_bytes.size() << " bytes) "
            << testing::PrintToString(c.output_bytes.substr(0, 200));
      }
    }
    for (const auto& entry : fs::directory_iterator(dir.path(""))) {
      EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp"))
          << "a temporary file is left: " << entry.path();
    }
  }
}

TEST(CleanFileHostile, LinksAtTheOutputNameAreReplacedNeverFollowed) {
  const std::string refused = "{out} is the input file itself; the copy was not written";
  const std::vector<Case> cases = {
      {"a link at the output name to the input",
       [](const ScratchDir& d) {
         std::string input = d.write("doc.txt", secret);
         fs::create_symlink("doc.txt", d.path("doc.clean.txt"));
         return input;
       },
       "doc.txt", "", "doc.clean.txt", masked},
      {"a link at the output name to another file",
       [](const ScratchDir& d) {
         d.write("victim.txt", "keep me\n");
         fs::create_symlink("victim.txt", d.path("s.clean.txt"));
         return d.write("s.txt", secret);
       },
       "victim.txt", "", "s.clean.txt", masked},
      {"a dangling link at the output name",
       [](const ScratchDir& d) {
         fs::create_symlink("made-by-the-link.txt", d.path("d.clean.txt"));
         return d.write("d.txt", secret);
       },
       "d.txt", "", "d.clean.txt", masked},
      {"a link at the output name to a workbook's input",
       [](const ScratchDir& d) {
         std::string input = d.write("book.xlsx", cleaners::testing::xlsx_file("", ""));
         fs::create_symlink("book.xlsx", d.path("book.clean.xlsx"));
         return input;
       },
       "book.xlsx", "", "book.clean.xlsx"},
      {"an output name at the length limit",
       [](const ScratchDir& d) { return d.write(std::string(245, 'n') + ".txt", secret); },
       std::string(245, 'n') + ".txt", "", std::string(245, 'n') + ".clean.txt", masked},
      {"a hard link of the input at the output name",
       [](const ScratchDir& d) {
         std::string input = d.write("book.xlsx", cleaners::testing::xlsx_file("", ""));
         fs::create_hard_link(input, d.path("book.clean.xlsx"));
         return input;
       },
       "book.xlsx", refused, "book.clean.xlsx"},
      {"an output name past the length limit",
       [](const ScratchDir& d) { return d.write(std::string(250, 'n') + ".txt", secret); },
       std::string(250, 'n') + ".txt", "couldn't write {out}: File name too long",
       std::string(250, 'n') + ".clean.txt"},
      {"an input that is a link to the output name",
       [](const ScratchDir& d) {
         d.write("a.clean.txt", secret);
         fs::create_symlink("a.clean.txt", d.path("a.txt"));
         return d.path("a.txt");
       },
       "a.clean.txt", refused, "a.clean.txt"},
  };
  run_cases(cases);
}

TEST(CleanFileHostile, NulBytesAndFoldersAreRefusedOnEveryRoad) {
  const std::string docx_bytes = docx();
  const std::string xlsx_bytes = cleaners::testing::xlsx_file("", "");
  const std::string xls_bytes = cleaners::testing::xls_file({{"S", ""}});
  const std::string pdf_bytes = cleaners::pdf::testing::SimpleDocument().build();
  struct Road {
    const char* extension;
    const std::string* bytes;
    std::string prefix;
    std::string suffix;
  };
  const Road roads[] = {
      {"txt", &secret, "couldn't read this file as text (", ")" + cleanable},
      {"pdf", &pdf_bytes, "couldn't read PDF: ", ""},
      {"docx", &docx_bytes, "couldn't read DOCX: ", ""},
      {"xlsx", &xlsx_bytes, "couldn't read spreadsheet: ", ""},
      {"xlsm", &xlsx_bytes, "couldn't read spreadsheet: ", ""},
      {"xls", &xls_bytes, "couldn't open spreadsheet: ", ""},
      {"ods", &xls_bytes, "couldn't open spreadsheet: ", ""},
  };
  std::vector<Case> cases;
  for (const Road& road : roads) {
    const std::string name = std::string("keep.") + road.extension;
    // Cut at the NUL, the path names the input of the same road.
    cases.push_back({road.extension,
                     [=](const ScratchDir& d) {
                       d.write(name, *road.bytes);
                       return d.path(name) + std::string(1, '\0') + "x." + road.extension;
                     },
                     name, road.prefix + nul_text + road.suffix});
    cases.push_back({road.extension,
                     [=](const ScratchDir& d) {
                       d.write(name, *road.bytes);
                       fs::create_directory(d.path(std::string("folder.") + road.extension));
                       return d.path(std::string("folder.") + road.extension);
                     },
                     name, road.prefix + "Is a directory" + road.suffix});
  }
  run_cases(cases);
}

TEST(CleanFileHostile, FifosAndDevicesAreRefusedUnread) {
  // A FIFO without a writer would hold the open or the first read forever, and
  // /dev/zero never ends: each is refused before anything is read, on every road.
  const std::string refused = "couldn't read {path}: not a regular file";
  std::vector<Case> cases;
  for (const char* extension : {"txt", "pdf", "docx", "xlsx", "xlsm", "xls", "ods", ""}) {
    const std::string name = std::string("pipe") + (*extension ? "." : "") + extension;
    cases.push_back({"a FIFO without a writer",
                     [=](const ScratchDir& d) {
                       d.write("keep.txt", secret);
                       EXPECT_EQ(::mkfifo(d.path(name).c_str(), 0600), 0) << std::strerror(errno);
                       return d.path(name);
                     },
                     "keep.txt", refused});
    const std::string zero = std::string("zero") + (*extension ? "." : "") + extension;
    cases.push_back({"/dev/zero through a link",
                     [=](const ScratchDir& d) {
                       d.write("keep.txt", secret);
                       fs::create_symlink("/dev/zero", d.path(zero));
                       return d.path(zero);
                     },
                     "keep.txt", refused});
  }
  run_cases(cases);
  // The file-to-text reader refuses them the same way when called on its own.
  ScratchDir dir;
  ASSERT_EQ(::mkfifo(dir.path("p.ods").c_str(), 0600), 0);
  auto text = cleaners::read_document_text(dir.path("p.ods"));
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "couldn't read " + dir.path("p.ods") + ": not a regular file");
}

TEST(CleanFileHostile, PasswordProtectedOfficeFilesSayTheyAreEncrypted) {
  // What an office suite writes for a document saved with a password.
  const std::string encrypted = cleaners::testing::compound_file(
      {{u"EncryptionInfo", std::string("\x04\x00\x04\x00\x40\x00\x00\x00", 8)},
       {u"EncryptedPackage", std::string(600, '\x5A')}});
  // A compound file without them is an old binary document under a new name.
  const std::string legacy =
      cleaners::testing::compound_file({{u"WordDocument", std::string(600, 'w')}});
  const std::string refused = "couldn't read {path}: the file is encrypted with a password";
  auto file = [](std::string name, std::string bytes) {
    return [=](const ScratchDir& d) { return d.write(name, bytes); };
  };
  run_cases({
      {"an encrypted DOCX", file("secret.docx", encrypted), "secret.docx", refused},
      {"an encrypted XLSX", file("secret.xlsx", encrypted), "secret.xlsx", refused},
      {"an encrypted XLSM", file("secret.XLSM", encrypted), "secret.XLSM", refused},
      {"a legacy document named .docx", file("old.docx", legacy), "old.docx",
       "couldn't parse DOCX: not a zip archive"},
  });
}

TEST(CleanFileHostile, PackagesThatClaimTooMuchFailWithAClearText) {
  std::vector<FixtureEntry> many;
  for (int i = 0; i < 2000; ++i) many.push_back({"word/media/m" + std::to_string(i), "x"});
  const std::string many_entries = docx(many);
  const std::string big_part = docx({{"word/media/big.bin", std::string(100000, '\0')}});
  const std::string workbook = as_string(cleaners::testing::make_zip(
      {{"xl/workbook.xml", "<workbook/>"}, {"xl/media/big.bin", std::string(100000, '\0')}}));
  const std::string limit_text =
      "inflates to 2415919104 bytes, more than the 2 GiB an entry may hold";
  auto file = [](const char* name, std::string bytes) {
    return [=](const ScratchDir& d) { return d.write(name, bytes); };
  };
  run_cases({
      {"a document of many one-byte parts", file("many.docx", many_entries), "many.docx", "",
       "many.clean.docx"},
      {"a document part that claims more than the limit",
       file("claim.docx", with_declared_size(big_part, 1, 0x90000000)), "claim.docx",
       "couldn't parse DOCX: word/document.xml: entry \"word/document.xml\" " + limit_text},
      {"another part that claims more than the limit",
       file("media.docx", with_declared_size(big_part, 2, 0x90000000)), "media.docx",
       "couldn't parse DOCX: word/media/big.bin: entry \"word/media/big.bin\" " + limit_text},
      {"a part that inflates past what it declares",
       file("lie.docx", with_declared_size(big_part, 2, 1000)), "lie.docx",
       "couldn't parse DOCX: word/media/big.bin: entry data is longer than its declared size"},
      {"a workbook entry that claims more than the limit",
       file("claim.xlsx", with_declared_size(workbook, 1, 0x90000000)), "claim.xlsx",
       "couldn't read spreadsheet: entry \"xl/media/big.bin\" " + limit_text},
  });
  // The package is whole: every part of the many-entry document is in its copy.
  ScratchDir dir;
  auto result = clean(dir.write("many.docx", many_entries));
  ASSERT_TRUE(result) << result.error();
  const std::string copy = read_file(result->outputPath);
  EXPECT_EQ(cleaners::testing::read_zip({copy.begin(), copy.end()}).size(), many.size() + 2);
  EXPECT_EQ(result->findingsCount, 1u);
}

TEST(CleanFileHostile, SparseAndHugeSheets) {
  // (A sparse sheet that is written whole is shown by the ODS reader's tests.)
  // Trailing repeats of empty rows and cells, as office suites write them, cost nothing.
  const std::string trailing =
      ods(ods_value_row(ods_text_cell("only") + ods_empty(16384)) +
          ods_value_row(ods_empty(16384), R"(table:number-rows-repeated="2147483648")"));
  // A value at A1 and one at the last cell, or 2^31 rows between two values.
  const std::string corners =
      ods(ods_value_row(ods_text_cell("a")) +
          ods_value_row(ods_empty(1), R"(table:number-rows-repeated="1048574")") +
          ods_value_row(ods_empty(16383) + ods_text_cell("z")));
  const std::string tall =
      ods(ods_value_row(ods_text_cell("a")) +
          ods_value_row(ods_empty(1), R"(table:number-rows-repeated="2147483648")") +
          ods_value_row(ods_text_cell("z")));
  // The same corners in an XLSX reached by guessing its format.
  const std::string xlsx_corners = cleaners::testing::xlsx_file(
      R"(<row r="1"><c r="A1" t="inlineStr"><is><t>a</t></is></c></row>)"
      R"(<row r="1048576"><c r="XFD1048576"><v>1</v></c></row>)",
      "");
  auto file = [](const char* name, std::string bytes) {
    return [=](const ScratchDir& d) { return d.write(name, bytes); };
  };
  run_cases({
      {"an XLSX with values in the first and the last cell", file("corners.XLS", xlsx_corners),
       "corners.XLS",
       "couldn't read spreadsheet: the sheet \"S\" spans 1048576 rows of 16384 columns, more "
       "text than a workbook may give (256 MiB)"},
      {"trailing empty repeats", file("trail.ods", trailing), "trail.ods", "", "trail.clean.txt",
       "# S\nonly\n\n"},
      {"values in the first and the last cell", file("corners.ods", corners), "corners.ods",
       "couldn't read spreadsheet: the sheet \"S\" spans 1048576 rows of 16384 columns, more "
       "text than a workbook may give (256 MiB)"},
      {"2^31 rows between two values", file("tall.ods", tall), "tall.ods",
       "couldn't read spreadsheet: the sheet \"S\" spans 2147483650 rows of 1 columns, more "
       "text than a workbook may give (256 MiB)"},
  });
}

TEST(CleanFileHostile, LoopingCompoundDocumentsAndLargeNumbers) {
  // The workbook stream's chain (from sector 2) points back to its own first sector.
  std::string looping = cleaners::testing::xls_file({{"S", xls_number(0, 0, 1)}});
  looping.replace(512 + 4 * 2, 4, std::string("\x02\x00\x00\x00", 4));
  // The same in the mini stream: its first mini sector points to itself.
  std::string mini = cleaners::testing::compound_file(
      {{u"Workbook", cleaners::testing::workbook_stream({{"S", xls_number(0, 0, 1)}})}}, true);
  mini.replace(512 * 3, 4, std::string("\x00\x00\x00\x00", 4));
  const std::string numbers =
      cleaners::testing::xls_file({{"S", xls_number(0, 0, 4111111111111111111.0) +
                                             xls_number(0, 1, 1e300) + xls_number(0, 2, -1.5e-7)}});
  const std::string numbers_text =
      "# S\n4111111111111111000\t1" + std::string(300, '0') + "\t-0.00000015\n\n";
  auto file = [](const char* name, std::string bytes) {
    return [=](const ScratchDir& d) { return d.write(name, bytes); };
  };
  run_cases({
      {"a self-looping stream chain", file("loop.xls", looping), "loop.xls",
       "couldn't open spreadsheet: broken compound document sector chain"},
      {"a self-looping mini stream chain", file("mini.xls", mini), "mini.xls",
       "couldn't open spreadsheet: broken compound document sector chain"},
      {"large and tiny numbers", file("n.xls", numbers), "n.xls", "", "n.clean.txt",
       core::sanitize(numbers_text, sensitivity, mask, {}).sanitized},
  });
}

// A folder of its own file system, unmounted when done; not every machine
// lets a test mount one.
class SmallMount {
 public:
  SmallMount(const std::string& where, const std::string& options) : where_(where) {
    mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted_) error_ = std::strerror(errno);
  }
  ~SmallMount() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  SmallMount(const SmallMount&) = delete;
  SmallMount& operator=(const SmallMount&) = delete;
  [[nodiscard]] bool mounted() const { return mounted_; }
  [[nodiscard]] const std::string& error() const { return error_; }
  [[nodiscard]] bool make_read_only() const {
    return ::mount(nullptr, where_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  std::string where_;
  bool mounted_ = false;
  std::string error_;
};

// Nothing in the folder but the input: no copy and no temporary file.
void expect_only_the_input(const std::string& folder, const std::string& input) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_EQ(entry.path().string(), input) << "left behind";
  }
}

TEST(CleanFileHostile, FullDiskLeavesNoPartialCopy) {
  ScratchDir dir;
  const std::string folder = dir.path("small");
  fs::create_directory(folder);
  SmallMount disk(folder, "size=64k");
  if (!disk.mounted()) {
    GTEST_SKIP() << "cannot mount a 64 KiB tmpfs here (" << disk.error()
                 << "), so the full-disk case is not tried";
  }
  // 40 KB of input leaves too little room for its 40 KB copy.
  const std::string text = secret + std::string(40000, 'x') + "\n";
  const std::string input = folder + "/big.txt";
  { std::ofstream(input, std::ios::binary) << text; }
  auto result = clean(input);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "couldn't write " + folder + "/big.clean.txt: No space left on device");
  EXPECT_EQ(read_file(input), text);
  expect_only_the_input(folder, input);
}

TEST(CleanFileHostile, ReadOnlyFolderLeavesNothing) {
  ScratchDir dir;
  const std::string folder = dir.path("locked");
  fs::create_directory(folder);
  const std::string input = folder + "/note.txt";
  std::string expected;
  std::optional<SmallMount> disk;
  if (::geteuid() != 0) {
    { std::ofstream(input, std::ios::binary) << secret; }
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    expected = "Permission denied";
  } else {
    // The superuser writes into any folder whatever its mode: a read-only mount stops it.
    disk.emplace(folder, "size=64k");
    if (!disk->mounted()) GTEST_SKIP() << "as root and unable to mount (" << disk->error() << ")";
    { std::ofstream(input, std::ios::binary) << secret; }
    if (!disk->make_read_only()) GTEST_SKIP() << "cannot make the mount read-only";
    expected = "Read-only file system";
  }
  auto result = clean(input);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "couldn't write " + folder + "/note.clean.txt: " + expected);
  EXPECT_EQ(read_file(input), secret);
  expect_only_the_input(folder, input);
  if (!disk) fs::permissions(folder, fs::perms::owner_all);
}

#if !defined(__SANITIZE_ADDRESS__)
TEST(CleanFileHostile, RunningOutOfMemoryIsAnAnswer) {
  // Within 1 GiB of address space a part that may hold 1.5 GiB cannot be
  // inflated; the clean answers and the process lives on. (Not under ASan,
  // whose shadow memory needs more address space than that.)
  ScratchDir dir;
  // The document part made to claim 1.5 GiB, over compressed bytes that could
  // give that much: its own, then those of a stored part of 1.6 MB after it.
  std::string package =
      docx({{"word/media/pad.bin", std::string(1600000, 'p'), formats::zip_method_stored}});
  std::vector<std::uint8_t> bytes(package.begin(), package.end());
  const std::size_t header = cleaners::testing::central_header_at(bytes, 1);
  const std::size_t local = cleaners::testing::le32(bytes, header + 42);
  const std::size_t data = local + 30 + (bytes[local + 26] | bytes[local + 27] << 8) +
                           (bytes[local + 28] | bytes[local + 29] << 8);
  const std::size_t directory = cleaners::testing::le32(bytes, bytes.size() - 6);
  cleaners::testing::put_le32(bytes, header + 20, static_cast<std::uint32_t>(directory - data));
  cleaners::testing::put_le32(bytes, header + 24, 0x60000000);
  const std::string input = dir.write("huge.docx", as_string(bytes));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{std::uint64_t{1} << 30, std::uint64_t{1} << 30};
    ::setrlimit(RLIMIT_AS, &limit);
    auto result = clean(input);
    const bool answered = !result && result.error().find("not enough memory") != std::string::npos;
    ::_exit(answered ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the process ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "no memory error text was answered";
}
#endif

}  // namespace
}  // namespace valdrin::app::file_clean
