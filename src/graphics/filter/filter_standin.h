// Stand-in until shadow-map handles and movie frames land; the lead removes this file at merge.
//
// No shadow map is ever valid, and advancing a movie does nothing.
// Main thread only.
#pragma once
#include "graphics/draw/mask_standin.h"
#include "graphics/filter/filter_types.h"

namespace DuZiz {

// Shadow maps: the size of a live shadow map (waiting for its load); -1
// for anything else.
int QueryShadowMapSize(int handle, int* width, int* height);
// Brings a movie to its current frame.
int AdvanceMovieFrame(int movie);

} // namespace DuZiz
