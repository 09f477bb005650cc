// The colour-format facts the software renderer reads from its images and
// from the base images it fills itself from: a pixel format described by
// its channel masks (with a 256-entry palette), a base image in memory, and
// the pixel-format conversion blit that CopyRect and BltFromBaseImage hand
// their work to.
//
// These records carry the fields the software images touch, in the order
// the graphics front end's colour formats and base images keep them, so
// that the front end's own records can take their place unchanged. Until
// then the conversion blit here is a small general converter: each channel
// is taken from the source by its mask, widened or narrowed to the
// destination channel's width by shifting, and packed by the destination's
// masks; 1-byte sources and destinations copy their index bytes as they are.
//
// Callers: the software image module (memimg.cpp) and its tests.
// Bad input: the converter refuses an empty or reversed rectangle (-1); it
// trusts its callers to keep the rectangle inside both images (the software
// image module clips before it calls).
// Threading: the drawing thread only; nothing here locks or allocates.
#pragma once
#include "core/base_functions.h"
#include <cstdint>

namespace DuZiz {

struct MemImgColorFormat {
    uint8_t formatType;
    uint8_t bytesPerPixel;        // every software image steps pixel by pixel by this
    uint8_t bitDepth;
    uint8_t unusedShift, unusedWidth;
    uint8_t redWidth, greenWidth, blueWidth, alphaWidth;
    uint8_t redShift, greenShift, blueShift, alphaShift;
    uint32_t redMask, greenMask, blueMask, alphaMask;
    uint32_t unusedMask;
    uint8_t palette[256][4];      // blue, green, red, alpha
};

struct MemImgBaseImage {
    MemImgColorFormat format;
    int width, height;
    int pitch;                    // bytes per row
    void* pixels;
};

// Fills the whole format with zero bytes, then (channel count and channel
// bits 0, the only form the software images use) format type 0, bytes per
// pixel = bits / 8, the masks, each channel's width and shift from its mask,
// and the bits of the pixel that no channel covers as the unused mask with
// its shift and width. Returns 0.
int MemImg_SetColorFormatFromMasks(MemImgColorFormat* format, int bitsPerPixel, uint32_t redMask,
                                   uint32_t greenMask, uint32_t blueMask, uint32_t alphaMask,
                                   int channelCount, int channelBits, int floatFlag);

// Converts the source rectangle (left, top, right, bottom in the source)
// into the destination with its top-left corner at (destX, destY); the
// caller keeps both inside their images. The alpha image (null, 0, null
// when absent) supplies the alpha of each converted pixel from its alpha
// channel (its red channel when it has no alpha mask). With keyFlag set,
// source pixels equal to colorKey are left out. singleChannel1 writes the
// colour channels as 0; singleChannel2 drops the key test and writes the
// source's red channel (its bits under the red mask, shifted down) into the
// alpha part. The option words are not read. Returns -1 for an empty or
// reversed rectangle, else 0.
int MemImg_ConvertFormatBlit(void* destPixels, int destPitch, const MemImgColorFormat* destFormat,
                             const void* srcPixels, int srcPitch, const MemImgColorFormat* srcFormat,
                             const void* alphaPixels, int alphaPitch, const MemImgColorFormat* alphaFormat,
                             const IntRect* srcRect, int option1, int keyFlag, uint32_t colorKey,
                             int option2, int singleChannel1, int singleChannel2, int option3,
                             int option4, int destX, int destY);

} // namespace DuZiz
