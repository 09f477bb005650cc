// One model built in memory, drawn through the deferred model draw on
// Wine's Direct3D 11 device and then, after a restart of the library on
// Direct3D 9, with the built-in programs and with the fixed-function stages
// (the programs switched off after the start, as on a device without
// them): each Direct3D 9 picture is read back and compared with the
// Direct3D 11 one. A pixel passes when it is within the case's tolerance of
// the Direct3D 11 pixel at the same place or at a neighbour (edges that
// fall on a pixel boundary are settled differently by the two
// rasterisers; the square's left and top edges land one pixel apart).
//
// The fixed-function session is the second Direct3D 9 start in the process:
// lights enabled on the first device must be enabled again on the new one.
// The lit case holds the programs to 3 levels and the fixed-function stages
// to 6: the point light is lit per vertex by the stages and by the
// per-vertex pair of the Direct3D 9 programs, which draws wherever it can
// light the draw, and per pixel by Direct3D 11; on the fine grid only the
// stages' own lighting sums stray further.
//
// Every pairing must cover the same pixels (position and skinning). Colours are compared where the two interfaces are meant
// to agree; the pairings marked below differ by design and are held to the
// coverage only:
// - toon lighting: Direct3D 9 (programs and software lighting alike) looks
//   the gradation up by the largest channel of the diffuse-and-ambient light
//   sum and lets it replace the colour, while the Direct3D 11 programs look
//   it up by the cosine and multiply it into the material's diffuse colour;
// - toon on the fixed-function stages: with a temporary register the
//   specular gradation stage (blend type 0) blends by an alpha that an
//   opaque gradation holds at 1, so the specular part (black without
//   specular light) replaces the lit colour.
//
// The scene: a camera 10 units in front of a grid square of 6 x 6 units
// (16 x 16 cells, so that lighting per vertex and per pixel agree closely),
// no culling, over a filled background box.
#include "model_test_support.h"
#include "core/library.h"
#include "graphics/base_image.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/draw_state.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graphics_system_state.h"
#include "graphics/three_d/transform3d.h"
#include "model/model_state.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

using namespace DuZiz;
using namespace model_test;

