// Stand-in until the 3D front end (frustum test, double-matrix setting, shadow-map draw flag, movie graphs of the shader textures) lands; the lead removes this file at merge.
// Each keeps the least the model module needs.
// Main thread only.
#pragma once
#include "core/math_helpers.h"

namespace DuZiz {

// Graphics setting: non-zero keeps frame matrices in doubles. Never set.
extern int UseDoubleMatrices;
// Set while a shadow map is the draw target. Never set here.
extern int ShadowMapDrawActive;
// 1 when all eight corners lie outside one plane of the view frustum.
// Without a frustum (the stand-in has none) nothing lies outside: 0.
int IsBoxOutsideFrustum(const Vector3F corners[8]);
// Advances the movies of the user shader textures; none are bound here.
int UpdateAllMovieGraphs();

} // namespace DuZiz
