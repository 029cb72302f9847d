// PDF text extraction: layout of hand-written pages (spaces at gaps, line
// breaks at baseline changes, page separation, forms) and the real-world
// samples, including encrypted ones.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cleaners/tests/pdf/test_support.hpp"
#include "cleaners/tests/realworld_samples.hpp"
#include "cleaners/text/document_text.hpp"

namespace valdrin::cleaners {
namespace {

using pdf::testing::ref;
using pdf::testing::ScratchDir;
using pdf::testing::SimpleDocument;

// Every printable character 500 units wide, so that gaps can be measured.
std::string font_with_widths() {
  // 95 widths for codes 32 to 126, each 500 thousandths of the font size. At 12 pt, every
  // character advances 6 units, which makes gaps easy to work out.
  std::string widths;
  for (int c = 32; c <= 126; ++c) widths += "500 ";
  return "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
         "/FirstChar 32 /LastChar 126 /Widths [" +
         widths + "] >>";
}

// Builds one page per content string, all using font F1, writes the PDF to a scratch file and
// returns extract_pdf_text's result. A case can then compare its expected text directly.
std::expected<std::string, std::string> extract(const std::vector<std::string>& pages) {
  SimpleDocument document;
  int font = document.builder.add(font_with_widths());
  for (const std::string& content : pages) {
    document.add_page({content}, "<< /Font << /F1 " + ref(font) + " >> >>");
  }
  ScratchDir dir;
  return extract_pdf_text(dir.write("t.pdf", document.build()));
}

TEST(PdfTextExtraction, Layout) {
  struct Case {
    const char* what;
    std::vector<std::string> pages;
    const char* text;
  };
  // TJ numbers are thousandths of the font size, and negative numbers widen the gap. At 12 pt,
  // -220 gives 2.64 units, under half of the 6-unit space (3), so the words join. -300 gives 3.6,
  // which divides them. The positive 50 kerning step moves back and joins. Pages are separated by
  // a blank line, and an empty page adds its empty text between two separators, giving
  // "1\n\n\n\n3". Unclosed content yields no text rather than an error.
  const Case cases[] = {
      {"one string", {"BT /F1 12 Tf 72 700 Td (Hello World) Tj ET"}, "Hello World"},
      {"adjacent strings join", {"BT /F1 12 Tf 72 700 Td (Hel) Tj (lo) Tj ET"}, "Hello"},
      {"a gap becomes a space",
       {"BT /F1 12 Tf 72 700 Td (Hello) Tj 100 0 Td (World) Tj ET"},
       "Hello World"},
      {"a kerning step is no gap", {"BT /F1 12 Tf 72 700 Td [(Wo) 50 (rld)] TJ ET"}, "World"},
      {"a TJ gap is a space", {"BT /F1 12 Tf 72 700 Td [(one) -2000 (two)] TJ ET"}, "one two"},
      // the space glyph is 6 units wide here: half of it divides words
      {"a gap under half a space joins",
       {"BT /F1 12 Tf 72 700 Td [(Wo) -220 (rld)] TJ ET"},
       "World"},
      {"a gap over half a space divides",
       {"BT /F1 12 Tf 72 700 Td [(one) -300 (two)] TJ ET"},
       "one two"},
      {"one glyph per text object",
       {"BT /F1 12 Tf 1 0 0 1 72 700 Tm (H) Tj ET BT /F1 12 Tf 1 0 0 1 78 700 Tm (i) Tj ET"},
       "Hi"},
      {"a superscript follows without a space",
       {"BT /F1 12 Tf 72 700 Td (km) Tj 4 Ts (2) Tj 0 Ts ( area) Tj ET"},
       "km2 area"},
      {"a move back divides words",
       {"BT /F1 12 Tf 72 700 Td (abc) Tj -60 0 Td (def) Tj ET"},
       "abc def"},
      {"a new baseline is a new line",
       {"BT /F1 12 Tf 72 700 Td (first) Tj 0 -14 Td (second) Tj ET"},
       "first\nsecond"},
      {"T* and the leading", {"BT /F1 12 Tf 14 TL 72 700 Td (a) Tj T* (b) Tj (c) ' ET"}, "a\nb\nc"},
      {"a scaled matrix keeps one line",
       {"q 2 0 0 2 0 0 cm BT /F1 6 Tf 36 350 Td (big) Tj 20 0 Td (text) Tj ET Q"},
       "big text"},
      {"two pages",
       {"BT /F1 12 Tf 72 700 Td (page one) Tj ET", "BT /F1 12 Tf 72 700 Td (page two) Tj ET"},
       "page one\n\npage two"},
      {"an empty page keeps its place",
       {"BT /F1 12 Tf 72 700 Td (1) Tj ET", "", "BT /F1 12 Tf 72 700 Td (3) Tj ET"},
       "1\n\n\n\n3"},
      {"damaged content shows nothing", {"BT /F1 12 Tf (unclosed"}, ""},
  };
  // The result is an expected<string, string>, so a case also fails if extraction returns an error
  // instead of text.
  for (const Case& c : cases) EXPECT_EQ(extract(c.pages), c.text) << c.what;
}

TEST(PdfTextExtraction, FormsAreWalkedWithTheirMatrix) {
  SimpleDocument document;
  int font = document.builder.add(font_with_widths());
  std::string resources = "<< /Font << /F1 " + ref(font) + " >> >>";
  // The form's matrix moves its origin to (72, 600), below the page text's baseline of 700, so its
  // text starts a new line.
  int form = document.builder.add_stream(
      "BT /F1 12 Tf 0 0 Td (in form) Tj ET",
      "/Type /XObject /Subtype /Form /BBox [0 0 200 50] /Matrix [1 0 0 1 72 600] /Resources " +
          resources);
  document.add_page(
      {"BT /F1 12 Tf 72 700 Td (on page) Tj ET /Fm1 Do /Fm1 Do"},
      "<< /Font << /F1 " + ref(font) + " >> /XObject << /Fm1 " + ref(form) + " >> >>");
  ScratchDir dir;
  // The page draws the form twice at the same place, yet the expected text holds "in form" only
  // once.
  EXPECT_EQ(extract_pdf_text(dir.write("f.pdf", document.build())), "on page\nin form");
}

TEST(PdfTextExtraction, RealWorldSamples) {
  VALDRIN_REQUIRE_REALWORLD_SAMPLES("pdf");
  // The trailing slash lets each file name be appended directly.
  const std::string corpus = (valdrin::testing::realworld_samples() / "pdf").string() + "/";
  struct Case {
    const char* file;
    const char* contains;
  };
  const Case cases[] = {
      {"pypdf-google-doc-document.pdf", "Example document\nBeautiful is better than ugly.\n"},
      {"pdfminer-zen_of_python_corrupted.pdf", "Explicit is better than implicit.\n"},
      {"pypdf-reportlab-overlay.pdf", "Fingerprint: asdfSa2123"},
      {"pypdf-002-trivial-libre-office-writer.pdf", "Lorem ipsum dolor sit amet, consetetur"},
      // Encrypted with an empty user password: opens.
      {"pdfminer-contrib-issue-625-identity-cmap.pdf", "Faktura nr FV 1/2021\n"},
      {"pdfminer-contrib-issue-1113-evil-xobjects.pdf", "Hello world"},
  };
  // Readable samples must come back as Extracted, never Plain, and must contain the quoted passage
  // somewhere in their text.
  for (const Case& c : cases) {
    auto text = read_document_text(corpus + c.file);
    ASSERT_TRUE(text) << c.file << ": " << text.error();
    EXPECT_FALSE(text->is_plain());
    EXPECT_NE(text->text().find(c.contains), std::string::npos) << c.file << "\n" << text->text();
  }
  // These encrypted samples do not open with an empty password, so they must fail with the PDF
  // road's message prefix.
  for (const char* file :
       {"pypdf-libreoffice-writer-password.pdf", "pdfminer-encryption-rc4-40.pdf",
        "pdfminer-encryption-aes-256-r6.pdf"}) {
    auto text = read_document_text(corpus + file);
    ASSERT_FALSE(text) << file;
    EXPECT_TRUE(text.error().starts_with("couldn't read PDF: ")) << text.error();
  }
}

// The text road gathers the glyphs into the runs that the cleaner scans, so
// it reads each planted secret whole however its producer split it.
TEST(PdfTextExtraction, RealProducersSecretsAreReadWhole) {
  // VALDRIN_PDF_FIXTURES is supplied at compile time. The manifest lists each fixture file with
  // its planted secrets, each having before, secret and after texts.
  const std::string fixtures = VALDRIN_PDF_FIXTURES;
  nlohmann::json manifest =
      nlohmann::json::parse(pdf::testing::read_file(fixtures + "/manifest.json"));
  for (const nlohmann::json& fixture : manifest["fixtures"]) {
    const std::string file = fixture["file"];
    auto text = extract_pdf_text(fixtures + "/" + file);
    ASSERT_TRUE(text) << file << ": " << text.error();
    for (const nlohmann::json& planted : fixture["secrets"]) {
      // A secret without neighbours in the manifest may stand at a line's edge.
      const std::string before = planted["before"];
      const std::string after = planted["after"];
      // The neighbours join the secret with single spaces, and an empty neighbour adds no space.
      // For before "key", secret "abc" and after "", the expected text is "key abc".
      const std::string words = (before.empty() ? "" : before + " ") +
                                std::string(planted["secret"]) + (after.empty() ? "" : " " + after);
      EXPECT_NE(text->find(words), std::string::npos) << file << ": " << words << "\n" << *text;
    }
  }
}

// The document is written under an upper-case ".PDF" name. It must be extracted rather than read
// as plain bytes, and its text must equal exactly what the page draws.
TEST(PdfTextExtraction, UpperCaseExtensionTakesThePdfRoad) {
  SimpleDocument document;
  int font = document.builder.add(font_with_widths());
  document.add_page({"BT /F1 12 Tf 72 700 Td (Name: Foo Bar) Tj ET"},
                    "<< /Font << /F1 " + ref(font) + " >> >>");
  ScratchDir dir;
  auto text = read_document_text(dir.write("Report.PDF", document.build()));
  ASSERT_TRUE(text) << text.error();
  EXPECT_FALSE(text->is_plain());
  EXPECT_EQ(text->text(), "Name: Foo Bar");
}

}  // namespace
}  // namespace valdrin::cleaners