namespace {

constexpr float kHalf = 3.0f;
constexpr uint32_t kBackground = 0x406080;

enum class Api { D3D11, D3D9Programs, D3D9Fixed };

const char* Name(Api api) {
    switch (api) {
    case Api::D3D11: return "Direct3D 11";
    case Api::D3D9Programs: return "Direct3D 9 programs";
    default: return "Direct3D 9 fixed function";
    }
}

// kNeither: the path does not draw the case the same way by design.
enum Compare { kColours, kCoverage, kNeither };

struct Case {
    const char* what;
    int materialType;     // 0 plain, 1 toon
    bool lit;
    bool textured;
    bool pointLight;
    bool skinned;         // four bones, two of them weighted
    float opacity;
    int tolerance;        // per channel
    Compare programs, fixed;   // what each Direct3D 9 path is held to
    int cells = 16;            // grid cells across
    bool nearLamp = false;     // the point light close in front, without distance attenuation
    int skinKind = 1;          // skinned: 1 four bones, 2 eight bones, 3 free bones blended on the processor
    bool placed = false;       // the frame turned about two axes and moved, its back faces culled
    bool outline = false;      // a toon outline (its own triangles, facing away) over the whole square
    int copies = 0;            // an instanced base: this many queued copies, side by side at half size
    int fixedTolerance = -1;   // the fixed-function stages' own, when wider than `tolerance`
};

const Case kCases[] = {
    {"unlit textured plain material", 0, false, true, false, false, 1.0f, 3, kColours, kColours},
    {"lit plain material, directional and point light", 0, true, false, true, false, 1.0f, 3, kColours, kColours,
     16, false, 1, false, false, 0, 6},
    {"toon material with a gradation texture", 1, true, false, false, false, 1.0f, 3, kCoverage, kCoverage},
    {"four-bone skinned mesh", 0, true, false, false, true, 1.0f, 3, kColours, kColours},
    {"half opacity", 0, false, true, false, false, 0.5f, 3, kColours, kColours},
    // Two cells: lit per vertex the lamp's bright spot is lost, as on both
    // Direct3D 9 paths (the programs' per-vertex pair can light the draw);
    // Direct3D 11 lights per pixel (interpolating the attenuation between
    // the vertices, so the lamp has none there).
    {"per-pixel lighting of a near point light on a coarse grid", 0, true, false, true, false, 1.0f, 3, kCoverage,
     kCoverage, 2, true},
    // Bone 2 turns about the view axis, so a matrix sent transposed turns
    // the square the other way; the normals stay put under that turn.
    {"eight-bone skinned mesh, three bones weighted", 0, true, false, false, true, 1.0f, 3, kColours, kColours, 16,
     false, 2},
    {"free-bone mesh blended on the processor", 0, true, false, false, true, 1.0f, 3, kColours, kColours, 16, false,
     3},
    {"turned and moved frame with back faces culled", 0, true, true, false, false, 1.0f, 3, kColours, kColours, 16,
     false, 1, true},
    {"toon outline over the square", 1, true, false, false, false, 1.0f, 3, kColours, kColours, 16, false, 1, false,
     true},
    // Queued copies are drawn by the programs only; the fixed-function
    // stages draw the frame once.
    {"three instanced copies of a rigid list", 0, true, true, false, false, 1.0f, 3, kColours, kNeither, 16, false, 1,
     false, false, 3},
    {"two instanced copies of a four-bone list", 0, true, false, false, true, 1.0f, 3, kColours, kNeither, 16, false,
     1, false, false, 2},
};

// The arrays a built base points into; they outlive the draw.
struct Geometry {
    std::vector<float> elements;
    std::vector<uint8_t> meshVertices;
    std::vector<float> normals = std::vector<float>{0, 0, -1, 1, 0, 0, 0, 1, 0};
    std::vector<int32_t> vertexIndices;
    std::vector<uint16_t> indices;
    std::vector<uint16_t> outline;
    std::vector<float> copyMatrices;
    ModelMatrix3x4 bones[3] = {};
    void* boneRefs[3] = {&bones[0], &bones[1], &bones[2]};
};

// A 2 x 2 texture of four colours (nearest filtering shows one per quarter)
// and a 16 x 1 gradation of four bands of four texels each.
int MakeTexture(int width, int height, const uint32_t* argb) {
    BaseImage image;
    std::memset(&image, 0, sizeof image);
    SetColorFormatA8R8G8B8(&image.format);
    image.width = width;
    image.height = height;
    image.pitch = width * 4;
    image.pixels = const_cast<uint32_t*>(argb);
    return MakeGraphFromBaseImage(&image);
}

int BuildSceneBase(const Case& c, Geometry& g, bool texturesOnBase);
ModelHandleRecord* BuildSceneModel(const Case& c, Geometry& g, int baseHandle, bool texturesOnBase);

// With `texturesOnBase` the texture graphs belong to the base (as loaded
// model data) instead of being given to the model by the caller.
ModelHandleRecord* BuildScene(const Case& c, Geometry& g, bool texturesOnBase = false) {
    const int baseHandle = BuildSceneBase(c, g, texturesOnBase);
    return baseHandle < 0 ? nullptr : BuildSceneModel(c, g, baseHandle, texturesOnBase);
}

int BuildSceneBase(const Case& c, Geometry& g, bool texturesOnBase) {
    BaseDesc desc;
    desc.frames[0].noCulling = 1;
    desc.meshes.assign(1, MeshDesc{});
    desc.textureCount = 2;
    const int baseHandle = BuildModelBase(desc);
    ModelBaseHandleRecord* base = GetModelBaseRecord(baseHandle);
    if (!base) return -1;
    ModelBaseTriangleList& list = base->TriangleLists[0];
    ModelBaseMesh& mesh = base->Meshes[0];
    const int kCells = c.cells, kSide = kCells + 1, kVertexCount = kSide * kSide;
    // Elements by vertex type: rigid 32 bytes, four bones 48, eight bones
    // 64, free bones 32 and three (index, weight) pairs.
    const int type = c.skinned ? c.skinKind : 0;
    const int floats = type == 0 ? 8 : type == 1 ? 12 : type == 2 ? 16 : 14;
    const int position = type == 1 ? 4 : type == 2 ? 12 : 0, normal = type == 1 || type == 2 ? 8 : 4;
    g.elements.assign(size_t(floats) * kVertexCount + 4, 0.0f);
    // Elements start on 16 bytes.
    float* e0 = g.elements.data();
    while (reinterpret_cast<uintptr_t>(e0) & 15) ++e0;
    constexpr int kStride = sizeof(ModelBaseMeshVertex);
    g.meshVertices.assign(size_t(kStride) * kVertexCount, 0);
    g.vertexIndices.resize(kVertexCount);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const int v = y * kSide + x;
            float* e = e0 + floats * v;
            auto* bytes = reinterpret_cast<uint8_t*>(e);
            e[position] = -kHalf + 2 * kHalf * float(x) / kCells;
            e[position + 1] = kHalf - 2 * kHalf * float(y) / kCells;
            e[normal + 2] = -1.0f;
            if (type == 1) {
                e[0] = 0.75f, e[1] = 0.25f;
                const uint8_t slots[4] = {0, 1, 0, 0};
                std::memcpy(bytes + 44, slots, 4);
            } else if (type == 2) {
                // Weights 0.5, 0.25 in the first four slots, 0.25 in the fifth.
                e[0] = 0.5f, e[1] = 0.25f, e[4] = 0.25f;
                const uint8_t slots[8] = {0, 1, 0, 0, 2, 0, 0, 0};
                std::memcpy(bytes + 44, slots, 4);
                std::memcpy(bytes + 60, slots + 4, 4);
            } else if (type == 3) {
                const int32_t index[3] = {0, 1, 2};
                const float weight[3] = {0.5f, 0.25f, 0.25f};
                for (int k = 0; k < 3; ++k) {
                    std::memcpy(bytes + 32 + 8 * k, &index[k], 4);
                    std::memcpy(bytes + 36 + 8 * k, &weight[k], 4);
                }
            }
            auto* mv = reinterpret_cast<ModelBaseMeshVertex*>(g.meshVertices.data() + v * kStride);
            mv->PositionIndex = v;
            mv->NormalIndex = 0;
            std::memset(mv->DiffuseColor, 255, 4);
            mv->Uv[0][0] = float(x) / kCells;
            mv->Uv[0][1] = float(y) / kCells;
            g.vertexIndices[size_t(v)] = v;
        }
    g.indices.clear();
    g.outline.clear();
    for (int y = 0; y < kCells; ++y)
        for (int x = 0; x < kCells; ++x) {
            const uint16_t a = uint16_t(y * kSide + x), b = uint16_t(a + 1), d = uint16_t(a + kSide),
                           f = uint16_t(d + 1);
            for (uint16_t i : {a, b, d, d, b, f}) g.indices.push_back(i);
            // The hull faces the other way: it shows where the front faces are culled.
            for (uint16_t i : {a, d, b, d, f, b}) g.outline.push_back(i);
        }
    list.VertexType = uint16_t(type);
    list.PositionElementSize = uint16_t(4 * floats);
    list.VertexCount = kVertexCount;
    list.VertexIndices = g.vertexIndices.data();
    list.PositionData = e0;
    list.IndexCount = uint16_t(g.indices.size());
    list.Indices = g.indices.data();
    if (c.outline) {
        list.OutlineIndexCount = uint16_t(g.outline.size());
        list.OutlineIndices = g.outline.data();
    }
    list.CopiesPerBatch = 1;
    const int boneCount = type == 0 ? 0 : type == 1 ? 2 : 3;
    list.MaxBonesPerVertex = boneCount;
    list.BoneCount = boneCount;
    list.BoneList[0] = 0, list.BoneList[1] = 1, list.BoneList[2] = 2;
    if (c.placed) mesh.CullMode = 1;
    if (c.copies) {
        base->UseInstancing = 1;
        base->MatricesPerCopy = boneCount > 0 ? boneCount : 1;
        list.CopiesPerBatch = c.copies;
    }
    mesh.Vertices = g.meshVertices.data();
    mesh.VertexStride = kStride;
    mesh.VertexCount = kVertexCount;
    mesh.UvSetCount = 1;
    mesh.Frame->Normals = g.normals.data();
    mesh.Frame->BoneMatrixRefCount = boneCount;
    base->Materials[0].Type = c.materialType;

    if (texturesOnBase) {
        const uint32_t quarters[4] = {0xFFE04020u, 0xFF20C040u, 0xFF4060E0u, 0xFFE0E0E0u};
        base->Textures[0].GraphHandle = MakeTexture(2, 2, quarters);
        if (base->Textures[0].GraphHandle < 0) return -1;
    }
    if (MDL_Device_SetupBaseBuffers(baseHandle, 0) != 0) return -1;
    return baseHandle;
}

