// The three tile layers of the current map, drawn in three passes so that
// the scene can put the characters between them: pass 0 what lies below
// every character, pass 1 one map row of chips that stand in front of the
// characters of that row, pass 2 what lies above everything. Autotiles are
// drawn from four quarter pieces chosen by the digits of the tile value
// and animated by the map's update counter. Also answers the autotile
// questions of the variable command (GetAutotilePieces).
// Called by the scene's drawing (DrawLayers) and the frame step
// (RefreshChipFlags after a tileset change).
// In the chip-image mode every cell is examined (empty cells cost one
// comparison each).
// Bad input: tile values are read only inside the map's layers; values
// outside the tileset (negative ones included) and autotile pieces outside
// their image are not drawn; a negative value other than the blocking tile
// -33 is reported once per tileset load. Every index into the per-cell
// tables is kept inside them.
// Main thread only.
#pragma once
#include "graphics/draw/draw_graph.h"
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Game_MapState;

constexpr int kViewTableSize = 200;
constexpr int kAutotileSlots = 31;

// The visible range that the three passes of a frame share (kept in the
// engine state; the scene writes the marker into colStart before pass 0).
struct TileRange {
    int32_t colStart, colEnd, rowStart, rowEnd, colMargin, rowMargin;
    bool operator==(const TileRange&) const = default;
};
constexpr int32_t kRangeNotComputed = -99999;

class TileMapView {
public:
    Game_MapState* layerSource = nullptr;
    std::string loadedBaseImage;
    std::vector<std::string> loadedAutotileImages = std::vector<std::string>(kAutotileSlots);
    int32_t baseImage = -1;
    int32_t autotileImageIds[kAutotileSlots] = {};
    int32_t autotileFrames[kAutotileSlots] = {};
    // Quarter pieces in a row of each autotile image as the graphic cache
    // cut it: 2 per frame, and one more for a width half a tile past them.
    int32_t autotilePieceColumns[kAutotileSlots] = {};
    std::vector<uint8_t> chipPriorities;
    bool autotileLoaded[kAutotileSlots] = {};
    int32_t animationFrame = 0;
    // Per cell of the view table, row by row: the last layer a pass of the
    // frame drew there (-1: none), which the later passes start after.
    // Cleared by pass 0; a clear sets again only the rows written since the
    // last one.
    struct DrawnLayerTable {
        std::vector<int32_t> layers = std::vector<int32_t>(size_t(kViewTableSize) * kViewTableSize, -1);
        int32_t firstRow = kViewTableSize, endRow = 0;   // the rows that may hold other than -1
        // Row `row` (0 .. kViewTableSize - 1), to be written.
        int32_t* Row(int32_t row) {
            firstRow = std::min(firstRow, row);
            endRow = std::max(endRow, row + 1);
            return layers.data() + size_t(row) * kViewTableSize;
        }
        void Clear() {
            if (firstRow < endRow)
                std::fill(layers.begin() + std::ptrdiff_t(firstRow) * kViewTableSize,
                          layers.begin() + std::ptrdiff_t(endRow) * kViewTableSize, -1);
            firstRow = kViewTableSize;
            endRow = 0;
        }
    };
    DrawnLayerTable drawnLayers;
    // Chip-image mode: every chip may have an image of its own.
    std::vector<int32_t> chipImageDrawnLayers = std::vector<int32_t>(kViewTableSize * kViewTableSize, -1);
    std::vector<int32_t> chipImageWholeIds;
    std::vector<std::vector<int32_t>> chipImageFrames;
    int32_t originX = 0, originY = 0;

