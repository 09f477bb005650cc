/*
 * Gives the numbered system variables and system strings their meaning: each number is turned into
 * a field, a computed value or a call through g_StateLinks. ReadSystemVariable and
 * WriteSystemVariable work on the state they are given, but some entries belong to the running
 * game and go to g_SystemState or g_EngineState whichever state was passed. The string pair has no
 * such parameter and uses the global state throughout. Reads and writes are not mirror images:
 * many numbers can only be read, and several writes clamp the value or act on the window, sound or
 * map at once. Unknown numbers are harmless, giving -1 or an empty string on reading and nothing
 * on writing.
 */
#include "engine/state/system_variables.h"
#include "data/game_dat.h"
#include "data/text_utils.h"
#include "engine/interpreter/game_event_interpreter.h"
#include "engine/messages/localize.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/error_report.h"
#include "engine/shell/frame_rate_meter.h"
#include "engine/shell/game_ini.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "engine/shell/game_scene.h"
#include "engine/state/state_links.h"
#include <algorithm>
#include <cmath>
#include <ctime>

int32_t TitleReturnWord = 0;
// Shared by ReadClipboard and the write of string 57: it remembers whether the player is still to
// be asked, whether access was refused, and the text the game last stored.
ClipboardGate g_ClipboardGate;
std::string FreeSystemString;