ModelHandleRecord* BuildSceneModel(const Case& c, Geometry& g, int baseHandle, bool texturesOnBase) {
    ModelHandleRecord* model = GetModelRecord(BuildModel(baseHandle));
    if (!model) return nullptr;
    model->UseZBuffer = 0;
    model->ZCompareFunc = 4;
    model->MaxAnisotropy = 1;
    for (int b = 0; b < 2; ++b) {
        g.bones[b].f[0][0] = g.bones[b].f[1][1] = g.bones[b].f[2][2] = 1.0f;
        g.bones[b].f[b][3] = 1.0f;   // bone 0 one unit right, bone 1 one up
    }
    // Bone 2 turns 40 degrees about z and moves left and down.
    const float turn = 40.0f * 3.14159265f / 180.0f;
    const float bone2[3][4] = {{std::cos(turn), -std::sin(turn), 0, -1.0f},
                               {std::sin(turn), std::cos(turn), 0, -0.5f},
                               {0, 0, 1, 0}};
    std::memcpy(g.bones[2].f, bone2, sizeof bone2);
    model->Frames[0].BoneMatrixRefs = g.boneRefs;
    if (c.copies) {
        // Copy k at half size, its own place across the screen; a skinned
        // copy holds one matrix per bone (bone b moved b units up).
        model->BoneMatrices = g.bones;
        const int perCopy = model->Base->MatricesPerCopy;
        g.copyMatrices.assign(size_t(12) * perCopy * c.copies, 0.0f);
        for (int k = 0; k < c.copies; ++k)
            for (int b = 0; b < perCopy; ++b) {
                float* m = &g.copyMatrices[size_t(12) * (k * perCopy + b)];
                m[0] = m[5] = m[10] = 0.5f;
                m[3] = -4.0f + 4.0f * k;
                m[7] = float(b) - 1.0f;
            }
        model->CopyMatrices = g.copyMatrices.data();
        model->CopyCount = c.copies;
    }
    if (c.placed) {
        // Turned 35 degrees about z, then 25 about y, then moved: no
        // element of the matrix equals the one across the diagonal.
        const float a = 35.0f * 3.14159265f / 180.0f, b = 25.0f * 3.14159265f / 180.0f;
        const float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
        const float world[3][4] = {{cb * ca, -cb * sa, sb, 0.75f},
                                   {sa, ca, 0, -0.5f},
                                   {-sb * ca, sb * sa, cb, 1.0f}};
        std::memcpy(model->Frames[0].LocalToWorld.f, world, sizeof world);
        model->Frames[0].WorldMatrixFValid = 0;
    }

    const uint32_t quarters[4] = {0xFFE04020u, 0xFF20C040u, 0xFF4060E0u, 0xFFE0E0E0u};
    uint32_t bands[16];
    const uint32_t bandColours[4] = {0xFF202040u, 0xFF606080u, 0xFFA0A0C0u, 0xFFF0F0F0u};
    for (int i = 0; i < 16; ++i) bands[i] = bandColours[i / 4];
    const int graphs[2] = {MakeTexture(2, 2, quarters), MakeTexture(16, 1, bands)};
    for (int t = 0; t < 2; ++t) {
        if (graphs[t] < 0) return nullptr;
        ModelTexture& tex = model->Textures[t];
        tex.UseUserGraph = texturesOnBase ? 0 : 1;
        tex.UserGraphHandle = texturesOnBase ? -1 : graphs[t];
        tex.AddressU = tex.AddressV = t == 0 ? 1 : 3;
        tex.ScaleU = tex.ScaleV = 1.0f;
        tex.FilterMode = t == 0 ? 0 : 1;
    }
    ModelMaterial& m = *model->Meshes[0].Material;
    // Unlit, Direct3D 9 passes the vertex colour through as its pipeline
    // does, while the Direct3D 11 programs colour with the material's
    // diffuse colour: white keeps the two alike.
    const float diffuse[4] = {0.9f, 0.7f, 0.5f, 1.0f}, white[4] = {1, 1, 1, 1}, ambient[4] = {0.2f, 0.1f, 0.3f, 1.0f};
    std::memcpy(m.Diffuse, c.lit ? diffuse : white, sizeof diffuse);
    std::memcpy(m.Ambient, ambient, sizeof ambient);
    m.Power = 10.0f;
    m.BlendMode = 1;   // alpha blending
    m.BlendParam = 255;
    m.DiffuseGradTexture = m.SpecularGradTexture = -1;
    if (c.textured) {
        m.DiffuseLayerCount = 1;
        m.DiffuseLayers[0].Texture = 0;
    }
    if (c.materialType == 1) m.DiffuseGradTexture = 1;
    if (c.outline) {
        // One unit toward the camera: a tenth larger on the screen.
        m.OutlineWidth = 1.0f;
        const float colour[4] = {0.8f, 0.3f, 0.1f, 1.0f};
        std::memcpy(m.OutlineColor, colour, sizeof colour);
    }
    model->Meshes[0].Opacity = c.opacity;
    return model;
}

void SetUpCameraAndLights(const Case& c) {
    SetCameraPositionTargetUp({0, 0, -10}, {0, 0, 0}, {0, 1, 0});
    SetProjectionNearFar(1.0, 100.0);
    EnableLighting(c.lit ? 1 : 0);
    // The default light becomes a directional light from the upper left.
    LightRecord* sun = GetLightRecord(g_Transform3D.defaultLight);
    if (!sun) return;
    const float direction[3] = {0.3f, -0.4f, 0.8660254f};
    std::memcpy(sun->block.direction, direction, sizeof direction);
    for (int k = 0; k < 4; ++k) {
        sun->block.diffuse[k] = 0.8f;
        sun->block.ambient[k] = 0.25f;
        sun->block.specular[k] = 0.0f;
    }
    sun->changed = 1;
    g_Transform3D.lightsChanged = 1;
    if (c.pointLight) {
        const int handle = CreateLight();
        LightRecord* lamp = GetLightRecord(handle);
        if (!lamp) return;
        lamp->block.type = 1;
        const float where[3] = {c.nearLamp ? 0.5f : 1.5f, c.nearLamp ? 0.25f : 1.0f, c.nearLamp ? -1.0f : -3.0f};
        std::memcpy(lamp->block.position, where, sizeof where);
        const float colour[4] = {0.6f, 0.5f, 0.2f, 1.0f};
        std::memcpy(lamp->block.diffuse, colour, sizeof colour);
        for (int k = 0; k < 4; ++k) lamp->block.specular[k] = lamp->block.ambient[k] = 0.0f;
        lamp->block.range = 50.0f;
        lamp->block.attenuation0 = c.nearLamp ? 1.0f : 0.5f;
        lamp->block.attenuation1 = c.nearLamp ? 0.0f : 0.05f;
        lamp->block.attenuation2 = 0.0f;
        EnableLightRecord(handle);
    }
}

struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
    uint32_t At(int x, int y) const { return rgb[size_t(y) * width + x]; }
};

Picture ReadScreen() {
    Picture p;
    p.width = g_DrawState.targetWidth, p.height = g_DrawState.targetHeight;
    const IntRect rect = {0, 0, p.width, p.height};
    BaseImage image;
    std::memset(&image, 0, sizeof image);
    if (LockDrawTargetToBaseImage(&rect, &image, -1, -1, -1, 0, 0) < 0) return Picture{};
    const ColorFormat& f = image.format;
    p.rgb.resize(size_t(p.width) * p.height);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            uint32_t v = 0;
            std::memcpy(&v, static_cast<const uint8_t*>(image.pixels) + size_t(y) * image.pitch + 4 * x, 4);
            p.rgb[size_t(y) * p.width + x] =
                (v >> f.redShift & 255) << 16 | (v >> f.greenShift & 255) << 8 | (v >> f.blueShift & 255);
        }
    UnlockDrawTarget();
    return p;
}

int Difference(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int s = 0; s < 24; s += 8) worst = std::max(worst, std::abs(int(a >> s & 255) - int(b >> s & 255)));
    return worst;
}

// Draws every case in a session of the given interface; the pictures in
// case order (empty when a draw could not be made).
std::vector<Picture> DrawAll(Api api) {
    std::vector<Picture> pictures;
    SetDirect3D11Allowed(api == Api::D3D11 ? 1 : 0);
    const bool started = LockedInitializeLibrary() == 0;
    EXPECT_TRUE(started);
    if (!started) return pictures;
    EXPECT_EQ(GraphicsApiType, api == Api::D3D11 ? 2 : 1);
    const int programs = g_GraphicsSystemState.programmableShaders;
    EXPECT_EQ(programs, 1) << Name(api);
    if (api == Api::D3D9Fixed) g_GraphicsSystemState.programmableShaders = 0;
    for (const Case& c : kCases) {
        Geometry g;
        ModelHandleRecord* model = BuildScene(c, g);
        EXPECT_NE(model, nullptr) << c.what;
        if (!model) {
            pictures.emplace_back();
            continue;
        }
        SetUpCameraAndLights(c);
        DrawFilledBox(0, 0, g_DrawState.targetWidth, g_DrawState.targetHeight, kBackground);
        PendingDrawModel = model;
        EXPECT_EQ(MDL_FlushPendingDraw(), 0);
        pictures.push_back(ReadScreen());
        MDL_DeleteAllModels();
        MDL_DeleteAllModelBases();
        DeleteAllLightsExceptDefault();
    }
    g_GraphicsSystemState.programmableShaders = programs;
    EXPECT_EQ(LockedTerminateLibrary(), 0);
    SetDirect3D11Allowed(1);
    return pictures;
}

void DeleteModelsAndLights() {
    MDL_DeleteAllModels();
    MDL_DeleteAllModelBases();
    DeleteAllLightsExceptDefault();
}

// Starting and ending the library is most of what a test here costs, so the
// tests that draw on each path share a session: it stays up from one test to
// the next and ends only to bring up the other interface, before a test that
// starts sessions of its own, and at the end of the suite. Both Direct3D 9
// paths draw in one Direct3D 9 session, the fixed-function one with the
// programs switched off, as on a device without them.
struct SharedSession {
    int apiType = 0;    // GraphicsApiType of the running session, 0 when none
    int programs = 0;   // the device's programmable-shader flag at the start
};
SharedSession g_session;

int ApiType(Api api) { return api == Api::D3D11 ? 2 : 1; }

void EndSharedSession() {
    if (g_session.apiType == 0) return;
    g_session.apiType = 0;
    if (!g_LibrarySystem.started) return;
    DeleteModelsAndLights();
    g_GraphicsSystemState.programmableShaders = g_session.programs;
    EXPECT_EQ(LockedTerminateLibrary(), 0);
    SetDirect3D11Allowed(1);
}

// The shared session made ready for `api`, started on its interface when it
// runs on the other one; false when the library could not start.
bool EnterPath(Api api) {
    if (g_session.apiType != ApiType(api) || !g_LibrarySystem.started) {
        EndSharedSession();
        SetDirect3D11Allowed(api == Api::D3D11 ? 1 : 0);
        EXPECT_EQ(LockedInitializeLibrary(), 0);
        if (!g_LibrarySystem.started) {
            SetDirect3D11Allowed(1);
            return false;
        }
        EXPECT_EQ(GraphicsApiType, ApiType(api));
        g_session.apiType = GraphicsApiType;
        g_session.programs = g_GraphicsSystemState.programmableShaders;
    }
    g_GraphicsSystemState.programmableShaders = api == Api::D3D9Fixed ? 0 : g_session.programs;
    return true;
}

// Runs `body` once on each drawing path (the fixed-function path is
// Direct3D 9 with its programs switched off), the paths of the running
// session's interface first.
void OnEachPath(std::initializer_list<Api> apis, const std::function<void(Api)>& body) {
    std::vector<Api> order(apis);
    std::stable_partition(order.begin(), order.end(), [](Api api) { return ApiType(api) == g_session.apiType; });
    for (Api api : order) {
        SCOPED_TRACE(Name(api));
        if (!EnterPath(api)) continue;
        body(api);
        // What a failed assertion left behind goes before the next path.
        DeleteModelsAndLights();
        g_GraphicsSystemState.programmableShaders = g_session.programs;
    }
}

class ModelD3DCompare : public ::testing::Test {
protected:
    static void TearDownTestSuite() { EndSharedSession(); }
};

