// The texel (x, y, z each 0-127) of the brightness volume that both
// hardware back ends build: the colour (2x, 2y, 2z) taken to the same hue
// at full brightness (white for greys and colours near black). Byte 2
// holds x's channel, byte 1 y's, byte 0 z's, byte 3 is 255.
#pragma once
#include <cstdint>

namespace DuZiz {

void ComputeBrightnessTexel(int x, int y, int z, uint8_t out[4]);

} // namespace DuZiz
