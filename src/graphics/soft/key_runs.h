// The texels a keyed draw of a 32-bit image takes, kept as runs per row of
// the image's store: the texels other than the key (an image without
// alpha) or of alpha above 0 (an image with alpha), each run marked when a
// texel of it has partial alpha. An unblended keyed blit of a sprite or a
// chip drawn frame after frame then copies run by run instead of testing
// every texel.
//
// The runs describe the store's pixels under its key and alpha facts at one
// content version. They are built on the second draw that finds the same
// version, so an image that changes between its draws never pays for them,
// and are not built where they would be short (noise-like images, where a
// texel-by-texel copy is as fast). They go with the store.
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
    bool built;                          // false: seen once, or not worth building at this version
    std::vector<uint32_t> rowFirst;      // per store row, its first run; height + 1 entries
    std::vector<MemImgKeyRun> runs;
};

namespace soft {

// The runs of a 32-bit direct store (with or without alpha) as its pixels
// are now, or null while they are not built.
const MemImgKeyRuns* KeyRunsFor(MemImgStore* store);
void FreeKeyRuns(MemImgStore* store);

} // namespace soft
} // namespace DuZiz
