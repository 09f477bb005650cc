// The per-frame update of the pictures: due delayed commands run, typing,
// effect counters, pattern animation, movie settings and the move and erase
// countdown advance; finished erasures leave the list; unused images are
// released and the draw order is rebuilt when it is in use.
// Nothing is interpolated here: the drawing and the property reader derive
// every current value from target, from-value and countdown.
// Delayed entries may come from save data: an entry with too few integers
// for its kind is dropped without running.
#include "data/text_encoding.h"
#include "engine/picture/picture_commands.h"
#include "engine/picture/picture_graphics.h"
#include "engine/picture/picture_image_cache.h"
#include "engine/picture/picture_list.h"
#include "engine/picture/text_codes.h"
#include "engine/shell/debug_window.h"
#include "engine/shell/error_report.h"
#include "engine/state/game_system_state.h"
#include "engine/state/state_links.h"
#include <algorithm>
#include <cstdlib>

namespace {

// Stored arguments of each kind (after countdown and kind).
constexpr int kStoredArguments[7] = {14, 12, 11, 2, 14, 20, 17};

void RunDelayedEntry(Game_ScreenPicture& p, const std::vector<int32_t>& e, std::string text) {
    const int kind = e.size() >= 2 ? e[1] : -1;
    if (kind < 0 || kind > 6 || int(e.size()) < 2 + kStoredArguments[kind]) return;
    const int32_t* a = e.data() + 2;
    switch (kind) {
    case 0:
    case 4:
        p.Show(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], 0, uint8_t(a[13] != 0),
               kind, std::move(text));
        break;
    case 1:
        p.ShowString(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], 0, uint8_t(a[11] != 0),
                     std::move(text));
        break;
    case 2: p.Move(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], 0, uint8_t(a[10] != 0)); break;
    case 3: p.Erase(a[0], 0, a[1]); break;
    case 5:
        p.ShowDivided(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14],
                      a[15], a[16], a[17], a[18], 0, uint8_t(a[19] != 0), 5, std::move(text));
        break;
    case 6:
        p.MoveExtended(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14],
                       a[15], 0, uint8_t(a[16] != 0));
        break;
    default: break;
    }
}

void CountDown(int32_t& v) {
    if (v > 0) --v;
}

void StepAnimation(Game_ScreenPicture& p) {
    if (p.animStepFrames <= 0) return;
    if (--p.animTimer != 0) return;
    const int span = p.animLast - p.animFirst;
    const int step = span / std::max(std::abs(span), 1);
    switch (p.animMode) {
    case 0:
        if (p.animCurrent == p.animLast) {
            p.animStepFrames = 0;
        } else {
            p.animTimer = p.animStepFrames;
            p.animCurrent += step;
            p.pattern = p.animCurrent;
        }
        break;
    case 1:
        p.animTimer = p.animStepFrames;
        p.animCurrent = p.animCurrent == p.animLast ? p.animFirst : p.animCurrent + step;
        break;
    case 2:
        p.animTimer = p.animStepFrames;
        if (p.animCurrent == p.animLast) {
            p.animMode = -2;
            p.animCurrent -= step;
        } else {
            p.animCurrent += step;
        }
        break;
    case -2:
        p.animTimer = p.animStepFrames;
        if (p.animCurrent == p.animFirst) {
            p.animMode = 2;
            p.animCurrent += step;
        } else {
            p.animCurrent -= step;
        }
        break;
    default: break;
    }
}

void StepMovie(Game_ScreenPicture& p) {
    const PictureGraphics& g = g_PictureGraphics;
    if (p.movieApplyPending == 1) {
        p.movieApplyPending = 0;
        g.seekMovie(p.graphHandle, p.movieSeek);
        // A speed of 0 or below stands for a paused movie, as the speed
        // command leaves it; played at such a rate the picture's clock would
        // stand still or run backwards past its start while the sound goes on.
        const bool stopped = p.movieSpeed <= 0;
        if (!stopped) g.setMovieSpeed(p.graphHandle, p.movieSpeed * 0.01);
        // Saved volumes are not trusted: the base is kept to -100 .. 100
        // (silence to twice the full volume), so its cube cannot overflow.
        int64_t v = 100 - int64_t(p.movieVolume) * g_SystemState.bgmMasterVolume / 100;
        v = std::clamp<int64_t>(v, -100, 100);
        g.setMovieVolume(int(10000 - v * v * v / 100), p.graphHandle);
        if (p.moviePlaying == 1 && !stopped) g.playMovie(p.graphHandle);
        else g.pauseMovie(p.graphHandle);
    }
    if (p.isMovie == 0) return;
    const int before = p.moviePlaying;
    p.movieSeek = g.moviePosition(p.graphHandle);
    p.moviePlaying = g.movieState(p.graphHandle);
    if (p.movieLoop == 1 && before == 1 && p.moviePlaying == 0) {
        g.seekMovie(p.graphHandle, 0);
        p.movieSeek = 0;
        g.playMovie(p.graphHandle);
        p.moviePlaying = 1;
    }
}

} // namespace

