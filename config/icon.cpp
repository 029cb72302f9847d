// The default window icon, drawn at compile time: a shield with a keyhole on
// the page's dark background #141a24, every pixel opaque.
// Tested by config/tests/context_test.cpp.
#include "config/icon.hpp"

#include <array>

namespace valdrin::config {
namespace {

constexpr std::size_t pixel_count = icon_size * icon_size;

struct Colour {
  std::uint8_t r, g, b;
};
constexpr Colour background{0x14, 0x1a, 0x24};
constexpr Colour shield{0x3d, 0xd6, 0xb5};
constexpr Colour rim{0x2a, 0x9c, 0x84};

// Half the shield's width on row y (0 outside it): straight sides on top,
// closing in a curve to the point at the bottom.
constexpr int half_width(int y) {
  if (y < 4 || y > 28) return 0;
  if (y == 4) return 9;
  if (y <= 15) return 11;
  const int d = y - 15;  // 1..13
  return 11 - (d * d * 11) / 169 - d / 3;
}

constexpr bool in_keyhole(int x, int y) {
  const int dx = 2 * x + 1 - 32, dy = 2 * y + 1 - 26;  // centre (16, 13) in half pixels
  if (dx * dx + dy * dy <= 36) return true;
  return y >= 13 && y <= 20 && x >= 15 && x <= 16;
}

constexpr std::array<std::uint8_t, pixel_count * 4> draw() {
  std::array<std::uint8_t, pixel_count * 4> out{};
  for (int y = 0; y < static_cast<int>(icon_size); ++y) {
    const int half = half_width(y);
    for (int x = 0; x < static_cast<int>(icon_size); ++x) {
      const int from_centre = x < 16 ? 15 - x : x - 16;  // 0 for the two middle columns
      Colour c = background;
      if (from_centre < half) {
        c = (from_centre == half - 1 || y == 4) ? rim : shield;
        if (in_keyhole(x, y)) c = background;
      }
      const std::size_t i = (static_cast<std::size_t>(y) * icon_size + x) * 4;
      out[i] = c.r;
      out[i + 1] = c.g;
      out[i + 2] = c.b;
      out[i + 3] = 255;
    }
  }
  return out;
}

constexpr auto pixels = draw();

}  // namespace

shell::IconView default_window_icon() {
  return {pixels, icon_size, icon_size};
}

}  // namespace valdrin::config
