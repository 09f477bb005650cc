// The software renderer's one draw state (draw area, blend mode and
// parameter, bright colour, default colour type) and the three tables the
// pixel loops index instead of multiplying and dividing by 255.
//
// The graphics front end owns the settings the user sees and pushes each
// change in through the setters; every software draw reads the state once
// at its start. MemImg_BuildTables runs at every graphics start-up before
// anything is drawn.
//
// Bad input: the blend parameter and the two border values are clamped to
// 0..255 when set, since they index table rows. The draw area is stored as
// given; every draw intersects it with its destination image first.
// Threading: written and read on the drawing thread only, without locks.
#pragma once
#include "core/base_functions.h"
#include <cstdint>

namespace DuZiz {

struct MemImgDrawSettings {
    int defaultColorType;   // colour type CreatePlain uses for -1: 0 16-bit, 1 32-bit
    IntRect drawArea;       // right and bottom exclusive
    int blendMode;          // 0 copy, 1 alpha, 2 add, 3 subtract, 4 multiply, 10 inverted alpha, 11 weighted multiply
    int blendParam;         // 0..255
    uint32_t bright;        // 0x00RRGGBB; low 24 bits all set = no tint
};

extern MemImgDrawSettings MemImgDrawState;

// [a][b] = a * b / 255 rounded down.
extern int MemImgMulTable[256][256];
// Opacity (0..255) a blend-image byte gives; all 0 until the first
// MemImg_SetBlendGraphBorder.
extern uint8_t MemImgBorderTable[256];

// Centre of row p of MemImgDeltaTable (private to the draw state): index d
// (-255..255) holds p * d / 255 truncated toward zero. The table is
// reached only through this centre.
const int* MemImg_DeltaRow(int p);

int MemImg_BuildTables();
int MemImg_SetDefaultColorType(int type);
int MemImg_SetDrawArea(const IntRect* rect);
int MemImg_SetBlendMode(int mode, int param);
int MemImg_SetDrawBright(uint32_t colour);
// Rebuilds the border table: a ramp of width set by range (the larger, the
// softer) moved by param (0 makes every entry 255).
void MemImg_SetBlendGraphBorder(int param, int range);

} // namespace DuZiz
