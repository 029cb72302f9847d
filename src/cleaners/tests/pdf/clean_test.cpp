// clean_pdf on small hand-written files and on the real-world corpus: answers,
// errors, what is rewritten, and that the secret is gone from the output's
// text (pdftotext) and from its decompressed streams (qpdf --qdf).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cleaners/pdf/clean.hpp"
#include "cleaners/pdf/document.hpp"
#include "cleaners/tests/pdf/test_support.hpp"
#include "cleaners/tests/realworld_samples.hpp"

namespace valdrin::cleaners {
namespace {

using pdf::testing::have_tool;
using pdf::testing::helvetica;
using pdf::testing::read_file;
using pdf::testing::ref;
using pdf::testing::run_command;
using pdf::testing::ScratchDir;
using pdf::testing::shell_quoted;
using pdf::testing::SimpleDocument;

// Font resources that bind /F1 to Helvetica; every page built with text_line needs them, since
// text_line selects /F1.
const std::string font_resources = std::string("<< /Font << /F1 ") + helvetica + " >> >>";
// The secret of most tests; expect_secret_gone searches the output for exactly this string.
const std::string email = "alice@example.com";

// Fixes clean_pdf's second argument at 50, no custom patterns and mask mode, so most tests only
// pass a path; the overlay and corpus tests call clean_pdf directly with 100.
std::expected<CleanedDocument, PdfCleanError> clean(
    const std::string& path, std::span<const core::CustomPattern> patterns = {},
    core::RedactionMode mode = core::RedactionMode::mask) {
  return clean_pdf(path, 50, mode, patterns);
}

// Builds one text object that shows `text` at x 72 and height `y` in /F1 at 12 points;
// text_line("hi") gives "BT /F1 12 Tf 72 700 Td (hi) Tj ET".
std::string text_line(const std::string& text, int y = 700) {
  return "BT /F1 12 Tf 72 " + std::to_string(y) + " Td (" + text + ") Tj ET";
}

// Fixture with one scratch directory per test, since gtest makes a new fixture object for each
// test.
class PdfClean : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipped rather than failed, because expect_secret_gone and several tests shell out to both
    // tools.
    if (!have_tool("qpdf") || !have_tool("pdftotext")) GTEST_SKIP() << "needs qpdf and pdftotext";
  }

  // The input shows `secret`; the output passes qpdf --check, and `secret` is
  // in neither its text nor its decompressed streams.
  void expect_secret_gone(const std::string& input, const CleanedDocument& cleaned,
                          const std::string& secret) {
    // The input is checked first, so a pass cannot come from a secret that pdftotext never
    // extracted in the first place.
    auto before = run_command("pdftotext " + shell_quoted(input) + " -");
    EXPECT_NE(before.output.find(secret), std::string::npos) << before.output;
    std::string out =
        dir_.write("out.pdf", std::string(cleaned.bytes.begin(), cleaned.bytes.end()));
    EXPECT_EQ(run_command("qpdf --check " + shell_quoted(out)).status, 0);
    auto text = run_command("pdftotext " + shell_quoted(out) + " -");
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.output.find(secret), std::string::npos) << text.output;
    // qpdf's QDF mode with object streams off writes every stream decompressed and every object on
    // its own, so a plain byte search sees what a compressed stream would hide.
    std::string qdf = dir_.path("qdf.pdf");
    EXPECT_EQ(run_command("qpdf --qdf --object-streams=disable " + shell_quoted(out) + " " +
                          shell_quoted(qdf))
                  .status,
              0);
    std::string expanded = read_file(qdf);
    // An empty or failed read would make the find below pass trivially.
    EXPECT_FALSE(expanded.empty());
    EXPECT_EQ(expanded.find(secret), std::string::npos);
  }

  // The content of every page of a cleaned file, and whether it is one stream.
  struct PageView {
    // The page's decoded content from pdf::page_content, or "<unreadable>" when that fails.
    std::string content;
    // True when /Contents is a single stream; both flags stay false for a missing or null
    // /Contents.
    bool single_stream = false;
    // True when /Contents is an array, even a one-element one.
    bool array = false;
  };
  // Writes the cleaned bytes to view.pdf and reloads them through the cleaner's own loader. If
  // loading or listing the pages fails it returns an empty vector, so the callers' size assertions
  // catch that.
  std::vector<PageView> pages_of(const CleanedDocument& cleaned) {
    std::string out =
        dir_.write("view.pdf", std::string(cleaned.bytes.begin(), cleaned.bytes.end()));
    std::vector<PageView> views;
    auto document = pdf::load_document(out);
    if (!document) return views;
    auto page_ids = pdf::page_list(**document);
    if (!page_ids) return views;
    for (QPDFObjGen page : *page_ids) {
      // /Contents is read from the page object itself, so the two flags show how the output stores
      // it, independent of page_content's decoding.
      QPDFObjectHandle contents = (*document)->getObjectByObjGen(page).getKey("/Contents");
      views.push_back(PageView{pdf::page_content(**document, page).value_or("<unreadable>"),
                               contents.isStream(), contents.isArray()});
    }
    return views;
  }

  ScratchDir dir_;
};

