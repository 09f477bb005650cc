// The move commands (Move, MoveExtended), the erase with fade (Erase) and
// the erase at once (EraseNow). A move sets from-values (the values of the
// moment) and targets and starts a countdown; the frame update counts down
// and the drawing derives each frame's values.
#include "engine/picture/picture_commands.h"
#include "engine/picture/picture_image_cache.h"
#include "engine/picture/picture_list.h"
#include "engine/shell/engine_globals.h"
#include "engine/state/state_links.h"
#include "engine/picture/text_layout.h"
#include <algorithm>
#include <cmath>

namespace {

// Targets of a move: pattern and opacity each unless the keep value, the
// zoom only when neither zoom is the keep value.
void SetMoveTargets(Game_ScreenPicture& p, int pattern, int opacity, int blend, int zoomX, int zoomY, int angle,
                    int colour) {
    if (pattern != kPictureKeep) p.pattern = pattern;
    if (opacity != kPictureKeep) p.opacity = opacity;
    if (blend != 15) p.blendMode = blend;
    if (zoomX != kPictureKeep && zoomY != kPictureKeep) {
        p.zoomX = zoomX;
        p.zoomY = zoomY;
    }
    if (angle != kPictureKeep) p.angle = angle;
    if (!(colour & 0x1000000)) ColourWordToOffsets(colour, p.colorOffset);
}

// The box that a normal picture covers at this moment, without rotation
// and effects: left, right, top, bottom. Each edge is cut to a whole
// pixel in a double: a far position or a large zoom puts an edge past the
// int range, and the corners made from it are doubles.
void CurrentBox(const Game_ScreenPicture& p, double box[4]) {
    const double r = ScreenScale == 1 ? 0.5 : 0.0;
    double ax, ay, axF, ayF;
    AnchorFractions(p.anchor, &ax, &ay);
    AnchorFractions(p.anchorFrom, &axF, &ayF);
    const double X = int(p.x), Y = int(p.y);
    const double w = p.cellWidth, h = p.cellHeight;
    if (p.moveFramesLeft == -1) {
        const double left = X - ax * w * p.zoomX / 100, top = Y - ay * h * p.zoomY / 100;
        box[0] = std::trunc(left);
        box[1] = std::trunc(left + w * p.zoomX / 100 + r);
        box[2] = std::trunc(top);
        box[3] = std::trunc(top + h * p.zoomY / 100 + r);
        return;
    }
    const double L = p.moveFramesLeft, T = std::max(p.moveFrames, 1);
    auto lerp = [&](double a, double b) { return (a - b) * L / T + b; };
    const double XF = int(p.xFrom), YF = int(p.yFrom);
    const double wF = p.cellWidthFrom, hF = p.cellHeightFrom;
    const double left = lerp(XF - axF * wF * p.zoomXFrom / 100, X - ax * w * p.zoomX / 100);
    const double top = lerp(YF - ayF * hF * p.zoomYFrom / 100, Y - ay * h * p.zoomY / 100);
    box[0] = std::trunc(left);
    box[1] = std::trunc(left + w * lerp(p.zoomXFrom, p.zoomX) / 100 + r);
    box[2] = std::trunc(top);
    box[3] = std::trunc(top + h * lerp(p.zoomYFrom, p.zoomY) / 100 + r);
}

} // namespace

