/*
 * Runs the screen transition and owns the graphics behind it. A capture of the old screen is drawn
 * over the new one and fades or wipes away as a counter falls. LoadTransitionImage prepares an
 * image and duration, StartTransition copies them into the running set, UpdateTransition counts
 * down, and DrawScreenTransition draws and finally ends it. Prepared and running image may be the
 * same graph, so each deletion compares the two handles first. In-memory copies of the captures
 * let the buffers be refilled after a graphics rebuild.
 */
#include "engine/state/game_engine_state.h"
#include "engine/shell/engine_globals.h"
#include "engine/state/game_database.h"
#include "engine/state/state_links.h"
#include <algorithm>
#include <cstring>
#include <windows.h>

namespace {
constexpr int kLastOldLayoutVersion = 202;
constexpr int kTransitionType = 11;    // system database: transition images
constexpr int kAlphaBlend = 1;
}

// The data version is read once, here; a later change of it does not reach an existing record.
Game_EngineState::Game_EngineState() {
    if (GameDataVersion() <= kLastOldLayoutVersion) {
        oldTextLayout = 1;
        oldTextSpare = -1;
    }
    static_assert(sizeof(OsVersionRecord) == sizeof(OSVERSIONINFOA), "the 148-byte record");
    OSVERSIONINFOA info{};
    // Windows requires the size to be filled in before the call. If the call fails, osVersion
    // keeps its zeros.
    info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (GetVersionExA(&info)) {
        osVersion.major = info.dwMajorVersion;
        osVersion.minor = info.dwMinorVersion;
        osVersion.build = info.dwBuildNumber;
        osVersion.platformId = info.dwPlatformId;
        std::memcpy(osVersion.servicePack, info.szCSDVersion, sizeof osVersion.servicePack);
    }
#pragma GCC diagnostic pop
}

namespace {
// The size of the two screen buffers: the screen in whole pixels of the
// screen scale.
void ScreenBufferSize(int& w, int& h) {
    // Rounds down to a multiple of the scale: a width of 640 at scale 3 gives 639. A scale below 1
    // counts as 1.
    const int p = ScreenScale > 0 ? ScreenScale : 1;
    w = p * (ScreenWidth / p);
    h = p * (ScreenHeight / p);
}
void DropCopy(int32_t& copy) {
    if (copy != -1) g_StateGraphics.removeSoftImage(copy);
    // Resetting to -1 keeps a released soft image from being removed twice.
    copy = -1;
}
} // namespace

void Game_EngineState::MakeScreenBuffers(bool keepTransitionCapture) {
    const StateGraphics& gfx = g_StateGraphics;
    if (transitionCapture > 0 && !keepTransitionCapture) gfx.deleteGraph(transitionCapture);
    if (frozenScreen > 0) gfx.deleteGraph(frozenScreen);
    if (!keepTransitionCapture) transitionCapture = 0;
    frozenScreen = 0;
    int w = 0, h = 0;
    ScreenBufferSize(w, h);
    if (!keepTransitionCapture) transitionCapture = gfx.createEmptyGraph(w, h);
    frozenScreen = gfx.createEmptyGraph(w, h);
}

void Game_EngineState::CreateScreenBuffers(bool keepInUseCapture) {
    // An in-use capture is kept only if its graph really exists; otherwise a new one is made.
    const bool keep = keepInUseCapture && transitionCapture > 0 && (transitionRunning || screenCaptured);
    if (!keep) DropCopy(transitionCaptureCopy);
    // A copy left behind would be painted into the blank buffer by the next RestoreScreenBuffers.
    DropCopy(frozenScreenCopy);
    reservedCommonEvent = -1;
    MakeScreenBuffers(keep);
}

void Game_EngineState::RestoreScreenBuffers() {
    const StateGraphics& gfx = g_StateGraphics;
    // Called directly, since CreateScreenBuffers would drop the copies needed below. They are kept
    // afterwards too, so a further rebuild can use them again.
    MakeScreenBuffers(false);
    if (frozenScreenCopy != -1 && frozenScreen > 0) gfx.softImageToGraph(frozenScreenCopy, frozenScreen);
    if (transitionCaptureCopy != -1 && transitionCapture > 0 && (transitionRunning || screenCaptured))
        gfx.softImageToGraph(transitionCaptureCopy, transitionCapture);
}

