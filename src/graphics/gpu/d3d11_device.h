// The first step of the Direct3D 11 back end's start: the DXGI factory, the
// adapter list (with its log), the device on the adapter that shows the
// window, the main swap chain, the device capability words of the graphics
// system state, and the probe that picks a DXGI format for every library
// texture-format index (`D3D11TextureFormatTable`), the three depth-format
// sets and the screen format, each choice logged. Also the table that
// describes the DXGI colour formats of the back end as `ColorFormat`
// records.
// An unsupported format is never an error: the row takes its fallback or 0.
// Main thread only.
#pragma once
#include <windows.h>
#include <d3d11.h>
#include "graphics/base_image.h"

namespace DuZiz {

struct TextureFormatRequest;

constexpr int kD3D11TextureFormatCount = 51;
extern int D3D11TextureFormatTable[kD3D11TextureFormatCount];

// Depth sets for 16-, 24- and 32-bit depth.
struct D3D11DepthFormatSet {
    DXGI_FORMAT texture;        // the depth texture
    DXGI_FORMAT shaderView;     // a shader view of it
    DXGI_FORMAT depthView;      // its depth-stencil view
};
extern D3D11DepthFormatSet g_D3D11DepthFormats[3];
extern int g_D3D11ScreenFormat;   // always R8G8B8A8_UNORM
// The back end's device-lost counter, cleared by device creation and shutdown.
extern int g_D3D11DeviceLostCount;

// 0, or -1 when the factory, the adapter list, the device or the main swap
// chain cannot be made (the failing step has logged why).
int Graphics_D3D11_Device_Create();
// Lists the adapters and their outputs once per process (later calls
// return 0 at once). Without a factory it loads dxgi.dll and makes one
// itself, releasing both at the end. -1 when DXGI cannot be had.
int Graphics_D3D11_EnumerateAdapters();
// Forgets the adapter list so that the next enumeration lists again.
void Graphics_D3D11_ForgetAdapters();

// Writes the device capability words for a feature level; a level outside
// 9_1 ... 11_1 keeps the words as they were.
void Graphics_D3D11_WriteCapabilityWords(int featureLevel);

// The probe over a support query (the device's CheckFormatSupport, or a
// fake): fills the texture-format table, the depth sets and the screen
// format and logs each choice. `screenColorBits` picks index 49.
using D3D11FormatSupportQuery = HRESULT (*)(DXGI_FORMAT format, UINT* support);
void Graphics_D3D11_ProbeFormats(D3D11FormatSupportQuery query, int screenColorBits);

// The `ColorFormat` of one of the 17 DXGI formats the back end describes;
// null for any other.
const ColorFormat* Graphics_D3D11_GetColorFormatOfDxgiFormat(int dxgiFormat);

// For the image's block kind (and the alpha image's when alphaKind >= 0)
// writes 1 when it must be expanded before upload, else 0. Either output
// may be null. Returns 0.
int Graphics_D3D11_CheckCompressedImageConversion(const TextureFormatRequest* request, int kind, int* convert,
                                                  int alphaKind, int* alphaConvert);

// The name of a DXGI format as the log writes it ("DXGI_FORMAT_R8G8B8A8_UNORM").
const wchar_t* GetDxgiFormatName(int format);
const wchar_t* GetD3DFeatureLevelName(int level);

} // namespace DuZiz
