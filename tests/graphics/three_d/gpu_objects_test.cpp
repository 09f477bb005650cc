// Buffer, constant-buffer and shadow-map handles, shader texture slots and
// user shader selections, render targets, the work buffers and the
// shadow-map drawing helpers.
#include "three_d_test_support.h"
#include "core/tracked_memory.h"
#include "graphics/three_d/shadow_map.h"
#include "graphics/d3d9/d3d9_ops.h"

using namespace DuZiz;
using three_d_test::Rec;
using three_d_test::ThreeDTest;

namespace {

// Both buffer types go through one life: create, set up, upload, delete. The two function pointers
// swap with the type, so the refusal of the wrong upload function is checked in both directions.
TEST_F(ThreeDTest, BufferHandlesLiveUploadAndDie) {
    const int types[] = {kHandleTypeVertexBuffer, kHandleTypeIndexBuffer};
    for (int type : types) {
        SCOPED_TRACE(type);
        auto upload = type == kHandleTypeVertexBuffer ? UploadVertexBufferData : UploadIndexBufferData;
        auto other = type == kHandleTypeVertexBuffer ? UploadIndexBufferData : UploadVertexBufferData;
        const int h = CreateHandle(type, 0, -1);
        ASSERT_GE(h, 0);
        BufferRecord* r = GetBufferRecord(h);
        ASSERT_NE(r, nullptr);
        // The device pointer leads into the record's own storage, so a bytewise copy of a record
        // would still point at the original.
        EXPECT_EQ(r->device, static_cast<void*>(r->deviceArea));
        // Three elements of four bytes make 12 bytes. An upload of 3 fills the buffer and an
        // upload of 4 is one too many.
        ASSERT_EQ(SetupBufferRecord(h, 2, 4, 3), 0);
        EXPECT_EQ(SetupBufferRecord(h, 2, 4, 3), -1);   // set up once
        const uint32_t data[4] = {11, 22, 33, 44};
        EXPECT_EQ(upload(h, data, 4), -1);              // more than it holds
        EXPECT_EQ(upload(h, data, -1), -1);
        EXPECT_EQ(other(h, data, 1), -1);               // the other buffer type
        EXPECT_EQ(upload(h, data, 3), 0);
        // With no device in use the data can still be checked here, in the system copy: 3 x 4 = 12
        // bytes.
        EXPECT_EQ(std::memcmp(r->systemCopy, data, 12), 0);
        ASSERT_EQ(DeleteHandle(h, 0, 0), 0);
        EXPECT_EQ(GetBufferRecord(h), nullptr);
        EXPECT_EQ(upload(h, data, 1), -1);
        // The slot's next handle does not revive the old one.
        const int next = CreateHandle(type, 0, -1);
        ASSERT_GE(next, 0);
        EXPECT_NE(next, h);
        EXPECT_EQ(upload(h, data, 1), -1);
        // Deleting by type takes the second handle away, so neither round of the loop leaves a
        // buffer behind.
        EXPECT_EQ(type == kHandleTypeVertexBuffer ? DeleteAllVertexBuffers() : DeleteAllIndexBuffers(), 0);
        EXPECT_EQ(GetBufferRecord(next), nullptr);
    }
    EXPECT_EQ(SetupBufferRecord(-1, 0, 4, 1), -1);
}

TEST_F(ThreeDTest, ConstantBufferHandles) {
    const int h = CreateHandle(kHandleTypeShaderConstantBuffer, 0, -1);
    ASSERT_GE(h, 0);
    ConstantBufferRecord* r = GetConstantBufferRecord(h);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->device, static_cast<void*>(r->deviceArea));
    // A constant buffer has its own kind of record; the vertex and index buffer lookup must not
    // accept its handle.
    EXPECT_EQ(GetBufferRecord(h), nullptr);
    EXPECT_EQ(DeleteAllShaderConstantBuffers(), 0);
    EXPECT_EQ(GetConstantBufferRecord(h), nullptr);
}

