/*
 * Aims a shadow map's light, runs the drawing pass that fills the map with depth, and takes maps
 * out of their use slots. The start of a pass copies the current draw state into the map's own
 * record before the map becomes the draw target, and the end reads that record to put the state
 * back. g_Transform3D.shadow describes the one active pass, so passes do not nest.
 */
#include "graphics/three_d/shadow_map.h"
#include "core/handle_manager.h"
#include "graphics/draw/draw_state.h"
#include "graphics/draw/mask_screen.h"
#include "graphics/filter/filter_types.h"
#include "graphics/filter/graph_filter.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/graphics_system_state.h"
#include "graphics/three_d/gpu_objects.h"
#include "graphics/three_d/transform3d.h"

namespace DuZiz {

namespace {
Vector3F CrossF(const Vector3F& a, const Vector3F& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
} // namespace

int StoreShadowMapLightDirection(float x, float y, float z, int handle) {
    ShadowMapRecord* r = GetShadowMapRecord(handle);
    if (r == nullptr) return -1;
    Vector3F d;
    NormalizeVector3F(&d, {x, y, z});
    // The Y axis crossed with d, which shrinks to nothing for a light along Y; the X axis crossed
    // with d then takes its place. For d = (0, -1, 0) that gives right (0, 0, -1) and up (1, 0,
    // 0).
    Vector3F right = {d.z, 0.0f, -d.x};
    if (right.x * right.x + right.y * right.y + right.z * right.z <= 1e-7f) right = {0.0f, -d.z, d.y};
    Vector3F up;
    NormalizeVector3F(&up, CrossF(d, right));
    NormalizeVector3F(&right, right);
    // The basis vectors are the columns. Only the 3 x 3 part is written, so the fourth row and
    // column of both matrices keep what they held.
    const Vector3F rows[3] = {{right.x, up.x, d.x}, {right.y, up.y, d.y}, {right.z, up.z, d.z}};
    for (int row = 0; row < 3; ++row) {
        const float v[3] = {rows[row].x, rows[row].y, rows[row].z};
        for (int col = 0; col < 3; ++col) r->view.m[row][col] = r->lightMatrix.m[row][col] = v[col];
    }
    r->lightDirection = {x, y, z};
    if (r->drawingActive) SetupShadowMapMatrices(r);
    return 0;
}

int BeginShadowMapDraw(int handle) {
    ShadowMapRecord* r = GetShadowMapRecord(handle);
    if (r == nullptr || r->width < 1 || r->height < 1 || !IsGpuPath()) return -1;
    ShadowMapUseState& s = g_Transform3D.shadow;
    // This has to come before the saving below, or the record would keep the open pass's target
    // and camera as the state to return to.
    if (s.passActive) EndShadowMapDraw();
    // What the pass replaces, for EndShadowMapDraw to put back.
    for (int n = 0; n < 8; ++n) {
        r->savedTargets[n] = n == 0 ? g_DrawState.drawTarget : g_DrawState.renderTargets[n - 1];
        r->savedSurfaces[n] = g_DrawState.targetSurface[n];
        r->savedMipLevels[n] = g_DrawState.targetMipLevel[n];
    }
    r->savedMask = g_MaskScreen.useRequest;
    r->savedFog = g_DrawState.fogEnable;
    const Transform3DState& t = g_Transform3D;
    r->savedCamera = t.camera;
    r->savedView = t.view;
    r->savedKind = t.projectionKind;
    r->savedNear = t.nearZ;
    r->savedFar = t.farZ;
    r->savedAspect = t.aspect;
    r->savedFov = t.fieldOfView;
    r->savedOrtho = t.orthoSize;
    r->savedProjectionSource = t.projectionSource;
    r->savedProjection = t.projection;

    // Depth goes into the map unmasked and without fog.
    EnableMaskScreen(0);
    EnableFog(0);
    // Raised before the target change because SetupDefaultCamera reads it to open the clip area to
    // the whole map.
    s.targetRequested = 1;
    if (SetDrawTarget(handle) < 0) {
        s.targetRequested = 0;
        EnableMaskScreen(r->savedMask);
        EnableFog(r->savedFog);
        return -1;
    }
    SetupShadowMapMatrices(r);
    return 0;
}

int EndShadowMapDraw() {
    ShadowMapUseState& s = g_Transform3D.shadow;
    if (!s.passActive) return -1;
    ShadowMapRecord* r = GetShadowMapRecord(s.passHandle);
    // The saved state lived in the record, so without it there is nothing to put back.
    if (r == nullptr) {
        s.passActive = 0;
        return -1;
    }
    if (!r->drawingActive) return -1;
    // The pass is marked as over before the targets are restored, since a draw-target change ends
    // an active pass and would otherwise come back in here.
    r->drawingActive = 0;
    s.passActive = 0;
    const int handle = s.passHandle;
    s.passHandle = 0;
    for (int n = 0; n < 8; ++n) {
        const int restored = SetRenderTargetGraph(n, r->savedTargets[n], r->savedSurfaces[n], r->savedMipLevels[n]);
        // The target before the pass was deleted meanwhile: drawing goes on
        // on the front screen, as after the deletion of a draw target,
        // rather than into the shadow map.
        if (n == 0 && restored < 0 && g_DrawState.drawTarget == handle) SetDrawTarget(kDrawTargetFrontScreen);
    }
    EnableMaskScreen(r->savedMask);
    EnableFog(r->savedFog);
    Transform3DState& t = g_Transform3D;
    t.camera = r->savedCamera;
    SetViewMatrix(&r->savedView);
    SetCameraScreenCenter(r->savedCamera.screenCenterX, r->savedCamera.screenCenterY);
    // Written directly instead of through the projection setters, which would rebuild the matrix;
    // the one in effect may have been set without its source.
    t.projectionKind = r->savedKind;
    t.nearZ = r->savedNear;
    t.farZ = r->savedFar;
    t.aspect = r->savedAspect;
    t.fieldOfView = r->savedFov;
    t.orthoSize = r->savedOrtho;
    t.projectionSource = r->savedProjectionSource;
    SetProjectionMatrix(&r->savedProjection);
    ApplyDeviceShadowMapState();
    // Runs last, when the map is no longer meant to be the draw target. A blur of 0 leaves the
    // depths as drawn.
    if (r->blur > 0) FilterGraphImage(handle, kGraphFilterGauss, 8, r->blur);
    return 0;
}

int ClearShadowMapUseSlot(int slot) {
    if (slot < 0 || slot > 2) return -1;
    ShadowMapUseState& s = g_Transform3D.shadow;
    // Counting down only for a filled slot keeps filledSlots right when a slot is cleared twice.
    if (s.useSlots[slot] != 0) {
        --s.filledSlots;
        s.useSlots[slot] = 0;
    }
    MarkDeviceShadowMapDirty();
    ApplyLightsToDevice();
    return 0;
}

} // namespace DuZiz
