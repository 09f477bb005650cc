/*
 * Turns a character's state into draw calls, going back to the graphic cache when the graphic,
 * shadow or overlays have changed. Draw calls LoadGraphics first, because the cell sizes and
 * column counts stored there are what it uses to pick a cell and to place it. It then works out
 * position, opacity, blend and zoom, draws the shadow, and leaves the graphic and its overlays to
 * DrawParts, which runs twice while a flash or blink is active. Sprite and character point at each
 * other, and each draw that gets past its first test renews the character's side of that link.
 */
#include "engine/map/character_sprite.h"
#include "data/text_utils.h"
#include "engine/map/game_character.h"
#include "engine/map/game_map_state.h"
#include "engine/map/map_view_graphics.h"
#include "engine/messages/localize.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/error_report.h"
#include "engine/shell/game_ini.h"
#include "engine/state/game_database.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "engine/state/int_range.h"
#include <algorithm>
#include <cstdlib>

namespace {

constexpr int32_t kShadowType = 9;
// A character whose first option holds this number gets no database lookup, and so no shadow.
constexpr int32_t kNoShadow = 255;

int32_t Tile() { return TileSize > 0 ? TileSize : 32; }
// At least 1, because Draw divides the screen size by it.
int32_t Scale() { return ScreenScale > 0 ? ScreenScale : 1; }

// One cell of an image cut into `cells` columns. The column count comes
// from the basic data's pattern count, which a damaged Game.dat can make
// 0: such an image has no cells (the graphic cache cuts none either).
int32_t CellSize(int32_t size, int32_t cells) { return cells > 0 ? size / cells : 0; }

// The levels of the flash and the blink, and the colour added per channel.
struct FlashAdd {
    bool active = false;
    int32_t add[3] = {0, 0, 0};   // R, G, B
};

// Levels run from 0 to 1000, and a colour channel of 100 is neutral. A flash channel of 150 at
// level 1000 gives 2.55 * 50 = 127 to add, and a channel of 50 gives -127, which darkens.
FlashAdd ComputeFlash(const Game_Character& c) {
    FlashAdd r;
    r.active = c.flashFrames > 0 || c.blinkPeriod > 0;
    if (!r.active) return r;
    // In 64 bits: an effect over millions of frames (an event's "for
    // good") would overflow the thousandfold frame counts.
    const int64_t f = int64_t(c.flashFrames) * 1000 / std::max(1, c.flashLength);
    const int64_t phase = c.blinkPhase, period = c.blinkPeriod;
    int64_t b = 0;
    // Mode 0 swings: with a period of 10 the level is 1000 at phase 0, 500 at phase 5, 0 at phase
    // 10 and then rises again. Mode 1 falls the same way but jumps back to 1000 at the end of the
    // period. Another mode leaves the level at 0, so the blink adds nothing.
    if (c.blinkMode == 0) b = std::llabs(phase - period) * 1000 / std::max<int64_t>(1, period);
    else if (c.blinkMode == 1) b = (period - phase) * 1000 / std::max<int64_t>(1, period);
    for (int i = 0; i < 3; ++i) {
        // Gives 16, 8 and 0, so red is taken from the highest of the three bytes.
        const int shift = 16 - 8 * i;
        const int32_t flash = c.flashColor >> shift & 255, blink = c.blinkColor >> shift & 255;
        const int32_t fc = int32_t(2.55 * ((flash - 100) * f / 1000));
        r.add[i] = int32_t(fc + 2.55 * ((blink - 100) * b / 1000));
    }
    return r;
}

} // namespace

CharacterSprite& CharacterSprite::operator=(CharacterSprite&& source) noexcept {
    // MoveConstruct empties the source's names and lists, so a sprite moved onto itself would lose
    // its own.
    if (this != &source) MoveConstruct(source);
    return *this;
}

void CharacterSprite::Construct(Game_Character* c) {
    graph = -1;
    frame = shadowFrame = 0;
    shadowGraph = -1;
    character = c;
    screenX = screenY = baseY = alpha = blend = 0;
    loadedTile = -1;
    halfWidth = drawnHeight = shadowHalfWidth = shadowHeight = 0;
    loadedName.clear();
    loadFailed = 0;
    cellWidth = cellHeight = graphicKind = 0;
    columns = 6;
    shadowColumns = 0;
    overlayGraphs.clear();
    overlayNames.clear();
    overlayHalfWidths.clear();
    overlayDrawnHeights.clear();
    overlayCellWidths.clear();
    overlayCellHeights.clear();
    // Set here as well as in Draw, because Draw returns before it sets the link while no map is
    // loaded (map id -1).
    if (c) c->sprite = this;
    Draw();
}