TEST_F(ThreeDTest, ShadowMapHandlesStartWithTheirDefaults) {
    const int h = CreateHandle(kHandleTypeShadowMap, 0, -1);
    ASSERT_GE(h, 0);
    ShadowMapRecord* r = GetShadowMapRecord(h);
    ASSERT_NE(r, nullptr);
    // Width -1 means that no size has been set up. The size query below still succeeds and hands
    // the -1 on, so a caller has to check the value as well as the result.
    EXPECT_EQ(r->width, -1);
    EXPECT_FLOAT_EQ(r->depthBias, 0.002f);
    EXPECT_FLOAT_EQ(r->secondDepth, 0.0007f);
    EXPECT_EQ(r->lightMatrix.m[3][3], 1.0f);
    // Light (0, -1, 0): right (0, 0, -1), up (1, 0, 0); rows (r.i, u.i, d.i).
    const float want[3][3] = {{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}};
    // Row 0 holds the x parts of right, up and direction (0, 1, 0), row 1 the y parts (0, 0, -1),
    // row 2 the z parts (-1, 0, 0). Both matrices start with this rotation.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            EXPECT_NEAR(r->lightMatrix.m[row][col], want[row][col], 1e-6) << row << col;
            EXPECT_NEAR(r->view.m[row][col], want[row][col], 1e-6) << row << col;
        }
    EXPECT_EQ(r->lightDirection.y, -1.0f);

    int w = 0, hgt = 0;
    EXPECT_EQ(QueryShadowMapSize(h, &w, &hgt), 0);
    EXPECT_EQ(w, -1);
    // The size is written straight into the record, which is enough for the query: it reads the
    // record and needs no set-up map.
    r->width = 256;
    r->height = 128;
    EXPECT_EQ(QueryShadowMapSize(h, &w, &hgt), 0);
    EXPECT_EQ(hgt, 128);
    // A new direction: (1, 0, 0) gives right (0, 0, -1) and up (0, 1, 0).
    ASSERT_EQ(StoreShadowMapLightDirection(2.0f, 0.0f, 0.0f, h), 0);
    // The direction given has length 2. The view matrix is built from the unit vector, so d.x is
    // 1, while the record keeps the 2 as it was passed.
    EXPECT_NEAR(r->view.m[1][1], 1.0f, 1e-6);   // up.y
    EXPECT_NEAR(r->view.m[0][2], 1.0f, 1e-6);   // d.x
    EXPECT_NEAR(r->view.m[2][0], -1.0f, 1e-6);  // right.z
    EXPECT_EQ(r->lightDirection.x, 2.0f);

    // Put to use in slot 1 and bound to a shader texture slot, then deleted.
    g_Transform3D.shadow.useSlots[1] = h;
    // The slot above was filled by hand, so the count has to be raised by hand too. The deletion
    // below must find both in step to bring the count from 1 back to 0.
    g_Transform3D.shadow.filledSlots = 1;
    EXPECT_EQ(SetShaderTextureGraph(4, h), 0);
    EXPECT_EQ(g_Transform3D.shaderTextures[4], h);
    ASSERT_EQ(DeleteHandle(h, 0, 0), 0);
    EXPECT_EQ(g_Transform3D.shadow.useSlots[1], 0);
    EXPECT_EQ(g_Transform3D.shadow.filledSlots, 0);
    EXPECT_EQ(QueryShadowMapSize(h, &w, &hgt), -1);
    EXPECT_EQ(StoreShadowMapLightDirection(0, 1, 0, h), -1);
    EXPECT_EQ(GetShadowMapRecord(-1), nullptr);
}

