// The window's icon, compiled in by the asset embedder from native/icons/32x32.rgba.
#pragma once

#include <array>
#include <cstdint>

namespace ziz {

// 32 x 32 pixels, red, green, blue, alpha, rows from the top: the 32-pixel icon's picture.
extern const std::array<std::uint8_t, 32 * 32 * 4> window_icon_rgba;

}  // namespace ziz