// The content's double spaces would come out canonical if the page were rewritten, so byte
// equality shows the input is returned untouched when nothing is found.
TEST_F(PdfClean, NothingFoundGivesTheFileItself) {
  SimpleDocument doc;
  doc.add_page({"BT  /F1 12 Tf 72 700 Td (nothing  to see)  Tj ET"}, font_resources);
  std::string bytes = doc.build();
  std::string path = dir_.write("plain.pdf", bytes);
  auto cleaned = clean(path);
  ASSERT_TRUE(cleaned) << cleaned.error().text();
  EXPECT_EQ(std::string(cleaned->bytes.begin(), cleaned->bytes.end()), bytes);
  EXPECT_EQ(cleaned->findingsCount, 0u);
  // With no findings the score stays at its top value of 100.
  EXPECT_EQ(cleaned->leakScore, 100);
}

// A hybrid PDF's source document, kept in the trailer, leaves the copy
// whether or not its pages show a secret, and counts nothing.
TEST_F(PdfClean, AHybridPdfLosesItsSourceDocument) {
  // Runs once without and once with a secret on the page, so the source document must be dropped
  // on both paths.
  for (const char* line : {"nothing to see", "mail jane.doe@example.com"}) {
    SCOPED_TRACE(line);
    SimpleDocument doc;
    doc.add_page({text_line(line)}, font_resources);
    // The email in this stream differs from the page's; the count checked below shows it is not
    // counted.
    int source = doc.builder.add_stream("<office:text>mail john.roe@example.org</office:text>");
    std::string path =
        dir_.write("hybrid.pdf",
                   doc.build("", "/AdditionalStreams [(application/vnd.oasis.opendocument.text) " +
                                     ref(source) + "]"));
    auto cleaned = clean(path);
    ASSERT_TRUE(cleaned) << cleaned.error().text();
    const std::string bytes(cleaned->bytes.begin(), cleaned->bytes.end());
    // Both the trailer key and the stream it points to must be gone, not just the key.
    EXPECT_EQ(bytes.find("AdditionalStreams"), std::string::npos);
    EXPECT_EQ(bytes.find("office:text"), std::string::npos);
    // Only the page's email counts: 1 for the "mail" line, 0 for the other, whatever the dropped
    // stream held.
    EXPECT_EQ(cleaned->findingsCount, std::string_view(line).starts_with("mail") ? 1u : 0u);
    std::string out = dir_.write("out.pdf", bytes);
    EXPECT_EQ(run_command("qpdf --check " + shell_quoted(out)).status, 0);
  }
}

