/*
 * Draws the three tile layers of a map in passes: pass 1 draws one map row per call, the other
 * passes walk the visible rows. Pass 0 has to come first, because it brings the origin into the
 * map, applies the screen shake and clears the table of drawn layers; a later pass goes on in a
 * cell where that table says the last one stopped. A cell's values become pieces, pieces under
 * opaque ones are dropped, and the rest is drawn or, in an unscaled pass 0, put into a plan. A
 * plan equal to the kept one can be answered with the kept picture instead of its draws. With tile
 * mode 1 a cell value names a whole image of its own, drawn by a parallel path without plans.
 */
#include "engine/map/tile_map_view.h"
#include "data/text_utils.h"
#include "engine/map/game_map_state.h"
#include "engine/map/map_view_graphics.h"
#include "engine/messages/localize.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/error_report.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "engine/state/int_range.h"
#include <algorithm>

namespace {

// GatherCell passes over values above this one. Autotile values begin at 200000, and the part
// above the hundred thousands is the slot plus 2: 3299999 / 100000 - 2 is slot 30.
constexpr int32_t kLargestAutotileValue = 3300000;
// The one negative value that GatherCell skips without asking for an error report.
constexpr int32_t kBlockingTile = -33;
// The view that drew last, not owned. It is null until a draw gets past its early returns, and
// GetAutotilePieces below then answers 0.
TileMapView* currentView = nullptr;

// The fallbacks of 32 and 1 keep both values above zero, as they are used as divisors throughout.
int32_t Tile() { return TileSize > 0 ? TileSize : 32; }
int32_t Scale() { return ScreenScale > 0 ? ScreenScale : 1; }

// The value of a layer at a map cell, or the empty tile outside the layer.
int32_t CellValue(const Game_MapState& m, int layer, int32_t x, int32_t y) {
    // Cells are stored column first, and a column's own length is checked. The test for negative
    // values must come before the casts to size_t, which would turn -1 into a huge index. The
    // layer is not checked here, so callers pass 0 to 2.
    const MapLayer& l = m.mapData.layers[layer];
    if (x < 0 || y < 0 || size_t(x) >= l.size() || size_t(y) >= l[size_t(x)].size()) return kEmptyTile;
    return l[size_t(x)][size_t(y)];
}

// Floor-free modulo that always lands in 0 .. n - 1.
int32_t Wrap(int64_t v, int32_t n) {
    // The remainder of C++ takes the sign of the dividend: -1 % 20 is -1 and becomes 19 here. n
    // must be above zero; the draw methods return early on a map without width or height.
    int64_t r = v % n;
    return int32_t(r < 0 ? r + n : r);
}

} // namespace

TileMapView* CurrentTileView() { return currentView; }

// A view without a source of its own falls back to the global map state.
Game_MapState& TileMapView::Map() const { return layerSource ? *layerSource : g_MapState; }

// Puts the view into its starting state and loads its images. The layer source is set first
// because the sizes and the loading below read the map through it.
void TileMapView::Construct() {
    layerSource = &g_MapState;
    loadedBaseImage.clear();
    loadedAutotileImages.assign(kAutotileSlots, std::string());
    baseImage = -1;
    std::fill(std::begin(autotileImageIds), std::end(autotileImageIds), -1);
    std::fill(std::begin(autotileFrames), std::end(autotileFrames), 0);
    std::fill(std::begin(autotilePieceColumns), std::end(autotilePieceColumns), 0);
    std::fill(std::begin(autotileLoaded), std::end(autotileLoaded), false);
    chipPriorities.assign(Map().chipFlags.size(), 0);
    drawnLayers = DrawnLayerTable{};
    // Comes after the names and ids are reset, since it loads the images and fills them in again.
    RefreshChipFlags();
    originX = originY = 0;
    animationFrame = 0;
    planning_ = false;
    prepared_ = PreparedPass{};
    plan_.clear();
    keptPlan_.clear();
    // Without a held picture the next pass has to make its draws.
    keptPixels_ = DuZiz::DrawAreaPixels{};
}

// Loads the images first, as that can lengthen the chip flags, then derives a priority per chip.
// Bit 0x10 wins over 0x100: flags 0x110 give 2, 0x100 gives 1, neither gives 0. A chip is drawn in
// the first pass whose number is not below its priority. The table grows but does not shrink.
void TileMapView::RefreshChipFlags() {
    LoadTilesetImages();
    const std::vector<int32_t>& flags = Map().chipFlags;
    if (chipPriorities.size() < flags.size()) chipPriorities.resize(flags.size());
    for (size_t i = 0; i < flags.size(); ++i)
        chipPriorities[i] = (flags[i] & 0x10) ? 2 : (flags[i] & 0x100) ? 1 : 0;
}

