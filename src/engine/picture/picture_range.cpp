#include "engine/picture/picture_range.h"
#include "data/text_utils.h"
#include "engine/interpreter/game_event_interpreter.h"
#include "engine/messages/localize.h"
#include "engine/picture/picture_graphics.h"
#include "engine/picture/picture_image_cache.h"
#include "engine/picture/picture_list.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/error_report.h"
#include "engine/state/game_system_state.h"
#include "engine/state/state_links.h"
#include "engine/state/state_report.h"
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>

// Shared with the cache's loader (picture_image_cache.cpp).
std::vector<int32_t> CutPictureCells(int graph, int dx, int dy, int w, int h);

namespace {

void SetOrigin(int32_t origin[4]) {
    origin[0] = g_StateLinks.currentMapId();
    origin[1] = RunningEventId;
    origin[2] = RunningCommonEventId;
    origin[3] = RunningLine;
}

void WarnLargeSpan(int first, int last) {
    if (std::llabs(int64_t(first) - last) < 10000) return;
    std::string detail = IntToText(first);
    detail += " - ";
    detail += IntToText(last);
    ReportStateError(true,
                     LocalizeText("[ピクチャ表示] 10000枚以上のピクチャを同時表示しようとしています！　"
                                  "クラッシュの危険性があります！"),
                     detail, GetEventLocationText());
}

// The walk shared by the three range shows.
template <class Op>
void ShowOverSpan(int first, int last, Op show) {
    WarnLargeSpan(first, last);
    Game_PictureList& list = g_PictureList;
    int i = 0;
    list.FindIndex(first, &i);
    try {
        for (int64_t n = first; n <= last; ++n) {
            auto& v = list.pictures;
            if (!(i < int(v.size()) && v[size_t(i)].number == n)) {
                v.insert(v.begin() + i, Game_ScreenPicture());
                v[size_t(i)].number = int32_t(n);
            }
            show(v[size_t(i)]);
            if (i < int(v.size())) SetOrigin(v[size_t(i)].showOrigin);
            ++i;
        }
    } catch (const std::bad_alloc&) {
        // A span larger than memory stops where memory ran out; the list
        // stays sorted.
    }
    list.RebuildIndex();
    pictureListChanged = 1;
}

int32_t ColourChannel(int v) { return std::clamp(v / 2 + 100, 0, 200); }

// The current value of a member moving from `from` to `target`; a
// negative countdown (an effect given negative frames) stands at the target.
int32_t Current(int32_t target, int32_t from, int32_t left, int32_t frames) {
    return int32_t(target - (int64_t(target) - from) * std::max(left, 0) / std::max(frames, 1));
}

// Effect frame counts are given in sixtieths of a second.
int EffectFrames(int f) { return f >= 2 ? f / FrameFactor() : f; }

} // namespace

int32_t PackEffectColour(int r, int g, int b) {
    return ColourChannel(r) * 65536 + ColourChannel(g) * 256 + ColourChannel(b);
}

void ShowPictureRange(int first, int last, const std::string& name, int divX, int divY, int x, int y, int pattern,
                      int opacity, int option, int frames, int zoomX, int zoomY, int angle, int anchor, int colour,
                      int delay, uint8_t relative, int shapeFlag) {
    const int variant = shapeFlag == 1 ? 4 : 0;
    ShowOverSpan(first, last, [&](Game_ScreenPicture& p) {
        p.Show(divX, divY, x, y, pattern, opacity, option, frames, zoomX, zoomY, angle, anchor, colour, delay,
               relative, variant, name);
    });
}

void ShowDividedPictureRange(int first, int last, const std::string& name, int divX, int divY, int x0, int y0,
                             int x1, int y1, int x2, int y2, int x3, int y3, int pattern, int opacity, int option,
                             int frames, int zoomX, int zoomY, int angle, int anchor, int colour, int delay,
                             uint8_t relative) {
    ShowOverSpan(first, last, [&](Game_ScreenPicture& p) {
        p.ShowDivided(divX, divY, x0, y0, x1, y1, x2, y2, x3, y3, pattern, opacity, option, frames, zoomX, zoomY,
                      angle, anchor, colour, delay, relative, 5, name);
    });
}

void ShowStringPictureRange(int first, int last, const std::string& text, int x, int y, int pattern, int opacity,
                            int option, int frames, int zoomX, int zoomY, int angle, int anchor, int colour,
                            int delay, uint8_t relative) {
    ShowOverSpan(first, last, [&](Game_ScreenPicture& p) {
        p.ShowString(x, y, pattern, opacity, option, frames, zoomX, zoomY, angle, anchor, colour, delay, relative,
                     text);
    });
}

