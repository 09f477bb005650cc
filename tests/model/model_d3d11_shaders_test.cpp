// The Direct3D 11 model shaders and mesh draw: the shader choice as a table
// of option sets and entry numbers, the table read from an image (cut and
// lying images refused), every reachable entry holding code in the image
// the program carries, and on Wine's device the six input layouts and a
// lit quad drawn through the mesh draw and read back.
#include "model_test_support.h"
#include "graphics/gpu/d3d11_hardware.h"
#include "core/library.h"
#include "core/scratch_log.h"
#include "graphics/gpu/d3d11_api.h"
#include "graphics/gpu/d3d11_constants.h"
#include "graphics/gpu/d3d11_state_cache.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/graphics_system_state.h"
#include "model/model_d3d11_draw.h"
#include "model/model_d3d11_shaders.h"
#include "test_support.h"
#include <cmath>
#include <cstring>
#include <set>

using namespace DuZiz;
using namespace model_test;

namespace {

std::string LogText(ScratchLog& log) {
    EndLogFile();
    return test_support::ReadWholeFile(log.path());
}

ModelShaderInputs Lit(int t0, int t1, int t2, int lights) {
    ModelShaderInputs in = {};
    in.lighting = 1;
    in.t[0] = t0, in.t[1] = t1, in.t[2] = t2;
    in.lights = lights;
    return in;
}

// Entry numbers worked out by hand from the group table (first entries 0,
// 2, 50, 242, 314, 554, 572, 578, 602, 608, 632, 1592, 1616, 1618, 1626,
// 1636, 1956, 2076).
TEST(D3D11ModelShaderChoice, OptionSetsSelectTheirEntries) {
    struct Row {
        const char* what;
        ModelShaderInputs in;
        int vertexB, pixelB, vertexA, pixelA, useA;
    };
    std::vector<Row> rows;
    // One directional light, plain rigid mesh: P = 10, Q = 4, X = 0.
    rows.push_back({"one directional light", Lit(3, 0, 0, 1), 642, 2084, 2, 314, 0});
    // Four directional lights: P = 10 + 6 + 3, Q = 4 + 3 + 2; pair A group 4 [2 x 3].
    rows.push_back({"four lights", Lit(3, 3, 3, 4), 651, 2094, 2, 320, 0});
    {
        // Toon 1, bump, specAdd, gradMul, shadow, alpha, lights (3, 1):
        // P = 11, Q = 5, X = 4 x 7 = 28; j = 15.
        ModelShaderInputs in = Lit(3, 1, 0, 2);
        in.type = 1, in.bump = 1, in.specAdd = 1, in.gradMul = 1, in.shadow = 1, in.alpha = 1;
        rows.push_back({"lit toon 1", in, 632 + 11 + 20 * 28, 1636 + 1 + 10 + 300, 2 + 28, 50 + 1 + 2 + 180, 0});
    }
    {
        // Toon 2, shadow, sphere 1, six lights (3, 3, 2): P = 18, Q = 8.
        ModelShaderInputs in = Lit(3, 3, 2, 6);
        in.type = 2, in.shadow = 1, in.sphere = 1;
        rows.push_back({"lit toon 2", in, 632 + 18 + 20 * 24, 1956 + 16 + 80, 2 + 24, 242 + 10 + 48, 0});
    }
    {
        // Plain, fog 2, layer 4, kind 2: X = 2 + 4 x 4 = 18; no light: no pair A.
        ModelShaderInputs in = Lit(0, 0, 0, 0);
        in.fog = 2, in.layer = 4, in.kind = 2;
        rows.push_back({"lit without lights", in, 632 + 360, 2076 + 160, -1, -1, 0});
    }
    rows.push_back({"unsorted types count as 0", Lit(1, 3, 0, 2), 632, 2076, 2, 316, 0});
    {
        ModelShaderInputs in = Lit(3, 0, 0, 1);
        in.outline = 1, in.type = 1, in.fog = 2, in.bump = 1, in.kind = 2, in.alpha = 1, in.layer = 3;
        rows.push_back({"outline ignores type, lights and layer", in, 578 + 22, 1627, -1, -1, 0});
        in.shadowDraw = 1, in.kind = 1, in.bump = 0, in.alpha = 0;
        rows.push_back({"outline into a shadow map", in, 574, 1616, -1, -1, 0});
    }
    {
        ModelShaderInputs in = Lit(3, 0, 0, 1);
        in.altMode = 1, in.bump = 1, in.kind = 1;
        rows.push_back({"alternative render mode", in, -1, -1, 14, 1, 1});
    }
    {
        ModelShaderInputs in = Lit(3, 0, 0, 1);
        in.shadowDraw = 1, in.type = 2, in.alpha = 1, in.sphere = 2, in.fog = 3;
        rows.push_back({"toon 2 into a shadow map", in, 602, 1613, -1, -1, 0});
        in.type = 1, in.alpha = 0, in.gradMul = 1;
        rows.push_back({"toon 1 into a shadow map", in, 602, 1594, -1, -1, 0});
    }
    {
        ModelShaderInputs in = Lit(3, 0, 0, 1);
        in.type = 5, in.fog = 3, in.alpha = 1;
        rows.push_back({"type 5 takes no fog", in, 608, 565, -1, -1, 0});
        in = Lit(0, 0, 0, 0);
        in.lighting = 0, in.type = 2, in.alpha = 1, in.fog = 1;
        rows.push_back({"toon 2 unlit", in, 609, 1623, -1, -1, 0});
        in.type = 0, in.alpha = 0, in.layer = 3;
        rows.push_back({"plain unlit with a layer", in, 609, 1632, -1, -1, 0});
    }
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const ModelShaderChoice c = MDL_D3D11_ChooseShaders(r.in);
        EXPECT_EQ(c.vertexB, r.vertexB);
        EXPECT_EQ(c.pixelB, r.pixelB);
        EXPECT_EQ(c.vertexA, r.vertexA);
        EXPECT_EQ(c.pixelA, r.pixelA);
        EXPECT_EQ(c.useA, r.useA);
    }
}