// Fills the image tables for the current tile mode: one image per chip with its animation frames
// in mode 1, otherwise one base sheet and the autotiles. Clearing the report flag lets a wrong
// tile number be reported once more after a reload.
void TileMapView::LoadTilesetImages() {
    const MapViewGraphics& g = g_MapViewGraphics;
    Game_MapState& m = Map();
    const int32_t t = Tile();
    negativeReported_ = false;
    if (g_SystemState.tileMode == 1) {
        Game_SystemState& s = g_SystemState;
        const size_t count = s.chipImageNames.size();
        // Id 0 marks an image that is not there; an entry skipped by the loop keeps it, and
        // DrawChipImageRow passes over it.
        chipImageWholeIds.assign(count, 0);
        chipImageFrames.assign(count, {});
        s.chipImageSizes.resize(count, 0);
        for (size_t i = 0; i < count; ++i) {
            const std::string& name = s.chipImageNames[i];
            const int32_t frames = i < s.chipFrameCounts.size() ? std::max(1, s.chipFrameCounts[i]) : 1;
            if (name.empty() || !g.loadGraphic(1, frames, 0, name)) continue;
            const std::vector<int>* e = g.graphicEntry(g.findGraphic(name));
            if (!e || e->empty()) continue;
            // The first handle of a cache entry stands for the whole image and the frames follow
            // it. The tile mode counts the same way when it asks for handle v + 1.
            chipImageWholeIds[i] = (*e)[0];
            chipImageFrames[i].assign(e->begin() + 1, e->end());
            int w = 0, h = 0;
            if (!chipImageFrames[i].empty()) g.querySize(chipImageFrames[i][0], &w, &h);
            // Width and height share one number: 64 x 96 becomes 640096. DrawChipImageRow takes it
            // apart with / 10000 and % 10000, so the height has to stay below 10000.
            s.chipImageSizes[i] = w * 10000 + h;
        }
        return;
    }
    // DrawLayers compares this name with the map's to notice a new tileset. It is noted even when
    // the load below fails, so a missing image is not loaded again at each draw.
    loadedBaseImage = m.baseTileImage;
    for (int i = 0; i < kAutotileSlots; ++i)
        loadedAutotileImages[size_t(i)] = size_t(i) < m.autotileImages.size() ? m.autotileImages[size_t(i)] : "";
    baseImage = -1;
    if (!loadedBaseImage.empty() && g.loadGraphic(t, t, 1, loadedBaseImage)) {
        baseImage = g.findGraphic(loadedBaseImage);
        int w = 0, h = 0;
        g.querySize(CachedGraphicHandle(baseImage, 0), &w, &h);
        // The base sheet is eight tiles wide, 256 pixels for tiles of 32. A wrong width is
        // reported, and the loading goes on with the sheet as it is.
        if (w != 8 * t) {
            ReportError(true,
                        FormatText(LocalizeText("基本タイルセットの横サイズが%dピクセルになっていません！ => 横%dピクセル"),
                                   8 * t, w),
                        LocalizeText("このままでは強制終了の可能性があります。"),
                        LocalizeText("「タイルセット設定」で適切なタイル用ファイルを選択してください"));
        }
        // Flags 0 to 31 come before those of the base sheet, which has eight chips a row: a sheet
        // 320 pixels high with tiles of 32 needs 32 + 80 = 112. Missing flags are added as 0 and
        // existing ones stay.
        const size_t needed = size_t(32 + 8 * std::max(0, h / t));
        if (m.chipFlags.size() < needed) m.chipFlags.resize(needed, 0);
    }
    for (int i = 0; i < kAutotileSlots; ++i) {
        const std::string& name = loadedAutotileImages[size_t(i)];
        autotileImageIds[i] = -1;
        autotileFrames[i] = 0;
        autotilePieceColumns[i] = 0;
        // Set from the name alone. If the load fails, the frame count stays 0 and GatherCell skips
        // the autotile for that reason.
        autotileLoaded[i] = !name.empty();
        if (name.empty()) continue;
        if (!g.loadGraphic(t / 2, t / 2, 1, name)) continue;
        autotileImageIds[i] = g.findGraphic(name);
        int w = 0, h = 0;
        g.querySize(CachedGraphicHandle(autotileImageIds[i], 0), &w, &h);
        // Frames are one tile wide and pieces half a tile. With tiles of 32, a width of 96 gives 3
        // frames and 6 piece columns, but 112 gives 3 frames and 7 columns, so the columns can't
        // be worked out from the frames and are kept as well.
        autotileFrames[i] = w / t;
        autotilePieceColumns[i] = w / std::max(1, t / 2);
        if (w < t || h < 5 * t) {
            ReportError(true,
                        FormatText(LocalizeText("オートタイル「%s」が既定値より小さいサイズです！ => 横%d x 縦%dピクセル(既定 %d x %d)"),
                                   name.c_str(), w, h, t, 5 * t),
                        LocalizeText("このままでは強制終了の可能性があります。"),
                        LocalizeText("「タイルセット設定」で適切なタイル用ファイルを選択してください"));
        }
    }
}

// A chip outside the table has priority 0 and so belongs to the first pass.
int32_t TileMapView::PriorityOf(int32_t chip) const {
    return chip >= 0 && size_t(chip) < chipPriorities.size() ? chipPriorities[size_t(chip)] : 0;
}

// Works out which columns and rows of tiles the view needs, counted from the origin's tile, with
// exclusive ends. The margins turn a negative column or row into a table index from 0. The zoom
// percentage must be above zero because the zoom branch divides by it; callers check that first. A
// negative range mode takes fixed numbers.
bool TileMapView::ComputeRange(TileRange& r, bool zoomWay) const {
    const ZoomState& zoom = Map().zoom;
    const int32_t t = Tile(), s = Scale();
    const int32_t wg = ScreenWidth / s, hg = ScreenHeight / s;
    const int32_t mode = g_SystemState.tileRangeMode;
    if (zoomWay || mode >= 1) {
        // k is the spare edge in tiles, larger when zoomed out: 1 from 100 percent up, 2 at 50
        // percent.
        const int32_t z = zoom.currentPercent, zc = std::min(z, 100), k = 100 / zc;
        auto axis = [&](int32_t centre, int32_t screen, int32_t minMargin, int32_t& start, int32_t& end,
                        int32_t& margin) {
            // Projects the screen's edges back through the zoom. With a screen of 320, tiles of
            // 32, centre 160 and 50 percent, the start is -5 - 2 = -7. The end is 15 + 6 = 21, and
            // as 320 - 336 + 32 = 16 is still 1 or more, it grows by 3 to 24.
            start = int32_t((int64_t(z - 100) * centre / t) / z) - k;
            end = int32_t(((int64_t(screen) - centre) * 100 / z + centre) / t) + 300 / zc;
            if (screen - int64_t(t) * z * end / 100 + 32 >= 1) end += 1 + k;
            // Bounds the work at small zooms by cutting evenly around the middle: -100 to 100
            // becomes -75 to 75, and the last line of this lambda shortens that to 74, which is
            // 149 tiles.
            if (end - start >= 150) {
                const int32_t m = (end + start) / 2;
                start = m - 75;
                end = m + 75;
            }
            // Taken after the cut, so that the first tile lands on index 0 or above: a start of -7
            // gives a margin of 7.
            margin = std::max(-start, minMargin);
            end = std::min(end, start + 149);
        };
        axis(zoom.currentX, wg, 1, r.colStart, r.colEnd, r.colMargin);
        axis(zoom.currentY, hg, 2, r.rowStart, r.rowEnd, r.rowMargin);
    } else if (mode == 0) {
        r.rowStart = r.colStart = -1;
        r.colMargin = 1;
        r.rowMargin = 2;
        // A height of 240 with tiles of 32 gives 7 + 1 + 1 = 9 rows, the last 1 for the part row.
        // The check after it adds a row if the end would lie less than 32 pixels beyond the
        // screen: 240 - 288 + 32 is -16, so 9 stays.
        r.rowEnd = hg / t + 1 + (hg % t > 0 ? 1 : 0);
        if (hg - r.rowEnd * t + 32 >= 1) ++r.rowEnd;
        r.colEnd = wg / t + 1 + (wg % t > 0 ? 1 : 0);
        if (wg - r.colEnd * t + 32 >= 1) ++r.colEnd;
    } else {
        r = TileRange{-1, 21, -1, 16, 1, 2};
    }
    return true;
}