namespace {

// Below this data version the paused time is not taken off in variable 30.
constexpr int kFirstPausedTimeVersion = 334;
constexpr int kFirstChoiceMarginVersion = 230;
// Also a legal value of many variables, so a caller cannot tell an unknown number from a stored
// -1.
constexpr int kNoRead = -1;
constexpr int32_t kDownloadNoTotal = 100000000;   // the download's "size unknown" value

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

int TileSizeT() { return TileSize; }
// The fallback of 1 protects the divisions by this scale in variables 4, 116 and 117.
int PixelScale() { return ScreenScale > 0 ? ScreenScale : 1; }

// Entries 77-82 and 76: the clock with the offset of entry 83.
int32_t ClockField(int n) {
    const Game_EngineState& e = g_EngineState;
    // Entry 76 asks about daylight saving on the machine right now, so it ignores both the offset
    // in seconds and the UTC switch that the other entries follow.
    std::time_t t = std::time_t(g_StateLinks.unixTimeNow() + (n == 76 ? 0 : e.clockOffset));
    std::tm* tm = (n != 76 && e.clockInUtc == 1) ? std::gmtime(&t) : std::localtime(&t);
    // The C library returns null for a time it cannot express, and every field then reads 0.
    if (!tm) return 0;
    switch (n) {
    case 76: return tm->tm_isdst > 0 ? 1 : 0;
    // The C library counts years from 1900 and months from 0, so a stored year of 100 reads as
    // 2000 and month 0 as 1.
    case 77: return tm->tm_year + 1900;
    case 78: return tm->tm_mon + 1;
    case 79: return tm->tm_mday;
    case 80: return tm->tm_hour;
    case 81: return tm->tm_min;
    default: return tm->tm_sec;
    }
}

int32_t ReadMapScroll(int axis) {
    MapScrollView v;
    if (!g_StateLinks.mapScroll(&v)) return 0;
    int64_t t = TileSizeT();
    int64_t size = axis == 0 ? v.widthTiles : v.heightTiles;
    int64_t span = size * t;
    // A map without size would make the remainder below divide by zero and the loops run without
    // end.
    if (span <= 0) return 0;
    int64_t r = (int64_t(axis == 0 ? v.scrollX : v.scrollY) / 4) % span;
    // Positions past the last one that may lie at the left or top edge are shown as negative ones.
    // With 16 pixel tiles and a width of 30, span is 480 and the limit 320, so 400 reads as 400 -
    // 480 = -80. The vertical limit is 7.5 tiles short of the end, which is why it is worked out
    // in floating point.
    if (axis == 0) {
        while (r > t * (size - 10)) r -= span;
    } else {
        while (double(r) > (double(size) - 7.5) * double(t)) r -= span;
    }
    return int32_t(r);
}

void WriteMapScroll(int axis, int32_t v) {
    MapScrollView m;
    if (!g_StateLinks.mapScroll(&m)) return;
    int64_t t = TileSizeT(), r;
    if (axis == 0) {
        int64_t w = m.widthTiles;
        // A looping map may be scrolled before its start, matching the negative values that
        // ReadMapScroll gives. With 16 pixel tiles and a width of 30 the range is -159 to 320.
        if (m.loopsX) r = std::max<int64_t>(1 - 10 * t, std::min<int64_t>(v, (w - 10) * t));
        else {
            // Without looping the view stays inside the map: 30 tiles of 16 pixels allow 0 to 160.
            // A map narrower than 20 tiles stays at 0, and that test also keeps std::clamp from
            // getting an upper limit below its lower one.
            int64_t hi = (w - 20) * t;
            r = hi < 0 ? 0 : std::clamp<int64_t>(v, 0, hi);
        }
    } else {
        double h = m.heightTiles;
        if (m.loopsY) {
            // At 16 pixels a tile and a height of 20 this gives -121 to 201. The maximum is taken
            // last, so the lower limit wins should the two ever cross.
            int64_t lo = -int64_t(double(t) * 7.5) - 1, hi = int64_t((h - 7.5) * double(t) + 1);
            r = std::max<int64_t>(lo, std::min<int64_t>(v, hi));
        } else {
            // The limit is one pixel beyond the exact one: 20 tiles of 16 pixels give 5 * 16 + 1 =
            // 81.
            int64_t hi = (int64_t(m.heightTiles) - 15) * t + 1;
            r = hi < 0 ? 0 : std::clamp<int64_t>(v, 0, hi);
        }
    }
    // The link wants quarter pixels. The multiplication is done in 64 bits and clamped, so
    // narrowing cannot wrap round.
    g_StateLinks.setMapScroll(axis, int32_t(std::clamp<int64_t>(r * 4, INT32_MIN, INT32_MAX)));
}

int32_t ScreenSizeCode() {
    const BasicGameData& g = g_BasicGameData;
    // Index 17 is read below, so 18 entries are needed. Sizes other than the three listed also
    // give -1.
    if (g.shorts.size() < 18) return -1;
    int w = g.shorts[16], h = g.shorts[17];
    if (w == 320 && h == 240) return 0;
    if (w == 640 && h == 480) return 1;
    if (w == 800 && h == 600) return 2;
    return -1;
}

// Master volume of BGM (kind 0) or BGS (kind 1).
void WriteMasterVolume(Game_SystemState* s, int kind, int32_t v) {
    // Only a write to the running state is heard at once; for another state the number is just
    // stored. The stored value is never negative.
    if (s == &g_SystemState) {
        int32_t percent = kind == 0 ? g_EngineState.bgmVolumePercent : g_EngineState.bgsVolumePercent;
        g_StateLinks.applyMasterVolume(kind, ScaledPercent(percent, v));
    }
    (kind == 0 ? s->bgmMasterVolume : s->bgsMasterVolume) = std::max(0, v);
}

// Takes no state because it works on the running game alone. The volume is kept twice, and the
// copy in g_EngineState is the one WriteMasterVolume later combines with a new master volume.
void WriteVolume(int kind, int32_t v) {
    Game_SystemState& g = g_SystemState;
    (kind == 0 ? g.bgmVolume : g.bgsVolume) = v;
    (kind == 0 ? g_EngineState.bgmVolumePercent : g_EngineState.bgsVolumePercent) = v;
    int32_t master = kind == 0 ? g.bgmMasterVolume : g.bgsMasterVolume;
    g_StateLinks.jumpVolume(kind, ScaledPercent(v, master));
}

int32_t MillisecondsIntoSecond() {
    const Game_EngineState& e = g_EngineState;
    const int paused = GameDataVersion() >= kFirstPausedTimeVersion ? e.pausedTime : 0;
    // The millisecond count wraps at 2^31 like every clock difference. The
    // copy lies on the clock less the inactive time, which is where `now`
    // is taken to first: the plain clock may be days ahead of it.
    const int elapsed = MillisecondsBetween(MillisecondsAfter(g_StateLinks.nowMs(), -paused), e.secondReference);
    // If the reference second is renewed late the value still stays below 2000: 2500 elapsed
    // milliseconds read as 1999.
    return std::min(1999, elapsed);
}

std::string FontName(int slot) {
    const Game_SystemState& g = g_SystemState;
    // A slot marked -1 is reported by this fixed text instead of its name. Converting the slot to
    // size_t makes a negative slot fail the range test as well.
    if (size_t(slot) < g.fontSlots.size() && g.fontSlots[slot] == -1) return "<<NotFound>>";
    return size_t(slot) < g.fontNames.size() ? g.fontNames[slot] : std::string();
}

// Reading and writing share this mapping, so both agree on the slot. Strings 62 to 65 are slots 0
// to 3 and 67 is slot 4; 66 is not a font name here.
int FontSlotOfString(int n) {
    if (n >= 62 && n <= 65) return n - 62;
    if (n == 67) return 4;
    return -1;
}

std::string ReadClipboard() {
    ClipboardGate& gate = g_ClipboardGate;
    const StateLinks& links = g_StateLinks;
    // With the setting off the system clipboard is not touched, and the game gets back whatever it
    // last wrote to string 57.
    if (g_GameIni.ClipBoard_Use <= 0) return gate.storedText;
    if (!links.testPlay() && gate.askFirst) {
        // Cleared before the box is shown, so the question comes up once whatever the answer. Test
        // play skips it and leaves the flag as it was.
        gate.askFirst = false;
        int yes = links.askYesNo(
            LocalizeTextW("ゲーム側がクリップボード情報を要求しています。\r\n\r\nクリップボード情報を送信しても問題ありませんか？\r\n「いいえ」にするとこのプレイ中はクリップボード情報を渡しません。"),
            LocalizeTextW("確認"));
        if (!yes) gate.denied = true;
    }
    // Stands outside the question, so a refusal also holds for later reads, when nothing is asked
    // any more.
    if (gate.denied) return "<<AccessDenied>>";
    std::string now = links.clipboardText();
    // Text that was already in the clipboard at the start is not handed to the game, unless the
    // game has stored text itself. Once something else has been read the start text is forgotten,
    // so the same text copied again later does get through.
    if (now == StartupClipboardText && gate.storedText.empty()) return "<<StartClipBoard>>";
    StartupClipboardText.clear();
    return now;
}

const char* JoypadTypeName(int type) {
    static const char* const kNames[] = {"UNKNOWN", "XBOX_360", "XBOX_ONE", "PS_DUAL_SHOCK_3",
                                         "PS_DUAL_SHOCK_4", "PS_DUAL_SENSE", "SWITCH_JOY_CON_L",
                                         "SWITCH_JOY_CON_R", "SWITCH_PRO_CON", "SWITCH_HORI_PAD"};
    // The upper limit must follow the length of the table. The -1 given while input is not started
    // ends up as question marks.
    return type >= 0 && type <= 9 ? kNames[type] : "?????";
}

} // namespace

