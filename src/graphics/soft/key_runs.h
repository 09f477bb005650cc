// The texels a keyed draw of a 32-bit image takes, kept as runs per row of
// the image's store: the texels other than the key (an image without
// alpha) or of alpha above 0 (an image with alpha), each run marked when a
// texel of it has partial alpha. An unblended keyed blit of a sprite or a
// chip drawn frame after frame then copies run by run instead of testing
// every texel.
//
// The runs describe the store's pixels under its key and alpha facts at one
// content version. They are kept from the second draw that finds the same
// version on, so an image that changes between its draws never pays for
// them; a row's runs are found the first time a draw reaches the row, and a
// row too broken up to gain from them (more runs than one per eight texels)
// is drawn texel by texel. They go with the store.
// Threading: the drawing thread only.
#pragma once
#include "graphics/soft/memimg.h"
#include <cstdint>
#include <vector>

namespace DuZiz {

struct MemImgKeyRun {
    int32_t begin, end;   // store columns, end excluded
    int32_t partial;      // 1: some texel of the run has an alpha between 0 and 255
};

struct MemImgKeyRuns {
    uint64_t contentVersion;
    uint32_t colorKey;
    int alphaFlag;
    bool seenTwice;                      // false: these pixels were drawn once so far
    std::vector<int32_t> rowFirst;       // per store row: its first run, or one of the marks below
    std::vector<int32_t> rowCount;
    std::vector<MemImgKeyRun> runs;
};

namespace soft {

constexpr int32_t kKeyRunsRowUnseen = -1;     // in rowFirst: not looked at yet
constexpr int32_t kKeyRunsRowByTexel = -2;    // in rowFirst: drawn texel by texel

// The runs of a 32-bit direct store (with or without alpha) as its pixels
// are now, or null while there are none to keep.
MemImgKeyRuns* KeyRunsFor(MemImgStore* store);
// Finds the runs of a row not looked at yet: KeyRunsOfRow's first use.
const MemImgKeyRun* ScanKeyRunsOfRow(MemImgKeyRuns* runs, const MemImgStore* store, int row, int* count);

// The runs of one store row, found on first use; null when the row is drawn
// texel by texel.
inline const MemImgKeyRun* KeyRunsOfRow(MemImgKeyRuns* runs, const MemImgStore* store, int row, int* count) {
    const int32_t first = runs->rowFirst[size_t(row)];
    if (first >= 0) {
        *count = runs->rowCount[size_t(row)];
        return runs->runs.data() + first;
    }
    return first == kKeyRunsRowByTexel ? nullptr : ScanKeyRunsOfRow(runs, store, row, count);
}
void FreeKeyRuns(MemImgStore* store);

} // namespace soft
} // namespace DuZiz
