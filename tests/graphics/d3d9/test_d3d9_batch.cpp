// The vertex batch against a recording device: buffer sizes, when a
// reservation draws the pending vertices first, what a flush draws or
// discards, primitive counts and the batch colour.
#include "d3d9_recording_fixture.h"

using namespace DuZiz;
using namespace d3d9_test;

namespace {

class D3D9BatchTest : public RecordingBackEndTest {
protected:
    // Pretends n vertices of the current type are pending.
    void Pending(int n, int primitive) {
        D3D9VertexBatch& b = g_D3D9Batch;
        b.primitiveType = primitive;
        b.pendingCount = n;
        b.writePointer = b.buffer[b.vertexType] + n * D3D9BatchStride(b.vertexType);
    }
    size_t Draws() const { return recorder_.Count("DrawPrimitiveUP"); }
};

TEST_F(D3D9BatchTest, BufferSizesAndFormats) {
    struct Case {
        int index, stride, capacity, id;
    } cases[] = {{0, 20, 3225, 1}, {1, 28, 2340, 2}, {2, 40, 1638, 3}, {3, 16, 4096, 5}, {4, 24, 2730, 6}};
    for (const Case& c : cases) {
        EXPECT_EQ(D3D9BatchStride(c.index), c.stride);
        EXPECT_EQ(D3D9BatchCapacity(c.index), c.capacity);
        EXPECT_EQ(D3D9BatchFormatId(c.index), c.id);
    }
    // The untextured buffer is 64,512 bytes: 3,225 vertices fit, one more would not.
    EXPECT_LE(3225 * 20, 64512);
    EXPECT_GT(3226 * 20, 64512);
}

TEST_F(D3D9BatchTest, AQuadDrawsThePendingVerticesWhenTheyReachTheCapacity) {
    struct Case {
        int vertexType, pending;
        bool drawsFirst;
    } cases[] = {{0, 3218, false}, {0, 3219, true}, {1, 2333, false}, {1, 2334, true}, {2, 1631, false}, {2, 1632, true}};
    for (const Case& c : cases) {
        recorder_.calls.clear();
        g_D3D9Batch.vertexType = c.vertexType;
        Pending(c.pending, D3DPT_TRIANGLELIST);
        uint8_t* at = Graphics_D3D9_ReserveVertices(6, D3DPT_TRIANGLELIST);
        SCOPED_TRACE(testing::Message() << c.vertexType << ":" << c.pending);
        EXPECT_EQ(Draws(), c.drawsFirst ? 1u : 0u);
        EXPECT_EQ(g_D3D9Batch.pendingCount, c.drawsFirst ? 0 : c.pending);
        EXPECT_EQ(at, g_D3D9Batch.buffer[c.vertexType] +
                          (c.drawsFirst ? 0 : c.pending * D3D9BatchStride(c.vertexType)));
        if (c.drawsFirst) { EXPECT_EQ(recorder_.calls.back().count, static_cast<UINT>(c.pending / 3)); }
    }
}

TEST_F(D3D9BatchTest, AnotherPrimitiveTypeDrawsThePendingOnesFirst) {
    Pending(4, D3DPT_LINELIST);
    Graphics_D3D9_ReserveVertices(6, D3DPT_TRIANGLELIST);
    ASSERT_EQ(Draws(), 1u);
    EXPECT_EQ(recorder_.calls.back().data[0], static_cast<uint32_t>(D3DPT_LINELIST));
    EXPECT_EQ(recorder_.calls.back().count, 2u);
    EXPECT_EQ(g_D3D9Batch.primitiveType, D3DPT_TRIANGLELIST);
}

TEST_F(D3D9BatchTest, FlushDrawsDiscardsOrOnlyRewinds) {
    // Nothing pending: no draw, the write pointer back at the start.
    g_D3D9Batch.writePointer = g_D3D9Batch.buffer[0] + 40;
    EXPECT_EQ(Graphics_D3D9_FlushPendingVertices(nullptr), 0);
    EXPECT_EQ(Draws(), 0u);
    EXPECT_EQ(g_D3D9Batch.writePointer, g_D3D9Batch.buffer[0]);

    // Pending: drawn with the format of the untextured 2D vertices.
    Pending(6, D3DPT_TRIANGLELIST);
    Graphics_D3D9_FlushPendingVertices(nullptr);
    ASSERT_EQ(Draws(), 1u);
    EXPECT_EQ(recorder_.calls.back().data[1], 20u);
    EXPECT_EQ(recorder_.Last("SetFVF", 0), static_cast<long>(D3DFVF_XYZRHW | D3DFVF_DIFFUSE));
    EXPECT_EQ(g_D3D9Batch.pendingCount, 0);

    // The skip flag discards at a flush, but not in a reservation's own draw.
    g_D3D9Batch.skipDraw = 1;
    Pending(6, D3DPT_TRIANGLELIST);
    Graphics_D3D9_FlushPendingVertices(nullptr);
    EXPECT_EQ(Draws(), 1u);
    EXPECT_EQ(g_D3D9Batch.pendingCount, 0);
    Pending(6, D3DPT_LINELIST);
    Graphics_D3D9_ReserveVertices(6, D3DPT_TRIANGLELIST);
    EXPECT_EQ(Draws(), 2u);
    g_D3D9Batch.skipDraw = 0;

    // Without a device the flush refuses.
    g_D3D9.device = nullptr;
    EXPECT_EQ(Graphics_D3D9_FlushPendingVertices(nullptr), -1);
}

TEST_F(D3D9BatchTest, PrimitiveCounts) {
    struct Case {
        int type, vertices, primitives;
    } cases[] = {{D3DPT_POINTLIST, 5, 5},    {D3DPT_LINELIST, 5, 2},      {D3DPT_LINESTRIP, 1, 0},
                 {D3DPT_LINESTRIP, 4, 3},    {D3DPT_TRIANGLELIST, 7, 2},  {D3DPT_TRIANGLESTRIP, 5, 3},
                 {D3DPT_TRIANGLEFAN, 2, 0},  {99, 6, 0}};
    for (const Case& c : cases) EXPECT_EQ(D3D9PrimitiveCount(c.type, c.vertices), c.primitives) << c.type;
}

TEST_F(D3D9BatchTest, BatchColourTakesAlphaFromTheBlendParameter) {
    struct Case {
        int mode, param, asAlpha, bright;
        uint32_t colour;
    } cases[] = {{0, 128, 0, 0x102030, 0xFF102030}, {1, 128, 0, 0x102030, 0x80102030},
                 {0, 64, 1, 0xFFFFFF, 0x40FFFFFF}};
    for (const Case& c : cases) {
        g_DrawState.blendMode = c.mode, g_DrawState.blendParam = c.param;
        g_DrawState.parameterAsAlpha = c.asAlpha, g_DrawState.bright = c.bright;
        Graphics_D3D9_UpdateDrawDiffuseColor();
        EXPECT_EQ(g_D3D9Batch.diffuse, c.colour);
    }
}

} // namespace