// A cut header and sizes that run past the image are refused with a log
// line and leave the table empty; a sound image fills its entries in order.
TEST(D3D11ModelShaderTable, ImagesAreCheckedAgainstTheirSize) {
    ScratchLog log;
    std::vector<uint8_t> image(kModelShaderHeaderBytes + 5, 0);
    image[2 * 5] = 3;                       // entry 5: 3 bytes
    image[2 * 2475] = 2;                    // entry 2475: 2 bytes
    std::vector<D3D11ShaderCode> table(kModelShaderEntries);
    ASSERT_EQ(MDL_D3D11_FillShaderTable(image.data(), image.size(), table.data()), 0);
    EXPECT_EQ(table[5].code, image.data() + 4952);
    EXPECT_EQ(table[5].length, 3);
    EXPECT_EQ(table[2475].code, image.data() + 4955);
    EXPECT_EQ(table[2475].length, 2);
    EXPECT_EQ(table[4].code, nullptr);

    struct Row {
        const char* what;
        size_t size;
        int lie;
    };
    const Row rows[] = {{"header cut", 4951, 0}, {"sizes past the end", image.size(), 1}, {"code cut", 4956, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<uint8_t> bad = image;
        if (r.lie) bad[2 * 1000] = 0xFF;   // entry 1000 claims 255 bytes
        table.assign(kModelShaderEntries, {nullptr, 0});
        EXPECT_EQ(MDL_D3D11_FillShaderTable(bad.data(), r.size, table.data()), -1);
        for (const D3D11ShaderCode& c : table) ASSERT_EQ(c.code, nullptr);
    }
    const std::string text = LogText(log);
    EXPECT_NE(text.find("ヘッダーが不完全"), std::string::npos) << text;
    EXPECT_NE(text.find("範囲を超えています"), std::string::npos) << text;
}

// The program's own image: a 4,952-byte header, and code in every entry
// that some option set selects and in no other.
TEST(D3D11ModelShaderTable, EveryReachableEntryHoldsCode) {
    ASSERT_EQ(Graphics_D3D11_ShaderArchive_Model_Setup(), 1);
    std::vector<uint8_t> reached(kModelShaderEntries, 0);
    const auto mark = [&](int e) {
        if (e >= 0) reached[e] = 1;
    };
    // Light sets of lit option sets: 0 to 6 lights led by a directional
    // one, and one light set of every sorted triple of types.
    int triples[20][3], n = 0;
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b <= a; ++b)
            for (int c = 0; c <= b; ++c) triples[n][0] = a, triples[n][1] = b, triples[n][2] = c, ++n;
    ModelShaderInputs in = {};
    for (int mode = 0; mode < 6; ++mode)   // outline, outline into a shadow map, alternative, shadow map, unlit, lit
        for (in.type = 0; in.type <= 8; ++in.type)
            for (in.kind = 0; in.kind < 3; ++in.kind)
                for (int bits = 0; bits < 32; ++bits)
                    for (in.fog = 0; in.fog < 4; ++in.fog)
                        for (in.layer = 0; in.layer < 5; ++in.layer)
                            for (in.sphere = 0; in.sphere < 3; ++in.sphere)
                                for (int v = 0; v < (mode == 5 ? 27 : 1); ++v) {
                                    in.outline = mode == 0 || mode == 1;
                                    in.shadowDraw = mode == 1 || mode == 3;
                                    in.altMode = mode == 2;
                                    in.lighting = mode == 5;
                                    in.bump = bits & 1, in.alpha = (bits >> 1) & 1, in.shadow = (bits >> 2) & 1;
                                    in.gradMul = (bits >> 3) & 1, in.specAdd = (bits >> 4) & 1;
                                    const int* t = v < 7 ? triples[v ? 10 : 0] : triples[v - 7];
                                    in.lights = v < 7 ? v : 1;
                                    in.t[0] = t[0], in.t[1] = t[1], in.t[2] = t[2];
                                    const ModelShaderChoice ch = MDL_D3D11_ChooseShaders(in);
                                    mark(ch.vertexA), mark(ch.pixelA), mark(ch.vertexB), mark(ch.pixelB);
                                }
    int unreached = 0;
    for (int n = 0; n < kModelShaderEntries; ++n) {
        if (reached[n]) {
            EXPECT_NE(ModelShaderTable[n].code, nullptr) << "entry " << n;
        } else {
            ++unreached;
            EXPECT_EQ(ModelShaderTable[n].code, nullptr) << "entry " << n;
        }
    }
    // Group 5 [0..5], group 11 [4..11], [14], [15], [18], [19], [22], [23],
    // group 13 [6], [7].
    EXPECT_EQ(unreached, 22);
    EXPECT_EQ(Graphics_D3D11_ShaderArchive_Model_Terminate(), 1);
    EXPECT_EQ(ModelShaderArchiveReady, 0);
}

