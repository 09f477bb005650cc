// Stand-in until the font system, the mask screen and the render-target
// handles land; the lead removes this file at merge.
#include "graphics/graph/startup_others_standin.h"
#include <cwchar>

namespace DuZiz {

namespace {
struct DefaultFont {
    wchar_t face[64];
    int size = -1, thickness = -1, fontType = -1, charSet = -1, edgeSize = -1, italic = 0;
    int spacing = 0;
};
DefaultFont g_font;
} // namespace

int InitFontSystem() { return 0; }
int TermFontSystem() { return 0; }
int RecreateAllFontHandles() { return 0; }
int QueryDefaultFontHandle() { return -1; }
int IsFontHandleValid(int) { return 0; }

int GetDefaultFontParams(wchar_t* faceName, int* size, int* thickness, int* fontType, int* charSet,
                         int* edgeSize, int* italic) {
    if (faceName) std::wcscpy(faceName, g_font.face);
    if (size) *size = g_font.size;
    if (thickness) *thickness = g_font.thickness;
    if (fontType) *fontType = g_font.fontType;
    if (charSet) *charSet = g_font.charSet;
    if (edgeSize) *edgeSize = g_font.edgeSize;
    if (italic) *italic = g_font.italic;
    return 0;
}

int SetDefaultFontParams(const wchar_t* faceName, int size, int thickness, int fontType, int charSet,
                         int edgeSize, int italic) {
    std::wcsncpy(g_font.face, faceName ? faceName : L"", 63);
    g_font.face[63] = 0;
    g_font.size = size;
    g_font.thickness = thickness;
    g_font.fontType = fontType;
    g_font.charSet = charSet;
    g_font.edgeSize = edgeSize;
    g_font.italic = italic;
    return 0;
}

int GetDefaultFontCharSpacing() { return g_font.spacing; }
int SetDefaultFontCharSpacing(int spacing) {
    g_font.spacing = spacing;
    return 0;
}

int InitializeMask() { return 0; }
int TerminateMask() { return 0; }

int SetRenderTargetGraph(int, int, int, int) { return 0; }

} // namespace DuZiz
