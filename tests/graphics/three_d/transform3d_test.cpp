// The 3D state: the reset's 3D half, the default camera, projections,
// point transforms and the frustum, lights and their hardware slots, and
// what the setters hand to the device.
#include "three_d_test_support.h"
#include <cmath>

using namespace DuZiz;
using three_d_test::Rec;
using three_d_test::ThreeDTest;

namespace {

bool IsIdentity(const Matrix4D& m) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m.m[r][c] != (r == c ? 1.0 : 0.0)) return false;
    return true;
}

TEST_F(ThreeDTest, ResetLeavesDefaultLightProjectionAndMaterial) {
    const Transform3DState& t = g_Transform3D;
    // The first light of a fresh table: slot 0, check value 0.
    EXPECT_EQ(t.defaultLight, 0x2C000000);
    ASSERT_NE(GetLightRecord(t.defaultLight), nullptr);
    const LightBlock& b = GetLightRecord(t.defaultLight)->block;
    EXPECT_EQ(b.type, 3);
    const float s = 1.0f / std::sqrt(3.0f);
    EXPECT_NEAR(b.direction[0], s, 1e-6);
    EXPECT_NEAR(b.direction[1], -s, 1e-6);
    EXPECT_NEAR(b.direction[2], s, 1e-6);
    EXPECT_FLOAT_EQ(b.ambient[0], 0.33f);
    EXPECT_FLOAT_EQ(b.range, 2000.0f);
    EXPECT_FLOAT_EQ(b.attenuation0, 0.1f);
    EXPECT_EQ(t.projectionKind, 0);
    EXPECT_EQ(t.nearZ, 10.0);
    EXPECT_EQ(t.farZ, 10000.0);
    EXPECT_EQ(t.fieldOfView, 1.0471975803375244);
    EXPECT_EQ(t.aspect, 1.0);
    EXPECT_TRUE(IsIdentity(t.world));
    EXPECT_TRUE(IsIdentity(t.view));
    EXPECT_TRUE(IsIdentity(t.projection));
    EXPECT_TRUE(IsIdentity(t.adjust));
    EXPECT_FLOAT_EQ(t.material.diffuse.r, 0.8f);
    EXPECT_FLOAT_EQ(t.material.diffuse.a, 1.0f);
    EXPECT_FLOAT_EQ(t.material.specular.a, 0.0f);
    EXPECT_FLOAT_EQ(t.material.power, 20.0f);
    EXPECT_EQ(t.materialChanged, 1);
    EXPECT_EQ(g_DrawState.fogMode, 3);
    EXPECT_EQ(g_DrawState.fogColor, -1);
    EXPECT_EQ(g_DrawState.fogEnd, 1500.0f);
}

TEST_F(ThreeDTest, ResetOverwritesTheCameraMatricesWithoutSendingThem) {
    UseRecordingDevice();
    DeleteAllLights();
    ASSERT_EQ(ResetDrawState(), 0);
    // The camera reset of the front-screen selection sent its view: the
    // eye at (320, 240, -d) looking along +z, d = 240 / tan 30 degrees.
    EXPECT_EQ(Rec().view.m[3][0], -320.0);
    EXPECT_EQ(Rec().view.m[3][1], -240.0);
    EXPECT_NEAR(Rec().view.m[3][2], 415.6922, 1e-3);
    EXPECT_EQ(Rec().Count("fogMode 3"), 1);
    EXPECT_EQ(Rec().Count("fogColor -1"), 1);
    EXPECT_EQ(Rec().Count("fogRange 0 1500"), 1);
    // The stored matrices are the identity again; nothing more was sent.
    EXPECT_TRUE(IsIdentity(g_Transform3D.view));
    EXPECT_TRUE(IsIdentity(g_Transform3D.projection));
    EXPECT_EQ(g_Transform3D.viewSent, 1);
    // The last call that sent anything is the camera's projection.
    std::vector<std::string> sends;
    for (const std::string& c : Rec().calls)
        if (c != "flush") sends.push_back(c);
    ASSERT_FALSE(sends.empty());
    EXPECT_EQ(sends.back(), "projection") << Rec().Joined();
    // The camera itself keeps what the reset built.
    EXPECT_NEAR(g_Transform3D.camera.eye.z, -415.6922, 1e-3);
}