// A pipe can be read only once: the document and the unchanged answer must
// both come from that one reading.
TEST_F(PdfClean, TheFileIsReadOnce) {
  SimpleDocument doc;
  doc.add_page({text_line("nothing to see")}, font_resources);
  const std::string bytes = doc.build();
  const std::string path = dir_.path("pipe.pdf");
  // A FIFO's bytes are gone once read, so reading the path a second time would see an empty
  // stream.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  std::thread writer([&] {
    // Waits for the reader without blocking forever when none comes.
    int fd = -1;
    // Opening a FIFO's write end with O_NONBLOCK fails while no reader has it open; this retries
    // every millisecond, 5000 times, about five seconds in all.
    for (int tries = 0; fd < 0 && tries < 5000; ++tries) {
      fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // No reader ever came: returning lets join succeed, and the failure shows in the clean result.
    if (fd < 0) return;
    ::fcntl(fd, F_SETFL, 0);
    for (std::size_t at = 0; at < bytes.size();) {
      ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
      // An error or a reader that closed early ends the writing; the reader then sees a short
      // file.
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  // clean opens the FIFO for reading, which is what lets the writer's open succeed.
  auto cleaned = clean(path);
  // Joined before any ASSERT can return, because destroying a still-joinable std::thread calls
  // std::terminate.
  writer.join();
  ASSERT_TRUE(cleaned) << cleaned.error().text();
  EXPECT_EQ(cleaned->findingsCount, 0u);
  // Equal bytes prove that the unchanged answer came from the same single read as the parsed
  // document.
  EXPECT_EQ(std::string(cleaned->bytes.begin(), cleaned->bytes.end()), bytes);
}

TEST_F(PdfClean, EveryModeGivesTheSameBytes) {
  SimpleDocument doc;
  doc.add_page({text_line("mail " + email + " now")}, font_resources);
  std::string path = dir_.write("mail.pdf", doc.build());
  // Every redaction mode must give the same output bytes; the asserts only need them to agree, not
  // name how each mode redacts.
  auto mask = clean(path, {}, core::RedactionMode::mask);
  auto remove = clean(path, {}, core::RedactionMode::remove);
  auto tokenize = clean(path, {}, core::RedactionMode::tokenize);
  ASSERT_TRUE(mask && remove && tokenize);
  EXPECT_EQ(mask->bytes, remove->bytes);
  EXPECT_EQ(mask->bytes, tokenize->bytes);
  EXPECT_EQ(mask->findingsCount, 1u);
  EXPECT_EQ(tokenize->findingsCount, 1u);
  // One finding gives a score of 88 in both mask and remove mode.
  EXPECT_EQ(mask->leakScore, 88);
  EXPECT_EQ(remove->leakScore, 88);
  expect_secret_gone(path, *mask, email);
  auto pages = pages_of(*mask);
  ASSERT_EQ(pages.size(), 1u);
  // The rewritten page saves the graphics state and sets a black fill colour, each operator on its
  // own line.
  EXPECT_NE(pages[0].content.find("\nq\n0 0 0 rg\n"), std::string::npos) << pages[0].content;
}

TEST_F(PdfClean, EncryptedFilesAnswerEncrypted) {
  SimpleDocument doc;
  doc.add_page({text_line(email)}, font_resources);
  std::string plain = dir_.write("plain.pdf", doc.build());
  // The empty user password opens without asking, yet it must still be answered as encrypted, like
  // the "user" one.
  const std::pair<const char*, const char*> passwords[] = {{"", "empty user password"},
                                                           {"user", "user password"}};
  for (const auto& [user, what] : passwords) {
    std::string encrypted = dir_.path(std::string("enc-") + user + ".pdf");
    // qpdf's --encrypt takes the user password, the owner password and the key length (256), then
    // the input and output.
    ASSERT_EQ(run_command(std::string("qpdf --encrypt '") + user + "' owner 256 -- " +
                          shell_quoted(plain) + " " + shell_quoted(encrypted))
                  .status,
              0);
    auto cleaned = clean(encrypted);
    ASSERT_FALSE(cleaned) << what;
    EXPECT_TRUE(cleaned.error().is_encrypted()) << what;
  }
}

TEST_F(PdfClean, FilesThatAreNoPdfCannotBeParsed) {
  SimpleDocument doc;
  doc.add_page({text_line(email)}, font_resources);
  // Cut at its NUL byte, the last path would name a readable PDF.
  const std::string paths[] = {dir_.write("text.pdf", "just some text\n"),
                               dir_.write("empty.pdf", ""), dir_.path("missing.pdf"),
                               dir_.write("real.pdf", doc.build()) + std::string("\0x.pdf", 6)};
  for (const std::string& path : paths) {
    auto cleaned = clean(path);
    ASSERT_FALSE(cleaned) << path;
    EXPECT_FALSE(cleaned.error().is_encrypted());
    // A missing or empty file gets the same parse error as text, not a separate kind.
    EXPECT_TRUE(cleaned.error().text().starts_with("couldn't parse PDF: "))
        << cleaned.error().text();
  }
}

// Pages one and three have no secret; the asserts show all three are written out in canonical form
// once anything is found.
TEST_F(PdfClean, ASecretOnPageTwoRewritesBothPages) {
  SimpleDocument doc;
  doc.add_page({"BT  /F1 12 Tf 72 700 Td (hello)  Tj ET"}, font_resources);
  doc.add_page({text_line("write to " + email)}, font_resources);
  doc.add_page({"BT\n/F1 12 Tf\n72 700 Td\n(already canonical) Tj\nET"}, font_resources);
  std::string path = dir_.write("two.pdf", doc.build());
  auto cleaned = clean(path);
  ASSERT_TRUE(cleaned);
  EXPECT_EQ(cleaned->findingsCount, 1u);
  expect_secret_gone(path, *cleaned, email);
  auto pages = pages_of(*cleaned);
  ASSERT_EQ(pages.size(), 3u);
  // The double spaces of the input are gone: the first page was re-serialized, one operator per
  // line.
  EXPECT_EQ(pages[0].content, "BT\n/F1 12 Tf\n72 700 Td\n(hello) Tj\nET");
  // The text before the secret stays a string followed by a negative number, which in a TJ array
  // moves the next glyph right, in place of the secret's glyphs.
  EXPECT_NE(pages[1].content.find("[(write to ) -"), std::string::npos) << pages[1].content;
  // A rectangle is filled and the graphics state restored, covering where the secret was drawn.
  EXPECT_NE(pages[1].content.find(" re\nf\nQ"), std::string::npos);
  EXPECT_EQ(pages[2].content, "BT\n/F1 12 Tf\n72 700 Td\n(already canonical) Tj\nET");
}

TEST_F(PdfClean, AFormDrawnOnTwoPagesIsCleanedOnce) {
  SimpleDocument doc;
  // The form shows the email at height 10, inside its 500 by 100 bounding box.
  int form = doc.builder.add_stream(text_line(email, 10),
                                    "/Type /XObject /Subtype /Form /BBox [0 0 500 100]");
  std::string resources =
      "<< /Font << /F1 " + std::string(helvetica) + " >> /XObject << /Fm1 " + ref(form) + " >> >>";
  doc.add_page({"/Fm1 Do"}, resources);
  doc.add_page({text_line("no secret here")}, resources);
  doc.add_page({"/Fm1 Do"}, resources);
  std::string path = dir_.write("form.pdf", doc.build());
  auto cleaned = clean(path);
  ASSERT_TRUE(cleaned);
  // The form is one object, so its secret counts once although pages one and three both draw it.
  EXPECT_EQ(cleaned->findingsCount, 1u);
  EXPECT_EQ(cleaned->leakScore, 88);
  expect_secret_gone(path, *cleaned, email);
  auto pages = pages_of(*cleaned);
  ASSERT_EQ(pages.size(), 3u);
  // Pages that only draw the form keep their content: the form is cleaned in place, not inlined.
  EXPECT_EQ(pages[0].content, "/Fm1 Do");
  EXPECT_EQ(pages[2].content, "/Fm1 Do");
}

TEST_F(PdfClean, EmptyFindingsAtGlyphEdgesAreCounted) {
  SimpleDocument doc;
  doc.add_page({text_line("ab")}, font_resources);
  std::string path = dir_.write("empty-finding.pdf", doc.build());
  // The empty expression matches a zero-length span at every position of the page text.
  std::vector<core::CustomPattern> patterns{{"e", "Empty", "", std::nullopt}};
  auto cleaned = clean(path, patterns);
  ASSERT_TRUE(cleaned);
  EXPECT_EQ(cleaned->findingsCount, 3u);  // 0..0, 1..1 and 2..2, none inside a glyph
  EXPECT_EQ(cleaned->leakScore, 59);      // 100 - (35 + 2 * 3)
  auto pages = pages_of(*cleaned);
  ASSERT_EQ(pages.size(), 1u);
  // No rectangle is drawn and the string stays whole, since a zero-length finding covers no glyph.
  EXPECT_EQ(pages[0].content.find(" re\n"), std::string::npos);
  EXPECT_NE(pages[0].content.find("(ab) Tj"), std::string::npos);
}

TEST_F(PdfClean, ContentStreamsAreJoinedAndReplaced) {
  SimpleDocument doc;
  // The first stream ends with ET, the next begins with q: joined with a line
  // feed they stay two operators.
  doc.add_page(
      {"BT /F1 12 Tf 72 700 Td (part one) Tj ET",
       "q BT /F1 12 Tf 72 600 Td (" + email + ") Tj ET Q", "BT /F1 12 Tf 72 500 Td (three) Tj ET"},
      font_resources);
  // A page whose /Contents is an array holding a single stream.
  doc.add_page_object("/Resources " + font_resources + " /Contents [" +
                      ref(doc.builder.add_stream(text_line(email))) + "]");
  doc.add_page({text_line(email)}, font_resources);
  std::string path = dir_.write("streams.pdf", doc.build());
  auto cleaned = clean(path);
  ASSERT_TRUE(cleaned);
  // One finding per page, one page for each way of holding contents.
  EXPECT_EQ(cleaned->findingsCount, 3u);
  expect_secret_gone(path, *cleaned, email);
  auto pages = pages_of(*cleaned);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_TRUE(pages[0].single_stream);  // three streams became one new stream
  // The first stream's ET and the second's q end up separated by a line feed.
  EXPECT_NE(pages[0].content.find("ET\nq\nBT"), std::string::npos) << pages[0].content;
  EXPECT_NE(pages[0].content.find("(three) Tj"), std::string::npos);
  EXPECT_TRUE(pages[1].array);  // a one-element array keeps its stream
  EXPECT_TRUE(pages[2].single_stream);
  // The replaced streams are not written: the output holds exactly the
  // streams that are still referenced.
  std::string out =
      dir_.write("streams-out.pdf", std::string(cleaned->bytes.begin(), cleaned->bytes.end()));
  std::string qdf = dir_.path("streams-qdf.pdf");
  // The status is not checked here; the assert on the next line fails instead if no expanded file
  // was written.
  run_command("qpdf --qdf --object-streams=disable " + shell_quoted(out) + " " + shell_quoted(qdf));
  std::string expanded = read_file(qdf);
  ASSERT_NE(expanded.find("part one"), std::string::npos);
  // The first and last match being the same means "part one" appears once, so the three old
  // streams were not kept beside the new one.
  EXPECT_EQ(expanded.find("part one"), expanded.rfind("part one"));
}

TEST_F(PdfClean, InheritedResourcesAreUsed) {
  SimpleDocument doc;
  int content = doc.builder.add_stream(text_line(email));
  // The page object has no /Resources; the font comes only through doc.build's first argument.
  doc.add_page_object("/Contents " + ref(content));
  std::string path = dir_.write("inherited.pdf", doc.build("/Resources " + font_resources));
  auto cleaned = clean(path);
  ASSERT_TRUE(cleaned);
  // The finding shows the text was decoded with /F1 from outside the page.
  EXPECT_EQ(cleaned->findingsCount, 1u);
  expect_secret_gone(path, *cleaned, email);
}

// What a page shows must be checked in full, or the file is not passed as
// cleaned: the error names the page.
TEST_F(PdfClean, APageThatCannotBeReadFailsTheFile) {
  // Each case is a page two that must make the whole file fail, with the start of the expected
  // error.
  struct Case {
    std::string what;
    std::string page_two_contents;  // the /Contents entry of page 2, objects added before
    std::string resources;
    std::string message;
  };
  SimpleDocument doc;
  doc.add_page({text_line("mail " + email)}, font_resources);
  // Declared FlateDecode, but the bytes are not deflate data, so decoding fails.
  const std::string broken =
      ref(doc.builder.add_stream("this is not deflate data", "/Filter /FlateDecode"));
  const std::string broken_form = ref(doc.builder.add_stream(
      "this is not deflate data", "/Type /XObject /Subtype /Form /Filter /FlateDecode"));
  // 2000 nested arrays; the slips test below shows 300 are still parsed.
  const std::string deep = ref(doc.builder.add_stream(std::string(2000, '[') + " x"));
  // Page content that only draws /Fm1, for the cases whose failure lies in the form.
  const std::string draws = ref(doc.builder.add_stream("/Fm1 Do"));
  // qpdf reads an object whose /Length runs past any file as null.
  const std::string too_long = ref(doc.builder.add("<< /Length 9223372036854775807 >>\nstream\n" +
                                                   text_line(email) + "\nendstream"));
  const std::string too_long_form = ref(doc.builder.add(
      "<< /Type /XObject /Subtype /Form /Length 100000000000000000000 >>\nstream\n" +
      text_line(email) + "\nendstream"));
  // too_long is a reference such as "5 0 R"; dropping its last two characters gives "5 0", the
  // object number and generation the message names.
  const Case cases[] = {
      {"a /Length no file can hold", too_long, font_resources,
       "couldn't read PDF: page 2: object " + too_long.substr(0, too_long.size() - 2) +
           " cannot be read"},
      {"a form with such a /Length", draws, "<< /XObject << /Fm1 " + too_long_form + " >> >>",
       "couldn't read PDF: page 2: the content of form " +
           too_long_form.substr(0, too_long_form.size() - 2) + " cannot be decoded"},
      {"undecodable content", broken, font_resources, "couldn't read PDF: page 2: "},
      {"nesting beyond the bound", deep, font_resources,
       "couldn't read PDF: page 2: its content cannot be parsed"},
      {"an undecodable form", draws, "<< /XObject << /Fm1 " + broken_form + " >> >>",
       "couldn't read PDF: page 2: the content of form "},
  };
  for (const Case& c : cases) {
    // A copy per case, so every variant shares page one and the objects added above but gets its
    // own page two.
    SimpleDocument variant = doc;
    variant.add_page_object("/Resources " + c.resources + " /Contents " + c.page_two_contents);
    std::string path = dir_.write("unreadable.pdf", variant.build());
    auto cleaned = clean(path);
    ASSERT_FALSE(cleaned) << c.what;
    // Only a prefix is compared, because the decode failures append detail text after "page 2: ".
    EXPECT_TRUE(cleaned.error().text().starts_with(c.message)) << cleaned.error().text();
  }
}

// qpdf's own walk of the page tree recurses once per level: a tree deeper
// than the bound is refused before it.
TEST_F(PdfClean, PageTreesNestedTooDeeplyCannotBeRead) {
  // Exactly at the bound, one level over it, and far over it, so the refusal has to come before
  // any deep walk.
  for (const int depth : {pdf::max_page_tree_depth, pdf::max_page_tree_depth + 1, 30000}) {
    SCOPED_TRACE(depth);
    pdf::testing::PdfBuilder builder;
    // The root is reserved first so its number is known to the catalog, and each node can name a
    // kid reserved before it is set.
    const int top = builder.reserve();
    int parent = top;
    for (int level = 1; level <= depth; ++level) {
      const int kid = builder.reserve();
      // Each level is a /Pages node with a single kid and /Count 1, making a chain of `depth`
      // nodes.
      builder.set(parent, "<< /Type /Pages /Kids [" + ref(kid) + "] /Count 1 >>");
      parent = kid;
    }
    // `parent` is now the page, under `depth` nodes.
    builder.set(parent, "<< /Type /Page /MediaBox [0 0 612 792] /Resources " + font_resources +
                            " /Contents " + ref(builder.add_stream(text_line(email))) + " >>");
    const int catalog = builder.add("<< /Type /Catalog /Pages " + ref(top) + " >>");
    // build is given the catalog as the document root.
    std::string path = dir_.write("deep.pdf", builder.build(catalog));
    auto cleaned = clean(path);
    if (depth <= pdf::max_page_tree_depth) {
      ASSERT_TRUE(cleaned) << cleaned.error().text();
      EXPECT_EQ(cleaned->findingsCount, 1u);
    } else {
      ASSERT_FALSE(cleaned);
      // The whole message is compared, not just its prefix.
      EXPECT_EQ(cleaned.error().text(), "couldn't read PDF: the page tree is nested too deeply");
    }
  }
}

TEST_F(PdfClean, BlankPagesAreNoDamage) {
  SimpleDocument doc;
  // A page with no /Contents key at all, beside one whose /Contents is null.
  doc.add_page_object("");  // no content at all
  doc.add_page_object("/Contents null");
  doc.add_page({text_line(email)}, font_resources);
  std::string path = dir_.write("blank.pdf", doc.build());
  auto cleaned = clean(path);
  ASSERT_TRUE(cleaned) << cleaned.error().text();
  // The blank pages neither fail the file nor add findings; only page three's email counts.
  EXPECT_EQ(cleaned->findingsCount, 1u);
  expect_secret_gone(path, *cleaned, email);
  auto pages = pages_of(*cleaned);
  ASSERT_EQ(pages.size(), 3u);
  // A page without contents reads back as empty text.
  EXPECT_EQ(pages[0].content, "");
}

// Slips in the content that viewers read past: the secret they show is found.
TEST_F(PdfClean, SlipsThatViewersReadPastAreCleaned) {
  const std::string shown = "BT /F1 12 Tf 72 700 Td (mail " + email + ") Tj ET";
  const std::string cases[] = {
      "BT /F1 12 Tf 72 700 Td (mail " + email + ") Tj ) ET",  // a stray ")"
      shown + " (left open",                                  // a string open at the end
      shown + " /P << /MCID 0",                               // a dictionary open at the end
      shown + " [1 (a",                                       // an array open at the end
      std::string(300, '[') + std::string(300, ']') + " pop " + shown,  // deep arrays
      "{ } " + shown,                                                   // braces
  };
  for (const std::string& content : cases) {
    SimpleDocument doc;
    doc.add_page({content}, font_resources);
    std::string path = dir_.write("slip.pdf", doc.build());
    auto cleaned = clean(path);
    // Only the first 60 characters are printed, since the deep-array case is over 600 long.
    ASSERT_TRUE(cleaned) << content.substr(0, 60) << ": " << cleaned.error().text();
    EXPECT_EQ(cleaned->findingsCount, 1u) << content.substr(0, 60);
    expect_secret_gone(path, *cleaned, email);
  }
}

// Run-length coding is lossless and qpdf decodes it; a page coded so is
// cleaned like any other, not passed over as unreadable.
TEST_F(PdfClean, RunLengthContentIsCleaned) {
  const std::string content = text_line(email);
  std::string coded;
  // A literal run holds at most 128 bytes, a length byte of 127. text_line(email) is 48 bytes, so
  // it becomes byte 47 plus those 48 bytes, then the end marker.
  for (std::size_t at = 0; at < content.size(); at += 128) {
    const std::string chunk = content.substr(at, 128);
    coded += static_cast<char>(chunk.size() - 1);  // a literal run of chunk.size() bytes
    coded += chunk;
  }
  // In RunLengthDecode a length byte of 128 marks the end of the data.
  coded += static_cast<char>(128);  // end of data
  SimpleDocument doc;
  int stream = doc.builder.add_stream(coded, "/Filter /RunLengthDecode");
  doc.add_page_object("/Resources " + font_resources + " /Contents " + ref(stream));
  std::string path = dir_.write("run-length.pdf", doc.build());
  auto cleaned = clean(path);
  ASSERT_TRUE(cleaned) << cleaned.error().text();
  EXPECT_EQ(cleaned->findingsCount, 1u);
  expect_secret_gone(path, *cleaned, email);
}

TEST_F(PdfClean, CompositeFontsAndArraysOfStrings) {
  SimpleDocument doc;
  // The CMap maps two-byte codes 0020 to 007E onto the same Unicode values, so the hex string
  // below extracts as plain ASCII.
  int cmap = doc.builder.add_stream(
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
      "1 beginbfrange <0020> <007E> <0020> endbfrange\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end");
  int descendant = doc.builder.add(
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Arial /CIDSystemInfo << /Registry "
      "(Adobe) /Ordering (Identity) /Supplement 0 >> /DW 600 /CIDToGIDMap /Identity >>");
  std::string resources = "<< /Font << /F1 " + std::string(helvetica) +
                          " /T0 << /Type /Font /Subtype /Type0 /BaseFont /Arial /Encoding "
                          "/Identity-H /DescendantFonts [" +
                          ref(descendant) + "] /ToUnicode " + ref(cmap) + " >> >> >>";
  std::string hex;
  // Each character becomes one two-byte Identity-H code, 'i' giving "0069"; the std::string has no
  // trailing NUL to encode.
  for (char c : "id " + email) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "00%02X", static_cast<unsigned char>(c));
    hex += buf;
  }
  // The same secret is shown twice, once as a hex string in the composite font and once in a TJ
  // array after (x) -250, giving two findings.
  doc.add_page({"BT /T0 12 Tf 72 700 Td <" + hex + "> Tj ET BT /F1 12 Tf 72 650 Td [(x) -250 (" +
                email + ")] TJ ET"},
               resources);
  std::string path = dir_.write("composite.pdf", doc.build());
  auto cleaned = clean(path);
  ASSERT_TRUE(cleaned);
  EXPECT_EQ(cleaned->findingsCount, 2u);
  expect_secret_gone(path, *cleaned, email);
}