TEST(D3D11ModelMaterial, BlendModesMapToLibraryModes) {
    struct Row { int model, premultiplied, library; };
    const Row rows[] = {{0, 0, 0},  {4, 1, 4},   {14, 0, 14}, {1, 0, 1},  {1, 1, 17}, {2, 1, 18},
                        {2, 0, 2},  {3, 0, 16},  {3, 1, 16},  {6, 0, -1}, {15, 0, -1}, {-1, 0, -1}};
    for (const Row& r : rows)
        EXPECT_EQ(MDL_D3D11_LibraryBlendMode(r.model, r.premultiplied), r.library) << r.model << " " << r.premultiplied;
}

// Without a device: a mesh whose (scaled) diffuse alpha is at most 1e-7
// is not drawn; the colour scale's alpha counts even on an opaque material.
TEST_F(ModelModuleTest, D3D11TransparentMeshesAreNotDrawn) {
    BaseDesc desc;
    desc.meshes.assign(1, MeshDesc{});
    ModelHandleRecord* model = GetModelRecord(BuildModel(BuildModelBase(desc)));
    ASSERT_NE(model, nullptr);
    ModelMesh* mesh = &model->Meshes[0];
    struct Row {
        float alpha;
        int scaled;
        float scaleAlpha;
        bool drawn;
    };
    const Row rows[] = {{1e-7f, 0, 1, false}, {1.1e-7f, 0, 1, true}, {1.0f, 1, 0.0f, false}, {0.5f, 1, 0.5f, true}};
    for (const Row& r : rows) {
        mesh->Material->Diffuse[3] = r.alpha;
        mesh->EffHasColorScale = uint8_t(r.scaled);
        for (float& v : mesh->EffColorScale) v = 1.0f;
        mesh->EffColorScale[3] = r.scaleAlpha;
        EXPECT_EQ(MDL_D3D11_SetupMeshMaterial(mesh), r.drawn) << r.alpha << " " << r.scaleAlpha;
    }
}