namespace {

class D3D9DeviceStateInitTest : public RecordingBackEndTest {};

TEST_F(D3D9DeviceStateInitTest, InitialisationLeavesOnePointAndAFreshDevice) {
    g_D3D9Batch.sceneOpen = 0;
    g_D3D9Batch.diffuse = 0x12345678;
    g_DrawState.fillMode = D3DFILL_SOLID;
    ASSERT_EQ(Graphics_D3D9_DeviceState_Initialize(), 0);
    const D3D9VertexBatch& b = g_D3D9Batch;
    EXPECT_EQ(b.pendingCount, 1);
    EXPECT_EQ(b.primitiveType, D3DPT_POINTLIST);
    EXPECT_EQ(b.vertexType, 1);
    EXPECT_EQ(b.diffuse, 0xFFFFFFFFu);
    EXPECT_EQ(b.sceneOpen, 1);
    EXPECT_EQ(recorder_.Count("BeginScene"), 1u);
    // z 0 and rhw 1 preset in every 2D vertex, specular white in the blend ones.
    float z, rhw;
    std::memcpy(&z, b.buffer[0] + 20 * 3224 + 8, 4);
    std::memcpy(&rhw, b.buffer[1] + 28 * 2339 + 12, 4);
    EXPECT_EQ(z, 0.0f);
    EXPECT_EQ(rhw, 1.0f);
    uint32_t specular;
    std::memcpy(&specular, b.buffer[2] + 40 * 1637 + 20, 4);
    EXPECT_EQ(specular, 0xFFFFFFFFu);
    // The constant mirrors went to the device in full.
    EXPECT_EQ(recorder_.Last("VF", 0), 256);
    EXPECT_EQ(recorder_.Last("PF", 0), 224);
    EXPECT_EQ(recorder_.Last("SetRenderState", D3DRS_DITHERENABLE), 0);
    EXPECT_EQ(recorder_.Last("SetSamplerState", D3DVERTEXTEXTURESAMPLER0, D3DSAMP_MIPFILTER), D3DTEXF_NONE);

    // The next flush draws the point.
    recorder_.calls.clear();
    Graphics_D3D9_FlushPendingVertices(nullptr);
    ASSERT_EQ(recorder_.Count("DrawPrimitiveUP"), 1u);
    EXPECT_EQ(recorder_.calls.back().data[0], static_cast<uint32_t>(D3DPT_POINTLIST));
    EXPECT_EQ(recorder_.calls.back().count, 1u);
}

} // namespace
