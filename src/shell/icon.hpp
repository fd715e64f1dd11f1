// The window icon: 256 x 256 pixels, 4 bytes each (red, green, blue, alpha).
#pragma once

#include <cstdint>
#include <vector>

namespace lumtra::shell {

inline constexpr int kIconSize = 256;

std::vector<uint8_t> icon_pixels();

}  // namespace lumtra::shell
