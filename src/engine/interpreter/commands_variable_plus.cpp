// The variable operation plus command: one value of the running game that
// no variable ID addresses (a character's property, a map position, a
// system value, a picture property) combined into a number variable.
// Positions, heights, directions and offsets are read through the game
// state's character seam; pages, screen places, animation, speeds and
// opacity from the map's characters themselves; the map through the map
// state and the tile view; sounds from the sound manager; mouse and pad
// from the input state; pictures from the picture list.
#include "data/game_dat.h"
#include "engine/map/character_sprite.h"
#include "engine/map/game_character.h"
#include "engine/map/game_event.h"
#include "engine/map/game_player.h"
#include "engine/map/tile_map_view.h"
#include "engine/picture/picture_draw.h"
#include "engine/picture/picture_list.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/input_state.h"
#include "engine/shell/midi_bridge.h"
#include "engine/shell/sound_manager.h"
#include "engine/state/game_database.h"
#include "font_input/input/input.h"
#include "sound_movie/sound_playback.h"
#include "engine/interpreter/commands_variable.h"
#include "engine/interpreter/interpreter_internal.h"
#include "engine/map/game_map_state.h"
#include "engine/messages/localize.h"
#include "engine/shell/error_report.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "engine/state/game_variable_store.h"
#include "engine/state/state_links.h"
#include "engine/state/state_report.h"
#include "data/text_utils.h"
#include <windows.h>
#include <psapi.h>

