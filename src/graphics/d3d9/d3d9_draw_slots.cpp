// The drawing, texture and target slots of the Direct3D 9 back-end table:
// each points at the operation itself, or at a small adapter where the
// dispatch passes its arguments in another order or form.
#include "core/handle_manager.h"
#include "graphics/d3d9/d3d9_buffers.h"
#include "graphics/d3d9/d3d9_lifecycle.h"
#include "graphics/d3d9/d3d9_ops.h"
#include "graphics/d3d9/d3d9_quad.h"
#include "graphics/d3d9/d3d9_shapes.h"
#include "graphics/d3d9/d3d9_target.h"
#include "graphics/d3d9/d3d9_texture.h"
#include "graphics/d3d9/d3d9_startup.h"
#include "graphics/d3d9/d3d9_upload.h"
#include "graphics/graph/graph_device.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/draw/draw_state.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/three_d/gpu_objects.h"
#include "graphics/three_d/transform3d.h"
#include <cmath>

namespace DuZiz {

namespace {

// The dispatch's fourth argument has no counterpart in the operation and is dropped.
int SlotRenderTarget(int index, int graph, int surface, int) {
    return Graphics_D3D9_SetRenderTarget(index, graph, surface);
}
int SlotClearTarget() { return Graphics_D3D9_ClearDrawTarget(nullptr); }
// The shadow map arrives as an untyped pointer because the dispatch is shared between back ends;
// it must point at a ShadowMapRecord, from which the Direct3D 9 objects are looked up.
int SlotDrawTarget(GraphRecord* target, GraphRecord* previous, void* shadowMap) {
    return Graphics_D3D9_SetDrawTarget(target, previous,
                                       Graphics_D3D9_ShadowMapObjects(static_cast<ShadowMapRecord*>(shadowMap)));
}
// The operation also takes a surface number, which this slot does not receive, so 0 is passed. The
// graph table's copy further down passes a real one.
int SlotCopyRect(GraphRecord* dest, GraphRecord* source, int drawTarget, const IntRect* rect, int x, int y) {
    return Graphics_D3D9_CopyDrawTargetRectToGraph(dest, source, drawTarget, 0, rect, x, y);
}
// The flags go through unchanged, so the caller must already use the operation's own option bits.
// The 0 before the last argument stands where the graph table's version passes its whole-image
// switch.
int SlotTransfer(const IntRect* rect, int x, int y, int graph, const BaseImage* image, const BaseImage* alpha,
                 int flags, int async) {
    return Graphics_D3D9_TransferImageToGraph(rect, x, y, graph, image, alpha, flags, 0, async);
}
// The cast in the next function reads the front end's block as a D3DLIGHT9. This check catches a
// change in size only; a reordering of fields that keeps the size would still compile, so the
// order must be kept in step by hand.
static_assert(sizeof(LightBlock) == sizeof(D3DLIGHT9), "the front end's light block is the device's light");
int SlotLight(int index, const void* light) {
    return Graphics_D3D9_SetLight(index, static_cast<const D3DLIGHT9*>(light));
}
// The depth binding of the current draw target, resolved as a target
// change resolves it: a shadow map drawn into, else a graph after its load.
int SlotBindDepth() {
    const int handle = g_DrawState.drawTarget;
    // A handle of 0 or less is looked up neither as a shadow map nor as a graph, and the binding
    // then receives two null pointers.
    if (ShadowMapRecord* map = handle > 0 ? GetShadowMapRecord(handle) : nullptr) {
        // A map may still be loading, so its device objects are read only after the load has
        // ended.
        WaitHandleLoadDone(handle);
        return Graphics_D3D9_BindDepthBuffer(nullptr, Graphics_D3D9_ShadowMapObjects(map));
    }
    return Graphics_D3D9_BindDepthBuffer(handle > 0 ? GetGraphRecord(handle, 0) : nullptr, nullptr);
}

// The graph code's device table: the graph calls in the form it passes them.
int GraphReleaseWork() {
    // Both upload pools are covered, textures first and then surfaces. Their results are not
    // passed on: the caller gets 0 in every case.
    Graphics_D3D9_UploadPool_FreeTextures(1);
    Graphics_D3D9_UploadPool_FreeSurfaces(1);
    return 0;
}
int GraphConversion(const TextureFormatRequest* request, int kind, int alphaKind, int* expandImage,
                    int* expandAlpha) {
    // The operation wants each kind next to the output that belongs to it, while the graph code
    // passes both kinds first and both outputs after them.
    return Graphics_D3D9_CheckCompressedImageConversion(request, kind, expandImage, alphaKind, expandAlpha);
}
int GraphTransfer(const IntRect* rect, int destX, int destY, int graph, const BaseImage* image,
                  const BaseImage* alpha, int blendGraph, int colorKey, int wholeImage, int async) {
    // Two separate switches become one option word. With a colour key and no blend graph the word
    // holds only kD3D9TransferKeyColour; with both, the two bits are joined.
    const int options = (colorKey ? kD3D9TransferKeyColour : 0) | (blendGraph ? kD3D9TransferRedAsAlpha : 0);
    // Any non-zero whole-image switch is passed as exactly 1.
    return Graphics_D3D9_TransferImageToGraph(rect, destX, destY, graph, image, alpha, options, wholeImage ? 1 : 0,
                                              async);
}
// The graph code knows graphs by handle, so the record is looked up here; the back-end table
// points at the clear operation directly.
int GraphClear(int graph, int red, int green, int blue, int alpha) {
    return Graphics_D3D9_ClearGraph(GetGraphRecord(graph, 0), red, green, blue, alpha);
}
int GraphCopy(int source, int surface, int, const IntRect* rect, int destX, int destY, int destGraph) {
    GraphRecord* dest = GetGraphRecord(destGraph, 0);
    // A negative source has no graph record and gives null here. The number itself still goes
    // along as the draw target, so the operation receives both forms of the source.
    GraphRecord* from = source >= 0 ? GetGraphRecord(source, 0) : nullptr;
    return Graphics_D3D9_CopyDrawTargetRectToGraph(dest, from, source, surface, rect, destX, destY);
}

// The graph draws, each reading a graph that shares the draw target's
// image as it was before the draw.
template <class Draw>
int ReadingTheGraphAsItWas(GraphRecord* graph, Draw draw) {
    // The operation takes a plain function pointer and a context, so the lambda captures nothing
    // and finds the draw through its address. That draw lives on this stack frame and holds
    // references to the caller's arguments, so it must be called before this function returns and
    // never kept for later. The draw's own result travels back through the callback.
    return Graphics_D3D9_DrawReadingTheGraphAsItWas(
        graph, [](void* context) { return (*static_cast<Draw*>(context))(); }, &draw);
}
int SlotDrawGraph(int x, int y, GraphRecord* graph, GraphRecord* blend, int transparent, int drawKind, float xf,
                  float yf) {
    return ReadingTheGraphAsItWas(
        graph, [&] { return Graphics_D3D9_DrawGraph(x, y, graph, blend, transparent, drawKind, xf, yf); });
}
int SlotStretched(int x1, int y1, int x2, int y2, GraphRecord* graph, GraphRecord* blend, int transparent,
                  int integerPosition, float x1f, float y1f, float x2f, float y2f) {
    // Whole and fractional corners both go through, but in another order: the dispatch passes the
    // fractional ones last, the operation wants them right after the whole ones.
    return ReadingTheGraphAsItWas(graph, [&] {
        return Graphics_D3D9_DrawStretchedGraph(x1, y1, x2, y2, x1f, y1f, x2f, y2f, graph, blend, transparent,
                                                integerPosition);
    });
}
// The whole position is the pixel the centre lies in, left of and above
// the screen too.
int SlotRotated(float x, float y, GraphRecord* graph, GraphRecord* blend, double scale, double angle,
                int transparent) {
    return ReadingTheGraphAsItWas(graph, [&] {
        // Flooring matters left of and above the origin: x = -0.25 becomes -1, where a plain cast
        // would give 0. For x = 10.75 both give 10. The unrounded position is passed as well, so
        // the fraction is not lost.
        return Graphics_D3D9_DrawRotatedGraph(int(std::floor(x)), int(std::floor(y)), x, y, graph, blend, scale,
                                              angle, transparent);
    });
}
// This form has no transparency argument, and the operation takes scale and angle ahead of the two
// graphs.
int SlotRotatedAtPoint(float x, float y, float scale, float angle, GraphRecord* graph, GraphRecord* blend) {
    return ReadingTheGraphAsItWas(
        graph, [&] { return Graphics_D3D9_DrawRotatedGraphFast(x, y, scale, angle, graph, blend); });
}
int SlotQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, GraphRecord* graph,
             GraphRecord* blend, int transparent) {
    return ReadingTheGraphAsItWas(graph, [&] {
        // The last argument is a flag word here and not a switch, so any non-zero transparency
        // becomes bit 0x1 alone.
        return Graphics_D3D9_DrawGraphToQuad(x1, y1, x2, y2, x3, y3, x4, y4, graph, blend, transparent ? 0x1 : 0);
    });
}
int SlotQuadList(const GraphQuadList* list, GraphRecord* graph, GraphRecord* blend) {
    return ReadingTheGraphAsItWas(graph, [&] { return Graphics_D3D9_DrawGraphQuadList(list, graph, blend); });
}
// The dispatch's last two arguments are not used by this back end's oval.
int SlotOval(int x, int y, int radiusX, int radiusY, uint32_t colour, int fill, int, int) {
    return D3D9::G_D3D_DrawCircle(x, y, radiusX, radiusY, colour, fill);
}
// The vertices must already be laid out as D3D9TexturedVertex, since the pointer is only cast and
// nothing is converted or checked. The operation's three trailing arguments are fixed at 0.
int SlotUser(const void* vertices, int count, int topology, GraphRecord* graph) {
    return Graphics_D3D9_DrawUserVertices(static_cast<const D3D9TexturedVertex*>(vertices), count, topology, graph, 0,
                                          0, 0);
}

} // namespace

