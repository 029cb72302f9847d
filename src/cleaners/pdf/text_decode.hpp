// Show-text decoding: the text that one shown string displays, where each of
// its glyphs lands, and how far the text matrix moves past it. Shared by the
// redaction walk and by text extraction.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cleaners/pdf/font_encoding.hpp"
#include "cleaners/pdf/qpdf.hpp"

namespace valdrin::cleaners::pdf {

// [a b c d e f]: (x, y) -> (a·x + c·y + e, b·x + d·y + f).
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  friend bool operator==(const Matrix&, const Matrix&) = default;
};

struct Point {
  double x = 0;
  double y = 0;

  friend bool operator==(const Point&, const Point&) = default;
};

// The matrix that applies m first and n second.
[[nodiscard]] Matrix concat_matrix(const Matrix& m, const Matrix& n);
[[nodiscard]] Point apply_matrix(const Matrix& m, Point p);

// The text and graphics state of one content-stream walk.
struct TextState {
  std::optional<std::string> font_name;  // the Tf resource name, without the slash
  Matrix text_matrix;
  Matrix line_matrix;
  double font_size = 1;
  double char_spacing = 0;
  double word_spacing = 0;
  double horizontal_scale = 1;  // a fraction: 1 is 100 per cent
  double leading = 0;
  double rise = 0;
  Matrix ctm;  // relative to the space in which the stream begins
};

// Widths by code. Ranges are stored as ranges; a later entry replaces what
// an earlier one said for the same codes.
class WidthTable {
 public:
  void set(std::uint32_t low, std::uint32_t high, double width);
  // Inline for the codes below 256: looked up for every glyph of a simple font.
  [[nodiscard]] std::optional<double> find(std::uint32_t code) const {
    if (code < 256) {
      if (!small_set_.test(code)) return std::nullopt;
      return small_[code];
    }
    return find_large(code);
  }
  [[nodiscard]] bool empty() const { return intervals_.empty(); }

 private:
  [[nodiscard]] std::optional<double> find_large(std::uint32_t code) const;

  struct Interval {
    std::uint32_t high;
    double width;
  };
  std::map<std::uint32_t, Interval> intervals_;  // keyed by the low code, disjoint
  // The same widths for the codes below 256, looked up for every glyph of a simple font.
  std::array<double, 256> small_{};
  std::bitset<256> small_set_;
};

// Thousandths of a text-space unit throughout: a Type 3 font's widths are
// converted from its glyph space through its FontMatrix.
struct FontWidths {
  bool two_byte = false;     // composite font: big-endian two-byte codes
  double default_width = 0;  // for codes without their own entry
  WidthTable widths;         // thousandths of a text-space unit
  unsigned code_length = 1;  // bytes per code, 1 or 2

  [[nodiscard]] double width(std::uint32_t code) const {
    return widths.find(code).value_or(default_width);
  }
};

// One page's fonts, shared with the forms walked for it. Keyed by the font
// dictionary itself, never by its resource name: a form may give a name of the
// page's to another font. An indirect font is keyed by its object; a direct one
// by its identity in the object model, in a short list searched newest first.
// A CMap is thus read once per page and font.
struct FontCache {
  struct Entry {
    std::shared_ptr<const FontWidths> widths;
    std::shared_ptr<const FontEncoding> encoding;  // null: codes give no text
  };
  struct DirectEntry {
    QPDFObjectHandle font;
    Entry entry;
  };
  // Beyond this many direct fonts on a page, further ones are built for each string.
  static constexpr std::size_t max_direct = 64;

  std::map<QPDFObjGen, Entry> indirect;
  std::vector<DirectEntry> direct;
  // The last name looked up and the resources it was looked up in: strings
  // in a row mostly share their font, and resources do not change in a walk.
  struct Last {
    QPDFObjectHandle resources;
    std::string name;
    Entry entry;
  };
  std::optional<Last> last;
};

struct GlyphBox {
  std::array<Point, 4> corners;  // lower-left, lower-right, upper-right, upper-left
  std::size_t text_start = 0;    // in the run's text
  std::size_t text_len = 0;
  std::size_t byte_start = 0;  // in the shown string
  std::size_t byte_len = 0;
  // Where the glyph starts on its baseline and where its width ends (the
  // rise lifts both; character and word spacing lie beyond the end), in the
  // space in which the stream begins.
  Point origin;
  Point end;
  // The TJ number that moves the text matrix as far as this glyph's advance
  // (width, character and word spacing, horizontal scale) did; 0 when the
  // font size or the horizontal scale is 0.
  double adjustment = 0;
};

struct DecodedRun {
  std::string text;  // UTF-8
  std::vector<GlyphBox> glyphs;
  // The text matrix times the ctm when the string began: text space to the
  // stream's space.
  Matrix frame;
  // Along the baseline (a unit vector), the font size across it, and the
  // font's space width when the encoding has a space and the font gives it a
  // width, all in the stream's space.
  Point direction{1, 0};
  double em = 0;
  std::optional<double> space_width;
};

// Never fails: a missing font gives an empty run and leaves the text matrix
// alone; a font without a usable encoding gives glyphs without text. Moves
// `state.text_matrix` past the string and fills `cache`.
[[nodiscard]] DecodedRun decode_show_text(QPDF& document, FontCache& cache, TextState& state,
                                          QPDFObjectHandle resources, std::string_view bytes);
// The same into `run`, whose storage is reused: walks decode one string per
// glyph on some pages.
void decode_show_text(QPDF& document, FontCache& cache, TextState& state,
                      const QPDFObjectHandle& resources, std::string_view bytes, DecodedRun& run);

// Moves `state.text_matrix` past the string exactly as decode_show_text
// does, without decoding or measuring its glyphs.
void advance_show_text(QPDF& document, FontCache& cache, TextState& state,
                       const QPDFObjectHandle& resources, std::string_view bytes);

// Never fails; malformed entries are skipped. One of the 14 standard fonts
// without Widths takes its standard metrics through its encoding.
[[nodiscard]] FontWidths build_font_widths(QPDF& document, QPDFObjectHandle font);

// The font dictionary that `resources` maps `font_name` to (following
// references), or nothing.
[[nodiscard]] std::optional<QPDFObjectHandle> find_font(QPDFObjectHandle resources,
                                                        const std::string& font_name);

}  // namespace valdrin::cleaners::pdf