std::string NormaliseGraphicName(std::string name) {
    const std::string tag("\x01\x02\x01", 3);
    // Tags are replaced before double slashes are reduced, since a tag next to a slash produces a
    // new pair. Each search starts again from the beginning, so "a///b" becomes "a//b" and then
    // "a/b", and each replacement shortens the name, which ends the loops.
    for (size_t at; (at = name.find(tag)) != std::string::npos;) name.replace(at, 3, "/");
    for (size_t at; (at = name.find("//")) != std::string::npos;) name.replace(at, 2, "/");
    return name;
}

int32_t ReadSystemVariable(Game_SystemState* sp, int32_t n) {
    if (!sp) return 0;
    Game_SystemState& s = *sp;
    // s is the state asked about and g the running one. Entries such as 21 to 23, 95 and 97 come
    // from g even if sp points elsewhere.
    Game_SystemState& g = g_SystemState;
    const Game_EngineState& e = g_EngineState;
    const StateLinks& links = g_StateLinks;
    switch (n) {
    case 0: return s.freeValue;
    case 1: return s.messageWindowX;
    case 2: return s.messageWindowY;
    case 3: return s.choiceWindowX;
    case 4: return s.choiceWindowY;
    case 5: return s.messageCenterX;
    case 6: return s.messageBoxHeight;
    case 7: return s.nextChoiceCursor;
    case 8: return s.messageFontSize;
    case 9: return s.messageSpeed;
    case 10: return s.messageWindowOption;
    case 11: return s.stringPictureSpeed;
    case 12: return e.messageDisplayState;
    case 13: return links.eventRunning() ? 1 : 0;
    case 14: return s.choiceOption;
    case 15: return s.keyRepeatDelay;
    case 16: return s.keyRepeatInterval;
    case 17: return s.choiceDecideSe;
    case 18: return s.choiceCursorSe;
    case 19: return s.choiceCancelSe;
    case 20: return e.choiceCursor;
    case 21: return g.taggedTextOption;
    case 22: return g.choiceDrawMode;
    case 23: return g.textSpacing;
    case 24: return s.savePresent;
    case 25: return s.lastSlot;
    case 26: return s.choiceMarginX;
    case 27: return s.choiceMarginY;
    case 28: return s.taggedTextCounter;
    case 29: return s.playSeconds;
    // Worked out from the clock on each read; the playMilliseconds field that a write to 30 sets
    // is not used for it.
    case 30: return MillisecondsIntoSecond();
    case 31: return s.measuredFps;
    case 32: return s.infoLineCount;
    case 33: return s.frameSkipMode;
    case 35: return links.playerMoving() ? 1 : 0;
    case 36: return s.playerShadow;
    case 37: return s.followerSpacing;
    case 39: return s.textInputState;
    case 40: return s.textInputX;
    case 41: return s.textInputY;
    case 42: return s.fontQuality;
    case 43: case 44: case 45: case 46: case 47: {
        int32_t v = links.downloadWord(n - 43);
        // Entry 44 turns the marker for an unknown total into -1, so the game does not take it for
        // a real size.
        return n == 44 && v == kDownloadNoTotal ? -1 : v;
    }
    case 48: return links.downloadWord(5);
    case 49: return s.spriteDrawOption;
    case 50: return s.routesWhileMoving;
    case 51: return e.downloadHttpStatus;
    // Three slots each: 52 to 54 ask with the pad flag set, 55 to 57 ask for the same slots 0 to 2
    // without it.
    case 52: case 53: case 54: return links.padButtonCode(n - 52, true);
    case 55: case 56: case 57: return links.padButtonCode(n - 55, false);
    case 59: return s.keyInputSetting1;
    case 60: return s.keyInputSetting2;
    case 61: return s.fogNumber;
    case 62: return s.fogSpeedX;
    case 63: return s.fogSpeedY;
    case 64: return s.fogBlendMode;
    case 65: return s.fogOpacity;
    case 66: return s.panoramaNumber;
    case 67: return s.panoramaSpeedX;
    case 68: return s.panoramaSpeedY;
    case 69: return e.mouseClipAllowed;
    case 70: return e.mouseClip;
    case 71: return links.mouseX();
    case 72: return links.mouseY();
    case 73: return s.messageInputMode;
    case 74: return s.mouseCursorVisible != 0 ? 1 : 0;
    case 75: return e.clockInUtc;
    case 76: case 77: case 78: case 79: case 80: case 81: case 82: return ClockField(n);
    case 83: return e.clockOffset;
    case 84: return ScreenSizeCode();
    // The sense is reversed here: 1 means that drawing is not hardware accelerated.
    case 85: return links.hardwareAccelerated() ? 0 : 1;
    case 87: case 88: case 89: case 90: case 91:
        // The list may hold fewer than five followers, and a missing one reads -1.
        return size_t(n - 87) < s.followerShadows.size() ? s.followerShadows[n - 87] : -1;
    case 95: return g.bgmVolume;
    case 96: return links.bgmTempo();
    case 97: return g.bgsVolume;
    case 98: return links.bgmFrequency();
    case 100: return s.bgmMasterVolume;
    case 101: return s.bgsMasterVolume;
    case 102: return s.seMasterVolume;
    case 104: return ReadMapScroll(0);
    case 105: return ReadMapScroll(1);
    case 108: return e.commandsThisFrame;
    case 110: return links.random(1, 0);
    case 111: return links.windowActive() ? 1 : 0;
    case 112: return links.testPlay() ? 1 : 0;
    case 113: case 114: return 0;
    case 115: return ProgramVersion;
    case 116: return ScreenWidth / PixelScale();
    case 117: return ScreenHeight / PixelScale();
    // The byte is read as signed, so 0xFF gives -1. Without game data the value is 32.
    case 118: return g_BasicGameData.bytes.empty() ? 32 : int8_t(g_BasicGameData.bytes[0]);
    case 119: return PixelScale();
    case 120: return TitleReturnWord;
    case 121: return s.tileMode;
    case 122: return s.smoothDrawing;
    case 123: return s.pictureOption;
    case 125: return s.textRenderLevel;
    case 127: return s.saveWithoutTileLayers;
    case 129: return s.diagonalSpeedX;
    case 130: return s.diagonalSpeedY;
    case 131: return s.cameraOffsetX;
    case 132: return s.cameraOffsetY;
    case 134: return s.inputSwitch1;
    case 135: return s.inputSwitch2;
    // The small addition keeps the cut to an integer from losing a step. A scale held as 1.4999999
    // becomes 1500.0999 and reads 1500, where a plain cut would give 1499. Entry 137 does the same
    // with a larger addition because its steps are coarser.
    case 136: return int32_t((links.windowScaleX() + 0.0001) * 1000);
    case 137: return int32_t((links.windowScaleX() + 0.001) * 100);
    // Full screen is tested first, so it wins if the maximized flag is set as well.
    case 138: return links.fullScreen() ? 2 : links.windowMaximized() ? 1 : 0;
    case 139: return s.tileRangeMode;
    case 141: return MessageLanguage;
    case 146: return g.padTypeMapping;
    case 148: return g_GameIni.StartWindowScale;
    default: return kNoRead;
    }
}

