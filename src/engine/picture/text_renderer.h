// The text renderer the engine installs once the library runs: glyphs are
// measured and drawn with the engine's font table (engine_fonts.h), icons
// come from its icon images and inline images from the graphic cache
// (graphic_cache.h). Main thread only.
#pragma once
#include "engine/picture/text_layout.h"

// A renderer whose glyph entries use the library's font functions, with
// the text settings of the basic game data.
TextRenderer LibraryTextRenderer();
// Gives the installed renderer the text settings of the basic game data
// (character and line spacing, the default sampling); the title step calls
// it after it has read Game.dat again.
void ApplyGameTextSettings();
// The font handle of the engine's font table for these settings, made
// when missing; -1 when the font system cannot make it.
int TextRendererFont(int slot, int size, int edgeWidth, int smoothing);
