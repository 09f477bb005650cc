// The sine table.
#include "core/sine_table.h"
#include <cmath>

namespace DuZiz {

float SineTable[kSineTableSize];

int BuildSineTable() {
    // The angle is formed in single precision exactly as the table's readers
    // expect, so entry 32,768 is sin(float pi), not 0.
    const float pi = 3.14159265358979f;
    const float step = 1.0f / 65536.0f;
    for (int i = 0; i < kSineTableSize; ++i) {
        volatile float a = float(i) * pi;
        a = a * 2.0f;
        a = a * step;
        SineTable[i] = float(std::sin(double(a)));
    }
    return 0;
}

} // namespace DuZiz
