/*
 * Runs the screen-wide effects of a system record and looks after its handles when it is copied,
 * moved or reset. StartScreenToneChange and StartScreenEffect set a start, a target and counters;
 * UpdateScreenTone counts them down, and DrawScreenTone and DrawScreenEffect turn the result into
 * drawing. A new change starts from the value reached so far, so it can take over from another
 * midway. Only g_SystemState releases capture images; other records just carry the numbers.
 * DrawScreenEffect needs its stages in the order 0, 1, 2 within a frame.
 */
#include "engine/state/game_system_state.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/frame_rate_meter.h"
#include "engine/shell/game_ini.h"
#include "engine/state/state_links.h"
#include "engine/state/int_range.h"
#include <algorithm>
#include <climits>
#include <cstring>

namespace {

constexpr int kBackScreen = -2;
constexpr int kLastUnsupportedMarginVersion = 229;   // choice margins from version 230 on


// a x b x c / d in 64 bits, d >= 1; a product beyond 64 bits (values no
// game uses) saturates instead of wrapping.
int64_t ScaledQuotient(int64_t a, int64_t b, int64_t c, int64_t d) {
    int64_t ab, abc;
    // The saturated result is half the 64-bit range, so that Between can still add a target to it
    // without overflowing; its sign follows from how many factors are negative.
    if (__builtin_mul_overflow(a, b, &ab) || __builtin_mul_overflow(ab, c, &abc))
        return ((a < 0) != (b < 0)) != (c < 0) ? INT64_MIN / 2 : INT64_MAX / 2;
    return abc / d;
}

// The value shown `left` frames before the end of a change from `start` to
// `target` over `total` frames; a total of 0 or below counts as 1.
int32_t Between(int32_t target, int32_t start, int32_t left, int32_t total) {
    int64_t d = total > 0 ? total : 1;
    // From 0 to 100 over 20 frames with 5 left: 100 + (-100 x 5) / 20 = 75. With none left the
    // result is the target itself.
    return SaturateToInt(int64_t(target) + ScaledQuotient(int64_t(start) - target, left, 1, d));
}

int ClampChannel(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// The hue as the filter takes it: a turn of 360 degrees is no turn, so a
// shift goes into -180..180 and an absolute hue into 0..359 (the filter
// would hold a hue beyond those at their ends).
int WrapHue(int hue, int hsbMode) {
    int h = hue % 360;
    if (hsbMode != 0) return h < 0 ? h + 360 : h;
    return h > 180 ? h - 360 : h < -180 ? h + 360 : h;
}

void ApplyLayer(int graph, int hsbMode, const ScreenEffectLayer& l) {
    const StateGraphics& gfx = g_StateGraphics;
    // Hue, saturation and brightness.
    int L = l.hsbFramesLeft, D = l.hsbFramesTotal;
    // Equal counters mean a change of 0 frames, a fresh layer or a change not yet counted down. A
    // finished change has 0 left but keeps its total, so it takes the other branch, where Between
    // yields the target.
    if (L == D) {
        bool any = l.hsbTarget[0] || l.hsbTarget[1] || l.hsbTarget[2];
        if (hsbMode == 1 || (L <= 0 && any))
            gfx.filterHsb(graph, hsbMode, WrapHue(l.hsbTarget[0], hsbMode), l.hsbTarget[1], l.hsbTarget[2]);
    } else {
        int v[3];
        for (int i = 0; i < 3; ++i) v[i] = Between(l.hsbTarget[i], l.hsbStart[i], L, D);
        gfx.filterHsb(graph, hsbMode, WrapHue(v[0], hsbMode), v[1], v[2]);
    }
    // Blur.
    L = l.blurFramesLeft, D = l.blurFramesTotal;
    if (L == D) {
        if (L > 0 || l.blurTarget == 0) return;
        gfx.filterGauss(graph, l.blurTarget < 9 ? 8 : 16, SaturateToInt(int64_t(l.blurTarget) * 100));
    } else {
        int64_t d = D > 0 ? D : 1;
        // Worked in hundredths, so the blur also moves between whole steps: from 0 to 5 with 5 of
        // 10 frames left it is 500 - 250 = 250.
        int64_t strength = int64_t(l.blurTarget) * 100 +
                           ScaledQuotient(int64_t(l.blurStart) - l.blurTarget, L, 100, d);
        strength = std::min<int64_t>(strength, 1600);
        gfx.filterGauss(graph, strength <= 800 ? 8 : 16, SaturateToInt(strength));
    }
}

// Starts an HSB change of a layer from the values shown now.
void StartHsb(ScreenEffectLayer& l, int& mode, bool absolute, int p1, int p2, int p3, int frames) {
    // The values shown now depend on the old target and counters, so they are worked out before
    // the lines below overwrite them.
    for (int i = 0; i < 3; ++i)
        l.hsbStart[i] = Between(l.hsbTarget[i], l.hsbStart[i], l.hsbFramesLeft, l.hsbFramesTotal);
    mode = absolute ? 1 : 0;
    l.hsbTarget[0] = p1, l.hsbTarget[1] = p2, l.hsbTarget[2] = p3;
    l.hsbFramesTotal = l.hsbFramesLeft = frames;
}

void StartBlur(ScreenEffectLayer& l, int p1, int frames) {
    l.blurStart = Between(l.blurTarget, l.blurStart, l.blurFramesLeft, l.blurFramesTotal);
    l.blurTarget = p1;
    l.blurFramesTotal = l.blurFramesLeft = frames;
}

void CountDown(int32_t& counter) { counter = counter > 0 ? counter - 1 : 0; }

} // namespace

Game_SystemState::Game_SystemState() {
    std::memset(inputFlagsCopy, 1, sizeof inputFlagsCopy);
    Reset();
}

Game_SystemState& Game_SystemState::operator=(const Game_SystemState& other) {
    if (this == &other) return *this;
    // Has to come before the copy, which overwrites the handle numbers that say what to delete.
    if (this == &g_SystemState) ReleaseCaptures(&other);
    Game_SystemStateData::operator=(other);
    return *this;
}

void Game_SystemState::TakeKeepingInterpreter(Game_SystemState& loaded) noexcept {
    if (this == &loaded) return;
    if (this == &g_SystemState) ReleaseCaptures(&loaded);
    // The base move would replace the interpreter as well, so it is set aside first and put back
    // after.
    Game_EventInterpreter running = std::move(mainInterpreter);
    Game_SystemStateData::operator=(std::move(loaded));
    mainInterpreter = std::move(running);
}

Game_SystemState::~Game_SystemState() {
    if (this == &g_SystemState && !LibraryEnded) ReleaseCaptures(nullptr);
}

void Game_SystemState::ReleaseCaptures(const Game_SystemState* keep) {
    for (int32_t* image : {&captureImage1, &captureImage2}) {
        // An image counts as shared from either slot: with images 5 and 7 here and 7 in the first
        // slot of `keep`, 5 is deleted and 7 lives on.
        bool shared = keep && (*image == keep->captureImage1 || *image == keep->captureImage2);
        if (*image != -1 && !shared) g_StateGraphics.removeSoftImage(*image);
        *image = -1;
    }
}

// Members not set here, among them the main interpreter, the capture handles and the effect graph,
// keep their values. SetFrameSkipMode runs for whichever record is reset, so constructing a
// snapshot record calls it too.
void Game_SystemState::Reset() {
    int scale = ScreenScale > 0 ? ScreenScale : 1;
    int w = ScreenWidth / scale;
    messageFontSize = w >= 800 ? 28 : w < 640 ? 12 : 22;
    textSpacing = w < 640 ? 5 : 10;
    taggedTextCounter = 0;
    bgmMasterVolume = bgsMasterVolume = seMasterVolume = 100;
    spriteDrawOption = 0;
    speedFactor = 1.0f;
    double t = TileSize;
    messageCenterX = int16_t(TileSize * 10);
    messageBoxHeight = int16_t(int(t * 4.3));
    textInputX = int16_t(int(t * 4.7));
    textInputY = int16_t(int(t * 12.5));
    frameSkipMode = g_GameIni.FrameSkip;
    SetFrameSkipMode(frameSkipMode);
    pictureOption = 0;
    textRenderLevel = 5;
    smoothDrawing = 0;
    diagonalSpeedX = diagonalSpeedY = 100;
    StartScreenEffect(-1, 0, 0, 0, 0);
    hsbMode2 = hsbMode1 = 0;
    choiceMarginX = choiceMarginY = GameDataVersion() <= kLastUnsupportedMarginVersion ? -999 : 14 / scale;
    messageLanguage = -1;
    windowTitle.clear();
    fontNames.assign(5, std::string());
    fontSlots.assign(5, 0);
    std::memset(inputFlagsCopy, 1, sizeof inputFlagsCopy);
    padTypeMapping = 1;
}

void StartScreenToneChange(int r, int g, int b, int frames) {
    Game_SystemState& s = g_SystemState;
    // The counters are 16-bit: a longer change is held at the longest one
    // they can count rather than wrapping into a negative (frozen) count.
    int total = std::min(frames, 32766) + 1;
    // With 0 frames the count is 1, so one step shows the start and the next the target; with -1
    // it is 0 and the target shows at once.
    s.toneFramesTotal = s.toneFramesLeft = int16_t(std::max(total, -32768));
    std::copy(s.toneCurrent, s.toneCurrent + 3, s.toneStart);
    s.toneTarget[0] = int16_t(r), s.toneTarget[1] = int16_t(g), s.toneTarget[2] = int16_t(b);
}

void Game_SystemState::UpdateScreenTone() {
    int n = FrameFactor();
    if (toneFramesLeft >= 0) {
        int left = toneFramesLeft, total = toneFramesTotal;
        // Start 100, target 0 and 5 of 11 left give 500 / 11 = 45. The largest product, 32767 x
        // 65535, still fits in an int.
        for (int i = 0; i < 3; ++i)
            // A change over -1 frames has no length: it shows its target at once.
            toneCurrent[i] = total > 0 ? int16_t(toneTarget[i] + left * (toneStart[i] - toneTarget[i]) / total)
                                       : toneTarget[i];
        if (total <= 0) left = 0;
        // A count of 0 gets one more step, in which the target itself is reached; then -1 marks
        // the tone as idle. The floor of 0 keeps a large frame factor from skipping that step.
        toneFramesLeft = int16_t(left != 0 ? std::max(0, left - n) : -1);
    }
    if (flashFramesLeft > 0) flashFramesLeft = int16_t(flashFramesLeft - n);
    if (effectsActive == 1) {
        CountDown(effectLayer1.hsbFramesLeft);
        CountDown(effectLayer1.blurFramesLeft);
        CountDown(effectLayer2.hsbFramesLeft);
        CountDown(effectLayer2.blurFramesLeft);
    }
    captured1ThisFrame = captured2ThisFrame = 0;
}

void Game_SystemState::DrawScreenTone(bool additive, int* out) const {
    const StateGraphics& gfx = g_StateGraphics;
    int r = toneCurrent[0], g = toneCurrent[1], b = toneCurrent[2];
    if (additive) {
        gfx.setDrawBlend(2, 255);
        gfx.setDrawColorScale(255, 255, 255);
        if (r <= 0 && g <= 0 && b <= 0) return;
        gfx.drawFilledBox(0, 0, ScreenWidth, ScreenHeight, ClampChannel(r), ClampChannel(g), ClampChannel(b));
        return;
    }
    if (r > 0 && g > 0 && b > 0) return;
    // A channel above 0 is left to the additive pass: a tone of (-55, 0, 40) scales by (200, 255,
    // 255) here and adds (0, 0, 40) there.
    int v[3] = {r <= 0 ? r + 255 : 255, g <= 0 ? g + 255 : 255, b <= 0 ? b + 255 : 255};
    gfx.setDrawColorScale(v[0], v[1], v[2]);
    if (out) std::copy(v, v + 3, out);
}

void Game_SystemState::StartScreenEffect(int kind, int p1, int p2, int p3, int frames) {
    switch (kind) {
    case 1: case 2: StartHsb(effectLayer1, hsbMode1, kind == 2, p1, p2, p3, frames); break;
    case 6: case 7: StartHsb(effectLayer2, hsbMode2, kind == 7, p1, p2, p3, frames); break;
    case 3: StartBlur(effectLayer1, p1, frames); break;
    case 8: StartBlur(effectLayer2, p1, frames); break;
    case -1:
        // Ending the effects also ends an absolute colour: a layer left in
        // the absolute mode would lay hue 0 over the whole screen as soon
        // as any later effect switches the effects on again.
        effectsActive = 0;
        effectLayer1 = ScreenEffectLayer();
        effectLayer2 = ScreenEffectLayer();
        hsbMode1 = hsbMode2 = 0;
        return;
    // An unknown kind changes no layer but still switches the effects on below.
    default: break;
    }
    EnsureEffectGraph();
    effectsActive = 1;
}

void Game_SystemState::EnsureEffectGraph() {
    if (effectGraph == -1) effectGraph = g_StateGraphics.createRenderTarget(ScreenWidth, ScreenHeight);
}

void Game_SystemState::DrawScreenEffect(int stage) {
    const StateGraphics& gfx = g_StateGraphics;
    if (stage == 0) {
        gfx.setDrawTarget(effectsActive ? effectGraph : kBackScreen);
        return;
    }
    if (effectsActive != 1) return;
    if (stage == 1) {
        // Filters what has been drawn so far; whatever is drawn between stages 1 and 2 passes
        // through layer 2 alone.
        ApplyLayer(effectGraph, hsbMode1, effectLayer1);
    } else if (stage == 2) {
        ApplyLayer(effectGraph, hsbMode2, effectLayer2);
        gfx.setDrawTarget(kBackScreen);
        gfx.drawGraph(0, 0, effectGraph);
    }
}

int Game_SystemState::CaptureScreen(int which) {
    if (which != 1 && which != 2) return 0;
    int32_t& image = which == 1 ? captureImage1 : captureImage2;
    int32_t& graph = which == 1 ? captureGraph1 : captureGraph2;
    int32_t& again = which == 1 ? recapture1 : recapture2;
    int32_t& taken = which == 1 ? captured1ThisFrame : captured2ThisFrame;
    // Captures when there is no graph yet, or when a recapture is asked for and none was taken
    // this step; otherwise the old picture stays.
    if (!(graph == -1 || (again == 1 && taken == 0))) return 0;
    const StateGraphics& gfx = g_StateGraphics;
    if (image == -1) image = gfx.createSoftImage(ScreenWidth, ScreenHeight);
    gfx.captureScreenToSoftImage(image);
    // The old graph is deleted before its number is overwritten; the new one may have another
    // number, so an old copy of it must not be used.
    if (graph != -1) gfx.deleteGraph(graph);
    graph = gfx.graphFromSoftImage(image);
    again = 0;
    taken = 1;
    return 1;
}
