// Block-compressed and mipmapped DDS files loaded into graphs and drawn on
// the Direct3D 9 device under Wine: the screen matches the software
// path's decode of the same files (the compressed blocks go into the
// compressed texture as they are, the premultiplied kinds are decoded to
// straight alpha first, the mip levels of a file in another byte order
// than the texture's are converted on the way up).
#include "graphics/dds_draw_cases.h"

namespace {

TEST(D3D9DdsDraw, CompressedAndMipmappedFilesMatchTheSoftwareDecode) {
    dds_draw_cases::ExpectDeviceDrawsLikeTheSoftwarePath("Direct3D 9 DDS draw test", 1);
}

} // namespace
