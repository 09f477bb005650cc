/*
 * Binds the map display's drawing table to the engine's cache, screen mask and draw library,
 * mostly through captureless lambdas that turn into plain function pointers. The table exists
 * twice: a constant set, and a mutable copy that callers draw through and that can be swapped
 * entry by entry. The two handle lookups at the end read through the mutable copy, so they follow
 * a replaced cache too.
 */
#include "engine/map/map_view_graphics.h"
#include "engine/picture/graphic_cache.h"
#include "engine/picture/screen_mask.h"
#include "engine/state/game_system_state.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graph_handle.h"

namespace {

const MapViewGraphics kDefaults = {
    LoadGraphic,
    [](const std::string& name) {
        // A lookup with find leaves the index unchanged when the name is missing.
        auto it = g_GraphicCache.nameIndex.find(name);
        return it == g_GraphicCache.nameIndex.end() ? -1 : it->second;
    },
    [](int index) -> const std::vector<int>* {
        // The sign is tested before the cast, which would turn -1 into a huge index. The result
        // points into the cache itself, so don't hold it while entries change.
        if (index < 0 || size_t(index) >= g_GraphicCache.entries.size()) return nullptr;
        return &g_GraphicCache.entries[size_t(index)];
    },
    [] { return int(g_GraphicCache.entries.size()); },
    [] { return g_ScreenMask.MaskState == 1 ? 1 : 0; },
    [](int mode) { g_ScreenMask.SetEnabled(mode); },
    [](int graph, int* w, int* h) { return DuZiz::QueryGraphSize(graph, w, h); },
    [](int x, int y, int w, int h, int graph) { return DuZiz::CreateSubGraph(x, y, w, h, graph); },
    [](int graph) { DuZiz::DeleteGraph(graph); },
    [](int x, int y, int graph, int t) { DuZiz::DrawGraphAt(x, y, graph, t); },
    [](int x1, int y1, int x2, int y2, int graph, int t) { DuZiz::DrawGraphStretched(x1, y1, x2, y2, graph, t); },
    [](float x1, float y1, float x2, float y2, int graph, int t) {
        DuZiz::DrawGraphStretchedFloat(x1, y1, x2, y2, graph, t);
    },
    [](int x, int y, int sx, int sy, int w, int h, int graph, int t) {
        DuZiz::DrawGraphRect(x, y, sx, sy, w, h, graph, t);
    },
    [](int mode, int parameter) { DuZiz::SetDrawBlend(mode, parameter); },
    [](int* mode, int* parameter) { DuZiz::GetDrawBlend(mode, parameter); },
    [](int* left, int* top, int* right, int* bottom) {
        const DuZiz::IntRect* a = DuZiz::GetDrawArea();
        *left = a->left, *top = a->top, *right = a->right, *bottom = a->bottom;
    },
    [](int r, int g, int b) { DuZiz::SetDrawColorScale(r, g, b); },
    [] { g_SystemState.DrawScreenTone(false, nullptr); },
    [](int graph, int t, int examine) { return DuZiz::GraphDrawCoverage(graph, t, examine); },
    DuZiz::GetGraphPixelStamp,
    DuZiz::KeepDrawAreaPixels,
    DuZiz::PutBackDrawAreaPixels,
};

} // namespace

MapViewGraphics g_MapViewGraphics = kDefaults;
const MapViewGraphics& DefaultMapViewGraphics() { return kDefaults; }

// Handle 0 is the whole image and pieces start at 1: an image cut 2 by 2 has five handles, so k =
// 4 is the last piece and k = 5 gives -1.
int CachedGraphicHandle(int index, int k) {
    const std::vector<int>* e = g_MapViewGraphics.graphicEntry(index);
    if (!e || k < 0 || size_t(k) >= e->size()) return -1;
    return (*e)[size_t(k)];
}

// The whole image counts too, so 4 by 3 pieces give 13.
int CachedGraphicHandleCount(int index) {
    const std::vector<int>* e = g_MapViewGraphics.graphicEntry(index);
    return e ? int(e->size()) : 0;
}
