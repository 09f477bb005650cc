#include "engine/shell/character_draw_order.h"
#include "engine/map/game_character.h"
#include <algorithm>

namespace {

bool ZoomOn(const DrawOrderView& v) { return v.zoomPercent != 100; }
int32_t ZoomPercent(const DrawOrderView& v) { return std::max(1, v.zoomPercent); }
int32_t ScreenPixelsHigh(const DrawOrderView& v) { return v.screenHeight / std::max(1, v.screenScale); }

// ceil(a / 4) for any sign; a difference of two quarter-pixel positions.
int32_t CeilQuarter(int64_t a) { return int32_t(a >= 0 ? (a + 3) / 4 : -((-a) / 4)); }

// How many bands the walk visits at most: the rows on the screen and 30
// more (under zoom as many as the zoomed screen shows and more).
int32_t WalkedBands(const DrawOrderView& v, int32_t rowsOnScreen, int32_t tile, int32_t h) {
    int32_t reach = rowsOnScreen + 30;
    if (ZoomOn(v)) {
        const int32_t z = ZoomPercent(v);
        reach = std::max(reach, (ScreenPixelsHigh(v) * 100 / z) / tile + 3000 / z);
    }
    return reach * tile / h;
}

} // namespace

void CharacterDrawOrder::SetChipSize(int32_t chipSize) {
    switch (chipSize) {
    case 16: bandHeight = 2; break;
    case 32: bandHeight = 4; break;
    case 40: bandHeight = 5; break;
    case 48: bandHeight = 8; break;
    default: break;
    }
}

void CharacterDrawOrder::Insert(int lvl, int32_t bandIndex, int code) {
    if (bandIndex < 0) return;
    auto& bands = levels[lvl];
    if (size_t(bandIndex) >= bands.size()) return;
    bands[size_t(bandIndex)].push_back(code);
}

void CharacterDrawOrder::Build(const DrawOrderView& v, const SceneCharacters& chars) {
    view_ = v;
    const int32_t tile = std::max(1, v.tileSize);
    const int32_t h = std::max(1, bandHeight);
    const int32_t mapHeight = std::max(0, v.mapHeight);
    rowsOnScreen_ = ScreenPixelsHigh(v) / tile;
    int32_t visible = rowsOnScreen_ + 2;
    bandsPerTile_ = std::max(1, v.chipSize / h);
    const int32_t B = bandsPerTile_;
    const int32_t mapPixels = mapHeight * tile;
    // A looping map lower than the screen shows its rows more than once,
    // and its characters stand on the copy around the screen's middle
    // (Game_Character::GetScreenY): the bands reach down the whole screen.
    const bool repeatsOnScreen = v.loopsVertically && mapPixels > 0 && mapPixels < ScreenPixelsHigh(v);
    int32_t N = B * ((repeatsOnScreen ? rowsOnScreen_ : mapHeight) + 1);
    if (mapHeight <= rowsOnScreen_) N += 2 * (tile / h);
    bandOffset = 0;
    const bool zoom = ZoomOn(v);
    if (zoom || v.loopMode == 1) {
        const int32_t z = ZoomPercent(v);
        const int32_t zoomed = (ScreenPixelsHigh(v) * 100 / z) / tile + 200 / z;
        if (v.loopMode == 1 || zoomed > visible) visible = zoomed;
        const int32_t top = std::min(v.zoomTopOffset, -1);
        bandOffset = -(top * tile / h);
        if (zoom) bandOffset = std::max(0, bandOffset);
    }
    level = band = position = 0;
    // Bands past those the walk visits are never drawn: a map of a great
    // many rows does not make them (they would take memory in proportion).
    const int32_t kept = std::min(N + 1 + bandOffset, WalkedBands(v, rowsOnScreen_, tile, h));
    for (auto& bands : levels) {
        bands.resize(size_t(std::max(0, kept)));
        for (auto& b : bands) b.clear();
    }

    const bool skipFar = !(zoom && v.zoomPercent != 100 && !v.loopsVertically);
    auto bandOf = [&](const DrawOrderCharacter& c, int32_t& out) {
        int32_t screenY = CeilQuarter(int64_t(c.fineY) - v.displayY) + tile;
        if (repeatsOnScreen) {
            screenY = LoopIntoScreenWindow(screenY, mapPixels, ScreenPixelsHigh(v));
        } else if (v.loopsVertically && mapPixels > 0) {
            // Feet past the map's last row stand on the copy at the top of
            // the screen, where the sprite draws them and where the player
            // sorts (Game_Character::GetScreenY, GetScreenBaseY); a view
            // zoomed out keeps them above the screen down to the first row
            // it draws.
            const int32_t top = std::min(0, v.loopTop);
            screenY = int32_t(LowerByLaps(RaiseByLaps(screenY, mapPixels, top), mapPixels, mapPixels));
        }
        // Above the screen the bands of the offset hold the characters.
        const int32_t b = ((screenY + c.drawOffsetY) / h) % N;
        if (b + bandOffset < 0) return false;
        if (skipFar && b > (c.graphicHeight / std::max(1, v.chipSize) + visible) * B) return false;
        out = b + bandOffset;
        return true;
    };
    int32_t b = 0;
    for (size_t i = 0; i < chars.events.size(); ++i)
        if (chars.events[i].below && !chars.events[i].above && bandOf(chars.events[i], b)) Insert(0, b, int(i));
    for (size_t i = 0; i < chars.events.size(); ++i)
        if (!chars.events[i].below && !chars.events[i].above && bandOf(chars.events[i], b)) Insert(1, b, int(i));
    const DrawOrderCharacter& p = chars.player;
    const int playerLevel = p.above ? 2 : p.below ? 0 : 1;
    for (int f = 4; f >= 0; --f)
        if (bandOf(chars.followers[f], b)) Insert(playerLevel, b, kDrawCodeFirstFollower - f);
    Insert(playerLevel, (std::max(0, p.screenBaseY / h) % N) + bandOffset, kDrawCodePlayer);
    for (size_t i = 0; i < chars.events.size(); ++i)
        if (chars.events[i].above && bandOf(chars.events[i], b)) Insert(2, b, int(i));
}