TEST_F(ThreeDTest, DefaultCameraFollowsTheTargetSize) {
    struct Row {
        int width, height;
        double centreX, centreY, distance;
    };
    const Row rows[] = {
        {640, 480, 320, 240, 415.6922},
        {641, 481, 320.5, 240.5, 415.6922},   // odd height: d from 240, the centre from 240.5
        {320, 240, 160, 120, 207.8461},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.height);
        StartGraphics(row.width, row.height);
        ASSERT_EQ(SetupDefaultCamera(), 0);
        const Transform3DState& t = g_Transform3D;
        const CameraState& c = t.camera;
        EXPECT_EQ(g_DrawState.drawArea.right, row.width);
        EXPECT_EQ(g_DrawState.drawArea.bottom, row.height);
        EXPECT_DOUBLE_EQ(c.eye.x, row.centreX);
        EXPECT_DOUBLE_EQ(c.eye.y, row.centreY);
        EXPECT_NEAR(c.eye.z, -row.distance, 1e-3);
        EXPECT_NEAR(c.target.z, -row.distance + 1.0, 1e-3);
        EXPECT_NEAR(c.up.y, 1.0, 1e-12);
        EXPECT_EQ(c.screenCenterX, row.centreX);
        EXPECT_EQ(c.screenCenterY, row.centreY);
        EXPECT_NEAR(t.fieldOfView, 1.0471976, 1e-6);
        EXPECT_NEAR(t.nearZ, row.distance * 0.1, 1e-4);
        EXPECT_NEAR(t.farZ, row.distance + 20000.0, 2e-3);
        // The camera's target lands on the screen centre.
        Vector3D screen;
        TransformPointToScreen(&screen, c.target);
        EXPECT_NEAR(screen.x, row.centreX, 1e-6);
        EXPECT_NEAR(screen.y, row.centreY, 1e-6);
        // A point on the target plane maps there and back.
        Vector3D world, back;
        TransformScreenToWorld(&world, {10.0, 20.0, 0.5});
        TransformPointToScreen(&back, world);
        EXPECT_NEAR(back.x, 10.0, 1e-6);
        EXPECT_NEAR(back.y, 20.0, 1e-6);
        EXPECT_NEAR(back.z, 0.5, 1e-9);
    }
    // The values of the 640 x 480 screen, to the digits they are known by.
    StartGraphics(640, 480);
    ASSERT_EQ(SetupDefaultCamera(), 0);
    EXPECT_NEAR(g_Transform3D.nearZ, 41.56922, 1e-4);
    EXPECT_NEAR(g_Transform3D.farZ, 20415.691, 1e-3);
}

// The draw target's camera reset works the frustum out once, after its
// last setter: it leaves every byte of the 3D state as the same setters
// called one by one leave it, from a camera, world and projection of a game
// of its own.
TEST_F(ThreeDTest, TheTargetsCameraResetEndsAsItsSettersOneByOne) {
    StartGraphics(640, 480);
    ASSERT_EQ(SetupDefaultCamera(), 0);
    Matrix4D world;
    SetIdentityMatrixD(&world);
    world.m[3][0] = 12.5;
    world.m[0][1] = 0.25;
    ASSERT_EQ(SetWorldMatrix(&world), 0);
    ASSERT_EQ(SetCameraPositionTargetUp({1, 2, -300}, {40, 30, 0}, {0, 1, 0}), 0);
    ASSERT_EQ(SetOrthoProjection(200.0), 0);
    ASSERT_EQ(SetProjectionAspect(1.5), 0);
    const Transform3DState before = g_Transform3D;

    ASSERT_EQ(ResetCameraForTarget(641, 481), 0);
    const Transform3DState reset = g_Transform3D;

    g_Transform3D = before;
    SetProjectionAspectFloat(1.0f);
    Matrix4F identity;
    SetIdentityMatrix(&identity);
    SetWorldMatrixFloat(&identity);
    SetCameraScreenCenter(641 * 0.5, 481 * 0.5);
    const float d = float(481 / 2) / 0.57735026f;
    SetCameraPositionTargetUpFloat({320.5f, 240.5f, -d}, {320.5f, 240.5f, -d + 1.0f}, {0.0f, 1.0f, 0.0f});
    SetPerspectiveFovFloat(1.0471976f);
    SetProjectionNearFarFloat(d * 0.1f, d + 20000.0f);
    EXPECT_EQ(reset.derivedValid, 1);
    EXPECT_EQ(std::memcmp(&reset, &g_Transform3D, sizeof reset), 0);
}

