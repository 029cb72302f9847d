// The metrics a viewer uses for the 14 standard fonts when a file gives no
// Widths, and the glyph names of the named encodings, generated into
// standard_fonts.cpp by tools/gen_standard_fonts.py.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace valdrin::cleaners::pdf {

struct StandardGlyphWidth {
  std::string_view name;
  std::uint16_t width;  // thousandths of a text-space unit
};

struct StandardFont {
  std::string_view name;
  std::span<const StandardGlyphWidth> widths;  // sorted by glyph name
  const std::string_view* builtin_encoding;    // 256 glyph names, empty for none

  [[nodiscard]] std::optional<double> width(std::string_view glyph) const;
};

// One of the 14 by its exact BaseFont name (without the slash), or null.
[[nodiscard]] const StandardFont* find_standard_font(std::string_view base_font);

// The 256 glyph names of an encoding named like "WinAnsiEncoding" (without the
// slash), empty for codes it leaves undefined; null for an unknown name.
[[nodiscard]] const std::string_view* find_encoding_glyph_names(std::string_view encoding);

}  // namespace valdrin::cleaners::pdf