void ApplyPictureRangeEffect(int first, int last, int code, int a1, int a2, int a3, int frames) {
    Game_PictureList& list = g_PictureList;
    if (code == 15 || code == 16) {
        CopyPictureToRange(first, last, a1, code == 16 ? 1 : 0);
        return;
    }
    list.cursor = list.FindIndex(first);
    auto& v = list.pictures;
    if (code == 1001 || code == 1002) {
        for (size_t i = size_t(list.cursor); i < v.size(); ++i)
            if (v[i].number >= first && v[i].number <= last) v[i].maskMode = code == 1001 ? 1 : 0;
        return;
    }
    for (size_t i = size_t(list.cursor); i < v.size(); ++i) {
        if (v[i].number > last) break;
        if (v[i].number >= first) v[i].ApplyEffect(code, a1, a2, a3, frames);
    }
}

void CopyPictureToRange(int first, int last, int source, int moveFlag) {
    Game_PictureList& list = g_PictureList;
    auto& v = list.pictures;
    if (v.empty()) return;
    list.cursor = std::min(list.FindIndex(source), int(v.size()) - 1);
    list.RebuildIndex();
    pictureListChanged = 1;
    if (v[size_t(list.cursor)].number != source) return;
    if (first == source && last == source) return;

    Game_ScreenPicture local = v[size_t(list.cursor)];
    if (moveFlag) {
        v[size_t(list.cursor)].RemoveFilters();
        v.erase(v.begin() + list.cursor);
    }
    // Kept as it stands: a span with last below first makes copies upward
    // from first (|last - first| + 1 of them); events may rely on it.
    int64_t remaining = std::llabs(int64_t(last) - first) + 1;
    int64_t k = 0;
    list.cursor = std::max(list.FindIndex(first) - 1, 0);
    list.RebuildIndex();
    size_t i = size_t(list.cursor);
    auto place = [&](size_t at) {
        Game_ScreenPicture& c = v[at];
        c.number = int32_t(first + k);
        if (c.filterGraph != -1) {
            // The source's filtered image is its own: the copy filters the
            // shared image anew.
            c.graphHandle = c.savedGraphHandle;
            c.cellHandles[0] = c.savedCellHandles;
            c.filterGraph = -1;
            for (const auto& op : c.filterOps) c.ApplyFilter(op);
        }
        SetOrigin(c.showOrigin);
    };
    // A picture is inserted before the first one numbered above the copy's
    // number. (Comparing with `last` instead, as a span in order allows,
    // would put copies of a reversed span before lower numbers.)
    try {
        while (remaining > 0 && i <= v.size()) {
            const int64_t n = first + k;
            if (n > INT32_MAX) break;   // no picture numbers beyond
            if (i < v.size() && v[i].number == n) {
                v[i].RemoveFilters();
                // The image the replaced picture showed may be shown no more.
                MarkPictureImageUse(1, v[i].number, v[i].sourceName);
                v[i] = local;
                place(i);
                ++k, --remaining, ++i;
            } else if (i == v.size() || v[i].number > n) {
                v.insert(v.begin() + int64_t(i), local);
                place(i);
                ++k, --remaining, ++i;
            } else {
                ++i;
            }
        }
    } catch (const std::bad_alloc&) {
        // Out of memory: the copies made so far stay.
    }
    list.RebuildIndex();
}

