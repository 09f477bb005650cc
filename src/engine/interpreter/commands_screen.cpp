// Screen commands: 151 tone and flash, 160-162 the screen transition
// (setting, capture, start), 177 and 178 freezing the map display, 280 the
// shake and 281 the scroll of the map view. Each sets state that the frame
// step counts down and draws.
#include "engine/interpreter/commands_screen.h"
#include "engine/interpreter/interpreter_internal.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/shell/engine_globals.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "engine/state/state_links.h"
#include <algorithm>

namespace {

// 16-bit frame counters hold at most this many frames (plus the first).
constexpr int32_t kLongestCount = 32766;

bool WindowOpen() {
    const Game_EngineState& e = g_EngineState;
    return e.windowOpen || !e.messageText.empty() || !e.choiceText.empty();
}

// Command 161's capture: false while a window is open or a transition runs.
bool CaptureForTransition() {
    Game_EngineState& e = g_EngineState;
    if (WindowOpen() || e.transitionRunning) return false;
    e.screenCaptured = true;
    e.CaptureScreenInto(false);
    return true;
}

// The display position (quarter pixels) that centres the player on one
// axis, clamped on an axis that does not loop to the farthest position the
// map's own scroll steps reach on a screen of this size (so that a screen
// of other than 20 x 15 tiles neither stops short of the map's edge nor
// waits for a scroll that goes past it).
int32_t CentredDisplay(int32_t halfTile, int32_t screenPixels, int32_t cameraOffset, bool loops, int32_t mapTiles) {
    const int64_t t = TileSize;
    int64_t target = ((halfTile + 1) * t - screenPixels - 2 * int64_t(cameraOffset)) * 2;
    if (!loops) target = std::max<int64_t>(0, std::min<int64_t>(target, (int64_t(mapTiles) * t - screenPixels) * 4));
    return int32_t(std::clamp<int64_t>(target, INT32_MIN, INT32_MAX));
}

// The distance from the view to its target. On a looping axis the view's
// position may lie whole laps away from the target (a scroll left or up
// wraps it, one right or down does not): the scroll goes the short way
// round, never a lap or more.
int32_t ScrollDistance(int32_t target, int32_t display, bool loops, int32_t mapTiles) {
    int64_t d = int64_t(target) - display;
    const int64_t lap = int64_t(4) * TileSize * mapTiles;
    if (loops && lap > 0) {
        d %= lap;
        if (d > lap / 2) d -= lap;
        else if (d < -lap / 2) d += lap;
    }
    return int32_t(std::clamp<int64_t>(d, INT32_MIN, INT32_MAX));
}

} // namespace

bool StartScreenTransition() {
    Game_EngineState& e = g_EngineState;
    if (!e.screenCaptured) CaptureForTransition();
    if (e.transitionRunning) return false;
    e.StartTransition();
    return true;
}

int32_t TonePercentToOffset(int32_t percent) {
    return int32_t(std::clamp<int64_t>((int64_t(percent) - 100) * 255 / 100, INT32_MIN, INT32_MAX));
}

bool Game_EventInterpreter::CommandScreenTone() {
    const int32_t word = Arg(1);
    const int32_t frames = GetVariable(Arg(2));
    int32_t pct[3] = {word & 0xFF, (word >> 8) & 0xFF, (word >> 16) & 0xFF};
    if (currentCommand->arguments.size() >= 4)
        for (int i = 0; i < 3; ++i) pct[i] = GetVariable(Arg(3 + i));
    // The tone and the flash are kept in 16 bits: a percentage far out of
    // range (from a variable) holds at the end of that range rather than
    // wrapping round to the opposite colour.
    if (!(word & (1 << 24))) {
        auto offset = [](int32_t percent) { return std::clamp(TonePercentToOffset(percent), -32768, 32767); };
        StartScreenToneChange(offset(pct[0]), offset(pct[1]), offset(pct[2]), frames);
        return true;
    }
    Game_SystemState& s = g_SystemState;
    for (int i = 0; i < 3; ++i)
        s.flashColor[i] = int16_t(std::clamp<int64_t>(int64_t(TonePercentToOffset(pct[i])) + 255, -32768, 32767));
    // The 16-bit counters never wrap and never start below 1, so the
    // flash's fade always has a length to divide by.
    s.flashFramesLeft = s.flashFramesTotal = int16_t(std::clamp(frames, 0, kLongestCount) + 1);
    return true;
}

