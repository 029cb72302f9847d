// The clean_file command body: its roads, the PDF fallback, output names and
// paths, the whole-file write and its failures, on files made in a scratch
// folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/clean_file.hpp"
#include "cleaners/office/clean.hpp"
#include "cleaners/tests/pdf/test_support.hpp"
#include "cleaners/tests/text/test_support.hpp"
#include "cleaners/text/document_text.hpp"
#include "valdrin/core/sanitize.hpp"

namespace valdrin::app::file_clean {
namespace {

using cleaners::pdf::testing::read_file;
using cleaners::pdf::testing::ref;
using cleaners::pdf::testing::ScratchDir;
using cleaners::pdf::testing::SimpleDocument;

constexpr std::uint8_t sensitivity = 50;
constexpr auto mask = core::RedactionMode::mask;
const std::string secret_text = "mail alice@example.com now\n";

// Every test below goes through this wrapper, so results can be compared with core::sanitize
// called with the same sensitivity, mask mode and empty fourth argument.
std::expected<FileCleanResult, std::string> clean(const std::string& path) {
  return clean_file(path, sensitivity, mask, {});
}

// Builds a one-page PDF whose page shows the text in Helvetica as font F1 at 72,700. The text goes
// inside a PDF string literal unescaped, so callers pass text without parentheses or backslashes.
std::string pdf_with_text(const std::string& text) {
  SimpleDocument document;
  int font = document.builder.add(cleaners::pdf::testing::helvetica);
  document.add_page({"BT /F1 12 Tf 72 700 Td (" + text + ") Tj ET"},
                    "<< /Font << /F1 " + ref(font) + " >> >>");
  return document.build();
}

// A minimal package of only a content-types part and a document part. The text is placed into the
// XML as is, so it must hold no markup characters such as < or &.
std::string docx_with_text(const std::string& text) {
  return cleaners::testing::package(
      {{"[Content_Types].xml", "<Types/>"},
       {"word/document.xml",
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        "<w:body><w:p><w:r><w:t>" +
            text + "</w:t></w:r></w:p></w:body></w:document>"}});
}

TEST(CleanFile, TextRoadKeepsOrChangesTheExtension) {
  ScratchDir dir;
  std::string xls = cleaners::testing::xls_file({{"S", ""}});
  struct Case {
    const char* name;
    std::string bytes;
    const char* output;
    bool preserved;
  };
  const Case cases[] = {
      {"notes.txt", secret_text, "notes.clean.txt", true},
      {"data.csv", secret_text, "data.clean.csv", true},
      {"app.LOG", secret_text, "app.clean.log", true},
      {"README", secret_text, "README.clean", true},
      {"ends.", secret_text, "ends.clean", true},
      {".env", secret_text, ".env.clean", true},
      {"x.clean.txt", secret_text, "x.clean.clean.txt", true},
      {"notes.Backup.TXT", secret_text, "notes.Backup.clean.txt", true},
      {"Book.xls", xls, "Book.clean.txt", false},
      {"sheet.ODS", cleaners::testing::ods_file(""), "sheet.clean.txt", false},
  };
  for (const Case& c : cases) {
    std::string input = dir.write(c.name, c.bytes);
    auto result = clean(input);
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    EXPECT_EQ(result->outputPath, dir.path(c.output)) << c.name;
    EXPECT_EQ(result->formatPreserved, c.preserved) << c.name;
    // The input bytes are compared with what was written before cleaning, not with a fresh read.
    EXPECT_EQ(read_file(input), c.bytes) << "the input is never written: " << c.name;
    auto text = cleaners::read_document_text(input);
    ASSERT_TRUE(text);
    auto expected = core::sanitize(text->text(), sensitivity, mask, {});
    EXPECT_EQ(read_file(result->outputPath), expected.sanitized) << c.name;
    EXPECT_EQ(result->findingsCount, expected.findings.size()) << c.name;
    EXPECT_EQ(result->leakScore, expected.leakScore) << c.name;
  }
}

// An empty input still gives a copy. It has zero findings and a leak score of 100, and it replaces
// the older file at the output name with empty content.
TEST(CleanFile, EmptyFileAndReplacedOutput) {
  ScratchDir dir;
  std::string input = dir.write("empty.md", "");
  dir.write("empty.clean.md", "an older copy that is replaced");
  auto result = clean(input);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, (FileCleanResult{dir.path("empty.clean.md"), 0, 100, true}));
  EXPECT_EQ(read_file(result->outputPath), "");
}

// Covers the PDF roads: a cleaned PDF that keeps its format, the text fallback for an encrypted
// file, a damaged page, and a file no reader accepts.
TEST(CleanFile, PdfRoads) {
  ScratchDir dir;
  // A readable PDF keeps its format; the extension is written in lower case.
  std::string input = dir.write("Report.PDF", pdf_with_text("alice@example.com"));
  auto cleaned = clean(input);
  ASSERT_TRUE(cleaned) << cleaned.error();
  EXPECT_EQ(cleaned->outputPath, dir.path("Report.clean.pdf"));
  EXPECT_TRUE(cleaned->formatPreserved);
  EXPECT_EQ(cleaned->findingsCount, 1u);
  EXPECT_TRUE(read_file(cleaned->outputPath).starts_with("%PDF-"));

  // An encrypted PDF falls back to its extracted text.
  std::string plain = dir.write("plain.pdf", pdf_with_text("alice@example.com"));
  std::string encrypted = dir.path("invoice.pdf");
  // This needs the qpdf tool on the PATH. It sets an empty user password and the owner password
  // "owner" with a 256-bit key, so the file opens without a password but stays encrypted.
  ASSERT_EQ(cleaners::pdf::testing::run_command("qpdf --encrypt '' owner 256 -- " +
                                                cleaners::pdf::testing::shell_quoted(plain) + " " +
                                                cleaners::pdf::testing::shell_quoted(encrypted))
                .status,
            0);
  // For the fallback the counts, the leak score and the copy must all equal sanitizing the
  // reader's text of the same encrypted file.
  auto fallback = clean(encrypted);
  ASSERT_TRUE(fallback) << fallback.error();
  EXPECT_EQ(fallback->outputPath, dir.path("invoice.clean.txt"));
  EXPECT_FALSE(fallback->formatPreserved);
  auto text = cleaners::read_document_text(encrypted);
  ASSERT_TRUE(text);
  auto expected = core::sanitize(text->text(), sensitivity, mask, {});
  EXPECT_EQ(fallback->findingsCount, expected.findings.size());
  EXPECT_EQ(fallback->leakScore, expected.leakScore);
  EXPECT_EQ(read_file(fallback->outputPath), expected.sanitized);

  // A page whose content cannot be read is not passed as cleaned, and the
  // text road gives no text that lacks it: nothing is written.
  SimpleDocument damaged;
  int font = damaged.builder.add(cleaners::pdf::testing::helvetica);
  damaged.add_page({"BT /F1 12 Tf 72 700 Td (mail alice@example.com) Tj ET"},
                   "<< /Font << /F1 " + ref(font) + " >> >>");
  // The second page's content stream claims FlateDecode but holds plain bytes, so decoding fails
  // on that page only. This is why the error begins with page 2 while page 1 stays readable.
  damaged.add_page_object("/Contents " +
                          ref(damaged.builder.add_stream("not deflate", "/Filter /FlateDecode")));
  std::string unreadable = dir.write("scan.pdf", damaged.build());
  auto text_road = clean(unreadable);
  ASSERT_FALSE(text_road) << text_road->outputPath;
  EXPECT_TRUE(text_road.error().starts_with("couldn't read PDF: page 2: ")) << text_road.error();
  EXPECT_FALSE(std::filesystem::exists(dir.path("scan.clean.pdf")));
  EXPECT_FALSE(std::filesystem::exists(dir.path("scan.clean.txt")));

  // Neither the cleaner nor the reader can read it: the reader's text, nothing written.
  std::string broken = dir.write("broken.pdf", "not a pdf");
  // When both readers fail, clean_file passes on the text reader's error word for word, and
  // neither output name is created.
  auto failed = clean(broken);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), cleaners::read_document_text(broken).error());
  EXPECT_FALSE(std::filesystem::exists(dir.path("broken.clean.pdf")));
  EXPECT_FALSE(std::filesystem::exists(dir.path("broken.clean.txt")));
}