void CharacterSprite::MoveConstruct(CharacterSprite& s) {
    graph = s.graph, frame = s.frame, shadowFrame = s.shadowFrame, shadowGraph = s.shadowGraph;
    character = s.character;
    screenX = s.screenX, screenY = s.screenY, baseY = s.baseY, alpha = s.alpha, blend = s.blend;
    loadedTile = s.loadedTile;
    halfWidth = s.halfWidth, drawnHeight = s.drawnHeight;
    shadowHalfWidth = s.shadowHalfWidth, shadowHeight = s.shadowHeight;
    loadedName = std::move(s.loadedName);
    s.loadedName.clear();
    loadFailed = s.loadFailed;
    cellWidth = s.cellWidth, cellHeight = s.cellHeight, graphicKind = s.graphicKind;
    columns = s.columns, shadowColumns = s.shadowColumns;
    // A container that was moved from may still hold anything, so the source is cleared to leave
    // it plainly empty.
    auto take = [](auto& to, auto& from) {
        to = std::move(from);
        from.clear();
    };
    take(overlayGraphs, s.overlayGraphs);
    take(overlayNames, s.overlayNames);
    take(overlayHalfWidths, s.overlayHalfWidths);
    take(overlayDrawnHeights, s.overlayDrawnHeights);
    take(overlayCellWidths, s.overlayCellWidths);
    take(overlayCellHeights, s.overlayCellHeights);
}