void WriteSystemVariable(Game_SystemState* sp, int32_t n, int32_t v) {
    if (!sp) return;
    Game_SystemState& s = *sp;
    Game_SystemState& g = g_SystemState;
    Game_EngineState& e = g_EngineState;
    const StateLinks& links = g_StateLinks;
    int t = TileSizeT();
    switch (n) {
    case 0: s.freeValue = v; break;
    // For variables 1 to 4 a write of -1 restores the default position and so cannot be stored
    // itself. With 16 pixel tiles the defaults are 8, 152 and 160, and the fourth is 170 divided
    // by the screen scale.
    case 1: s.messageWindowX = v == -1 ? t / 2 : v; break;
    case 2: s.messageWindowY = v == -1 ? int32_t(t * 9.5) : v; break;
    case 3: s.choiceWindowX = v == -1 ? t * 10 : v; break;
    case 4: s.choiceWindowY = v == -1 ? 170 / PixelScale() : v; break;
    // The field is 16 bits wide, so a large value wraps: 40000 is stored as -25536. Variables 6,
    // 36, 37, 40 and 41 behave the same way.
    case 5: s.messageCenterX = int16_t(v); break;
    case 6: s.messageBoxHeight = int16_t(v); break;
    case 7: s.nextChoiceCursor = v; break;
    case 8: s.messageFontSize = v; break;
    case 9: s.messageSpeed = v; break;
    case 10: s.messageWindowOption = v; break;
    case 11: s.stringPictureSpeed = v; break;
    case 14: s.choiceOption = uint8_t(v); break;
    // At least 1 is kept for both key repeat values, so neither can become zero or negative.
    case 15: s.keyRepeatDelay = std::max(1, v); break;
    case 16: s.keyRepeatInterval = std::max(1, v); break;
    case 17: s.choiceDecideSe = v; break;
    case 18: s.choiceCursorSe = v; break;
    case 19: s.choiceCancelSe = v; break;
    case 21: g.taggedTextOption = v; break;
    case 22: g.choiceDrawMode = Clamp(v, 0, 3); break;
    case 23: g.textSpacing = std::max(0, v); break;
    case 25: s.lastSlot = v; break;
    // Data older than the limit ignores the write, and the margins keep the values they had.
    case 26: if (GameDataVersion() >= kFirstChoiceMarginVersion) s.choiceMarginX = v; break;
    case 27: if (GameDataVersion() >= kFirstChoiceMarginVersion) s.choiceMarginY = v; break;
    case 28: s.taggedTextCounter = v; break;
    case 29: s.playSeconds = v; break;
    case 30: s.playMilliseconds = v; break;
    case 33: s.frameSkipMode = v; SetFrameSkipMode(v); break;
    case 36: s.playerShadow = int16_t(v); break;
    case 37: s.followerSpacing = int16_t(v); break;
    case 40: s.textInputX = int16_t(v); break;
    case 41: s.textInputY = int16_t(v); break;
    case 42: s.fontQuality = Clamp(v, 0, 3); break;
    case 48: if (v == -1) links.abortDownload(); break;
    case 49: s.spriteDrawOption = v; break;
    case 50: s.routesWhileMoving = v; break;
    case 52: case 53: case 54: links.setKeyConfig(v, n - 52, true, &s); break;
    case 55: case 56: case 57: links.setKeyConfig(v, n - 55, false, &s); break;
    case 59: s.keyInputSetting1 = v; break;
    case 60: s.keyInputSetting2 = v; break;
    // The number is stored first because the link is given only the layer, not the new number.
    // Without a layer the number is just kept. Variable 66 works the same way.
    case 61: s.fogNumber = v; if (e.fogLayer) links.changeFogImage(e.fogLayer); break;
    case 62: s.fogSpeedX = v; break;
    case 63: s.fogSpeedY = v; break;
    case 64: s.fogBlendMode = v; break;
    case 65: s.fogOpacity = v; break;
    case 66: s.panoramaNumber = v; if (e.panoramaLayer) links.changePanoramaImage(e.panoramaLayer); break;
    case 67: s.panoramaSpeedX = v; break;
    case 68: s.panoramaSpeedY = v; break;
    case 69: e.mouseClipAllowed = v; e.ClipMouseCursor(-1); e.infoLineMode = -10; break;
    case 70: e.ClipMouseCursor(v); e.infoLineMode = -10; break;
    // The link sets both coordinates at once, so the other one is read back to move the mouse
    // along a single axis.
    case 71: links.setMousePosition(v, links.mouseY()); break;
    case 72: links.setMousePosition(links.mouseX(), v); break;
    case 73: s.messageInputMode = v; break;
    case 74:
        s.mouseCursorVisible = v != 0 ? 1 : 0;
        // The cursor follows the running state's setting, not that of s. With no mouse in use or
        // the window inactive it is shown regardless, so it cannot stay hidden in those cases.
        links.setMouseCursorVisible(links.mouseWord() >= 0 && links.windowActive() ? g.mouseCursorVisible : 1);
        break;
    case 75: e.clockInUtc = v; break;
    case 83: e.clockOffset = v; break;
    case 87: case 88: case 89: case 90: case 91:
        if (size_t(n - 87) < s.followerShadows.size()) s.followerShadows[n - 87] = v;
        break;
    case 95: WriteVolume(0, v); break;
    case 96: links.setBgmTempo(v); break;
    case 97: WriteVolume(1, v); break;
    case 98: links.setBgmFrequency(v); break;
    case 100: WriteMasterVolume(&s, 0, v); break;
    case 101: WriteMasterVolume(&s, 1, v); break;
    case 102: s.seMasterVolume = std::max(0, v); break;
    // There is only one live map, so a write meant for another state must not scroll it.
    case 104: if (&s == &g) WriteMapScroll(0, v); break;
    case 105: if (&s == &g) WriteMapScroll(1, v); break;
    case 110: links.random(2, v); break;
    case 120: TitleReturnWord = Clamp(v, 0, 2); break;
    case 121: s.tileMode = v; break;
    case 122: s.smoothDrawing = Clamp(v, 0, 1); break;
    case 123: s.pictureOption = Clamp(v, 0, 1); break;
    case 125: {
        // The cache is emptied when the value as written differs, so a
        // repeated out-of-range write empties it each time.
        bool changed = v != s.textRenderLevel;
        // The stored level stays within 1 to 10: writing 99 stores 10, and a second 99 still
        // differs from that.
        s.textRenderLevel = Clamp(v, 1, 10);
        if (changed) links.resetFontHandleCache();
        break;
    }
    case 127: s.saveWithoutTileLayers = Clamp(v, 0, 1); break;
    case 129: s.diagonalSpeedX = Clamp(v, 0, 10000); break;
    case 130: s.diagonalSpeedY = Clamp(v, 0, 10000); break;
    case 131: s.cameraOffsetX = Clamp(v, -99999, 99999); break;
    case 132: s.cameraOffsetY = Clamp(v, -99999, 99999); break;
    case 134: s.inputSwitch1 = v > 0 ? 1 : 0; break;
    case 135: s.inputSwitch2 = v > 0 ? 1 : 0; break;
    // Nothing is stored in the state for 136 and 137. Reads ask the window, so the value read back
    // may be the limited one and not the one written.
    case 136: links.setWindowScaleFromSystemVariable(v, false); break;
    case 137: links.setWindowScaleFromSystemVariable(v, true); break;
    case 138: if (v >= 0 && v <= 2) links.setWindowMode(v, g.mouseCursorVisible); break;
    case 139: s.tileRangeMode = Clamp(v, 0, 1); break;
    case 141:
        if (v == -1) {
            // -1 means that the game data decides. The state keeps the -1, while MessageLanguage
            // gets the actual value from byte 20, or 0 if the data is too short, and that is what
            // a read returns.
            g.messageLanguage = -1;
            MessageLanguage = g_BasicGameData.bytes.size() > 20 ? int8_t(g_BasicGameData.bytes[20]) : 0;
        } else {
            // Other values are forced to 0 or 1, so 5 becomes 1 and -7 becomes 0, and the state
            // then holds the same value.
            MessageLanguage = v > 1 ? 1 : v < 0 ? 0 : v;
            g.messageLanguage = MessageLanguage;
        }
        break;
    case 146: g.padTypeMapping = Clamp(v, 0, 1); break;
    case 148: g_GameIni.StartWindowScale = Clamp(v, -1, 5000); break;
    // Numbers that can only be read, such as 12 or 31, end here as well and the write is dropped.
    default: break;
    }
}

