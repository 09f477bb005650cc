// Copies and transfers into multisampled render-target graphs on the
// Direct3D 9 device under Wine, checked against the software path: the same
// scene is made on both and read back from the screen.
#include "graphics/multisampled_fill_cases.h"
#include "graphics/sub_graph_target_cases.h"
#include <gtest/gtest.h>

namespace {

TEST(D3D9Transfer, AMultisampledGraphKeepsWhatWasPutIntoIt) {
    multisampled_fill_cases::ExpectEveryFillShown("Direct3D 9 transfer test", 1);
}

TEST(D3D9Transfer, DrawingIntoASubGraphOfATargetStaysInTheSubGraph) {
    sub_graph_target_cases::ExpectDrawingsLikeTheSoftwarePath("Direct3D 9 transfer test", 1);
}

} // namespace
