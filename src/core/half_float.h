// Conversion between 16-bit half floats and floats, as the model and
// shader data use them: every half is read as a normal number (no
// subnormals, infinities or NaNs), and FloatToHalf truncates, so
// FloatToHalf(HalfToFloat(h)) == h for every h.
// Callers: the model module and the GPU back ends.
// Threading: reentrant.
#pragma once
#include <cstdint>

namespace DuZiz {

float HalfToFloat(uint16_t h);
int FloatToHalf(float f);

} // namespace DuZiz
