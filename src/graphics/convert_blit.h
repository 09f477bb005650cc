// The library's one pixel-format conversion: copies a rectangle of pixels
// from an image in one ColorFormat into an image in another. Texture
// uploads, screen hand-overs, base-image copies, bitmap conversion and the
// software renderer's transfers all go through it.
//
// Three layers, tried in order: whole-rectangle special cases (identical
// layouts, 4-bit and 8-bit destinations, palette remapping, a key colour
// onto the same layout), a table of fast paths for the common format
// pairs, and one general per-pixel path over channel masks and shifts. A
// fast path widens a channel by a plain left shift while the general path
// scales exactly, so the two may give different bits for the same pair of
// values; which one runs is fixed by the order above.
//
// The caller guarantees that the rectangle lies inside the source (and the
// alpha image) and that the destination area of its size at (dstX, dstY)
// lies inside the destination: nothing is clipped or allocated here.
// Block-compressed kinds are not accepted. Keeps no state; reentrant.
#pragma once
#include <cstdint>
#include "graphics/base_image.h"

namespace DuZiz {

// srcRect: left, top, right, bottom (right and bottom exclusive).
// keyColor: 0x00RRGGBB. rounding: 0 truncate, 1 ordered dither, 2 carried
// remainder. alphaOnly writes red, green and blue as 0; redAsAlpha puts the
// source's red channel into the destination alpha; paletteRemap remaps
// indices between two different palettes through their colours.
// Returns -1 for an empty rectangle or an unusable 4-bit destination; for a
// plain 8-bit to 8-bit copy the largest byte copied; otherwise 0.
int ConvertImageFormatBlit(void* dstPixels, int dstPitch, const ColorFormat* dstFormat,
                           const void* srcPixels, int srcPitch, const ColorFormat* srcFormat,
                           const void* alphaPixels, int alphaPitch, const ColorFormat* alphaFormat,
                           const int* srcRect, int keyColorFlag, uint32_t keyColor, int rounding,
                           int alphaOnly, int redAsAlpha, int paletteRemap, int dstX, int dstY);

} // namespace DuZiz
