// Stand-in until the shadow-map draw flag lands; the lead removes this file at merge.
// Main thread only.
#pragma once
#include "core/math_helpers.h"
#include "graphics/graph/movie_graph.h"
#include "graphics/three_d/transform3d.h"

namespace DuZiz {

// Set while a shadow map is the draw target. Never set here.
extern int ShadowMapDrawActive;

} // namespace DuZiz