TEST(CleanFile, OfficeCleanerFailuresHaveNoFallback) {
  ScratchDir dir;
  for (const char* name : {"letter.docx", "table.XLSX", "macros.xlsm"}) {
    std::string input = dir.write(name, "plain text, no package");
    auto result = clean(input);
    ASSERT_FALSE(result) << name;
    auto key = cleaners::extension_key(input);
    auto direct = key == "docx"
                      ? cleaners::clean_docx(std::filesystem::path(input), sensitivity, mask, {})
                      : cleaners::clean_xlsx(std::filesystem::path(input), sensitivity, mask, {});
    ASSERT_FALSE(direct);
    EXPECT_EQ(result.error(), direct.error()) << name;
    EXPECT_TRUE(result.error().starts_with("couldn't ")) << result.error();
  }
  // Exactly three entries means only the three inputs are there: no copy and no temporary file was
  // left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path("")),
                          std::filesystem::directory_iterator()),
            3);
}

TEST(CleanFile, ReaderAndWriteFailures) {
  ScratchDir dir;
  // The bytes 0xFF 0xFE 0x00 are not valid UTF-8, so the text road refuses the file and no
  // .clean.bin is made.
  auto binary = clean(dir.write("blob.bin", std::string("\xFF\xFE\x00", 3)));
  ASSERT_FALSE(binary);
  EXPECT_TRUE(binary.error().starts_with(
      "couldn't read this file as text (stream did not contain valid UTF-8)."));
  EXPECT_FALSE(std::filesystem::exists(dir.path("blob.clean.bin")));

  std::string input = dir.write("note.txt", "hello");
  // A folder at the output name makes the whole-file write fail, and the system's error text is
  // appended to the output path.
  std::filesystem::create_directory(dir.path("note.clean.txt"));
  auto blocked = clean(input);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "couldn't write " + dir.path("note.clean.txt") + ": Is a directory");
}