void Game_ScreenPicture::ApplyEffect(int code, int a1, int a2, int a3, int f) {
    // The level filter takes its output maximum from the frame count's
    // place: that value is a level, the same at every frame rate.
    const int given = f;
    f = EffectFrames(f);
    if (g_StateLinks.testPlay()) SetOrigin(effectOrigin);
    switch (code) {
    case 0:
        flashColor = PackEffectColour(a1, a2, a3);
        flashFrames = flashFramesLeft = f;
        break;
    case 1: {
        int32_t now[3];
        for (int c = 0; c < 3; ++c) {
            const int shift = 16 - 8 * c;
            const int32_t t = tint >> shift & 0xFF, s = tintFrom >> shift & 0xFF;
            now[c] = std::clamp(Current(t, s, tintFramesLeft, tintFrames), 0, 200);
        }
        tintFrom = now[0] * 65536 + now[1] * 256 + now[2];
        tint = PackEffectColour(a1, a2, a3);
        tintFrames = tintFramesLeft = f;
        break;
    }
    case 2:
        shiftXFrom = Current(shiftX, shiftXFrom, shiftFramesLeft, shiftFrames);
        shiftYFrom = Current(shiftY, shiftYFrom, shiftFramesLeft, shiftFrames);
        shiftX = a1, shiftY = a2;
        shiftFrames = shiftFramesLeft = f;
        break;
    case 3:
        shakeX = a1, shakeY = a2, shakeCount = a3;
        // The timer runs over two half periods, so a half period is held
        // to half the int range (some 200 days): a longer one wrapped round
        // to a negative timer, which ended a hump every frame and threw the
        // picture a shake's width to either side in turn.
        shakeHalfPeriod = std::clamp(f, 1, INT32_MAX / 2);
        shakePhase = 2 * shakeHalfPeriod;
        break;
    case 4: {
        const int32_t percent = Current(scalePercent, scalePercentFrom, scaleFramesLeft, scaleFrames);
        if (percent == 100) {
            scaleCenterXFrom = a1, scaleCenterYFrom = a2;
        } else {
            scaleCenterXFrom = Current(scaleCenterX, scaleCenterXFrom, scaleFramesLeft, scaleFrames);
            scaleCenterYFrom = Current(scaleCenterY, scaleCenterYFrom, scaleFramesLeft, scaleFrames);
        }
        scalePercentFrom = percent;
        scaleCenterX = a1, scaleCenterY = a2, scalePercent = a3;
        scaleFrames = scaleFramesLeft = f;
        break;
    }
    case 5:
    case 6:
        blinkColor = PackEffectColour(a1, a2, a3);
        // There and back runs over two lengths, and a pulse's timer starts
        // at two: as with the shake, such a length is held to half the int
        // range, which an effect meant to last for good (2,147,483,647
        // from a variable) passed, to a negative cycle that ended the blink
        // every other frame and a timer that never showed the pulse.
        blinkFrames = code == 5 ? std::min(f, INT32_MAX / 2) : f;
        blinkCounter = 0;
        blinkVariant = code - 5;
        break;
    case 7:
        pulseZoomX = a1, pulseZoomY = a2, pulsePause = a3;
        pulseFrames = std::min(f, INT32_MAX / 2);
        pulseTimer = 2 * pulseFrames;
        break;
    case 8:
    case 9:
    case 10:
        animFirst = a1, animLast = a2;
        animStepFrames = animTimer = f;
        animCurrent = a1;
        animMode = code - 8;
        break;
    case 11:
        localShiftXFrom = Current(localShiftX, localShiftXFrom, localShiftFramesLeft, localShiftFrames);
        localShiftYFrom = Current(localShiftY, localShiftYFrom, localShiftFramesLeft, localShiftFrames);
        localShiftX = a1, localShiftY = a2;
        localShiftFrames = localShiftFramesLeft = f;
        break;
    case 12:
        extraZoomXFrom = Current(extraZoomX, extraZoomXFrom, extraZoomFramesLeft, extraZoomFrames);
        extraZoomYFrom = Current(extraZoomY, extraZoomYFrom, extraZoomFramesLeft, extraZoomFrames);
        extraZoomX = a1, extraZoomY = a2;
        extraZoomFrames = extraZoomFramesLeft = f;
        break;
    case 13:
        extraAngleFrom = Current(extraAngle, extraAngleFrom, extraAngleFramesLeft, extraAngleFrames);
        extraAngle = a1;
        extraAngleFrames = extraAngleFramesLeft = f;
        break;
    case 14:
        extraOpacityFrom = Current(extraOpacity, extraOpacityFrom, extraOpacityFramesLeft, extraOpacityFrames);
        extraOpacity = a1;
        extraOpacityFrames = extraOpacityFramesLeft = f;
        break;
    case 17:
        flashInOutColor = PackEffectColour(a1, a2, a3);
        flashInOutFrames = flashInOutFramesLeft = f;
        break;
    case 18:
        if (a1 > 0) {
            g_PictureGraphics.setMovieSpeed(graphHandle, a1 * 0.01);
            g_PictureGraphics.playMovie(graphHandle);
            movieSpeed = a1;
            moviePlaying = 1;
        } else {
            g_PictureGraphics.pauseMovie(graphHandle);
            movieSpeed = 0;
            moviePlaying = 0;
        }
        break;
    case 19:
        g_PictureGraphics.seekMovie(graphHandle, a1);
        movieSeek = a1;
        break;
    case 20: {
        // As on the frame update: the base is kept to -100 .. 100 (silence
        // to twice the full volume), so its cube cannot overflow.
        const int64_t v = std::clamp<int64_t>(100 - int64_t(a1) * g_SystemState.bgmMasterVolume / 100, -100, 100);
        g_PictureGraphics.setMovieVolume(int(10000 - v * v * v / 100), graphHandle);
        movieVolume = a1;
        break;
    }
    case 21:
    case 22:
    case 23:
    case 24:
    case 26:
        if (!isString && shapeKind < 0 && isMovie != 1) {
            // Every effect filters the picture; the record that reloads and
            // save data apply again keeps the first kMaxPictureFilters.
            std::vector<int32_t> op{code - 21, a1, a2, a3, code == 26 ? given : f};
            if (filterOps.size() < kMaxPictureFilters) filterOps.push_back(op);
            ApplyFilter(op);
        }
        break;
    case 25:
        ClearEffects();
        extraZoomActive = extraAngleOpacityActive = localShiftActive = 0;
        break;
    case 27:
        if (filterGraph == -1) break;
        RemoveFilters();
        // The cuts stop at the first one refused, as the loader's do: a
        // frame picture's divisions are its size in pixels, and its image
        // may be gone (not loaded again after a screen-mode switch).
        if (cellHandles[0].empty())
            cellHandles[0] = CutPictureCells(graphHandle, divisionsX, divisionsY, cellWidth, cellHeight);
        break;
    case 28:
        drawOrderKey = a1;
        if (a1 != 0) drawOrderKeyed = 1;
        pictureListChanged = 1;
        break;
    default:
        break;
    }
}