// Draws a piece at its unscaled position, or as a stretched rectangle when the window scale or the
// map zoom calls for it.
void TileMapView::DrawPiece(int x, int y, int size, int graph) const {
    const MapViewGraphics& g = g_MapViewGraphics;
    const int32_t s = Scale(), z = Map().zoom.currentPercent;
    if (s == 1 && z == 100) {
        g.drawAt(x, y, graph, 1);
        return;
    }
    const double zx = Map().zoom.currentX, zy = Map().zoom.currentY;
    auto toWindow = [&](double v, double centre) {
        // Scales to window pixels first and then moves the point away from the zoom centre. With
        // scale 2, 150 percent and centre 100, position 120 becomes 240 + (240 - 200) * 0.5 = 260.
        const double w = v * s;
        return w + (w - centre * s) * (z - 100) / 100.0;
    };
    // Both edges go through the same formula instead of adding a scaled size, so a piece ends
    // exactly where its neighbour begins, also after truncation. In smooth drawing the lower edge
    // reaches half a scaled pixel further and overlaps the row below.
    const double x1 = toWindow(x, zx), y1 = toWindow(y, zy);
    const double x2 = toWindow(x + size, zx), y2 = toWindow(y + size, zy);
    if (g_SystemState.smoothDrawing == 1)
        g.drawStretchedFloat(float(x1), float(y1), float(x2), float(y2 + 0.5 * s * z / 100.0), graph, 1);
    else
        g.drawStretched(TruncToInt(x1), TruncToInt(y1), TruncToInt(x2), TruncToInt(y2), graph, 1);
}

// Visits the columns of one view row and hands over the view column, the map cell wrapped into the
// map, the unscaled screen position and a reference to the cell's entry of the drawn-layer table,
// which the visitor may change. The caller has already checked that the row is on the map and fits
// the table. Columns beside a map that doesn't loop are skipped.
template <class Visit>
void TileMapView::ForEachCell(int32_t r, const TileRange& range, Visit&& visit) {
    const Game_MapState& m = Map();
    const int32_t t = Tile(), w = m.GetWidth(), h = m.GetHeight();
    const int32_t mapRow = originY / t + r;
    const int32_t cellY = Wrap(int64_t(mapRow) + 100LL * h, h);
    // Division and remainder both truncate toward zero, so they fit together for a negative origin
    // too. Origin 40 with tiles of 32 puts row 0 on map row 1 at y -8; origin -8 puts row 0 at y 8
    // and row -1 at y -24.
    const int32_t y = r * t - originY % t;
    int32_t* const drawnRow = drawnLayers.Row(r + range.rowMargin);
    for (int32_t c = range.colStart; c < range.colEnd; ++c) {
        const int32_t mapCol = originX / t + c;
        if (!m.loopX && (mapCol < 0 || mapCol >= w)) continue;
        const int32_t cellX = Wrap(int64_t(mapCol) + 100LL * w, w);
        const int32_t x = c * t - originX % t;
        int32_t& drawn = drawnRow[std::clamp(c + range.colMargin, 0, kViewTableSize - 1)];
        visit(c, cellX, cellY, x, y, drawn);
    }
}

// Visits the rows of the range that a pass may draw. Rows beside a map that doesn't loop are
// skipped, while a row that doesn't fit the drawn-layer table ends the walk.
template <class Visit>
void TileMapView::ForEachRow(const TileRange& range, Visit&& visit) const {
    const Game_MapState& m = Map();
    const int32_t t = Tile(), h = m.GetHeight();
    for (int32_t r = range.rowStart; r < range.rowEnd; ++r) {
        const int32_t mapRow = originY / t + r;
        if (!m.loopY && (mapRow < 0 || mapRow >= h)) continue;
        if (r + range.rowMargin < 0 || r + range.rowMargin >= kViewTableSize) return;
        visit(r);
    }
}

