// Show-text decoding and glyph metrics: the width rules of simple and
// composite fonts, the font cache, glyph boxes and the advance of the text matrix.
#include <gtest/gtest.h>

#include <string>

#include "cleaners/pdf/text_decode.hpp"
#include "cleaners/tests/pdf/test_support.hpp"

namespace valdrin::cleaners::pdf {
namespace {

using testing::empty_document;

class PdfTextDecode : public ::testing::Test {
 protected:
  QPDFObjectHandle parse(const std::string& text) {
    return QPDFObjectHandle::parse(document_.get(), text);
  }
  // An indirect object, for entries that must be given by reference.
  std::string indirect(const std::string& text) {
    return document_->makeIndirectObject(parse(text)).unparse();
  }
  FontWidths widths(const std::string& font) { return build_font_widths(*document_, parse(font)); }
  DecodedRun decode(TextState& state, const std::string& resources, const std::string& bytes) {
    return decode_show_text(*document_, cache_, state, parse(resources), bytes);
  }

  std::unique_ptr<QPDF> document_ = empty_document();
  FontCache cache_;
};

TEST_F(PdfTextDecode, SimpleFontWidths) {
  struct Case {
    std::string font;
    std::uint32_t code;
    double width;
  };
  const std::string first_32 = "<< /Subtype /Type1 /FirstChar 32 /Widths [100 200 300] >>";
  const Case cases[] = {
      {first_32, 32, 100},
      {first_32, 34, 300},
      {first_32, 31, 500},
      {first_32, 35, 500},
      {"<< /Subtype /Type1 /Widths [100 200] >>", 1, 200},  // FirstChar defaults to 0
      {"<< /Subtype /Type1 /FirstChar 250 /Widths [1 2 3 4 5 6 7 8] >>", 255, 6},
      {"<< /Subtype /Type1 /FirstChar 9223372036854775807 /Widths [1 2] >>", 0, 500},
      {"<< /Subtype /Type1 /FirstChar -9223372036854775807 /Widths [1 2] >>", 1, 500},
      {"<< /Subtype /Type1 /FirstChar -1 /Widths [1 2] >>", 0, 2},
      {"<< /Subtype /Type1 /FirstChar 65 /Widths [/x 250.5] >>", 65, 500},
      {"<< /Subtype /Type1 /FirstChar 65 /Widths [/x 250.5] >>", 66, 250.5},
      {"<< /Subtype /Type1 /FontDescriptor << /MissingWidth 250 >> >>", 7, 250},
      {"<< /Subtype /Type1 /FontDescriptor << /Flags 32 >> >>", 7, 500},
      {"<< /Subtype /Type1 >>", 7, 500},
      // A Type 3 font's widths are in glyph space.
      {"<< /Subtype /Type3 /FontMatrix [0.5 0 0 0.5 0 0] /Widths [7] >>", 0, 3500},
      {"<< /Subtype /Type3 /FontMatrix [0.25 0 0 0.25 0 0] /FirstChar 5 /Widths [7] "
       "/FontDescriptor << /MissingWidth 3 >> >>",
       0, 750},
  };
  for (const Case& c : cases) {
    FontWidths w = widths(c.font);
    EXPECT_FALSE(w.two_byte) << c.font;
    EXPECT_EQ(w.code_length, 1u) << c.font;
    EXPECT_DOUBLE_EQ(w.width(c.code), c.width) << c.font << " code " << c.code;
  }
}

// Viewers follow references anywhere in a font's widths, so a width read
// otherwise would move the glyphs after one that is blanked.
TEST_F(PdfTextDecode, WidthsByReferenceCount) {
  FontWidths w = widths("<< /Subtype /Type1 /FirstChar 32 /Widths " +
                        indirect("[100 " + indirect("200") + "]") + " /FontDescriptor " +
                        indirect("<< /MissingWidth 321 >>") + " >>");
  EXPECT_DOUBLE_EQ(w.width(32), 100);
  EXPECT_DOUBLE_EQ(w.width(33), 200);
  EXPECT_DOUBLE_EQ(w.width(34), 321);
  EXPECT_TRUE(widths("<< /Subtype " + indirect("/Type0") + " >>").two_byte);

  struct Case {
    std::string w;
    std::uint32_t code;
    double width;
  };
  const Case cases[] = {
      {"[" + indirect("1") + " [100]]", 1, 100},        // the code by reference
      {"[2 [" + indirect("200") + " 300]]", 2, 200},    // a width in the list
      {"[10 " + indirect("12") + " 400]", 11, 400},     // the last code of a range
      {"[20 22 " + indirect("500") + "]", 21, 500},     // the width of a range
      {"[30 " + indirect("[700 800]") + "]", 31, 800},  // a list by reference
  };
  for (const Case& c : cases) {
    FontWidths composite =
        widths("<< /Subtype /Type0 /DescendantFonts " +
               indirect("[" + indirect("<< /W " + indirect(c.w) + " >>") + "]") + " >>");
    EXPECT_DOUBLE_EQ(composite.width(c.code), c.width) << c.w << " code " << c.code;
  }
}

// A standard font without Widths is measured as viewers measure it, through
// the glyph names of its encoding.
TEST_F(PdfTextDecode, StandardFontsWithoutWidths) {
  struct Case {
    const char* font;
    unsigned char code;
    double width;
  };
  const Case cases[] = {
      {"/BaseFont /Helvetica", 'i', 222},
      {"/BaseFont /Helvetica", 'W', 944},
      {"/BaseFont /Helvetica /Encoding /WinAnsiEncoding", 0x80, 556},  // Euro
      {"/BaseFont /Helvetica", 0x80, 500},                             // Standard: none
      {"/BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding", 'i', 278},
      {"/BaseFont /Times-Roman /Encoding /MacRomanEncoding", 0xA5, 350},  // bullet
      {"/BaseFont /Courier-Oblique", 'i', 600},
      {"/BaseFont /Helvetica /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [105 /W] >>",
       'i', 944},
      {"/BaseFont /Helvetica /Encoding << /Differences [65 /nothing] >>", 'A', 500},
      {"/BaseFont /Symbol", 'a', 631},  // alpha, in its own encoding
      {"/BaseFont /ZapfDingbats", 0x21, 974},
      // not one of the 14, or with Widths of its own
      {"/BaseFont /Arial", 'i', 500},
      {"/BaseFont /Helvetica /FirstChar 105 /Widths [300]", 'i', 300},
      {"/BaseFont /Helvetica /FirstChar 105 /Widths [300]", 'W', 500},
  };
  for (const Case& c : cases) {
    FontWidths w = widths(std::string("<< /Type /Font /Subtype /Type1 ") + c.font + " >>");
    EXPECT_DOUBLE_EQ(w.width(c.code), c.width) << c.font << " code " << int(c.code);
  }
}

TEST_F(PdfTextDecode, CompositeFontWidths) {
  auto type0 = [&](const std::string& descendant) {
    return widths("<< /Subtype /Type0 /DescendantFonts [" + indirect(descendant) + "] >>");
  };
  FontWidths w = type0("<< /W [1 [500 600] 10 20 300] >>");
  EXPECT_TRUE(w.two_byte);
  EXPECT_EQ(w.code_length, 2u);
  const std::pair<std::uint32_t, double> expected[] = {{1, 500},  {2, 600},  {3, 1000}, {9, 1000},
                                                       {10, 300}, {20, 300}, {21, 1000}};
  for (const auto& [code, width] : expected) EXPECT_DOUBLE_EQ(w.width(code), width) << code;

  // Malformed entries are skipped by the walk's rules; later entries win.
  FontWidths odd = type0("<< /DW 700 /W [/x 5 [7 /y 9] 30 40 /bad 50 55 8 52 52 9 -3 [11] 60] >>");
  const std::pair<std::uint32_t, double> odd_expected[] = {{5, 7},    {6, 700}, {7, 9},  {30, 700},
                                                           {40, 700}, {50, 8},  {52, 9}, {55, 8},
                                                           {0, 11},   {60, 700}};
  for (const auto& [code, width] : odd_expected) EXPECT_DOUBLE_EQ(odd.width(code), width) << code;

  EXPECT_DOUBLE_EQ(widths("<< /Subtype /Type0 >>").default_width, 1000);
  EXPECT_DOUBLE_EQ(widths("<< /Subtype /Type0 /DescendantFonts [] >>").default_width, 1000);
  EXPECT_DOUBLE_EQ(type0("<< /DW 640.5 >>").default_width, 640.5);
  // A huge range is held as a range.
  FontWidths huge = type0("<< /W [0 4294967295 7 99 99 8] >>");
  EXPECT_DOUBLE_EQ(huge.width(4000000000u), 7);
  EXPECT_DOUBLE_EQ(huge.width(99), 8);
}

TEST(PdfWidthTable, LaterEntriesReplaceEarlierOnes) {
  WidthTable table;
  table.set(0, 100, 1);
  table.set(50, 60, 2);
  table.set(55, 55, 3);
  table.set(90, 200, 4);
  const std::pair<std::uint32_t, std::optional<double>> cases[] = {
      {0, 1},  {49, 1}, {50, 2}, {54, 2}, {55, 3},  {56, 2},
      {60, 2}, {61, 1}, {89, 1}, {90, 4}, {200, 4}, {201, std::nullopt}};
  for (const auto& [code, width] : cases) EXPECT_EQ(table.find(code), width) << code;
}

constexpr const char* font_resources =
    "<< /Font << /F1 << /Subtype /Type1 /Encoding /WinAnsiEncoding /FirstChar 32 "
    "/Widths [250 500 1000] >> >> >>";

TEST_F(PdfTextDecode, MissingFontsGiveEmptyRuns) {
  TextState state;
  state.text_matrix.e = 10;
  DecodedRun before_tf = decode(state, font_resources, "abc");
  EXPECT_TRUE(before_tf.text.empty());
  EXPECT_TRUE(before_tf.glyphs.empty());
  EXPECT_EQ(state.text_matrix.e, 10);

  state.font_name = "F9";
  EXPECT_TRUE(decode(state, font_resources, "abc").glyphs.empty());
  EXPECT_EQ(state.text_matrix.e, 10);
  // Other resources that do hold the name are asked afresh.
  EXPECT_EQ(decode(state, "<< /Font << /F9 << /Subtype /Type1 >> >> >>", "abc").glyphs.size(), 3u);
}

TEST_F(PdfTextDecode, GlyphBoxesAndAdvance) {
  TextState state;
  state.font_name = "F1";
  state.font_size = 10;
  state.text_matrix = Matrix{1, 0, 0, 1, 100, 200};
  state.ctm = Matrix{2, 0, 0, 2, 5, 0};
  DecodedRun run = decode(state, font_resources, " !");
  EXPECT_EQ(run.text, " !");
  ASSERT_EQ(run.glyphs.size(), 2u);
  // The space is 250/1000 wide: 2.5 units at size 10, doubled by the ctm.
  const GlyphBox& space = run.glyphs[0];
  EXPECT_EQ(space.corners[0], (Point{205, 395}));
  EXPECT_EQ(space.corners[1], (Point{210, 395}));
  EXPECT_EQ(space.corners[2], (Point{210, 415}));
  EXPECT_EQ(space.corners[3], (Point{205, 415}));
  EXPECT_EQ(run.glyphs[1].corners[0], (Point{210, 395}));
  EXPECT_EQ(run.glyphs[1].byte_start, 1u);
  EXPECT_EQ(run.glyphs[1].text_start, 1u);
  EXPECT_EQ(run.glyphs[1].text_len, 1u);
  EXPECT_DOUBLE_EQ(state.text_matrix.e, 100 + 2.5 + 5);
  EXPECT_DOUBLE_EQ(state.text_matrix.f, 200);
}

TEST_F(PdfTextDecode, SpacingScalingAndRise) {
  struct Case {
    const char* what;
    double char_spacing, word_spacing, scale, rise;
    const char* bytes;
    double advance, box_right, box_bottom;
  };
  // One glyph of width 250 at size 10: 2.5 units. The glyph's end is its
  // box's right side: the spacing moves the next glyph only.
  const Case cases[] = {
      {"plain", 0, 0, 1, 0, " ", 2.5, 2.5, -2.5},
      {"char spacing", 1, 0, 1, 0, "!", 6, 5, -2.5},
      {"word spacing after the byte 32", 0, 3, 1, 0, " ", 5.5, 2.5, -2.5},
      {"no word spacing after another byte", 0, 3, 1, 0, "!", 5, 5, -2.5},
      {"horizontal scaling 50", 0, 0, 0.5, 0, " ", 1.25, 1.25, -2.5},
      {"rise 5", 0, 0, 1, 5, " ", 2.5, 2.5, 2.5},
  };
  for (const Case& c : cases) {
    TextState state;
    state.font_name = "F1";
    state.font_size = 10;
    state.char_spacing = c.char_spacing;
    state.word_spacing = c.word_spacing;
    state.horizontal_scale = c.scale;
    state.rise = c.rise;
    DecodedRun run = decode(state, font_resources, c.bytes);
    ASSERT_EQ(run.glyphs.size(), 1u) << c.what;
    EXPECT_DOUBLE_EQ(state.text_matrix.e, c.advance) << c.what;
    EXPECT_DOUBLE_EQ(run.glyphs[0].corners[2].x, c.box_right) << c.what;
    EXPECT_DOUBLE_EQ(run.glyphs[0].corners[0].y, c.box_bottom) << c.what;
    EXPECT_DOUBLE_EQ(run.glyphs[0].corners[2].y, c.box_bottom + 10) << c.what;
    EXPECT_DOUBLE_EQ(run.glyphs[0].end.x, c.box_right) << c.what;
  }
}

TEST_F(PdfTextDecode, TwoByteFonts) {
  const std::string resources =
      "<< /Font << /T0 << /Subtype /Type0 /Encoding /Identity-H /ToUnicode /Identity-H "
      "/DescendantFonts [" +
      indirect("<< /DW 1000 /W [32 [500]] >>") + "] >> >> >>";
  TextState state;
  state.font_name = "T0";
  state.word_spacing = 7;
  // Five bytes: two codes, the fifth byte is ignored.
  DecodedRun run = decode(state, resources, std::string("\x00\x41\x00\x20\x00", 5));
  EXPECT_EQ(run.text, "A ");
  ASSERT_EQ(run.glyphs.size(), 2u);
  EXPECT_EQ(run.glyphs[1].byte_start, 2u);
  EXPECT_EQ(run.glyphs[1].byte_len, 2u);
  // 1 + 0.5, and no word spacing after the code 0x0020.
  EXPECT_DOUBLE_EQ(state.text_matrix.e, 1.5);
}

TEST_F(PdfTextDecode, CodesWithoutTextAreStillMeasured) {
  TextState state;
  state.font_name = "F1";
  DecodedRun run = decode(state,
                          "<< /Font << /F1 << /Subtype /Type1 /Encoding /MacExpertEncoding "
                          "/FirstChar 97 /Widths [600] >> >> >>",
                          "aa");
  EXPECT_EQ(run.text, "");
  ASSERT_EQ(run.glyphs.size(), 2u);
  EXPECT_EQ(run.glyphs[1].text_len, 0u);
  EXPECT_DOUBLE_EQ(state.text_matrix.e, 1.2);
}

// A stamp drawn through a form names its font F1 like the page below it does.
TEST_F(PdfTextDecode, TheCacheIsKeyedByTheFontNotItsName) {
  const std::string page_font = indirect(
      "<< /Subtype /Type0 /Encoding /Identity-H /ToUnicode /Identity-H "
      "/DescendantFonts [<< /DW 1000 >>] >>");
  const std::string stamp_font =
      indirect("<< /Subtype /Type1 /Encoding /WinAnsiEncoding /FirstChar 97 /Widths [600 700] >>");
  const std::string direct_font = "<< /Subtype /Type1 /FirstChar 97 /Widths [300 400] >>";
  struct Case {
    std::string resources;
    std::string text;
    double advance;
  };
  const Case cases[] = {
      {"<< /Font << /F1 " + page_font + " >> >>", "\xe6\x85\xa2", 1},
      {"<< /Font << /F1 " + stamp_font + " >> >>", "ab", 1.3},
      {"<< /Font << /F1 " + direct_font + " >> >>", "ab", 0.7},
      {"<< /Font << /F1 " + page_font + " >> >>", "\xe6\x85\xa2", 1},  // from the cache
      {"<< /Font << /F2 " + stamp_font + " /F1 " + stamp_font + " >> >>", "ab", 1.3},
  };
  for (const Case& c : cases) {
    TextState state;
    state.font_name = "F1";
    DecodedRun run = decode(state, c.resources, "ab");
    EXPECT_EQ(run.text, c.text) << c.resources;
    EXPECT_DOUBLE_EQ(state.text_matrix.e, c.advance) << c.resources;
  }
  EXPECT_EQ(cache_.indirect.size(), 2u);  // each indirect font built once
  EXPECT_EQ(cache_.direct.size(), 1u);
  // A direct font met again in the same dictionary is the same font.
  QPDFObjectHandle shared = parse("<< /Font << /F1 " + direct_font + " >> >>");
  for (int i = 0; i < 2; ++i) {
    TextState state;
    state.font_name = "F1";
    EXPECT_EQ(decode_show_text(*document_, cache_, state, shared, "b").text, "b");
  }
  EXPECT_EQ(cache_.direct.size(), 2u);
}

TEST(PdfMatrix, ConcatAppliesTheFirstMatrixFirst) {
  Matrix scale{2, 0, 0, 2, 0, 0};
  Matrix shift{1, 0, 0, 1, 10, 20};
  EXPECT_EQ(apply_matrix(concat_matrix(scale, shift), Point{1, 1}), (Point{12, 22}));
  EXPECT_EQ(apply_matrix(concat_matrix(shift, scale), Point{1, 1}), (Point{22, 42}));
}

}  // namespace
}  // namespace valdrin::cleaners::pdf