TEST_F(ThreeDTest, ProjectionKindsBuildTheMatrixInEffect) {
    // 640 x 480: the perspective's x factor is 480 / 640 times the aspect.
    ASSERT_EQ(SetProjectionAspect(2.0), 0);
    ASSERT_EQ(SetPerspectiveFov(1.0), 0);
    const Matrix4D& p = g_Transform3D.projection;
    const double cot = std::cos(0.5) / std::sin(0.5);
    const double n = g_Transform3D.nearZ, f = g_Transform3D.farZ;
    EXPECT_NEAR(p.m[1][1], cot, 1e-12);
    EXPECT_NEAR(p.m[0][0], cot * 0.75 * 2.0, 1e-12);
    EXPECT_NEAR(p.m[2][2], f / (f - n), 1e-12);
    EXPECT_NEAR(p.m[3][2], -n * f / (f - n), 1e-9);
    EXPECT_EQ(p.m[2][3], 1.0);
    EXPECT_EQ(p.m[3][3], 0.0);
    // A user matrix is taken as given, whatever the aspect.
    ASSERT_EQ(SetProjectionMatrixDirect(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16), 0);
    EXPECT_EQ(g_Transform3D.projectionKind, 2);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(p.m[i / 4][i % 4], double(i + 1));
    EXPECT_EQ(g_Transform3D.projectionF.m[3][3], 16.0f);
    // Near and far equal: the perspective cannot be built, the last source stays.
    ASSERT_EQ(SetPerspectiveFov(1.0), 0);
    const Matrix4D before = g_Transform3D.projection;
    ASSERT_EQ(SetProjectionNearFar(5.0, 5.0), 0);
    EXPECT_EQ(std::memcmp(&before, &g_Transform3D.projection, sizeof before), 0);
    // The filters read the projection in effect.
    double nearZ = 0, farZ = 0;
    Matrix4F pf;
    GetCameraProjectionForFilters(&nearZ, &farZ, &pf);
    EXPECT_EQ(nearZ, 5.0);
    EXPECT_EQ(pf.m[1][1], float(cot));
}

// An orthographic view of no height cannot be built: the projection in
// effect stays, and the point transforms and the frustum stay finite.
TEST_F(ThreeDTest, AnOrthographicViewOfNoHeightKeepsTheLastProjection) {
    ASSERT_EQ(SetupDefaultCamera(), 0);
    const Matrix4D before = g_Transform3D.projection;
    EXPECT_EQ(SetOrthoProjection(0.0), 0);
    EXPECT_EQ(std::memcmp(&before, &g_Transform3D.projection, sizeof before), 0);
    Vector3D p;
    TransformPointToScreen(&p, {320, 240, 100});
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    for (const PlaneD& plane : g_Transform3D.frustumPlanes)
        EXPECT_TRUE(std::isfinite(plane.a) && std::isfinite(plane.d));
    // A real size builds the view again.
    ASSERT_EQ(SetOrthoProjection(480.0), 0);
    EXPECT_NEAR(g_Transform3D.projection.m[1][1], 2.0 / 480.0, 1e-15);
}