// The PDF case leaves its message empty, so only the shared NUL text is checked for it, not a full
// error string.
TEST(CleanFile, PathWithNulByteNeverWritesTheInput) {
  // Cut at the NUL, the path and its copy's name would both name the input.
  ScratchDir dir;
  const std::string nul_text = "file name contained an unexpected NUL byte";
  struct Case {
    const char* name;
    std::string bytes;
    std::string tail;
    std::string message;
  };
  const Case cases[] = {
      {"keep.txt", secret_text, std::string("\0x.md", 5),
       "couldn't read this file as text (" + nul_text +
           "). valdrin can clean plain text/code files, PDF, DOCX, XLSX/XLSM, legacy XLS, and "
           "ODS spreadsheets."},
      {"keep.pdf", pdf_with_text("alice@example.com"), std::string("\0x.pdf", 6), ""},
      {"keep.docx", docx_with_text("alice@example.com"), std::string("\0x.docx", 7),
       "couldn't read DOCX: " + nul_text},
  };
  for (const Case& c : cases) {
    std::string input = dir.write(c.name, c.bytes);
    auto result = clean(input + c.tail);
    ASSERT_FALSE(result) << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(result.error(), c.message) << c.name;
    }
    EXPECT_NE(result.error().find(nul_text), std::string::npos) << result.error();
    EXPECT_EQ(read_file(input), c.bytes) << "the input is never written: " << c.name;
  }
}

// When no usable file name can be taken from the path, the name output is used instead. This
// happens for a trailing "..", an empty path, "/" and a name that is not valid UTF-8. The folder
// is kept where there is one, but "/" gives a bare output.clean.txt.
TEST(OutputPath, NamesAndFolders) {
  struct Case {
    const char* path;
    const char* extension;
    const char* output;
  };
  const Case cases[] = {
      {"dir/a.txt", "txt", "dir/a.clean.txt"},
      {"a.txt", "txt", "a.clean.txt"},
      {"/a.txt", "txt", "/a.clean.txt"},
      {"dir/Report.PDF", "pdf", "dir/Report.clean.pdf"},
      {"dir/README", "", "dir/README.clean"},
      {"dir/..", "", "dir/output.clean"},
      {"", "", "output.clean"},
      {"/", "txt", "output.clean.txt"},
      {"dir/bad\xFF.txt", "txt", "dir/output.clean.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(output_path(c.path, c.extension), c.output) << c.path;
}

// Each ill-formed sequence is replaced by U+FFFD, encoded as EF BF BD. A truncated lead such as E2
// 82 becomes a single replacement. ED A0 80 becomes three, because A0 cannot follow ED in valid
// UTF-8, so each byte is replaced on its own. Valid two- and four-byte sequences pass through
// unchanged.
TEST(LossyText, IllFormedSequencesBecomeReplacementCharacters) {
  struct Case {
    std::string bytes;
    const char* text;
  };
  const Case cases[] = {
      {"plain/\xC3\xA9", "plain/\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},  // a cut sequence is one replacement
      {"\xE2\x82x", "\xEF\xBF\xBDx"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(lossy_text(c.bytes), c.text);
}

}  // namespace
}  // namespace valdrin::app::file_clean
