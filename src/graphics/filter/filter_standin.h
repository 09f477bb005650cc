// Stand-in until shadow-map handles land; the lead removes this file at merge.
//
// No shadow map is ever valid.
// Main thread only.
#pragma once
#include "core/base_functions.h"
#include "graphics/base_image.h"
#include "graphics/soft/memimg.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/gpu/gpu_mask.h"
#include "graphics/filter/filter_types.h"

namespace DuZiz {

} // namespace DuZiz
