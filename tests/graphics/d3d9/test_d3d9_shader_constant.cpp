// The shader-constant cache against a recording device: which area's value
// each register ends up with, and which registers are uploaded.
#include "d3d9_test_support.h"
#include "graphics/d3d9/d3d9_shader_constant.h"

using namespace DuZiz;
using namespace d3d9_test;

namespace {

// Drives the shader-constant cache and checks that three things agree: the value stored per area,
// the owner of each register, and what the recorder received. Areas are switched on by a bit mask,
// and where areas 0 and 1 are both active and hold a register, area 1 wins. The cache is a global,
// so SetUp has to initialize it again before each fixture test. The tests usually set up a state,
// clear the recorded calls and then judge only the step that follows. The range-list test at the
// end needs neither the fixture nor a device.
class D3D9ShaderConstantTest : public D3D9Test {
protected:
    void SetUp() override {
        D3D9Test::SetUp();
        Graphics_D3D9_ShaderConstant_Initialize(&cache_);
        UseRecorder();
    }
    // count registers whose x component is base + register number.
    static std::vector<float> Registers(float base, int start, int count) {
        std::vector<float> v;
        // Only x carries a value. Base 100, start 3 and count 1 give {103, 0, 0, 0}, so an x read
        // back names both the area that supplied it and the register.
        for (int i = 0; i < count; ++i) v.insert(v.end(), {base + start + i, 0, 0, 0});
        return v;
    }
    float DevicePixelX(int reg) const {
        float f;
        // The bits are copied, not converted, because the same recorder array also holds the BOOL
        // registers.
        std::memcpy(&f, &recorder_.constants[kD3D9PixelFloat][reg][0], 4);
        return f;
    }
    D3D9ShaderConstantCache& cache_ = g_D3D9ShaderConstants;
};

TEST_F(D3D9ShaderConstantTest, HigherAreaCoversLowerAndMaskChangesUploadOnlyMovedRegisters) {
    ASSERT_EQ(Graphics_D3D9_ShaderConstant_SetUseAreaMask(&cache_, 1), 0);
    Graphics_D3D9_ShaderConstant_Set(&cache_, kD3D9PixelFloat, 0, 0, Registers(100, 0, 6).data(), 6, 1);
    // Area 1 is not in mask 1, so these two registers are stored now and become visible only when
    // the mask changes.
    Graphics_D3D9_ShaderConstant_Set(&cache_, kD3D9PixelFloat, 1, 0, Registers(200, 0, 2).data(), 2, 1);
    recorder_.calls.clear();

    // Mask 3 has bits 0 and 1 set. c0 and c1 pass to area 1 while c2 to c5 stay with area 0, so
    // one call for two registers is enough.
    ASSERT_EQ(Graphics_D3D9_ShaderConstant_SetUseAreaMask(&cache_, 3), 0);
    ASSERT_EQ(recorder_.calls.size(), 1u);
    EXPECT_EQ(recorder_.calls[0].start, 0u);
    EXPECT_EQ(recorder_.calls[0].count, 2u);
    const float expected3[6] = {200, 201, 102, 103, 104, 105};
    for (int r = 0; r < 6; ++r) EXPECT_EQ(DevicePixelX(r), expected3[r]) << "c" << r;

    recorder_.calls.clear();
    ASSERT_EQ(Graphics_D3D9_ShaderConstant_SetUseAreaMask(&cache_, 1), 0);
    ASSERT_EQ(recorder_.calls.size(), 1u) << "c0-c1 back from area 0 in one call";
    EXPECT_EQ(recorder_.calls[0].count, 2u);
    for (int r = 0; r < 6; ++r) EXPECT_EQ(DevicePixelX(r), 100.0f + r);

    recorder_.calls.clear();
    EXPECT_EQ(Graphics_D3D9_ShaderConstant_SetUseAreaMask(&cache_, 1), 0);
    EXPECT_TRUE(recorder_.calls.empty()) << "an unchanged mask does nothing";
}

TEST_F(D3D9ShaderConstantTest, WriteUnderAHigherActiveAreaKeepsTheHigherValue) {
    Graphics_D3D9_ShaderConstant_SetUseAreaMask(&cache_, 3);
    Graphics_D3D9_ShaderConstant_Set(&cache_, kD3D9PixelFloat, 1, 0, Registers(200, 0, 1).data(), 1, 1);
    recorder_.calls.clear();
    // Covers c0, which area 1 holds, and c1, which it does not; only c1 may change on the device.
    Graphics_D3D9_ShaderConstant_Set(&cache_, kD3D9PixelFloat, 0, 0, Registers(100, 0, 2).data(), 2, 1);
    EXPECT_EQ(DevicePixelX(0), 200.0f);
    EXPECT_EQ(DevicePixelX(1), 101.0f);
    float stored;
    // Area 0's own copy must take the covered write, or the Clear below would have no 100 to hand
    // back.
    std::memcpy(&stored, cache_.kind[kD3D9PixelFloat].values[0], 4);
    EXPECT_EQ(stored, 100.0f);
    EXPECT_EQ(cache_.owner[kD3D9PixelFloat][0], 1);
    EXPECT_EQ(cache_.owner[kD3D9PixelFloat][1], 0);

    // Clearing area 1 hands c0 back to area 0.
    recorder_.calls.clear();
    Graphics_D3D9_ShaderConstant_Clear(&cache_, kD3D9PixelFloat, 1, 0, 1);
    EXPECT_EQ(DevicePixelX(0), 100.0f);
    EXPECT_EQ(recorder_.calls.size(), 1u);
    EXPECT_EQ(cache_.owner[kD3D9PixelFloat][0], 0);
}

TEST_F(D3D9ShaderConstantTest, RunReachingTheLastRegisterIsUploadedWhole) {
    // 250 + 6 = 256, the size of this kind, so no unchanged register follows to end the run. A
    // scan that uploads only on meeting such a register would lose these six.
    Graphics_D3D9_ShaderConstant_Set(&cache_, kD3D9VertexFloat, 0, 250, Registers(0, 250, 6).data(), 6, 1);
    EXPECT_TRUE(recorder_.calls.empty()) << "an inactive area costs no device call";
    Graphics_D3D9_ShaderConstant_SetUseAreaMask(&cache_, 1);
    ASSERT_EQ(recorder_.calls.size(), 1u);
    EXPECT_EQ(recorder_.calls[0].start, 250u);
    EXPECT_EQ(recorder_.calls[0].count, 6u);
}

TEST_F(D3D9ShaderConstantTest, ClearingTheOnlyHolderLeavesTheDeviceAlone) {
    Graphics_D3D9_ShaderConstant_SetUseAreaMask(&cache_, 1);
    Graphics_D3D9_ShaderConstant_Set(&cache_, kD3D9PixelFloat, 0, 3, Registers(100, 3, 1).data(), 1, 1);
    recorder_.calls.clear();
    // No other area holds c3, so there is no value to replace it with: the owner is dropped and
    // the device keeps 103.
    Graphics_D3D9_ShaderConstant_Clear(&cache_, kD3D9PixelFloat, 0, 3, 1);
    EXPECT_TRUE(recorder_.calls.empty());
    EXPECT_EQ(DevicePixelX(3), 103.0f);
    EXPECT_EQ(cache_.owner[kD3D9PixelFloat][3], kD3D9NoOwner);
}

TEST_F(D3D9ShaderConstantTest, InactiveLowerAreaNeverSuppliesAClearedRegister) {
    // Area 0 holds c0 but is switched off; clearing area 1 must not hand
    // c0 to it.
    Graphics_D3D9_ShaderConstant_Set(&cache_, kD3D9PixelFloat, 0, 0, Registers(100, 0, 1).data(), 1, 1);
    // Mask 2 is area 1 alone.
    Graphics_D3D9_ShaderConstant_SetUseAreaMask(&cache_, 2);
    Graphics_D3D9_ShaderConstant_Set(&cache_, kD3D9PixelFloat, 1, 0, Registers(200, 0, 1).data(), 1, 1);
    Graphics_D3D9_ShaderConstant_Clear(&cache_, kD3D9PixelFloat, 1, 0, 1);
    EXPECT_EQ(cache_.owner[kD3D9PixelFloat][0], kD3D9NoOwner);
    EXPECT_EQ(DevicePixelX(0), 200.0f);
}

TEST_F(D3D9ShaderConstantTest, WithoutProgrammableShadersOnlyTheMirrorChanges) {
    g_GraphicsSystemState.programmableShaders = 0;
    // The mask change and the write both run with the flag off, so the empty call list below
    // speaks for both.
    Graphics_D3D9_ShaderConstant_SetUseAreaMask(&cache_, 1);
    const BOOL on[2] = {TRUE, TRUE};
    Graphics_D3D9_ShaderConstant_Set(&cache_, kD3D9VertexBool, 0, 4, on, 2, 1);
    EXPECT_TRUE(recorder_.calls.empty());
    BOOL mirrored[2];
    // The offset is in bytes: register 4 times 4 bytes for each BOOL.
    std::memcpy(mirrored, cache_.mirror[kD3D9VertexBool] + 4 * 4, sizeof mirrored);
    EXPECT_EQ(mirrored[0], TRUE);
    EXPECT_EQ(mirrored[1], TRUE);
}

TEST_F(D3D9ShaderConstantTest, RejectsRangesOutsideTheKind) {
    float v[8] = {};
    // This kind has 224 registers, so 223 is the last valid start and a count of 2 runs one past
    // the end.
    EXPECT_EQ(Graphics_D3D9_ShaderConstant_Set(&cache_, kD3D9PixelFloat, 0, 223, v, 2, 1), -1);
    EXPECT_EQ(Graphics_D3D9_ShaderConstant_Set(&cache_, kD3D9VertexInt, 4, 0, v, 1, 1), -1);
    // Kinds run from 0 to 5, which makes 6 the first invalid one.
    EXPECT_EQ(Graphics_D3D9_ShaderConstant_Clear(&cache_, 6, 0, 0, 1), -1);
    g_D3D9.device = nullptr;
    EXPECT_EQ(Graphics_D3D9_ShaderConstant_SetUseAreaMask(&cache_, 1), -1);
}

TEST(D3D9ShaderConstantRanges, AddMergesTouchingAndRemoveSplits) {
    D3D9ShaderConstantRangeList list;
    Graphics_D3D9_ShaderConstant_InitRanges(&list);
    Graphics_D3D9_ShaderConstant_UpdateRanges(&list, 10, 20, 1);
    Graphics_D3D9_ShaderConstant_UpdateRanges(&list, 30, 40, 1);
    // Added last but expected at index 0: the list stays sorted by start, whatever the order of
    // the calls.
    Graphics_D3D9_ShaderConstant_UpdateRanges(&list, 0, 5, 1);
    ASSERT_EQ(list.count, 3);
    EXPECT_EQ(list.range[0][0], 0);
    EXPECT_EQ(list.range[1][0], 10);
    // 10-20, 20-30 and 30-40 become 10-40. An end equal to the next start counts as touching,
    // while 0-5 stays separate.
    Graphics_D3D9_ShaderConstant_UpdateRanges(&list, 20, 30, 1);   // touches both neighbours
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.range[1][0], 10);
    EXPECT_EQ(list.range[1][1], 40);
    // 10-40 becomes 10-15 and 25-40, so a removal can make the list longer.
    Graphics_D3D9_ShaderConstant_UpdateRanges(&list, 15, 25, 0);   // cut inside
    ASSERT_EQ(list.count, 3);
    EXPECT_EQ(list.range[1][1], 15);
    EXPECT_EQ(list.range[2][0], 25);
    // 0-5 disappears and 10-15 shrinks to 12-15, which moves to index 0; 25-40 is untouched.
    Graphics_D3D9_ShaderConstant_UpdateRanges(&list, 0, 12, 0);    // whole range and an edge
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.range[0][0], 12);
}

} // namespace