TEST_F(ThreeDTest, BoxesAgainstTheFrustum) {
    ASSERT_EQ(SetupDefaultCamera(), 0);
    auto box = [](double x0, double y0, double z0, double x1, double y1, double z1) {
        std::vector<Vector3F> c;
        for (int i = 0; i < 8; ++i)
            c.push_back({float(i & 1 ? x1 : x0), float(i & 2 ? y1 : y0), float(i & 4 ? z1 : z0)});
        return c;
    };
    struct Row {
        const char* name;
        std::vector<Vector3F> corners;
        int want;
    };
    const Row rows[] = {
        {"around the screen centre", box(300, 220, 0, 340, 260, 40), 0},
        {"behind the camera", box(300, 220, -2000, 340, 260, -1000), 1},
        {"far to the left", box(-90000, 220, 0, -80000, 260, 40), 1},
        {"beyond the far plane", box(300, 220, 30000, 340, 260, 40000), 1},
        {"straddling every side", box(-90000, -90000, 0, 90000, 90000, 40), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IsBoxOutsideFrustum(row.corners.data()), row.want);
    }
    // One corner inside is enough, whatever the other seven.
    std::vector<Vector3F> mixed = box(-90000, 220, -2000, -80000, 260, -1000);
    mixed[5] = {320, 240, 10};
    EXPECT_EQ(IsBoxOutsideFrustum(mixed.data()), 0);
    // An empty draw area leaves zero planes: nothing counts as outside.
    ASSERT_EQ(SetClipRect(10, 10, 10, 50), 0);
    SetWorldMatrix(&g_Transform3D.world);   // the matrices change, the frustum is rebuilt
    EXPECT_EQ(IsBoxOutsideFrustum(rows[1].corners.data()), 0);
}

TEST_F(ThreeDTest, LightHandlesChecksAndTheHighWaterMark) {
    // Check values count 0 to 254 and start again at 0 (the reset's light took 0).
    std::vector<int> checks;
    for (int i = 0; i < 256; ++i) {
        const int h = CreateLight();
        ASSERT_GE(h, 0);
        checks.push_back((h >> 18) & 0xFF);
        EXPECT_EQ(h & 0x3FFFF, 1);
        EXPECT_EQ(h >> 26, 11);
        ASSERT_EQ(DeleteLight(h), 0);
        EXPECT_EQ(DeleteLight(h), -1);
    }
    EXPECT_EQ(checks[0], 1);
    EXPECT_EQ(checks[253], 254);
    EXPECT_EQ(checks[254], 0);
    EXPECT_EQ(checks[255], 1);

    const int a = CreateLight(), b = CreateLight(), c = CreateLight();   // slots 1, 2, 3
    struct Step {
        int light;
        int wantMark, wantCount;
    };
    const Step steps[] = {
        {b, 4, 3},                     // below the highest: the mark stays
        {c, 2, 2},                     // the highest: one past slot 1
        {a, 1, 1},
        {g_Transform3D.defaultLight, 0, 0},
    };
    for (const Step& s : steps) {
        ASSERT_EQ(DeleteLight(s.light), 0);
        EXPECT_EQ(g_Transform3D.highWaterMark, s.wantMark);
        EXPECT_EQ(g_Transform3D.lightCount, s.wantCount);
    }
    // Handles that are not lights.
    const int bad[] = {-1, 0, 0x04000000 | 1, 0x2C000000 | 4096, a};
    for (int h : bad) {
        EXPECT_EQ(EnableLightRecord(h), -1);
        EXPECT_EQ(DeleteLight(h), -1);
    }
}

TEST_F(ThreeDTest, AFullLightTableRefusesTheNextLight) {
    for (int i = 1; i < kMaxLights; ++i) ASSERT_GE(CreateLight(), 0) << i;
    EXPECT_EQ(g_Transform3D.lightCount, kMaxLights);
    EXPECT_EQ(CreateLight(), -1);
    // A freed slot below the mark is found again.
    const int freed = g_Transform3D.lights[7]->handle;
    ASSERT_EQ(DeleteLight(freed), 0);
    const int again = CreateLight();
    EXPECT_EQ(again & 0x3FFFF, 7);
    ASSERT_EQ(DeleteAllLightsExceptDefault(), 0);
    EXPECT_EQ(g_Transform3D.lightCount, 1);
    EXPECT_NE(GetLightRecord(g_Transform3D.defaultLight), nullptr);
}

