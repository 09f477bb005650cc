// Stand-in until the double-matrix setting, the shadow-map draw flag and the movie graphs of the shader textures land; the lead removes this file at merge.
// Each keeps the least the model module needs.
// Main thread only.
#pragma once
#include "core/math_helpers.h"
#include "graphics/three_d/transform3d.h"

namespace DuZiz {

// Graphics setting: non-zero keeps frame matrices in doubles. Never set.
extern int UseDoubleMatrices;
// Set while a shadow map is the draw target. Never set here.
extern int ShadowMapDrawActive;
// Advances the movies of the user shader textures; none are bound here.
int UpdateAllMovieGraphs();

} // namespace DuZiz
