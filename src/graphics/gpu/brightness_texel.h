// The texels of the brightness volume that both hardware back ends build:
// each colour taken to the same hue at full brightness (white for greys and
// colours near black).
#pragma once
#include <cstddef>
#include <cstdint>

namespace DuZiz {

constexpr int kBrightnessVolumeSide = 128;

// The texel (x, y, z each 0-127): the colour (2x, 2y, 2z) at full
// brightness. Byte 2 holds x's channel, byte 1 y's, byte 0 z's, byte 3 is
// 255.
void ComputeBrightnessTexel(int x, int y, int z, uint8_t out[4]);

// Writes every texel of the volume, each equal to ComputeBrightnessTexel's,
// row x = 0-127 of (y, z) at first + z * slicePitch + y * rowPitch.
void FillBrightnessVolume(uint8_t* first, size_t rowPitch, size_t slicePitch);

} // namespace DuZiz