TEST_F(ThreeDTest, LightUploadsGiveHardwareSlotsByType) {
    UseRecordingDevice();
    ASSERT_EQ(DeleteLight(g_Transform3D.defaultLight), 0);
    int h[3];
    const int types[3] = {1, 3, 2};
    for (int i = 0; i < 3; ++i) {
        h[i] = CreateLight();
        GetLightRecord(h[i])->block.type = types[i];
    }
    Rec().calls.clear();
    ASSERT_EQ(ApplyLightsToDevice(), 0);
    EXPECT_EQ(Rec().Joined(), "lighting 1 light 0 type 3 enable 0 1 light 1 type 2 enable 1 1 light 2 type 1 "
                              "enable 2 1 lighting 1 shadowParams");
    EXPECT_EQ(GetLightRecord(h[0])->hardwareSlot, 2);
    EXPECT_EQ(g_Transform3D.enabledLightCount, 3);
    EXPECT_EQ(g_Transform3D.slotList[0], h[1] & 0x3FFFF);
    // The device receives the light block as it stands.
    EXPECT_FLOAT_EQ(Rec().lights[2].range, 2000.0f);

    ASSERT_EQ(DeleteLight(h[2]), 0);
    Rec().calls.clear();
    ASSERT_EQ(ApplyLightsToDevice(), 0);
    EXPECT_EQ(Rec().Joined(), "lighting 1 light 1 type 1 enable 1 1 enable 2 0 lighting 1 shadowParams");

    Rec().calls.clear();
    ASSERT_EQ(ApplyLightsToDevice(), 0);
    EXPECT_EQ(Rec().Joined(), "lighting 1");
    // Lighting off is sent as 0 and makes the next upload due.
    ASSERT_EQ(EnableLighting(0), 0);
    EXPECT_EQ(g_Transform3D.lightsChanged, 1);
    Rec().calls.clear();
    ApplyLightsToDevice();
    EXPECT_EQ(Rec().calls.front(), "lighting 0");
}