namespace {

// Cleared after the first out-of-map position of a test-play run.
bool g_PositionCheckArmed = true;

// 1 while the test-play marker file switched the position errors off.
bool PositionErrorsOff() { return GetFileAttributesA("Game_PosErrorStop.txt") != INVALID_FILE_ATTRIBUTES; }

VariableCharacter* CharacterOf(const Game_EventInterpreter& in, int32_t id) {
    if (id == -1) id = in.eventId;
    if (id >= 0) return g_StateLinks.mapEvent(id);
    if (id >= -7 && id <= -2) return g_StateLinks.partyMember(-2 - id);
    return nullptr;
}

int32_t Mod(int64_t v, int64_t m) { return m <= 0 ? int32_t(v) : int32_t(((v % m) + m) % m); }

// The map's own character by code: -1 this map event, -2 the player, -3 to
// -7 the followers, 0 and above a map event (also stored in `event`).
Game_Character* GameCharacterOf(const Game_EventInterpreter& in, int32_t id, Game_Event** event = nullptr) {
    if (event) *event = nullptr;
    if (id < -7) return nullptr;
    if (id <= -3) {
        const size_t f = size_t(-3 - id);
        return f < g_Player.followers.size() ? &g_Player.followers[f] : nullptr;
    }
    if (id == -2) return &g_Player;
    if (id == -1) id = in.eventId;
    if (id < 0) return nullptr;
    for (Game_Event& e : g_MapState.events)
        if (e.id == id) {
            if (event) *event = &e;
            return &e;
        }
    return nullptr;
}

// Whether the character is drawn inside the screen (with a tile's margin,
// two below).
bool OnScreen(const Game_Character& c) {
    const int64_t t = TileSize > 0 ? TileSize : 32, scale = ScreenScale > 0 ? ScreenScale : 1;
    const int64_t w = int64_t(g_MapState.GetWidth()) * t, h = int64_t(g_MapState.GetHeight()) * t;
    const int64_t sx = w > 0 ? c.GetScreenX(g_MapState.loopX) % w : c.GetScreenX(g_MapState.loopX);
    const int64_t sy = h > 0 ? c.GetScreenY(g_MapState.loopY) % h : c.GetScreenY(g_MapState.loopY);
    return -t < sx && sx < ScreenWidth / scale + t && -t < sy && sy < ScreenHeight / scale + 2 * t;
}

// The properties that only the map's characters hold; 0 when the
// character is not one of them.
int32_t OwnProperty(const Game_EventInterpreter& in, int32_t id, int32_t code) {
    Game_Event* event = nullptr;
    Game_Character* c = GameCharacterOf(in, id, &event);
    if (!c) return 0;
    const bool erased = event && (event->erased || event->fadeFrames != -1) && GameDataVersion() >= 321;
    const bool noPage = event && event->activePage < 0;
    switch (code) {
    case 6: return c->GetScreenX(g_MapState.loopX);
    case 7: return c->GetScreenY(g_MapState.loopY);
    case 8: return c->options.empty() ? -1 : c->options[0];
    case 11: return OnScreen(*c) ? 1 : 0;
    case 12:
        if (!event) return 0;
        if (erased) return -1;
        event->RefreshPage(1);   // the shown page follows the conditions now
        return event->shownPage + 1;
    case 13:
        if (!event) return 0;
        if (erased) return -1;
        if (noPage) return GameDataVersion() >= 230 ? -1 : 0;
        return event->trigger;
    case 14:
    case 15:
        if (!event || noPage || c->options.size() < 3) return 0;
        return c->options[size_t(code - 13)];
    case 16:
        if (erased) return -1;
        if (noPage) return 0;
        switch (c->graphicKind) {
        case 0: return c->pattern;
        case 1: return c->IsBusy() ? c->pattern + 1 : 0;
        case 2: return c->IsBusy() ? c->pattern + g_CharacterSettings.patternCount : c->pattern;
        default: return 0;
        }
    case 17:
        // The party also counts the last two frames' pixel movement (a
        // follower catching up moves without a step of its own); events
        // only the last frame's.
        if (noPage) return 0;
        if (!event)
            return c->IsBusy() || c->deltaXOneFrameAgo || c->deltaXTwoFramesAgo ||
                   c->deltaYOneFrameAgo || c->deltaYTwoFramesAgo ? 1 : 0;
        return c->IsMoving() || c->deltaXOneFrameAgo || c->deltaYOneFrameAgo ? 1 : 0;
    case 18:
    case 19:
    case 20: {
        // The graphic as the character's sprite holds it, brought up to
        // date first; without a sprite there is no graphic record.
        if (code == 20 && erased) return -1;
        CharacterSprite* sprite = c->sprite;
        if (!sprite || !c->ShowsGraphic()) return 0;
        sprite->LoadGraphics();
        const bool tile = c->tileGraphic >= 0;
        if (code == 18) return tile ? 1 : sprite->columns;
        if (code == 19) return tile ? 1 : 4;
        return tile ? 1 : sprite->frame;
    }
    case 23: return c->moveSpeed;
    case 24: return c->moveFrequency;
    case 25: return c->animationSpeed;
    case 26: return c->opacity;
    default: return 0;
    }
}

int32_t CharacterProperty(Game_EventInterpreter& in, int32_t id, int32_t code) {
    VariableCharacter* c = CharacterOf(in, id);
    if (!c) return -1;
    const int32_t w = g_MapState.GetWidth(), h = g_MapState.GetHeight();
    switch (code) {
    case 0: return Mod(c->HalfX() / 2 + w, w);
    case 1: return Mod(c->HalfY() / 2 + h, h);
    case 2: return Mod(int64_t(c->HalfX()) + 2 * w, 2 * int64_t(w));
    case 3: return Mod(int64_t(c->HalfY()) + 2 * h, 2 * int64_t(h));
    case 4: return c->HeightOffset();
    case 5: return c->Direction();
    case 8: {
        return GameCharacterOf(in, id) ? OwnProperty(in, id, code) : c->Shadow();
    }
    case 9: return g_MapState.GetTileTag(c->HalfX(), c->HalfY());
    case 10: return id == -1 ? in.eventId : id;
    case 21:
    case 22: {
        // The offsets belong to the character's graphic record, as the
        // graphic's columns, rows and cell do: a map character without a
        // sprite or without a graphic has none.
        const Game_Character* own = GameCharacterOf(in, id);
        if (own && (!own->sprite || !own->ShowsGraphic())) return 0;
        return code == 21 ? c->PixelOffsetX() : c->PixelOffsetY();
    }
    default: return OwnProperty(in, id, code);
    }
}

int32_t TagOfChip(int32_t chip) {
    return chip >= 0 && size_t(chip) < g_MapState.chipTags.size() ? g_MapState.chipTags[size_t(chip)] : 0;
}

// The first live map event standing at the point (half tiles, or tiles
// compared as half tile / 2); -1 when there is none.
int32_t EventAt(int32_t x, int32_t y, bool half) {
    const InterpreterLinks& links = g_InterpreterLinks;
    for (int i = 0, n = links.eventCount(); i < n; ++i) {
        InterpreterEvent* e = links.eventAt(i);
        if (!e || e->EraseCountdown() != -1) continue;
        VariableCharacter* c = g_StateLinks.mapEvent(e->Id());
        if (!c) continue;
        int32_t ex = half ? c->HalfX() : c->HalfX() / 2, ey = half ? c->HalfY() : c->HalfY() / 2;
        if (ex == x && ey == y) return e->Id();
    }
    return -1;
}

int32_t MapPositionValue(int32_t x, int32_t y, bool half, int32_t kind) {
    const Game_MapState& m = g_MapState;
    const int32_t px = half ? x : ClampToValueLimit(int64_t(x) * 2), py = half ? y : ClampToValueLimit(int64_t(y) * 2);
    const int version = GameDataVersion();
    auto topTag = [&] {
        for (int l = 2; l >= 0; --l)
            if (int32_t chip = m.GetTileChip(px, py, l); chip != 0) return TagOfChip(chip);
        return 0;
    };
    switch (kind) {
    case 0:
        if (!half) return m.GetTileTag(px, py);
        if (version >= 318 || version <= 202) return topTag();
        return m.GetTileTag(x, y);
    case 1: return EventAt(x, y, half);
    case 2:
    case 3: {
        bool passes;
        if (half) {
            passes = m.IsPointPassable(x, y);
        } else {
            const bool tall = g_CharacterSettings.tallFootprint == 1;
            passes = tall ? m.IsPassable(px, py, 0, 2, true) && m.IsPassable(px, py - 1, 0, 2, true)
                          : m.IsPassable(px, py, 0, 0, false);
        }
        if (!passes) return 1;
        if (kind == 2) return 0;
        return IsEventFreeAt(px, py) ? 0 : 1;
    }
    case 4: {
        int32_t chip = m.GetTileChip(px, py, 2);
        if (chip == 0) chip = m.GetTileChip(px, py, 1);
        if (chip == 0) chip = m.GetTileChip(px, py, 0);
        return ShiftLegacyChipNumber(chip, -1);
    }
    case 5: case 6: case 7: return ShiftLegacyChipNumber(m.GetTileChip(px, py, kind - 5), -1);
    case 8: case 9: case 10: {
        int layer = kind - 8;
        if (half) return TagOfChip(m.GetTileChip(px, py, layer));
        int32_t a = TagOfChip(m.GetTileChip(px, py + 1, layer)), b = TagOfChip(m.GetTileChip(px + 1, py + 1, layer));
        return a > b ? a : b;
    }
    case 11: case 12: case 13: case 14: case 15: case 16: {
        int32_t layer = 2, chip = 0;
        for (; layer >= 0; --layer) {
            chip = m.GetTileChip(px, py, layer);
            if (chip >= 1 && chip <= 31) break;
        }
        if (layer < 0 || !CurrentTileView()) return -1;
        const int32_t pieces = GetAutotilePieces(kind - 11, chip, px, py, layer, half);
        return kind == 16 ? ShiftLegacyChipNumber(pieces, -1) : pieces;
    }
    case 17: case 18: case 19: {
        int32_t chip = m.GetTileChip(px, py, kind - 17);
        if (chip < 0 || size_t(chip) >= m.chipFlags.size()) return -1;
        int32_t f = m.chipFlags[size_t(chip)];
        return (f & 0x10 ? 1 : 0) | (f & 0x100 ? 2 : 0) | (f & 0x200 ? 4 : 0) | (f & 0x40 ? 8 : 0) | (f & 0x80 ? 16 : 0);
    }
    default: return 0;
    }
}

void CheckPosition(int32_t x, int32_t y, bool half) {
    if (!g_StateLinks.testPlay() || !g_PositionCheckArmed || PositionErrorsOff()) return;
    int32_t w = g_MapState.GetWidth() * (half ? 2 : 1), h = g_MapState.GetHeight() * (half ? 2 : 1);
    if (x >= 0 && y >= 0 && x < w && y < h) return;
    g_PositionCheckArmed = false;
    if (GameDataVersion() < 230) return;
    ReportStateError(true,
                     LocalizeText("【変数操作+】ﾃｽﾄﾌﾟﾚｲ専用ｴﾗｰ：指定した「位置」は画面外です (動作は可、このｴﾗｰは1度だけ表示されます)"),
                     FormatText(LocalizeText("指定した位置 X %d Y %d  （マップ限界 X %d  Y %d）"), x, y, w - 1, h - 1),
                     GetEventLocationText());
}

// The innermost event that the main interpreter runs (map event id or
// 500,000 + common event) and its line.
void MainInterpreterPosition(int32_t& event, int32_t& line) {
    const Game_EventInterpreter* in = &g_SystemState.mainInterpreter;
    while (!in->children.empty()) in = &in->children.front();
    event = line = -1;
    if (in->IsIdle()) return;
    // A common event called from a map event carries both numbers: the
    // common event is what runs.
    if (in->pageOrCommonEvent >= 0) event = 500000 + in->pageOrCommonEvent;
    else if (in->eventId >= 0) event = in->eventId;
    else return;
    line = in->commandIndex;
}

// The data number of the BGM (kind 0) or BGS (kind 1) playing; -1 when
// none plays or the number lies beyond the kind's rows.
int32_t PlayingSoundNumber(int kind) {
    const Game_SoundManager& sm = g_SoundManager;
    int32_t number = -1;
    if (kind == 0 && sm.bgmIsMidi) {
        number = sm.currentMidiItem - 1;
    } else {
        const int32_t handle = kind == 0 ? sm.currentBgm : sm.currentBgs;
        if (handle == 0) return -1;
        for (const auto& slot : sm.slots[kind])
            if (slot.second == handle) {
                number = slot.first;
                break;
            }
    }
    return number >= 0 && number < g_SystemDataBase.GetDataCount(kind + 1) ? number : -1;
}

// A MIDI BGM's play position (the third word of the player's status) or
// its length (the second word of the current file's information), in
// milliseconds; 0 when the player gives no record.
int32_t MidiBgmTime(bool position) {
    int32_t record[9] = {};
    MidiBridge& midi = GetMidiBridge();
    if (!midi.Loaded()) return 0;
    if (position) {
        if (midi.GetPlayerStatus(record) != 1) return 0;
        return std::max(record[2], 0);
    }
    if (midi.GetSmfInformation(record, g_SoundManager.currentMidiItem) != 0) return 0;
    return std::max(record[1], 0);
}

// 2 pressed in this frame, 1 held, 0 up; left, right, middle.
int32_t MouseButton(int button) {
    const Game_InputState& s = g_InputState;
    const uint8_t pressed[3] = {s.MouseLeftPressed, s.MouseRightPressed, s.MouseMiddlePressed};
    const uint8_t held[3] = {s.MouseLeftHeld, s.MouseRightHeld, s.MouseMiddleHeld};
    return pressed[button] ? 2 : held[button] ? 1 : 0;
}

// The lowest map event ID under the mouse: the lower half of a tile counts,
// the whole tile for a character with the tall footprint.
int32_t EventUnderMouse() {
    const int64_t t = TileSize > 0 ? TileSize : 32;
    const int64_t w = int64_t(g_MapState.GetWidth()) * t, h = int64_t(g_MapState.GetHeight()) * t;
    if (w <= 0 || h <= 0) return -1;
    auto wrap = [](int64_t v, int64_t m) { return ((v % m) + m) % m; };
    const int64_t mx = wrap(int64_t(g_MapState.displayX) / 4 + g_StateLinks.mouseX() + w, w);
    const int64_t my = wrap(int64_t(g_MapState.displayY) / 4 + g_StateLinks.mouseY() + h, h);
    int32_t best = -1;
    for (const Game_Event& e : g_MapState.events) {
        const int64_t dx = mx - e.fineX / 4, dy = my - e.fineY / 4;
        const int64_t top = t / 2 - (e.tallFootprint ? t / 2 : 0);
        if (dx >= 0 && dx < t && dy >= top && dy < t && (best == -1 || e.id < best)) best = e.id;
    }
    return best;
}

int32_t SystemValue(Game_EventInterpreter& in, int32_t code) {
    switch (code) {
    case 0: return g_EngineState.TransferPending ? g_EngineState.TransferTarget.map : g_MapState.mapId;
    case 1: case 2: return PlayingSoundNumber(code - 1);
    case 3: case 4: case 5: case 6: {
        const Game_SoundManager& sm = g_SoundManager;
        if ((code == 3 || code == 5) && sm.bgmIsMidi) return MidiBgmTime(code == 3);
        const int handle = code == 3 || code == 5 ? sm.currentBgm : sm.currentBgs;
        if (handle == 0) return 0;
        const int64_t ms = code <= 4 ? DuZiz::GetSoundPositionMs(handle) : DuZiz::GetSoundLengthMs(handle);
        return ms < 0 ? 0 : ClampToValueLimit(ms);
    }
    case 7: case 8: case 9: return MouseButton(code - 7);
    case 10: return g_InputState.Wheel;
    case 11: return g_InputState.MouseMoveX;
    case 12: return g_InputState.MouseMoveY;
    case 14: return in.eventId;
    case 15: return g_MapState.GetWidth();
    case 16: return g_MapState.GetHeight();
    case 17: return in.pageOrCommonEvent;
    case 18:
    case 19: {
        int32_t event, line;
        MainInterpreterPosition(event, line);
        return code == 18 ? event : line;
    }
    case 20: return g_StateLinks.mouseX();
    case 21: return g_StateLinks.mouseY();
    case 22: {
        PROCESS_MEMORY_COUNTERS counters{};
        counters.cb = sizeof counters;
        return K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? int32_t(counters.WorkingSetSize >> 20) : 0;
    }
    case 23: {
        MEMORYSTATUSEX status{};
        status.dwLength = sizeof status;
        return GlobalMemoryStatusEx(&status) ? int32_t(status.ullAvailPhys >> 20) : 0;
    }
    case 24: {
        static const int32_t codes[10] = {1, 1, 6, 5, 4, 2, 3, 0, 0, 0};
        int32_t s = GameCharacterSet % 100;
        return s >= 0 && s < 10 ? codes[s] : 0;
    }
    case 25: return g_MapState.mapData.info.tileSetNumber;
    case 26: return int32_t(g_MapState.events.size());
    case 27: return DuZiz::IsJoypadXInput(1);
    case 13: return EventUnderMouse();
    default: return 0;
    }
}

// A property of the picture with exactly that number; without one 0 for
// property 9 and -1 for the others.
int32_t PictureValue(int32_t number, int32_t property) {
    auto& pictures = g_PictureList.pictures;
    const int index = g_PictureList.FindIndex(number);
    if (index >= 0 && size_t(index) < pictures.size() && pictures[size_t(index)].number == number)
        return GetPictureProperty(pictures[size_t(index)], property);
    return property == 9 ? 0 : -1;
}

} // namespace