TEST_F(ModelD3DCompare, Direct3D9PicturesMatchDirect3D11) {
    EndSharedSession();
    const std::vector<Picture> reference = DrawAll(Api::D3D11);
    ASSERT_EQ(reference.size(), std::size(kCases));
    for (Api api : {Api::D3D9Programs, Api::D3D9Fixed}) {
        SCOPED_TRACE(Name(api));
        const std::vector<Picture> pictures = DrawAll(api);
        ASSERT_EQ(pictures.size(), std::size(kCases));
        for (size_t i = 0; i < pictures.size(); ++i) {
            const Case& c = kCases[i];
            SCOPED_TRACE(c.what);
            const Picture& want = reference[i];
            const Picture& got = pictures[i];
            ASSERT_FALSE(want.rgb.empty());
            ASSERT_EQ(got.width, want.width);
            ASSERT_EQ(got.height, want.height);
            const Compare compare = api == Api::D3D9Programs ? c.programs : c.fixed;
            if (compare == kNeither) continue;
            const bool colours = compare == kColours;
            // A pixel matches when it is close the Direct3D 11 pixel or one of
            // its neighbours: by colour, or only by being model or background.
            const auto matches = [&](uint32_t p, uint32_t q) {
                const int tolerance = api == Api::D3D9Fixed && c.fixedTolerance >= 0 ? c.fixedTolerance : c.tolerance;
                return colours ? Difference(p, q) <= tolerance : (p == kBackground) == (q == kBackground);
            };
            int covered = 0, bad = 0;
            std::string firstBad;
            for (int y = 0; y < want.height; ++y)
                for (int x = 0; x < want.width; ++x) {
                    const uint32_t p = got.At(x, y);
                    if (want.At(x, y) != kBackground) ++covered;
                    bool close = false;
                    for (int dy = -1; dy <= 1 && !close; ++dy)
                        for (int dx = -1; dx <= 1 && !close; ++dx) {
                            const int qx = x + dx, qy = y + dy;
                            if (qx < 0 || qy < 0 || qx >= want.width || qy >= want.height) continue;
                            close = matches(p, want.At(qx, qy));
                        }
                    if (!close && bad++ == 0) {
                        char text[96];
                        std::snprintf(text, sizeof text, "(%d, %d): %06X, Direct3D 11 %06X", x, y, unsigned(p),
                                      unsigned(want.At(x, y)));
                        firstBad = text;
                    }
                }
            // The model covers a good part of the screen.
            EXPECT_GT(covered, want.width * want.height / 10);
            EXPECT_EQ(bad, 0) << "first: " << firstBad;
        }
    }
}

// A skinned list of an instanced base whose frame has no bone table (as
// damaged model data may leave it) is drawn without reading one.
TEST_F(ModelD3DCompare, InstancedSkinnedCopiesWithoutABoneTable) {
    const Case& c = kCases[std::size(kCases) - 1];
    ASSERT_TRUE(c.skinned && c.copies > 0);
    OnEachPath({Api::D3D11, Api::D3D9Programs}, [&](Api) {
        Geometry g;
        ModelHandleRecord* model = BuildScene(c, g);
        ASSERT_NE(model, nullptr);
        SetUpCameraAndLights(c);
        model->Frames[0].BoneMatrixRefs = nullptr;
        PendingDrawModel = model;
        EXPECT_EQ(MDL_FlushPendingDraw(), 0);
        DeleteModelsAndLights();
    });
}

// A skinned list whose frame's bone table has an entry that points at no
// matrix (damaged model data) is drawn without reading one, on every path.
TEST_F(ModelD3DCompare, SkinnedListsWithABoneTableEntryMissing) {
    OnEachPath({Api::D3D11, Api::D3D9Programs, Api::D3D9Fixed}, [&](Api) {
        for (const Case& c : kCases) {
            if (!c.skinned || c.copies) continue;
            SCOPED_TRACE(c.what);
            Geometry g;
            ModelHandleRecord* model = BuildScene(c, g);
            ASSERT_NE(model, nullptr);
            SetUpCameraAndLights(c);
            g.boneRefs[1] = nullptr;
            PendingDrawModel = model;
            EXPECT_EQ(MDL_FlushPendingDraw(), 0);
            DeleteModelsAndLights();
        }
    });
}

// A mesh whose triangle-list count runs past the lists the base holds
// (damaged model data) draws the lists that are there: the same picture
// as with its true count, on every path.
TEST_F(ModelD3DCompare, AMeshClaimingMoreListsThanTheBaseHoldsDrawsItsOwn) {
    const Case& c = kCases[1];
    OnEachPath({Api::D3D11, Api::D3D9Programs, Api::D3D9Fixed}, [&](Api) {
        Picture pictures[2];
        for (int claimed : {1, 1 << 22}) {
            Geometry g;
            ModelHandleRecord* model = BuildScene(c, g);
            ASSERT_NE(model, nullptr);
            SetUpCameraAndLights(c);
            model->Base->Meshes[0].TriangleListCount = claimed;
            DrawFilledBox(0, 0, g_DrawState.targetWidth, g_DrawState.targetHeight, kBackground);
            PendingDrawModel = model;
            EXPECT_EQ(MDL_FlushPendingDraw(), 0);
            pictures[claimed == 1 ? 0 : 1] = ReadScreen();
            model->Base->Meshes[0].TriangleListCount = 1;
            DeleteModelsAndLights();
        }
        ASSERT_FALSE(pictures[0].rgb.empty());
        EXPECT_TRUE(pictures[0].rgb == pictures[1].rgb);
        size_t covered = 0;
        for (uint32_t p : pictures[0].rgb) covered += p != kBackground;
        EXPECT_GT(covered, pictures[0].rgb.size() / 10);
    });
}

// A material copy that names no material of the base (damaged model data)
// draws as a plain material, on every path: the same picture as the
// plain material it copies.
TEST_F(ModelD3DCompare, AMaterialWithoutItsBaseMaterialDrawsAsAPlainOne) {
    const Case& c = kCases[1];
    ASSERT_EQ(c.materialType, 0);
    OnEachPath({Api::D3D11, Api::D3D9Programs, Api::D3D9Fixed}, [&](Api) {
        Picture pictures[2];
        for (int cut = 0; cut < 2; ++cut) {
            Geometry g;
            ModelHandleRecord* model = BuildScene(c, g);
            ASSERT_NE(model, nullptr);
            SetUpCameraAndLights(c);
            ModelMaterial& material = *model->Meshes[0].Material;
            ModelBaseMaterial* kept = material.BaseMaterial;
            if (cut) material.BaseMaterial = nullptr;
            DrawFilledBox(0, 0, g_DrawState.targetWidth, g_DrawState.targetHeight, kBackground);
            PendingDrawModel = model;
            EXPECT_EQ(MDL_FlushPendingDraw(), 0);
            pictures[cut] = ReadScreen();
            material.BaseMaterial = kept;
            DeleteModelsAndLights();
        }
        ASSERT_FALSE(pictures[0].rgb.empty());
        EXPECT_TRUE(pictures[0].rgb == pictures[1].rgb);
    });
}

