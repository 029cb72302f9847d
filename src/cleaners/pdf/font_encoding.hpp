// The text that a font's codes stand for: ToUnicode CMaps, the base encodings
// (Standard, WinAnsi, MacRoman, PDFDoc), Differences with glyph names, and the
// composite encodings whose codes are themselves UTF-16.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cleaners/pdf/qpdf.hpp"

namespace valdrin::cleaners::pdf {

// A parsed ToUnicode CMap: bfchar entries and bfrange entries.
class ToUnicodeMap {
 public:
  // Reads the bfchar and bfrange sections of a CMap program; anything else
  // (codespace ranges, usecmap, damaged parts) is skipped.
  [[nodiscard]] static ToUnicodeMap parse(std::string_view cmap);

  // The text of one code of `code.size()` bytes, or nothing when unmapped.
  [[nodiscard]] std::optional<std::string> lookup(std::string_view code) const;
  [[nodiscard]] bool has_one_byte_codes() const { return one_byte_codes_; }
  // The smallest code whose text is a single space, as its bytes.
  [[nodiscard]] std::optional<std::string> space_code() const;

 private:
  struct Range {
    std::uint32_t length;
    std::uint32_t low;
    std::uint32_t high;
    std::u32string base;             // a string destination: its last character counts up
    std::vector<std::string> texts;  // an array destination: one text per code
  };
  std::unordered_map<std::uint64_t, std::string> chars_;
  std::vector<Range> ranges_;
  bool one_byte_codes_ = false;
};

// How one font's codes become text. Whatever it does not understand gives
// the empty text.
class FontEncoding {
 public:
  // The UTF-8 text of one code's bytes; empty when the code has none.
  [[nodiscard]] std::string decode(std::string_view code) const;
  // The bytes of a code that shows a space, when the encoding has one; its
  // width is the font's space width.
  [[nodiscard]] const std::optional<std::string>& space_code() const { return space_code_; }

 private:
  friend std::optional<FontEncoding> font_text_encoding(QPDFObjectHandle font);

  std::optional<ToUnicodeMap> to_unicode_;
  bool to_unicode_is_utf16_ = false;  // /ToUnicode /Identity-H given as a name
  bool codes_are_utf16_ = false;      // a Type0 font with a Uni...-UCS2/UTF16 encoding
  bool simple_ = false;
  std::array<std::string, 256> simple_texts_;
  std::optional<std::string> space_code_;
};

// The encoding of a font dictionary; nothing when `font` is no dictionary.
// qpdf exceptions while reading its streams are caught here.
[[nodiscard]] std::optional<FontEncoding> font_text_encoding(QPDFObjectHandle font);

// The text of a glyph name by the Adobe Glyph List rules: drop a suffix from
// the first period, split at underscores, map each part through the list or
// as uniXXXX... / uXXXX[XX]. Unknown parts give nothing.
[[nodiscard]] std::string glyph_name_text(std::string_view name);

// A code's text as the page shows it: every white-space character is a space
// (the page's layout is positions, it has no tabs or line breaks) and a
// ligature character is its letters.
[[nodiscard]] std::string shown_text(std::string text);

// UTF-16BE to UTF-8; a lone surrogate gives U+FFFD, a trailing odd byte is dropped.
[[nodiscard]] std::string utf16be_to_utf8(std::string_view bytes);

}  // namespace valdrin::cleaners::pdf
