// The variable operation plus command: one value of the running game that
// no variable ID addresses (a character's property, a map position, a
// system value, a picture property) combined into a number variable.
// Characters are read through the game state's character seam, the map
// through the map state; values whose owners do not exist yet (screen
// positions, pages, sprites, sound, pads, pictures) read as the stand-in
// values noted where they are computed.
#include "data/game_dat.h"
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
    case 8: return c->Shadow();
    case 9: return g_MapState.GetTileTag(c->HalfX(), c->HalfY());
    case 10: return id == -1 ? in.eventId : id;
    case 21: return c->PixelOffsetX();
    case 22: return c->PixelOffsetY();
    // Screen positions, pages, triggers, patterns, movement, graphic cells,
    // speeds and opacity belong to the characters' own records: 0 until
    // they exist.
    default: return 0;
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
            const bool tall = false;   // stand-in: the basic data's collision-height setting is not read yet
            passes = tall ? m.IsPassable(px, py, 0, 2, true) && m.IsPassable(px, py - 1, 0, 2, true)
                          : m.IsPassable(px, py, 0, 0, false);
        }
        if (!passes) return 1;
        if (kind == 2) return 0;
        return EventAt(x, y, half) == -1 ? 0 : 1;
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
    case 11: case 12: case 13: case 14: case 15: case 16:
        return -1;   // autotile pieces come from the tile view, which does not exist yet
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
    if (in->eventId >= 0) event = in->eventId;
    else if (in->pageOrCommonEvent >= 0) event = 500000 + in->pageOrCommonEvent;
    else return;
    line = in->commandIndex;
}

int32_t SystemValue(Game_EventInterpreter& in, int32_t code) {
    switch (code) {
    case 0: return g_EngineState.transferPending ? g_EngineState.transferMap : g_MapState.mapId;
    case 1: case 2: return -1;          // the sound manager's numbers: stand-in, nothing plays
    case 3: case 4: case 5: case 6: return 0;
    case 14: return in.eventId;
    case 15: return g_MapState.GetWidth();
    case 16: return g_MapState.GetHeight();
    case 17: return in.eventId < 0 ? in.pageOrCommonEvent : -1;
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
    case 27: return -1;                 // pads: stand-in, none connected
    // Mouse buttons, wheel, movement and the event under the cursor come
    // from the input state: 0 until it is reachable here.
    case 13: return -1;
    default: return 0;
    }
}

} // namespace

int ShiftLegacyChipNumber(int chip, int direction) {
    if (GameDataVersion() >= 230) return chip;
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
    case 4: r = Arg(4) == 9 ? 0 : -1; break;   // pictures: none are shown yet
    default: return true;
    }
    g_InterpreterLinks.requestRefresh();
    int32_t value;
    if (!AssignInteger((flags >> 8) & 15, x, r, value)) return true;
    SetVariable(target, ClampToVariableRange(flags & 1, value));
    return true;
}
