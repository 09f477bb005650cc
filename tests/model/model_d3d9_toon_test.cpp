// The Direct3D 9 model side's software toon lighting and its system-memory
// arrays; expected values worked out by hand from the lighting formulas.
#include "core/tracked_memory.h"
#include "graphics/d3d9/d3d9_shader_constant.h"
#include "graphics/d3d9/d3d9_state_cache.h"
#include "graphics/three_d/transform3d.h"
#include "model/model_d3d9_buffers.h"
#include "model/model_d3d9_toon.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <vector>

using namespace DuZiz;

namespace {

TEST(ModelD3D9Toon, CpuVerticesAlwaysHoldTheLightingSets) {
    const struct { int sets, stride; } cases[] = {{0, 80}, {1, 80}, {3, 112}, {8, 192}};
    for (const auto& c : cases) EXPECT_EQ(MDL_D3D9_CpuVertexStride(c.sets), c.stride) << c.sets;
}

TEST(ModelD3D9Toon, SpotFactorFollowsTheCone) {
    const struct { float rho, cosPhi, cosTheta, factor; } cases[] = {
        {0.9f, 0.8f, 0.8f, 1.0f},    // equal cones: strictly inside
        {0.8f, 0.8f, 0.8f, 0.0f},    // exactly on the edge
        {0.7f, 0.8f, 0.8f, 0.0f},    // outside
        {0.85f, 0.8f, 0.9f, 0.5f},   // half way between the cones
        {0.95f, 0.8f, 0.9f, 1.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(MDL_D3D9_ToonSpotFactor(c.rho, c.cosPhi, c.cosTheta), c.factor, 1e-5f) << c.rho;
}

TEST(ModelD3D9Toon, HueKeepsTheLargestChannelAtOne) {
    const struct { float in[3], out[3]; } cases[] = {
        {{0.5f, 0.5f, 0.5f}, {1, 1, 1}}, {{1, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {1, 1, 1}},
        {{0.5f, 0.25f, 0}, {1, 0.5f, 0}}, {{0.2f, 0.4f, 0.8f}, {0.25f, 0.5f, 1}},
    };
    for (const auto& c : cases) {
        float h[3];
        MDL_D3D9_ToonHue(c.in, h);
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(h[k], c.out[k]) << c.in[0] << " " << k;
    }
}

// One rigid list of two vertices over a mesh of `sets` coordinate sets:
// vertex 0 at the origin with normal (0, 0, 1), vertex 1 at (1, 2, 3) with
// normal (0, 0, -1); mesh vertex colours (200, 100, 50, 77) and (4, 5, 6, 7).
struct Fixture {
    ModelBaseMaterial material{};
    ModelBaseFrame frame{};
    ModelBaseMesh mesh{};
    ModelBaseTriangleList list{};
    std::vector<uint8_t> vertices, positions;
    int32_t indices[2] = {1, 0};   // list vertex 0 is mesh vertex 1

    explicit Fixture(int sets, int type = 1) {
        material.Type = type;
        material.SphereTexture = -1;
        material.OutlineWidth = 0.5f;
        const int stride = 20 + 8 * (sets ? sets : 1);
        vertices.assign(2 * stride, 0);
        for (int i = 0; i < 2; ++i) {
            auto* mv = reinterpret_cast<ModelBaseMeshVertex*>(vertices.data() + i * stride);
            const uint8_t d0[4] = {4, 5, 6, 7}, d1[4] = {200, 100, 50, 77};
            std::memcpy(mv->DiffuseColor, i == 1 ? d1 : d0, 4);
            std::memcpy(mv->SpecularColor, i == 1 ? d1 : d0, 4);
            auto* uv = reinterpret_cast<float*>(vertices.data() + i * stride + 20);
            for (int j = 0; j < sets; ++j) uv[2 * j] = 10.0f * j + i, uv[2 * j + 1] = -1.0f * j;
        }
        positions.assign(2 * 32 + 16, 0);
        auto* e = reinterpret_cast<float*>(MDL_D3D9_Align16(positions.data()));
        const float p[16] = {0, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 0, 0, 0, -1, 0};
        std::memcpy(e, p, sizeof(p));
        mesh.Frame = &frame;
        mesh.Material = &material;
        mesh.UsesVertexColor = 1;
        mesh.UvSetCount = sets;
        mesh.VertexCount = 2;
        mesh.VertexStride = stride;
        mesh.Vertices = vertices.data();
        list.Mesh = &mesh;
        list.VertexCount = 2;
        list.VertexIndices = indices;
        list.PositionData = positions.data();
    }
    ~Fixture() { MDL_D3D9_FreeTriangleListArrays(&list); }
    uint8_t* Vertex(int v) { return static_cast<uint8_t*>(list.DeviceScratch.D3D9CpuVertices) + v * list.CpuVertexStride; }
    float* Set(int v, int j) { return reinterpret_cast<float*>(Vertex(v) + kCpuVertexTexCoords + 16 * j); }
};

TEST(ModelD3D9Toon, CpuVerticesTakeColoursSetsAndRigidGeometry) {
    Fixture f(3);
    ASSERT_TRUE(MDL_D3D9_CreateCpuVertices(&f.list));
    EXPECT_EQ(f.list.CpuVertexStride, 112);
    const uint8_t d1[4] = {200, 100, 50, 77};
    EXPECT_EQ(std::memcmp(f.Vertex(0) + kCpuVertexDiffuse, d1, 4), 0);
    EXPECT_EQ(std::memcmp(f.Vertex(0) + kCpuVertexSpecular, d1, 4), 0);
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(f.Set(0, j)[0], 10.0f * j + 1);
        EXPECT_EQ(f.Set(0, j)[1], -1.0f * j);
        EXPECT_EQ(f.Set(0, j)[2], 1.0f);
        EXPECT_EQ(f.Set(0, j)[3], 1.0f);
    }
    const auto* v1 = reinterpret_cast<const float*>(f.Vertex(1));
    const float geometry[6] = {1, 2, 3, 0, 0, -1};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(v1[k], geometry[k]) << k;
    void* before = f.list.DeviceScratch.D3D9CpuVertices;
    EXPECT_TRUE(MDL_D3D9_CreateCpuVertices(&f.list));
    EXPECT_EQ(f.list.DeviceScratch.D3D9CpuVertices, before);
}

// The fixed-function stage of a second diffuse layer reads set 1.
TEST(ModelD3D9Toon, CpuVerticesOfAOneSetMeshRepeatItAsSetOne) {
    Fixture f(1);
    ASSERT_TRUE(MDL_D3D9_CreateCpuVertices(&f.list));
    for (int v = 0; v < 2; ++v)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(f.Set(v, 1)[k], f.Set(v, 0)[k]) << v << " " << k;
    EXPECT_EQ(f.Set(0, 1)[0], 1.0f);   // list vertex 0 is mesh vertex 1, its u 1
}

TEST(ModelD3D9Toon, ListsThatLeaveTheirMeshGetNoArray) {
    Fixture bad(1);
    bad.indices[1] = 2;
    EXPECT_FALSE(MDL_D3D9_CreateCpuVertices(&bad.list));
    EXPECT_EQ(bad.list.DeviceScratch.D3D9CpuVertices, nullptr);
    Fixture tooMany(1);
    tooMany.mesh.UvSetCount = 9;
    EXPECT_FALSE(MDL_D3D9_CreateCpuVertices(&tooMany.list));
}

TEST(ModelD3D9Toon, OutlinePositionsPushRigidVerticesAlongTheirNormals) {
    Fixture f(1);
    ASSERT_TRUE(MDL_D3D9_CreateOutlinePositions(&f.list));
    const auto* e = reinterpret_cast<const float*>(MDL_D3D9_Align16(f.list.DeviceArray.D3D9OutlinePositions));
    const float expected[8] = {0, 0, 0.5f, 0, 1, 2, 2.5f, 0};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(e[k], expected[k]) << k;
}

ModelToonInputs NoLights() {
    ModelToonInputs in{};
    for (int i = 0; i < 4; ++i) in.view.m[i][i] = 1.0f;
    in.diffuse[3] = in.specular[3] = 1.0f;
    in.power = 1.0f;
    return in;
}

ModelToonLight Directional(Vector3F direction, float r, float g, float b) {
    ModelToonLight l{};
    l.type = 3;
    l.direction = direction;
    l.diffuse[0] = r, l.diffuse[1] = g, l.diffuse[2] = b;
    return l;
}

TEST(ModelD3D9Toon, WithoutLightsOnlyTheAmbientColourRemains) {
    for (int type : {1, 2}) {
        SCOPED_TRACE(type);
        Fixture f(3, type);
        ASSERT_TRUE(MDL_D3D9_CreateCpuVertices(&f.list));
        ModelToonInputs in = NoLights();
        in.ambientEmissive[0] = 0.2f, in.ambientEmissive[1] = 0.4f, in.ambientEmissive[2] = 0.6f;
        MDL_D3D9_LightToonVertices(&f.list, in, 0, nullptr);
        const uint8_t* d = f.Vertex(0) + kCpuVertexDiffuse;
        if (type == 2) {
            // 255 x (0.2, 0.4, 0.6) = (51, 102, 153) as red, green, blue.
            const uint8_t expected[4] = {153, 102, 51, 77};
            EXPECT_EQ(std::memcmp(d, expected, 4), 0);
            EXPECT_EQ(f.Set(0, 1)[0], 0.0f);
        } else {
            const uint8_t expected[4] = {200, 100, 50, 77};   // hue (1, 1, 1): unchanged
            EXPECT_EQ(std::memcmp(d, expected, 4), 0);
            EXPECT_FLOAT_EQ(f.Set(0, 1)[0], 0.6f);
            EXPECT_FLOAT_EQ(f.Set(0, 1)[1], 0.6f);
            EXPECT_EQ(f.Set(0, 2)[0], 0.0f);
        }
    }
}

TEST(ModelD3D9Toon, DirectionalLightGivesHueAndBrightness) {
    Fixture f(1, 1);
    ASSERT_TRUE(MDL_D3D9_CreateCpuVertices(&f.list));
    ModelToonInputs in = NoLights();
    in.lightCount = 1;
    in.lights[0] = Directional({0, 0, -1}, 1.0f, 0.5f, 0.0f);
    for (float& a : in.lights[0].ambient) a = 0.1f;
    MDL_D3D9_LightToonVertices(&f.list, in, 0, nullptr);
    // Vertex 0 faces the light: LD (1, 0.5, 0), hue (1, 0.5, 0) on the
    // colour red 50, green 100, blue 200; LDA (1.1, 0.6, 0.1).
    const uint8_t lit[4] = {0, 50, 50, 77};
    EXPECT_EQ(std::memcmp(f.Vertex(0) + kCpuVertexDiffuse, lit, 4), 0);
    EXPECT_FLOAT_EQ(f.Set(0, 1)[0], 1.1f);
    EXPECT_EQ(f.Set(0, 2)[0], 0.0f);
    // Vertex 1 faces away: no diffuse light, only the ambient 0.1.
    EXPECT_FLOAT_EQ(f.Set(1, 1)[0], 0.1f);
    const uint8_t unlit[4] = {4, 5, 6, 7};
    EXPECT_EQ(std::memcmp(f.Vertex(1) + kCpuVertexDiffuse, unlit, 4), 0);
}

TEST(ModelD3D9Toon, PointLightOnToonTwoWithAttenuationAndSphereMap) {
    Fixture f(1, 2);
    f.material.SphereTexture = 0;
    ASSERT_TRUE(MDL_D3D9_CreateCpuVertices(&f.list));
    ModelToonInputs in = NoLights();
    in.lightCount = 1;
    ModelToonLight& l = in.lights[0];
    l.type = 1;
    l.position = {0, 0, 2};
    l.attenuation[0] = 1.0f, l.attenuation[2] = 0.25f;   // 1 / (1 + 0.25 x 4) = 0.5
    for (int k = 0; k < 3; ++k) l.diffuse[k] = 0.5f, l.ambient[k] = 0.1f;
    in.view.m[3][2] = 5.0f;   // keeps the eye off the vertex
    MDL_D3D9_LightToonVertices(&f.list, in, 0, nullptr);
    EXPECT_FLOAT_EQ(f.Set(0, 1)[0], 0.5f);   // BR = 1 x 0.5
    // colour x 0.5 + 25.5: red 50 -> 50, green 100 -> 75, blue 200 -> 125
    const uint8_t expected[4] = {125, 75, 50, 77};
    EXPECT_EQ(std::memcmp(f.Vertex(0) + kCpuVertexDiffuse, expected, 4), 0);
    EXPECT_FLOAT_EQ(f.Set(0, 2)[0], 0.5f);   // sphere map of normal (0, 0, 1)
    EXPECT_FLOAT_EQ(f.Set(0, 2)[1], 0.5f);
    // Vertex 1 at (1, 2, 3), normal (0, 0, -1): d = sqrt(6), NdotL = 1 / d,
    // attenuation 1 / (1 + 0.25 x 6) = 0.4.
    EXPECT_NEAR(f.Set(1, 1)[0], 0.4f / std::sqrt(6.0f), 1e-6f);
}

// A point light with no attenuation terms gives finite values and the full
// light; one standing on a vertex lights that vertex not at all.
TEST(ModelD3D9Toon, PointLightWithoutTermsOrOnTheVertexStaysFinite) {
    for (float z : {2.0f, 0.0f}) {
        SCOPED_TRACE(z);
        Fixture f(1, 2);
        ASSERT_TRUE(MDL_D3D9_CreateCpuVertices(&f.list));
        ModelToonInputs in = NoLights();
        in.lightCount = 1;
        in.lights[0].type = 1;
        in.lights[0].position = {0, 0, z};
        for (int k = 0; k < 3; ++k) in.lights[0].diffuse[k] = 0.5f;
        in.view.m[3][2] = 5.0f;
        MDL_D3D9_LightToonVertices(&f.list, in, 0, nullptr);
        for (int v = 0; v < 2; ++v)
            for (int set = 1; set <= 2; ++set)
                for (int c = 0; c < 2; ++c) EXPECT_TRUE(std::isfinite(f.Set(v, set)[c])) << v << " " << set;
        if (z > 0)
            EXPECT_GE(f.Set(0, 1)[0], 1.0f) << "full light";
        else
            EXPECT_EQ(f.Set(0, 1)[0], 0.0f) << "a light on the vertex gives it no direction";
    }
}

// Specular sums far above 1 still give colour bytes of at most 255, and
// lights past the four the back end keeps are not read.
TEST(ModelD3D9Toon, BrightSpecularAndExtraLightsStayBounded) {
    Fixture f(0, 2);
    f.mesh.UsesVertexSpecular = 0;
    ASSERT_TRUE(MDL_D3D9_CreateCpuVertices(&f.list));
    EXPECT_EQ(f.list.CpuVertexStride, 80);
    ModelToonInputs in = NoLights();
    in.specular[0] = in.specular[1] = in.specular[2] = 1.0f;
    in.view.m[3][2] = 5.0f;
    in.lightCount = 9;
    for (int i = 0; i < 4; ++i) {
        in.lights[i] = Directional({0, 0, 1}, 0.25f, 0, 0);
        for (float& s : in.lights[i].specular) s = 10.0f;
    }
    MDL_D3D9_LightToonVertices(&f.list, in, 0, nullptr);
    // Vertex 1 (normal (0, 0, -1)) faces the light and the eye: k = 1.
    const uint8_t specular[4] = {255, 255, 255, 255};
    EXPECT_EQ(std::memcmp(f.Vertex(1) + kCpuVertexSpecular, specular, 4), 0);
    EXPECT_FLOAT_EQ(f.Set(1, 1)[0], 4.0f);   // four lights of NdotL 1, not nine
    EXPECT_EQ(f.Vertex(1)[kCpuVertexDiffuse + 2], 6);   // red 6 x LDA 1.0
}

// The inputs come from the registers the back end uploads: light i's
// colours at 16 + 7i to 18 + 7i, attenuation in 19 + 7i (z, w) and 20 + 7i
// (x); the material at 11 to 13 and the ambient-plus-emissive at 1.
TEST(ModelD3D9Toon, InputsAreReadFromTheBackEndsRegisters) {
    auto* mirror = reinterpret_cast<float*>(g_D3D9ShaderConstants.mirror[kD3D9VertexFloat]);
    std::vector<float> saved(mirror, mirror + 4 * 64);
    const D3DLIGHT9 savedLight = g_D3D9StateCache.light[3];
    const int savedCount = g_Transform3D.enabledLightCount;
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 4; ++c) mirror[4 * r + c] = r + 0.1f * c;
    g_D3D9StateCache.light[3].Type = D3DLIGHT_SPOT;
    g_D3D9StateCache.light[3].Theta = 0.5f;
    g_D3D9StateCache.light[3].Phi = 0.75f;
    g_Transform3D.enabledLightCount = 9;
    ModelToonInputs in;
    MDL_D3D9_GatherToonInputs(&in);
    EXPECT_EQ(in.lightCount, 4);
    const ModelToonLight& l = in.lights[3];
    EXPECT_EQ(l.type, 2);
    EXPECT_EQ(l.theta, 0.5f);
    EXPECT_EQ(l.phi, 0.75f);
    EXPECT_FLOAT_EQ(l.diffuse[1], 37.1f);
    EXPECT_FLOAT_EQ(l.specular[2], 38.2f);
    EXPECT_FLOAT_EQ(l.ambient[0], 39.0f);
    EXPECT_FLOAT_EQ(l.attenuation[0], 40.2f);
    EXPECT_FLOAT_EQ(l.attenuation[1], 40.3f);
    EXPECT_FLOAT_EQ(l.attenuation[2], 41.0f);
    EXPECT_FLOAT_EQ(in.diffuse[3], 11.3f);
    EXPECT_FLOAT_EQ(in.specular[0], 12.0f);
    EXPECT_FLOAT_EQ(in.power, 13.0f);
    EXPECT_FLOAT_EQ(in.ambientEmissive[2], 1.2f);
    std::copy(saved.begin(), saved.end(), mirror);
    g_D3D9StateCache.light[3] = savedLight;
    g_Transform3D.enabledLightCount = savedCount;
}

} // namespace
