/*
 * Rasterises the window icon pixel by pixel: pixels inside a rounded square turn opaque blue, or
 * white inside a play triangle, and the rest stay transparent zero.
 */
#include "shell/icon.hpp"

#include <cmath>

namespace lumtra::shell {

namespace {

// A blue rounded square with a white play triangle.
bool in_rounded_square(int x, int y) {
  constexpr int kRadius = 56;
  constexpr int kLast = kIconSize - 1;
  // Clamps the pixel to the square inset by the radius; inside means within kRadius of that point,
  // e.g. (0,0) lies 79 from (56,56), so outside.
  int cx = x < kRadius ? kRadius : (x > kLast - kRadius ? kLast - kRadius : x);
  int cy = y < kRadius ? kRadius : (y > kLast - kRadius ? kLast - kRadius : y);
  return std::hypot(x - cx, y - cy) <= kRadius;
}

bool in_triangle(int x, int y) {
  // Vertices (96, 72), (96, 184), (192, 128).
  if (x < 96) return false;
  // The half height shrinks from 56 at x=96 to 0 at x=192; x=144 gives 28.
  double half_height = 56.0 * (192 - x) / 96.0;
  return std::abs(y - 128) <= half_height;
}

}  // namespace

std::vector<uint8_t> icon_pixels() {
  std::vector<uint8_t> pixels(kIconSize * kIconSize * 4, 0);
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      uint8_t* p = &pixels[(y * kIconSize + x) * 4];
      if (!in_rounded_square(x, y)) continue;
      bool white = in_triangle(x, y);
      p[0] = white ? 255 : 22;
      p[1] = white ? 255 : 93;
      p[2] = 255;
      p[3] = 255;
    }
  }
  return pixels;
}

}  // namespace lumtra::shell