// A quad of one list, four vertices at clip positions (+-0.5, +-0.5, 0.5)
// with normal (0, 0, -1), drawn with identity world, view and projection;
// a four-bone list puts full weight on bone slot 0.
struct QuadList {
    alignas(16) float elements[4 * 12 + 4] = {};
    std::vector<uint8_t> meshVertices;
    float normals[9] = {0, 0, -1, 1, 0, 0, 0, 1, 0};
    int32_t vertexIndices[4] = {0, 1, 2, 3};
    uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    static constexpr int kStride = sizeof(ModelBaseMeshVertex);

    void Fill(ModelBaseTriangleList& list, int type) {
        list.VertexType = uint16_t(type);
        list.VertexCount = 4;
        list.IndexCount = 6;
        list.Indices = indices;
        list.VertexIndices = vertexIndices;
        list.PositionData = elements;
        const int floats = type == 0 ? 8 : 12;   // 32- and 48-byte elements
        list.PositionElementSize = uint16_t(4 * floats);
        list.CopiesPerBatch = 1;
        const float xy[4][2] = {{-0.5f, 0.5f}, {0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}};
        for (int i = 0; i < 4; ++i) {
            float* e = elements + floats * i;
            const int at = type == 0 ? 0 : 4;   // four-bone: weights first
            e[at] = xy[i][0];
            e[at + 1] = xy[i][1];
            e[at + 2] = 0.5f;
            if (type == 1) {
                e[0] = 1.0f;                                   // weight of bone slot 0
                std::memset(reinterpret_cast<uint8_t*>(e) + 44, 0, 4);
            }
        }
        ModelBaseMesh& mesh = *list.Mesh;
        meshVertices.assign(size_t(kStride) * 4, 0);
        for (int v = 0; v < 4; ++v) {
            auto* mv = reinterpret_cast<ModelBaseMeshVertex*>(meshVertices.data() + v * kStride);
            mv->PositionIndex = v;
            mv->NormalIndex = 0;
            std::memset(mv->DiffuseColor, 255, 4);
        }
        mesh.Vertices = meshVertices.data();
        mesh.VertexStride = kStride;
        mesh.VertexCount = 4;
        mesh.UvSetCount = 1;
        mesh.Frame->Normals = normals;
    }
};

