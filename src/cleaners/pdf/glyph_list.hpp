// Glyph names to text: the Adobe Glyph List and the Standard encoding's names,
// generated into glyph_list.cpp by tools/gen_glyph_list.py.
#pragma once

#include <span>
#include <string_view>

namespace valdrin::cleaners::pdf {

struct GlyphListEntry {
  std::string_view name;
  std::string_view text;  // UTF-8, one or more characters
};

// Sorted by name, byte by byte.
[[nodiscard]] std::span<const GlyphListEntry> adobe_glyph_list();

// The glyph name of every code of the Standard encoding; empty for .notdef.
[[nodiscard]] std::span<const std::string_view, 256> standard_encoding_glyph_names();

}  // namespace valdrin::cleaners::pdf