// Collects the pieces of one cell from layer `from` upward, lowest first, and notes in `drawn` the
// last layer taken. The first layer with a priority above the pass ends the cell, even if higher
// layers would qualify; otherwise those would be drawn before the one below them. Returns -1 when
// done, or the layer holding a wrong negative value that is still to be reported.
int TileMapView::GatherCell(int pass, int32_t cellX, int32_t cellY, int32_t x, int32_t y, int32_t baseCells,
                            int from, int32_t& drawn, Piece* pieces, int& count) {
    const Game_MapState& m = Map();
    const int32_t t = Tile();
    for (int layer = from; layer <= 2; ++layer) {
        const int32_t v = CellValue(m, layer, cellX, cellY);
        if (v >= 100000) {
            const int32_t k = v / 100000;
            // Tested before the checks for a usable autotile, so a layer of higher priority holds
            // back those above it even when its image is absent.
            if (PriorityOf(k - 1) > pass) break;
            const int32_t slot = k - 2;
            if (v > kLargestAutotileValue || k == 1 || slot >= kAutotileSlots || !autotileLoaded[slot]) continue;
            const int32_t n = autotileFrames[slot];
            if (n <= 0) continue;
            drawn = layer;
            // The pieces of a variant's frame lie in its two rows of pieces
            // at columns 2f and 2f + 1, counted in the rows as the cache cut
            // them (an image half a tile wider than its frames has one piece
            // more in each).
            const int32_t f = animationFrame % n, row2 = autotilePieceColumns[slot], half = t / 2;
            // The digits choose a variant for each quarter, in the order top left, top right,
            // bottom left, bottom right. 203121 is slot 0 with variants 3, 1, 2 and 1.
            const int32_t d0 = (v % 100000) / 1000, d1 = v / 100 % 10, d2 = v / 10 % 10, d3 = v % 10;
            // For those variants with 6 piece columns and frame 1, the pieces are 2*3*6 + 2 = 38,
            // 15, 5*6 + 2 = 32 and 21. One is added further down because handle 0 is the whole
            // image.
            const int32_t cells[4] = {2 * d0 * row2 + 2 * f, 2 * d1 * row2 + 2 * f + 1,
                                      (2 * d2 + 1) * row2 + 2 * f, (2 * d3 + 1) * row2 + 2 * f + 1};
            const int32_t px[4] = {x, x + half, x, x + half}, py[4] = {y, y, y + half, y + half};
            std::vector<PieceFacts>& facts = autotileFacts_[slot];
            for (int q = 0; q < 4; ++q) {
                const int32_t k = cells[q] + 1;
                const int graph = CachedGraphicHandle(autotileImageIds[slot], k);
                if (graph == -1) continue;
                if (facts.size() <= size_t(k)) facts.resize(size_t(k) + 1);
                // A piece holds the facts vector and an index, not the address of an entry,
                // because a later piece may make the vector grow and move its entries.
                pieces[count++] = Piece{px[q], py[q], half, graph, &facts, size_t(k)};
            }
        } else if (v >= 0 && v < baseCells) {
            // Flags of base chips start at 32, after those of the autotiles. A number beyond the
            // sheet falls through this branch and leaves the layer undrawn.
            if (PriorityOf(v + 32) > pass) break;
            drawn = layer;
            const int graph = CachedGraphicHandle(baseImage, v + 1);
            if (graph == -1) continue;
            if (baseFacts_.size() <= size_t(v)) baseFacts_.resize(size_t(v) + 1);
            pieces[count++] = Piece{x, y, t, graph, &baseFacts_, size_t(v)};
        } else if (v < 0 && v != kBlockingTile && !negativeReported_) {
            return layer;
        }
    }
    return -1;
}

// Draws or plans one row. A cell is normally gathered in one go; a wrong tile number splits it
// into the layers before and after the report.
void TileMapView::DrawRow(int pass, int32_t r, const TileRange& range, int32_t baseCells) {
    const Game_MapState& m = Map();
    const int32_t t = Tile();
    ForEachCell(r, range, [&](int32_t c, int32_t cellX, int32_t cellY, int32_t x, int32_t y, int32_t& drawn) {
        Piece pieces[12];   // at most three layers of four quarters
        // Starts above the last layer an earlier pass took. Layers skipped as empty do not move
        // that mark; they are looked at again and skipped again.
        for (int from = drawn + 1;;) {
            int count = 0;
            const int stop = GatherCell(pass, cellX, cellY, x, y, baseCells, from, drawn, pieces, count);
            DrawCell(pieces, count);
            if (stop < 0) break;
            // Reported once: the report waits for the player, and the
            // cell comes back every frame. What the cell drew so far went
            // first; what the library said before is asked again after it.
            if (planning_) {
                DrawPlan();
                plan_.clear();
                // What is planned from here on is just the rest of the pass. It must not be
                // compared with a kept plan or kept as if it were the whole.
                planKeyable_ = false;
            }
            negativeReported_ = true;
            ReportError(true, LocalizeText("【エラー】"),
                        LocalizeText("存在しないタイル番号でマップを表示しています、指定箇所を今使用中のチップで上書きしてください"),
                        FormatText(LocalizeText("　=>　タイルID %d 　座標(レイヤー%d X:%d Y:%d)"),
                                   CellValue(m, stop, cellX, cellY), stop + 1, originX / t + c, originY / t + r));
            ++drawCall_;
            from = stop + 1;
        }
    });
}

// Looks up what the library says about a piece's graphic, asking once per draw call: an entry with
// another call number is out of date. Coverage is -1 when the size can't be had; callers take 1 or
// more as setting every pixel of the rectangle, and 2 as fit for an opaque copy.
const TileMapView::PieceFacts& TileMapView::FactsOf(Piece& piece, bool examine) {
    const MapViewGraphics& g = g_MapViewGraphics;
    PieceFacts& f = (*piece.facts)[piece.index];
    if (f.call != drawCall_) {
        f.call = drawCall_;
        f.width = f.height = 0;
        f.examined = false;
        f.stamped = 0;
        f.coverage = g.querySize(piece.graph, &f.width, &f.height) == 0 ? g.drawCoverage(piece.graph, 1, 0) : -1;
    }
    // The second form of the question is put at most once a call, when the caller wants it and the
    // first answer was 0.
    if (examine && !f.examined && f.coverage == 0) {
        f.examined = true;
        f.coverage = g.drawCoverage(piece.graph, 1, 1);
    }
    return f;
}

