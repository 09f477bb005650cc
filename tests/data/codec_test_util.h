// Random inputs shared by the codec and archive tests.
#pragma once
#include <cstdint>
#include <random>
#include <vector>

namespace codec_test {

using Bytes = std::vector<uint8_t>;

// The shapes differ in how repetitive the bytes are, from free bytes to runs of up to 300 equal
// ones.
enum class Shape { Random, Text, Runs, FewSymbols };

// The same arguments give the same bytes on every run, since std::mt19937 has a fixed sequence.
// The result has exactly n bytes, so the last word or run may be cut.
inline Bytes MakeData(size_t n, Shape shape, uint32_t start) {
    std::mt19937 rng(start);
    Bytes out(n);
    static const char kWords[][8] = {"the ", "map ", "event ", "hero ", "\r\n", "00", "gold ", "chip "};
    size_t i = 0;
    while (i < n) {
        switch (shape) {
        case Shape::Random: out[i++] = uint8_t(rng()); break;
        case Shape::Text: {
            const char* w = kWords[rng() % 8];
            for (; *w && i < n; ++w) out[i++] = uint8_t(*w);
            break;
        }
        case Shape::Runs: {
            uint8_t v = uint8_t(rng() % 4);
            size_t len = 1 + rng() % 300;
            for (size_t k = 0; k < len && i < n; ++k) out[i++] = v;
            break;
        }
        case Shape::FewSymbols: out[i++] = uint8_t("ab\xFFQ"[rng() % 4]); break;
        }
    }
    return out;
}

} // namespace codec_test