// No pass is active after the fixture's set-up, so there is nothing to end, and slot numbers 3 and
// -1 lie outside the three use slots.
TEST_F(ThreeDTest, ShadowMapHelpersRefuseWhatIsNotThere) {
    EXPECT_EQ(EndShadowMapDraw(), -1);
    EXPECT_EQ(ClearShadowMapUseSlot(3), -1);
    EXPECT_EQ(ClearShadowMapUseSlot(-1), -1);
    // The count is 2 although the slots are empty, so a wrong decrement for the empty slot 0 would
    // show as 1.
    g_Transform3D.shadow.filledSlots = 2;
    EXPECT_EQ(ClearShadowMapUseSlot(0), 0);   // empty: the count stays
    EXPECT_EQ(g_Transform3D.shadow.filledSlots, 2);
    // A pass on a handle that died ends without touching anything.
    g_Transform3D.shadow.passActive = 1;
    g_Transform3D.shadow.passHandle = 0x48000001;
    // The result is -1, yet the active flag is dropped, so a dead map cannot keep a pass open.
    EXPECT_EQ(EndShadowMapDraw(), -1);
    EXPECT_EQ(g_Transform3D.shadow.passActive, 0);
}

// The rows run in order on the same slot: the refused handle must leave the graph of the first row
// in slot 3, and the last row empties that slot for the back-end check further down.
TEST_F(ThreeDTest, ShaderSlotsAndSelections) {
    int graph = AddGraphHandle(-1, 0);
    ASSERT_GE(graph, 0);
    struct Row {
        const char* name;
        // `want` is what the slot holds after the call; -1 marks a slot number that is no index
        // into the array, so the array is not read for that row.
        int slot, handle, result, want;
    };
    const Row rows[] = {
        {"a graph", 3, graph, 0, graph},
        {"not a handle", 3, 12345, -1, graph},
        {"slot 16", 16, graph, -1, -1},
        {"negative slot", -1, graph, -1, -1},
        {"cleared", 3, -1, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SetShaderTextureGraph(row.slot, row.handle), row.result);
        if (row.want != -1) {
            EXPECT_EQ(g_Transform3D.shaderTextures[row.slot], row.want);
        }
    }
    // The Direct3D 9 back end samples the slot's graph texture.
    void* objects[8] = {reinterpret_cast<void*>(0x1234)};
    // A stand-alone image with one tile plays the hardware texture, since the graph was made on
    // the software path. Its object address is compared and never followed here.
    GraphTile tile = {};
    tile.objects = objects;
    GraphImage image = {};
    image.hardware = 1;
    image.tileCount = 1;
    image.tiles = &tile;
    GraphRecord* record = GetGraphRecord(graph, 0);
    ASSERT_NE(record, nullptr);
    GraphImage* savedImage = record->image;
    record->image = &image;
    EXPECT_EQ(SetShaderTextureGraph(5, graph), 0);
    EXPECT_EQ(static_cast<void*>(Graphics_D3D9_UserShaderTexture(5)), objects[0]);
    EXPECT_EQ(Graphics_D3D9_UserShaderTexture(3), nullptr);   // cleared above
    EXPECT_EQ(Graphics_D3D9_UserShaderTexture(16), nullptr);
    // The image lives on this test's stack and must be off the record before the fixture frees the
    // graph handles. The checks in between are EXPECTs, so a failure there still reaches this
    // line.
    record->image = savedImage;
    EXPECT_EQ(Graphics_D3D9_UserPixelShader(), nullptr);

    g_Transform3D.userPixelShader = 0;
    EXPECT_EQ(SelectUserPixelShader(graph), -1);    // not a shader
    EXPECT_EQ(SelectUserVertexShader(12345), -1);
    // A negative handle means no shader and succeeds, whereas a handle of the wrong kind is
    // refused with -1.
    EXPECT_EQ(SelectUserPixelShader(-7), 0);
    EXPECT_EQ(g_Transform3D.userPixelShader, 0);
    EXPECT_EQ(ResetUserGeometryShader(), 0);
}