void TileMapView::DrawCell(Piece* pieces, int count) {
    // A piece inside the rectangle of a later one that sets every pixel
    // of it alone is never seen: the pieces of a cell are drawn one after
    // the other, each touching its own rectangle only. A piece without key
    // colour or alpha in it is drawn as the opaque copy it amounts to.
    // Only unscaled draws are compared.
    bool hidden[12] = {};
    // The rectangles compared below are made from graphic sizes, which match what lands on the
    // screen only without scale and zoom.
    const bool unscaled = Scale() == 1 && Map().zoom.currentPercent == 100;
    if (count >= 2 && unscaled) {
        auto inside = [&](Piece& a, Piece& b) {
            const PieceFacts &fa = FactsOf(a, false), &fb = FactsOf(b, false);
            // A quarter of 16 pixels at (16, 0) lies inside a tile of 32 at (0, 0), as 32 <= 32
            // and 16 <= 32.
            return a.x >= b.x && a.y >= b.y && int64_t(a.x) + fa.width <= int64_t(b.x) + fb.width &&
                   int64_t(a.y) + fa.height <= int64_t(b.y) + fb.height;
        };
        // Works from the top piece down. A piece that is hidden itself may still hide others,
        // since what lies inside it also lies inside the one covering it.
        for (int k = count - 1; k >= 1; --k) {
            bool candidate = false;
            // Compares nominal sizes first, so that a graphic's coverage is examined only if a
            // visible piece below could fit under it.
            for (int j = 0; j < k && !candidate; ++j) candidate = !hidden[j] && pieces[j].size <= pieces[k].size;
            if (!candidate || FactsOf(pieces[k], true).coverage < 1) continue;
            for (int j = 0; j < k; ++j)
                if (!hidden[j] && FactsOf(pieces[j], false).coverage >= 0 && inside(pieces[j], pieces[k]))
                    hidden[j] = true;
        }
    }
    for (int i = 0; i < count; ++i) {
        if (hidden[i]) continue;
        const Piece& p = pieces[i];
        const int transparent = unscaled && FactsOf(pieces[i], true).coverage == 2 ? 0 : 1;
        if (planning_) {   // unscaled only
            PieceFacts& f = (*p.facts)[p.index];
            // 0 means not asked yet, 1 a stamp was obtained, -1 it was refused. Without a stamp a
            // changed graphic could not be told from the old one, so the plan can't be compared
            // with another.
            if (f.stamped == 0) f.stamped = g_MapViewGraphics.pixelStamp(p.graph, &f.stamp) == 0 ? 1 : -1;
            if (f.stamped < 0) planKeyable_ = false;
            plan_.push_back(PlannedDraw{p.x, p.y, p.graph, transparent, f.coverage, f.width, f.height, f.stamp});
        } else if (transparent == 0) {
            g_MapViewGraphics.drawAt(p.x, p.y, p.graph, 0);
        } else {
            DrawPiece(p.x, p.y, p.size, p.graph);
        }
    }
}

void TileMapView::DrawPlan() {
    const MapViewGraphics& g = g_MapViewGraphics;
    for (const PlannedDraw& d : plan_) g.drawAt(d.x, d.y, d.graph, d.transparent);
}

// The drawing area counts as well as the draws, because the same draws clipped to another area
// leave another picture.
bool TileMapView::PlanLikeKept() const {
    return planKeyable_ && std::equal(planArea_, planArea_ + 4, keptArea_) && plan_ == keptPlan_;
}

// Puts a finished plan on the screen. A plan like the kept one is answered with the kept picture
// if there is one. If there is none, or putting it back fails, the draws are made. A new plan is
// drawn and becomes the kept one, so a picture is taken at the earliest when the same plan comes a
// second time.
void TileMapView::FinishPlan(const TileRange& range, bool same) {
    const MapViewGraphics& g = g_MapViewGraphics;
    if (same && keptPixels_.held) {
        if (g.putBackDrawArea(keptPixels_) == 0) return;
        keptPixels_.held = false;
    }
    DrawPlan();
    if (same) {
        // A plan with gaps must not be kept as a picture: what was behind the tiles would be in it
        // and would come back unchanged later.
        if (!keptPixels_.held && PlanHidesArea(range)) g.keepDrawArea(&keptPixels_);
        return;
    }
    keptPixels_.held = false;
    keptPlan_.clear();
    // The swap hands over the list without copying it. A plan that can't be compared leaves the
    // kept list empty.
    if (planKeyable_) keptPlan_.swap(plan_);
    std::copy(planArea_, planArea_ + 4, keptArea_);
}

// Tells whether the plan's draws that set every pixel cover the whole drawing area, by marking
// squares of half a tile. Autotile quarters have that size and base tiles are two squares wide. It
// may answer false for an area that is covered, but a true answer means no square was left open.
bool TileMapView::PlanHidesArea(const TileRange& range) const {
    const int64_t t = Tile(), half = t / 2;
    const int64_t left = planArea_[0], top = planArea_[1], right = planArea_[2], bottom = planArea_[3];
    if (half <= 0 || left >= right || top >= bottom) return false;
    // Plain division rounds toward zero, but squares left of or above the grid's start need
    // rounding down: -5 over 2 has to give -3, not -2.
    auto floorDiv = [](int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); };
    auto ceilDiv = [&](int64_t a, int64_t b) { return -floorDiv(-a, b); };
    // The half-tile squares of the pass's cell grid the area touches.
    const int64_t gx = int64_t(range.colStart) * t - originX % t, gy = int64_t(range.rowStart) * t - originY % t;
    // With tiles of 32, first column -1 and origin 8, the grid starts at -40. An area from 0 to
    // 320 then touches squares 2 to 22, 21 columns.
    const int64_t sx0 = floorDiv(left - gx, half), sx1 = ceilDiv(right - gx, half);
    const int64_t sy0 = floorDiv(top - gy, half), sy1 = ceilDiv(bottom - gy, half);
    const int64_t cols = sx1 - sx0, rows = sy1 - sy0;
    if (cols <= 0 || rows <= 0 || cols > 4 * kViewTableSize || rows > 4 * kViewTableSize) return false;
    std::vector<uint8_t> covered(size_t(cols * rows), 0);
    for (const PlannedDraw& d : plan_) {
        if (d.coverage < 1) continue;
        // The squares lying wholly inside the draw's rectangle.
        const int64_t x0 = std::max(ceilDiv(d.x - gx, half), sx0);
        // Starts round up and ends round down, so a partly covered square stays open. Two draws
        // that cover half of it each don't close it.
        const int64_t x1 = std::min(floorDiv(d.x + int64_t(d.width) - gx, half), sx1);
        const int64_t y0 = std::max(ceilDiv(d.y - gy, half), sy0);
        const int64_t y1 = std::min(floorDiv(d.y + int64_t(d.height) - gy, half), sy1);
        for (int64_t y = y0; y < y1; ++y)
            for (int64_t x = x0; x < x1; ++x) covered[size_t((y - sy0) * cols + (x - sx0))] = 1;
    }
    return std::find(covered.begin(), covered.end(), 0) == covered.end();
}