// 0xAABBGGRR of pixel (x, y) of the current draw target.
uint32_t TargetPixel(int x, int y) {
    ID3D11Texture2D* texture = g_D3D11StateCache.renderTargetTexture[0];
    if (!texture) return 0xDEADBEEF;
    D3D11_TEXTURE2D_DESC desc = {};
    texture->GetDesc(&desc);
    const bool bgra = desc.Format == DXGI_FORMAT_B8G8R8A8_UNORM || desc.Format == DXGI_FORMAT_B8G8R8X8_UNORM;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.SampleDesc = {1, 0};
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    ID3D11Texture2D* staging = nullptr;
    if (FAILED(g_D3D11.device->CreateTexture2D(&desc, nullptr, &staging))) return 0xDEADBEEF;
    g_D3D11.context->CopyResource(staging, texture);
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    uint32_t pixel = 0xDEADBEEF;
    if (SUCCEEDED(g_D3D11.context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
        std::memcpy(&pixel, static_cast<const unsigned char*>(mapped.pData) + mapped.RowPitch * y + 4 * x, 4);
        g_D3D11.context->Unmap(staging, 0);
    }
    staging->Release();
    if (bgra) pixel = (pixel & 0xFF00FF00u) | ((pixel >> 16) & 0xFF) | ((pixel & 0xFF) << 16);
    return pixel;
}

int Channel(uint32_t pixel, int c) { return int((pixel >> (8 * c)) & 0xFF); }

// On Wine's device: the six layouts create, and a lit quad lands where its
// corners say with colour = material diffuse x light diffuse x N.L (no
// ambient, emissive or specular light), 2 levels of tolerance; a four-bone
// quad lands where its bone matrix (x + 0.25 in clip space) moves it. An
// untextured material binds the white default in slots 0 and 2 only.
TEST(D3D11ModelDrawOnDevice, LitQuadsReadBackWithinTolerance) {
    ScratchLog log;
    SetDirect3D11Allowed(1);
    ASSERT_EQ(LockedInitializeLibrary(), 0);
    ASSERT_EQ(GraphicsApiType, 2);
    {
        for (int bump = 0; bump < 2; ++bump)
            for (int kind = 0; kind < 3; ++kind) EXPECT_EQ(Graphics_D3D11_InputLayout_Model_Create(bump, kind), 0);

        const float diffuse[4] = {0.5f, 0.25f, 1.0f, 1.0f};
        QuadList quads[2];
        ModelHandleRecord* models[2] = {};
        ModelMatrix3x4 bone{};
        bone.f[0][0] = bone.f[1][1] = bone.f[2][2] = 1.0f;
        bone.f[0][3] = 0.25f;
        void* boneRefs[1] = {&bone};
        for (int type = 0; type < 2; ++type) {
            BaseDesc desc;
            desc.meshes.assign(1, MeshDesc{});
            const int baseHandle = BuildModelBase(desc);
            ModelBaseHandleRecord* base = GetModelBaseRecord(baseHandle);
            ASSERT_NE(base, nullptr);
            quads[type].Fill(base->TriangleLists[0], type);
            base->TriangleLists[0].BoneCount = type;
            base->Frames[0].BoneMatrixRefCount = 1;
            ASSERT_EQ(MDL_Device_SetupBaseBuffers(baseHandle, 0), 0);
            ASSERT_NE(base->TriangleLists[0].BufferBlock, nullptr);
            ModelHandleRecord* model = GetModelRecord(BuildModel(baseHandle));
            ASSERT_NE(model, nullptr);
            model->ZCompareFunc = 8;
            model->MaxAnisotropy = 1;
            model->Frames[0].BoneMatrixRefs = boneRefs;
            ModelMesh* mesh = &model->Meshes[0];
            mesh->EffOpacity = 1.0f;
            std::memcpy(mesh->Material->Diffuse, diffuse, sizeof(diffuse));
            mesh->Material->BlendMode = 0;
            models[type] = model;
        }

        struct Row {
            const char* what;
            int type;
            float direction[3];
            float lambert;   // N.L
            double left, right;   // the quad's columns as parts of the width
        };
        const Row rows[] = {{"rigid, light straight on", 0, {0, 0, 1}, 1.0f, 0.25, 0.75},
                            {"rigid, light at 60 degrees", 0, {0, 0.8660254f, 0.5f}, 0.5f, 0.25, 0.75},
                            {"four bones, moved right", 1, {0, 0, 1}, 1.0f, 0.375, 0.875}};
        for (const Row& r : rows) {
            SCOPED_TRACE(r.what);
            ModelHandleRecord* model = models[r.type];
            ASSERT_EQ(MDL_D3D11_SetupModelDrawState(model), 0);
            const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            Graphics_D3D11_StateCache_SetViewMatrix(identity);
            Graphics_D3D11_StateCache_SetProjectionMatrix(identity);
            D3D11LightDesc light = {};
            light.type = 3;
            for (int k = 0; k < 4; ++k) light.diffuse[k] = 1.0f;
            std::memcpy(light.direction, r.direction, sizeof(light.direction));
            light.range = 1000.0f;
            light.attenuation0 = 1.0f;
            Graphics_D3D11_StateCache_SetLight(0, &light);
            Graphics_D3D11_StateCache_SetLightEnable(0, 1);
            for (int i = 1; i < 6; ++i) Graphics_D3D11_StateCache_SetLightEnable(i, 0);
            Graphics_D3D11_StateCache_SetLightingEnable(1);
            Graphics_D3D11_StateCache_SetFogEnable(0);
            const float black[4] = {0, 0, 0, 0};
            Graphics_D3D11_StateCache_SetAmbientColor(black);
            const float clear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            g_D3D11.context->ClearRenderTargetView(g_D3D11StateCache.renderTargetView[0], clear);

            const int calls = g_GraphicsSystemState.drawCallCounter;
            EXPECT_EQ(MDL_D3D11_DrawMesh(&model->Meshes[0], -1), 0);
            EXPECT_EQ(g_GraphicsSystemState.drawCallCounter, calls + 1);
            MDL_D3D11_RestoreWorldMatrix();
            ID3D11ShaderResourceView* const* views = g_D3D11StateCache.views;
            EXPECT_NE(views[0], nullptr);
            EXPECT_EQ(views[2], views[0]);
            for (int slot : {1, 3, 4, 5, 6, 7, 8, 9, 10}) EXPECT_EQ(views[slot], nullptr) << slot;

            D3D11_TEXTURE2D_DESC target = {};
            g_D3D11StateCache.renderTargetTexture[0]->GetDesc(&target);
            const int w = int(target.Width), h = int(target.Height);
            const int left = int(std::ceil(r.left * w)), right = int(r.right * w) - 1;
            const uint32_t inside[3] = {TargetPixel(left + 1, h / 2), TargetPixel((left + right) / 2, h / 4 + 2),
                                        TargetPixel(right - 1, 3 * h / 4 - 2)};
            const uint32_t outside[2] = {TargetPixel(left - 3, h / 2), TargetPixel(right + 3, h / 2)};
            for (int c = 0; c < 3; ++c) {
                const int expected = int(std::lround(255.0 * diffuse[c] * r.lambert));
                for (uint32_t p : inside) EXPECT_NEAR(Channel(p, c), expected, 2) << std::hex << p;
                for (uint32_t p : outside) EXPECT_EQ(Channel(p, c), 0) << std::hex << p;
            }
        }

        // A list the buffer build refused (no block) is skipped, not drawn.
        ModelMesh* mesh = &models[0]->Meshes[0];
        ModelBaseTriangleList& list = mesh->BaseMesh->FirstTriangleList[0];
        ModelBufferBlock* block = list.BufferBlock;
        list.BufferBlock = nullptr;
        const int calls = g_GraphicsSystemState.drawCallCounter;
        EXPECT_EQ(MDL_D3D11_DrawMesh(mesh, -1), 0);
        EXPECT_EQ(g_GraphicsSystemState.drawCallCounter, calls);
        list.BufferBlock = block;

        // Toon gradations without textures: type 1 takes the four-band ramp
        // in slot 3, type 2 the white default; slot 4 takes the ramp. Both
        // toon types read the back end's colour lookup volume in slot 6.
        ID3D11ShaderResourceView* white = MDL_D3D11_GetDefaultTextureView();
        ID3D11ShaderResourceView* ramp = MDL_D3D11_GetGraphTextureView(MDL_GetDefaultRampTexture(-1));
        ASSERT_NE(white, nullptr);
        ASSERT_NE(ramp, nullptr);
        mesh->Material->DiffuseGradTexture = mesh->Material->SpecularGradTexture = -1;
        for (int type = 1; type <= 2; ++type) {
            mesh->Material->BaseMaterial->Type = type;
            MDL_D3D11_SetupMeshTextures(mesh);
            EXPECT_EQ(g_D3D11StateCache.views[3], type == 1 ? ramp : white) << type;
            EXPECT_EQ(g_D3D11StateCache.views[4], ramp) << type;
            EXPECT_EQ(g_D3D11StateCache.views[5], nullptr) << type;
            ASSERT_NE(g_D3D11BrightnessVolume.view, nullptr);
            EXPECT_EQ(g_D3D11StateCache.views[6], g_D3D11BrightnessVolume.view) << type;
        }
        mesh->Material->BaseMaterial->Type = 0;
    }
    EXPECT_EQ(LockedTerminateLibrary(), 0);
    const std::string text = LogText(log);
    EXPECT_EQ(text.find("MDL_D3D11_ShaderSetup"), std::string::npos) << text;
    EXPECT_EQ(text.find("Model_Create"), std::string::npos) << text;
    EXPECT_EQ(text.find("モデル"), std::string::npos) << text;
    // The unpacked table went with the back end.
    const size_t dump = text.find("Alloc memory dump");
    ASSERT_NE(dump, std::string::npos) << text;
    EXPECT_EQ(text.find("ZaVeviduzeR3I11", dump), std::string::npos) << text.substr(dump);
}

} // namespace
