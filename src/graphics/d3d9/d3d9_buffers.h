// The Direct3D 9 side of the front end's vertex- and index-buffer handles
// and shadow maps: the device buffer of a handle (created in the default
// pool, write-only, refilled from the handle's system copy after a reset),
// its upload, the shadow map's texture, surface and depth surface, and
// the release and re-creation of all of them around a device reset. Also
// the vertex declarations a user vertex list is drawn with.
//
// A handle's device object sits in its record's device area. Creation
// failures are logged and give -1 (a buffer of an unknown format kind
// gives -1 silently); without mixed vertex processing or vertex shader
// 2.0 no device buffer is made and creation gives 0. Uploads into a
// buffer without a device object copy nothing and give 0; a range outside
// the buffer is refused with -1.
// Main thread only.
#pragma once
#include <d3d9.h>

namespace DuZiz {

struct BufferRecord;
struct ShadowMapRecord;
struct D3D9ShadowMapObjects;

IDirect3DResource9* Graphics_D3D9_BufferObject(const BufferRecord* record);
int Graphics_D3D9_VertexBuffer_CreateObject(void* record, int reupload);
int Graphics_D3D9_IndexBuffer_CreateObject(void* record, int reupload);
int Graphics_D3D9_Buffer_ReleaseObject(void* record);
// -1 when the lock fails (logged).
int Graphics_D3D9_UploadVertexBuffer(void* record, int first, const void* data, int count);
int Graphics_D3D9_UploadIndexBuffer(void* record, int first, const void* data, int count);

// The shadow map's device part, or null.
D3D9ShadowMapObjects* Graphics_D3D9_ShadowMapObjects(ShadowMapRecord* record);
// The square texture's side is the larger of the map's width and height.
int Graphics_D3D9_CreateShadowMap(void* record);
int Graphics_D3D9_ReleaseShadowMap(void* record);

// Around a device reset (after the graphs, before the shaders).
int Graphics_D3D9_ReleaseHandleBuffers();
int Graphics_D3D9_RestoreHandleBuffers();

// The declaration of a user vertex list by vertex format id (0-11), null
// for another index or before the declarations exist.
IDirect3DVertexDeclaration9* Graphics_D3D9_UserVertexDeclaration(int index);

} // namespace DuZiz