// Works in three stages, each with its own test for change: the graphic, the shadow, then the
// overlays. The overlays come last because they are cut into the graphic's columns and compared
// with its size.
void CharacterSprite::LoadGraphics() {
    if (!character) return;
    Game_Character& c = *character;
    const MapViewGraphics& g = g_MapViewGraphics;
    const int32_t t = Tile(), p = g_CharacterSettings.patternCount;
    // The request is read but not cleared here, so the other sprites loaded under the same request
    // see it too.
    const bool reloadAll = g_EngineState.graphicReload;
    bool fileReloaded = false;
    if (reloadAll || loadedTile != c.tileGraphic || loadedName != c.graphicName || graphicKind != c.graphicKind) {
        loadedTile = c.tileGraphic;
        loadedName = c.graphicName;
        if (c.tileGraphic >= 0) {
            g.loadGraphic(t, t, 1, g_MapState.baseTileImage);
            graph = g.findGraphic(g_MapState.baseTileImage);
            // Cells are numbered from 1, and index 0 of a cache entry is the whole image. Tile 10
            // becomes frame 11, which DrawParts turns back into column 2, row 1 of the eight
            // columns.
            frame = c.tileGraphic + 1;
            cellWidth = cellHeight = drawnHeight = t;
            halfWidth = t / 2;
            columns = 8;
            graphicKind = c.graphicKind;
        } else {
            // Makes the shadow stage below run again even when the shadow number is the same.
            fileReloaded = true;
            graphicKind = 0;
            columns = 2 * p;
            if (c.graphicName.empty()) {
                graph = shadowGraph = -1;
            } else {
                graphicKind = c.graphicKind;
                // With 3 patterns the sheet has 6 columns, 8 for kind 1 and 12 for kind 2. The
                // right half holds the diagonal directions, so a sheet without them has 3, 4 or 6.
                columns = graphicKind == 1 ? 2 * p + 2 : graphicKind == 2 ? 4 * p : 2 * p;
                if (!c.eightDirectionGraphic) columns /= 2;
                int w = 0, h = 0;
                if (graphicKind == -1) {
                    columns = 1;
                    graph = g.loadGraphic(1, 1, 0, c.graphicName) ? g.findGraphic(c.graphicName) : -1;
                    g.querySize(CachedGraphicHandle(graph, 0), &w, &h);
                    cellWidth = w;
                    cellHeight = drawnHeight = h;
                    halfWidth = w / 2;
                } else {
                    if (!g.loadGraphic(columns, 4, 0, c.graphicName)) {
                        // Draw stops at this flag, and Construct sets it back to 0.
                        loadFailed = 1;
                        return;
                    }
                    graph = g.findGraphic(c.graphicName);
                    g.querySize(CachedGraphicHandle(graph, 0), &w, &h);
                    cellWidth = CellSize(w, columns);
                    // The four rows are the directions. A sheet of 96 x 128 with 3 columns gives
                    // cells of 32 x 32 and a half width of 16.
                    cellHeight = drawnHeight = h / 4;
                    halfWidth = cellWidth / 2;
                }
            }
        }
    }
    c.cellWidth = cellWidth;
    c.cellHeight = cellHeight;

    const int32_t shadowNumber = c.options.empty() ? 0 : c.options[0];
    if (c.tileGraphic >= 0) {
        shadowGraph = -1;
        // No valid shadow number is stored while a tile is shown, so a later change to a sheet
        // looks the shadow up afresh.
        c.loadedShadow = -1;
    } else if (fileReloaded || (c.loadedShadow != shadowNumber && !c.graphicName.empty())) {
        c.loadedShadow = int16_t(shadowNumber);
        // A shadow sheet has no extra columns for kinds 1 and 2, so its column count is kept apart
        // and Draw works out a separate shadow frame.
        shadowColumns = 2 * p;
        if (!c.eightDirectionGraphic) shadowColumns /= 2;
        std::string name;
        if (shadowNumber != kNoShadow && g_CharacterSettings.shadows == 1)
            name = g_SystemDataBase.GetDatabaseString(kShadowType, shadowNumber, 0);
        shadowGraph = -1;
        if (!name.empty() && g.loadGraphic(shadowColumns, 4, 0, name)) {
            shadowGraph = g.findGraphic(name);
            int w = 0, h = 0;
            g.querySize(CachedGraphicHandle(shadowGraph, 0), &w, &h);
            shadowHalfWidth = CellSize(w, shadowColumns) / 2;
            shadowHeight = h / 4;
        }
    }

    // The character's flag stays set until every slot has been handled, because it is cleared on
    // the last line of this method.
    if (c.overlaysChanged == 0) return;
    const size_t count = c.overlayNames.size();
    const bool all = graphicKind != c.graphicKind || reloadAll || count != overlayNames.size();
    if (count != overlayNames.size()) {
        // New slots start at -1, which DrawParts skips.
        overlayGraphs.resize(count, -1);
        overlayNames.resize(count);
        overlayHalfWidths.resize(count, 0);
        overlayDrawnHeights.resize(count, 0);
        overlayCellWidths.resize(count, 0);
        overlayCellHeights.resize(count, 0);
    }
    for (size_t i = 0; i < count; ++i) {
        if (!all && overlayNames[i] == c.overlayNames[i]) continue;
        if (loadedTile >= 0) {
            ReportError(true, LocalizeText("タイル画像には重ねキャラチップは使えません！"), "", GetEventLocationText());
            // With the name emptied, the lines below store an empty slot and load nothing.
            c.overlayNames[i].clear();
            overlayGraphs[i] = -1;
        }
        overlayNames[i] = c.overlayNames[i];
        overlayGraphs[i] = -1;
        const std::string& name = overlayNames[i];
        if (name.empty()) continue;
        int w = 0, h = 0;
        if (graphicKind < 0) {
            if (!g.loadGraphic(1, 1, 0, name)) continue;
            overlayGraphs[i] = g.findGraphic(name);
            g.querySize(CachedGraphicHandle(overlayGraphs[i], 0), &w, &h);
            overlayHalfWidths[i] = w / 2;
            overlayDrawnHeights[i] = overlayCellHeights[i] = h;
            overlayCellWidths[i] = w;
        } else {
            // Cut into the same columns as the graphic, so that one frame number picks the
            // matching cell in both.
            if (!g.loadGraphic(columns, 4, 0, name)) {
                loadFailed = 1;
                return;
            }
            overlayGraphs[i] = g.findGraphic(name);
            g.querySize(CachedGraphicHandle(overlayGraphs[i], 0), &w, &h);
            overlayCellWidths[i] = CellSize(w, columns);
            overlayHalfWidths[i] = overlayCellWidths[i] / 2;
            overlayDrawnHeights[i] = overlayCellHeights[i] = h / 4;
        }
        // The graphic's own size: a sheet whose size is not a multiple of
        // its grid is more than its cells add up to, and an overlay of that
        // size is cut into the same cells.
        int expectedW = 0, expectedH = 0;
        g.querySize(CachedGraphicHandle(graph, 0), &expectedW, &expectedH);
        if (w != expectedW || h != expectedH) {
            ReportError(true,
                        FormatText(LocalizeText("重ねキャラチップのサイズがベースと異なります！ > 横%d 縦%d (ベース %d x %d)"),
                                   w, h, expectedW, expectedH),
                        name, GetEventLocationText());
            c.overlayNames[i].clear();
            overlayGraphs[i] = -1;
        }
    }
    c.overlaysChanged = 0;
}

