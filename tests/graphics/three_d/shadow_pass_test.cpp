// Shadow-map set-up and a drawing pass into it, the shadow-map constants the
// Direct3D 9 back end sends for the three use slots, and the 3D half of
// SaveDrawState / RestoreDrawState.
#include "three_d_test_support.h"
#include "graphics/d3d9/d3d9_ops.h"
#include "graphics/d3d9/d3d9_shader_constant.h"
#include "graphics/graph/graph_blank.h"
#include "graphics/three_d/shadow_map.h"
#include <cmath>

using namespace DuZiz;
using three_d_test::ThreeDTest;

namespace {

bool SameMatrix(const Matrix4D& a, const Matrix4D& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(ThreeDTest, ShadowMapSetUpRefusesWhatItCannotHold) {
    const int h = CreateHandle(kHandleTypeShadowMap, 0, -1);
    ASSERT_GE(h, 0);
    ShadowMapRecord* r = GetShadowMapRecord(h);
    struct Case {
        int width, height, bits, isFloat, result, wantBits;
    } cases[] = {
        {0, 64, 16, 0, -1, 0}, {64, -3, 16, 0, -1, 0}, {20000, 64, 16, 0, -1, 0},
        {128, 64, 16, 0, 0, 16}, {32, 32, 24, 1, 0, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(SetupShadowMapRecord(h, c.width, c.height, c.bits, c.isFloat), c.result);
        if (c.result < 0) continue;
        EXPECT_EQ(r->width, c.width);
        EXPECT_EQ(r->height, c.height);
        EXPECT_EQ(r->depthBits, c.wantBits);
        EXPECT_EQ(r->floatFormat, c.isFloat);
    }
    EXPECT_EQ(SetupShadowMapRecord(-1, 64, 64, 16, 0), -1);
    EXPECT_EQ(SetupShadowMapRecord(CreateHandle(kHandleTypeVertexBuffer, 0, -1), 64, 64, 16, 0), -1);
}

TEST_F(ThreeDTest, ShadowMapPassReplacesAndRestoresTheDrawState) {
    const int h = CreateHandle(kHandleTypeShadowMap, 0, -1);
    ASSERT_GE(h, 0);
    ASSERT_EQ(SetupShadowMapRecord(h, 128, 64, 16, 0), 0);
    ShadowMapRecord* r = GetShadowMapRecord(h);
    EXPECT_EQ(BeginShadowMapDraw(h), -1);        // software path
    EXPECT_EQ(r->drawingActive, 0);

    UseRecordingDevice();
    ASSERT_EQ(SetDrawTarget(-2), 0);
    EXPECT_EQ(SetDrawTarget(h), -1);             // no pass asked for
    const int unset = CreateHandle(kHandleTypeShadowMap, 0, -1);
    EXPECT_EQ(BeginShadowMapDraw(unset), -1);    // no size yet
    EXPECT_EQ(BeginShadowMapDraw(-1), -1);
    EXPECT_EQ(g_DrawState.drawTarget, -2);

    EnableFog(1);
    SetOrthoProjection(300.0);
    SetProjectionNearFar(5.0, 900.0);
    const Transform3DState before = g_Transform3D;
    ASSERT_EQ(BeginShadowMapDraw(h), 0);
    EXPECT_EQ(g_DrawState.drawTarget, h);
    EXPECT_EQ(g_DrawState.targetWidth, 128);
    EXPECT_EQ(g_DrawState.targetHeight, 64);
    EXPECT_EQ(g_DrawState.fogEnable, 0);
    EXPECT_EQ(g_Transform3D.shadow.passActive, 1);
    EXPECT_EQ(g_Transform3D.shadow.passHandle, h);
    EXPECT_EQ(g_Transform3D.shadow.targetRequested, 0);
    EXPECT_EQ(r->drawingActive, 1);
    EXPECT_EQ(g_Transform3D.projectionKind, 2);  // the light's projection
    EXPECT_EQ(g_Transform3D.viewF.m[0][1], r->view.m[0][1]);
    EXPECT_EQ(r->savedTargets[0], -2);
    EXPECT_EQ(r->savedFog, 1);

    ASSERT_EQ(EndShadowMapDraw(), 0);
    EXPECT_EQ(g_DrawState.drawTarget, -2);
    EXPECT_EQ(g_DrawState.fogEnable, 1);
    EXPECT_EQ(r->drawingActive, 0);
    EXPECT_EQ(g_Transform3D.shadow.passActive, 0);
    EXPECT_TRUE(SameMatrix(g_Transform3D.view, before.view));
    EXPECT_EQ(g_Transform3D.projectionKind, 1);
    EXPECT_EQ(g_Transform3D.orthoSize, 300.0);
    EXPECT_EQ(g_Transform3D.nearZ, 5.0);
    EXPECT_EQ(g_Transform3D.farZ, 900.0);
    EXPECT_EQ(EndShadowMapDraw(), -1);

    // Deleting the map in a pass ends the pass.
    ASSERT_EQ(BeginShadowMapDraw(h), 0);
    ASSERT_EQ(DeleteHandle(h, 0, 0), 0);
    EXPECT_EQ(g_Transform3D.shadow.passActive, 0);
    EXPECT_EQ(g_DrawState.drawTarget, -2);
}

// A pass whose earlier draw target was deleted meanwhile ends on the front
// screen, as the deletion of a draw target does, rather than staying on the
// shadow map (where drawing would go on, and on a dead handle once the map
// is deleted).
TEST_F(ThreeDTest, APassEndsOnTheFrontScreenWhenItsEarlierTargetIsGone) {
    const int graph = CreateRenderTargetGraph(32, 16, 0);
    ASSERT_GE(graph, 0);
    UseRecordingDevice();
    ASSERT_EQ(SetDrawTarget(graph), 0);
    const int h = CreateHandle(kHandleTypeShadowMap, 0, -1);
    ASSERT_GE(h, 0);
    ASSERT_EQ(SetupShadowMapRecord(h, 64, 64, 16, 0), 0);
    ASSERT_EQ(BeginShadowMapDraw(h), 0);
    ASSERT_EQ(DeleteGraph(graph), 0);
    EXPECT_EQ(g_DrawState.drawTarget, h) << "the pass goes on";
    EXPECT_EQ(EndShadowMapDraw(), 0);
    EXPECT_EQ(g_DrawState.drawTarget, kDrawTargetFrontScreen);
    EXPECT_EQ(g_DrawState.targetWidth, 640);
    EXPECT_EQ(g_DrawState.targetHeight, 480);
    EXPECT_EQ(g_Transform3D.shadow.passActive, 0);
    ASSERT_EQ(DeleteHandle(h, 0, 0), 0);
    EXPECT_EQ(g_DrawState.drawTarget, kDrawTargetFrontScreen);
}

// The light's box is as wide as the area the map covers, seen along the
// light: a map whose area is a point (no area chosen) or flat across the
// light (a floor lit from straight above) has no extent on some axes. Those
// scales keep what they held, the others fit the area, and no matrix that
// the pass draws with holds an infinity or a NaN.
TEST_F(ThreeDTest, AShadowMapAreaWithoutExtentGivesFiniteMatrices) {
    UseRecordingDevice();
    const int h = CreateHandle(kHandleTypeShadowMap, 0, -1);
    ASSERT_GE(h, 0);
    ASSERT_EQ(SetupShadowMapRecord(h, 64, 64, 16, 0), 0);
    ShadowMapRecord* r = GetShadowMapRecord(h);
    auto allFinite = [](const Matrix4F& m) {
        for (const auto& row : m.m)
            for (float v : row)
                if (!std::isfinite(v)) return false;
        return true;
    };
    struct Case {
        const char* name;
        int chosen;
        float halfX, halfY, halfZ;   // the chosen area's half sizes
        float wantScale[3];          // projection [0][0], [1][1], [2][2]; 0: kept
    } cases[] = {
        {"no area", 0, 0, 0, 0, {0, 0, 0}},
        {"floor lit from above", 1, 10, 0, 5, {0.2f, 0.1f, 0}},
        {"box", 1, 10, 4, 5, {0.2f, 0.1f, 0.125f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        r->areaChosen = c.chosen;
        for (int i = 0; i < 8; ++i)
            r->chosenCorners[i] = {i & 1 ? c.halfX : -c.halfX, i & 2 ? c.halfY : -c.halfY, i & 4 ? c.halfZ : -c.halfZ};
        const Matrix4F before = r->projection;
        ASSERT_EQ(BeginShadowMapDraw(h), 0);
        EXPECT_TRUE(allFinite(r->projection));
        EXPECT_TRUE(allFinite(r->viewProjection));
        EXPECT_TRUE(allFinite(g_Transform3D.projectionF));
        for (int k = 0; k < 3; ++k) {
            if (c.wantScale[k] == 0) EXPECT_EQ(r->projection.m[k][k], before.m[k][k]) << k;
            else EXPECT_FLOAT_EQ(r->projection.m[k][k], c.wantScale[k]) << k;
        }
        ASSERT_EQ(EndShadowMapDraw(), 0);
    }
}

// Vertex c44, c48, c52: each slot's matrix transposed, or rows (0, 0, 0, -1).
// Pixel c18-c21: per slot its two parameters and three light switches.
TEST_F(ThreeDTest, Direct3D9ShadowMapConstantsOfTheThreeSlots) {
    UseRecordingDevice();
    Graphics_D3D9_ShaderConstant_Initialize(&g_D3D9ShaderConstants);
    const int map = CreateHandle(kHandleTypeShadowMap, 0, -1);
    const int gone = CreateHandle(kHandleTypeShadowMap, 0, -1);
    ASSERT_GE(map, 0);
    ShadowMapRecord* r = GetShadowMapRecord(map);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r->viewProjection.m[i][j] = float(i * 4 + j + 1);
    r->depthBias = 0.25f;
    r->secondDepth = 0.5f;
    ASSERT_EQ(DeleteHandle(gone, 0, 0), 0);
    g_Transform3D.shadow.useSlots[0] = map;
    g_Transform3D.shadow.useSlots[1] = gone;   // stale: as if empty
    // Three enabled lights; the second does not use slot 0's map.
    for (int k = 0; k < 2; ++k) EnableLightRecord(CreateDirectionalLight({0.0f, -1.0f, float(k)}));
    ApplyLightsToDevice();
    ASSERT_EQ(g_Transform3D.enabledLightCount, 3);
    g_Transform3D.lights[g_Transform3D.slotList[1]]->shadowMapFlags[0] = 1;

    ASSERT_EQ(Graphics_D3D9_SetShadowMapMatrices(), 0);
    ASSERT_EQ(Graphics_D3D9_SetShadowMapParams(), 0);
    auto reg = [](int kind, int index) {
        return reinterpret_cast<const float*>(&g_D3D9ShaderConstants.kind[kind].values[0][index * 16]);
    };
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(reg(kD3D9VertexFloat, 44 + i)[j], float(j * 4 + i + 1)) << i << j;
            EXPECT_EQ(reg(kD3D9VertexFloat, 48 + i)[j], j == 3 ? -1.0f : 0.0f) << i << j;
            EXPECT_EQ(reg(kD3D9VertexFloat, 52 + i)[j], j == 3 ? -1.0f : 0.0f) << i << j;
        }
    const float want[16] = {0.25f, 0.5f, 1, 0, 1, /* slot 1 */ 1, 0, 1, 1, 1, /* slot 2 */ 1, 0, 1, 1, 1, 0};
    for (int e = 0; e < 16; ++e) EXPECT_EQ(reg(kD3D9PixelFloat, 18 + e / 4)[e % 4], want[e]) << e;
}

TEST_F(ThreeDTest, SaveDrawStateCarriesThe3DMatrices) {
    UseRecordingDevice();
    const Matrix4D user = {{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 0.5, 1}, {0, 0, -1, 0}}};
    const Matrix4D world = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {7, 8, 9, 1}}};
    const Matrix4D adjust = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.5, 0.25, 0, 1}}};
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        ResetDrawState();
        SetWorldMatrix(&world);
        SetProjectionAdjustMatrix(&adjust);
        SetCameraPositionTargetUp({10, 20, -300}, {10, 20, 0}, {0, 1, 0});
        if (kind == 0) SetPerspectiveFov(0.5);
        if (kind == 1) SetOrthoProjection(240.0);
        if (kind == 2) SetProjectionMatrixFromRecord(&user);
        SetProjectionNearFar(2.0, 4000.0);
        SetProjectionAspect(1.5);
        const Transform3DState kept = g_Transform3D;
        SavedDrawState saved;
        ASSERT_EQ(SaveDrawState(&saved), 0);

        ResetDrawState();
        SetPerspectiveFov(1.2);
        SetProjectionNearFar(1.0, 10.0);
        ASSERT_EQ(RestoreDrawState(&saved), 0);
        const Transform3DState& now = g_Transform3D;
        EXPECT_TRUE(SameMatrix(now.world, world));
        EXPECT_TRUE(SameMatrix(now.view, kept.view));
        EXPECT_TRUE(SameMatrix(now.adjust, adjust));
        EXPECT_TRUE(SameMatrix(now.projection, kept.projection));
        EXPECT_EQ(now.projectionKind, kind);
        EXPECT_EQ(now.nearZ, 2.0);
        EXPECT_EQ(now.farZ, 4000.0);
        EXPECT_EQ(now.aspect, 1.5);
    }
}

} // namespace
