// Small operations on a BaseImage in memory: premultiplying alpha after
// loading, filling a whole image or a rectangle, writing and reading one
// pixel in any format, the filled disc of the font edge brush, copying one
// base image into another through the conversion blit, flipping rows, the
// largest value of an 8-bit image, the next mip level of a texture, and a
// four-float colour.
//
// Operations that need single pixels first decode a block-compressed image
// in place, so afterwards the image may have become A8R8G8B8; an image that
// cannot be decoded gives -1 and stays as it was. Out-of-range coordinates
// give -1 with nothing written or read. Nothing here logs or keeps state;
// the caller owns the image for the duration of the call.
#pragma once
#include <cstdint>
#include "graphics/base_image.h"

namespace DuZiz {

int PremultiplyBaseImageAlpha(BaseImage* image);
int PaintBaseImage(BaseImage* image, int red, int green, int blue, int alpha);
// Fills the rectangle (clipped to the image) with white of alpha 0, or 255
// bytes in an 8-bit image; -1 when it starts past the image or is empty.
int PaintBaseImageRectMax(BaseImage* image, int x, int y, int width, int height);
int ZeroBaseImageRect(BaseImage* image, int x, int y, int width, int height);
int WriteBaseImagePixel(BaseImage* image, int x, int y, int red, int green, int blue, int alpha);
int ReadBaseImagePixel(BaseImage* image, int x, int y, int* red, int* green, int* blue, int* alpha);
int DrawBaseImageCircle(BaseImage* image, int centerX, int centerY, int radius);
int CopyBaseImageConverted(BaseImage* source, BaseImage* destination);
// Copies the top-left width x height area of the source to (x, y) of the
// destination, clipped to both images.
int CopyBaseImageArea(int width, int height, int x, int y, BaseImage* source, BaseImage* destination);
int FlipBaseImageVertical(BaseImage* image);
int GetBaseImageMaxValue8(const BaseImage* image);
// The next smaller mip level of a 16- or 32-bit level (2 x 2 box average).
int HalveImageForMipMap(const ColorFormat* format, void* dst, int dstPitch, const void* src, int srcPitch,
                        int width, int height);
FloatColor MakeFloatColor(float red, float green, float blue, float alpha, FloatColor* out);

} // namespace DuZiz
