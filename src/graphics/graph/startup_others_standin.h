// Stand-in until the font system, the mask screen and the render-target
// handles land; the lead removes this file at merge.
#pragma once

namespace DuZiz {

int InitFontSystem();
int TermFontSystem();
int RecreateAllFontHandles();
// The default font: its handle, whether a font handle lives, and the
// parameters and spacing that a screen-mode change carries over.
int QueryDefaultFontHandle();
int IsFontHandleValid(int handle);
int GetDefaultFontParams(wchar_t* faceName, int* size, int* thickness, int* fontType, int* charSet,
                         int* edgeSize, int* italic);
int SetDefaultFontParams(const wchar_t* faceName, int size, int thickness, int fontType, int charSet,
                         int edgeSize, int italic);
int GetDefaultFontCharSpacing();
int SetDefaultFontCharSpacing(int spacing);

int InitializeMask();
int TerminateMask();

int SetRenderTargetGraph(int index, int graph, int surface, int mipLevel);

} // namespace DuZiz
