// What the Direct3D 9 back end hands its device for the front end's 3D
// state: the projection built from the stored matrices, fog states and the
// lights, through the real back-end table on a recording device.
#include "d3d9_recording_fixture.h"
#include "graphics/d3d9/d3d9_lifecycle.h"
#include "graphics/graphics_system_state.h"
#include "graphics/three_d/transform3d.h"
#include <memory>

using namespace DuZiz;

namespace {

// Runs the back end's projection, fog and light functions against a device that records its calls,
// then compares what arrived with expected values. The fixture zeroes the global 3D state,
// registers the real back end and puts its own recorder in place of the base fixture's. Each test
// writes the globals or calls a setter, then reads the result from the recorder or the state
// cache. Teardown undoes the setup, so the saved globals carry over to later tests.
class MatrixRecorder : public d3d9_test::RecordingDevice {
public:
    D3DMATRIX projection = {};
    HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* m) override {
        if (state == D3DTS_PROJECTION) projection = *m;
        return RecordingDevice::SetTransform(state, m);
    }
};

class D3D9ThreeDState : public d3d9_test::RecordingBackEndTest {
protected:
    void SetUp() override {
        RecordingBackEndTest::SetUp();
        saved3D_.reset(new Transform3DState(g_Transform3D));
        // Zeroed only after the copy above is taken; null light pointers here mean teardown
        // deletes just the lights a test created.
        std::memset(&g_Transform3D, 0, sizeof g_Transform3D);
        savedInUse_ = g_GraphicsSystemState.gpuInterfaceInUse;
        g_GraphicsSystemState.gpuInterfaceInUse = 1;
        RegisterDirect3D9BackEnd();
        g_D3D9.device = &device_;
    }
    void TearDown() override {
        // Must run before the saved state is copied back, which would overwrite the pointers to
        // the test's lights.
        for (int i = 0; i < kMaxLights; ++i)
            if (g_Transform3D.lights[i]) DeleteLight(g_Transform3D.lights[i]->handle);
        g_Transform3D = *saved3D_;
        g_GraphicsSystemState.gpuInterfaceInUse = savedInUse_;
        // device_ is destroyed before the base class's members, so the global must not keep
        // pointing at it.
        g_D3D9.device = &recorder_;
        RecordingBackEndTest::TearDown();
    }
    // Searches from the newest call, so the last value set wins; a state that was never set yields
    // 0xDEADBEEF, which fails the comparison.
    UINT LastRenderState(D3DRENDERSTATETYPE state) const {
        for (auto it = device_.calls.rbegin(); it != device_.calls.rend(); ++it)
            if (it->method == "SetRenderState" && it->start == UINT(state)) return it->count;
        return 0xDEADBEEF;
    }
    MatrixRecorder device_;
    std::unique_ptr<Transform3DState> saved3D_;
    int savedInUse_ = 0;
};

Matrix4F Diagonal(float a, float b, float c, float d) {
    Matrix4F m = {};
    m.m[0][0] = a, m.m[1][1] = b, m.m[2][2] = c, m.m[3][3] = d;
    return m;
}

TEST_F(D3D9ThreeDState, ProjectionIsBuiltFromTheStoredMatrices) {
    // Adjustment: a move by (1, 2); inverse viewport: halving x and y.
    Matrix4F adjust = Diagonal(1, 1, 1, 1);
    // Row 3 holds the move, as vectors are rows multiplied from the left.
    adjust.m[3][0] = 1, adjust.m[3][1] = 2;
    g_Transform3D.adjustF = adjust;
    g_DrawState.viewportInverseF = Diagonal(0.5f, 0.5f, 1, 1);
    g_Transform3D.projection2DF = Diagonal(1, 1, 1, 1);
    struct Row {
        const char* name;
        int begun2D;
        // For 3D, x is 2 * 0.5 = 1, y is 3 * 0.5 = 1.5 and the move (1, 2) halves to (0.5, 1). The
        // 2D row has no move, so the adjustment must stay out of it.
        float want[4][4];
    };
    // 3D: diag(2, 3, 4, 1) x adjust x inverse viewport, worked by hand.
    const Row rows[] = {
        {"3D", 0, {{1, 0, 0, 0}, {0, 1.5f, 0, 0}, {0, 0, 4, 0}, {0.5f, 1, 0, 1}}},
        {"2D", 1, {{0.5f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_Transform3D.projectionF = Diagonal(2, 3, 4, 1);
        g_DrawState.begun2D = row.begun2D;
        ASSERT_EQ(SetDeviceProjectionMatrix(), 0);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(device_.projection.m[r][c], row.want[r][c]) << r << c;
    }
}

TEST_F(D3D9ThreeDState, FogSettersReachTheRenderStates) {
    // Starting values differ from those the rows set, so a setter that skips unchanged values must
    // still reach the device.
    g_DrawState.fogMode = 3;
    g_DrawState.fogColor = -1;
    g_D3D9StateCache.fogMode = 3;
    struct Row {
        const char* name;
        int (*action)();
        D3DRENDERSTATETYPE state;
        UINT want;
    };
    const Row rows[] = {
        {"colour with alpha", [] { return SetFogColor(int(0x80112233u)); }, D3DRS_FOGCOLOR, 0x80112233u},
        {"exponential mode", [] { return SetFogMode(1); }, D3DRS_FOGVERTEXMODE, D3DFOG_EXP},
        {"on", [] { return EnableFog(1); }, D3DRS_FOGENABLE, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Without this, a call from an earlier row could satisfy the lookup.
        device_.calls.clear();
        ASSERT_EQ(row.action(), 0);
        EXPECT_EQ(LastRenderState(row.state), row.want);
    }
    ASSERT_EQ(SetFogStartEnd(5.0f, 50.0f), 0);
    EXPECT_EQ(g_D3D9StateCache.fogStart, 5.0f);
    EXPECT_EQ(g_D3D9StateCache.fogEnd, 50.0f);
}

TEST_F(D3D9ThreeDState, LightsArriveAsDeviceLights) {
    // Length 2 on purpose: the device light must get the unit direction, -2 / 2 = -1.
    const int h = CreateDirectionalLight({0.0f, 0.0f, -2.0f});
    ASSERT_GE(h, 0);
    // Index 1 is green, checked below as Diffuse.g.
    GetLightRecord(h)->block.diffuse[1] = 0.25f;
    device_.calls.clear();
    ASSERT_EQ(ApplyLightsToDevice(), 0);
    EXPECT_EQ(device_.Count("SetLight"), 1u);
    const D3DLIGHT9& l = g_D3D9StateCache.light[0];
    EXPECT_EQ(l.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(l.Direction.z, -1.0f);
    EXPECT_EQ(l.Diffuse.g, 0.25f);
    // The test sets neither range, attenuation nor cone angle, so these are the defaults a
    // directional light ends up with.
    EXPECT_EQ(l.Range, 2000.0f);
    EXPECT_EQ(l.Attenuation0, 0.1f);
    EXPECT_EQ(l.Phi, 2.0f);
    EXPECT_EQ(g_D3D9StateCache.lightEnabled[0], 1);
    EXPECT_EQ(LastRenderState(D3DRS_LIGHTING), 1u);
}

} // namespace