    void Construct();
    void RefreshChipFlags();
    void LoadTilesetImages();
    // pass 0, 1 or 2; `row` the map row of pass 1.
    void DrawLayers(int pass, int32_t row);
    void DrawChipImageLayers(int pass, int32_t row);
    // Whether pass 0, drawn as the scene draws it next (its visible range
    // computed anew, nothing drawn or changed in between), sets every pixel
    // of the draw area by itself, so that nothing drawn under it can be
    // seen. Asked of the library on the pass's own blending; draws nothing
    // and leaves the view and the draw state as they were. False whenever
    // it cannot be told: scaled, zoomed or chip-image drawing, the mask in
    // use, a tileset still to be loaded, or a cell still to be reported.
    // The test plans the pass whole; the pass that follows it in the same
    // frame, with nothing changed in between, draws that plan instead of
    // planning again.
    bool FirstPassHidesScreen();
    // Command 124's autotile queries: kind 0-5, a point in half tiles.
    int32_t GetAutotilePieces(int32_t kind, int32_t passValue, int32_t px, int32_t py, int32_t layer,
                              bool quarterFlag) const;

private:
    // What the library says of one chip's draw (its size and whether it
    // hides what lies under it), kept for the drawing call it was asked in.
    struct PieceFacts {
        uint32_t call = 0;   // 0: never asked
        int32_t coverage = -1, width = 0, height = 0;
        bool examined = false;   // coverage 1 told apart from 0
        int8_t stamped = 0;      // 1 stamp holds, -1 none to be had, 0 not asked
        DuZiz::GraphPixelStamp stamp{};
    };
    // One draw of pass 0 as planned, with what the library said of it.
    struct PlannedDraw {
        int32_t x, y;
        int graph, transparent;
        int32_t coverage, width, height;
        DuZiz::GraphPixelStamp stamp;
        bool operator==(const PlannedDraw& o) const {
            return x == o.x && y == o.y && graph == o.graph && transparent == o.transparent &&
                   coverage == o.coverage && width == o.width && height == o.height && stamp == o.stamp;
        }
    };
    struct Piece {
        int32_t x, y, size;
        int graph;
        std::vector<PieceFacts>* facts;   // the facts of its image, at `index`
        size_t index;
    };
    bool negativeReported_ = false;
    uint32_t drawCall_ = 0;
    std::vector<PieceFacts> baseFacts_;
    std::vector<PieceFacts> autotileFacts_[kAutotileSlots];
    DrawnLayerTable walkDrawnLayers_;   // FirstPassHidesScreen's table of drawn layers
    // What FirstPassHidesScreen planned pass 0 on: the pass takes over its
    // plan and table of drawn layers when it finds the same view, range
    // and draw area, with no other pass or test in between.
    struct PreparedPass {
        bool held = false;
        uint32_t call = 0;
        int32_t originX = 0, originY = 0, updateCounter = 0;
        TileRange range{};
        bool likeKept = false;   // PlanLikeKept() of the plan
    };
    PreparedPass prepared_;
    // Pass 0 is planned whole before it draws. A plan equal to the last
    // one (the same draws of the same pixels under the same answers, over
    // the same draw area) draws the same picture; when its draws set every
    // pixel of the area, the picture is kept on the second such frame and
    // put back from the third on instead of drawn.
    bool planning_ = false;
    bool planKeyable_ = false;   // every draw stamped, nothing reported
    int planArea_[4] = {};
    std::vector<PlannedDraw> plan_, keptPlan_;
    int keptArea_[4] = {};
    DuZiz::DrawAreaPixels keptPixels_;
    // The map state's layers (the live map until Construct links them).
    Game_MapState& Map() const;
    int32_t PriorityOf(int32_t chip) const;
    bool ComputeRange(TileRange& r, bool zoomWay) const;
    void DrawChipImageRow(int pass, int32_t r, const TileRange& range);
    void DrawPiece(int x, int y, int size, int graph) const;
    // Draws a cell's pieces in order, leaving out each one that a later
    // piece of the cell is known to hide entirely.
    void DrawCell(Piece* pieces, int count);
    const PieceFacts& FactsOf(Piece& piece, bool examine);
    void DrawPlan();
    // Whether the plan draws as the kept one did, over the same area.
    bool PlanLikeKept() const;
    // `same`: PlanLikeKept() of the plan.
    void FinishPlan(const TileRange& range, bool same);
    // Whether the planned draws that set every pixel they cover cover every
    // half-tile square of the grid of `range` that the plan's area touches.
    bool PlanHidesArea(const TileRange& range) const;
    // The pieces `pass` draws in the cell at map (cellX, cellY), screen
    // (x, y), from layer `from` on, in drawing order; `drawn` moves on as
    // the pass moves it. Stops at a tile value still to be reported and
    // returns its layer (the pieces before it gathered); -1 otherwise.
    int GatherCell(int pass, int32_t cellX, int32_t cellY, int32_t x, int32_t y, int32_t baseCells, int from,
                   int32_t& drawn, Piece* pieces, int& count);
    // Visits the cells of row r of `pass` in drawing order.
    template <class Visit>
    void ForEachCell(int32_t r, const TileRange& range, Visit&& visit);
    void DrawRow(int pass, int32_t r, const TileRange& range, int32_t baseCells);
    // The rows pass 0 or 2 visits, in order: visit(r) for each.
    template <class Visit>
    void ForEachRow(const TileRange& range, Visit&& visit) const;
};

// The view that the last drawing used (the tile view of the scene).
TileMapView* CurrentTileView();
int32_t GetAutotilePieces(int32_t kind, int32_t passValue, int32_t px, int32_t py, int32_t layer, bool quarterFlag);