// Only stores function pointers and makes no device call, so it needs no device. Slots not
// assigned here keep what the table already held. When an operation's signature changes, either
// its slot or its adapter above has to follow.
void FillD3D9DrawSlots(GraphicsBackEnd* b) {
    // Shader handles.
    b->CreateShaderOnDevice = Graphics_D3D9_CreateShader;
    b->ReleaseShaderOnDevice = Graphics_D3D9_ReleaseShader;
    b->CreateShaderConstantBufferOnDevice = Graphics_D3D9_CreateShaderConstantBuffer;
    b->ReleaseShaderConstantBufferOnDevice = Graphics_D3D9_ReleaseShaderConstantBuffer;
    // Buffer handles and shadow maps.
    b->CreateVertexBufferOnDevice = Graphics_D3D9_VertexBuffer_CreateObject;
    b->CreateIndexBufferOnDevice = Graphics_D3D9_IndexBuffer_CreateObject;
    b->ReleaseBufferOnDevice = Graphics_D3D9_Buffer_ReleaseObject;
    b->UploadVertexBufferOnDevice = Graphics_D3D9_UploadVertexBuffer;
    b->UploadIndexBufferOnDevice = Graphics_D3D9_UploadIndexBuffer;
    b->CreateShadowMapOnDevice = Graphics_D3D9_CreateShadowMap;
    b->ReleaseShadowMapOnDevice = Graphics_D3D9_ReleaseShadowMap;
    b->SetDeviceShadowMapMatrices = Graphics_D3D9_SetShadowMapMatrices;
    b->SetDeviceShadowMapParams = Graphics_D3D9_SetShadowMapParams;
    b->ApplyDeviceShadowMapState = Graphics_D3D9_ApplyShadowMapState;
    b->MarkDeviceShadowMapDirty = Graphics_D3D9_MarkShadowMapDirty;
    // States and draw targets.
    b->SetDeviceRenderTarget = SlotRenderTarget;
    b->UpdateDeviceRenderTargetFlags = Graphics_D3D9_UpdateTargetAlphaSwitch;
    b->SetDeviceBackgroundColor = Graphics_D3D9_SetBackgroundColor;
    // The shader colour goes into the same pixel constant (register 22).
    b->ApplyShaderColorOnDevice = Graphics_D3D9_SetBackgroundColor;
    b->SetDeviceBlendGraph = Graphics_D3D9_SetBlendGraph;
    // The set and apply slots for the world matrix share one operation, and so do those for the
    // view matrix, so a change to either operation affects both ways of reaching it.
    b->SetDeviceWorldMatrix = Graphics_D3D9_SetWorldMatrix;
    b->SetDeviceViewMatrix = Graphics_D3D9_SetViewMatrix;
    b->ApplyDeviceWorldMatrix = Graphics_D3D9_SetWorldMatrix;
    b->ApplyDeviceViewMatrix = Graphics_D3D9_SetViewMatrix;
    b->SetDeviceProjectionMatrix = Graphics_D3D9_SetProjectionMatrix;
    b->SetDeviceTextureAddressMode = Graphics_D3D9_SetTextureAddressMode;
    b->SetDeviceTextureTransform = Graphics_D3D9_SetTextureTransform;
    b->SetDeviceFogEnable = Graphics_D3D9_SetFogEnable;
    b->SetDeviceFogMode = Graphics_D3D9_SetFogMode;
    b->SetDeviceFogColor = Graphics_D3D9_SetFogColor;
    b->SetDeviceFogStartEnd = Graphics_D3D9_SetFogStartEnd;
    b->ApplyDevice3DStates = Graphics_D3D9_Apply3DStates;
    b->ClearDeviceDrawTarget = SlotClearTarget;
    b->SetDeviceDrawTarget = SlotDrawTarget;
    b->StartFrontScreenRefresh = Graphics_D3D9_StartFrontScreenRefresh;
    b->SetDeviceDrawArea = Graphics_D3D9_SetDrawArea;
    b->LockDeviceDrawTarget = Graphics_D3D9_LockDrawTarget;
    b->UnlockDeviceDrawTarget = Graphics_D3D9_UnlockDrawTarget;
    b->ResetDeviceDepthBuffer = Graphics_D3D9_CheckDepthBufferGraph;
    b->GetDeviceDrawTargetPixel = Graphics_D3D9_GetDrawTargetPixel;
    b->CopyGraphSurfaceToRenderTarget = Graphics_D3D9_CopyMovieFrameToGraph;
    // Points straight at the operation, while the graph code's own table goes through an adapter
    // that starts from a handle.
    b->ClearGraphOnDevice = Graphics_D3D9_ClearGraph;
    b->CopyDrawTargetRectToGraphOnDevice = SlotCopyRect;
    b->SetDeviceLighting = Graphics_D3D9_SetLighting;
    b->SetDeviceLight = SlotLight;
    b->EnableDeviceLight = Graphics_D3D9_EnableLight;
    b->BindDeviceDepthBuffer = SlotBindDepth;
    // Textures.
    b->TransferImageToGraphOnDevice = SlotTransfer;
    // The same create and release operations also serve the graph code's table below, so their
    // signatures have to suit both tables.
    b->CreateImageTexturesOnDevice = Graphics_D3D9_CreateImageTextures;
    b->ReleaseImageTexturesOnDevice = Graphics_D3D9_ReleaseImageTextures;
    // Drawing.
    b->DrawGraphOnDevice = SlotDrawGraph;
    // Like the plain graph draw, the stretched, rotated and quad slots go through the adapters
    // that keep a graph readable while its own image is being drawn into. Pointing a slot at the
    // operation directly would lose that protection.
    b->DrawStretchedGraphOnDevice = SlotStretched;
    b->DrawRotatedGraphOnDevice = SlotRotated;
    b->DrawRotatedGraphAtPointOnDevice = SlotRotatedAtPoint;
    b->DrawGraphToQuadOnDevice = SlotQuad;
    b->DrawGraphQuadListOnDevice = SlotQuadList;
    // Boxes, lines and triangles go straight to their operations; only the oval needs an adapter,
    // for its two extra arguments.
    b->DrawFilledRectOnDevice = Graphics_D3D9_DrawFilledBox;
    b->DrawBoxOutlineOnDevice = Graphics_D3D9_DrawBoxOutline;
    b->DrawLineOnDevice = Graphics_D3D9_DrawLine;
    b->DrawTestCircleOnDevice = Graphics_D3D9_DrawTestCircle;
    b->DrawOvalOnDevice = SlotOval;
    b->DrawTriangleOnDevice = Graphics_D3D9_DrawTriangle;
    b->DrawThickLineOnDevice = Graphics_D3D9_DrawThickLine;
    b->DrawUserVerticesOnDevice = SlotUser;
}

// Fills the global table through which the graph code reaches the device. It is separate from the
// back-end table filled above, so both have to be set up for this back end.
void InstallD3D9GraphDevice() {
    GraphDeviceDispatch.CreateImageTextures = Graphics_D3D9_CreateImageTextures;
    GraphDeviceDispatch.ReleaseImageTextures = Graphics_D3D9_ReleaseImageTextures;
    GraphDeviceDispatch.ReleaseWorkTextures = GraphReleaseWork;
    GraphDeviceDispatch.QueryTransferConversion = GraphConversion;
    GraphDeviceDispatch.TransferBaseImage = GraphTransfer;
    GraphDeviceDispatch.ClearGraph = GraphClear;
    GraphDeviceDispatch.CopyDrawTargetRect = GraphCopy;
}

} // namespace DuZiz
