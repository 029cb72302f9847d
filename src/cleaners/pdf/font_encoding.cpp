// Font text encodings. ToUnicode CMaps are tokenized with qpdf's tokenizer and
// kept as bfchar entries plus unexpanded bfranges; simple fonts get a 256-entry
// table from the base encoding (qpdf's byte tables, or the Standard encoding's
// glyph names) overlaid by Differences through the Adobe Glyph List.
// Tested by src/cleaners/tests/pdf/font_encoding_test.cpp.
#include "cleaners/pdf/font_encoding.hpp"

#include <algorithm>
#include <bitset>
#include <memory>

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>
#include <qpdf/QUtil.hh>

#include "cleaners/pdf/glyph_list.hpp"
#include "valdrin/core/utf8.hpp"

namespace valdrin::cleaners::pdf {

namespace {

// Reads the bytes as big-endian UTF-16 units, two at a time; an odd last byte is dropped. A high
// surrogate followed by a low one becomes one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
// 0x200 = U+1F600.
std::u32string utf16be_code_points(std::string_view bytes) {
  std::u32string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t unit =
        (static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1]);
    // The bound makes sure both bytes of the following unit exist before they are read.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
      char32_t low = (static_cast<unsigned char>(bytes[i + 2]) << 8) |
                     static_cast<unsigned char>(bytes[i + 3]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        out += 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        // Together with the loop's own step this passes over both units of the pair.
        i += 2;
        continue;
      }
    }
    // A surrogate left without its partner cannot be encoded, so it becomes U+FFFD.
    out += (unit >= 0xD800 && unit <= 0xDFFF) ? char32_t{0xFFFD} : unit;
  }
  return out;
}

std::string to_utf8(const std::u32string& code_points) {
  std::string out;
  for (char32_t c : code_points) core::append_utf8(out, c);
  return out;
}

// Codes of up to four bytes, as a number; longer codes are not mapped.
std::optional<std::uint32_t> code_value(std::string_view code) {
  // Up to four bytes fit the 32-bit value; an empty code has no value.
  if (code.empty() || code.size() > 4) return std::nullopt;
  std::uint32_t value = 0;
  // Big-endian: the two bytes 01 02 give 0x0102.
  for (unsigned char c : code) value = (value << 8) | c;
  return value;
}

// The byte count sits above the value, so the one-byte code 20 and the two-byte code 0020 are
// different keys. Keys also sort shorter codes first and then by value, which space_code relies
// on.
std::uint64_t char_key(std::uint32_t length, std::uint32_t value) {
  return (static_cast<std::uint64_t>(length) << 32) | value;
}

std::optional<unsigned> hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  // Digits must be 0-9 or A-F here; lower-case letters make the component unreadable.
  return std::nullopt;  // glyph-name hex digits are upper case only
}

// Tries the Adobe Glyph List first, then the forms uniXXXX... and uXXXX[XX]; any other component
// gives nothing. lower_bound needs the list sorted by name.
std::optional<std::string> glyph_component_text(std::string_view component) {
  auto list = adobe_glyph_list();
  auto it =
      std::lower_bound(list.begin(), list.end(), component,
                       [](const GlyphListEntry& e, std::string_view n) { return e.name < n; });
  if (it != list.end() && it->name == component) return std::string(it->text);
  // After "uni", each group of four hex digits is one code point: "uni00410042" gives "AB".
  if (component.size() > 3 && component.starts_with("uni") && (component.size() - 3) % 4 == 0) {
    std::string out;
    for (std::size_t i = 3; i < component.size(); i += 4) {
      char32_t c = 0;
      for (std::size_t k = i; k < i + 4; ++k) {
        auto digit = hex_value(component[k]);
        if (!digit) return std::nullopt;
        c = (c << 4) | *digit;
      }
      // A single surrogate in any group makes the whole component give nothing.
      if (c >= 0xD800 && c <= 0xDFFF) return std::nullopt;
      core::append_utf8(out, c);
    }
    return out;
  }
  // "u" followed by four to six hex digits names one code point, such as "u1F600".
  if (component.size() >= 5 && component.size() <= 7 && component.front() == 'u') {
    char32_t c = 0;
    for (std::size_t k = 1; k < component.size(); ++k) {
      auto digit = hex_value(component[k]);
      if (!digit) return std::nullopt;
      c = (c << 4) | *digit;
    }
    // Surrogates and values beyond U+10FFFF are not code points.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return std::nullopt;
    std::string out;
    core::append_utf8(out, c);
    return out;
  }
  return std::nullopt;
}

