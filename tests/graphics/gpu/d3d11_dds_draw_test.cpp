// Block-compressed and mipmapped DDS files loaded into graphs and drawn on
// the Direct3D 11 device under Wine: the screen matches the software
// path's decode of the same files (the compressed blocks go into the
// compressed texture as they are, the mip levels of a file in another byte
// order than the texture's are converted on the way up).
#include "graphics/dds_draw_cases.h"

namespace {

TEST(D3D11DdsDraw, CompressedAndMipmappedFilesMatchTheSoftwareDecode) {
    dds_draw_cases::ExpectDeviceDrawsLikeTheSoftwarePath("Direct3D 11 DDS draw test", 2);
}

// 16 x 16 DXT1 and BC7 files with five levels show their top level at 1:1
// and the level of the scale at a quarter, an eighth and a sixteenth of
// their size (levels 2 to 4, the last two below 4 x 4). The software path draws the
// DXT1 file's top level at both sizes; it has no decoder for BC7 blocks,
// and leaves that file out.
TEST(D3D11DdsDraw, MipmappedBlockFilesDrawTheLevelOfTheirScale) {
    dds_draw_cases::SceneSet set;
    set.Add(2, [](int bc7) { return dds_draw_cases::DrawMipmappedScene(bc7 != 0); });
    ASSERT_NO_FATAL_FAILURE(set.Draw("Direct3D 11 DDS draw test", 2));
    for (int device = 0; device < 2; ++device)
        for (int bc7 = 0; bc7 < 2; ++bc7) {
            SCOPED_TRACE(std::string(device ? "device" : "software") + (bc7 ? ", BC7" : ", DXT1"));
            const std::vector<uint32_t>& scene = set.Scene(device, bc7);
            ASSERT_EQ(scene.size(), size_t(24 * 16));
            if (bc7 && !device) {
                EXPECT_EQ(scene, std::vector<uint32_t>(scene.size(), 0x808080u));
                continue;
            }
            EXPECT_EQ(dds_draw_cases::CountMipmappedSceneDifferences(scene, device != 0), 0);
        }
}

} // namespace
