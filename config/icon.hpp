// The default window icon: 32 x 32 RGBA, fully opaque, static data.
#pragma once

#include "shell/icon.hpp"

namespace valdrin::config {

inline constexpr std::uint32_t icon_size = 32;

[[nodiscard]] shell::IconView default_window_icon();

}  // namespace valdrin::config
