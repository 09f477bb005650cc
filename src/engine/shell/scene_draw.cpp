// Drawing of a frame: the map scene (panorama, tile layers, characters and
// pictures in their bands, fog), the screen tone, the pictures above the
// map, the windows, the flash, the transition, the text-input boxes and the
// information line. Every drawing call goes through g_SceneModules.
#include "data/game_dat.h"
#include "engine/map/game_character.h"
#include "engine/map/game_map_state.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/game_scene.h"
#include "engine/shell/scene_modules.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include <algorithm>

namespace {

constexpr int kBlendNone = 0;
constexpr int kBlendAlpha = 1;
constexpr int kBlendAdd = 2;
constexpr int kFilterNearest = 0;
constexpr int kFilterBilinear = 1;
constexpr int kFilterAnisotropic = 2;
constexpr const char* kMapScreenshotName = "<MAP_SCREENSHOT>";

DrawOrderView CurrentDrawOrderView() {
    DrawOrderView v;
    v.tileSize = TileSize;
    v.chipSize = g_BasicGameData.bytes.empty() ? TileSize : g_BasicGameData.bytes[0];
    v.screenHeight = ScreenHeight;
    v.screenScale = ScreenScale;
    v.displayY = g_MapState.displayY;
    v.mapHeight = g_MapState.GetHeight();
    v.loopsVertically = g_MapState.loopY;
    v.zoomPercent = g_MapState.zoom.currentPercent;
    // What the tile pass just drew: a view zoomed out reaches rows above
    // the screen, and the sprites stand there.
    const int32_t* range = g_EngineState.visibleRange;
    v.zoomTopOffset = range[0] != -99999 ? range[2] : 0;
    v.loopTop = ScreenLowerBound();
    return v;
}

int Clamp255(int c) { return std::clamp(c, 0, 255); }

} // namespace

void Game_Scene::DrawFrame() {
    const SceneModules& m = g_SceneModules;
    const Game_SystemState& s = g_SystemState;
    m.drawScreenEffect(0);
    // What the clear and the panorama would leave may all be covered by the
    // first tile pass; it is asked before either.
    const int hiddenByTiles = !MapHidden && s.mapDisplayShown ? m.firstTilePassHides() : 0;
    m.clearDrawTarget(hiddenByTiles);
    m.setTextureFilter(0);
    if (!MapHidden) {
        m.drawScreenTone(0, nullptr);
        if (s.mapDisplayShown) {
            Draw(hiddenByTiles);
        } else {
            m.setDrawBlend(kBlendNone, 255);
            m.drawCapturedScreen();
        }
        m.drawScreenTone(1, nullptr);
        m.setDrawColorScale(255, 255, 255);
        m.setTextureFilter(ScreenTextureFilter);
        m.setDrawBlend(kBlendAdd, 255);
        m.drawBox(0, 0, 1, 1, 0);
        m.setDrawBlend(kBlendNone, 255);
        m.drawScreenEffect(1);
        // The map as drawn so far is what "<MAP_SCREENSHOT>" pictures show.
        if (m.captureMapScreen() == 1) m.reloadImagesOfFile(kMapScreenshotName);
        m.drawPictureBand(0);
        m.setDrawColorScale(255, 255, 255);
        m.drawMessageWindow();
        m.drawChoiceWindow();
        m.drawPictureBand(1);
        m.setTextureFilter(0);
        const int c = s.flashFramesLeft, total = s.flashFramesTotal;
        if (c > 0 && total > 0) {
            m.setDrawBlend(kBlendAlpha, c * 255 / total);
            const int colour = (Clamp255(s.flashColor[0]) << 16) | (Clamp255(s.flashColor[1]) << 8) |
                               Clamp255(s.flashColor[2]);
            m.drawBox(0, 0, ScreenWidth, ScreenHeight, colour);
            m.setDrawBlend(kBlendNone, 255);
        }
        m.drawScreenTransition();
        m.drawTextInputBoxes();
    } else {
        m.drawScreenTransition();
    }
    m.drawInfoLine();
    m.drawScreenEffect(2);
}

void Game_Scene::Draw(int hiddenByTiles) {
    const SceneModules& m = g_SceneModules;
    m.drawScreenTone(0, nullptr);
    m.drawPanorama(hiddenByTiles);
    m.drawPictureBand(-2);   // pictures numbered -100,000 or less
    m.disableMaskScreen();
    // Smooth drawing places the tiles at fractions of a pixel: they are
    // sampled between texels there.
    const bool smooth = g_SystemState.smoothDrawing == 1;
    m.drawScreenTone(0, nullptr);
    m.setTextureFilter(smooth ? kFilterAnisotropic : kFilterNearest);
    g_EngineState.visibleRange[0] = -99999;   // the tile passes compute it anew
    m.drawTileLayers(0, -1);
    m.setTextureFilter(ScreenTextureFilter);
    m.drawPictureBand(-1);   // pictures numbered -99,999 to -1
    m.disableMaskScreen();
    m.setTextureFilter(smooth ? kFilterBilinear : kFilterNearest);

    m.drawScreenTone(0, nullptr);
    SceneCharacters characters;
    m.gatherDrawCharacters(characters);
    const DrawOrderView view = CurrentDrawOrderView();
    DrawOrder.SetChipSize(view.chipSize);
    DrawOrder.Build(view, characters);
    int tone[3] = {255, 255, 255};
    m.drawScreenTone(0, tone);
    const int32_t scroll = NormalizedDrawScroll(view);
    for (;;) {
        m.setDrawColorScale(tone[0], tone[1], tone[2]);
        const int code = DrawOrder.Next(scroll);
        if (code == kDrawCodeEnd) break;
        if (code >= 0 || (code <= kDrawCodePlayer && code >= kDrawCodeFirstFollower - 4))
            m.drawCharacterSprite(code);
        else if (code <= -20)
            m.drawTileLayers(1, kDrawCodeTileRowBase - code);
    }
    m.drawTileLayers(2, -1);
    m.drawFog();
}
