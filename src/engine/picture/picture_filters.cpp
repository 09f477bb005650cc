// The filtered image of one picture: a private copy of its image (a
// render-target copy, or in software mode a private load of its file) that
// the filters change in place. The shared image of the cache is never
// filtered or deleted here: when no private copy can be made, the filter
// changes nothing.
#include "data/path_utils.h"
#include "engine/picture/picture_commands.h"
#include "engine/picture/picture_graphics.h"
#include "engine/picture/picture_image_cache.h"
#include "engine/picture/picture_record.h"
#include "engine/shell/game_ini.h"
#include <algorithm>

// Shared with the cache's loader (picture_image_cache.cpp).
int OpenPictureImageGraph(std::string& path, std::string& name);
void CheckPictureDivisions(int& dx, int& dy, int width, int height);
std::vector<int32_t> CutPictureCells(int graph, int dx, int dy, int w, int h);

namespace {

int Clamp255(int v) { return std::clamp(v, 0, 255); }

} // namespace

void Game_ScreenPicture::ApplyFilter(const std::vector<int32_t>& op) {
    if (shapeKind >= 0 || isString) return;
    MakeFilterImage();
    if (filterGraph == -1) return;
    // An operation read from save data may be shorter than five values.
    auto at = [&](size_t i) { return i < op.size() ? op[i] : 0; };
    const int kind = at(0), p1 = at(1), p2 = at(2), p3 = at(3), p4 = at(4);
    const PictureGraphics& g = g_PictureGraphics;
    switch (kind) {
    case 0: g.filterGraph(graphHandle, 5, 0, ((p1 % 360) + 180) % 360 - 180, p2, p3, 0); break;
    case 1: g.filterGraph(graphHandle, 5, 1, p1, p2, p3, 0); break;
    case 2: {
        const int width = p1 <= 7 ? 8 : p1 <= 11 ? 16 : 32;
        const int64_t strength = int64_t(std::clamp(p1, 0, 16)) * (int64_t(p1) + 1) * 10;
        g.filterGraph(graphHandle, 1, width, int(std::min<int64_t>(strength, INT32_MAX)), 0, 0, 0);
        break;
    }
    case 3: g.filterGraph(graphHandle, 6, 0, 0, 0, 0, 0); break;
    case 5: g.filterGraph(graphHandle, 7, Clamp255(p1), Clamp255(p2), 100, Clamp255(p3), Clamp255(p4)); break;
    default: break;
    }
}

void Game_ScreenPicture::MakeFilterImage() {
    if (filterGraph != -1) return;
    const int dx = isShape ? 3 : divisionsX, dy = isShape ? 3 : divisionsY;
    const bool soft = g_GameIni.SoftModeFlag == 1;
    const PictureGraphics& g = g_PictureGraphics;
    if (!soft || captureSource >= 1 || shapeKind >= 0) {
        const int target = g.getDrawTarget();
        const int copy = g.createRenderTarget(imageWidth, imageHeight, soft ? 0 : 1);
        if (copy == -1) return;
        filterGraph = copy;
        g.setDrawTarget(filterGraph);
        g.setDrawBlend(0, 255);
        g.setDrawColorScale(255, 255, 255);
        g.drawGraphAt(0, 0, graphHandle, 1);
        g.setDrawTarget(target);
        savedGraphHandle = graphHandle;
        savedCellHandles = cellHandles[0];
        graphHandle = filterGraph;
        cellHandles[0].clear();
        if (cutEnabled) cellHandles[0].push_back(g.createSubGraph(0, 0, imageWidth, imageHeight, filterGraph));
        else if (dx > imageWidth || dy > imageHeight)
            // Counts above the image size gave the shared image one whole
            // cell (a later show of those counts shares it): so does the copy.
            cellHandles[0] = CutPictureCells(filterGraph, 1, 1, cellWidth, cellHeight);
        else
            cellHandles[0] = CutPictureCells(filterGraph, dx, dy, cellWidth, cellHeight);
        return;
    }
    const int32_t shared = graphHandle;
    const std::vector<int32_t> sharedCells = cellHandles[0];
    if (!LoadPrivateImage(dx, dy, sourceName)) return;   // shows the shared image unfiltered
    // The private load installs whole cells; a cut picture keeps its cut's size.
    ClampPictureCut(*this);
    savedGraphHandle = shared;
    savedCellHandles = sharedCells;
    filterGraph = graphHandle;
}

void Game_ScreenPicture::RemoveFilters() {
    if (filterGraph == -1) return;
    const PictureGraphics& g = g_PictureGraphics;
    for (int32_t cell : cellHandles[0]) g.closeHandle(cell);
    g.closeHandle(filterGraph);
    graphHandle = savedGraphHandle;
    cellHandles[0] = savedCellHandles;
    savedCellHandles.clear();
    filterGraph = savedGraphHandle = -1;
    filterOps.clear();
}

bool Game_ScreenPicture::LoadPrivateImage(int dx, int dy, std::string name) {
    std::string path = FormPictureImagePath(name);
    const int graph = OpenPictureImageGraph(path, name);
    if (graph == -1) return false;
    int w = 0, h = 0;
    g_PictureGraphics.graphSize(graph, &w, &h);
    CheckPictureDivisions(dx, dy, w, h);
    const int cw = w / std::max(dx, 1), ch = h / std::max(dy, 1);
    graphHandle = graph;
    cellHandles[1] = cellHandles[0];
    cellHandles[0] = CutPictureCells(graph, dx, dy, cw, ch);
    cellWidthFrom = cellWidth;
    cellHeightFrom = cellHeight;
    imageWidth = w;
    imageHeight = h;
    cellWidth = cw;
    cellHeight = ch;
    isMovie = IsMovieFileName(path) ? 1 : 0;
    shapeKind = -1;
    shapeFilled = 1;
    divisionsX = dx;
    divisionsY = dy;
    return true;
}