// Draws one pass. `row` is a map row and is used by pass 1 alone. Pass 0 changes the origin in
// place, so the caller must set the origin anew before it, or the shake would add up from frame to
// frame.
void TileMapView::DrawLayers(int pass, int32_t row) {
    const MapViewGraphics& g = g_MapViewGraphics;
    Game_MapState& m = Map();
    if (g.maskInUse()) g.setMaskEnabled(g_SystemState.mapMaskSetting);
    if (g_SystemState.tileMode == 1) {
        DrawChipImageLayers(pass, row);
        return;
    }
    if (loadedBaseImage != m.baseTileImage) RefreshChipFlags();
    // ComputeRange divides by the percentage, so this check has to come before it.
    if (m.zoom.currentPercent <= 0) return;
    const int32_t t = Tile(), w = m.GetWidth(), h = m.GetHeight();
    if (w <= 0 || h <= 0) return;
    // The first handle is the whole sheet and not a cell; the lower limit covers a sheet that
    // isn't loaded.
    const int32_t baseCells = std::max(0, CachedGraphicHandleCount(baseImage) - 1);
    currentView = this;
    const int32_t heightPixels = h * t;
    if (pass == 0) {
        // With a map 480 pixels high, -40 becomes 440. The shake is taken off after the wrap, so
        // the origin may end slightly below zero, which the row and column arithmetic allows for.
        if (originY < 0) originY += heightPixels;
        originY %= heightPixels;
        originX -= m.shakeOffsetX;
        originY -= m.shakeOffsetY;
    } else {
        originY %= heightPixels;
    }
    animationFrame = m.updateCounter / 20;
    g.setDrawBlend(0, 255);
    const PreparedPass prepared = prepared_;
    // A prepared plan is released whether or not it is used, so it serves the next call or none.
    // It is taken only if no draw call came between and the shaken origin and update counter still
    // match.
    prepared_.held = false;
    const bool mayTakePrepared = pass == 0 && prepared.held && prepared.call == drawCall_ &&
                                 prepared.originX == originX && prepared.originY == originY &&
                                 prepared.updateCounter == m.updateCounter;
    // The library's answers hold for this call only: nothing but these
    // draws runs until it returns.
    ++drawCall_;

    int32_t* stored = g_EngineState.visibleRange;
    TileRange range;
    // A stored range is used as it is. A new zoom or screen size shows in it only after the first
    // entry has been set back to kRangeNotComputed.
    if (stored[0] != kRangeNotComputed) {
        range = TileRange{stored[0], stored[1], stored[2], stored[3], stored[4], stored[5]};
    } else {
        ComputeRange(range, false);
        const int32_t values[6] = {range.colStart, range.colEnd, range.rowStart,
                                   range.rowEnd, range.colMargin, range.rowMargin};
        std::copy(values, values + 6, stored);
    }
    // Plans are made of unscaled draws without a mask. Other passes draw at once, and so does pass
    // 0 under other conditions.
    planning_ = pass == 0 && Scale() == 1 && m.zoom.currentPercent == 100 && !g.maskInUse();
    if (planning_) {
        int area[4] = {};
        g.drawArea(&area[0], &area[1], &area[2], &area[3]);
        if (mayTakePrepared && prepared.range == range && std::equal(area, area + 4, planArea_)) {
            // The test just planned this pass on the same view: its plan
            // and its table of drawn layers are the pass's.
            std::swap(drawnLayers, walkDrawnLayers_);
            // Cleared before finishing, as no more pieces are to be gathered. The swapped-in table
            // is what the later passes read to go on in each cell.
            planning_ = false;
            FinishPlan(range, prepared.likeKept);
            return;
        }
        plan_.clear();
        planKeyable_ = true;
        std::copy(area, area + 4, planArea_);
    }
    if (pass == 0) drawnLayers.Clear();
    if (range.rowStart >= range.rowEnd) {
        planning_ = false;
        return;
    }

    auto rowUsable = [&](int32_t r) {
        const int32_t mapRow = originY / t + r;
        return m.loopY || (mapRow >= 0 && mapRow < h);
    };
    auto rowInTable = [&](int32_t r) { return r + range.rowMargin >= 0 && r + range.rowMargin < kViewTableSize; };
    if (pass == 1) {
        // Turns the map row into a view row, allowing for an origin that the shake pushed below
        // zero. With origin 320 and tiles of 32, map row 12 is view row 12 - 10 = 2.
        const int32_t shifted = originY + (originY + m.shakeOffsetY < 0 && originY < 0 ? heightPixels : 0);
        const int32_t r = row - shifted / t;
        if (r > range.rowEnd || !rowUsable(r) || !rowInTable(r)) return;
        DrawRow(pass, r, range, baseCells);
        return;
    }
    ForEachRow(range, [&](int32_t r) { DrawRow(pass, r, range, baseCells); });
    if (planning_) {
        planning_ = false;
        FinishPlan(range, PlanLikeKept());
    }
}