// Drops spaces, line feeds and form feeds, so a secret that pdftotext splits across words, lines
// or pages is still seen; "4111 1111 1111 1111" becomes "4111111111111111".
std::string squashed(std::string text) {
  std::erase_if(text, [](char c) { return c == ' ' || c == '\n' || c == '\f'; });
  return text;
}

// A stamp overlaid through a form names its Helvetica /F1, as the page below
// names its two-byte font: every secret of the stamp is still found.
TEST_F(PdfClean, AStampWhoseFontNameThePageUsesForAnotherFont) {
  // The fixture directory comes from the VALDRIN_PDF_FIXTURES macro.
  const std::string path = std::string(VALDRIN_PDF_FIXTURES) + "/overlay.pdf";
  const std::string secrets[] = {"jane.doe@example.com", "john.roe@example.org",
                                 "4111 1111 1111 1111",  "078-05-1120",
                                 "Hunter2Secret99",      "sk-mkzt-0iV58IsYpvBDczkaS4dsx3rl",
                                 "192.168.10.77",        "5500 0000 0000 0004",
                                 "123-45-6789",          "ops.team@example.net"};
  auto cleaned = clean_pdf(path, 100, core::RedactionMode::mask, {});
  ASSERT_TRUE(cleaned) << cleaned.error().text();
  // Each of the ten listed secrets must be found exactly once.
  EXPECT_EQ(cleaned->findingsCount, std::size(secrets));
  std::string out =
      dir_.write("overlay-out.pdf", std::string(cleaned->bytes.begin(), cleaned->bytes.end()));
  const std::string text = squashed(run_command("pdftotext " + shell_quoted(out) + " -").output);
  // Text that is not secret must survive, so the output is not simply blanked.
  EXPECT_NE(text.find("Contact"), std::string::npos) << text;
  for (const std::string& secret : secrets) {
    EXPECT_EQ(text.find(squashed(secret)), std::string::npos) << secret;
  }
}

