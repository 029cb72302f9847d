// Show-text decoding and glyph metrics: widths from a font's Widths or W array
// (ranges kept as disjoint intervals) or, for a standard font without Widths,
// its standard metrics; the glyph box of every code mapped through the text
// matrix and the ctm, and the advance rules of a viewer. Entries given by
// reference count like direct ones, as viewers read them: a width that is off
// would move every glyph after one that is blanked.
// Tested by src/cleaners/tests/pdf/text_decode_test.cpp.
#include "cleaners/pdf/text_decode.hpp"

#include <cmath>
#include <iterator>
#include <limits>

#include "cleaners/pdf/standard_fonts.hpp"

namespace valdrin::cleaners::pdf {

namespace {

// Reals are 32-bit values in the object model and are widened from there.
bool is_number(QPDFObjectHandle object) {
  return object.isNumber();
}

double number_value(QPDFObjectHandle object) {
  if (object.isInteger()) return static_cast<double>(object.getIntValue());
  double value = object.getNumericValue();
  if (std::isnan(value)) return 0;
  constexpr double max = std::numeric_limits<float>::max();
  if (value > max) value = max;
  if (value < -max) value = -max;
  return static_cast<double>(static_cast<float>(value));
}

std::uint32_t whole_code(QPDFObjectHandle object) {
  double value = object.isInteger() ? static_cast<double>(object.getIntValue())
                                    : std::trunc(number_value(object));
  if (!(value > 0)) return 0;
  if (value >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(value);
}

void read_w_array(WidthTable& widths, QPDFObjectHandle w) {
  int n = w.getArrayNItems();
  int i = 0;
  while (i < n) {
    QPDFObjectHandle first = w.getArrayItem(i);
    if (!is_number(first)) {
      i += 1;
      continue;
    }
    if (i + 1 >= n) break;
    std::uint64_t c = whole_code(first);
    QPDFObjectHandle next = w.getArrayItem(i + 1);
    if (next.isArray()) {
      int count = next.getArrayNItems();
      for (int k = 0; k < count; ++k) {
        QPDFObjectHandle item = next.getArrayItem(k);
        std::uint64_t code = c + static_cast<std::uint64_t>(k);
        if (is_number(item) && code <= 4294967295u) {
          auto code32 = static_cast<std::uint32_t>(code);
          widths.set(code32, code32, number_value(item));
        }
      }
      i += 2;
    } else if (is_number(next)) {
      std::uint32_t last = whole_code(next);
      if (i + 2 < n) {
        QPDFObjectHandle width = w.getArrayItem(i + 2);
        if (is_number(width) && c <= last) {
          widths.set(static_cast<std::uint32_t>(c), last, number_value(width));
        }
      }
      i += 3;
    } else {
      i += 1;
    }
  }
}

void build_composite(FontWidths& result, QPDFObjectHandle font) {
  result.two_byte = true;
  result.code_length = 2;
  result.default_width = 1000;
  QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
  if (!descendants.isArray() || descendants.getArrayNItems() == 0) return;
  QPDFObjectHandle descendant = descendants.getArrayItem(0);
  if (!descendant.isDictionary()) return;
  if (QPDFObjectHandle dw = descendant.getKey("/DW"); dw.isNumber()) {
    result.default_width = number_value(dw);
  }
  if (QPDFObjectHandle w = descendant.getKey("/W"); w.isArray()) {
    read_w_array(result.widths, w);
  }
}

std::string name_of(QPDFObjectHandle object) {
  return object.isName() ? object.getName().substr(1) : std::string();
}

// A standard font's widths by code, through the glyph names of its encoding:
// the named base encoding or the font's built-in one, then Differences.
void standard_widths(WidthTable& widths, const StandardFont& standard, QPDFObjectHandle font) {
  const std::string_view* base = standard.builtin_encoding;
  QPDFObjectHandle differences = QPDFObjectHandle::newNull();
  QPDFObjectHandle encoding = font.getKey("/Encoding");
  if (encoding.isDictionary()) {
    differences = encoding.getKey("/Differences");
    encoding = encoding.getKey("/BaseEncoding");
  }
  if (const std::string_view* named = find_encoding_glyph_names(name_of(encoding))) base = named;
  std::array<std::string, 256> names;
  for (std::size_t code = 0; code < 256; ++code) names[code] = std::string(base[code]);
  if (differences.isArray()) {
    long long code = -1;
    for (QPDFObjectHandle item : differences.getArrayAsVector()) {
      if (item.isInteger()) {
        code = item.getIntValue();
      } else if (item.isName() && code >= 0) {
        if (code < 256) names[static_cast<std::size_t>(code)] = name_of(item);
        ++code;
      }
    }
  }
  for (std::uint32_t code = 0; code < 256; ++code) {
    if (auto width = standard.width(names[code])) widths.set(code, code, *width);
  }
}

void build_simple(FontWidths& result, QPDFObjectHandle font) {
  result.default_width = 500;
  // A Type 3 font measures in glyph space; its FontMatrix maps that to text space.
  double scale = 1;
  if (name_of(font.getKey("/Subtype")) == "Type3") {
    QPDFObjectHandle matrix = font.getKey("/FontMatrix");
    if (matrix.isArray() && matrix.getArrayNItems() == 6 && matrix.getArrayItem(0).isNumber()) {
      scale = number_value(matrix.getArrayItem(0)) * 1000;
    }
  }
  long long first = 0;
  if (QPDFObjectHandle first_char = font.getKey("/FirstChar"); first_char.isInteger()) {
    first = first_char.getIntValue();
  }
  QPDFObjectHandle widths = font.getKey("/Widths");
  if (widths.isArray()) {
    int n = widths.getArrayNItems();
    for (int i = 0; i < n; ++i) {
      // Compared before adding, so that no FirstChar can overflow the sum.
      if (first < -static_cast<long long>(i) || first > 255 - static_cast<long long>(i)) continue;
      long long code = first + i;
      QPDFObjectHandle item = widths.getArrayItem(i);
      if (is_number(item)) {
        auto code32 = static_cast<std::uint32_t>(code);
        result.widths.set(code32, code32, number_value(item) * scale);
      }
    }
  } else if (const StandardFont* standard = find_standard_font(name_of(font.getKey("/BaseFont")))) {
    standard_widths(result.widths, *standard, font);
  }
  QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
  if (descriptor.isDictionary()) {
    if (QPDFObjectHandle missing = descriptor.getKey("/MissingWidth"); missing.isNumber()) {
      result.default_width = number_value(missing) * scale;
    }
  }
}

std::uint32_t code_number(const FontWidths& widths, std::string_view code) {
  std::uint32_t number = static_cast<unsigned char>(code[0]);
  if (widths.two_byte) number = number * 256 + static_cast<unsigned char>(code[1]);
  return number;
}

FontCache::Entry build_entry(QPDF& document, QPDFObjectHandle font) {
  FontCache::Entry entry;
  entry.widths = std::make_shared<const FontWidths>(build_font_widths(document, font));
  try {
    if (auto encoding = font_text_encoding(font)) {
      entry.encoding = std::make_shared<const FontEncoding>(std::move(*encoding));
    }
  } catch (const std::exception&) {
    // no usable encoding: the glyphs are measured but give no text
  }
  return entry;
}

FontCache::Entry font_entry(QPDF& document, FontCache& cache, QPDFObjectHandle font) {
  if (font.isIndirect()) {
    auto found = cache.indirect.find(font.getObjGen());
    if (found == cache.indirect.end()) {
      found = cache.indirect.emplace(font.getObjGen(), build_entry(document, font)).first;
    }
    return found->second;
  }
  for (auto it = cache.direct.rbegin(); it != cache.direct.rend(); ++it) {
    if (it->font.isSameObjectAs(font)) return it->entry;
  }
  FontCache::Entry entry = build_entry(document, font);
  if (cache.direct.size() < FontCache::max_direct) cache.direct.push_back({font, entry});
  return entry;
}

// The font the state shows with, or none.
const FontCache::Entry* shown_font(QPDF& document, FontCache& cache, const TextState& state,
                                   const QPDFObjectHandle& resources) {
  if (!state.font_name) return nullptr;
  // The name is looked up in this stream's own resources: the same name may
  // stand for another font in a form than on its page.
  if (!cache.last || cache.last->name != *state.font_name ||
      !cache.last->resources.isSameObjectAs(resources)) {
    auto font = find_font(resources, *state.font_name);
    if (!font) return nullptr;
    cache.last = FontCache::Last{resources, *state.font_name, font_entry(document, cache, *font)};
  }
  return &cache.last->entry;
}

}  // namespace

Matrix concat_matrix(const Matrix& m, const Matrix& n) {
  return Matrix{m.a * n.a + m.b * n.c, m.a * n.b + m.b * n.d,       m.c * n.a + m.d * n.c,
                m.c * n.b + m.d * n.d, m.e * n.a + m.f * n.c + n.e, m.e * n.b + m.f * n.d + n.f};
}

Point apply_matrix(const Matrix& m, Point p) {
  return Point{m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f};
}

void WidthTable::set(std::uint32_t low, std::uint32_t high, double width) {
  auto it = intervals_.lower_bound(low);
  if (it != intervals_.begin()) {
    auto before = std::prev(it);
    if (before->second.high >= low) {
      Interval old = before->second;
      before->second.high = low - 1;  // before starts below low, so low > 0
      if (old.high > high) intervals_.emplace(high + 1, old);
    }
  }
  it = intervals_.lower_bound(low);
  while (it != intervals_.end() && it->first <= high) {
    if (it->second.high > high) {
      Interval rest = it->second;
      intervals_.erase(it);
      intervals_.emplace(high + 1, rest);
      break;
    }
    it = intervals_.erase(it);
  }
  intervals_[low] = Interval{high, width};
  for (std::uint32_t code = low; code <= high && code < 256; ++code) {
    small_[code] = width;
    small_set_.set(code);
  }
}

std::optional<double> WidthTable::find_large(std::uint32_t code) const {
  auto it = intervals_.upper_bound(code);
  if (it == intervals_.begin()) return std::nullopt;
  --it;
  if (it->second.high < code) return std::nullopt;
  return it->second.width;
}

FontWidths build_font_widths(QPDF& /*document*/, QPDFObjectHandle font) {
  FontWidths result;
  try {
    if (name_of(font.getKey("/Subtype")) == "Type0") {
      build_composite(result, font);
    } else {
      build_simple(result, font);
    }
  } catch (const std::exception&) {
    // Damaged entries: keep what was read.
  }
  return result;
}

std::optional<QPDFObjectHandle> find_font(QPDFObjectHandle resources,
                                          const std::string& font_name) {
  try {
    if (!resources.isDictionary()) return std::nullopt;
    QPDFObjectHandle fonts = resources.getKey("/Font");
    if (!fonts.isDictionary()) return std::nullopt;
    QPDFObjectHandle font = fonts.getKey("/" + font_name);
    if (!font.isDictionary()) return std::nullopt;
    return font;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

DecodedRun decode_show_text(QPDF& document, FontCache& cache, TextState& state,
                            QPDFObjectHandle resources, std::string_view bytes) {
  DecodedRun run;
  decode_show_text(document, cache, state, resources, bytes, run);
  return run;
}

void decode_show_text(QPDF& document, FontCache& cache, TextState& state,
                      const QPDFObjectHandle& resources, std::string_view bytes, DecodedRun& run) {
  run.text.clear();
  run.glyphs.clear();
  run.frame = Matrix{};
  run.direction = Point{1, 0};
  run.em = 0;
  run.space_width.reset();
  const FontCache::Entry* found = shown_font(document, cache, state, resources);
  if (!found) return;
  const FontCache::Entry& entry = *found;
  const std::shared_ptr<const FontWidths>& widths = entry.widths;
  const std::shared_ptr<const FontEncoding>& encoding = entry.encoding;

  const double size = state.font_size;
  const double scale = state.horizontal_scale;
  const double bottom = state.rise - 0.25 * size;
  const double top = state.rise + 0.75 * size;
  const std::size_t length = widths->code_length;

  run.frame = concat_matrix(state.text_matrix, state.ctm);
  const double x_scale = std::hypot(run.frame.a, run.frame.b);
  if (x_scale > 0) run.direction = Point{run.frame.a / x_scale, run.frame.b / x_scale};
  const Point normal{-run.direction.y, run.direction.x};
  run.em = std::abs(size * (run.frame.c * normal.x + run.frame.d * normal.y));
  // A font with widths gives its space glyph one, or the default width says
  // nothing of it (a subset without a space); a font without any widths draws
  // every glyph at the default width.
  if (encoding && encoding->space_code() && encoding->space_code()->size() == length) {
    const std::uint32_t space_code = code_number(*widths, *encoding->space_code());
    auto space = widths->widths.empty() ? std::optional<double>(widths->default_width)
                                        : widths->widths.find(space_code);
    if (space && *space > 0) {
      run.space_width = (*space / 1000) * std::abs(size * scale) * x_scale;
    }
  }

  // Within one string the text matrix only moves along its own x axis, so
  // every point is the frame's origin plus multiples of its two axes.
  const Matrix& frame = run.frame;
  const Point along{frame.a, frame.b};
  const Point across{frame.c, frame.d};
  auto at = [&](double x, double y) {
    return Point{frame.e + x * along.x + y * across.x, frame.f + x * along.y + y * across.y};
  };
  const Matrix tm = state.text_matrix;
  double x = 0;  // the advance so far, in text space
  run.glyphs.reserve(bytes.size() / length);
  for (std::size_t p = 0; p + length <= bytes.size(); p += length) {
    std::string_view code = bytes.substr(p, length);
    GlyphBox& glyph = run.glyphs.emplace_back();
    glyph.text_start = run.text.size();
    if (encoding) run.text += encoding->decode(code);
    glyph.text_len = run.text.size() - glyph.text_start;

    double w = widths->width(code_number(*widths, code));

    double right = x + (w / 1000) * size * scale;
    glyph.corners = {at(x, bottom), at(right, bottom), at(right, top), at(x, top)};
    glyph.origin = at(x, state.rise);

    // Character and word spacing move the next glyph, not this one's end:
    // what follows a spaced glyph is measured from where its ink ends.
    glyph.end = at(right, state.rise);
    double word = (length == 1 && code[0] == ' ') ? state.word_spacing : 0.0;
    double tx = ((w / 1000) * size + state.char_spacing + word) * scale;
    if (size * scale != 0) glyph.adjustment = -tx * 1000 / (size * scale);
    x += tx;

    glyph.byte_start = p;
    glyph.byte_len = length;
  }
  state.text_matrix.e = tm.e + x * tm.a;
  state.text_matrix.f = tm.f + x * tm.b;
}

void advance_show_text(QPDF& document, FontCache& cache, TextState& state,
                       const QPDFObjectHandle& resources, std::string_view bytes) {
  const FontCache::Entry* entry = shown_font(document, cache, state, resources);
  if (!entry) return;
  const FontWidths& widths = *entry->widths;
  const double size = state.font_size;
  const double scale = state.horizontal_scale;
  const std::size_t length = widths.code_length;
  const Matrix tm = state.text_matrix;
  double x = 0;
  // The same steps as decode_show_text's, so that the matrix lands on the same values.
  for (std::size_t p = 0; p + length <= bytes.size(); p += length) {
    std::string_view code = bytes.substr(p, length);
    double w = widths.width(code_number(widths, code));
    double word = (length == 1 && code[0] == ' ') ? state.word_spacing : 0.0;
    double tx = ((w / 1000) * size + state.char_spacing + word) * scale;
    x += tx;
  }
  state.text_matrix.e = tm.e + x * tm.a;
  state.text_matrix.f = tm.f + x * tm.b;
}

}  // namespace valdrin::cleaners::pdf