std::string ReadSystemString(int32_t n) {
    const Game_SystemState& g = g_SystemState;
    const Game_EngineState& e = g_EngineState;
    const StateLinks& links = g_StateLinks;
    if (n >= 1 && n <= 3) return links.keyConfigName(n - 1, true);
    if (n >= 4 && n <= 6) return links.keyConfigName(n - 4, false);
    if (n >= 10 && n <= 15) {
        // Member 0 is the player and 1 to 5 are followers. A place in the party that is not filled
        // gives an empty name.
        const VariableCharacter* c = links.partyMember(n - 10);
        return c ? c->GraphicName() : std::string();
    }
    if (n >= 40 && n <= 49) return e.choiceTexts[n - 40];
    // The font strings are handled before the switch, here and in WriteSystemString, so a case for
    // one of their numbers below would never be reached.
    int slot = FontSlotOfString(n);
    if (slot >= 0) return FontName(slot);
    switch (n) {
    case 20: return g_GameIni.Proxy;
    case 21: return g_GameIni.ProxyPort;
    case 25: return e.lastMessage;
    case 26: return g.messageString1;
    case 27: return g.messageString2;
    case 30: return g.panoramaFile;
    case 31: return g.fogFile;
    case 33: return g.currentBgmFile;
    case 34: return g.currentBgsFile;
    case 51: return FreeSystemString;
    case 52: return DataFolder;
    case 54: return e.lastErrorText;
    case 55: return GetEventCallStackText(RunningInterpreter, false);
    case 57: return ReadClipboard();
    case 60: return g.windowTitle;
    // The pad count is checked first, so without a pad strings 70 and 71 are empty instead of
    // showing a placeholder.
    case 70: return links.joypadCount() < 1 ? std::string() : links.joypadDeviceName();
    case 71: return links.joypadCount() < 1 ? std::string() : JoypadTypeName(links.joypad1Type());
    case 73: {
        std::string path = DataFolder + BasicDataFolder;
        // The last character is cut off whatever it is, so the joined folder path has to end in a
        // separator. The test is needed because pop_back on an empty string is undefined.
        if (!path.empty()) path.pop_back();
        return path;
    }
    case 74: return g_GameIni.NextBoot_BasicFolder;
    case 75: return CommandLineText;
    case 76: return SystemLanguageName;
    default: return {};
    }
}

