// The 3D half of the graphics front end's state: world, view and projection
// transforms with the camera built on them, the matrices and view frustum
// derived from them, the 3D render switches (culling, texture addressing,
// fog), lights and the material, and the 3D half of the draw-state reset.
//
// Callers: the draw state (its reset and every change of draw target run
// the camera reset here), the back ends (they re-send the stored matrices
// and lights after creating their device and read `g_Transform3D` when they
// build the device projection), the GPU filters (lighting and fog
// switches), graphics shut-down (light deletions) and the model module.
//
// Every operation returns 0, or -1 for a bad light handle, a full light
// table or a camera without a view direction; nothing here logs except a failed light allocation. Matrices are
// row-major and used with row vectors (the translation is the fourth row);
// each is kept as doubles and as floats, and the two forms always agree.
// On the GPU path (IsGpuPath) the setters hand their values to the active
// back end through the device dispatch; elsewhere they only store.
// Lights live in a table of their own (4096 slots, handle type 11 in the
// handle bits), not in the handle manager; when every slot is taken a new
// light is refused with -1.
// Main thread only, without locks.
#pragma once
#include "core/math_helpers.h"

namespace DuZiz {

constexpr int kMaxLights = 4096;
constexpr int kLightHandleType = 11;
constexpr int kLightSlotListSize = 256;

// The part of a light the back ends take unchanged (the Direct3D 9 light
// layout).
struct LightBlock {
    int type;                           // 1 point, 2 spot, 3 directional
    float diffuse[4], specular[4], ambient[4];
    float position[3], direction[3];
    float range, falloff;
    float attenuation0, attenuation1, attenuation2;
    float theta, phi;
};
static_assert(sizeof(LightBlock) == 104, "the light block the back ends take");

struct LightRecord {
    int check;                          // 0 to 254
    int handle;
    LightBlock block;
    int hardwareSlot;                   // -1 before the first upload
    int enabled;
    int changed;
    int shadowMapFlags[3];
};

struct FloatColor4 {
    float r, g, b, a;
};

struct Material3D {
    FloatColor4 diffuse, ambient, specular, emissive;
    float power;
};

struct CameraState {
    Vector3D eye, target, up;           // up as corrected by the camera
    double horizontal, vertical, twist; // radians
    Matrix4D viewMatrix;                // the view the camera built
    int setByPosition;
    double screenCenterX, screenCenterY;
};

// The global shadow-map state: three use slots (0 = empty) with the count
// of filled ones, a requested shadow-map draw target, and the active pass.
struct ShadowMapUseState {
    int useSlots[3];
    int filledSlots;
    int targetRequested;
    int passActive;
    int passHandle;
};

struct Transform3DState {
    Matrix4D projection2D;
    Matrix4F projection2DF;
    int begun3D;
    int worldSent;
    Matrix4D world;
    Matrix4F worldF;
    int viewSent;
    Matrix4D view;
    Matrix4F viewF;
    int projectionSent;
    Matrix4D projection;
    Matrix4F projectionF;
    int projectionKind;                 // 0 perspective, 1 orthographic, 2 user matrix
    double nearZ, farZ;
    double aspect;
    double fieldOfView;
    double orthoSize;
    Matrix4D projectionSource;
    int keepArea;
    Matrix4D adjust;
    Matrix4F adjustF;
    int derivedValid;
    Matrix4D combined;
    Matrix4F combinedF;
    int inverseValid;
    Matrix4D inverseCombined;
    Matrix4F inverseCombinedF;
    Matrix4D worldView;
    Matrix4D viewProjectionAdjust;
    Vector3D frustumCorners[8];
    PlaneD frustumPlanes[6];            // left, right, bottom, top, near, far
    Matrix4D textureTransform;
    int textureTransformUse;
    int textureTransformSent;
    Matrix4F textureTransformF;
    int shaderTextures[16];
    int userVertexShader, userGeometryShader, userPixelShader;
    // -- the reset zeroes up to here --
    int lightingOff;
    int materialChanged;
    Material3D material;
    LightRecord* lights[kMaxLights];
    int lightCount;
    int highWaterMark;
    int nextLightId;                    // 0 to 254
    int enabledLightCount;
    int lastHardwareSlot;
    int slotList[kLightSlotListSize];
    int lightsChanged;
    int resendAll;
    int defaultLight;
    CameraState camera;
    float adjustScale;                  // multiplies the target size of the screen centre
    ShadowMapUseState shadow;
};

extern Transform3DState g_Transform3D;

// Graphics setting: non-zero keeps model frame matrices and the view matrix
// also in doubles. Nothing in the program sets it.
extern int UseDoubleMatrices;

// Transforms and camera. The float forms widen and call the double form.
int SetWorldMatrix(const Matrix4D* matrix);
int SetWorldMatrixFloat(const Matrix4F* matrix);
int SetViewMatrix(const Matrix4D* matrix);
int SetViewMatrixFloat(const Matrix4F* matrix);
int SetProjectionAdjustMatrix(const Matrix4D* matrix);
int SetProjectionMatrix(const Matrix4D* matrix);
int SetProjectionNearFar(double nearZ, double farZ);
int SetProjectionNearFarFloat(float nearZ, float farZ);
int SetPerspectiveFov(double angle);
int SetPerspectiveFovFloat(float angle);
int SetOrthoProjection(double size);
int SetProjectionMatrixDirect(double m00, double m01, double m02, double m03, double m10, double m11, double m12,
                              double m13, double m20, double m21, double m22, double m23, double m30, double m31,
                              double m32, double m33);
int SetProjectionMatrixDirectFloat(Matrix4F matrix);
int SetProjectionMatrixFloat(const Matrix4F* matrix);
int SetProjectionMatrixFromRecord(const Matrix4D* matrix);
int SetProjectionAspect(double factor);
int SetProjectionAspectFloat(float factor);
int RebuildProjectionMatrix();
// -1, with the camera and the view left as they were, when the target is
// the eye or the up vector is zero or lies along the view.
int SetCameraPositionTargetUp(Vector3D eye, Vector3D target, Vector3D up);
int SetCameraPositionTargetUpFloat(Vector3F eye, Vector3F target, Vector3F up);
int SetCameraScreenCenter(double x, double y);
int SetupDefaultCamera();
// The camera part of SetupDefaultCamera for a target of this size (the
// draw-target change has set the draw area itself).
int ResetCameraForTarget(int width, int height);
int ComputeCameraAngles();
int UpdateViewFrustum();
Vector3D* TransformPointToScreen(Vector3D* out, Vector3D point);
Vector3D* TransformScreenToWorld(Vector3D* out, Vector3D point);
int IsBoxOutsideFrustum(const Vector3F corners[8]);
void Begin3DDrawing();
int ApplyWorldMatrixDirect(const Matrix4F* matrix);
int ApplyTextureTransformDirect(int use, const Matrix4F* matrix, int stage);
int Apply3DRenderState();

// The camera's near and far distances and the projection in effect, as the
// GPU filters read them.
int GetCameraProjectionForFilters(double* nearZ, double* farZ, Matrix4F* projection);

// 3D render switches.
int SetCullMode(int mode);
int SetTextureAddressMode(int modeU, int modeV, int stage);
int EnableFog(int flag);
int SetFogMode(int mode);
int SetFogColor(int color);
int SetFogStartEnd(float start, float end);

// Lights and material.
int EnableLighting(int flag);
int CreateLight();
int CreateDirectionalLight(Vector3F direction);
LightRecord* GetLightRecord(int handle);
int EnableLightRecord(int handle);
int DeleteLight(int handle);
int DeleteAllLightsExceptDefault();
int ApplyLightsToDevice();

// After a back end has created its device again: the stored world, view,
// adjustment and projection matrices go to the new device, and the next
// light upload re-sends every light. `lighting` also re-sends the lighting
// switch (the Direct3D 11 back end).
int ResendTransformsToDevice(int lighting);

// The 3D half of ResetDrawState: the default light, identity matrices and
// the projection, material and adjustment defaults. Overwrites the matrices
// the camera reset of the 2D half has just set, without sending them.
int Reset3DDrawState();
// The zeroing of the 2D half: the transform state from its first field
// through the user shader selections, the camera and the shadow-map state.
int Clear3DDrawState();

} // namespace DuZiz
