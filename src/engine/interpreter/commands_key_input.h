// The stick rules of the key-input command, shared with its tests.
#pragma once
#include <cstdint>

// Angle of a stick in tenths of a degree: right 0, down 900, left 1800,
// up 2700; 0 at rest.
int32_t StickAngle(int32_t horizontal, int32_t vertical);
// Length of the stick's displacement, truncated.
int32_t StickMagnitude(int32_t horizontal, int32_t vertical);