int ShiftLegacyChipNumber(int chip, int direction) {
    if (GameDataVersion() >= 230 && g_BasicGameData.utf8 != 0) return chip;
    if (direction == 1) return chip >= 16 ? chip + 16 : chip;
    if (direction == -1) return chip < 16 ? chip : chip < 32 ? -1 : chip - 16;
    return chip;
}

void ArmPositionCheck() { g_PositionCheckArmed = true; }

bool Game_EventInterpreter::CommandVariableOperationPlus() {
    const int32_t flags = Arg(2);
    VariableId target = Arg(1);
    int32_t x = GetVariable(target);
    if (flags & 0x10) {
        target = x < 1000000 ? 2000000 + x : x;
        x = GetVariable(target);
    }
    const int32_t mode = (flags >> 12) & 15;
    int32_t r = 0;
    switch (mode) {
    case 1: r = CharacterProperty(*this, GetVariable(Arg(3)), Arg(4)); break;
    case 2: {
        bool half = (flags & 0x20) != 0;
        int32_t px = GetVariable(Arg(3)), py = GetVariable(Arg(4));
        CheckPosition(px, py, half);
        r = MapPositionValue(px, py, half, (flags >> 16) & 0xFF);
        break;
    }
    case 3: r = SystemValue(*this, Arg(3)); break;
    case 4: r = PictureValue(GetVariable(Arg(3)), Arg(4)); break;
    default: return true;
    }
    g_InterpreterLinks.requestRefresh();
    int32_t value;
    if (!AssignInteger((flags >> 8) & 15, x, r, value)) return true;
    SetVariable(target, ClampToVariableRange(flags & 1, value));
    return true;
}
