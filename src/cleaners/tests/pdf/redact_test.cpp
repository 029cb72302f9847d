// Content-stream redaction: which strings are scanned, what is blanked, where
// the boxes land, and how Form XObjects are walked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cleaners/pdf/redact.hpp"
#include "cleaners/tests/pdf/test_support.hpp"

namespace valdrin::cleaners::pdf {
namespace {

using testing::empty_document;

// Every glyph of F1 is 500/1000 wide (no Widths, no standard font); F2 maps
// code 'B' to a glyph without text and 1 to the ligature "ffi".
constexpr const char* resources_text =
    "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /PlainSans "
    "/Encoding /WinAnsiEncoding >> "
    "/F2 << /Subtype /Type1 /Encoding << /Differences [1 /f_f_i 66 /g7] >> >> >> >>";

class PdfRedact : public ::testing::Test {
 protected:
  std::optional<std::string> redact(const std::string& content, std::uint32_t depth = 0) {
    return redact_with(content, resources_, depth);
  }
  std::optional<std::string> redact_with(const std::string& content, QPDFObjectHandle resources,
                                         std::uint32_t depth = 0) {
    return redact_content_stream(context_, content, resources, depth, visited_, changed_);
  }
  QPDFObjectHandle parse(const std::string& text) {
    return QPDFObjectHandle::parse(document_.get(), text);
  }
  // A form XObject drawing `content`, as an indirect stream; gives "N 0 R".
  std::string add_form(const std::string& content, const std::string& extra = "") {
    QPDFObjectHandle form = document_->newStream(content);
    QPDFObjectHandle entries =
        parse("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] " + extra + " >>");
    for (const std::string& key : entries.getKeys()) {
      form.getDict().replaceKey(key, entries.getKey(key));
    }
    return form.unparse();
  }
  QPDFObjectHandle with_xobjects(const std::string& xobjects) {
    return parse(std::string(resources_text).insert(3, "/XObject << " + xobjects + " >> "));
  }

