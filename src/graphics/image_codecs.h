// The glue to the outside image libraries: PNG through libpng, JPEG through
// libjpeg, TIFF through libtiff, each a loader of the decoding chain, and
// the writers that turn a BaseImage into a PNG or a JPEG file.
//
// The loaders read only through the loader stream, never past its data
// (libpng gets the error "Read Error", libjpeg an inserted end-of-image
// marker, libtiff short reads), turn every library error into -1 through
// the library's own jump or result, and refuse images above kMaxImageBytes
// before the pixel buffer is made. The writers read the image pixel by
// pixel (any format), encode the whole file in memory and put it in place
// of the named file in one step (data/file_replace.h); they return -1 when
// the file cannot be written or the library fails, and a file already at
// the name then keeps its bytes.
// Whatever thread runs the chain; every call has its own library records.
#pragma once
#include "graphics/image_decode_chain.h"

namespace DuZiz {

int LoadPngImageLib(LoaderStream* stream, BaseImage* image, int headerOnly);
int LoadJpegImage(LoaderStream* stream, BaseImage* image, int headerOnly);
int LoadTiffImage(LoaderStream* stream, BaseImage* image, int headerOnly);

// fileName null: an empty name. 0 or -1.
int WritePngFile(const wchar_t* fileName, BaseImage* image, int compressionLevel);
int WriteJpegFile(const wchar_t* fileName, BaseImage* image, int quality);

} // namespace DuZiz