// Target 0 is kept in drawTarget and target n in renderTargets[n - 1], but surface and mip level
// are indexed by n itself. Target 2 therefore shows up in renderTargets[1], targetSurface[2] and
// targetMipLevel[2].
TEST_F(ThreeDTest, RenderTargetSlots) {
    // 4 simultaneous targets in the fixture.
    EXPECT_EQ(SetRenderTargetGraph(4, -1, 0, 0), -1);
    EXPECT_EQ(SetRenderTargetGraph(-1, -1, 0, 0), -1);
    // Software path: only the plain target-0 case.
    EXPECT_EQ(SetRenderTargetGraph(1, -1, 0, 0), -1);
    EXPECT_EQ(SetRenderTargetGraph(0, -2, 0, 0), 0);
    EXPECT_EQ(g_DrawState.drawTarget, -2);
    // Without a device even target 0 is refused once a mip level other than 0 is asked for.
    EXPECT_EQ(SetRenderTargetGraph(0, -2, 0, 1), -1);

    UseRecordingDevice();
    EXPECT_EQ(SetRenderTargetGraph(2, 77, 3, 1), 0);
    EXPECT_EQ(g_DrawState.renderTargets[1], 77);
    EXPECT_EQ(g_DrawState.targetSurface[2], 3);
    EXPECT_EQ(g_DrawState.targetMipLevel[2], 1);
    // The log gives index, surface and mip level; the graph number 77 is not part of it.
    EXPECT_EQ(Rec().Joined(), "target 2 3 1");
    // Refused by the device: -1, the refused values stay stored.
    Rec().renderTargetResult = -1;
    EXPECT_EQ(SetRenderTargetGraph(1, 55, 0, 0), -1);
    EXPECT_EQ(g_DrawState.renderTargets[0], 55);
    Rec().renderTargetResult = 0;
    EXPECT_EQ(SetRenderTargetGraph(1, -1, 0, 0), 0);
    EXPECT_EQ(g_DrawState.renderTargets[0], -1);
    // Target 0 at mip level 2 of the 640 x 480 screen: 160 x 120, with the
    // draw area and the camera reset to that size.
    EXPECT_EQ(SetRenderTargetGraph(0, -2, 0, 2), 0);
    EXPECT_EQ(g_DrawState.targetWidth, 160);
    EXPECT_EQ(g_DrawState.targetHeight, 120);
    EXPECT_EQ(g_DrawState.targetMipLevel[0], 2);
    // The centre is half of 160 x 120. Without the reset it would still belong to the full-size
    // screen.
    EXPECT_EQ(g_Transform3D.camera.screenCenterX, 80.0);
    EXPECT_EQ(g_Transform3D.camera.screenCenterY, 60.0);
}

// Allocations are counted against a starting value, because other tracked blocks may already
// exist.
TEST_F(ThreeDTest, WorkBuffersOnlyGrow) {
    const int blocks = GetTrackedAllocCount();
    ASSERT_EQ(GrowTempBuffer(0, 40000), 0);
    void* first = GetTempBuffer(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetTrackedAllocCount(), blocks + 1);
    ASSERT_EQ(GrowTempBuffer(0, 40000), 0);
    // A request for 100 after 40000 keeps the larger block: same pointer, same count. A caller may
    // thus get more room than it asked for.
    ASSERT_EQ(GrowTempBuffer(0, 100), 0);
    EXPECT_EQ(GetTempBuffer(0), first);
    EXPECT_EQ(GetTrackedAllocCount(), blocks + 1);
    ASSERT_EQ(GrowTempBuffer(1, 64), 0);
    EXPECT_EQ(GrowTempBuffer(3, 64), -1);
    EXPECT_EQ(GrowTempBuffer(-1, 64), -1);
    // Both buffers go at once: the count is back at its starting value and the pointer is null, so
    // pointers fetched earlier are dead.
    EXPECT_EQ(FreeTempBuffers(), 0);
    EXPECT_EQ(GetTrackedAllocCount(), blocks);
    EXPECT_EQ(GetTempBuffer(0), nullptr);
}

} // namespace