  std::unique_ptr<QPDF> document_ = empty_document();
  std::vector<core::CustomPattern> patterns_{{"p1", "Secret", "SECRET[0-9]+", std::nullopt}};
  RedactionContext context_{{}, *document_, patterns_, {}, false, 0, std::nullopt};
  QPDFObjectHandle resources_ = parse(resources_text);
  VisitedForms visited_;
  std::vector<ChangedStream> changed_;
};

TEST_F(PdfRedact, BlanksTheSecretAndCoversItWithOneBox) {
  auto out = redact("BT /F1 10 Tf 72 700 Td (pay SECRET1 now) Tj ET");
  ASSERT_TRUE(out);
  // The secret's glyphs are gone; a number keeps their advance, so " now"
  // stays where it was.
  EXPECT_EQ(*out,
            "BT\n/F1 10 Tf\n72 700 Td\n[(pay ) -3500 ( now)] TJ\nET\n"
            "q\n0 0 0 rg\n92 697.5 35 10 re\nf\nQ");
  EXPECT_TRUE(context_.changed);
  ASSERT_EQ(context_.findings.size(), 1u);
  EXPECT_EQ(context_.findings[0].start, 4u);
  EXPECT_EQ(context_.findings[0].end, 11u);
}

// A run is what the page shows as one piece of a line: the secret is found
// however the strings, operations and text objects carrying it are split,
// while each glyph starts where the one before it ended.
TEST_F(PdfRedact, RunsJoinGlyphsThatContinueTheLine) {
  // A run holds its glyphs in chunks of 4096: this secret's glyphs lie in two.
  const std::string across_chunks = "BT /F1 10 Tf (" + std::string(4093, 'x') + " SECRET1 y) Tj ET";
  struct Case {
    const char* what;
    const char* content;
    std::size_t findings;
    const char* shown;           // in the output, or "" when nothing may change
    const char* form = nullptr;  // drawn as /X when given
  };
  const Case cases[] = {
      {"two string elements with kerning", "BT /F1 10 Tf [(SECR) 4 (ET1)] TJ ET", 1, "[-3496] TJ"},
      {"two Tj", "BT /F1 10 Tf (SECR) Tj (ET1) Tj ET", 1, "[-2000] TJ\n[-1500] TJ"},
      {"a move to where the last glyph ended", "BT /F1 10 Tf (SECR) Tj 20 0 Td (ET1) Tj ET", 1,
       "[-1500] TJ"},
      {"one glyph per text object",
       "BT /F1 10 Tf 1 0 0 1 7 9 Tm (SE) Tj ET BT /F1 10 Tf 1 0 0 1 17 9 Tm (CRET1) Tj ET", 1,
       "[-2500] TJ"},
      {"a ' or \" starts a new line", "BT /F1 10 Tf 12 TL (SECR) Tj (ET1) ' ET", 0, ""},
      {"a line break", "BT /F1 10 Tf (SECR) Tj 0 -12 Td (ET1) Tj ET", 0, ""},
      {"a move back", "BT /F1 10 Tf (SECR) Tj -30 0 Td (ET1) Tj ET", 0, ""},
      {"a raised baseline", "BT /F1 10 Tf (SECR) Tj 3 Ts (ET1) Tj ET", 0, ""},
      {"a rise that stays", "BT /F1 10 Tf 3 Ts (SECR) Tj (ET1) Tj ET", 1, "[-1500] TJ"},
      {"turned text", "BT /F1 10 Tf (SECR) Tj 0 1 -1 0 20 0 Tm (ET1) Tj ET", 0, ""},
      // "SECRET1 2": the pattern stops at the space
      {"a wide gap is a space", "BT /F1 10 Tf [(a SECRET1) -300 (2)] TJ ET", 1,
       "[(a ) -3800 (2)] TJ"},
      {"a narrow gap is none", "BT /F1 10 Tf [(a SECRET1) -200 (2)] TJ ET", 1, "[(a ) -4200] TJ"},
      {"a form's text is a run of its own", "BT /F1 10 Tf (SECR) Tj ET /X Do", 0, "",
       "BT /F1 10 Tf 20 0 Td (ET1) Tj ET"},
      {"before any Tf", "BT (SECRET1) Tj ET", 0, ""},
      {"a font the resources do not hold", "BT /F7 10 Tf (SECRET1) Tj ET", 0, ""},
      {"Tf with one operand keeps the font", "BT /F1 10 Tf 1 Tf (SECRET1) Tj ET", 1, "[-3500] TJ"},
      {"a q Q pair between the strings",
       "BT /F1 10 Tf (SECR) Tj ET q 2 0 0 2 0 0 cm Q BT /F1 10 Tf 20 0 Td (ET1) Tj ET", 1,
       "[-1500] TJ\nET\nq\n0 0 0 rg\n0 -2.5 35 10 re"},
      {"a run begun inside a q Q pair and ended after it",
       "q BT /F1 10 Tf (SECR) Tj ET Q BT /F1 10 Tf 20 0 Td (ET1) Tj ET", 1,
       "[-1500] TJ\nET\nq\n0 0 0 rg\n0 -2.5 35 10 re"},
      {"a q Q pair inside a run begun inside another",
       "q 1 0 0 1 5 0 cm BT /F1 10 Tf (SECR) Tj q 2 0 0 2 0 0 cm Q (ET1) Tj ET Q", 1,
       "[-1500] TJ\nET\nQ\nq\n0 0 0 rg\n5 -2.5 35 10 re"},
      {"a run of more glyphs than a chunk holds", across_chunks.c_str(), 1, "x ) -3500 ( y)] TJ"},
  };
  for (const Case& c : cases) {
    QPDFObjectHandle resources = c.form ? with_xobjects("/X " + add_form(c.form)) : resources_;
    context_.findings.clear();
    context_.changed = false;
    auto out = redact_with(c.content, resources);
    ASSERT_TRUE(out) << c.what;
    EXPECT_EQ(context_.findings.size(), c.findings) << c.what;
    EXPECT_EQ(context_.changed, c.findings > 0) << c.what;
    if (*c.shown) {
      EXPECT_NE(out->find(c.shown), std::string::npos) << c.what << "\n" << *out;
    } else {
      EXPECT_EQ(out->find(" re\n"), std::string::npos) << c.what;
    }
  }
}

// The runs a stream's text is read as, with the fonts of other producers:
// white space and ligature codes, the space of each font beside a gap, the
// spacing after a glyph, and the letter gaps of text that draws its spaces.
class PdfRuns : public ::testing::Test {
 protected:
  PdfRuns() {
    auto stream = [&](const std::string& text) { return document_->newStream(text).unparse(); };
    std::string letters;  // the widths of the codes 33 to 126
    for (int c = 33; c < 127; ++c) letters += " 500";
    resources_ = QPDFObjectHandle::parse(
        document_.get(),
        "<< /Font << "
        // every glyph 5 units wide at size 10, the space too
        "/U << /Subtype /Type1 /BaseFont /PlainSans /Encoding /WinAnsiEncoding >> "
        "/Cour << /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >> "
        "/Tim << /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >> "
        // Qt: the space glyph mapped to a tab
        "/Qt << /Subtype /TrueType /FirstChar 3 /Widths [250] /W [] /ToUnicode " +
            stream("2 beginbfrange <30> <39> <0030> <41> <5A> <0041> endbfrange "
                   "1 beginbfchar <03> <0009> endbfchar") +
            " >> "
            // TeX's T1: code 32 is a visible space as wide as a letter (its
            // map says so, the Standard encoding would say space), the font
            // program embedded and its encoding its own
            "/T1 << /Subtype /Type1 /FirstChar 32 /Widths [500" +
            letters +
            "] /FontDescriptor << /FontFile true >> /Encoding << /Differences [39 /quoteright] >> "
            "/ToUnicode " +
            stream("1 beginbfchar <20> <2423> endbfchar 1 beginbfrange <61> <7A> <0061> "
                   "endbfrange") +
            " >> "
            // ps2pdf: ligatures and /minus by glyph name only
            "/Gs << /Subtype /Type1 /BaseFont /Helvetica /Encoding << /BaseEncoding "
            "/WinAnsiEncoding /Differences [1 /fi /ffl 45 /minus] >> >> "
            // groff: two-byte source codes for a one-byte font
            "/Gr << /Subtype /Type1 /FirstChar 32 /Widths [250" +
            letters + "] /ToUnicode " +
            stream("1 beginbfrange <008b> <008c> [<00660066> <00660069>] endbfrange "
                   "1 beginbfrange <0020> <007e> <0020> endbfrange") +
            " >> >> >>");
  }

