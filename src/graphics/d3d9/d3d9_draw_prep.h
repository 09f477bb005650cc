// Draw preparation of the Direct3D 9 back end: before a drawing operation
// writes vertices, the device's cached states are brought into line with
// the front end's draw state for the kind of primitive it draws, described
// by one flag word (bits below). Every state goes through the state cache,
// which sends only what changed.
// Calling rule: prepare when the front end's or the back end's
// states-changed flag is set or the flag word differs from the last one
// (opening a scene forgets the last word).
// Main thread only.
#pragma once

namespace DuZiz {

enum D3D9DrawPrepFlags : int {
    kD3D9PrepTransparent = 0x1,
    kD3D9PrepAlphaTestWithFilter = 0x2,
    kD3D9PrepGouraud = 0x8,
    kD3D9PrepVertexColour = 0x20,
    kD3D9PrepVertexAlpha = 0x40,
    kD3D9PrepFog = 0x80,
    kD3D9PrepNoBlendSetup = 0x100,
    kD3D9PrepLighting = 0x200,
    kD3D9PrepSpecular = 0x400,
    kD3D9PrepDepth3D = 0x800,
    kD3D9PrepTextureAddress = 0x1000,
    kD3D9PrepKeepShaders = 0x2000,
    kD3D9PrepCull = 0x4000,
    kD3D9PrepTextured = 0x8000,
    kD3D9PrepTextureHasAlpha = 0x10000,
    kD3D9PrepTextureAlphaTest = 0x20000,
};

int Graphics_D3D9_PrepareDraw(int flags);
// Prepares when the calling rule asks for it; 1 when it prepared.
int Graphics_D3D9_PrepareDrawIfNeeded(int flags);
// The Direct3D 9 side of re-applying the draw states after a frame.
int Graphics_D3D9_ReapplyDeviceStates();

} // namespace DuZiz
