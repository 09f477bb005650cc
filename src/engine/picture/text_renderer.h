// The text renderer the engine installs once the library runs: glyphs are
// measured and drawn with the library's fonts, one font handle per slot,
// pixel size, edge width and smoothing kind, made on first use in the
// library's default face. Icons and inline images keep the entries of
// DefaultTextRenderer. Main thread only.
#pragma once
#include "engine/picture/text_layout.h"

// A renderer whose glyph entries use the library's font functions.
TextRenderer LibraryTextRenderer();
// The font handle for these settings, made when missing; -1 when the font
// system cannot make it.
int TextRendererFont(int slot, int size, int edgeWidth, int smoothing);
// Deletes the handles the renderer made.
void ReleaseTextRendererFonts();
