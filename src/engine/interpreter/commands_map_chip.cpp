// Map chip and tileset commands: the flag word of one chip (240), another
// tileset for the current map (241) and one chip written into a rectangle
// of a tile layer with the autotiles along its edges joined again (242).
// They change the map state in place and raise the engine-state flags that
// make the tile view and the sprites pick the change up; nothing is written
// back to the map file.
// Out-of-range chips, tilesets, layers and corners make a command do
// nothing; every cell access checks the layer's own size.
#include "engine/interpreter/commands_map_chip.h"
#include "data/chip_number.h"
#include "engine/interpreter/commands_variable.h"
#include "engine/interpreter/interpreter_internal.h"
#include "engine/map/game_map_state.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include <algorithm>

namespace {

constexpr int32_t kRestoreAllFlags = -1000000;
constexpr int32_t kAutotileSpan = 100000;
constexpr int32_t kFullAutotile = 104444;   // the autotile of chip 0 with every quarter in variant 4
constexpr int32_t kBaseChipStart = 32;

// A chip argument: a literal chip number, or from 1,000,000 on a variable
// that holds a chip index.
int32_t ChipOfArgument(Game_EventInterpreter& in, int32_t raw) {
    int32_t c = in.GetVariable(raw);
    return raw < 1000000 ? ConvertChipNumber(c) : ShiftLegacyChipNumber(c, 1);
}

// The cell of layer `layer` at (x, y); null outside the layer's storage.
int32_t* Cell(MapLayer& layer, int32_t x, int32_t y) {
    if (x < 0 || y < 0 || size_t(x) >= layer.size() || size_t(y) >= layer[size_t(x)].size()) return nullptr;
    return &layer[size_t(x)][size_t(y)];
}

} // namespace

int32_t GetAutotileQuarterVariant(bool vertical, bool horizontal, bool diagonal) {
    if (!vertical && !horizontal) return 0;
    if (!horizontal) return 1;
    if (!vertical) return 2;
    return diagonal ? 4 : 3;
}

int32_t ComputeAutotilePieceCode(const bool same[9]) {
    const int32_t topLeft = GetAutotileQuarterVariant(same[1], same[3], same[0]);
    const int32_t topRight = GetAutotileQuarterVariant(same[1], same[5], same[2]);
    const int32_t bottomLeft = GetAutotileQuarterVariant(same[7], same[3], same[6]);
    const int32_t bottomRight = GetAutotileQuarterVariant(same[7], same[5], same[8]);
    return topLeft * 1000 + topRight * 100 + bottomLeft * 10 + bottomRight;
}

bool Game_EventInterpreter::CommandMapChip() {
    Game_MapState& m = g_MapState;
    if (Arg(1) == kRestoreAllFlags) {
        m.chipFlags = m.originalChipFlags;
        g_EngineState.tilesetChanged = true;
        return true;
    }
    int32_t c = ChipOfArgument(*this, Arg(1));
    if (g_SystemState.tileMode == 1) ++c;
    if (c >= 0 && size_t(c) < m.chipFlags.size()) m.chipFlags[size_t(c)] = Arg(2);
    g_EngineState.tilesetChanged = true;
    return true;
}

bool Game_EventInterpreter::CommandChangeTileset() {
    Game_MapState& m = g_MapState;
    const int32_t t = GetVariable(Arg(1));
    if (t < 0 || size_t(t) >= m.tileSets.size()) return true;
    m.tileSet = m.tileSets[size_t(t)];
    m.baseTileImage = m.tileSet.imageNames[0];
    m.autotileImages.resize(31);
    for (size_t i = 0; i < 31; ++i) m.autotileImages[i] = m.tileSet.imageNames[i + 1];
    m.chipFlags = m.tileSet.chipFlags;
    m.originalChipFlags = m.chipFlags;
    m.chipTags = m.tileSet.chipTags;
    g_EngineState.graphicReload = true;
    g_EngineState.tilesetChanged = true;
    if (g_SystemState.tileMode == 1) g_EngineState.emptyRunRebuild = true;
    return true;
}

bool Game_EventInterpreter::CommandMapChipRange() {
    Game_MapState& m = g_MapState;
    const int32_t layerIndex = GetVariable(Arg(1)) - 1;
    const int32_t x0 = GetVariable(Arg(2));
    const int32_t y0 = GetVariable(Arg(3));
    int32_t w = GetVariable(Arg(4));
    int32_t h = GetVariable(Arg(5));
    const int32_t c = ChipOfArgument(*this, Arg(6));
    const int32_t width = m.GetWidth(), height = m.GetHeight();
    if (layerIndex < 0 || layerIndex > 2 || c < 0 || size_t(c) >= m.chipFlags.size()) return true;
    if (x0 < 0 || x0 >= width || y0 < 0 || y0 >= height) return true;
    w = std::min(w, width - x0);
    h = std::min(h, height - y0);
    const int32_t x1 = x0 + w, y1 = y0 + h;
    MapLayer& layer = m.mapData.layers[layerIndex];

    const int32_t fill = c < kBaseChipStart ? c * kAutotileSpan + kFullAutotile : c - kBaseChipStart;
    for (int32_t x = x0; x < x1; ++x)
        for (int32_t y = y0; y < y1; ++y)
            if (int32_t* cell = Cell(layer, x, y)) *cell = fill;

    // Re-join the rectangle's border and the ring around it. The test of a
    // neighbour looks only at its autotile, so the order of visits does not
    // change the result.
    for (int32_t x = std::max(x0 - 1, 0); x < std::min(x1 + 1, width); ++x) {
        for (int32_t y = std::max(y0 - 1, 0); y < std::min(y1 + 1, height); ++y) {
            if (x > x0 && x < x1 - 1 && y > y0 && y < y1 - 1) continue;
            int32_t* cell = Cell(layer, x, y);
            if (!cell) continue;
            // A neighbour is the same autotile when its quotient is k: the
            // range of the last autotiles ends past the int range.
            const int32_t k = *cell / kAutotileSpan;
            if (k < 2) continue;
            bool same[9];
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    int32_t nx = x + dx, ny = y + dy;
                    bool outside = nx < 0 || nx >= width || ny < 0 || ny >= height;
                    const int32_t* n = outside ? nullptr : Cell(layer, nx, ny);
                    same[(dy + 1) * 3 + dx + 1] = !n || (*n >= 0 && *n / kAutotileSpan == k);
                }
            *cell = k * kAutotileSpan + ComputeAutotilePieceCode(same);
        }
    }
    if (g_SystemState.tileMode == 1) g_EngineState.emptyRunRebuild = true;
    return true;
}