// An untextured toon mesh without texture coordinates of its own draws as
// one with them, on every path: the fixed-function stages look its
// specular gradation up by the specular brightness that the software toon
// lighting gives each vertex, as for a mesh with a set of its own.
TEST_F(ModelD3DCompare, AToonMeshWithoutCoordinateSetsKeepsItsSpecularGradation) {
    const Case& c = kCases[2];
    ASSERT_EQ(c.materialType, 1);
    ASSERT_FALSE(c.textured);
    OnEachPath({Api::D3D11, Api::D3D9Programs, Api::D3D9Fixed}, [&](Api) {
        Picture pictures[2];
        for (int sets = 0; sets < 2; ++sets) {
            Geometry g;
            ModelHandleRecord* model = BuildScene(c, g);
            ASSERT_NE(model, nullptr);
            SetUpCameraAndLights(c);
            model->Base->Meshes[0].UvSetCount = sets;
            // A white specular light, added through the specular gradation.
            LightRecord* sun = GetLightRecord(g_Transform3D.defaultLight);
            ASSERT_NE(sun, nullptr);
            for (float& k : sun->block.specular) k = 1.0f;
            sun->changed = 1;
            g_Transform3D.lightsChanged = 1;
            ModelMaterial& material = *model->Meshes[0].Material;
            for (float& k : material.Specular) k = 1.0f;
            material.Power = 2.0f;
            material.SpecularGradBlendType = 1;
            DrawFilledBox(0, 0, g_DrawState.targetWidth, g_DrawState.targetHeight, kBackground);
            PendingDrawModel = model;
            EXPECT_EQ(MDL_FlushPendingDraw(), 0);
            pictures[sets] = ReadScreen();
            DeleteModelsAndLights();
        }
        ASSERT_FALSE(pictures[0].rgb.empty());
        EXPECT_TRUE(pictures[0].rgb == pictures[1].rgb);
    });
}

// A textured skinned mesh without texture coordinates takes its texture's
// corner texel everywhere, on every path: the programs must not read the
// next vertex's position as its coordinates. Lit by the directional light
// with one normal, the square is one colour.
TEST_F(ModelD3DCompare, ASkinnedMeshWithoutCoordinateSetsTakesTheTexturesCorner) {
    for (int k : {3, 6}) {
        const Case& c = kCases[k];
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.skinned && c.lit && !c.pointLight);
        OnEachPath({Api::D3D11, Api::D3D9Programs, Api::D3D9Fixed}, [&](Api) {
            Geometry g;
            const int base = BuildSceneBase(c, g, false);
            ASSERT_GE(base, 0);
            ASSERT_EQ(MDL_Device_ReleaseBaseBuffers(base), 0);
            GetModelBaseRecord(base)->Meshes[0].UvSetCount = 0;
            ASSERT_EQ(MDL_Device_SetupBaseBuffers(base, 0), 0);
            ModelHandleRecord* model = BuildSceneModel(c, g, base, false);
            ASSERT_NE(model, nullptr);
            SetUpCameraAndLights(c);
            ModelMaterial& material = *model->Meshes[0].Material;
            material.DiffuseLayerCount = 1;
            material.DiffuseLayers[0].Texture = 0;
            DrawFilledBox(0, 0, g_DrawState.targetWidth, g_DrawState.targetHeight, kBackground);
            PendingDrawModel = model;
            EXPECT_EQ(MDL_FlushPendingDraw(), 0);
            const Picture p = ReadScreen();
            ASSERT_FALSE(p.rgb.empty());
            uint32_t first = kBackground;
            int covered = 0, other = 0;
            for (uint32_t q : p.rgb) {
                if (q == kBackground) continue;
                if (covered++ == 0) first = q;
                other += Difference(q, first) > 2;
            }
            EXPECT_GT(covered, int(p.rgb.size()) / 10);
            EXPECT_EQ(other, 0) << std::hex << first;
            DeleteModelsAndLights();
        });
    }
}

// 2D drawing after a model draws as it does without one: the model's depth
// test and write, wire-frame fill, front-face culling, additive blending and
// shader colour, alpha test, anisotropic filtering and mirrored addressing
// must not reach the 2D pictures that follow (mirrored pictures come with
// the other winding, a half-transparent box blends, a stretched picture
// with translucent texels is filtered and blended).
void Draw2DScene(int graph, int seeThrough) {
    DrawFilledBox(0, 0, g_DrawState.targetWidth, g_DrawState.targetHeight, kBackground);
    DrawGraphStretched(40, 40, 200, 200, graph, 0);
    DrawGraphStretched(440, 220, 620, 400, seeThrough, 1);   // texels of alpha 255, 200, 128 and 40
    DrawGraphStretched(420, 40, 260, 200, graph, 0);   // mirrored sideways
    DrawGraphFlipped(460, 40, graph, 0, 0, 1);
    SetDrawBlend(1, 128);
    DrawFilledBox(100, 100, 500, 300, 0xE0C020);
    SetDrawBlend(0, 0);
    DrawTriangleFront(40, 260, 200, 260, 120, 400, 0x30F060, 1);
    DrawTriangleFront(260, 260, 340, 400, 420, 260, 0xF03060, 1);
    DrawLineFront(20, 420, 600, 440, 0xFFFFFF, 1);
}

// The lit case with every state above that 2D drawing must not keep.
ModelHandleRecord* BuildStatefulModel(Geometry& g) {
    const Case& c = kCases[1];   // lit, with a point light
    ModelHandleRecord* model = BuildScene(c, g);
    if (!model) return nullptr;
    SetUpCameraAndLights(c);
    model->UseZBuffer = 1;
    model->WriteZBuffer = 1;
    model->ZCompareFunc = 2;   // less
    model->WireFrame = 1;
    model->Meshes[0].Material->BlendMode = 2;
    model->Meshes[0].Material->ShaderColor[0] = 40;
    model->Base->Meshes[0].CullMode = 2;
    model->MaxAnisotropy = 16;
    // Its texture filtered anisotropically and mirrored, its alpha tested.
    ModelMaterial& material = *model->Meshes[0].Material;
    material.DiffuseLayerCount = 1;
    material.DiffuseLayers[0].Texture = 0;
    material.AlphaTestEnable = 1;
    material.AlphaFunc = 5;   // greater
    material.AlphaRef = 160;
    model->Textures[0].FilterMode = 2;
    model->Textures[0].AddressU = model->Textures[0].AddressV = 2;
    return model;
}

