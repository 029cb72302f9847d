// Images the shell shows: a view of static RGBA pixels (the default window
// icon) and an owned copy of one (what a tray icon keeps).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace valdrin::shell {

// Straight (not premultiplied) RGBA, row by row, 4 bytes a pixel.
struct IconView {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct Image {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  [[nodiscard]] static Image copy_of(const IconView& view) {
    return Image{{view.rgba.begin(), view.rgba.end()}, view.width, view.height};
  }
  friend bool operator==(const Image&, const Image&) = default;
};

}  // namespace valdrin::shell
