// The library's own PNG decoder, the fast path of the decoding chain for
// the usual game images: non-interlaced grey (1 to 16 bits), RGB and RGBA
// (8 and 16 bits), grey with alpha and palettes (1 to 8 bits), with tRNS.
// It reads the memory image in place, inflates all image data in one pass
// and undoes the row filters while converting each row into the result
// format. Everything else (interlaced images, other combinations, damaged
// or truncated streams, image data that inflates to the wrong size, chunk
// lengths past the data, a PLTE above 256 entries, filter types above 4)
// is refused with -1 and goes on to the libpng loader. CRCs are not
// checked. Results:
//   grey            P8 grey levels (1, 2 and 4 bits scaled to 0-255);
//                   with tRNS A8R8G8B8, alpha 0 at the transparent grey
//   RGB             R8G8B8; with tRNS A8R8G8B8, alpha 0 at the colour
//   palette         the 3-3-2 palette format with the PLTE colours in
//                   front; with tRNS the tRNS alphas (255 past it)
//   grey + alpha, RGBA   A8R8G8B8
// 16-bit samples keep their high byte; the transparent value of a 16-bit
// image is compared by its high byte only, so colours that differ only in
// the low byte count as transparent too.
// Keeps no state; nothing is logged.
#pragma once
#include "graphics/image_decode_chain.h"

namespace DuZiz {

int LoadPngImageFast(LoaderStream* stream, BaseImage* image, int headerOnly);

} // namespace DuZiz
