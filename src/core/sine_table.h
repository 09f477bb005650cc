// The 65,536-entry sine table the drawing code reads for angles within ten
// radians: entry i is the sine of i * 2pi / 65,536 rounded to float; the
// cosine of entry i is entry (i + 16,384) mod 65,536.
// Callers: library start-up fills it (BuildSineTable); the 2D front end
// reads it with SineTableIndex.
// Threading: filled on the main thread before other library threads start,
// read-only afterwards.
#pragma once

namespace DuZiz {

constexpr int kSineTableSize = 65536;
extern float SineTable[kSineTableSize];

int BuildSineTable();

// The table index of an angle in radians, computed in single precision as
// the drawing code does (valid for angles within -10 to 10 radians).
inline int SineTableIndex(float angle) {
    float scaled = angle * 10430.378f;
    int i = int(scaled < 0 ? scaled - 0.5f : scaled + 0.5f);
    return i & (kSineTableSize - 1);
}

} // namespace DuZiz
