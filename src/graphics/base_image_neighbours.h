// What the base-image code needs from the image decoders beside it: the
// imaging-component factory that the module start creates and its end
// releases, and the decoding of block-compressed images that the pixel
// operations run before they touch single pixels.
// The table points at the imaging-component loader's factory functions and
// the block decoder; tests swap one entry (BaseImageNeighboursOverride
// restores the table at exit).
// Main thread only.
#pragma once

namespace DuZiz {

struct BaseImage;

struct BaseImageNeighbourTable {
    int (*CreateWicFactory)();                                  // 0, non-zero on failure
    int (*ReleaseWicFactory)();                                 // 0, non-zero on failure
    int (*DecompressBaseImage)(BaseImage* image, int releaseFlag);  // 0 or -1
};

extern BaseImageNeighbourTable BaseImageNeighbours;

class BaseImageNeighboursOverride {
public:
    BaseImageNeighboursOverride() : saved_(BaseImageNeighbours) {}
    ~BaseImageNeighboursOverride() { BaseImageNeighbours = saved_; }
    BaseImageNeighboursOverride(const BaseImageNeighboursOverride&) = delete;
    BaseImageNeighboursOverride& operator=(const BaseImageNeighboursOverride&) = delete;
private:
    BaseImageNeighbourTable saved_;
};

} // namespace DuZiz