// Tells ahead of pass 0 whether it will cover the whole drawing area, by planning it without
// drawing. False also means that it can't tell: tile mode 1, scale or zoom, a mask, a tileset
// still to be reloaded, or a wrong tile number. A completed plan is left for DrawLayers, so the
// walk isn't done twice.
bool TileMapView::FirstPassHidesScreen() {
    const MapViewGraphics& g = g_MapViewGraphics;
    Game_MapState& m = Map();
    prepared_.held = false;
    if (g_SystemState.tileMode == 1 || Scale() != 1 || m.zoom.currentPercent != 100) return false;
    if (loadedBaseImage != m.baseTileImage || g.maskInUse()) return false;
    const int32_t t = Tile(), w = m.GetWidth(), h = m.GetHeight();
    if (w <= 0 || h <= 0) return false;
    int area[4] = {};   // left, top, right, bottom (exclusive)
    g.drawArea(&area[0], &area[1], &area[2], &area[3]);
    if (area[0] >= area[2] || area[1] >= area[3]) return false;
    TileRange range;
    // Computed fresh and not written to the stored range. DrawLayers takes the plan only if its
    // own range is equal.
    ComputeRange(range, false);
    const int32_t rows = range.rowEnd - range.rowStart, cols = range.colEnd - range.colStart;
    if (rows <= 0 || cols <= 0 || rows > kViewTableSize || cols > kViewTableSize) return false;

    // The pass is planned on the view's own members, set as it sets them
    // and put back afterwards, into a table of drawn layers of its own.
    const int32_t savedX = originX, savedY = originY, savedFrame = animationFrame;
    const int32_t heightPixels = h * t;
    // These steps must stay the same as those of pass 0 in DrawLayers, which compares its shaken
    // origin with the one prepared here.
    if (originY < 0) originY += heightPixels;
    originY %= heightPixels;
    originX -= m.shakeOffsetX;
    originY -= m.shakeOffsetY;
    animationFrame = m.updateCounter / 20;
    std::swap(drawnLayers, walkDrawnLayers_);
    drawnLayers.Clear();
    int savedMode = 0, savedParameter = 255;
    g.getDrawBlend(&savedMode, &savedParameter);
    g.setDrawBlend(0, 255);
    // Makes earlier answers about the graphics out of date. The new number also goes into the
    // prepared pass, so a later draw call invalidates it.
    ++drawCall_;

    planning_ = true;
    plan_.clear();
    planKeyable_ = true;
    std::copy(area, area + 4, planArea_);
    const int32_t baseCells = std::max(0, CachedGraphicHandleCount(baseImage) - 1);
    bool whole = true;   // no cell still to be reported
    ForEachRow(range, [&](int32_t r) {
        ForEachCell(r, range, [&](int32_t, int32_t cellX, int32_t cellY, int32_t x, int32_t y, int32_t& drawn) {
            // The walk can't be broken off from inside, so the remaining cells just return.
            if (!whole) return;
            Piece pieces[12];
            int count = 0;
            // A wrong tile number has to be reported at its place in the real pass, so the test
            // gives up here without a message.
            if (GatherCell(0, cellX, cellY, x, y, baseCells, drawn + 1, drawn, pieces, count) >= 0) {
                whole = false;
                return;
            }
            DrawCell(pieces, count);   // planned, not drawn
        });
    });
    planning_ = false;
    // The area is hidden when the planned draws that set every pixel they
    // cover cover every half-tile square of it; a plan like the kept one
    // was found to when its picture was kept.
    const bool likeKept = whole && PlanLikeKept();
    // A held picture was taken of a plan already found to cover the area, so the squares need not
    // be counted again.
    const bool hides = whole && ((likeKept && keptPixels_.held) || PlanHidesArea(range));
    if (whole) prepared_ = PreparedPass{true, drawCall_, originX, originY, m.updateCounter, range, likeKept};

    g.setDrawBlend(savedMode, savedParameter);
    // Leaves the test's table in walkDrawnLayers_, where DrawLayers picks it up together with the
    // plan.
    std::swap(drawnLayers, walkDrawnLayers_);
    originX = savedX;
    originY = savedY;
    animationFrame = savedFrame;
    return hides;
}

// The counterpart of DrawRow for tile mode 1: the same walk and the same mark of the last drawn
// layer, but each value leads to an image with its own size, offset and animation. The caller has
// checked the row, and its table index in particular.
void TileMapView::DrawChipImageRow(int pass, int32_t r, const TileRange& range) {
    const MapViewGraphics& g = g_MapViewGraphics;
    const Game_MapState& m = Map();
    const Game_SystemState& s = g_SystemState;
    const int32_t t = Tile(), w = m.GetWidth(), h = m.GetHeight(), sc = Scale(), z = m.zoom.currentPercent;
    const int32_t mapRow = originY / t + r;
    const int32_t cellY = Wrap(int64_t(mapRow) + 100LL * h, h);
    const int32_t y = r * t - originY % t;
    const int32_t rowIndex = (r + range.rowMargin) * kViewTableSize;
    auto entry = [](const std::vector<int32_t>& v, int32_t i) { return size_t(i) < v.size() ? v[size_t(i)] : 0; };
    for (int32_t c = range.colStart; c < range.colEnd; ++c) {
        const int32_t mapCol = originX / t + c;
        if (!m.loopX && (mapCol < 0 || mapCol >= w)) continue;
        const int32_t cellX = Wrap(int64_t(mapCol) + 100LL * w, w);
        const int32_t x = c * t - originX % t;
        int32_t& drawn =
            chipImageDrawnLayers[size_t(rowIndex + std::clamp(c + range.colMargin, 0, kViewTableSize - 1))];
        for (int layer = drawn + 1; layer <= 2; ++layer) {
            const int32_t v = CellValue(m, layer, cellX, cellY);
            if (v == kEmptyTile || v == 104444) continue;
            // Small values follow the first 33 images: value 0 is image 33, and 500000 is image 5.
            const int32_t image = v < 100000 ? v + 33 : v / 100000;
            // Comes before the priority test, so here an absent image does not hold back the
            // layers above it.
            if (image < 0 || size_t(image) >= chipImageWholeIds.size() || chipImageWholeIds[size_t(image)] == 0 ||
                chipImageFrames[size_t(image)].empty())
                continue;
            if (PriorityOf(image + 1) > pass) break;
            drawn = layer;
            const std::vector<int32_t>& frames = chipImageFrames[size_t(image)];
            const int32_t count = std::max(1, entry(s.chipFrameCounts, image));
            const int32_t step = std::max(1, entry(s.chipFrameSteps, image));
            // With a step of 10 and 4 frames, counter 35 shows frame 3. The configured count may
            // exceed the frames really cut, hence the check that follows; the layer then counts as
            // drawn all the same.
            const int32_t f = (m.updateCounter / step) % count;
            if (size_t(f) >= frames.size()) continue;
            const int32_t ox = entry(s.chipOffsetsX, image), oy = entry(s.chipOffsetsY, image);
            if (sc == 1 && z == 100) {
                g.drawAt(x + ox, y + oy, frames[size_t(f)], 1);
                continue;
            }
            const int32_t size = entry(s.chipImageSizes, image);
            const double zx = m.zoom.currentX, zy = m.zoom.currentY;
            auto zoomed = [&](double v, double centre) { return v + (v - centre * sc) * (z - 100) / 100.0; };
            // The offset is added after the window scale, so it counts in window pixels before
            // zoom: 32 at scale 2 with offset 4 gives 68.
            const double x1 = zoomed(double(x) * sc + ox, zx), y1 = zoomed(double(y) * sc + oy, zy);
            const double x2 = zoomed(double(x + size / 10000) * sc + ox, zx);
            const double y2 = zoomed(double(y + size % 10000) * sc + oy, zy);
            g.drawStretchedFloat(float(x1), float(y1), float(x2), float(y2), frames[size_t(f)], 1);
        }
    }
}