bool Game_EventInterpreter::CommandScreenTransitionSetting() {
    const int32_t number = Arg(1);
    const int32_t duration = currentCommand->arguments.size() >= 4 ? GetVariable(Arg(3)) : Arg(2) & 0xFFFF;
    const bool hold = (Arg(2) & 0x10000) != 0;
    Game_SystemState& s = g_SystemState;
    s.transitionSettingNumber = number;
    s.transitionSettingDuration = duration;
    s.transitionSettingHold = hold ? 1 : 0;
    g_EngineState.LoadTransitionImage(number, duration, hold);
    return true;
}

bool Game_EventInterpreter::CommandPrepareTransition() { return CaptureForTransition(); }

bool Game_EventInterpreter::CommandExecuteTransition() { return StartScreenTransition(); }

bool Game_EventInterpreter::CommandHideMapDisplay() {
    g_SystemState.mapDisplayShown = 0;
    g_EngineState.CaptureScreenInto(true);
    return true;
}

bool Game_EventInterpreter::CommandShowMapDisplay() {
    g_SystemState.mapDisplayShown = 1;
    return true;
}

bool Game_EventInterpreter::CommandShake() {
    const int32_t word = Arg(1);
    const int action = (word >> 8) & 15;
    if (action == 0 || action == 1) {
        StartScreenShake(g_MapState, word & 15, (word >> 4) & 15, action, GetVariable(Arg(2)));
    } else if (action == 2) {
        g_MapState.shakeX.framesLeft = 0;
        g_MapState.shakeY.framesLeft = 0;
    }
    return true;
}

bool Game_EventInterpreter::CommandScroll() {
    const int32_t word = Arg(1);
    const int action = word & 15;
    const int speed = (word >> 4) & 15;
    const bool wait = (word & 0x100) != 0;
    Game_MapState& map = g_MapState;
    switch (action) {
    case 0: {
        const int64_t t = TileSize > 0 ? TileSize : 1;
        const int64_t unit = (word & 0x200) ? (2 * t / t) * 2 : 2 * t * 2;
        auto scaled = [unit](int32_t v) { return int32_t(std::clamp<int64_t>(v * unit, INT32_MIN, INT32_MAX)); };
        map.StartScroll(scaled(GetVariable(Arg(2))), scaled(GetVariable(Arg(3))), speed);
        waitingForScroll = wait;
        break;
    }
    case 1: {
        // The game screen in game pixels, not the (scaled) window.
        const Game_SystemState& s = g_SystemState;
        const int32_t scale = ScreenScale > 0 ? ScreenScale : 1;
        const int32_t sw = ScreenWidth / scale, sh = ScreenHeight / scale;
        const int32_t tx = CentredDisplay(g_Player.x, sw, s.cameraOffsetX, map.loopX, map.GetWidth());
        const int32_t ty = CentredDisplay(g_Player.y, sh, s.cameraOffsetY, map.loopY, map.GetHeight());
        map.StartScroll(ScrollDistance(tx, map.displayX, map.loopX, map.GetWidth()),
                        ScrollDistance(ty, map.displayY, map.loopY, map.GetHeight()), speed);
        waitingForScroll = wait;
        break;
    }
    case 2: g_SystemState.scrollLock = 1; break;
    case 3: g_SystemState.scrollLock = 0; break;
    default: break;
    }
    return true;
}