TEST_F(ThreeDTest, SettersSendOnlyWhatChanged) {
    UseRecordingDevice();
    struct Row {
        const char* name;
        int (*action)();
        const char* want;
    };
    const Row rows[] = {
        {"addressing already clamp", [] { return SetTextureAddressMode(3, 3, -1); }, ""},
        {"one stage", [] { return SetTextureAddressMode(1, 3, 5); }, "flush address 1 3 5"},
        {"stage 16", [] { return SetTextureAddressMode(1, 1, 16); }, ""},
        {"stage -2", [] { return SetTextureAddressMode(1, 1, -2); }, ""},
        {"every stage", [] { return SetTextureAddressMode(2, 2, -1); }, "flush address 2 2 -1"},
        {"cull mode", [] { return SetCullMode(2); }, ""},
        {"fog range as reset", [] { return SetFogStartEnd(0.0f, 1500.0f); }, ""},
        {"fog range", [] { return SetFogStartEnd(10.0f, 20.0f); }, "flush fogRange 10 20"},
        {"fog on", [] { return EnableFog(1); }, "flush fog 1"},
        {"fog on again", [] { return EnableFog(1); }, ""},
        {"fog mode as reset", [] { return SetFogMode(3); }, ""},
        {"fog colour", [] { return SetFogColor(0x112233); }, "flush fogColor 1122867"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rec().calls.clear();
        EXPECT_EQ(row.action(), 0);
        EXPECT_EQ(Rec().Joined(), row.want);
    }
    EXPECT_EQ(g_DrawState.textureAddressU[5], 2);
    EXPECT_EQ(g_DrawState.textureAddressV[15], 2);
    EXPECT_EQ(g_DrawState.cullMode, 2);
    // Changed flags: cull and fog switch raise it, the unchanged cull does not.
    g_DrawStateChanged = 0;
    SetCullMode(2);
    EXPECT_EQ(g_DrawStateChanged, 0);
    SetFogColor(5);
    EXPECT_EQ(g_DrawStateChanged, 0);
    EnableFog(0);
    EXPECT_EQ(g_DrawStateChanged, 1);
}

TEST_F(ThreeDTest, MatricesGoToTheDeviceAtOnceOrAtTheNext3DDraw) {
    UseRecordingDevice();
    Matrix4D m;
    SetIdentityMatrixD(&m);
    m.m[3][0] = 5.0;
    Rec().calls.clear();
    ASSERT_EQ(SetWorldMatrix(&m), 0);
    EXPECT_EQ(Rec().Joined(), "flush world");
    EXPECT_EQ(Rec().world.m[3][0], 5.0);
    EXPECT_EQ(g_Transform3D.worldF.m[3][0], 5.0f);

    g_DrawState.begun2D = 1;
    Rec().calls.clear();
    ASSERT_EQ(SetProjectionMatrix(&m), 0);
    EXPECT_EQ(Rec().Joined(), "flush flush projection");
    EXPECT_EQ(g_DrawState.begun2D, 0);

    // 2D drawing takes the device's projection; the next 3D draw sends the
    // 3D projection and the texture transform, once.
    Begin2DDrawing();
    Rec().calls.clear();
    Begin3DDrawing();
    // The view was set on the software path by the fixture's reset: never sent.
    EXPECT_EQ(Rec().Joined(), "applyView flush projection texTransform 0 -1");
    EXPECT_EQ(g_DrawState.begun2D, 0);
    Rec().calls.clear();
    Begin3DDrawing();
    EXPECT_EQ(Rec().Joined(), "");
    // A world matrix sent straight to the device is replaced at the next 3D draw.
    Matrix4F other;
    SetIdentityMatrix(&other);
    other.m[3][1] = 9.0f;
    ApplyWorldMatrixDirect(&other);
    EXPECT_EQ(Rec().world.m[3][1], 9.0);
    Begin3DDrawing();
    EXPECT_EQ(Rec().Joined(), "applyWorld applyWorld");
    EXPECT_EQ(Rec().world.m[3][1], 0.0);
    EXPECT_EQ(Rec().world.m[3][0], 5.0);
    // On the software path nothing is sent (the pending batch is still drawn first).
    g_GraphicsSystemState.gpuInterfaceInUse = 0;
    Rec().calls.clear();
    SetWorldMatrix(&m);
    SetViewMatrix(&m);
    EXPECT_EQ(Rec().Joined(), "flush flush");
}

TEST_F(ThreeDTest, CameraAnglesOfSimpleViews) {
    struct Row {
        const char* name;
        Vector3D eye, target, up;
        double horizontal, vertical, twist;
    };
    const double half = 1.5707963267948966;
    const Row rows[] = {
        {"looking along +z", {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 0, 0, 0},
        {"looking along +x", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, half, 0, 0},
        {"looking down", {0, 0, 0}, {0, -1, 0}, {0, 0, 1}, 0, half, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(SetCameraPositionTargetUp(row.eye, row.target, row.up), 0);
        EXPECT_NEAR(g_Transform3D.camera.horizontal, row.horizontal, 1e-9);
        EXPECT_NEAR(g_Transform3D.camera.vertical, row.vertical, 1e-9);
        EXPECT_NEAR(g_Transform3D.camera.twist, row.twist, 1e-9);
    }
}

// A camera with no view direction is refused: the view, the derived
// matrices and what the device holds stay those of the last camera.
TEST_F(ThreeDTest, ACameraWithoutAViewDirectionIsRefused) {
    UseRecordingDevice();
    ASSERT_EQ(SetCameraPositionTargetUp({1, 2, -50}, {1, 2, 0}, {0, 1, 0}), 0);
    const Transform3DState kept = g_Transform3D;
    const Matrix4D sent = Rec().view;
    struct Row {
        const char* name;
        Vector3D eye, target, up;
    };
    const Row rows[] = {
        {"target on the eye", {5, 5, 5}, {5, 5, 5}, {0, 1, 0}},
        {"zero up", {0, 0, 0}, {0, 0, 1}, {0, 0, 0}},
        {"up along the view", {0, 0, 0}, {0, 0, 1}, {0, 0, -3}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SetCameraPositionTargetUp(row.eye, row.target, row.up), -1);
        EXPECT_EQ(std::memcmp(&g_Transform3D.view, &kept.view, sizeof kept.view), 0);
        EXPECT_EQ(std::memcmp(&g_Transform3D.camera, &kept.camera, sizeof kept.camera), 0);
        EXPECT_EQ(std::memcmp(&Rec().view, &sent, sizeof sent), 0);
        Vector3D p;
        TransformPointToScreen(&p, {1, 2, 0});
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    }
    const Vector3F eye = {3, 3, 3};
    EXPECT_EQ(SetCameraPositionTargetUpFloat(eye, eye, {0, 1, 0}), -1);
    EXPECT_EQ(std::memcmp(&g_Transform3D.view, &kept.view, sizeof kept.view), 0);
}

} // namespace