void Game_EngineState::CaptureScreenInto(bool frozen) {
    const StateGraphics& gfx = g_StateGraphics;
    const int32_t graph = frozen ? frozenScreen : transitionCapture;
    int32_t& copy = frozen ? frozenScreenCopy : transitionCaptureCopy;
    gfx.copyScreenToGraph(ScreenWidth, ScreenHeight, graph);
    int w = 0, h = 0;
    ScreenBufferSize(w, h);
    // The soft image is made once and reused at its first size until DropCopy releases it. If it
    // cannot be made, the graph still has the capture.
    if (copy == -1) copy = gfx.createSoftImage(w, h);
    if (copy != -1) gfx.captureScreenToSoftImage(copy);
}

void Game_EngineState::ClipMouseCursor(int mode) {
    const StateLinks& links = g_StateLinks;
    // -1 applies the stored setting again, other negatives turn it off, and 2 or more counts as 1.
    if (mode != -1) mouseClip = mode >= 2 ? 1 : mode < 0 ? 0 : mode;
    int x = 0, y = 0;
    if (!links.fullScreen() && mouseClip != 0 && mouseClipAllowed != 0 && links.clientOrigin(&x, &y)) {
        // With the client area at (100, 50), a 640x480 screen and scale 1.5, the rectangle ends at
        // (1060, 770).
        double scale = links.windowScaleX();
        links.clipCursor(true, x, y, int(x + ScreenWidth * scale), int(y + ScreenHeight * scale));
    } else {
        links.clipCursor(false, 0, 0, 0, 0);
    }
}

void Game_EngineState::LoadTransitionImage(int number, int duration, bool hold) {
    const StateGraphics& gfx = g_StateGraphics;
    // An image the running transition still draws with is left alone; StartTransition or
    // DrawScreenTransition frees it later.
    if (transitionImage >= 1 && transitionImage != runningImage) gfx.deleteGraph(transitionImage);
    transitionImage = 0;
    if (number >= 0) {
        transitionFile = ProgramFolderPath + g_SystemDataBase.GetDatabaseString(kTransitionType, number, 0);
        transitionImage = gfx.loadTransitionGraph(transitionFile);
        transitionKind = false;
    } else if (number == -2) {
        // A loaded save gets its image back; duration and hold stay.
        if (!transitionFile.empty()) transitionImage = gfx.loadTransitionGraph(transitionFile);
        return;
    } else {
        transitionFile.clear();
        transitionKind = true;
    }
    transitionDuration = duration;
    transitionHold = hold;
}

void Game_EngineState::UpdateTransition() {
    int n = FrameFactor();
    // The floor of -10 stops the countdown; below 0 already means finished to
    // DrawScreenTransition.
    transitionCounter = std::max(-10, transitionCounter - n);
    runningCounter = std::max(-10, transitionCounter - n);
    // Repeated each step so that the rectangle follows a moved or resized window.
    if (g_StateLinks.windowActive()) ClipMouseCursor(-1);
}

void Game_EngineState::StartTransition() {
    screenCaptured = false;
    transitionRunning = true;
    transitionCounter = transitionDuration;
    // The previous running image is freed before its handle is overwritten, unless it is the very
    // image about to run.
    if (runningImage != transitionImage && runningImage > 0) g_StateGraphics.deleteGraph(runningImage);
    runningKind = transitionKind ? 1 : 0;
    runningImage = transitionImage;
    runningDuration = runningCounter = transitionDuration;
}

void Game_EngineState::DrawScreenTransition() {
    if (!transitionRunning) return;
    const StateGraphics& gfx = g_StateGraphics;
    gfx.setDrawColorScale(255, 255, 255);
    if (runningCounter >= 0 && runningDuration > 0) {
        // Opacity of the old screen: counter 15 of 20 gives 191, and the wipe gets 64 as its
        // progress. The 64-bit product avoids overflow with very long durations.
        int fade = int(int64_t(runningCounter) * 255 / runningDuration);
        if (runningKind != 0) {
            gfx.setDrawBlend(kAlphaBlend, fade);
            gfx.drawGraph(0, 0, transitionCapture);
        } else {
            gfx.setDrawBlend(kAlphaBlend, 255);
            gfx.drawGraphWipe(transitionCapture, runningImage, 255 - fade);
        }
        return;
    }
    // A transfer transition runs a second pass: once the first ends, the present screen is
    // captured and the counters restart at the same duration. Clearing the flag first limits this
    // to one repeat.
    if (transferTransition) {
        transferTransition = false;
        CaptureScreenInto(false);
        screenCaptured = false;
        transitionRunning = true;
        transitionCounter = runningCounter = runningDuration;
        return;
    }
    transitionRunning = false;
    runningKind = -1;
    // An image that is still the prepared one stays loaded for the next start.
    if (runningImage != transitionImage) {
        if (runningImage > 0) gfx.deleteGraph(runningImage);
        runningImage = -1;
    }
}
