#include "graphics/soft/draw_state.h"

namespace DuZiz {

MemImgDrawSettings MemImgDrawState;
int MemImgMulTable[256][256];
uint8_t MemImgBorderTable[256];

namespace {

// Rows of 512 so that a row is a shift away and a signed difference indexes
// it from the centre (index 256); index 0 is not used.
int MemImgDeltaTable[256][512];

int ClampByte(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

} // namespace

const int* MemImg_DeltaRow(int p) { return &MemImgDeltaTable[ClampByte(p)][256]; }

int MemImg_BuildTables() {
    for (int p = 0; p < 256; ++p) {
        int sum = -255 * p;
        for (int d = -255; d <= 255; ++d, sum += p) MemImgDeltaTable[p][256 + d] = sum / 255;   // C++ division truncates toward zero
    }
    for (int a = 0; a < 256; ++a) {
        int sum = 0;
        for (int b = 0; b < 256; ++b, sum += a) MemImgMulTable[a][b] = sum / 255;
    }
    return 0;
}

int MemImg_SetDefaultColorType(int type) {
    MemImgDrawState.defaultColorType = type;
    return 0;
}

int MemImg_SetDrawArea(const IntRect* rect) {
    MemImgDrawState.drawArea = *rect;
    return 0;
}

int MemImg_SetBlendMode(int mode, int param) {
    MemImgDrawState.blendMode = mode;
    MemImgDrawState.blendParam = ClampByte(param);
    return 0;
}

int MemImg_SetDrawBright(uint32_t colour) {
    MemImgDrawState.bright = colour;
    return 0;
}

void MemImg_SetBlendGraphBorder(int param, int range) {
    param = ClampByte(param);
    range = ClampByte(range);
    int q = 65536 / (range + 1);
    int a = param * (q + 256) / 256;
    int offset = 256 - a;
    for (int i = 0; i < 256; ++i) MemImgBorderTable[i] = uint8_t(ClampByte(i * 256 / (range + 1) + offset));
}

} // namespace DuZiz
