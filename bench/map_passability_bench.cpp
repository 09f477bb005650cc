// The map's passability questions against a plain read of the same cells,
// in one run: 10,000,000 move checks (IsPassable, as a moving character
// asks twice a step), point checks and tag reads on a 200 x 200 map whose
// three layers hold a mix of empty, open, directional, quartered and
// layer-below chips; the reference reads the three cells under both feet
// and their flags straight from the vectors, with no rules and no wrap.
#include "engine/map/game_map_state.h"
#include <windows.h>
#include <cstdint>
#include <cstdio>

namespace {

constexpr int kOperations = 10000000;
constexpr int kSize = 200;

double Seconds() {
    static LARGE_INTEGER frequency = [] { LARGE_INTEGER f; QueryPerformanceFrequency(&f); return f; }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / double(frequency.QuadPart);
}

template <class F>
double NanosecondsPerOperation(F body) {
    double start = Seconds();
    int64_t sink = 0;
    for (int i = 0; i < kOperations; ++i) sink += body(i);
    double ns = (Seconds() - start) * 1e9 / kOperations;
    if (sink == 42) std::printf(" ");   // keeps the loop
    return ns;
}

} // namespace

int main() {
    Game_MapState map;
    map.mapId = 1;
    map.mapData.info.width = kSize;
    map.mapData.info.height = kSize;
    SizeMapLayers(map.mapData);
    map.chipFlags.assign(64, 0);
    map.chipTags.assign(64, 0);
    const int32_t flags[8] = {0, 0x1, 0x4, 0x28, 0x200, 0x10, 0xf, 0x204};
    for (int i = 0; i < 8; ++i) map.chipFlags[size_t(32 + i)] = flags[i], map.chipTags[size_t(32 + i)] = uint8_t(i);
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (auto& layer : map.mapData.layers)
        for (auto& column : layer)
            for (int32_t& cell : column) cell = (next() >> 16) % 3 == 0 ? kEmptyTile : int32_t((next() >> 16) % 8);
    const int span = 2 * kSize - 1;
    const int dirs[4] = {2, 4, 6, 8};

    std::printf("map passability, ns per query (%d queries each, %d x %d tiles)\n", kOperations, kSize, kSize);
    double passable = NanosecondsPerOperation([&](int i) {
        return int64_t(map.IsPassable(i % span, (i / span) % span, dirs[i & 3], 1, false));
    });
    double point = NanosecondsPerOperation([&](int i) {
        return int64_t(map.IsPointPassable(i % (2 * kSize), (i / span) % (2 * kSize)));
    });
    double tag = NanosecondsPerOperation([&](int i) { return int64_t(map.GetTileTag(i % span, (i / span) % span)); });
    double reference = NanosecondsPerOperation([&](int i) {
        int x = i % span, y = (i / span) % span + 1;
        int64_t sum = 0;
        for (int c = 0; c < 2; ++c)
            for (const MapLayer& layer : map.mapData.layers) {
                int32_t index = ChipIndexOfTile(layer[size_t((x + c) / 2)][size_t(y / 2 < kSize ? y / 2 : 0)]);
                sum += size_t(index) < map.chipFlags.size() ? map.chipFlags[size_t(index)] : 0;
            }
        return sum;
    });
    std::printf("  IsPassable %.2f, IsPointPassable %.2f, GetTileTag %.2f, six raw cell reads (reference) %.2f\n",
                passable, point, tag, reference);
    return 0;
}
