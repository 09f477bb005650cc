// What the map display (tile layers, panorama, fog, character sprites)
// calls of the graphic cache, the screen mask and the 2D front end, in one
// replaceable table, so that a test can record the drawing calls a map
// produces. The defaults call the engine's graphic cache and the library.
// Main thread only.
#pragma once
#include "graphics/draw/draw_graph.h"
#include <string>
#include <vector>

struct MapViewGraphics {
    // The graphic cache: load once per name; an entry is the whole image's
    // graph followed by its pieces row by row.
    bool (*loadGraphic)(int first, int second, int sizeInPixels, const std::string& name);
    int (*findGraphic)(const std::string& name);            // entry index, -1 when not cached
    const std::vector<int>* (*graphicEntry)(int index);    // null outside the cache
    int (*graphicCount)();
    // The screen mask: the in-use flag and the per-item switch.
    int (*maskInUse)();
    void (*setMaskEnabled)(int mode);
    // The front end.
    int (*querySize)(int graph, int* width, int* height);
    int (*createSubGraph)(int x, int y, int width, int height, int graph);
    void (*deleteGraph)(int graph);
    void (*drawAt)(int x, int y, int graph, int transparent);
    void (*drawStretched)(int x1, int y1, int x2, int y2, int graph, int transparent);
    void (*drawStretchedFloat)(float x1, float y1, float x2, float y2, int graph, int transparent);
    void (*drawRect)(int x, int y, int srcX, int srcY, int width, int height, int graph, int transparent);
    void (*setDrawBlend)(int mode, int parameter);
    void (*getDrawBlend)(int* mode, int* parameter);
    // The rectangle drawing is clipped to (right and bottom exclusive).
    void (*drawArea)(int* left, int* top, int* right, int* bottom);
    void (*setDrawColorScale)(int r, int g, int b);
    // The screen tone's draw brightness set again (after a sprite's flash).
    void (*restoreToneBrightness)();
    // What drawAt(x, y, graph, transparent) would do now: 1 it hides
    // everything under its rectangle, 2 the same and transparent 0 would
    // draw the same picture, 0 it only writes pixels, -1 it may do more or
    // cannot tell. Without examinePixels 1 and 2 are not told apart from 0
    // (no pixel is read).
    int (*drawCoverage)(int graph, int transparent, int examinePixels);
    // What a draw of `graph` puts down (equal stamps, equal pixels); -1
    // when that cannot be told.
    int (*pixelStamp)(int graph, DuZiz::GraphPixelStamp* out);
    // The draw area's pixels kept, and written back as kept (-1 refused).
    int (*keepDrawArea)(DuZiz::DrawAreaPixels* out);
    int (*putBackDrawArea)(const DuZiz::DrawAreaPixels& kept);
};

extern MapViewGraphics g_MapViewGraphics;
const MapViewGraphics& DefaultMapViewGraphics();

// The cache entry's handle k of `index`, -1 when there is none.
int CachedGraphicHandle(int index, int k);
// The number of handles of entry `index` (0 when there is none).
int CachedGraphicHandleCount(int index);