  std::vector<std::string> run_texts(const std::string& content) {
    std::vector<std::string> texts;
    auto operations = parse_content_stream(content);
    if (!operations) return {"<unparsed>"};
    TextState state;
    std::vector<TextState> stack;
    RunAssembler runs;
    DecodedRun decoded;
    auto finish = [&](const TextRun& run) { texts.push_back(run.text); };
    for (std::size_t i = 0; i < operations->size(); ++i) {
      const Operation& operation = (*operations)[i];
      if (apply_state_operator(operation, state, stack)) continue;
      apply_show_operator(operation, state, [&](const StringTarget& target, const std::string& b) {
        decode_show_text(*document_, cache_, state, resources_, b, decoded);
        runs.add(decoded, i, target, finish);
      });
    }
    runs.end_run(finish);
    return texts;
  }

  std::unique_ptr<QPDF> document_ = empty_document();
  FontCache cache_;
  QPDFObjectHandle resources_;
};

TEST_F(PdfRuns, ReadAsThePageShowsThem) {
  using Texts = std::vector<std::string>;
  struct Case {
    const char* what;
    const char* content;
    Texts runs;
  };
  const Case cases[] = {
      {"a space glyph mapped to a tab is a space",
       "BT /Qt 10 Tf (4556\0037375) Tj ET",
       {"4556 7375"}},
      {"a ligature glyph is its letters",
       "BT /Gs 10 Tf (pro\001le ba\002e) Tj ET",
       {"profile baffle"}},
      {"/minus at the hyphen's code is a hyphen",
       "BT /Gs 10 Tf (304-45-6103) Tj ET",
       {"304-45-6103"}},
      {"a two-byte source code names the one-byte code",
       "BT /Gr 10 Tf (o\213ice \214ve) Tj ET",
       {"office five"}},
      // A Courier space is 6 units, a Times one 2.5: the gap is Times' word space.
      {"the narrower font beside a gap decides",
       "BT /Cour 10 Tf [(9812) -250] TJ /Tim 10 Tf (for) Tj ET",
       {"9812 for"}},
      {"a gap narrower than either font's half space joins",
       "BT /Cour 10 Tf [(9812) -100] TJ /Tim 10 Tf (for) Tj ET",
       {"9812for"}},
      // T1 has no space glyph: a quarter em stands for it, not the 5-unit visible space.
      {"tight glue in a font without a space",
       "BT /T1 10 Tf [(every) -221 (open)] TJ ET",
       {"every open"}},
      {"kerning in a font without a space", "BT /T1 10 Tf [(ev) -80 (ery)] TJ ET", {"every"}},
      // Ghostscript places a table cell with Tc; the next string starts where
      // the glyph's width ends, not where its spacing does.
      {"spacing is no part of the glyph",
       "BT /Tim 10 Tf 29.34 Tc (5e) Tj 0 Tc 38.78 0 Td (yJO3) Tj ET",
       {"5 eyJO3"}},
      {"tracking is letter spacing",
       "BT /Tim 10 Tf 1 Tc (SECRET1) Tj 0 Tc ( now) Tj ET",
       {"SECRET1 now"}},
      // Every glyph, space or letter, 8 units from the one before.
      {"letter gaps of a run that draws its spaces",
       "BT /U 10 Tf [(a) -300 (b) -300 ( ) -300 (c) -300 (d)] TJ ET",
       {"ab cd"}},
      {"a move wider than a drawn space breaks the word",
       "BT /U 10 Tf [(a) -300 (b) -300 ( ) -300 (c) -900 (d)] TJ ET",
       {"ab c d"}},
      {"without drawn spaces every wide gap is a space",
       "BT /U 10 Tf [(a) -300 (b) -300 (c)] TJ ET",
       {"a b c"}},
  };
  for (const Case& c : cases) EXPECT_EQ(run_texts(c.content), c.runs) << c.what;
}

// Findings are numbered in their run: a run's findings hold offsets into the
// joined text.
TEST_F(PdfRedact, FindingsReferToTheJoinedText) {
  auto out = redact("BT /F1 10 Tf [(pay SE) -4 (CRET1)] TJ (SECRET2) Tj ET");
  ASSERT_TRUE(out);
  ASSERT_EQ(context_.findings.size(), 2u);
  EXPECT_EQ(context_.findings[0].start, 4u);
  EXPECT_EQ(context_.findings[0].end, 11u);
  EXPECT_EQ(context_.findings[1].start, 11u);
  EXPECT_EQ(context_.findings[1].end, 18u);
  // One box per finding, each over its own glyphs.
  EXPECT_NE(out->find("\n20 -2.5 35.04 10 re\n"), std::string::npos) << *out;
  EXPECT_NE(out->find("\n55.04 -2.5 35 10 re\n"), std::string::npos) << *out;
}

// The box of "SECRET1" (7 glyphs of 5 units) tells where the text was shown.
struct PlacementCase {
  const char* content;
  const char* box;  // the appended re operation, or "" for none
};

TEST_F(PdfRedact, OperatorsMoveTheTextAsAViewerDoes) {
  const PlacementCase cases[] = {
      {"BT /F1 10 Tf 20 TL 0 100 Td 1 2 \" (SECRET1) Tj ET", "0 97.5 35 10 re"},
      {"BT /F1 10 Tf 20 TL 0 100 Td ' (SECRET1) Tj ET", "0 77.5 35 10 re"},
      {"BT /F1 10 Tf 20 TL 0 100 Td 1 2 (SECRET1) \" ET", "0 77.5 47 10 re"},
      {"BT /F1 10 Tf 0 100 Td 20 TL (x) ' T* (SECRET1) Tj ET", "0 57.5 35 10 re"},
      {"BT /F1 10 Tf 10 20 TD T* (SECRET1) Tj ET", "10 37.5 35 10 re"},
      {"BT /F1 10 Tf 2 0 0 2 50 60 Tm (SECRET1) Tj ET", "50 55 70 20 re"},
      {"BT /F1 10 Tf [-1000 (SECRET1)] TJ ET", "10 -2.5 35 10 re"},
      {"BT /F1 10 Tf 50 Tz [(ab) -1000 (SECRET1)] TJ ET", "10 -2.5 17.5 10 re"},
      {"BT /F1 10 Tf 5 Ts (SECRET1) Tj ET", "0 2.5 35 10 re"},
      {"BT /F1 10 Tf 1 Tc (SECRET1) Tj ET", "0 -2.5 41 10 re"},
      // q and Q save and restore the font, the spacing and both text matrices
      {"BT /F1 10 Tf q /F7 5 Tf 3 Tc 9 9 Td Q (SECRET1) Tj ET", "0 -2.5 35 10 re"},
      {"BT /F1 10 Tf q /F7 5 Tf Q Q Q (SECRET1) Tj ET", "0 -2.5 35 10 re"},
      // BT resets both text matrices
      {"BT /F1 10 Tf 40 40 Td ET BT (SECRET1) Tj ET", "0 -2.5 35 10 re"},
      // operators with operands that do not fit are ignored
      {"BT /F1 10 Tf 1 2 3 Tm 1 Td /x Tc (SECRET1) Tj ET", "0 -2.5 35 10 re"},
      {"BT /F1 10 Tf /x 7 Td (SECRET1) Tj ET", "0 4.5 35 10 re"},
      // a cm in force at the end: the box is given in that space again
      {"q 2 0 0 2 100 0 cm BT /F1 10 Tf 10 10 Td (SECRET1) Tj ET", "10 7.5 35 10 re"},
      {"q 2 0 0 2 100 0 cm BT /F1 10 Tf 10 10 Td (SECRET1) Tj ET Q", "120 15 70 20 re"},
      // a ctm that cannot be inverted: the starting coordinates are used
      {"0 0 0 0 0 0 cm BT /F1 10 Tf (SECRET1) Tj ET", "0 0 0 0 re"},
  };
  for (const PlacementCase& c : cases) {
    auto out = redact(c.content);
    ASSERT_TRUE(out) << c.content;
    EXPECT_NE(out->find(std::string("\n") + c.box + "\n"), std::string::npos) << c.content << "\n"
                                                                              << *out;
  }
}

// The blanked glyphs leave their strings, which keep their literal or hex
// form; a number in their place keeps their advance (char spacing included),
// so every other glyph stays where it was.
// Turned or skewed text gets the quadrilateral of its glyphs, not the
// upright hull that would black out the lines around it.
TEST_F(PdfRedact, BoxesFollowTheTextsTransform) {
  const std::pair<const char*, const char*> cases[] = {
      {"BT /F1 10 Tf 1 0 0.5 1 0 0 Tm (SECRET1) Tj ET",
       "\n-1.25 -2.5 m\n33.75 -2.5 l\n38.75 7.5 l\n3.75 7.5 l\nh\nf\nQ"},
      {"q 1 1 -1 1 0 0 cm BT /F1 10 Tf (SECRET1) Tj ET Q",
       "\n2.5 -2.5 m\n37.5 32.5 l\n27.5 42.5 l\n-7.5 7.5 l\nh\nf\nQ"},
      // a quarter turn is upright again
      {"q 0 1 -1 0 100 0 cm BT /F1 10 Tf (SECRET1) Tj ET Q", "\n92.5 0 10 35 re\nf\nQ"},
      // in force at the end: the box is drawn in the turned space itself
      {"q 1 1 -1 1 0 0 cm BT /F1 10 Tf (SECRET1) Tj ET", "\n0 -2.5 35 10 re\nf\nQ"},
      // one box over a secret whose glyphs were placed one by one
      {"BT /F1 10 Tf 0 1 -1 0 50 0 Tm (SECR) Tj 0 1 -1 0 50 20 Tm (ET1) Tj ET",
       "\n42.5 0 10 35 re\nf\nQ"},
  };
  for (const auto& [content, box] : cases) {
    auto out = redact(content);
    ASSERT_TRUE(out) << content;
    EXPECT_NE(out->find(std::string("\nq\n0 0 0 rg") + box), std::string::npos) << content << "\n"
                                                                                << *out;
  }
}

TEST_F(PdfRedact, EveryShowOperatorLosesTheGlyphsButKeepsTheirAdvance) {
  const std::pair<const char*, const char*> cases[] = {
      {"BT /F1 10 Tf (a SECRET1) Tj ET", "\n[(a ) -3500] TJ\n"},
      {"BT /F1 10 Tf (a SECRET1) ' ET", "\nT*\n[(a ) -3500] TJ\n"},
      {"BT /F1 10 Tf 1 2 (a SECRET1) \" ET", "\n1 Tw\n2 Tc\nT*\n[(a ) -4900] TJ\n"},
      {"BT /F1 10 Tf [(x) 5 (SECRET22)] TJ ET", "\n[(x) -3995] TJ\n"},
      {"BT /F1 10 Tf [(x) (SECRET22) 5 (y)] TJ ET", "\n[(x) -3995 (y)] TJ\n"},
      {"BT /F1 10 Tf <5345435245543120> Tj ET", "\n[-3500 <20>] TJ\n"},
      {"BT /F1 10 Tf [<61> <53454352455431>] TJ ET", "\n[<61> -3500] TJ\n"},
      {"BT /F1 10 Tf [<6120> 7 <5345435245543120>] TJ ET", "\n[<6120> -3493 <20>] TJ\n"},
      {"BT /F1 10 Tf (SECRET1 SECRET2) Tj ET", "\n[-3500 ( ) -3500] TJ\n"},
      // word spacing belongs to the advance of a blanked space
      {"BT /F1 10 Tf 3 Tw (my secret code) Tj ET", "\n[(my ) -5800] TJ\n"},
      {"BT /F1 10 Tf 3 Tw 50 Tz (my secret code) Tj ET", "\n[(my ) -5800] TJ\n"},
      {"BT /F1 10 Tf 3 Tw 1 Tc 50 Tz (my secret code) Tj ET", "\n[(my ) -6900] TJ\n"},
  };
  patterns_.push_back({"p2", "Words", "secret code", std::nullopt});
  context_.custom_patterns = patterns_;
  for (const auto& [content, blanked] : cases) {
    auto out = redact(content);
    ASSERT_TRUE(out) << content;
    EXPECT_NE(out->find(blanked), std::string::npos) << content << "\n" << *out;
  }
}

TEST_F(PdfRedact, TwoByteCodesAreTakenOutWhole) {
  QPDFObjectHandle resources = parse(
      "<< /Font << /T0 << /Subtype /Type0 /Encoding /Identity-H /ToUnicode /Identity-H >> >> >>");
  auto out =
      redact_with("BT /T0 10 Tf <0078005300450043005200450054003100790020> Tj ET", resources);
  ASSERT_TRUE(out);
  EXPECT_NE(out->find("[<0078> -7000 <00790020>] TJ"), std::string::npos) << *out;
  // 7 codes of the default width 1000 at size 10, after one code.
  EXPECT_NE(out->find("\n10 -2.5 70 10 re\n"), std::string::npos) << *out;
}

TEST_F(PdfRedact, EmptyFindingsAndGlyphsWithoutText) {
  patterns_ = {{"e", "Empty", "", std::nullopt}};
  context_.custom_patterns = patterns_;
  // The ligature's text "ffi": positions 1 and 2 lie inside it, 0 and 3 on its edges.
  auto out = redact("BT /F2 10 Tf <01> Tj ET");
  ASSERT_TRUE(out);
  EXPECT_EQ(context_.findings.size(), 4u);
  std::size_t boxes = 0;
  for (std::size_t at = out->find(" re\n"); at != std::string::npos;
       at = out->find(" re\n", at + 1))
    ++boxes;
  EXPECT_EQ(boxes, 2u);
  EXPECT_NE(out->find("[-500] TJ"), std::string::npos) << *out;

  // A glyph without text belongs to a finding that reaches over its position.
  patterns_ = {{"ac", "AC", "AC", std::nullopt}, {"a", "A", "A", std::nullopt}};
  context_.custom_patterns = patterns_;
  out = redact("BT /F2 10 Tf (ABCD) Tj (ABx) Tj ET");
  ASSERT_TRUE(out);
  EXPECT_NE(out->find("[-1500 (D)] TJ"), std::string::npos) << *out;
  EXPECT_NE(out->find("[-500 (Bx)] TJ"), std::string::npos) << *out;
}

TEST_F(PdfRedact, FormsAreWalkedOnceAndQueuedWhenChanged) {
  std::string form = add_form("BT /F1 10 Tf (SECRET1) Tj ET");
  QPDFObjectHandle resources = with_xobjects("/Fm1 " + form);
  auto out = redact_with("/Fm1 Do /Fm1 Do", resources);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "/Fm1 Do\n/Fm1 Do");  // the drawing stream stays as it is
  EXPECT_TRUE(context_.changed);
  EXPECT_EQ(context_.findings.size(), 1u);
  ASSERT_EQ(changed_.size(), 1u);
  EXPECT_EQ(changed_[0].content,
            "BT\n/F1 10 Tf\n[-3500] TJ\nET\nq\n0 0 0 rg\n0 -2.5 35 10 re\nf\nQ");
  EXPECT_EQ(visited_.size(), 1u);
  // Walked before, on this page or another: nothing happens.
  ASSERT_TRUE(redact_with("/Fm1 Do", resources));
  EXPECT_EQ(changed_.size(), 1u);
  EXPECT_EQ(context_.findings.size(), 1u);
}

TEST_F(PdfRedact, FormsUseTheirOwnResourcesOrElseTheDrawingStreams) {
  std::string own = add_form("BT /G1 10 Tf (SECRET1) Tj ET",
                             "/Resources << /Font << /G1 << /Subtype /Type1 >> >> >>");
  std::string inherited = add_form("BT /F1 10 Tf (SECRET2) Tj ET");
  ASSERT_TRUE(redact_with("/A Do /B Do", with_xobjects("/A " + own + " /B " + inherited)));
  EXPECT_EQ(context_.findings.size(), 2u);
  EXPECT_EQ(changed_.size(), 2u);
}

TEST_F(PdfRedact, OnlyIndirectFormsAreWalked) {
  QPDFObjectHandle image = document_->newStream(std::string("\xff", 1));
  image.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  std::string unchanged = add_form("BT /F1 10 Tf (nothing here) Tj ET");
  QPDFObjectHandle resources =
      with_xobjects("/Im " + image.unparse() + " /Direct << /Subtype /Form >> /Plain " + unchanged);
  auto out = redact_with("/Im Do /Direct Do /Missing Do 5 Do /Plain Do", resources);
  ASSERT_TRUE(out);
  EXPECT_FALSE(context_.changed);
  EXPECT_EQ(visited_.size(), 1u);
  // Re-encoding the plain form changed its bytes, so it is queued anyway.
  ASSERT_EQ(changed_.size(), 1u);
  EXPECT_EQ(changed_[0].content, "BT\n/F1 10 Tf\n(nothing here) Tj\nET");
}

TEST_F(PdfRedact, FormsNineLevelsDownAreNotWalkedButMarkedVisited) {
  // form[k] sits k levels below the page; each draws the next one.
  std::string next = add_form("BT /F1 10 Tf (SECRET9) Tj ET");
  std::vector<std::string> forms{next};
  for (int level = 8; level >= 1; --level) {
    std::string content = "BT /F1 10 Tf (SECRET" + std::to_string(level) + ") Tj ET /N Do";
    next = add_form(
        content,
        "/Resources " + std::string(resources_text).insert(3, "/XObject << /N " + next + " >> "));
    forms.push_back(next);
  }
  ASSERT_TRUE(redact_with("/N Do", with_xobjects("/N " + next)));
  EXPECT_EQ(context_.findings.size(), 8u);  // SECRET1 to SECRET8
  EXPECT_EQ(changed_.size(), 8u);
  EXPECT_EQ(visited_.size(), 9u);
}

TEST_F(PdfRedact, DepthAndDamage) {
  EXPECT_FALSE(redact("BT /F1 10 Tf (SECRET1) Tj ET", 9));
  EXPECT_TRUE(redact("BT /F1 10 Tf (SECRET1) Tj ET", 8));
  context_.findings.clear();
  // An array left open at the end ends there: what came before is cleaned.
  auto open_array = redact("BT /F1 10 Tf (SECRET1) Tj [ ET");
  ASSERT_TRUE(open_array);
  EXPECT_EQ(open_array->find("SECRET1"), std::string::npos) << *open_array;
  EXPECT_EQ(context_.findings.size(), 1u);
  EXPECT_FALSE(redact(std::string(2000, '[') + " BT /F1 10 Tf (SECRET1) Tj ET"));
  EXPECT_EQ(redact(""), std::string());
  EXPECT_FALSE(context_.unreadable);
}

// A form that a page draws is part of what the page shows: when it cannot be
// read, the page is marked, not passed over.
TEST_F(PdfRedact, FormsThatCannotBeReadMarkThePage) {
  QPDFObjectHandle broken = document_->newStream("not deflate data");
  broken.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
  broken.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
  const std::string too_deep = add_form(std::string(2000, '[') + " x");
  const std::string fine = add_form("BT /F1 10 Tf (SECRET1) Tj ET");
  const std::pair<std::string, bool> cases[] = {
      {"/Fm1 " + broken.unparse(), true},
      {"/Fm1 " + too_deep, true},
      {"/Fm1 " + fine, false},
  };
  for (const auto& [xobjects, unreadable] : cases) {
    context_.unreadable.reset();
    ASSERT_TRUE(redact_with("/Fm1 Do", with_xobjects(xobjects))) << xobjects;
    EXPECT_EQ(context_.unreadable.has_value(), unreadable) << xobjects;
  }
}

// One long line with a finding at every glyph: mapping findings to glyphs
// stays linear in the run's length (a bisection per finding, not a walk from
// the run's start).
TEST_F(PdfRedact, ALongRunWithManyFindingsGrowsLinearly) {
  patterns_ = {{"a", "A", "a", std::nullopt}};
  context_.custom_patterns = patterns_;
  auto work = [&](std::size_t glyphs) {
    context_.findings.clear();
    context_.glyphs_examined = 0;
    auto out = redact("BT /F1 1 Tf (" + std::string(glyphs, 'a') + ") Tj ET");
    EXPECT_TRUE(out);
    EXPECT_EQ(context_.findings.size(), glyphs);
    return static_cast<double>(context_.glyphs_examined);
  };
  const double small = work(2000);
  const double large = work(8000);
  EXPECT_GT(small, 0);
  EXPECT_LT(large, 6 * small) << small << " glyphs examined, then " << large;
}

TEST(PdfMatrixOperands, ExactlySixNumbers) {
  auto ops = [](const std::string& content) {
    return (*parse_content_stream(content + " cm"))[0].operands;
  };
  EXPECT_EQ(parse_matrix_operands(ops("1 2 3 4 5.5 6")), (Matrix{1, 2, 3, 4, 5.5, 6}));
  EXPECT_FALSE(parse_matrix_operands(ops("1 2 3 4 5")));
  EXPECT_FALSE(parse_matrix_operands(ops("1 2 3 4 5 6 7")));
  EXPECT_FALSE(parse_matrix_operands(ops("1 2 3 4 5 /x")));
}

}  // namespace
}  // namespace valdrin::cleaners::pdf