class CMapReader {
 public:
  explicit CMapReader(std::string_view text)
      : buffer_(reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())), text.size()),
        input_(std::make_shared<BufferInputSource>("ToUnicode", &buffer_)) {
    // With allowEOF, the end of the text comes back as an end token rather than an error.
    tokenizer_.allowEOF();
  }

  // Nothing at the end of the program or at a bad token.
  std::optional<QPDFTokenizer::Token> next() {
    // Bad tokens are returned to us rather than thrown, and both kinds end reading, so parsing
    // stops at the first bad token.
    QPDFTokenizer::Token token = tokenizer_.readToken(input_, "ToUnicode", true);
    if (token.getType() == QPDFTokenizer::tt_eof || token.getType() == QPDFTokenizer::tt_bad) {
      return std::nullopt;
    }
    return token;
  }

 private:
  Buffer buffer_;
  std::shared_ptr<InputSource> input_;
  QPDFTokenizer tokenizer_;
};

bool is_word(const QPDFTokenizer::Token& token, std::string_view word) {
  return token.getType() == QPDFTokenizer::tt_word && token.getValue() == word;
}

bool is_string(const QPDFTokenizer::Token& token) {
  return token.getType() == QPDFTokenizer::tt_string;
}

std::string name_of(QPDFObjectHandle object) {
  // A key that is not a name reads as empty, which matches none of the names it is compared with.
  return object.isName() ? object.getName() : std::string();
}

// The base encodings whose tables qpdf has, one byte at a time.
std::array<std::string, 256> byte_table(std::string (*convert)(std::string const&)) {
  // Each byte goes through qpdf's converter on its own: for WinAnsi, code 0x41 gives "A".
  std::array<std::string, 256> table;
  for (int code = 0; code < 256; ++code) {
    table[static_cast<std::size_t>(code)] = convert(std::string(1, static_cast<char>(code)));
  }
  return table;
}

// Any other base name has no table; the caller then keeps a table of empty texts.
std::optional<std::array<std::string, 256>> base_encoding(std::string_view name) {
  if (name == "/WinAnsiEncoding") return byte_table(QUtil::win_ansi_to_utf8);
  if (name == "/MacRomanEncoding") return byte_table(QUtil::mac_roman_to_utf8);
  if (name == "/PDFDocEncoding") return byte_table(QUtil::pdf_doc_to_utf8);
  if (name == "/StandardEncoding") {
    std::array<std::string, 256> table;
    auto names = standard_encoding_glyph_names();
    // The Standard encoding's texts come from its glyph names through the glyph list.
    for (std::size_t code = 0; code < 256; ++code) table[code] = glyph_name_text(names[code]);
    return table;
  }
  return std::nullopt;
}

// The code of the hyphen key, which PostScript's ISOLatin1Encoding draws
// with the glyph /minus.
constexpr std::size_t hyphen_code = 0x2D;

// Overlays the Differences; `named` marks the codes they name, and
// `minus_at_hyphen` tells whether they leave /minus at the hyphen's code.
void apply_differences(std::array<std::string, 256>& table, QPDFObjectHandle differences,
                       std::bitset<256>& named, bool& minus_at_hyphen) {
  // A missing or malformed /Differences leaves the base table as it is.
  if (!differences.isArray()) return;
  // Until the first integer there is no code, so names before it are skipped.
  long long code = -1;
  int n = differences.getArrayNItems();
  for (int i = 0; i < n; ++i) {
    QPDFObjectHandle item = differences.getArrayItem(i);
    if (item.isInteger()) {
      code = item.getIntValue();
    } else if (item.isName()) {
      // Names past code 255 are not stored, but the code still advances.
      if (code >= 0 && code < 256) {
        const std::string name = item.getName().substr(1);
        table[static_cast<std::size_t>(code)] = glyph_name_text(name);
        named.set(static_cast<std::size_t>(code));
        // The last name given for 0x2D decides: [45 /minus] sets the flag, and a later [45
        // /hyphen] clears it.
        if (static_cast<std::size_t>(code) == hyphen_code) minus_at_hyphen = name == "minus";
      }
      // Each name moves on to the next code: [32 /space /exclam] names 32 and then 33.
      if (code >= 0) ++code;
    }
  }
}