TEST_F(ModelD3DCompare, TwoDimensionalDrawingAfterAModelIsUnchanged) {
    const uint32_t quarters[4] = {0xFFE04020u, 0xFF20C040u, 0xFF4060E0u, 0xFFE0E0E0u};
    OnEachPath({Api::D3D11, Api::D3D9Programs, Api::D3D9Fixed}, [&](Api) {
        const int graph = MakeTexture(2, 2, quarters);
        ASSERT_GE(graph, 0);
        const uint32_t translucent[4] = {0xFFE04020u, 0xC820C040u, 0x804060E0u, 0x28E0E0E0u};
        const int seeThrough = MakeTexture(2, 2, translucent);
        ASSERT_GE(seeThrough, 0);
        Draw2DScene(graph, seeThrough);
        const Picture alone = ReadScreen();

        Geometry g;
        ModelHandleRecord* model = BuildStatefulModel(g);
        ASSERT_NE(model, nullptr);
        PendingDrawModel = model;
        EXPECT_EQ(MDL_FlushPendingDraw(), 0);
        Draw2DScene(graph, seeThrough);
        const Picture after = ReadScreen();

        ASSERT_FALSE(alone.rgb.empty());
        ASSERT_EQ(after.rgb.size(), alone.rgb.size());
        int bad = 0;
        std::string firstBad;
        for (int y = 0; y < alone.height; ++y)
            for (int x = 0; x < alone.width; ++x)
                if (after.At(x, y) != alone.At(x, y) && bad++ == 0) {
                    char text[96];
                    std::snprintf(text, sizeof text, "(%d, %d): %06X, without the model %06X", x, y,
                                  unsigned(after.At(x, y)), unsigned(alone.At(x, y)));
                    firstBad = text;
                }
        EXPECT_EQ(bad, 0) << "first: " << firstBad;
        DeleteModelsAndLights();
    });
}

// A material's alpha test compares by its own function on every path: the
// unlit textured square's top half has texels of alpha 255, its bottom half
// of alpha 100; a quarter whose texel fails the test shows the background,
// one that passes is blended over it.
TEST_F(ModelD3DCompare, TheAlphaTestComparesByTheMaterialsFunction) {
    const uint32_t halves[4] = {0xFFE04020u, 0xFF20C040u, 0x644060E0u, 0x64E0E0E0u};
    const struct {
        int func, ref;
        bool topKept, bottomKept;
    } kTests[] = {
        {2, 150, false, true},    // less
        {3, 255, true, false},    // equal
        {6, 255, false, true},    // not equal
        {7, 255, true, false},    // greater or equal
        {1, 0, false, false},     // never
    };
    OnEachPath({Api::D3D11, Api::D3D9Programs, Api::D3D9Fixed}, [&](Api) {
        for (const auto& t : kTests) {
            SCOPED_TRACE(t.func);
            const Case& c = kCases[0];   // unlit, textured
            Geometry g;
            ModelHandleRecord* model = BuildScene(c, g);
            ASSERT_NE(model, nullptr);
            const int graph = MakeTexture(2, 2, halves);
            ASSERT_GE(graph, 0);
            model->Textures[0].UserGraphHandle = graph;
            ModelMaterial& material = *model->Meshes[0].Material;
            material.AlphaTestEnable = 1;
            material.AlphaFunc = t.func;
            material.AlphaRef = t.ref;
            SetUpCameraAndLights(c);
            DrawFilledBox(0, 0, g_DrawState.targetWidth, g_DrawState.targetHeight, kBackground);
            PendingDrawModel = model;
            EXPECT_EQ(MDL_FlushPendingDraw(), 0);
            const Picture p = ReadScreen();
            DeleteModelsAndLights();
            DeleteGraph(graph);
            ASSERT_FALSE(p.rgb.empty());
            // The middle of each quarter of the square.
            const int cx = p.width / 2, cy = p.height / 2;
            for (int dy : {-50, 50})
                for (int dx : {-50, 50}) {
                    const bool kept = dy < 0 ? t.topKept : t.bottomKept;
                    const uint32_t pixel = p.At(cx + dx, cy + dy);
                    if (kept)
                        EXPECT_NE(pixel, kBackground) << "(" << dx << ", " << dy << ")";
                    else
                        EXPECT_EQ(pixel, kBackground) << "(" << dx << ", " << dy << ")";
                }
        }
    });
}

// A model left waiting is drawn by the next 2D draw as by a flush of its
// own: when that draw's states are already in place from the draw before
// (the background box, or a small draw of the same kind in a corner), the
// model must still go first, and the 2D picture must not take the model's
// depth test, shaders or blending.
TEST_F(ModelD3DCompare, AWaitingModelIsDrawnBeforeTheNextTwoDimensionalDraw) {
    const uint32_t quarters[4] = {0xFFE04020u, 0xFF20C040u, 0xFF4060E0u, 0xFFE0E0E0u};
    const uint32_t translucent[4] = {0xFFE04020u, 0xC820C040u, 0x804060E0u, 0x28E0E0E0u};
    std::vector<uint32_t> large(64 * 64);
    for (int i = 0; i < 64 * 64; ++i) large[size_t(i)] = quarters[i / 64 / 32 * 2 + i % 64 / 32];
    OnEachPath({Api::D3D11, Api::D3D9Programs, Api::D3D9Fixed}, [&](Api) {
        const int graph = MakeTexture(64, 64, large.data());
        const int seeThrough = MakeTexture(2, 2, translucent);
        ASSERT_GE(graph, 0);
        ASSERT_GE(seeThrough, 0);
        // Each kind of draw at (x, y), `size` pixels across.
        const struct {
            const char* what;
            std::function<void(int, int, int)> draw;
        } kinds[] = {
            {"graph", [&](int x, int y, int) { DrawGraphAt(x, y, graph, 0); }},
            {"stretched graph", [&](int x, int y, int n) { DrawGraphStretched(x, y, x + n, y + n, seeThrough, 1); }},
            {"box", [&](int x, int y, int n) { DrawFilledBox(x, y, x + n, y + n, 0xE0C020); }},
            {"triangle", [&](int x, int y, int n) { DrawTriangleFront(x, y, x + n, y, x + n / 2, y + n, 0x30F060, 1); }},
            {"line", [&](int x, int y, int n) { DrawLineFront(x, y, x + n, y + n, 0xFFFFFF, 1); }},
        };
        for (const auto& kind : kinds) {
            SCOPED_TRACE(kind.what);
            Picture pictures[2];
            for (int flushed = 0; flushed < 2; ++flushed) {
                Geometry g;
                ModelHandleRecord* model = BuildStatefulModel(g);
                ASSERT_NE(model, nullptr);
                DrawFilledBox(0, 0, g_DrawState.targetWidth, g_DrawState.targetHeight, kBackground);
                kind.draw(0, 0, 20);
                PendingDrawModel = model;
                if (flushed) {
                    EXPECT_EQ(MDL_FlushPendingDraw(), 0);
                }
                kind.draw(300, 200, 200);   // over the model
                pictures[flushed] = ReadScreen();
                DeleteModelsAndLights();
            }
            ASSERT_FALSE(pictures[1].rgb.empty());
            ASSERT_EQ(pictures[0].rgb.size(), pictures[1].rgb.size());
            int bad = 0;
            std::string firstBad;
            for (int y = 0; y < pictures[1].height; ++y)
                for (int x = 0; x < pictures[1].width; ++x)
                    if (pictures[0].At(x, y) != pictures[1].At(x, y) && bad++ == 0) {
                        char text[96];
                        std::snprintf(text, sizeof text, "(%d, %d): %06X, after a flush %06X", x, y,
                                      unsigned(pictures[0].At(x, y)), unsigned(pictures[1].At(x, y)));
                        firstBad = text;
                    }
            EXPECT_EQ(bad, 0) << "first: " << firstBad;
        }
    });
}