int CharacterDrawOrder::Next(int32_t s) {
    const DrawOrderView& v = view_;
    const int32_t tile = std::max(1, v.tileSize);
    const int32_t h = std::max(1, bandHeight);
    const int32_t B = bandsPerTile_;
    const int32_t L = WalkedBands(v, rowsOnScreen_, tile, h);
    const int32_t phase = (B - (s / h) % B) % B;
    for (;;) {
        const int32_t limit = std::min(int32_t(levels[level].size()), L);
        if (band >= limit) {
            if (level >= 2) return kDrawCodeEnd;
            ++level;
            band = position = 0;
            continue;
        }
        const auto& codes = levels[level][size_t(band)];
        if (size_t(position) < codes.size()) return codes[size_t(position++)];
        const int32_t i = band++;
        position = 0;
        if (level != 1 || band > limit || i % B != phase) continue;
        const int32_t o = bandOffset;
        int32_t row;
        if (s >= 0 && s < h) row = (i - o) / B - 1 + (s - h) / tile;
        else if (i < o) row = s / tile - 1 + (i - o) / B;
        else row = (s - h) / tile + (i - o) / B;
        if (v.loopsVertically && v.mapHeight > 0)
            while (row < 0) row += v.mapHeight;
        if (row <= -1) row = -2;
        return kDrawCodeTileRowBase - row;
    }
}

int32_t NormalizedDrawScroll(const DrawOrderView& v) {
    const int32_t tile = std::max(1, v.tileSize);
    const int32_t mapPixels = v.mapHeight * tile;
    if (mapPixels <= 0) return 0;
    int32_t s = (v.displayY / 4) % mapPixels;
    if (v.loopMode != 1) {
        if (s < 0) s += mapPixels;
    } else {
        const int32_t top = (v.mapHeight - v.screenHeight / tile) * tile;
        while (s > top) s -= mapPixels;
    }
    return s;
}