void Game_ScreenPicture::Move(int px, int py, int pat, int opa, int blend, int frames, int zx, int zy, int ang,
                              int colour, int delay, uint8_t relative) {
    if (delay >= 1) {
        QueuePictureCommand(*this, {delay, 2, px, py, pat, opa, blend, frames, zx, zy, ang, colour, relative ? 1 : 0},
                            std::string(), 1);
        return;
    }
    moveFramesLeft = StepMoveCountdown(moveFramesLeft);
    const int left = moveFramesLeft;
    if (left > 0) BringFromToNow(*this, left, moveFrames, !freeTransform, freeTransform, !freeTransform);
    else SetFromToTargets(*this);
    anchorFrom = anchor;
    if (!freeTransform) {
        x = relative ? px + xFrom : px;
        y = relative ? py + yFrom : py;
    } else {
        // The centre and the way to the target in 64 bits: corners far out
        // sum past the int range, and so may the way across it.
        auto centre = [](const double* c) {
            return (int64_t(TruncToInt(c[0])) + TruncToInt(c[1]) + TruncToInt(c[2]) + TruncToInt(c[3])) / 4;
        };
        const int64_t cx = centre(cornerXFrom), cy = centre(cornerYFrom);
        for (int i = 0; i < 4; ++i) {
            cornerX[i] = cornerXFrom[i] + double(relative ? px : px - cx);
            cornerY[i] = cornerYFrom[i] + double(relative ? py : py - cy);
        }
    }
    SetMoveTargets(*this, pat, opa, blend, zx, zy, ang, colour);
    if (isString) {
        int w = 0, h = 0;
        MeasureTaggedText(textState, &w, &h);
        cellWidth = w;
        cellHeight = h;
    }
    if (!CheckPicturePattern(*this)) return;
    moveFramesLeft = moveFrames = frames;
}

void Game_ScreenPicture::MoveExtended(int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3, int pat,
                                      int opa, int blend, int frames, int zx, int zy, int ang, int colour, int delay,
                                      uint8_t relative) {
    if (delay >= 1) {
        QueuePictureCommand(*this,
                            {delay, 6, x0, y0, x1, y1, x2, y2, x3, y3, pat, opa, blend, frames, zx, zy, ang, colour,
                             relative ? 1 : 0},
                            std::string(), 1);
        return;
    }
    if (isString || isShape) {
        Move(x0, y0, pat, opa, blend, frames, zx, zy, ang, colour, delay, relative);
        return;
    }
    bool cornersSet = false;
    if (!freeTransform) {
        double box[4];
        CurrentBox(*this, box);
        for (int i = 0; i < 4; ++i) screenRect[i] = box[i];
        const double xs[4] = {box[0], box[1], box[0], box[1]};
        const double ys[4] = {box[2], box[2], box[3], box[3]};
        for (int i = 0; i < 4; ++i) {
            cornerX[i] = cornerXFrom[i] = xs[i];
            cornerY[i] = cornerYFrom[i] = ys[i];
        }
        cornersSet = true;
    }
    moveFramesLeft = StepMoveCountdown(moveFramesLeft);
    if (moveFramesLeft > 0) BringFromToNow(*this, moveFramesLeft, moveFrames, false, !cornersSet, false);
    else SetFromToTargets(*this);
    anchorFrom = anchor;
    const int xs[4] = {x0, x1, x2, x3}, ys[4] = {y0, y1, y2, y3};
    for (int i = 0; i < 4; ++i) {
        cornerX[i] = relative ? cornerXFrom[i] + xs[i] : xs[i];
        cornerY[i] = relative ? cornerYFrom[i] + ys[i] : ys[i];
    }
    SetMoveTargets(*this, pat, opa, blend, zx, zy, ang, colour);
    if (!CheckPicturePattern(*this)) return;
    moveFramesLeft = moveFrames = frames;
    freeTransform = 1;
}

void Game_ScreenPicture::Erase(int frames, int delay, int colour) {
    if (delay >= 1) {
        QueuePictureCommand(*this, {delay, 3, frames, colour}, std::string(), 2);
        return;
    }
    if (erasing) return;
    moveFramesLeft = moveFrames = frames;
    for (int c = 0; c < 3; ++c) colorOffsetFrom[c] = colorOffset[c];
    if (!(colour & 0x1000000)) ColourWordToOffsets(colour, colorOffset);
    erasing = 1;
    if (frames > 0) return;
    RemoveFilters();
    erased = 1;
    graphHandle = previousGraphHandle = 0;
    if (GameDataVersion() >= 330) {
        ApplyEffect(25, 0, 0, 0, 0);
        // As the draw-order effect does: the order is made again, so that
        // a delayed show that brings the picture back draws it in its place.
        if (drawOrderKey != 0) pictureListChanged = 1;
        drawOrderKey = 0;
    }
}

void Game_ScreenPicture::EraseNow() {
    MarkPictureImageUse(0, number, sourceName);
    RemoveFilters();
    erased = hidden = 1;
    graphHandle = previousGraphHandle = 0;
}
