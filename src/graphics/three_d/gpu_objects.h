// The device-object handles the graphics front end keeps beside graphs:
// shaders, shader constant buffers, vertex buffers, index buffers and shadow maps
// (their records, create and delete steps), the user shader selections and
// the 16 texture slots the user shaders sample, the extra render targets
// 1 to 7 (`SetRenderTargetGraph`), the API version query and three
// growable work buffers that the back ends borrow for circle drawing.
//
// Callers: graphics start-up and shut-down (registration, deletions, work
// buffers), the device restore (render targets), the GPU filters (user
// pixel shader and shader texture slots), the back ends (records, work
// buffers, buffer re-uploads) and the model module (shadow-map use slots).
//
// Bad handles give -1 (null from the record getters) and change nothing;
// nothing here logs (the back ends log their own failures). A buffer's
// element size and count are fixed by its set-up step; an upload of more
// elements than it holds is refused. Render-target indices are checked
// against the device's number of simultaneous render targets.
// Main thread only.
#pragma once
#include "core/handle_manager.h"
#include "core/math_helpers.h"
#include "graphics/three_d/transform3d.h"

namespace DuZiz {

// Shaders (handle type 12). The back end that creates the device shader
// keeps a copy of the compiled image with its kind and size; its device
// object lives in the area at the end of the record.
struct ShaderRecord {
    HandleHeader header;
    int kind;                 // 0 vertex, 1 pixel, 2 geometry
    void* code;               // the back end's tracked copy of the image
    int codeSize;             // bytes
    void* device;             // points at deviceArea
    void* deviceArea[4];
};

// Vertex and index buffers (handle types 15 and 16).
struct BufferRecord {
    HandleHeader header;
    int elementType;          // read by the back ends
    int elementSize;          // bytes
    int elementCount;
    void* systemCopy;
    void* device;             // points at deviceArea
    void* deviceArea[4];
};

// Shader constant buffers (handle type 19).
struct ConstantBufferRecord {
    HandleHeader header;
    int size;                 // bytes
    void* systemCopy;
    void* device;             // points at deviceArea
    void* deviceArea[4];
};

struct ShadowMapRecord {
    HandleHeader header;
    int areaChosen;
    Vector3F chosenCorners[8];
    Vector3F corners[8];
    int width, height;        // -1 until the map's size is set
    int drawingActive;
    Matrix4F view, projection, viewProjection;
    float depthBias;
    int blur;
    float secondDepth;
    Vector3F lightDirection;
    Matrix4F lightMatrix;     // its 3 x 3 part is the light's rotation, as in `view`
    int savedTargets[8], savedSurfaces[8], savedMipLevels[8];
    // The drawing state the pass replaced.
    int savedMask, savedFog;
    CameraState savedCamera;
    Matrix4D savedView;
    int savedKind;
    double savedNear, savedFar, savedAspect, savedFov, savedOrtho;
    Matrix4D savedProjectionSource, savedProjection;
    int depthBits;            // 16 or 32
    int floatFormat;          // 1: the colour texture holds floats
    int formatIndex, depthFormatIndex;   // chosen by the back end
    void* device;             // points at deviceArea
    void* deviceArea[8];
};

int RegisterGpuObjectHandleTypes();
int UnregisterGpuObjectHandleTypes();

int GetGraphicsApiVersionCode();

// Shader handles. The image must stay valid until a creation with the
// asynchronous flag has run. -1 without a device or programmable shaders,
// or when the back end refuses the image (no handle is left behind).
int CreateShaderFromMemoryImage(int kind, const void* image, int size, int ignored, int async);
int AddShaderHandle(int async);
int CreateShaderCore(int handle, int kind, const void* image, int size, int freeImage, int fromLoad);
// Null for anything but a live shader (a pending load is waited for).
ShaderRecord* GetShaderRecord(int handle);
int DeleteAllShaders();
// Calls `visit` for every live shader record (pending loads waited for);
// the back ends release and re-create device shaders with it. 0.
int ForEachShaderRecord(void (*visit)(ShaderRecord* record));

// User shaders and their texture slots.
int SelectUserVertexShader(int handle);
int SelectUserPixelShader(int handle);
int ResetUserGeometryShader();
int SetShaderTextureGraph(int slot, int handle);

int SetRenderTargetGraph(int index, int handle, int surface, int mipLevel);

// Buffers. The set-up step gives a created buffer handle its element type,
// size and count and a zeroed system copy; 0 or -1.
int SetupBufferRecord(int handle, int elementType, int elementSize, int elementCount);
BufferRecord* GetBufferRecord(int handle);
int UploadVertexBufferData(int handle, const void* source, int count);
int UploadIndexBufferData(int handle, const void* source, int count);
int DeleteAllVertexBuffers();
int DeleteAllIndexBuffers();
// Visits every live buffer of the type (15 or 16), pending loads waited
// for; the back ends release and re-create device buffers with it. 0.
int ForEachBufferRecord(int type, void (*visit)(BufferRecord* record));
// The set-up step of a created constant-buffer handle: its size in bytes
// (a multiple of 16) and the back end's device buffer; 0 or -1.
int SetupConstantBufferRecord(int handle, int size);
ConstantBufferRecord* GetConstantBufferRecord(int handle);
int ForEachConstantBufferRecord(void (*visit)(ConstantBufferRecord* record));
int DeleteAllShaderConstantBuffers();

// Shadow maps.
ShadowMapRecord* GetShadowMapRecord(int handle);
// The size of a live shadow map; -1 for anything else.
int QueryShadowMapSize(int handle, int* width, int* height);
// The set-up step of a created shadow-map handle: its size, depth bits
// (16 or 32) and float switch, then the back end's device objects. -1 for
// a bad handle, a size below 1 or the back end's refusal (the size is then
// left at -1).
int SetupShadowMapRecord(int handle, int width, int height, int depthBits, int floatFormat);
int ForEachShadowMapRecord(void (*visit)(ShadowMapRecord* record));
int ReleaseShadowMapTextures(ShadowMapRecord* record);
// The live shadow map in use slot 0-2, or null for an empty slot or a
// handle that is gone (its pending load waited for).
ShadowMapRecord* GetShadowMapInUseSlot(int slot);
// The light switches of a use slot that the back ends upload: 1.0 for each
// of the first three enabled lights, 0.0 where that light's shadow-map flag
// for the slot is set (the light does not use the slot's map). 0.
int GetShadowMapLightSwitches(int slot, float out[3]);
int SetupShadowMapMatrices(ShadowMapRecord* record);
int ApplyShadowMapMatrices();
int ApplyShadowMapParameters();

// Work buffers: slot 0-2; a block never shrinks.
int GrowTempBuffer(int slot, int bytes);
void* GetTempBuffer(int slot);
int FreeTempBuffers();

} // namespace DuZiz
