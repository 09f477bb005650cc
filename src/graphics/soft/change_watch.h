// Where the pixels of a view change between two moments: a coarse map of
// 16 x 16 cells over the view, filled by the writers' change marks. The
// kept map picture is put back only where something was drawn over it
// since it was kept or last put back, and the present compares the screen
// with the picture on show only where something was drawn since the last
// comparison.
//
// Every writer of a store's pixels marks the change (memimg.h); a writer
// that tells its rectangle (MemImg_MarkRectChanged) marks only the cells it
// touches, any other change marks the whole view. Each slot watches one
// view at a time, and only one whose pixels lie in its store's own buffer:
// the software screen that draws straight into the window's bitmap is
// never watched, as others may paint that bitmap.
// Threading: the watch is set and read on the drawing thread; loader
// threads marking their own stores leave it alone.
#pragma once
#include "core/base_functions.h"
#include "graphics/soft/memimg.h"
#include <cstdint>
#include <functional>

namespace DuZiz::soft {

enum class WatchSlot { KeptArea, ShownPicture };

// Starts the slot watching `view` afresh for `owner` (non-zero: whoever
// knows what the pixels were at this moment): nothing of it has changed. A
// view that cannot be watched leaves the slot empty.
void WatchViewChanges(WatchSlot slot, const MEMIMG* view, uint64_t owner);
// Calls `visit` with rectangles (view coordinates) that together cover
// every pixel of `view` changed since the slot's watch for `owner`
// started, and returns true; false, without a call, when the slot cannot
// tell (another owner, view or store, or a change of unknown extent).
bool ForChangedRects(WatchSlot slot, const MEMIMG* view, uint64_t owner,
                     const std::function<void(const IntRect&)>& visit);

// The writers' side, called by the change marks.
void NoteWholeChange(const MemImgStore* store);
void NoteRectChange(const MEMIMG* image, const IntRect& rect);
// A store being freed ends its watch.
void EndWatchOfStore(const MemImgStore* store);

} // namespace DuZiz::soft
