// Conversions of decoded video frames in six YUV layouts: six converters
// into 32-bit blue-green-red-255 pixels of a BaseImage on the processor,
// and six splitters into a luma plane and an interleaved U, V plane for a
// conversion on the graphics processor. The movie renderer picks the pair
// by the frame's layout.
//
// Frames are packed without gaps between rows (a luma row is width bytes,
// a packed 4:2:2 row 2 x width). Colour is the full-range JPEG YCbCr
// conversion in 15-bit fixed point, clamped to 0-255. Odd last rows or
// columns that a chroma sample does not cover are not written. The
// destination must hold at least width x height 32-bit pixels; its format
// is not read. Nothing fails or logs; no state; reentrant.
#pragma once
#include <cstdint>
#include "graphics/base_image.h"

namespace DuZiz {

int ConvertYV12ToBaseImage(const uint8_t* frame, int width, int height, BaseImage* destination);
int ConvertNV12ToBaseImage(const uint8_t* frame, int width, int height, BaseImage* destination);
int ConvertNV11ToBaseImage(const uint8_t* frame, int width, int height, BaseImage* destination);
int ConvertYUY2ToBaseImage(const uint8_t* frame, int width, int height, BaseImage* destination);
int ConvertUYVYToBaseImage(const uint8_t* frame, int width, int height, BaseImage* destination);
int ConvertYVYUToBaseImage(const uint8_t* frame, int width, int height, BaseImage* destination);

int SplitYV12ToYAndUV(const uint8_t* frame, int width, int height, uint8_t* luma, uint8_t* chroma);
int SplitNV12ToYAndUV(const uint8_t* frame, int width, int height, uint8_t* luma, uint8_t* chroma);
int SplitNV11ToYAndUV(const uint8_t* frame, int width, int height, uint8_t* luma, uint8_t* chroma);
int SplitYUY2ToYAndUV(const uint8_t* frame, int width, int height, uint8_t* luma, uint8_t* chroma);
int SplitUYVYToYAndUV(const uint8_t* frame, int width, int height, uint8_t* luma, uint8_t* chroma);
int SplitYVYUToYAndUV(const uint8_t* frame, int width, int height, uint8_t* luma, uint8_t* chroma);

} // namespace DuZiz
