// The Direct3D 11 side of the front end's shader handles: creating the
// device shader of a handle (vertex, pixel or geometry) from its compiled
// image, releasing it, and the release and re-creation of every handle's
// shader around a device restore. The device object sits in the first
// word of the record's device area.
// Creation logs the kind's message when the device refuses the image and
// leaves the record without an object; a stale handle gives -1 silently.
// Main thread, except creation with the from-load flag (its device calls
// go through the main-thread queue).
#pragma once
#include <d3d11.h>

namespace DuZiz {

struct ShaderRecord;

int Graphics_D3D11_CreateUserShader(int handle, int kind, const void* code, int size, int freeCode, int fromLoad);
int Graphics_D3D11_ReleaseUserShader(void* record);
// Null unless the record holds a device pixel shader.
ID3D11PixelShader* Graphics_D3D11_UserShaderPixelObject(const ShaderRecord* record);
int Graphics_D3D11_ReleaseAllUserShaders();
int Graphics_D3D11_RestoreAllUserShaders();

} // namespace DuZiz