TEST_F(PdfClean, RealWorldFilesCleanOrFailWithTheirError) {
  VALDRIN_REQUIRE_REALWORLD_SAMPLES("pdf");
  const std::filesystem::path corpus = valdrin::testing::realworld_samples() / "pdf";
  // Every lower-case letter is a finding, so nearly every shown string is rewritten.
  std::vector<core::CustomPattern> patterns{{"w", "Letter", "[a-z]", std::nullopt}};
  int rewritten = 0;
  int encrypted = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    const std::string path = entry.path().string();
    auto cleaned = clean_pdf(path, 100, core::RedactionMode::mask, patterns);
    if (!cleaned) {
      const std::string_view text = cleaned.error().text();
      // The bool adds 0 or 1.
      encrypted += cleaned.error().is_encrypted();
      // A file may fail, but only with encryption or one of the four known error prefixes.
      EXPECT_TRUE(cleaned.error().is_encrypted() || text.starts_with("couldn't parse PDF: ") ||
                  text.starts_with("couldn't read PDF: ") ||
                  text.starts_with("couldn't rewrite PDF page: ") ||
                  text.starts_with("couldn't rebuild PDF: "))
          << path << ": " << text;
      continue;
    }
    std::string bytes(cleaned->bytes.begin(), cleaned->bytes.end());
    if (cleaned->findingsCount == 0) {
      // Without findings the answer must be the file's own bytes, as for the hand-written files.
      EXPECT_EQ(bytes, read_file(path)) << path;
      continue;
    }
    ++rewritten;
    std::string out = dir_.write("corpus.pdf", bytes);
    // Every rewritten file must still pass qpdf's structural check.
    EXPECT_EQ(run_command("qpdf --check " + shell_quoted(out)).status, 0) << path;
  }
  // These counts hold for this corpus only; adding or removing a sample changes them.
  EXPECT_EQ(encrypted, 5);  // three need a user password, two open with the empty one
  // At least 14 corpus files must actually be rewritten, so the loop cannot pass by failing or
  // skipping every file.
  EXPECT_GE(rewritten, 14);
}

}  // namespace
}  // namespace valdrin::cleaners
