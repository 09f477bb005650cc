/*
 * Ties each of two slots to one view and a grid of cells laid over it. WatchViewChanges takes down
 * where the view lies in its store and clears the grid. The change notes from the drawing
 * functions then run over both slots and set cells, or one flag when the extent is unknown.
 * ForChangedRects first checks that the view still matches what was taken down and then turns the
 * set cells into rectangles.
 */
#include "graphics/soft/change_watch.h"
#include <atomic>
#include <cstring>
#include <vector>

namespace DuZiz::soft {

namespace {

constexpr int kCell = 16;   // pixels a side

struct Watch {
    // Compared by loader threads marking their own stores: atomic.
    std::atomic<const MemImgStore*> store{nullptr};
    std::atomic<bool> whole{false};
    uint64_t owner = 0;
    const uint8_t* pixels = nullptr;
    int x = 0, y = 0;              // the view's top-left pixel in the store
    int width = 0, height = 0;
    int cols = 0, rows = 0;
    std::vector<uint8_t> cells;    // 1: changed; row by row
};
Watch g_watches[2];

Watch& SlotOf(WatchSlot slot) { return g_watches[slot == WatchSlot::KeptArea ? 0 : 1]; }

} // namespace

void WatchViewChanges(WatchSlot slot, const MEMIMG* view, uint64_t owner) {
    Watch& w = SlotOf(slot);
    // The slot is emptied before the checks, so a refused view leaves no watch behind. The store
    // pointer goes back in last, once the fields it stands for are filled.
    w.store.store(nullptr, std::memory_order_relaxed);
    int x, y;
    if (owner == 0 || !MemImg_IsValid(view) || view->width <= 0 || view->height <= 0 ||
        !MemImg_PlaceInStore(view, &x, &y))
        return;
    w.owner = owner;
    w.pixels = view->pixels;
    w.x = x, w.y = y;
    w.width = view->width, w.height = view->height;
    // Rounded up so that a partial cell at the edge counts: a width of 100 gives (100 + 15) / 16 =
    // 7 columns, the last 4 pixels wide.
    w.cols = (w.width + kCell - 1) / kCell, w.rows = (w.height + kCell - 1) / kCell;
    w.cells.assign(size_t(w.cols) * size_t(w.rows), 0);
    w.whole.store(false, std::memory_order_relaxed);
    w.store.store(view->store, std::memory_order_relaxed);
}

bool ForChangedRects(WatchSlot slot, const MEMIMG* view, uint64_t owner,
                     const std::function<void(const IntRect&)>& visit) {
    const Watch& w = SlotOf(slot);
    if (owner == 0 || owner != w.owner || !MemImg_IsValid(view) ||
        w.store.load(std::memory_order_relaxed) != view->store ||
        w.whole.load(std::memory_order_relaxed) || view->pixels != w.pixels || view->width != w.width ||
        view->height != w.height)
        return false;
    for (int row = 0; row < w.rows; ++row) {
        const uint8_t* cells = &w.cells[size_t(row) * size_t(w.cols)];
        const int top = row * kCell, bottom = top + kCell < w.height ? top + kCell : w.height;
        for (int c = 0; c < w.cols;) {
            if (!cells[c]) {
                ++c;
                continue;
            }
            // Set neighbours in a row join into one rectangle: cells 2 to 4 of row 1 become
            // columns 32 to 80, cut to the view's width. Rows are not joined.
            const int first = c;
            while (c < w.cols && cells[c]) ++c;
            visit(IntRect{first * kCell, top, c * kCell < w.width ? c * kCell : w.width, bottom});
        }
    }
    // An unchanged view also ends here, without a visit. The cells stay set until WatchViewChanges
    // starts the slot again.
    return true;
}

void NoteWholeChange(const MemImgStore* store) {
    for (Watch& w : g_watches)
        if (store != nullptr && w.store.load(std::memory_order_relaxed) == store)
            w.whole.store(true, std::memory_order_relaxed);
}

namespace {

void MarkCells(Watch& w, const MEMIMG* image, const IntRect& rect) {
    if (w.store.load(std::memory_order_relaxed) != image->store || w.whole.load(std::memory_order_relaxed)) return;
    int x, y;
    if (!MemImg_PlaceInStore(image, &x, &y)) {
        w.whole.store(true, std::memory_order_relaxed);
        return;
    }
    // Inside the image, then moved into the watched view and cut to it.
    IntRect r = rect;
    const IntRect bound = {0, 0, image->width, image->height};
    ClampRectIntoRect(&r, &bound);
    if (r.left >= r.right || r.top >= r.bottom) return;
    // Shift from image to view coordinates, through the store: an image at column 40 and a view at
    // column 32 give dx = 8.
    const int dx = x - w.x, dy = y - w.y;
    const IntRect moved = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
    const IntRect watched = {0, 0, w.width, w.height};
    r = moved;
    ClampRectIntoRect(&r, &watched);
    if (r.left >= r.right || r.top >= r.bottom) return;
    // The right edge is exclusive, hence the - 1: columns 10 to 32 touch cells 0 and 1. Without
    // it, a rectangle ending at the edge of a 32-pixel view would mark a cell past its row.
    const int c0 = r.left / kCell, c1 = (r.right - 1) / kCell;
    for (int row = r.top / kCell; row <= (r.bottom - 1) / kCell; ++row)
        std::memset(&w.cells[size_t(row) * size_t(w.cols) + size_t(c0)], 1, size_t(c1 - c0 + 1));
}

} // namespace

void NoteRectChange(const MEMIMG* image, const IntRect& rect) {
    for (Watch& w : g_watches) MarkCells(w, image, rect);
}

void EndWatchOfStore(const MemImgStore* store) {
    for (Watch& w : g_watches)
        if (w.store.load(std::memory_order_relaxed) == store) w.store.store(nullptr, std::memory_order_relaxed);
}

} // namespace DuZiz::soft