void RebuildDrawOrder(Game_PictureList& list) {
    drawOrderList.clear();
    drawOrderList.reserve(list.pictures.size());
    bool keyed = false;
    for (Game_ScreenPicture& p : list.pictures) {
        drawOrderList.push_back(&p);
        keyed = keyed || p.drawOrderKey != 0;
    }
    if (keyed)
        std::stable_sort(drawOrderList.begin(), drawOrderList.end(),
                         [](const Game_ScreenPicture* a, const Game_ScreenPicture* b) {
                             return a->drawOrderKey != b->drawOrderKey ? a->drawOrderKey < b->drawOrderKey
                                                                       : a->number < b->number;
                         });
    drawOrderKeyed = keyed ? 1 : 0;
    pictureListChanged = 0;
}

void Game_ScreenPicture::UpdateDelayedCommands() {
    const int n = FrameFactor();
    for (size_t i = 0; i < delayedInts.size();) {
        if (delayedInts[i].empty()) delayedInts[i].push_back(0);
        if (delayedInts[i][0] > 0) {
            delayedInts[i][0] -= n;
            ++i;
            continue;
        }
        // The command may queue or reshape nothing of this entry, but works
        // on copies all the same.
        const std::vector<int32_t> entry = delayedInts[i];
        const std::vector<std::string> strings = i < delayedStrings.size() ? delayedStrings[i]
                                                                           : std::vector<std::string>();
        RunDelayedEntry(*this, entry, strings.empty() ? std::string() : strings[0]);
        if (g_StateLinks.testPlay() && g_StateLinks.debugWindowOpen() && strings.size() >= 2 && !strings[1].empty()) {
            DebugLogText += Utf8ToWide(RestoreBackslashes(strings[1])) + L"\r\n";
            DebugWindowRefreshPending = 1;
        }
        delayedInts.erase(delayedInts.begin() + long(i));
        if (i < delayedStrings.size()) delayedStrings.erase(delayedStrings.begin() + long(i));
    }

    if (isString) textState.AdvanceTyping();
    CountDown(flashFramesLeft);
    CountDown(flashInOutFramesLeft);
    CountDown(tintFramesLeft);
    CountDown(shiftFramesLeft);
    if (shakeCount > 0 && --shakePhase <= 0) {
        if (shakeCount >= 100000 && shakeCount % 2 == 0) shakeCount += 2;
        --shakeCount;
        shakePhase = 2 * shakeHalfPeriod;
    }
    if (scaleFramesLeft > 0 && --scaleFramesLeft == 0) scalePercentFrom = scalePercent;
    if (blinkFrames > 0) {
        if (blinkVariant == 0) blinkCounter = (blinkCounter + 1) % (2 * blinkFrames);
        else if (blinkVariant == 1) blinkCounter = (blinkCounter + 1) % blinkFrames;
    }
    if (pulseFrames > 0 && --pulseTimer <= -pulsePause) pulseTimer = 2 * pulseFrames;
    StepAnimation(*this);

    localShiftActive = 1;
    if (localShiftFramesLeft > 0) {
        if (--localShiftFramesLeft == 0) {
            localShiftXFrom = localShiftX;
            localShiftYFrom = localShiftY;
        }
    } else if (localShiftX == 0 && localShiftY == 0) {
        localShiftActive = 0;
    }
    extraZoomActive = 1;
    if (extraZoomFramesLeft > 0) {
        if (--extraZoomFramesLeft == 0) {
            extraZoomXFrom = extraZoomX;
            extraZoomYFrom = extraZoomY;
        }
    } else if (extraZoomX == 100 && extraZoomY == 100) {
        extraZoomActive = 0;
    }
    extraAngleOpacityActive = 1;
    if (extraAngleFramesLeft > 0 && --extraAngleFramesLeft == 0) extraAngleFrom = extraAngle;
    if (extraOpacityFramesLeft > 0 && --extraOpacityFramesLeft == 0) extraOpacityFrom = extraOpacity;
    if (extraAngleFramesLeft == 0 && extraOpacityFramesLeft == 0 && extraAngle == 0 && extraOpacity == 0)
        extraAngleOpacityActive = 0;

    StepMovie(*this);

    // The countdown rests at -1 at the lowest, so it never wraps.
    const int c = StepMoveCountdown(moveFramesLeft);
    if (erasing) {
        moveFramesLeft = c;
        if (c <= 0) {
            MarkPictureImageUse(0, number, sourceName);
            RemoveFilters();
            erased = hidden = 1;
            graphHandle = previousGraphHandle = 0;
        }
    } else {
        moveFramesLeft = c;
    }
}

void Game_PictureList::Update() {
    long runStart = -1;
    for (size_t i = 0; i < pictures.size(); ++i) {
        pictures[i].UpdateDelayedCommands();
        const bool removable = pictures[i].erased && pictures[i].delayedInts.empty();
        if (removable) {
            // A picture leaves the list with its image a release candidate
            // and its filtered copy deleted, also when a failed show erased
            // it with no erase command.
            MarkPictureImageUse(0, pictures[i].number, pictures[i].sourceName);
            pictures[i].RemoveFilters();
            if (runStart < 0) runStart = long(i);
        } else if (runStart >= 0) {
            pictures.erase(pictures.begin() + runStart, pictures.begin() + long(i));
            pictureListChanged = 1;
            i = size_t(runStart);   // the kept picture, already stepped
            runStart = -1;
        }
    }
    if (runStart >= 0) {
        pictures.erase(pictures.begin() + runStart, pictures.end());
        pictureListChanged = 1;
    }
    RebuildIndex();
    ReleaseUnusedPictureImages();
    if (drawOrderKeyed && pictureListChanged) RebuildDrawOrder(*this);
}
