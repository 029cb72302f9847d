// Font text encodings: glyph names, ToUnicode CMaps, base encodings with
// Differences, and the composite encodings.
#include <gtest/gtest.h>

#include <string>

#include "cleaners/pdf/font_encoding.hpp"
#include "cleaners/pdf/glyph_list.hpp"
#include "cleaners/tests/pdf/test_support.hpp"

namespace valdrin::cleaners::pdf {
namespace {

using testing::empty_document;

// Underscore-joined names give the text of each part, a suffix after a dot is dropped, uni names
// need groups of four upper-case hex digits, and names that are not in the list and not in these
// forms give empty text.
TEST(PdfGlyphNames, FollowTheGlyphListRules) {
  const std::pair<const char*, const char*> cases[] = {
      {"A", "A"},
      {"Aacute", "\xC3\x81"},
      {"space", " "},
      {"fi", "\xEF\xAC\x81"},  // the ligature character
      {"f_i", "fi"},           // a ligature by its parts
      {"A.sc", "A"},
      {"uni0041", "A"},
      {"uni00410042", "AB"},
      {"uni0041.alt", "A"},
      {"u1F600", "\xF0\x9F\x98\x80"},
      {"u0041", "A"},
      {"uniD800", ""},   // surrogates are excluded
      {"uni004", ""},    // not a multiple of four digits
      {"uni0041a", ""},  // lower-case digits are not hexadecimal here
      {"g123", ""},
      {"", ""},
      {".notdef", ""},
  };
  for (const auto& [name, text] : cases) EXPECT_EQ(glyph_name_text(name), text) << name;
}

// The strict less-than check proves both ascending order and that no name appears twice.
// standard_encoding_glyph_names is indexed by code, and a code with no glyph gives an empty name.
TEST(PdfGlyphNames, TableIsSortedAndComplete) {
  auto list = adobe_glyph_list();
  EXPECT_EQ(list.size(), 4281u);
  for (std::size_t i = 1; i < list.size(); ++i) ASSERT_LT(list[i - 1].name, list[i].name) << i;
  EXPECT_EQ(standard_encoding_glyph_names()[0x41], "A");
  EXPECT_EQ(standard_encoding_glyph_names()[0], "");
}

// Covers a bfchar value of two UTF-16 units forming one character, a value of two characters, a
// glyph-name value, and both range forms: a start value that is counted up, and an array with one
// value per code.
TEST(PdfToUnicode, ReadsCharsRangesArraysAndSurrogates) {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
      "3 beginbfchar\n<0001> <0041>\n<0002> <D83DDE00>\n<0003> <0066006C>\nendbfchar\n"
      "2 beginbfrange\n<0010> <0012> <0061>\n<0020> <0022> [<0058> <0059>]\nendbfrange\n"
      "1 beginbfchar <0004> /Aacute endbfchar\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end\n";
  ToUnicodeMap map = ToUnicodeMap::parse(cmap);
  // Range example: <0010>-<0012> from <0061> gives code 0x12, which is 2 past the start, the value
  // 0x61+2 = 0x63, "c". Code 0x13 lies outside the range. <0022> is the third code of its range,
  // but the array holds two values.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {std::string("\x00\x01", 2), "A"},
      {std::string("\x00\x02", 2), "\xF0\x9F\x98\x80"},
      {std::string("\x00\x03", 2), "fl"},
      {std::string("\x00\x04", 2), "\xC3\x81"},
      {std::string("\x00\x10", 2), "a"},
      {std::string("\x00\x12", 2), "c"},
      {std::string("\x00\x13", 2), std::nullopt},
      {std::string("\x00\x20", 2), "X"},
      {std::string("\x00\x21", 2), "Y"},
      {std::string("\x00\x22", 2), std::nullopt},  // past the end of its array
      {std::string("\x01", 1), std::nullopt},      // a code of another length
  };
  for (const auto& [code, text] : cases) {
    // The failure message shows the last code byte as a number, since the codes are not printable.
    EXPECT_EQ(map.lookup(code), text) << static_cast<int>(code.back());
  }
}

TEST(PdfToUnicode, DamagedProgramsKeepWhatWasRead) {
  // The second bfchar block breaks off at the open string. The mapping read before it must
  // survive, and the broken entry adds nothing.
  ToUnicodeMap map =
      ToUnicodeMap::parse("1 beginbfchar <41> <0042> endbfchar 1 beginbfchar <42> (");
  EXPECT_EQ(map.lookup("A"), "B");
  EXPECT_EQ(map.lookup("B"), std::nullopt);
  EXPECT_EQ(ToUnicodeMap::parse("").lookup("A"), std::nullopt);
}

class PdfFontEncoding : public ::testing::Test {
 protected:
  // A font dictionary; "$S" in `text` becomes a reference to a stream holding `stream`.
  QPDFObjectHandle font(std::string text, const std::string& stream = "") {
    // Only the first "$S" is replaced; the stream is created only when the marker is present.
    if (auto at = text.find("$S"); at != std::string::npos) {
      QPDFObjectHandle s = document_->newStream(stream);
      text.replace(at, 2, s.unparse());
    }
    // The font dictionary stays direct; only the stream is an indirect object of the document.
    return QPDFObjectHandle::parse(document_.get(), text);
  }
  std::string decode(QPDFObjectHandle f, const std::string& code) {
    auto encoding = font_text_encoding(f);
    // The marker text keeps "no encoding at all" apart from an encoding that decodes a code to
    // empty text.
    return encoding ? encoding->decode(code) : "<no encoding>";
  }
  std::unique_ptr<QPDF> document_ = empty_document();
};

TEST_F(PdfFontEncoding, SimpleFontsUseTheirBaseEncodingAndDifferences) {
  struct Case {
    std::string font;
    std::string code;
    std::string text;
  };
  const Case cases[] = {
      {"<< /Subtype /Type1 /Encoding /WinAnsiEncoding >>", "\x80", "\xE2\x82\xAC"},
      {"<< /Subtype /Type1 /Encoding /WinAnsiEncoding >>", "a", "a"},
      {"<< /Subtype /Type1 /Encoding /MacRomanEncoding >>", "\x8E", "\xC3\xA9"},
      {"<< /Subtype /Type1 /Encoding /PDFDocEncoding >>", "\x80", "\xE2\x80\xA2"},
      {"<< /Subtype /Type1 /Encoding /StandardEncoding >>", "'", "\xE2\x80\x99"},
      {"<< /Subtype /Type1 >>", "'", "\xE2\x80\x99"},  // no Encoding: Standard
      {"<< /Subtype /Type1 /Encoding /MacExpertEncoding >>", "a", ""},
      {"<< /Subtype /Type1 /Encoding << /Differences [65 /Alpha /beta] >> >>", "A", "\xCE\x91"},
      {"<< /Subtype /Type1 /Encoding << /Differences [65 /Alpha /beta] >> >>", "B", "\xCE\xB2"},
      {"<< /Subtype /Type1 /Encoding << /Differences [65 /Alpha /beta] >> >>", "C", "C"},
      {"<< /Subtype /Type1 /Encoding << /BaseEncoding /WinAnsiEncoding "
       "/Differences [1 /f_f_i 128 /uni0394] >> >>",
       "\x01", "ffi"},
      {"<< /Subtype /Type1 /Encoding << /BaseEncoding /WinAnsiEncoding "
       "/Differences [1 /f_f_i 128 /uni0394] >> >>",
       "\x80", "\xCE\x94"},
      {"<< /Subtype /Type3 /Encoding << /Differences [0 /g0 /H] >> >>", std::string(1, '\0'), ""},
      {"<< /Subtype /Type3 /Encoding << /Differences [0 /g0 /H] >> >>", "\x01", "H"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(font(c.font), c.code), c.text) << c.font;
}

TEST_F(PdfFontEncoding, ToUnicodeComesFirstAndFallsBackToTheEncoding) {
  // The ToUnicode map maps only code 0x41, to 0x5A.
  QPDFObjectHandle f = font("<< /Subtype /TrueType /Encoding /WinAnsiEncoding /ToUnicode $S >>",
                            "1 beginbfchar <41> <005A> endbfchar");
  EXPECT_EQ(decode(f, "A"), "Z");
  // "B" has no entry in the map, so the WinAnsi base encoding supplies its text.
  EXPECT_EQ(decode(f, "B"), "B");
}

// A code's text is what the page shows: a space for every white-space code,
// the letters of a ligature, a hyphen for the hyphen key drawn as /minus.
TEST_F(PdfFontEncoding, CodesReadAsThePageShowsThem) {
  struct Case {
    std::string font;
    std::string cmap;
    std::string code;
    std::string text;
  };
  const std::string type0 = "<< /Subtype /Type0 /Encoding /Identity-H /ToUnicode $S >>";
  const std::string truetype = "<< /Subtype /TrueType /ToUnicode $S >>";
  // gs is left unclosed on purpose; each case appends its own /Differences and the two closing
  // ">>".
  const std::string gs = "<< /Subtype /Type1 /Encoding << /BaseEncoding /WinAnsiEncoding ";
  // White-space values, including a line feed inside a multi-character value, come out as a single
  // space, and ligature values come out as their letters. For a one-byte font, two-byte sources
  // still match its codes, but when both forms are given, the one-byte entry wins. /minus reads as
  // a hyphen only at code 45.
  const Case cases[] = {
      {truetype, "1 beginbfchar <03> <0009> endbfchar", "\x03", " "},
      {type0, "1 beginbfchar <0005> <00A0> endbfchar", std::string("\0\x05", 2), " "},
      {type0, "1 beginbfrange <0010> <0011> <2009> endbfrange", std::string("\0\x11", 2), " "},
      {type0, "1 beginbfchar <0006> <0041000A0042> endbfchar", std::string("\0\x06", 2), "A B"},
      {"<< /Subtype /Type1 /Encoding /WinAnsiEncoding >>", "", "\xA0", " "},
      {type0, "1 beginbfchar <0007> <FB03> endbfchar", std::string("\0\x07", 2), "ffi"},
      {type0, "1 beginbfrange <0008> <0009> [<FB00> <FB06>] endbfrange", std::string("\0\x08", 2),
       "ff"},
      {type0, "1 beginbfrange <0008> <0009> [<FB00> <FB06>] endbfrange", std::string("\0\x09", 2),
       "st"},
      {gs + "/Differences [1 /fi /uniFB02] >> >>", "", "\x01", "fi"},
      {gs + "/Differences [1 /fi /uniFB02] >> >>", "", "\x02", "fl"},
      // groff: two-byte source codes in the map of a one-byte font
      {"<< /Subtype /Type1 /Encoding /WinAnsiEncoding /ToUnicode $S >>",
       "1 beginbfrange <008b> <008c> [<00660066> <00660069>] endbfrange", "\x8B", "ff"},
      {"<< /Subtype /Type1 /Encoding /WinAnsiEncoding /ToUnicode $S >>",
       "1 beginbfchar <8b> <0041> <008b> <0042> endbfchar", "\x8B", "A"},
      // a2ps: ISOLatin1Encoding puts /minus at the hyphen key
      {gs + "/Differences [45 /minus] >> >>", "", "-", "-"},
      {gs + "/Differences [46 /minus] >> >>", "", ".", "\xE2\x88\x92"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode(font(c.font, c.cmap), c.code), c.text) << c.font << " " << c.cmap;
  }
}

TEST_F(PdfFontEncoding, CompositeFonts) {
  // The bytes 0x00 0x41 form one two-byte code, 0x0041.
  const std::string two = std::string("\x00\x41", 2);
  EXPECT_EQ(decode(font("<< /Subtype /Type0 /Encoding /Identity-H /ToUnicode $S >>",
                        "1 beginbfchar <0041> <0078> endbfchar"),
                   two),
            "x");
  // Identity codes are glyph numbers, not text.
  EXPECT_EQ(decode(font("<< /Subtype /Type0 /Encoding /Identity-H >>"), two), "");
  EXPECT_EQ(decode(font("<< /Subtype /Type0 /Encoding /Identity-V >>"), two), "");
  // A ToUnicode given as the name Identity-H: the codes are UTF-16.
  EXPECT_EQ(decode(font("<< /Subtype /Type0 /Encoding /Identity-H /ToUnicode /Identity-H >>"),
                   std::string("\x00\xE9", 2)),
            "\xC3\xA9");
  // A predefined UCS2 CMap reads the two code bytes as one UCS-2 value instead of a glyph number.
  EXPECT_EQ(decode(font("<< /Subtype /Type0 /Encoding /UniJIS-UCS2-H >>"), "\x30\x42"),
            "\xE3\x81\x82");
  // A CMap of one-byte codes in a two-byte font: each byte is read alone.
  EXPECT_EQ(decode(font("<< /Subtype /Type0 /Encoding /Identity-H /ToUnicode $S >>",
                        "2 beginbfchar <41> <0061> <42> <0062> endbfchar"),
                   "AB"),
            "ab");
}

// The code whose width is the font's space width.
TEST_F(PdfFontEncoding, SpaceCodes) {
  struct Case {
    std::string font;
    std::string cmap;
    // nullopt means that no code of the font can stand for a space.
    std::optional<std::string> code;
  };
  const std::string type0 = "<< /Subtype /Type0 /Encoding /Identity-H /ToUnicode $S >>";
  // [32 /x 7 /space] renames code 32, so the space moves to code 7; [32 /x] alone leaves no code
  // named space. In <0010>-<0030> from <0001>, code 0x2F is 0x1F past the start, giving 0x01+0x1F
  // = 0x20, a space. From <0030> the range never reaches 0x20. An embedded program with no
  // encoding gives no space code, while adding WinAnsi restores " ".
  const Case cases[] = {
      {"<< /Subtype /Type1 /Encoding /WinAnsiEncoding >>", "", " "},
      {"<< /Subtype /Type1 /Encoding << /Differences [32 /x 7 /space] >> >>", "", "\x07"},
      {"<< /Subtype /Type1 /Encoding << /Differences [32 /x] >> >>", "", std::nullopt},
      {"<< /Subtype /TrueType /ToUnicode $S >>", "1 beginbfchar <03> <0020> endbfchar", "\x03"},
      {type0, "2 beginbfchar <0009> <0020> <0003> <0020> endbfchar", std::string("\0\x03", 2)},
      {type0, "1 beginbfrange <0010> <0030> <0001> endbfrange", std::string("\0\x2F", 2)},
      {type0, "1 beginbfrange <0010> <0011> [<0041> <0020>] endbfrange", std::string("\0\x11", 2)},
      {type0, "1 beginbfrange <0010> <0011> <0030> endbfrange", std::nullopt},
      {"<< /Subtype /Type0 /Encoding /Identity-H /ToUnicode /Identity-H >>", "",
       std::string("\0 ", 2)},
      {"<< /Subtype /Type0 /Encoding /Identity-H >>", "", std::nullopt},
      // a space glyph that the map gives a tab
      {"<< /Subtype /TrueType /ToUnicode $S >>", "1 beginbfchar <20> <0009> endbfchar", " "},
      {"<< /Subtype /Type1 /FontDescriptor << /FontFile true >> /ToUnicode $S >>",
       "1 beginbfchar <0020> <0020> endbfchar", " "},
      // TeX's T1: code 32 is a visible space; the program's own encoding
      // is no Standard encoding to guess a space from
      {"<< /Subtype /Type1 /FontDescriptor << /FontFile true >> "
       "/Encoding << /Differences [32 /visiblespace] >> /ToUnicode $S >>",
       "1 beginbfchar <20> <2423> endbfchar", std::nullopt},
      {"<< /Subtype /Type1 /FontDescriptor << /FontFile true >> >>", "", std::nullopt},
      {"<< /Subtype /Type1 /FontDescriptor << /FontFile true >> /Encoding /WinAnsiEncoding >>", "",
       " "},
  };
  for (const Case& c : cases) {
    auto encoding = font_text_encoding(font(c.font, c.cmap));
    // Every case here is a font, so a missing encoding stops that case rather than comparing
    // against nothing.
    ASSERT_TRUE(encoding) << c.font;
    EXPECT_EQ(encoding->space_code(), c.code) << c.font << " " << c.cmap;
  }
}

TEST_F(PdfFontEncoding, WhatIsNotAFontHasNoEncoding) {
  // An integer and a null are no font dictionaries, so no encoding is made for them.
  EXPECT_FALSE(font_text_encoding(QPDFObjectHandle::newInteger(3)));
  EXPECT_FALSE(font_text_encoding(QPDFObjectHandle::newNull()));
  // A ToUnicode that is not a stream is ignored.
  EXPECT_EQ(decode(font("<< /Subtype /Type1 /ToUnicode 5 >>"), "A"), "A");
}

}  // namespace
}  // namespace valdrin::cleaners::pdf