// x is the middle of the sprite and y its bottom edge, both already moved by the zoom. Without
// translucency each image is drawn as one cell; with it, the cell is cut in two so that the part
// standing in the ground can have a weaker alpha than the rest.
void CharacterSprite::DrawParts(bool translucent, int32_t div, bool flashPass, int32_t x, int32_t y, int32_t z) {
    (void)div;
    const MapViewGraphics& g = g_MapViewGraphics;
    const int32_t s = Scale(), t = Tile();
    // Drawing at the image's own size needs both a screen scale of 1 and a zoom of 100.
    const bool stretched = s != 1 || z != 100;
    const int cell = CachedGraphicHandle(graph, frame);
    // Under a zoom of millions of percent the sizes and corners go beyond the
    // int range; they stop at its ends, so the sprite still covers the screen.
    auto zoomed = [z](int32_t v) { return ScaledPercent(v, z); };
    // Goes from map pixels to screen pixels, so the screen scale is applied last, after the zoom.
    auto at = [s](int64_t v) { return SaturateToInt(v * s); };
    if (!translucent) {
        auto put = [&](int handle, int32_t hw, int32_t dh) {
            if (handle == -1) return;
            if (!stretched) g.drawAt(x - hw, y - dh, handle, 1);
            else
                g.drawStretched(at(int64_t(x) - zoomed(hw)), at(int64_t(y) - zoomed(dh)), at(int64_t(x) + zoomed(hw)),
                                at(y), handle, 1);
        };
        put(cell, halfWidth, drawnHeight);
        // Overlays go on top of the graphic in slot order, so a later slot covers an earlier one.
        for (size_t i = 0; i < overlayGraphs.size(); ++i)
            if (overlayGraphs[i] != -1)
                put(CachedGraphicHandle(overlayGraphs[i], frame), overlayHalfWidths[i], overlayDrawnHeights[i]);
        return;
    }
    // Column and row of the cell, counted from 0: frame 5 in 3 columns gives u = 1, v = 1. The
    // lower limit of 1 guards the division when the pattern count made the columns 0.
    const int32_t u = (frame - 1) % std::max(1, columns), v = (frame - 1) / std::max(1, columns);
    // One part of a cell cut from the whole image: lower (the lowest T/2
    // rows) or upper (the rest).
    auto part = [&](int whole, int32_t hw, int32_t dh, int32_t cw, int32_t ch, bool lower) {
        if (whole == -1) return;
        // For cells of 32 x 48, a tile size of 32 and row 1, the lower part starts at 2 * 48 - 16
        // = 80 and is 16 rows high; the upper part starts at 48 and is 32 rows high.
        const int32_t sx = u * cw, sy = lower ? (v + 1) * ch - t / 2 : v * ch;
        const int32_t sh = lower ? t / 2 : ch - t / 2;
        if (!stretched) {
            g.drawRect(x - hw, lower ? y - t / 2 : y - dh, sx, sy, cw, sh, whole, 1);
            return;
        }
        // The stretched draw takes a whole handle and no source rectangle, so a temporary one is
        // cut out. It must be deleted after use, or each frame would leave another behind.
        const int sub = g.createSubGraph(sx, sy, cw, sh, whole);
        if (sub == -1) return;
        // The drawn height equals the cell height, so top + chz is y again. Both parts therefore
        // meet exactly at y - lift, without a gap or an overlap.
        const int32_t hz = zoomed(hw), dz = zoomed(dh), cwz = zoomed(cw), chz = zoomed(ch), lift = zoomed(t) / 2;
        const int64_t left = int64_t(x) - hz, top = int64_t(y) - dz;
        if (lower)
            g.drawStretched(at(left), at(int64_t(y) - lift), at(left + cwz), at(top + chz), sub, 1);
        else
            g.drawStretched(at(left), at(top), at(left + cwz), at(top + chz - lift), sub, 1);
        g.deleteGraph(sub);
    };
    auto all = [&](bool lower) {
        part(CachedGraphicHandle(graph, 0), halfWidth, drawnHeight, cellWidth, cellHeight, lower);
        for (size_t i = 0; i < overlayGraphs.size(); ++i)
            if (overlayGraphs[i] != -1)
                part(CachedGraphicHandle(overlayGraphs[i], 0), overlayHalfWidths[i], overlayDrawnHeights[i],
                     overlayCellWidths[i], overlayCellHeights[i], lower);
    };
    // The lower part uses the blend and the reduced alpha that Draw has set, so it has to be drawn
    // before the blend is changed for the upper part.
    all(true);
    if (flashPass) g.setDrawBlend(2, alpha);
    else g.setDrawBlend(blend + 1, alpha);
    all(false);
}

