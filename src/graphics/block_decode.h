// Decoding of block-compressed base images (DXT1 to DXT5, 4x4 texel blocks)
// into plain A8R8G8B8 pixels, for everything that touches single pixels of
// an image read from a DDS file: the decoding chain, the pixel operations,
// graph transfers and the mask loader.
//
// Output: pitch = ((width + 3) / 4) x 16 bytes, ((height + 3) / 4) x 4 rows
// per face, faces one after another; only the top level of each face is
// decoded (the mip level count keeps its value, so callers read only the
// top level). Width and height keep their values. Differences from the
// usual decoding, kept because images look the way they always did:
// endpoints widen as v x 255 / 31 (or / 63), the transparent DXT1 texel keeps
// the average colour, DXT2 to DXT5 always use the four-colour table, and
// premultiplied kinds (DXT2, DXT4) divide the colour back by alpha,
// clamping at 255.
//
// Bad input: the compressed buffer must hold the blocks the record claims
// (ComputeBaseImageByteSize); a record with a null buffer or a size that
// cannot be held is refused with -1 and left unchanged. Keeps no state.
#pragma once
#include <cstdint>
#include "graphics/base_image.h"

namespace DuZiz {

// Kind 0: 0, nothing changed. Kinds 1 to 5: decoded in place; with
// releaseFlag the compressed buffer is freed, otherwise it stays with its
// other owner. Kind 6 and above, or no memory: -1, nothing changed.
int DecompressBaseImage(BaseImage* image, int releaseFlag);

// Gives a decoded image the layout of every uncompressed image: no mip
// levels claimed, since only the top ones were decoded, and the faces of a
// cube map pitch x height bytes apart instead of whole block rows apart.
// Anything else is left as it is.
void PackDecodedBaseImage(BaseImage* image);

// More levels than a 32-bit size can halve through is broken data.
constexpr int kMaxMipLevels = 32;

// Bytes of one face of a block image with `levels` mip levels (fewer than 2
// count as one), as DDS files store them: the size rounded up to a multiple
// of 4, halved per level but not below 1, each level in whole blocks. -1 for
// a kind that is not 1 to 7, more than kMaxMipLevels levels or a size that an int cannot hold.
int64_t BlockImageFaceBytes(int kind, int width, int height, int levels);

} // namespace DuZiz
