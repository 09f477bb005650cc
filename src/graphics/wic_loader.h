// The Windows Imaging Component as the last loader of the decoding chain:
// any format the system can decode (GIF, ICO, JPEG-XR...) from an image in
// memory. One factory serves the whole library; the base-image module start
// creates it and its end releases it. The ready flag is set whether or not
// the factory could be made (without one the loader refuses everything).
// Sizes above kMaxImageBytes are refused before the pixel buffer is made.
// Main thread (the thread that started the base-image module).
#pragma once
#include "graphics/image_decode_chain.h"

namespace DuZiz {

int CreateWicFactory();     // 0
int ReleaseWicFactory();    // 0
int LoadImageWithWic(LoaderStream* stream, BaseImage* image, int headerOnly);

} // namespace DuZiz
