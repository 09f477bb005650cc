/*
 * Holds the state that 3D drawing works from: the world, view, projection and adjust matrices, the
 * camera, the lights and some render switches, and passes changes on to the device. A matrix
 * setter draws the pending vertices first, stores a double matrix with its float copy, renews the
 * derived matrices and, on the GPU path, sends the result. UpdateViewFrustum multiplies the stored
 * matrices into one world-to-screen matrix, on which the point transforms and the box test rest.
 * Camera and projection calls end in those setters. Changes to light records only raise flags
 * until ApplyLightsToDevice uploads them.
 */
#include "graphics/three_d/transform3d.h"
#include "core/base_functions.h"
#include "core/log.h"
#include "core/tracked_memory.h"
#include "graphics/draw/draw_state.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graphics_system_state.h"
#include "graphics/three_d/gpu_objects.h"
#include <cmath>
#include <cstddef>
#include <cstring>

namespace DuZiz {

Transform3DState g_Transform3D;
int UseDoubleMatrices = 0;

namespace {

Transform3DState& T() { return g_Transform3D; }

constexpr double kPi = 3.14159265358979323846;

// Draws what is pending before a value that appended vertices depend on
// changes. No model draw is ever pending in this program.
void Flush() { FlushPendingVertices(0); }

// The double matrix is the one calculations use; the float copy is narrowed from the same input so
// the two cannot drift apart.
void Store(Matrix4D* d, Matrix4F* f, const Matrix4D* in) {
    *d = *in;
    NarrowMatrixToFloat(f, in);
}

// f may be null for matrices that have no float copy.
void Identity(Matrix4D* d, Matrix4F* f) {
    SetIdentityMatrixD(d);
    if (f) SetIdentityMatrix(f);
}

// Set while a step of several setters runs: the frustum is then worked
// out once, after the last of them, from the matrices they leave.
bool g_frustumDeferred = false;

// Outside a deferred step the derived matrices are renewed at once, so code that reads them after
// a setter finds them current.
void Invalidate() {
    T().derivedValid = 0;
    T().inverseValid = 0;
    if (!g_frustumDeferred) UpdateViewFrustum();
}

Vector3D Cross(const Vector3D& a, const Vector3D& b) {
    Vector3D out;
    CrossVectorD(&out, &a, &b);
    return out;
}

Vector3D Sub(const Vector3D& a, const Vector3D& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

Vector3D Widen(Vector3F v) { return {v.x, v.y, v.z}; }

bool IsFiniteMatrix(const Matrix4D& m) {
    for (const auto& row : m.m)
        for (double v : row)
            if (!std::isfinite(v)) return false;
    return true;
}

// Tests only the form of the handle: its sign, type bits and slot range. Whether a light lives in
// the slot is for GetLightRecord to find out.
bool LightHandleShape(int handle, int* index) {
    if (handle < 0 || ((handle >> kHandleTypeShift) & 31) != kLightHandleType) return false;
    *index = handle & kHandleSlotMask;
    return *index < kMaxLights;
}

} // namespace

// ---- Matrices ----

int SetWorldMatrix(const Matrix4D* matrix) {
    // Vertices already queued belong to the old matrix, so they are drawn before it is replaced.
    Flush();
    Store(&T().world, &T().worldF, matrix);
    Invalidate();
    if (IsGpuPath()) {
        SetDeviceWorldMatrix(&T().world.m[0][0]);
        T().worldSent = 1;
    }
    return 0;
}

int SetWorldMatrixFloat(const Matrix4F* matrix) {
    Matrix4D d;
    WidenMatrixToDouble(&d, matrix);
    return SetWorldMatrix(&d);
}

int SetViewMatrix(const Matrix4D* matrix) {
    Flush();
    Store(&T().view, &T().viewF, matrix);
    Invalidate();
    if (IsGpuPath()) {
        SetDeviceViewMatrix(&T().view.m[0][0]);
        T().viewSent = 1;
    }
    return 0;
}

int SetViewMatrixFloat(const Matrix4F* matrix) {
    Matrix4D d;
    WidenMatrixToDouble(&d, matrix);
    return SetViewMatrix(&d);
}

int SetProjectionAdjustMatrix(const Matrix4D* matrix) {
    Flush();
    Store(&T().adjust, &T().adjustF, matrix);
    Invalidate();
    if (IsGpuPath()) SetDeviceProjectionMatrix();
    return 0;
}

// Replaces only the matrix in effect and leaves projectionSource alone. The next change of near,
// far, angle, size or aspect goes through RebuildProjectionMatrix and discards a matrix that was
// set only here.
int SetProjectionMatrix(const Matrix4D* matrix) {
    Flush();
    Store(&T().projection, &T().projectionF, matrix);
    Invalidate();
    if (IsGpuPath()) {
        Flush();
        g_DrawState.begun2D = 0;
        // Tells Begin3DDrawing that the device already has this projection.
        T().projectionSent = 1;
        SetDeviceProjectionMatrix();
    }
    return 0;
}

// Builds the matrix for the current projection kind (0 perspective, 1 orthographic, 2 given
// directly) and puts it into effect. The projection setters store their value first and then call
// this, so a value that cannot be built yet still counts in the next rebuild.
int RebuildProjectionMatrix() {
    Transform3DState& t = T();
    double x = 1.0;
    if (t.projectionKind != 2) {
        const double w = g_DrawState.targetWidth, h = g_DrawState.targetHeight;
        // Height over width keeps shapes undistorted: a 640 x 480 target with aspect 1 gives 0.75.
        // A target without width gives 0 instead of a division by zero.
        x = (w != 0 ? h / w : 0.0) * t.aspect;
    }
    // A projection that cannot be built leaves the last one in effect. Beside
    // equal near and far or no field of view, that is one whose elements
    // are not finite (an orthographic view of height 0): its infinities
    // would turn the combined matrix, the frustum and every 3D draw to NaN.
    Matrix4D built = t.projectionSource;
    int made = 0;
    if (t.projectionKind == 0)
        made = MakePerspectiveMatrixD(&built, t.fieldOfView, t.nearZ, t.farZ, x);
    else if (t.projectionKind == 1)
        made = MakeOrthoMatrixD(&built, t.orthoSize, t.nearZ, t.farZ, x);
    if (made == 0 && IsFiniteMatrix(built)) t.projectionSource = built;
    const Matrix4D source = t.projectionSource;
    return SetProjectionMatrix(&source);
}

// With a directly given matrix (kind 2) the two distances are only remembered; the matrix stays as
// it was given until an angle or an orthographic size selects another kind.
int SetProjectionNearFar(double nearZ, double farZ) {
    T().nearZ = nearZ;
    T().farZ = farZ;
    return RebuildProjectionMatrix();
}
int SetProjectionNearFarFloat(float nearZ, float farZ) { return SetProjectionNearFar(nearZ, farZ); }

int SetPerspectiveFov(double angle) {
    T().projectionKind = 0;
    T().fieldOfView = angle;
    return RebuildProjectionMatrix();
}
int SetPerspectiveFovFloat(float angle) { return SetPerspectiveFov(angle); }

int SetOrthoProjection(double size) {
    T().projectionKind = 1;
    T().orthoSize = size;
    return RebuildProjectionMatrix();
}

int SetProjectionMatrixDirect(double m00, double m01, double m02, double m03, double m10, double m11, double m12,
                              double m13, double m20, double m21, double m22, double m23, double m30, double m31,
                              double m32, double m33) {
    const Matrix4D m = {{{m00, m01, m02, m03}, {m10, m11, m12, m13}, {m20, m21, m22, m23}, {m30, m31, m32, m33}}};
    // Kind 2 makes the rebuild use projectionSource as it stands, with no aspect correction.
    T().projectionKind = 2;
    T().projectionSource = m;
    return RebuildProjectionMatrix();
}

// The elements travel by value, so matrix may point into the state that the call overwrites.
int SetProjectionMatrixFromRecord(const Matrix4D* matrix) {
    const double(*m)[4] = matrix->m;
    return SetProjectionMatrixDirect(m[0][0], m[0][1], m[0][2], m[0][3], m[1][0], m[1][1], m[1][2], m[1][3], m[2][0],
                                     m[2][1], m[2][2], m[2][3], m[3][0], m[3][1], m[3][2], m[3][3]);
}

int SetProjectionMatrixFloat(const Matrix4F* matrix) {
    Matrix4D d;
    WidenMatrixToDouble(&d, matrix);
    return SetProjectionMatrixFromRecord(&d);
}

int SetProjectionMatrixDirectFloat(Matrix4F matrix) { return SetProjectionMatrixFloat(&matrix); }

int SetProjectionAspect(double factor) {
    T().aspect = factor;
    return RebuildProjectionMatrix();
}
int SetProjectionAspectFloat(float factor) { return SetProjectionAspect(factor); }

// ---- Camera ----

int SetCameraPositionTargetUp(Vector3D eye, Vector3D target, Vector3D up) {
    const Vector3D dir = Sub(target, eye);
    const Vector3D side = Cross(dir, up);
    const Vector3D corrected = Cross(side, dir);
    Vector3D unitUp;
    NormalizeVectorD(&unitUp, &corrected);
    Matrix4D view;
    MakeLookAtMatrixD(&view, &eye, &target, &unitUp);
    // A target on the eye, or an up vector that is zero or lies along the
    // view, leaves no direction to normalise: the view would be all NaNs,
    // which every later transform, frustum test and 3D draw would take on.
    // Such a camera is refused and the current one stays.
    if (!IsFiniteMatrix(view)) return -1;
    CameraState& c = T().camera;
    c.setByPosition = 1;
    c.eye = eye;
    c.target = target;
    c.up = unitUp;
    // The view has to be stored before the angles are worked out, because ComputeCameraAngles
    // reads it from the state and takes no argument.
    SetViewMatrix(&view);
    c.viewMatrix = view;
    return ComputeCameraAngles();
}

int SetCameraPositionTargetUpFloat(Vector3F eye, Vector3F target, Vector3F up) {
    return SetCameraPositionTargetUp(Widen(eye), Widen(target), Widen(up));
}

// Moves the vanishing point to (x, y) in target pixels. The size comes from the stored target size
// times adjustScale, so both must be set before this call, and a change of either needs the call
// again.
int SetCameraScreenCenter(double x, double y) {
    CameraState& c = T().camera;
    c.screenCenterX = x;
    c.screenCenterY = y;
    const double s = T().adjustScale;
    Matrix4D adjust;
    SetViewportMatrixD(&adjust, x, y, g_DrawState.targetWidth * s, g_DrawState.targetHeight * s);
    return SetProjectionAdjustMatrix(&adjust);
}

// Sets a camera that looks along +Z at the middle of the target, from a distance where the plane z
// = 0 fills the target's height. The width and height given should match the stored target size,
// which the projection and the screen centre use.
int ResetCameraForTarget(int width, int height) {
    // Nothing between the setters reads the derived matrices or the frustum.
    g_frustumDeferred = true;
    SetProjectionAspectFloat(1.0f);
    Matrix4F identity;
    SetIdentityMatrix(&identity);
    SetWorldMatrixFloat(&identity);
    SetCameraScreenCenter(width * 0.5, height * 0.5);
    // 0.57735026 is the tangent of 30 degrees, half the 60 degree field of view set below. A
    // height of 480 gives 240 / 0.57735026, about 415.7, so near becomes about 41.6 and far about
    // 20415.7. The integer division drops the odd line of an odd height.
    const float d = float(height / 2) / 0.57735026f;
    const float cx = float(width * 0.5), cy = float(height * 0.5);
    SetCameraPositionTargetUpFloat({cx, cy, -d}, {cx, cy, -d + 1.0f}, {0.0f, 1.0f, 0.0f});
    SetPerspectiveFovFloat(1.0471976f);
    SetProjectionNearFarFloat(d * 0.1f, d + 20000.0f);
    // The switch must be lowered before Invalidate, which would otherwise skip the frustum once
    // more.
    g_frustumDeferred = false;
    Invalidate();
    return 0;
}

int SetupDefaultCamera() {
    // The stored target size: the draw target's, or that of its mip level
    // when a render target was selected at one.
    const int w = g_DrawState.targetWidth, h = g_DrawState.targetHeight;
    // With keepArea set the camera stays as it is and only the clip area is applied again to the
    // new target.
    if (T().keepArea) {
        const int* r = g_DrawState.requestedClip;
        // A copy, because SetClipRect may write the very array that r points to.
        const int saved[4] = {r[0], r[1], r[2], r[3]};
        if (T().shadow.targetRequested) {
            SetClipRect(0, 0, w, h);
            // The shadow map is drawn over its full size, but the area the user asked for is put
            // back as the request so that a later target change can apply it.
            std::memcpy(g_DrawState.requestedClip, saved, sizeof saved);
        } else {
            SetClipRect(saved[0], saved[1], saved[2], saved[3]);
        }
        return 0;
    }
    SetClipRect(0, 0, w, h);
    return ResetCameraForTarget(w, h);
}

// Works the horizontal, vertical and twist angles back out of the stored view matrix. The third
// column is the view direction; a view tilted downwards gives a positive vertical angle, pi / 4
// for the direction (0, -0.707, 0.707).
int ComputeCameraAngles() {
    const double(*m)[4] = T().view.m;
    CameraState& c = T().camera;
    auto atan2 = [](double y, double x) { return ArcTan2Double(y, x); };
    // Straight up or down, horizontal and twist turn about the same axis and cannot be told apart,
    // so horizontal is fixed at 0 and twist takes the whole turn.
    if (-1e-8 < m[0][2] && m[0][2] < 1e-8 && -1e-8 < m[2][2] && m[2][2] < 1e-8) {
        c.horizontal = 0;
        if (m[1][2] < 0) {
            c.vertical = kPi / 2;
            c.twist = atan2(-m[0][1], m[2][1]);
        } else {
            c.vertical = -kPi / 2;
            c.twist = atan2(-m[0][1], -m[2][1]);
        }
        return 0;
    }
    double s, co;
    // A negative Y in the up column means the camera is upside down. Horizontal is then turned by
    // half a circle and vertical runs past pi / 2: looking along +Z with up (0, -1, 0) gives a
    // vertical of pi and a twist of 0.
    if (m[1][1] < 0) {
        c.horizontal = atan2(-m[0][2], -m[2][2]);
        SinCosDouble(&s, &co, -c.horizontal);
        const double x = m[0][2] * s - m[2][2] * co;
        c.vertical = m[1][2] > 0 ? -atan2(x, m[1][2]) - kPi / 2 : atan2(x, -m[1][2]) + kPi / 2;
    } else {
        c.horizontal = atan2(m[0][2], m[2][2]);
        SinCosDouble(&s, &co, -c.horizontal);
        // The second argument is the length of the view direction on the ground plane, found by
        // turning the direction back by the horizontal angle.
        c.vertical = atan2(-m[1][2], m[2][2] * co - m[0][2] * s);
    }
    // The first column is the camera's side vector. Turning it back by the horizontal and then the
    // vertical angle leaves only the twist, which atan2 reads off.
    const double a = m[2][0] * co - m[0][0] * s;
    const double b = m[2][0] * s + m[0][0] * co;
    double s2, c2;
    SinCosDouble(&s2, &c2, -c.vertical);
    c.twist = atan2(m[1][0] * c2 - a * s2, b);
    return 0;
}

// ---- Derived matrices and the frustum ----

int UpdateViewFrustum() {
    Transform3DState& t = T();
    if (t.derivedValid) return 0;
    // Vectors are rows here, so the factors stand in the order they apply: world, view,
    // projection, adjust.
    MultiplyMatrixD(&t.worldView, &t.world, &t.view);
    Matrix4D vp;
    MultiplyMatrixD(&vp, &t.view, &t.projection);
    MultiplyMatrixD(&t.viewProjectionAdjust, &vp, &t.adjust);
    MultiplyMatrixD(&t.combined, &t.world, &t.viewProjectionAdjust);
    NarrowMatrixToFloat(&t.combinedF, &t.combined);
    // The inverse belongs to the old product, and the corner calculation below needs the new one;
    // without this line TransformScreenToWorld would go on using the stale inverse.
    t.inverseValid = 0;
    t.derivedValid = 1;
    const IntRect& a = g_DrawState.drawArea;
    // An empty draw area spans no space. With zeroed planes no corner tests below 0, so
    // IsBoxOutsideFrustum rejects no box.
    if (a.left == a.right || a.top == a.bottom) {
        std::memset(t.frustumCorners, 0, sizeof t.frustumCorners);
        std::memset(t.frustumPlanes, 0, sizeof t.frustumPlanes);
        return 0;
    }
    const float* f = g_DrawState.drawAreaF;
    // The sign of the far depth follows frustumSwitch; the near corners lie at depth 0 either way.
    const double far = g_DrawState.frustumSwitch ? -1.0 : 1.0;
    const double xs[4] = {f[0], f[2], f[0], f[2]}, ys[4] = {f[1], f[1], f[3], f[3]};
    Vector3D* p = t.frustumCorners;
    // Corners 0 to 3 are near and 4 to 7 far. Bit 0 of the index selects the second x and bit 1
    // the second y, so corner 6 is far with the first x and the second y.
    for (int i = 0; i < 4; ++i) {
        TransformScreenToWorld(&p[i], {xs[i], ys[i], 0.0});
        TransformScreenToWorld(&p[i + 4], {xs[i], ys[i], far});
    }
    struct PlaneSpec {
        int through, a0, a1, b0, b1;   // normal = (a0 - a1) x (b0 - b1)
    };
    // The order of the two factors makes the normals point inwards, as the test in
    // IsBoxOutsideFrustum expects; swapping a pair would turn its plane round. The first entry
    // goes through corner 0 with the normal (p4 - p0) x (p2 - p0).
    static const PlaneSpec kPlanes[6] = {
        {0, 4, 0, 2, 0}, {1, 3, 1, 5, 1}, {2, 6, 2, 3, 2}, {0, 1, 0, 4, 0}, {0, 2, 0, 1, 0}, {4, 5, 4, 6, 4},
    };
    for (int i = 0; i < 6; ++i) {
        const PlaneSpec& s = kPlanes[i];
        const Vector3D n = Cross(Sub(p[s.a0], p[s.a1]), Sub(p[s.b0], p[s.b1]));
        MakePlaneFromPointNormalD(&t.frustumPlanes[i], &p[s.through], &n);
    }
    return 0;
}

namespace {
// Serves both directions, depending on the matrix passed. The division by w gives the perspective;
// a point with w = 0 comes out infinite or as NaN.
Vector3D* Project(Vector3D* out, const Vector3D& point, const Matrix4D* m) {
    Vector3D xyz;
    double w = 1.0;
    TransformPoint4D(&xyz, &w, &point, 1.0, m);
    *out = {xyz.x / w, xyz.y / w, xyz.z / w};
    return out;
}
} // namespace

Vector3D* TransformPointToScreen(Vector3D* out, Vector3D point) {
    UpdateViewFrustum();
    return Project(out, point, &T().combined);
}

// Uses the combined matrix as it stands, without renewing it, because UpdateViewFrustum itself
// calls this for the corners.
Vector3D* TransformScreenToWorld(Vector3D* out, Vector3D point) {
    Transform3DState& t = T();
    if (!t.inverseValid) {
        // A matrix without an inverse gives (-1, -1, -1), and inverseValid stays 0, so the next
        // call tries again.
        if (InvertMatrix4D(&t.inverseCombined, &t.combined) < 0) {
            *out = {-1, -1, -1};
            return out;
        }
        NarrowMatrixToFloat(&t.inverseCombinedF, &t.inverseCombined);
        t.inverseValid = 1;
    }
    return Project(out, point, &t.inverseCombined);
}

// Tells whether a box can be skipped: 1 only when one single plane has all eight corners on its
// outer side. A box with some corners beyond plane 0 (bit value 1) and the rest beyond plane 3
// (bit value 8) leaves 1 & 8 = 0 and is kept, even if none of it is visible.
int IsBoxOutsideFrustum(const Vector3F corners[8]) {
    UpdateViewFrustum();
    int outsideAll = 0x3F;
    for (int i = 0; i < 8; ++i) {
        const Vector3F& c = corners[i];
        int outside = 0;
        for (int k = 0; k < 6; ++k) {
            const PlaneD& p = T().frustumPlanes[k];
            if (p.a * c.x + p.b * c.y + p.c * c.z + p.d < 0) outside |= 1 << k;
        }
        // A corner within all six planes settles the answer, so the remaining corners need no
        // test.
        if (outside == 0) return 0;
        outsideAll &= outside;
    }
    return outsideAll != 0 ? 1 : 0;
}

// ---- Lazy application ----

void Begin3DDrawing() {
    Transform3DState& t = T();
    if (t.begun3D || !IsGpuPath()) return;
    if (!t.worldSent) {
        ApplyDeviceWorldMatrix(&t.world.m[0][0]);
        t.worldSent = 1;
    }
    if (!t.viewSent) {
        ApplyDeviceViewMatrix(&t.view.m[0][0]);
        t.viewSent = 1;
    }
    if (!t.projectionSent) {
        Flush();
        g_DrawState.begun2D = 0;
        t.projectionSent = 1;
        SetDeviceProjectionMatrix();
    }
    if (!t.textureTransformSent) {
        SetDeviceTextureTransform(t.textureTransformUse, &t.textureTransform.m[0][0], -1);
        t.textureTransformSent = 1;
    }
    t.begun3D = 1;
}

// Puts a matrix on the device for the moment without storing it. The point transforms and the
// frustum keep the stored world matrix, and the lowered flags let the next Begin3DDrawing send
// that one again.
int ApplyWorldMatrixDirect(const Matrix4F* matrix) {
    Matrix4D d;
    WidenMatrixToDouble(&d, matrix);
    const int r = ApplyDeviceWorldMatrix(&d.m[0][0]);
    T().worldSent = 0;
    T().begun3D = 0;
    return r;
}

int ApplyTextureTransformDirect(int use, const Matrix4F* matrix, int stage) {
    Matrix4D d;
    WidenMatrixToDouble(&d, matrix);
    SetDeviceTextureTransform(use, &d.m[0][0], stage);
    // As with the direct world matrix, the stored texture transform returns at the next
    // Begin3DDrawing.
    T().textureTransformSent = 0;
    T().begun3D = 0;
    return 0;
}

int Apply3DRenderState() { return ApplyDevice3DStates(); }

// A null pointer skips its value. The projection is the one in effect, without the adjust matrix.
int GetCameraProjectionForFilters(double* nearZ, double* farZ, Matrix4F* projection) {
    if (nearZ) *nearZ = T().nearZ;
    if (farZ) *farZ = T().farZ;
    if (projection) *projection = T().projectionF;
    return 0;
}

// ---- Render switches ----

int SetCullMode(int mode) {
    if (mode == g_DrawState.cullMode) return 0;
    g_DrawState.cullMode = mode;
    g_DrawStateChanged = 1;
    return 0;
}

int SetTextureAddressMode(int modeU, int modeV, int stage) {
    DrawState& s = g_DrawState;
    if (stage == -1) {
        bool same = true;
        // For stage -1 the call returns early only if all 16 stages already match; a single
        // different one flushes and sets them all.
        for (int i = 0; i < 16; ++i) same = same && s.textureAddressU[i] == modeU && s.textureAddressV[i] == modeV;
        if (same) return 0;
        Flush();
        for (int i = 0; i < 16; ++i) {
            s.textureAddressU[i] = modeU;
            s.textureAddressV[i] = modeV;
        }
    } else if (stage >= 0 && stage < 16) {
        if (s.textureAddressU[stage] == modeU && s.textureAddressV[stage] == modeV) return 0;
        Flush();
        s.textureAddressU[stage] = modeU;
        s.textureAddressV[stage] = modeV;
    } else {
        return 0;
    }
    g_DrawStateChanged = 1;
    if (IsGpuPath()) SetDeviceTextureAddressMode(modeU, modeV, stage);
    return 0;
}

// The flag is compared as given, so 1 and 2 count as different values. An unchanged flag returns
// before the flush and does not break up the pending vertices.
int EnableFog(int flag) {
    if (flag == g_DrawState.fogEnable) return 0;
    Flush();
    g_DrawState.fogEnable = flag;
    g_DrawStateChanged = 1;
    if (IsGpuPath()) SetDeviceFogEnable(flag);
    return 0;
}

int SetFogMode(int mode) {
    if (mode == g_DrawState.fogMode) return 0;
    Flush();
    g_DrawState.fogMode = mode;
    if (IsGpuPath()) SetDeviceFogMode();
    return 0;
}

int SetFogColor(int color) {
    if (color == g_DrawState.fogColor) return 0;
    Flush();
    g_DrawState.fogColor = color;
    if (IsGpuPath()) SetDeviceFogColor();
    return 0;
}

int SetFogStartEnd(float start, float end) {
    if (start == g_DrawState.fogStart && end == g_DrawState.fogEnd) return 0;
    Flush();
    g_DrawState.fogStart = start;
    g_DrawState.fogEnd = end;
    if (IsGpuPath()) SetDeviceFogStartEnd(start, end);
    return 0;
}

// ---- Lights ----

int EnableLighting(int flag) {
    // Stored inverted, so a zeroed state means lighting is on.
    T().lightingOff = flag == 0 ? 1 : 0;
    SetDeviceLighting(flag);
    T().lightsChanged = 1;
    g_DrawStateChanged = 1;
    return 0;
}

// The check number has to match as well as the slot, so a handle of a deleted light is not taken
// for a newer light in the same slot until the numbers have gone round.
LightRecord* GetLightRecord(int handle) {
    int index = 0;
    if (!LightHandleShape(handle, &index)) return nullptr;
    LightRecord* light = T().lights[index];
    if (light == nullptr || light->check != ((handle >> kHandleCheckShift) & 0xFF)) return nullptr;
    return light;
}

// Creates an enabled light with default values and returns its handle, or -1 when the table is
// full or memory runs out.
int CreateLight() {
    Transform3DState& t = T();
    int slot = t.highWaterMark;
    // highWaterMark is one above the highest slot in use. New lights go there, and gaps left by
    // deletions are searched only once the mark has reached the end of the table.
    if (slot >= kMaxLights) {
        slot = 0;
        while (slot < kMaxLights && t.lights[slot] != nullptr) ++slot;
        if (slot == kMaxLights) return -1;
    }
    LightRecord* light = static_cast<LightRecord*>(TrackedAlloc(sizeof(LightRecord), "ZiDavaridi", __LINE__));
    if (light == nullptr) {
        AddLogLine(L"ライト用のメモリの確保に失敗しました");
        return -1;
    }
    std::memset(light, 0, sizeof *light);
    LightBlock& b = light->block;
    b.type = 3;
    for (int i = 0; i < 4; ++i) {
        b.diffuse[i] = 1.0f;
        b.specular[i] = 1.0f;
        b.ambient[i] = 0.33f;
    }
    b.range = 2000.0f;
    b.falloff = 1.0f;
    b.attenuation0 = 0.1f;
    b.theta = 2.0f;
    b.phi = 2.0f;
    // No device slot has this number, so the light counts as moved and is sent at the first
    // upload.
    light->hardwareSlot = -1;
    light->check = t.nextLightId;
    // Runs from 0 to 254 and starts again, which keeps the number within the 8 bits the handle has
    // for it.
    t.nextLightId = t.nextLightId + 1 >= 255 ? 0 : t.nextLightId + 1;
    // From the low bits up: the slot, the 8-bit check number, the type.
    light->handle = slot | ((light->check | (kLightHandleType << 8)) << kHandleCheckShift);
    t.lights[slot] = light;
    ++t.lightCount;
    if (slot == t.highWaterMark) ++t.highWaterMark;
    // Finds the light through its handle, so the table entry and the check number must be in place
    // by now.
    EnableLightRecord(light->handle);
    return light->handle;
}

int CreateDirectionalLight(Vector3F direction) {
    const int handle = CreateLight();
    if (handle < 0) return -1;
    LightRecord* light = GetLightRecord(handle);
    light->block.type = 3;
    const float length = GetVectorLength3F(direction);
    // A zero direction cannot be normalised and stays at the (0, 0, 0) left by the cleared record.
    // For (1, -1, 1) the length is about 1.732 and the result about (0.577, -0.577, 0.577).
    if (length > 0.0f) {
        light->block.direction[0] = direction.x / length;
        light->block.direction[1] = direction.y / length;
        light->block.direction[2] = direction.z / length;
    }
    return handle;
}

int EnableLightRecord(int handle) {
    LightRecord* light = GetLightRecord(handle);
    if (light == nullptr) return -1;
    if (!light->enabled) {
        light->enabled = 1;
        light->changed = 1;
        T().lightsChanged = 1;
        g_DrawStateChanged = 1;
    }
    return 0;
}

int DeleteLight(int handle) {
    LightRecord* light = GetLightRecord(handle);
    if (light == nullptr) return -1;
    Transform3DState& t = T();
    const int index = handle & kHandleSlotMask;
    --t.lightCount;
    t.lights[index] = nullptr;
    // Keeps the mark one above the highest live light by stepping down over empty slots. With
    // lights in slots 0, 1 and 3, deleting the one in 3 lowers the mark from 4 to 2.
    if (index == t.highWaterMark - 1) {
        int mark = index;
        while (mark > 0 && t.lights[mark - 1] == nullptr) --mark;
        t.highWaterMark = mark;
    }
    TrackedFree(light);
    // The light's device slot is not switched off here; the next ApplyLightsToDevice does that
    // when it finds fewer lights in use.
    t.lightsChanged = 1;
    g_DrawStateChanged = 1;
    return 0;
}

int DeleteAllLightsExceptDefault() {
    // The mark is read afresh on each turn because DeleteLight may lower it; the slots above it
    // are empty.
    for (int i = 0; i < T().highWaterMark; ++i) {
        LightRecord* light = T().lights[i];
        if (light != nullptr && light->handle != T().defaultLight) DeleteLight(light->handle);
    }
    return 0;
}

// Gives the enabled lights consecutive device slots from 0 and uploads those that moved or
// changed. The lighting switch is sent on each call, the rest only after a change or when
// resendAll asks for it.
int ApplyLightsToDevice() {
    Transform3DState& t = T();
    SetDeviceLighting(t.lightingOff ? 0 : 1);
    if (!t.lightsChanged && !t.resendAll) return 0;
    const int previous = t.lastHardwareSlot;
    t.enabledLightCount = 0;
    t.lastHardwareSlot = -1;
    int n = 0;
    // Type 3 lights, the directional ones, take the lowest device slots. With a type 1 light in
    // table slot 0 and a type 3 light in slot 1, the second gets device slot 0 and the first
    // device slot 1.
    static const int kOrder[3] = {3, 2, 1};
    for (int type : kOrder) {
        int seen = 0;
        // Counting the live lights ends the scan once the last one has been passed, without
        // walking the empty rest of the table.
        for (int i = 0; i < kMaxLights && seen < t.lightCount; ++i) {
            LightRecord* light = t.lights[i];
            if (light == nullptr) continue;
            ++seen;
            if (!light->enabled || light->block.type != type) continue;
            // The list has a fixed size; lights beyond it are still uploaded but not listed.
            if (n < kLightSlotListSize) t.slotList[n] = i;
            if (light->hardwareSlot != n || light->changed || t.resendAll) {
                light->hardwareSlot = n;
                light->changed = 0;
                SetDeviceLight(n, &light->block);
                EnableDeviceLight(n, light->enabled);
            }
            t.lastHardwareSlot = n;
            ++n;
            t.enabledLightCount = n;
        }
    }
    // Switches off device slots that were used last time and are not now: with 3 as the last slot
    // before and 1 now, slots 2 and 3 go off. With no light left the loop starts at 0.
    for (int slot = t.lastHardwareSlot + 1; slot <= previous; ++slot) EnableDeviceLight(slot, 0);
    t.lightsChanged = 0;
    g_DrawStateChanged = 1;
    t.resendAll = 0;
    ApplyShadowMapParameters();   // its own light upload only re-sends the switch now
    return 0;
}

// Sends the stored matrices to the device again by setting each to its own value. The lights
// follow at the next ApplyLightsToDevice, which resendAll makes upload each enabled one.
int ResendTransformsToDevice(int lighting) {
    const Matrix4D world = T().world, view = T().view, adjust = T().adjust, projection = T().projection;
    SetWorldMatrix(&world);
    SetViewMatrix(&view);
    SetProjectionAdjustMatrix(&adjust);
    SetProjectionMatrix(&projection);
    if (lighting) EnableLighting(T().lightingOff ? 0 : 1);
    T().resendAll = 1;
    return 0;
}

// ---- Reset ----

int Clear3DDrawState() {
    // The clearing depends on the order of members: what is declared before lightingOff is zeroed,
    // and what follows is kept apart from the camera and shadow parts cleared below. Place a new
    // member with that in mind.
    std::memset(&g_Transform3D, 0, offsetof(Transform3DState, lightingOff));
    std::memset(&g_Transform3D.camera, 0, sizeof g_Transform3D.camera);
    std::memset(&g_Transform3D.shadow, 0, sizeof g_Transform3D.shadow);
    // The camera reset of the draw-target change needs a scale before the
    // 3D half sets it.
    g_Transform3D.adjustScale = 1.0f;
    return 0;
}

// Gives the state its starting values and creates the default light. The matrices are written
// straight into the state, so nothing is flushed or sent to the device here.
int Reset3DDrawState() {
    Transform3DState& t = T();
    // A reset without the shut-down in between would otherwise leave the
    // last default light behind in the table.
    if (GetLightRecord(t.defaultLight) != nullptr) DeleteLight(t.defaultLight);
    t.defaultLight = CreateDirectionalLight({1.0f, -1.0f, 1.0f});
    Identity(&t.projection2D, &t.projection2DF);
    Identity(&t.world, &t.worldF);
    Identity(&t.view, &t.viewF);
    Identity(&t.projection, &t.projectionF);
    Identity(&g_DrawState.viewport, &g_DrawState.viewportF);
    Identity(&g_DrawState.viewportInverse, &g_DrawState.viewportInverseF);
    Identity(&t.adjust, &t.adjustF);
    Identity(&t.combined, &t.combinedF);
    Identity(&t.inverseCombined, &t.inverseCombinedF);
    // These two products exist only in double, hence the null.
    Identity(&t.worldView, nullptr);
    Identity(&t.viewProjectionAdjust, nullptr);
    Identity(&t.textureTransform, &t.textureTransformF);
    // Starting distances only; ResetCameraForTarget replaces them with values that suit the
    // target's height.
    t.nearZ = 10.0;
    t.farZ = 10000.0;
    t.aspect = 1.0;
    t.projectionKind = 0;
    // 60 degrees as a float widened to double, the same value that ResetCameraForTarget reaches
    // through the float setter.
    t.fieldOfView = double(1.0471975803375244f);
    t.orthoSize = 1.0;
    SetIdentityMatrixD(&t.projectionSource);
    t.materialChanged = 1;
    t.material.diffuse = {0.8f, 0.8f, 0.8f, 1.0f};
    t.material.ambient = {0.0f, 0.0f, 0.0f, 0.0f};
    t.material.specular = {0.8f, 0.8f, 0.8f, 0.0f};
    t.material.emissive = {0.0f, 0.0f, 0.0f, 0.0f};
    t.material.power = 20.0f;
    t.adjustScale = 1.0f;
    g_DrawStateChanged = 1;
    return 0;
}

} // namespace DuZiz