void CharacterSprite::Draw() {
    if (!character || g_MapState.mapId == -1) return;
    const MapViewGraphics& g = g_MapViewGraphics;
    LoadGraphics();
    Game_Character& c = *character;
    // Moving a sprite copies its character pointer but leaves the character pointing at the old
    // place; this brings the link up to date.
    c.sprite = this;
    if (loadFailed) return;
    g.setMaskEnabled(c.maskMode);
    const bool moving = c.IsBusy() || c.animateAsMoving == 1;
    const int32_t p = g_CharacterSettings.patternCount;
    if (loadedTile == -1 && graphicKind >= 0) {
        const int32_t d = c.direction, pat = c.pattern;
        const bool diagonal = c.eightDirectionGraphic && d % 2 != 0;
        // Straight directions 2, 4, 6, 8 give rows 0 to 3. Diagonals 1, 3, 7, 9 give the same
        // rows, but in the right half of the sheet, which is what o and os add.
        const int32_t r = !diagonal ? (d - 2) / 2 : d < 5 ? (d - 1) / 2 : (d - 3) / 2;
        const int32_t o = diagonal ? columns / 2 : 0, os = diagonal ? shadowColumns / 2 : 0;
        shadowFrame = r * shadowColumns + os + pat + 1;
        // Kind 1 keeps a standing cell in front of its walking patterns. With 8 columns, direction
        // 6 (row 2) and pattern 1, the frame is 17 standing and 2 * 8 + 1 + 2 = 19 moving. Kind 2
        // instead has a second set of p patterns for moving.
        if (graphicKind == 1) frame = r * columns + o + (moving ? pat + 2 : 1);
        else if (graphicKind == 2) frame = r * columns + o + pat + 1 + (moving ? p : 0);
        else frame = r * columns + o + pat + 1;
        // Replaces the chosen cell, but not the shadow's; 0 means nothing is forced, and a number
        // past the cells is ignored.
        if (c.forcedPattern >= 1 && c.forcedPattern < CachedGraphicHandleCount(graph)) frame = c.forcedPattern;
    } else if (loadedTile == -1 && graphicKind == -1) {
        frame = 1;
    }
    const Game_MapState& m = g_MapState;
    screenX = c.GetScreenX(true) + m.shakeOffsetX;
    screenY = c.GetScreenY(true) + m.shakeOffsetY;
    // Holds no jump or lift, so the shadow stays on the ground while the graphic rises.
    baseY = c.GetScreenBaseY() + m.shakeOffsetY;

    const int32_t a = std::min<int32_t>(c.opacity, 255 - g_GameIni.SoftModeFlag);
    const int64_t target = c.opacityChangeTarget, start = c.opacityChangeStart;
    // The change is added to the opacity and its frames count down, so it runs from start to
    // target. With start 0, target -100 and 10 of 20 frames left, the sum is a - 100 + 50 = a -
    // 50.
    alpha = int32_t(std::clamp<int64_t>(
        a + target - (target - start) * c.opacityChangeFrames / std::max(1, c.opacityChangeLength), INT32_MIN,
        INT32_MAX));
    if (alpha == 0) return;
    // A character that is jumping or lifted is above the ground, so it is not dimmed by it.
    const bool translucent = m.IsOnTranslucentChips(c.x, c.y) && c.jumpFrames == 0 && c.heightOffset <= 0;
    // The lower part gets a third of the alpha: 255 becomes 85. DrawParts restores the full alpha
    // for the upper part.
    const int32_t div = translucent ? 3 : 1;
    blend = c.blendMode;
    switch (blend) {
    case 0:
        if (alpha == 255 && !translucent) g.setDrawBlend(0, 255);
        else g.setDrawBlend(1, alpha / div);
        break;
    case 1: g.setDrawBlend(2, alpha / div); break;
    case 2: g.setDrawBlend(3, alpha / div); break;
    case 3: g.setDrawBlend(11, alpha / div); break;
    default: break;
    }
    // Tested before the shadow is drawn, so a character without a usable cell shows no shadow
    // either.
    if (graph < 0 || graph >= g.graphicCount() || frame < 0 || frame >= CachedGraphicHandleCount(graph)) return;

    const int32_t z = m.zoom.currentPercent, cx = m.zoom.currentX, cy = m.zoom.currentY;
    const int32_t t = Tile(), s = Scale();
    // A position moved away from the centre by the zoom, held to the int
    // range (the zoom percent is a game's own number and may be huge).
    auto moved = [z](int32_t v, int32_t centre) {
        // At a zoom of 200 percent with the centre at 160, a position of 200 moves by 40 * 100 /
        // 100 to 240.
        return SaturateToInt(v + int64_t(TruncToInt((double(v) - centre) * (double(z) - 100) / 100)));
    };
    const int32_t x = moved(screenX, cx);
    int32_t y = moved(screenY, cy);
    int32_t b = moved(baseY, cy);
    auto zoomed = [z](int32_t v) { return ScaledPercent(v, z); };
    const int32_t cw = zoomed(cellWidth), ch = zoomed(cellHeight);
    // Skips what lies wholly outside the screen, with a tile to spare. The upper edge is tested
    // with the ground line and four tiles, so a tall sprite whose feet are above the screen is not
    // dropped too soon.
    if (int64_t(x) + cw < -t || int64_t(x) - cw > ScreenWidth / s + t || b < -4 * t ||
        int64_t(y) - ch > ScreenHeight / s + t)
        return;
    // Added after the zoom, so it is not scaled, and to both lines alike, so the shadow keeps its
    // place under the feet.
    y = SaturateToInt(int64_t(y) + g_SystemState.spriteDrawOption);
    b = SaturateToInt(int64_t(b) + g_SystemState.spriteDrawOption);

    if (shadowGraph != -1) {
        // The shadow sheet may have fewer cells than the frame asks for; the nearest cell it has
        // is used.
        shadowFrame = std::max(1, std::min(shadowFrame, CachedGraphicHandleCount(shadowGraph) - 1));
        if (g_CharacterSettings.shadows == 1) {
            const int32_t sw = zoomed(shadowHalfWidth), sh = zoomed(shadowHeight);
            const int32_t lift = std::max(0, c.heightOffset);
            // The shadow shrinks as the lift grows, but keeps part of its width. With a half width
            // of 16 and a lift of 40, m1 is min(12, 10) = 10, so 32 pixels become 12, and m2 is
            // min(8, 5) = 5.
            const int64_t m1 = std::min<int64_t>(4 * int64_t(sw) / 5, lift / 4), m2 = std::min(sw / 2, lift / 8);
            const int cell = CachedGraphicHandle(shadowGraph, shadowFrame);
            auto at = [s](int64_t v) { return SaturateToInt(v * s); };
            if (cell != -1)
                g.drawStretched(at(int64_t(x) - sw + m1), at(int64_t(b) - sh + m2), at(int64_t(x) + sw - m1),
                                at(int64_t(b) - m2), cell, 1);
        }
    }

    const FlashAdd flash = ComputeFlash(c);
    // The scale cannot pass 255, so this pass can only darken: an add of -127 gives 128, an add of
    // 127 leaves 255. What a positive add brings is drawn by the second pass, with the add itself
    // as the scale.
    if (flash.active)
        g.setDrawColorScale(std::min(255, 255 + flash.add[0]), std::min(255, 255 + flash.add[1]),
                            std::min(255, 255 + flash.add[2]));
    DrawParts(translucent, div, false, x, y, z);
    if (flash.active) {
        g.setDrawBlend(2, 255);
        g.setDrawColorScale(std::min(255, flash.add[0]), std::min(255, flash.add[1]), std::min(255, flash.add[2]));
        DrawParts(translucent, div, true, x, y, z);
        g.restoreToneBrightness();
    }
}

// Goes through the same tests for change as a draw, so a sprite whose graphic is still current
// loads nothing.
void ReloadCharacterSprite(Game_Character& character) {
    if (character.sprite) character.sprite->LoadGraphics();
}