// The counterpart of DrawLayers for tile mode 1, with the same handling of origin, shake and
// passes. It draws directly, without planning or keeping a picture.
void TileMapView::DrawChipImageLayers(int pass, int32_t row) {
    Game_MapState& m = Map();
    if (m.zoom.currentPercent <= 0) return;
    const int32_t t = Tile(), w = m.GetWidth(), h = m.GetHeight();
    if (w <= 0 || h <= 0) return;
    currentView = this;
    // The rows of the second pass are counted from the view's position
    // brought into the map's height, as in the tile mode.
    const int32_t heightPixels = h * t;
    if (pass == 0) {
        if (originY < 0) originY += heightPixels;
        originY %= heightPixels;
        originX -= m.shakeOffsetX;
        originY -= m.shakeOffsetY;
        // -1 means that no layer of the cell is drawn yet, so the walk begins at layer 0.
        chipImageDrawnLayers.assign(chipImageDrawnLayers.size(), -1);
    } else {
        originY %= heightPixels;
    }
    animationFrame = m.updateCounter / 20;
    g_MapViewGraphics.setDrawBlend(0, 255);
    int32_t* stored = g_EngineState.visibleRange;
    TileRange range;
    if (stored[0] != kRangeNotComputed) {
        range = TileRange{stored[0], stored[1], stored[2], stored[3], stored[4], stored[5]};
    } else {
        ComputeRange(range, true);
        // Ten rows more above the screen, for chip images that reach down
        // into it from there; the table's margin takes them in.
        range.rowStart -= 10;
        // A computed start of -1 becomes -11, so the margin rises to 11 to bring that row to index
        // 0.
        range.rowMargin = std::max(range.rowMargin, -range.rowStart);
        const int32_t values[6] = {range.colStart, range.colEnd, range.rowStart,
                                   range.rowEnd, range.colMargin, range.rowMargin};
        std::copy(values, values + 6, stored);
    }
    if (range.rowStart >= range.rowEnd) return;
    auto drawable = [&](int32_t r) {
        const int32_t mapRow = originY / t + r;
        return (m.loopY || (mapRow >= 0 && mapRow < h)) && r + range.rowMargin >= 0 &&
               r + range.rowMargin < kViewTableSize;
    };
    if (pass == 1) {
        const int32_t shifted = originY + (originY + m.shakeOffsetY < 0 && originY < 0 ? heightPixels : 0);
        const int32_t r = row - shifted / t;
        if (r <= range.rowEnd && drawable(r)) DrawChipImageRow(pass, r, range);
        return;
    }
    for (int32_t r = range.rowStart; r < range.rowEnd; ++r)
        if (drawable(r)) DrawChipImageRow(pass, r, range);
}

// Answers questions about the autotile at a position counted in half tiles: (5, 2) is cell (2, 1),
// quarter 1, the top right one. `kind` selects the answer, and kind 5 gives back passValue before
// anything is checked. Negative positions and unknown layers or kinds give 0.
int32_t TileMapView::GetAutotilePieces(int32_t kind, int32_t passValue, int32_t px, int32_t py, int32_t layer,
                                       bool quarterFlag) const {
    if (kind == 5) return passValue;
    const Game_MapState& m = Map();
    if (layer < 0 || layer > 2 || px < 0 || py < 0) return 0;
    const int32_t v = CellValue(m, layer, px / 2, py / 2);
    const int32_t q = px % 2 + 2 * (py % 2);
    const int32_t slot = v / 100000 - 2;
    const int32_t n = slot >= 0 && slot < kAutotileSlots ? autotileFrames[slot] : 0;
    const int32_t d[4] = {(v % 100000) / 1000, v / 100 % 10, v / 10 % 10, v % 10};
    switch (kind) {
    case 0:
        // Adding 1111 makes the four variant digits count from 1: 3121 becomes 4232.
        if (!quarterFlag) return v % 10000 + 1111;
        return q == 0 ? v % 10000 / 1000 : d[q];
    case 1:
        // Counts frames from 1; a cell without a usable autotile gives 1.
        return animationFrame % std::max(n, 1) + 1;
    case 2:
        return n;
    case 3: {
        if (!quarterFlag) return -1;
        const int32_t f = animationFrame % std::max(n, 1);
        // The same pieces as in GatherCell, counted from 1 and with rows of exactly two pieces per
        // frame. Variants 3, 1, 2, 1 with 3 frames and frame 1 give 39, 16, 33 and 22.
        const int32_t cells[4] = {4 * d[0] * n + 2 * f + 1, 4 * d[1] * n + 2 * f + 2, (4 * d[2] + 2) * n + 2 * f + 1,
                                  (4 * d[3] + 2) * n + 2 * f + 2};
        return cells[q];
    }
    case 4:
        // Five variants of two piece rows, two pieces per frame in a row: 20 pieces for each
        // frame.
        return n * 20;
    default:
        return 0;
    }
}

// Asks the view that drew last, so the animation frame is the one of its latest pass.
int32_t GetAutotilePieces(int32_t kind, int32_t passValue, int32_t px, int32_t py, int32_t layer, bool quarterFlag) {
    return currentView ? currentView->GetAutotilePieces(kind, passValue, px, py, layer, quarterFlag) : 0;
}