// Every path returns an empty string, including those for numbers that cannot be written.
std::string WriteSystemString(int32_t n, const std::string& t) {
    Game_SystemState& g = g_SystemState;
    Game_EngineState& e = g_EngineState;
    const StateLinks& links = g_StateLinks;
    if (n >= 10 && n <= 15) {
        // The name is normalised before the character sees it, and a write for a missing party
        // member is dropped.
        if (VariableCharacter* c = links.partyMember(n - 10)) c->SetGraphic(NormaliseGraphicName(t));
        return {};
    }
    int slot = FontSlotOfString(n);
    if (slot >= 0) {
        links.setEngineFontName(slot, t);
        return {};
    }
    switch (n) {
    case 20: g_GameIni.Proxy = t; break;
    case 21: g_GameIni.ProxyPort = t; break;
    case 26: g.messageString1 = t; break;
    case 27: g.messageString2 = t; break;
    // The flag is set whatever the text, even an empty one. Unlike a write to variable 66, no
    // layer is told to change its image here; the fog string works alike.
    case 30: g.panoramaFile = t; e.panoramaByFile = true; break;
    case 31: g.fogFile = t; e.fogByFile = true; break;
    case 51: FreeSystemString = t; break;
    case 57:
        // The text is kept even when the setting bars the system clipboard, so that ReadClipboard
        // can return it. Once it is not empty, the check against the start text no longer applies.
        g_ClipboardGate.storedText = t;
        if (g_GameIni.ClipBoard_Use >= 1) links.setClipboardText(t);
        break;
    case 60: {
        const BasicGameData& d = g_BasicGameData;
        // The placeholders are replaced one after another, so text inserted by an earlier step is
        // searched again: a title addition that contains <TITLE> is expanded by the next line.
        // Missing game strings are replaced by nothing.
        std::string title = ReplaceAll(t, "<TITLE_PLUS>", d.strings.size() > 8 ? d.strings[8] : std::string());
        title = ReplaceAll(title, "<TITLE>", d.strings.empty() ? std::string() : d.strings[0]);
        title = ReplaceAll(title, "<SOFT>", links.hardwareAccelerated() ? "" : LocalizeText("【ソフトウェアモード】"));
        g.windowTitle = title;
        e.infoLineMode = -10;
        break;
    }
    case 74: g_GameIni.NextBoot_BasicFolder = t; break;
    default: break;
    }
    return {};
}