// An embedded font program carries its own built-in encoding.
bool is_embedded(QPDFObjectHandle font) {
  QPDFObjectHandle descriptor = font.getKey("/FontDescriptor");
  if (!descriptor.isDictionary()) return false;
  return descriptor.hasKey("/FontFile") || descriptor.hasKey("/FontFile2") ||
         descriptor.hasKey("/FontFile3");
}

// A ToUnicode that is not a stream, or one whose data cannot be decoded, gives no map, and the
// font falls back to its encoding.
std::optional<ToUnicodeMap> read_to_unicode(QPDFObjectHandle to_unicode) {
  if (!to_unicode.isStream()) return std::nullopt;
  try {
    std::shared_ptr<Buffer> data = to_unicode.getStreamData(qpdf_dl_specialized);
    return ToUnicodeMap::parse(
        std::string_view(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Tab through carriage return, NEL, no-break space, Ogham space, the spaces U+2000-200A, the line
// and paragraph separators, the narrow no-break space, the medium mathematical space and the
// ideographic space.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The compatibility letters of the Latin ligatures U+FB00-FB06.
std::string_view ligature_letters(char32_t c) {
  // The array is indexed by c - 0xFB00; both U+FB05 and U+FB06 give "st".
  static constexpr std::string_view letters[] = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};
  if (c >= 0xFB00 && c <= 0xFB06) return letters[c - 0xFB00];
  return {};
}

}  // namespace

std::string shown_text(std::string text) {
  // Most texts are printable ASCII, or letters that need nothing.
  bool plain = true;
  for (unsigned char c : text) {
    // Every character that is rewritten is a control below 0x20 or has one of these UTF-8 lead
    // bytes: C2 (NEL, NBSP), E1 (U+1680), E2 (U+2000-205F), E3 (U+3000) and EF (U+FB00-FB06).
    // Without them the text passes unchanged.
    if (c < 0x20 || c == 0xC2 || c == 0xE1 || c == 0xE2 || c == 0xE3 || c == 0xEF) {
      plain = false;
      break;
    }
  }
  if (plain) return text;
  std::string out;
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t length = core::utf8_sequence_length(rest);
    // A byte that starts no valid sequence is copied as it is, and the walk moves on by one byte.
    if (length == 0) {
      out += rest.front();
      rest.remove_prefix(1);
      continue;
    }
    char32_t c = core::utf8_code_point(rest, length);
    // Any white space becomes one ASCII space, so U+00A0 gives " ".
    if (is_white_space(c)) {
      out += ' ';
    } else if (std::string_view letters = ligature_letters(c); !letters.empty()) {
      // A ligature is spelled out in letters: U+FB01 gives "fi".
      out += letters;
    } else {
      out += rest.substr(0, length);
    }
    rest.remove_prefix(length);
  }
  return out;
}

std::string utf16be_to_utf8(std::string_view bytes) {
  return to_utf8(utf16be_code_points(bytes));
}

std::string glyph_name_text(std::string_view name) {
  // The part from the first period on is dropped: "a.sc" reads as "a".
  name = name.substr(0, name.find('.'));
  std::string out;
  while (true) {
    std::size_t cut = name.find('_');
    // Each underscore-separated part is looked up; parts that resolve are joined and the rest add
    // nothing, so "uni0041_uni0042" gives "AB".
    if (auto text = glyph_component_text(name.substr(0, cut))) out += *text;
    if (cut == std::string_view::npos) break;
    name.remove_prefix(cut + 1);
  }
  return out;
}

// Only bfchar and bfrange sections are read, and every other token is passed over. A later bfchar
// entry for the same code replaces the earlier one; ranges are kept unexpanded, in the order they
// were read.
ToUnicodeMap ToUnicodeMap::parse(std::string_view cmap) {
  ToUnicodeMap map;
  try {
    CMapReader reader(cmap);
    while (auto token = reader.next()) {
      if (is_word(*token, "beginbfchar")) {
        while (auto source = reader.next()) {
          if (is_word(*source, "endbfchar")) break;
          auto target = reader.next();
          // A source with no target at the end of the text ends the section.
          if (!target) break;
          auto code = code_value(source->getValue());
          // Both tokens were already consumed, so skipping a pair whose source is not a string of
          // 1-4 bytes keeps the reader in step.
          if (!is_string(*source) || !code) continue;
          auto length = static_cast<std::uint32_t>(source->getValue().size());
          std::string text;
          if (is_string(*target)) {
            // A string target is UTF-16BE text; a name target goes through the glyph list.
            text = utf16be_to_utf8(target->getValue());
          } else if (target->getType() == QPDFTokenizer::tt_name) {
            text = glyph_name_text(std::string_view(target->getValue()).substr(1));
          } else {
            continue;
          }
          // Texts pass through shown_text when stored, so a lookup gives them ready to show.
          map.chars_[char_key(length, *code)] = shown_text(std::move(text));
          // Noted for decode, which falls back to reading multi-byte codes byte by byte.
          if (length == 1) map.one_byte_codes_ = true;
        }
      } else if (is_word(*token, "beginbfrange")) {
        while (auto low = reader.next()) {
          if (is_word(*low, "endbfrange")) break;
          auto high = reader.next();
          if (!high) break;
          auto target = reader.next();
          if (!target) break;
          Range range;
          bool usable = is_string(*low) && is_string(*high) &&
                        low->getValue().size() == high->getValue().size();
          auto low_code = code_value(low->getValue());
          auto high_code = code_value(high->getValue());
          usable = usable && low_code && high_code && *low_code <= *high_code;
          // An array target is read up to its end even when the range turns out unusable, so the
          // following tokens stay in step; a non-string element maps its code to empty text.
          if (target->getType() == QPDFTokenizer::tt_array_open) {
            while (auto item = reader.next()) {
              if (item->getType() == QPDFTokenizer::tt_array_close) break;
              range.texts.push_back(is_string(*item) ? shown_text(utf16be_to_utf8(item->getValue()))
                                                     : std::string());
            }
          } else if (is_string(*target)) {
            range.base = utf16be_code_points(target->getValue());
            // An empty base string has no last code point to step from.
            usable = usable && !range.base.empty();
          } else {
            usable = false;
          }
          if (!usable) continue;
          range.length = static_cast<std::uint32_t>(low->getValue().size());
          range.low = *low_code;
          range.high = *high_code;
          if (range.length == 1) map.one_byte_codes_ = true;
          map.ranges_.push_back(std::move(range));
        }
      }
    }
  } catch (const std::exception&) {
    // Keep what was read before the damage.
  }
  return map;
}

// An exact bfchar entry wins. Otherwise ranges are tried from the last read to the first, and the
// first one holding the code decides, even when its array is too short to give a text.
std::optional<std::string> ToUnicodeMap::lookup(std::string_view code) const {
  auto value = code_value(code);
  if (!value) return std::nullopt;
  auto length = static_cast<std::uint32_t>(code.size());
  if (auto it = chars_.find(char_key(length, *value)); it != chars_.end()) return it->second;
  for (auto it = ranges_.rbegin(); it != ranges_.rend(); ++it) {
    if (it->length != length || *value < it->low || *value > it->high) continue;
    std::uint32_t offset = *value - it->low;
    if (!it->base.empty()) {
      std::u32string text = it->base;
      // Only the last code point is stepped: a range from <0003> with base "A" gives "B" for
      // <0004>, and a base "fa" would give "fb" for the next code.
      text.back() += offset;
      return shown_text(to_utf8(text));
    }
    if (offset < it->texts.size()) return it->texts[offset];
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> ToUnicodeMap::space_code() const {
  // The best is the smallest char_key, so a shorter code wins and then the lower value.
  std::optional<std::uint64_t> best;  // char_key order: shorter codes first
  auto consider = [&](std::uint32_t length, std::uint32_t value) {
    std::uint64_t key = char_key(length, value);
    if (!best || key < *best) best = key;
  };
  for (const auto& [key, text] : chars_) {
    if (text == " ")
      consider(static_cast<std::uint32_t>(key >> 32), static_cast<std::uint32_t>(key));
  }
  for (const Range& range : ranges_) {
    // The base is the text of the range's low code, so a white-space base makes low a space.
    if (range.base.size() == 1 && is_white_space(range.base[0])) {
      consider(range.length, range.low);
    } else if (range.base.size() == 1 && range.base[0] <= U' ') {
      // A base below the space reaches it at low + (0x20 - base): base U+0000 at 0x0100 gives
      // 0x0120, kept only when it is not beyond high. The 64-bit sum cannot overflow.
      std::uint64_t code = std::uint64_t{range.low} + (U' ' - range.base[0]);
      if (code <= range.high) consider(range.length, static_cast<std::uint32_t>(code));
    }
    for (std::size_t k = 0; k < range.texts.size(); ++k) {
      std::uint64_t code = std::uint64_t{range.low} + k;
      if (range.texts[k] == " " && code <= range.high) {
        consider(range.length, static_cast<std::uint32_t>(code));
      }
    }
  }
  if (!best) return std::nullopt;
  auto length = static_cast<std::uint32_t>(*best >> 32);
  auto value = static_cast<std::uint32_t>(*best);
  std::string bytes;
  // The code is written back big-endian in its own length: length 2 and value 3 give the bytes 00
  // 03.
  for (std::uint32_t i = length; i-- > 0;) {
    bytes += static_cast<char>(i < 4 ? (value >> (8 * i)) & 0xFF : 0);
  }
  return bytes;
}

std::string FontEncoding::decode(std::string_view code) const {
  // Sources in order: an Identity ToUnicode name, the map, the map byte by byte, the simple table
  // for one-byte codes, then UTF-16 codes; failing all of them, empty text.
  if (to_unicode_is_utf16_) return shown_text(utf16be_to_utf8(code));
  if (to_unicode_) {
    if (auto text = to_unicode_->lookup(code)) return *text;
    // A composite font whose CMap maps single bytes: read the code bytewise.
    if (code.size() > 1 && to_unicode_->has_one_byte_codes()) {
      std::string out;
      for (char c : code) {
        // Bytes the map does not know add nothing; when none of them is known, the later sources
        // are tried.
        if (auto text = to_unicode_->lookup(std::string_view(&c, 1))) out += *text;
      }
      if (!out.empty()) return out;
    }
  }
  // For fonts made by font_text_encoding, a simple font has no map left here, so this table is its
  // only source.
  if (simple_ && code.size() == 1) return simple_texts_[static_cast<unsigned char>(code[0])];
  if (codes_are_utf16_) return shown_text(utf16be_to_utf8(code));
  return {};
}

std::optional<FontEncoding> font_text_encoding(QPDFObjectHandle font) {
  try {
    if (!font.isDictionary()) return std::nullopt;
    FontEncoding encoding;
    QPDFObjectHandle to_unicode = font.getKey("/ToUnicode");
    // A ToUnicode given as a name is not a stream: Identity-H or Identity-V reads codes as UTF-16,
    // and any other name gives no map.
    if (to_unicode.isName()) {
      std::string name = to_unicode.getName();
      encoding.to_unicode_is_utf16_ = name == "/Identity-H" || name == "/Identity-V";
    } else {
      encoding.to_unicode_ = read_to_unicode(to_unicode);
    }
    QPDFObjectHandle subtype = font.getKey("/Subtype");
    QPDFObjectHandle font_encoding = font.getKey("/Encoding");
    if (name_of(subtype) == "/Type0") {
      std::string name = name_of(font_encoding);
      // A Type0 font whose /Encoding starts with "/Uni" and contains UCS2 or UTF16 takes its codes
      // as UTF-16.
      encoding.codes_are_utf16_ =
          name.starts_with("/Uni") &&
          (name.find("UCS2") != std::string::npos || name.find("UTF16") != std::string::npos);
      if (encoding.to_unicode_) encoding.space_code_ = encoding.to_unicode_->space_code();
      if (!encoding.space_code_ && (encoding.to_unicode_is_utf16_ || encoding.codes_are_utf16_)) {
        // With UTF-16 codes, the space is the two bytes 00 20.
        encoding.space_code_ = std::string("\0 ", 2);
      }
      return encoding;
    }
    // A simple font without a named base encoding starts from the Standard encoding.
    std::string base = "/StandardEncoding";
    bool base_named = false;
    QPDFObjectHandle differences = QPDFObjectHandle::newNull();
    if (font_encoding.isName()) {
      base = font_encoding.getName();
      base_named = true;
    } else if (font_encoding.isDictionary()) {
      if (QPDFObjectHandle named = font_encoding.getKey("/BaseEncoding"); named.isName()) {
        base = named.getName();
        base_named = true;
      }
      differences = font_encoding.getKey("/Differences");
    }
    // An unknown base leaves every code's text empty; the font is still read as simple.
    auto table = base_encoding(base);
    encoding.simple_ = true;
    if (table) encoding.simple_texts_ = std::move(*table);
    // Which codes' texts the font states rather than the Standard encoding
    // guessed for an embedded program's own built-in encoding.
    std::bitset<256> known;
    // An embedded program without a named base has its own encoding, so only codes named by
    // Differences or mapped below count as known.
    if (base_named || !is_embedded(font)) known.set();
    std::bitset<256> mapped;  // by the ToUnicode map
    bool minus_at_hyphen = false;
    apply_differences(encoding.simple_texts_, differences, known, minus_at_hyphen);
    // Every code of a simple font is one byte: what the map says of each is
    // settled here once rather than looked up for every glyph. Some producers
    // write two-byte source codes for the one-byte codes of a simple font.
    std::array<std::string, 256>& texts = encoding.simple_texts_;
    for (std::size_t c = 0; c < texts.size(); ++c) {
      if (encoding.to_unicode_) {
        // A one-byte code is tried first, then the same code with a zero byte in front: 0x41 tries
        // 41 and then 00 41.
        const char code[2] = {'\0', static_cast<char>(c)};
        auto text = encoding.to_unicode_->lookup(std::string_view(code + 1, 1));
        if (!text) text = encoding.to_unicode_->lookup(std::string_view(code, 2));
        if (text) {
          texts[c] = std::move(*text);
          known.set(c);
          mapped.set(c);
          continue;
        }
      }
      // Texts from the map already passed through shown_text; those from the encoding do so here.
      texts[c] = shown_text(std::move(texts[c]));
    }
    // Every one-byte answer of the map is now in the table, so the map is dropped and decode reads
    // the table.
    encoding.to_unicode_.reset();
    // A /minus drawn at the hyphen's code is shown as the ASCII hyphen rather than U+2212.
    if (minus_at_hyphen && texts[hyphen_code] == "\xE2\x88\x92") texts[hyphen_code] = "-";
    // The space: the first code the map says shows one, else code 32, else
    // the first code the encoding says shows one.
    auto first_space = [&](const std::bitset<256>& among) -> std::optional<std::size_t> {
      for (std::size_t c = 0; c < texts.size(); ++c) {
        if (among.test(c) && texts[c] == " ") return c;
      }
      return std::nullopt;
    };
    std::optional<std::size_t> space = first_space(mapped);
    if (!space && known.test(32) && texts[32] == " ") space = 32;
    // Codes the font does not state are left out of the last search, so no space is guessed from
    // them.
    if (!space) space = first_space(known);
    if (space) encoding.space_code_ = std::string(1, static_cast<char>(*space));
    return encoding;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace valdrin::cleaners::pdf
