// Stand-in until the picture move and erase commands, the screen mask, the debug text commands, the text-code conversion, the pixel shift of characters and the sprite reload land; the lead removes this file at merge.
#include "engine/interpreter/interpcmds_standin.h"
#include "engine/map/game_character.h"
#include "engine/picture/picture_record.h"
#include "engine/state/game_engine_state.h"

std::set<int32_t> PictureWatchSet;
int DebugLogChanged = 0;

std::string ConvertTextCodesToTags(const std::string& text) { return text; }

namespace ScreenMask {
void Clear() {}
void Fill(int) {}
void LoadMaskImage(int, int, int, int, const std::string&) {}
} // namespace ScreenMask

void ReloadCharacterSprite(Game_Character&) { g_EngineState.graphicReload = true; }

// The move and erase at once: the targets are taken as the picture's
// values without the gliding over frames and without delayed commands.
void Game_ScreenPicture::Move(int x_, int y_, int pattern_, int opacity_, int blend, int, int zoomX_, int zoomY_,
                              int angle_, int, int, uint8_t relative) {
    x = relative ? x + x_ : x_;
    y = relative ? y + y_ : y_;
    if (pattern_ != -1000000) pattern = pattern_;
    if (opacity_ != -1000000) opacity = opacity_;
    if (blend != 15) blendMode = blend;
    if (zoomX_ != -1000000 && zoomY_ != -1000000) zoomX = zoomX_, zoomY = zoomY_;
    if (angle_ != -1000000) angle = angle_;
}

void Game_ScreenPicture::MoveExtended(int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3, int pattern_,
                                      int opacity_, int blend, int, int, int, int, int, int, uint8_t) {
    const int xs[4] = {x0, x1, x2, x3}, ys[4] = {y0, y1, y2, y3};
    for (int i = 0; i < 4; ++i) cornerX[i] = xs[i], cornerY[i] = ys[i];
    freeTransform = 1;
    if (pattern_ != -1000000) pattern = pattern_;
    if (opacity_ != -1000000) opacity = opacity_;
    if (blend != 15) blendMode = blend;
}

void Game_ScreenPicture::Erase(int, int, int) { EraseNow(); }

// A pixel shift taken as the character's pixel offset at once.
void Game_Character::ShiftByPixels(int32_t dx, int32_t dy) {
    pixelOffsetX += dx;
    pixelOffsetY += dy;
    pixelMoving = 1;
}