// A screen-mode change deletes every graph but keeps the model bases: a
// base's texture is made again from its image, so a model of the kept base
// drawn in the new mode shows the texture's four colours again.
TEST_F(ModelD3DCompare, KeptBasesDrawTheirTexturesAfterAScreenModeChange) {
    const uint32_t quarters[4] = {0xE04020u, 0x20C040u, 0x4060E0u, 0xE0E0E0u};
    const auto showsTexture = [&](const Picture& p) {
        for (uint32_t want : quarters) {
            bool found = false;
            for (uint32_t q : p.rgb) found = found || Difference(q, want) <= 3;
            if (!found) return false;
        }
        return true;
    };
    const Case& unlitTextured = kCases[0];
    EndSharedSession();
    // The mode outlives the library; the next tests start in the old one.
    const ScreenSettings oldScreen = g_GraphicsSystemState.screen;
    for (Api api : {Api::D3D11, Api::D3D9Programs}) {
        SCOPED_TRACE(Name(api));
        SetDirect3D11Allowed(api == Api::D3D11 ? 1 : 0);
        ASSERT_EQ(LockedInitializeLibrary(), 0);
        EXPECT_EQ(GraphicsApiType, api == Api::D3D11 ? 2 : 1);
        Geometry g;
        const int base = BuildSceneBase(unlitTextured, g, true);
        ASSERT_GE(base, 0);
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass == 0 ? "before the change" : "after the change");
            ModelHandleRecord* model = BuildSceneModel(unlitTextured, g, base, true);
            ASSERT_NE(model, nullptr);
            SetUpCameraAndLights(unlitTextured);
            DrawFilledBox(0, 0, g_DrawState.targetWidth, g_DrawState.targetHeight, kBackground);
            PendingDrawModel = model;
            EXPECT_EQ(MDL_FlushPendingDraw(), 0);
            EXPECT_TRUE(showsTexture(ReadScreen()));
            if (pass == 0) {
                ASSERT_EQ(ChangeScreenMode(800, 600, 32, 60), 0);
                ASSERT_NE(GetModelBaseRecord(base), nullptr);
                const int newGraph = GetModelBaseRecord(base)->Textures[0].GraphHandle;
                EXPECT_NE(newGraph, -1);
                EXPECT_NE(GetGraphRecord(newGraph, 0), nullptr);
                EXPECT_EQ(g_DrawState.targetWidth, 800);
            }
        }
        EXPECT_EQ(LockedTerminateLibrary(), 0);
        g_GraphicsSystemState.screen = oldScreen;
    }
    SetDirect3D11Allowed(1);
}

// A screen-mode change that brings up the other interface (Direct3D 11 no
// longer allowed, or allowed again) keeps the model bases: a free-bone
// toon list with an outline, whose arrays in system memory the first
// interface made for its drawing, is drawn by the second one as well.
TEST_F(ModelD3DCompare, KeptBasesDrawAfterAScreenModeChangeToTheOtherInterface) {
    Case c = kCases[7];
    ASSERT_EQ(c.skinKind, 3);
    c.materialType = 1;
    c.outline = true;
    const auto covers = [](const Picture& p) {
        size_t covered = 0;
        for (uint32_t q : p.rgb) covered += q != kBackground;
        return !p.rgb.empty() && covered > p.rgb.size() / 10;
    };
    EndSharedSession();
    const ScreenSettings oldScreen = g_GraphicsSystemState.screen;
    for (Api first : {Api::D3D9Programs, Api::D3D11}) {
        SCOPED_TRACE(Name(first));
        SetDirect3D11Allowed(first == Api::D3D11 ? 1 : 0);
        ASSERT_EQ(LockedInitializeLibrary(), 0);
        ASSERT_EQ(SetDrawTarget(-2), 0);   // as a game draws
        Geometry g;
        const int base = BuildSceneBase(c, g, false);
        ASSERT_GE(base, 0);
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass == 0 ? "before the change" : "after the change");
            EXPECT_EQ(GraphicsApiType, (first == Api::D3D11) == (pass == 0) ? 2 : 1);
            ModelHandleRecord* model = BuildSceneModel(c, g, base, false);
            ASSERT_NE(model, nullptr);
            SetUpCameraAndLights(c);
            DrawFilledBox(0, 0, g_DrawState.targetWidth, g_DrawState.targetHeight, kBackground);
            PendingDrawModel = model;
            EXPECT_EQ(MDL_FlushPendingDraw(), 0);
            EXPECT_TRUE(covers(ReadScreen()));
            if (pass == 0) {
                g_GraphicsDeviceSettings.direct3D11Forbidden = first == Api::D3D11 ? 1 : 0;
                ASSERT_EQ(ChangeScreenMode(800, 600, 32, 60), 0);
                ASSERT_NE(GetModelBaseRecord(base), nullptr);
            }
        }
        DeleteModelsAndLights();
        EXPECT_EQ(LockedTerminateLibrary(), 0);
        g_GraphicsSystemState.screen = oldScreen;
    }
    SetDirect3D11Allowed(1);
}

} // namespace
