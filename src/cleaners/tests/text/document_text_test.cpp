// read_document_text: the extension key and its lower-casing, the three
// roads, the whole-file UTF-8 read, and the messages of its failure table.
#include <gtest/gtest.h>

#include "cleaners/tests/pdf/test_support.hpp"
#include "cleaners/tests/text/test_support.hpp"
#include "cleaners/text/document_text.hpp"
#include "cleaners/text/lowercase.hpp"
#include "cleaners/text/path.hpp"

namespace valdrin::cleaners {
namespace {

using pdf::testing::ScratchDir;

// The list of cleanable formats that ends every plain-text failure message; the tests compare
// whole messages, so this text must match the reader's wording character for character.
const std::string cleanable =
    "plain text/code files, PDF, DOCX, XLSX/XLSM, legacy XLS, and ODS spreadsheets";

// Builds the full message expected from the plain-text road by wrapping the cause, e.g.
// text_failure("Is a directory") gives "couldn't read this file as text (Is a directory). valdrin
// can clean " followed by the list and a full stop.
std::string text_failure(const std::string& cause) {
  return "couldn't read this file as text (" + cause + "). valdrin can clean " + cleanable + ".";
}

TEST(ExtensionKey, LastExtensionLowerCased) {
  struct Case {
    const char* path;
    const char* key;
  };
  // Only the last dot of the last path component counts ("archive.tar.GZ" gives "gz"). A leading
  // or trailing dot gives no key, and so does a dot in a directory name. A trailing slash still
  // reads the component before it. Lower-casing is full Unicode mapping, so a key can grow or
  // change form. Input that is not UTF-8 yields the empty key rather than an error.
  const Case cases[] = {
      {"Report.PDF", "pdf"},
      {"dir/notes.XLS", "xls"},
      {"archive.tar.GZ", "gz"},
      {"README", ""},
      {".bashrc", ""},
      {"ends.", ""},
      {"dir.d/file", ""},
      {"dir/file.txt/", "txt"},
      {"dir/..", ""},
      {"", ""},
      {"/", ""},
      {"x.\xC3\x89XT", "\xC3\xA9xt"},  // É
      {"x.\xC4\xB0", "i\xCC\x87"},     // İ lower-cases to two code points
      {"x.\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // final sigma
      {"x.\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},  // a sigma that does not end a word
      {"x.P\xFF"
       "DF",
       ""},  // not UTF-8: the empty key
  };
  for (const Case& c : cases) EXPECT_EQ(extension_key(c.path), c.key) << c.path;
}

TEST(FileNameParts, StemAndExtension) {
  struct Case {
    const char* path;
    std::optional<std::string_view> stem;
    std::optional<std::string_view> extension;
  };
  // Stem and extension are separately optional. A dot-file's whole name is its stem with no
  // extension. "name." has a present but empty extension. Paths with no final file name ("..",
  // "/", "") give no parts at all.
  const Case cases[] = {
      {"a/b.c.txt", "b.c", "txt"},
      {".env", ".env", std::nullopt},
      {"name.", "name", ""},
      {"plain", "plain", std::nullopt},
      {"a/./b.md/.", "b", "md"},
      {"a/..", std::nullopt, std::nullopt},
      {"/", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    auto parts = file_name_parts(c.path);
    // A case with no stem expects file_name_parts itself to return nothing, so its extension is
    // not checked.
    if (!c.stem) {
      EXPECT_FALSE(parts) << c.path;
      continue;
    }
    ASSERT_TRUE(parts) << c.path;
    EXPECT_EQ(parts->stem, *c.stem) << c.path;
    EXPECT_EQ(parts->extension, c.extension) << c.path;
  }
  // A bare file name has an empty parent. The root and the empty path have no parent at all.
  EXPECT_EQ(parent_path("dir/sub/file.txt"), "dir/sub");
  EXPECT_EQ(parent_path("file.txt"), "");
  EXPECT_EQ(parent_path("/file.txt"), "/");
  EXPECT_EQ(parent_path("/"), std::nullopt);
  EXPECT_EQ(parent_path(""), std::nullopt);
}

// Lower-casing maps whole characters, so one character can change its byte length. Ill-formed
// UTF-8, such as a surrogate or an overlong form, yields nullopt instead of text.
TEST(Lowercase, FullMappingAndInvalidInput) {
  EXPECT_EQ(lowercase_utf8("ABC\xC3\x84"), "abc\xC3\xA4");
  EXPECT_EQ(lowercase_utf8("\xE1\xBA\x9E"), "\xC3\x9F");    // ẞ → ß
  EXPECT_EQ(lowercase_utf8("\xED\xA0\x80"), std::nullopt);  // a surrogate
  EXPECT_EQ(lowercase_utf8("\xC0\xAF"), std::nullopt);      // overlong
}

TEST(ReadDocumentText, WholeFileUtf8KeepsBytesExactly) {
  ScratchDir dir;
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Every case must come back as Plain with its bytes untouched, so a BOM, mixed line endings and
  // the empty file all survive. Names with no key, a ".docx" name holding text, and an upper-case
  // ".CSV" all land on the plain road here.
  const Case cases[] = {
      {"bom.txt", "\xEF\xBB\xBFline one\r\nline two\rthree\n"},
      {"empty.txt", ""},
      {"README", "no extension"},
      {".env", "KEY=value"},
      {"trailing.", "ends in a dot"},
      {"document.docx", "a docx name read as text"},
      {"data.CSV", "a,b\n1,2\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_document_text(dir.write(c.name, c.bytes)),
              DocumentText{DocumentText::Plain{c.bytes}})
        << c.name;
  }
}

TEST(ReadDocumentText, Failures) {
  ScratchDir dir;
  // The length 11 is given explicitly because the bytes contain a NUL, which would end a C-string
  // literal early.
  std::string binary("\x89PNG\r\n\x1A\n\x00\xFF\xFE", 11);
  // A directory named like a text file, so the text road reaches the "Is a directory" failure
  // instead of "No such file".
  std::filesystem::create_directory(dir.path("folder.txt"));
  struct Case {
    std::string path;
    std::string message;
  };
  // In the NUL cases, the extension after the NUL picks the road: ".md" the text road, ".xls" the
  // spreadsheet road (with a real workbook behind the cut name), and ".pdf" the PDF road. Each
  // road's own message prefix must therefore appear.
  const Case cases[] = {
      {dir.write("image.png", binary), text_failure("stream did not contain valid UTF-8")},
      {dir.write("cut.txt", "ab\xE2\x82"), text_failure("stream did not contain valid UTF-8")},
      {dir.path("missing.txt"), text_failure("No such file or directory")},
      {dir.path("folder.txt"), text_failure("Is a directory")},
      {dir.write("text.xls", "not a workbook"),
       "couldn't open spreadsheet: not a compound document"},
      {dir.write("text.XLS", "not a workbook"),
       "couldn't open spreadsheet: Cannot detect file format"},
      {dir.write("broken.pdf", "not a pdf at all"), ""},
      // A NUL byte must not cut the path short to a file that exists.
      {dir.write("real.txt", "text") + std::string("\0.md", 4),
       text_failure("file name contained an unexpected NUL byte")},
      {dir.write("real.xls", testing::xls_file({{"S", ""}})) + std::string("\0.xls", 5),
       "couldn't open spreadsheet: file name contained an unexpected NUL byte"},
      {dir.write("real.pdf", "not a pdf at all") + std::string("\0.pdf", 5),
       "couldn't read PDF: file name contained an unexpected NUL byte"},
  };
  for (const Case& c : cases) {
    auto text = read_document_text(c.path);
    ASSERT_FALSE(text) << c.path;
    // An empty expected message means only the "couldn't read PDF: " prefix is checked, because
    // the cause text comes from the PDF parser and is not pinned.
    if (c.message.empty()) {
      EXPECT_TRUE(text.error().starts_with("couldn't read PDF: ")) << text.error();
    } else {
      EXPECT_EQ(text.error(), c.message) << c.path;
    }
  }
}

TEST(ReadDocumentText, SpreadsheetRoadsGiveExtractedText) {
  ScratchDir dir;
  std::string xls = testing::xls_file({{"Only", ""}});
  // Upper, lower and mixed case all reach the spreadsheet road. The single sheet "Only" has no
  // records, so its text is just the heading line and a blank line.
  for (const char* name : {"book.xls", "notes.XLS", "mixed.xLs"}) {
    EXPECT_EQ(read_document_text(dir.write(name, xls)),
              DocumentText{DocumentText::Extracted{"# Only\n\n"}})
        << name;
  }
}

}  // namespace
}  // namespace valdrin::cleaners
