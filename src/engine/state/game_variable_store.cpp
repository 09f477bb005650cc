/*
 * Turns an integer id into the place it stands for and reads or writes there: self variables,
 * number blocks, strings, random numbers, system values, character fields and database cells.
 * GetVariable, SetVariable and their string counterparts branch by id range and work on the store
 * they are given; the short overloads take the global one. Reading a missing cell of the store's
 * own tables gives 0 or an empty string, while writing may grow a table, report an error or do
 * nothing, depending on the range. Set selfVariableMap right before the access it is meant for.
 * ResolveVariableSlot binds an id for direct access to its int.
 */
#include "engine/state/game_variable_store.h"
#include "data/common_event_file.h"
#include "data/text_encoding.h"
#include "data/text_utils.h"
#include "engine/interpreter/game_event_interpreter.h"
#include "engine/messages/localize.h"
#include "engine/picture/text_codes.h"
#include "engine/shell/debug_window.h"
#include "engine/shell/error_report.h"
#include "engine/state/game_database.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "engine/state/state_links.h"
#include "engine/state/state_report.h"
#include "engine/state/system_variables.h"
#include "engine/state/int_range.h"
#include <algorithm>
#include <climits>

Game_VariableStore g_VariableStore;
// Only the presence of an id counts: an entry that maps to false is watched too.
std::map<VariableId, bool> ValWatchSet;

namespace {

constexpr const char* kError = "<<ERROR>>";

// Range bounds of VariableId (inclusive lower bounds).
constexpr int32_t kMapSelf = 1000000, kOldCommonSelf = 1500000, kOldCommonSelfEnd = 1600000;
constexpr int32_t kBlocks = 2000000, kStrings = 3000000, kStringsEnd = 4000000;
// The distance from kRandom is the highest number that can come out.
constexpr int32_t kRandom = 8000000, kSystemVariables = 9000000;
constexpr int32_t kMapEventData = 9100000, kPartyData = 9180000, kPartyDataEnd = 9190000;
constexpr int32_t kSystemStrings = 9900000, kSystemStringsEnd = 10000000;
constexpr int32_t kCommonSelf = 15000000, kCommonSelfEnd = 16000000;
constexpr int32_t kUserDb = 1000000000, kChangeableDb = 1100000000, kGapDb = 1200000000;
constexpr int32_t kSystemDb = 1300000000, kBeyondDb = 1400000000;
// Slots 0 to 99 of the common event given to ResolveVariableSlot. GetVariable is told of no such
// event and reads these ids as 0.
constexpr int32_t kRelativeCommonSelf = 1600000;

constexpr int kLastReadExtendVersion = 318;   // changeable reads grow types before 319
constexpr int kFirstRefreshBeforeWriteVersion = 317;
// Map numbers that self variables may address; keeps a stray map number
// from growing the table without bound.
constexpr int32_t kMaxSelfVariableMap = 65535;

bool In(int32_t id, int32_t low, int32_t end) { return id >= low && id < end; }

void Report(std::string a, std::string b, std::string c) {
    ReportStateError(true, std::move(a), std::move(b), std::move(c));
}

// Database cell address of an ID of 1,000,000,000 and above.
struct DbCell {
    Game_DataBase* db = nullptr;   // null: the gap ranges
    int which = 0;                 // 0 user, 1 changeable, 2 system
    int32_t type = 0, data = 0, field = 0;
};

// Each type spans a million ids and each row a hundred: 1102034507 is the changeable database,
// type 2, row 345, field 7. The override replaces the changeable database alone. Ids below kUserDb
// and in the gaps leave db null, which callers have to test before using it.
DbCell DecodeDbCell(int32_t id, Game_DataBase* changeableOverride) {
    DbCell c;
    int32_t base;
    if (In(id, kUserDb, kChangeableDb)) c.db = &g_UserDataBase, c.which = 0, base = kUserDb;
    else if (In(id, kChangeableDb, kGapDb))
        c.db = changeableOverride ? changeableOverride : &g_ChangeableDataBase, c.which = 1, base = kChangeableDb;
    else if (In(id, kSystemDb, kBeyondDb)) c.db = &g_SystemDataBase, c.which = 2, base = kSystemDb;
    else return c;
    c.type = (id - base) / 1000000;
    c.data = (id % 1000000) / 100;
    c.field = id % 100;
    return c;
}

// A write may name a row past the end, so the missing rows are added first, up to the 10000 that
// an id can address.
void GrowForWrite(const DbCell& c) {
    if (c.db->GetDataCount(c.type) <= c.data) c.db->ResizeType(c.type, c.data + 1);
}

// Lets a read add the missing row too, but in the live changeable database alone; one passed as
// override is left at its size.
void GrowForChangeableRead(const DbCell& c, Game_DataBase* changeableOverride) {
    if (c.which == 1 && !changeableOverride && GameDataVersion() <= kLastReadExtendVersion &&
        c.db->GetDataCount(c.type) <= c.data)
        c.db->ResizeType(c.type, c.data + 1);
}

// Takes the one-shot map selector; the current map is asked for only when
// a self variable is addressed (MapFor).
int32_t TakeSelfVariableMap(Game_VariableStore& store) {
    // Cleared on each take, also when the id turns out to be no self variable, so a selection
    // serves one access. Database ids return before this call and leave it standing.
    int32_t m = store.selfVariableMap;
    store.selfVariableMap = -1;
    return m;
}
int32_t MapFor(int32_t selected) { return selected >= 0 ? selected : g_StateLinks.currentMapId(); }

// Positions are kept in half steps: a half position of 7 reads as 3 in field 0 or 1 and as 7 in
// field 2 or 3. Field 9, the graphic name, is a string and gives 0 here.
int32_t ReadCharacterField(const VariableCharacter& c, int field) {
    switch (field) {
    case 0: return c.HalfX() / 2;
    case 1: return c.HalfY() / 2;
    case 2: return c.HalfX();
    case 3: return c.HalfY();
    case 4: return c.HeightOffset();
    case 5: return c.Shadow();
    case 6: return c.Direction();
    case 7: return c.PixelOffsetX();
    case 8: return c.PixelOffsetY();
    default: return 0;
    }
}


// Field writes 0-8; `partyMember` is -1 for a map event.
void WriteCharacterField(VariableCharacter& c, int field, int32_t v, int partyMember) {
    switch (field) {
    case 0: c.SetHalfX(SaturateToInt(int64_t(v) * 2)); break;
    case 1: c.SetHalfY(SaturateToInt(int64_t(v) * 2)); break;
    case 2: c.SetHalfX(v); break;
    case 3: c.SetHalfY(v); break;
    case 4: c.SetHeightOffset(v); break;
    case 5:
        // The character takes the low byte (300 becomes 44), while the system state records a
        // wider value, for member 0 in playerShadow and for members 1 to 5 in followerShadows.
        c.SetShadow(uint8_t(v));
        if (partyMember == 0) g_SystemState.playerShadow = int16_t(v);
        else if (partyMember >= 1 && size_t(partyMember) <= g_SystemState.followerShadows.size() &&
                 partyMember <= 5)
            g_SystemState.followerShadows[partyMember - 1] = v;
        break;
    case 6: {
        int d = std::clamp(v, 1, 9);
        if (d == 5) d = 2;
        // Without eight directions an odd value has to become even: 7 gives 8 for a party member
        // but 2 for a map event.
        if (!c.HasEightDirections() && d % 2 == 1) {
            if (partyMember < 0) d = 2;
            else d = (d == 7 || d == 9) ? 8 : 2;
        }
        c.SetDirection(d);
        break;
    }
    // The written offset is absolute but the character shifts relatively: at offset 4, writing 10
    // shifts by 6.
    case 7: c.ShiftByPixels(SaturateToInt(int64_t(v) - c.PixelOffsetX()), 0); break;
    case 8: c.ShiftByPixels(0, SaturateToInt(int64_t(v) - c.PixelOffsetY())); break;
    default: break;
    }
}

// A map event for a write of `field`: the page refresh runs first where
// the data version asks for it, and the event is looked up after it.
VariableCharacter* MapEventForWrite(int32_t eventId, int field) {
    const StateLinks& links = g_StateLinks;
    if (!links.mapEvent(eventId)) return nullptr;
    if (field == 9 || ((field == 5 || field == 6) && GameDataVersion() >= kFirstRefreshBeforeWriteVersion))
        links.refreshEventPage(eventId);
    return links.mapEvent(eventId);
}

// Adds a record to the debug log for a watched id. The writers call it before they check anything,
// so a refused write is recorded too. A null `text` selects the number form.
void LogValWatch(VariableId id, const std::string* text, int32_t value) {
    if (ValWatchSet.empty() || !g_StateLinks.testPlay() || !g_StateLinks.debugWindowOpen()) return;
    if (ValWatchSet.find(id) == ValWatchSet.end()) return;
    std::string head = LocalizeText("# ValWatch=>  %d = %s");
    std::string record;
    // The text is joined on rather than formatted in, so a percent sign inside it stays as it is.
    if (text) record = ReplaceAll(head, "%d = %s", "") + IntToText(id) + " = " + *text;
    else record = FormatText(head.c_str(), id, IntToText(value));
    record += "\r\n    ";
    record += " -->[";
    if (RunningEventId != -1) record += FormatText("MapEv%d/", RunningEventId);
    if (RunningCommonEventId != -1) record += FormatText(LocalizeText("ｺﾓﾝ%d/"), RunningCommonEventId);
    record += FormatText(LocalizeText("%d行]"), RunningLine);
    DebugLogText += Utf8ToWide(RestoreBackslashes(record)) + L"\r\n";
    DebugWindowRefreshPending = 1;   // the open window shows the record at the end of the step
}

} // namespace

Game_VariableStore::Game_VariableStore() : systemState(&g_SystemState) { Reset(); }

// Sizes come from CommonEventList and g_SystemDataBase as they are at the time of the call, so it
// has to run again once those are loaded; a number written to a common event or block beyond them
// is not kept.
void Game_VariableStore::Reset() {
    selfVariableMap = -1;
    mapSelfVariables.clear();
    variableBlocks.clear();
    stringVariables.clear();
    commonSelfNumbers.assign(CommonEventList.size(), std::vector<int32_t>(100, 0));
    commonSelfStrings.assign(CommonEventList.size(), std::vector<std::string>(5));
    variableBlocks.assign(10, {});
    if (g_SystemDataBase.types.size() >= 16)
        for (int i = 0; i < 10; ++i) {
            // Block i has as many variables as type 14 + i has rows: 50 rows in type 15 make ids
            // 2100000 to 2100049 usable.
            int32_t n = g_SystemDataBase.GetDataCount(14 + i);
            if (n > 0) variableBlocks[i].assign(size_t(n), 0);
        }
}

// Judges by the id alone, except that a database id asks for the kind of its field. Ids in the
// database gaps count as numbers.
bool IsNumberVariableId(VariableId id) {
    if (id > kCommonSelfEnd) {
        DbCell c = DecodeDbCell(id, nullptr);
        if (!c.db) return true;
        return c.db->GetFieldKind(c.type, c.field) == 1;
    }
    // Has to come before the test against kStrings, which would pass these string slots as
    // numbers.
    if (id >= kRelativeCommonSelf + 5 && id <= kRelativeCommonSelf + 9) return false;
    if (id < kStrings) return true;
    if (In(id, kCommonSelf, kCommonSelfEnd)) return !(id % 100 >= 5 && id % 100 <= 9);
    if (id < kStringsEnd) return false;
    if (In(id, kMapEventData, kPartyDataEnd + 10000) && id % 10 == 9) return false;
    if (In(id, kSystemStrings, kSystemStringsEnd)) return false;
    return true;
}

int32_t GetVariable(Game_VariableStore& store, VariableId id, Game_DataBase* changeableOverride) {
    if (id >= kUserDb) {
        DbCell c = DecodeDbCell(id, changeableOverride);
        if (!c.db) return 0;
        GrowForChangeableRead(c, changeableOverride);
        return c.db->GetDatabaseInt(c.type, c.data, c.field);
    }
    int32_t selected = TakeSelfVariableMap(store);
    if (In(id, kOldCommonSelf, kOldCommonSelfEnd)) {
        Report(LocalizeText("読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません"),
               GetEventLocationText(), "");
        return 0;
    }
    // Below a million the id is itself the value, so plain numbers, negative ones included, can be
    // passed where an id is expected.
    if (id < kMapSelf) return id;
    if (id < kOldCommonSelf) {
        // 1000123 is slot 3 of event 12. A self variable not written yet reads as 0, and the read
        // does not grow the table.
        int32_t event = (id % 100000) / 10, slot = id % 10, m = MapFor(selected);
        if (m < 0 || size_t(m) >= store.mapSelfVariables.size()) return 0;
        const auto& events = store.mapSelfVariables[m];
        if (size_t(event) >= events.size() || size_t(slot) >= events[event].size()) return 0;
        return events[event][slot];
    }
    if (In(id, kCommonSelf, kCommonSelfEnd)) {
        // 15000712 is slot 12 of common event 7. Slots 5 to 9 are strings and read as 0.
        int32_t ce = (id % 1000000) / 100, slot = id % 100;
        if (slot >= 5 && slot <= 9) return 0;
        if (size_t(ce) >= store.commonSelfNumbers.size()) return 0;
        const auto& slots = store.commonSelfNumbers[ce];
        return size_t(slot) < slots.size() ? slots[slot] : 0;
    }
    if (id < kBlocks) return 0;
    if (id < kStrings) {
        size_t block = size_t(id - kBlocks) / 100000, index = size_t(id % 100000);
        if (block >= store.variableBlocks.size() || index >= store.variableBlocks[block].size()) return 0;
        return store.variableBlocks[block][index];
    }
    if (id < kStringsEnd) {
        Report(FormatText(LocalizeText("「変数」呼び出し時の呼び出しIDが不適切です => ID %d"), id),
               GetEventLocationText(), "");
        return -1;
    }
    if (id < kRandom) return 0;
    if (id < kSystemVariables) {
        // Taken as unsigned so that the remainder cannot be negative: 8000005 gives r % 6, a
        // number from 0 to 5.
        uint32_t r = uint32_t(g_StateLinks.random(0, 0));
        return int32_t(r % uint32_t(id - kRandom + 1));
    }
    if (id < kMapEventData) return ReadSystemVariable(store.systemState, id - kSystemVariables);
    if (id < kPartyData) {
        const VariableCharacter* c = g_StateLinks.mapEvent((id - kMapEventData) / 10);
        return c ? ReadCharacterField(*c, id % 10) : 0;
    }
    if (id < kPartyDataEnd) {
        const VariableCharacter* c = g_StateLinks.partyMember((id - kPartyData) / 10);
        // A missing party member reads as -1, a missing map event as 0.
        return c ? ReadCharacterField(*c, id % 10) : -1;
    }
    return 0;
}

// Does not touch selfVariableMap. A missing entry in the common-self or string tables is an empty
// text, whereas an id below the databases that holds no string gives kError.
std::string GetStringVariable(Game_VariableStore& store, VariableId id, Game_DataBase* changeableOverride) {
    if (In(id, kOldCommonSelf, kOldCommonSelfEnd)) {
        Report(LocalizeText("読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません"),
               GetEventLocationText(), "");
        return kError;
    }
    if (id < kMapSelf) return kError;
    if (In(id, kCommonSelf, kCommonSelfEnd) && id % 100 >= 5 && id % 100 <= 9) {
        size_t ce = size_t(id % 1000000) / 100, entry = size_t(id % 100 - 5);
        if (ce >= store.commonSelfStrings.size() || entry >= store.commonSelfStrings[ce].size()) return {};
        return store.commonSelfStrings[ce][entry];
    }
    if (In(id, kStrings, kStringsEnd)) {
        size_t index = size_t(id % 1000000);
        return index < store.stringVariables.size() ? store.stringVariables[index] : std::string();
    }
    if (In(id, kSystemStrings, kSystemStringsEnd)) return ReadSystemString(id - kSystemStrings);
    if (id >= kUserDb) {
        DbCell c = DecodeDbCell(id, changeableOverride);
        if (!c.db) return kError;
        GrowForChangeableRead(c, changeableOverride);
        return c.db->GetDatabaseString(c.type, c.data, c.field);
    }
    if (In(id, kMapEventData, kPartyDataEnd) && id % 10 == 9) {
        const VariableCharacter* c = id < kPartyData ? g_StateLinks.mapEvent((id - kMapEventData) / 10)
                                                     : g_StateLinks.partyMember((id - kPartyData) / 10);
        return c ? c->GraphicName() : std::string(kError);
    }
    return kError;
}

// Ids with no branch here, such as plain numbers below a million, string variables and the random
// range, are ignored without a report.
void SetVariable(Game_VariableStore& store, VariableId id, int32_t value, Game_DataBase* changeableOverride) {
    LogValWatch(id, nullptr, value);
    if (id >= kUserDb) {
        DbCell c = DecodeDbCell(id, changeableOverride);
        if (!c.db) {
            Report(FormatText(LocalizeText("格納先 %d 代入値 %d  変数処理:エラー、代入できません"), id, value),
                   GetEventLocationText(), "");
            return;
        }
        GrowForWrite(c);
        if (c.db->SetDatabaseInt(c.type, c.data, c.field, value)) return;
        static const char* const kRefused[3] = {
            "ユーザDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました",
            "可変DBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました",
            "システムDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました"};
        Report(LocalizeText(kRefused[c.which]), GetEventLocationText(),
               FormatText(LocalizeText("格納先 %d"), id));
        return;
    }
    int32_t selected = TakeSelfVariableMap(store);
    if (In(id, kMapSelf, kOldCommonSelf)) {
        int32_t m = MapFor(selected);
        if (m < 0 || m > kMaxSelfVariableMap) return;
        size_t event = size_t(id % 100000) / 10, slot = size_t(id % 10);
        auto& maps = store.mapSelfVariables;
        // Each level grows just far enough, new slots starting at 0; 1000123 on map 4 needs at
        // least 5 maps, 13 events and 4 slots.
        if (maps.size() <= size_t(m)) maps.resize(size_t(m) + 1);
        if (maps[m].size() <= event) maps[m].resize(event + 1);
        if (maps[m][event].size() <= slot) maps[m][event].resize(slot + 1, 0);
        maps[m][event][slot] = value;
        return;
    }
    if (In(id, kCommonSelf, kCommonSelfEnd)) {
        int32_t ce = (id % 1000000) / 100, slot = id % 100;
        if (slot >= 5 && slot <= 9) {
            Report(LocalizeText("整数をコモンセルフの文字列域に代入しようとしました"), GetEventLocationText(),
                   IntToText(id));
            return;
        }
        // A common event beyond the table is skipped silently; the number tables are not grown
        // here, while SetStringVariable grows the string ones.
        if (size_t(ce) < store.commonSelfNumbers.size() && size_t(slot) < store.commonSelfNumbers[ce].size())
            store.commonSelfNumbers[ce][slot] = value;
        return;
    }
    if (In(id, kBlocks, kStrings)) {
        size_t block = size_t(id - kBlocks) / 100000, index = size_t(id % 100000);
        if (block < store.variableBlocks.size() && index < store.variableBlocks[block].size()) {
            store.variableBlocks[block][index] = value;
            return;
        }
        // Blocks are not grown by a write; the message names the size that would be needed:
        // 2100050 asks for 51 in block 1.
        std::string need = block == 0
            ? FormatText(LocalizeText("エラー：以下の変数の保存領域が確保されていません、通常変数のサイズを%d個に増やしてください"),
                         int(index + 1))
            : FormatText(LocalizeText("エラー：以下の変数の保存領域が確保されていません、予備変数%dのサイズを%d個に増やしてください"),
                         int(block), int(index + 1));
        Report(GetEventLocationText(), need, IntToText(id));
        return;
    }
    if (In(id, kSystemVariables, kMapEventData)) {
        WriteSystemVariable(store.systemState, id - kSystemVariables, value);
        return;
    }
    if (In(id, kPartyData, kPartyDataEnd)) {
        int member = (id - kPartyData) / 10, field = id % 10;
        VariableCharacter* c = g_StateLinks.partyMember(member);
        if (c) WriteCharacterField(*c, field, value, member);
        return;
    }
    if (In(id, kMapEventData, kPartyData)) {
        int field = id % 10;
        if (field == 9) return;
        VariableCharacter* c = MapEventForWrite((id - kMapEventData) / 10, field);
        if (c) WriteCharacterField(*c, field, value, -1);
    }
}

void SetStringVariable(Game_VariableStore& store, VariableId id, Game_DataBase* changeableOverride,
                       std::string text) {
    LogValWatch(id, &text, 0);
    // No string target uses the map selection, so it is dropped here, even for a write that fails,
    // rather than reach a later number access.
    store.selfVariableMap = -1;
    if (In(id, kOldCommonSelf, kOldCommonSelfEnd)) {
        Report(LocalizeText("格納先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数指定]です､格納できません"),
               GetEventLocationText(), "");
        return;
    }
    if (In(id, kCommonSelf, kCommonSelfEnd)) {
        size_t ce = size_t(id % 1000000) / 100;
        int slot = id % 100;
        if (slot < 5 || slot > 9) {
            Report(LocalizeText("文字列をコモンセルフの整数域に代入しようとしました"), GetEventLocationText(),
                   FormatText(LocalizeText("格納先 %d"), id));
            return;
        }
        auto& tables = store.commonSelfStrings;
        if (tables.size() <= ce) tables.resize(ce + 1);
        // slot - 4 is the entry number plus one: slot 7 is entry 2 and needs 3 entries.
        if (tables[ce].size() <= size_t(slot - 5)) tables[ce].resize(size_t(slot - 4));
        tables[ce][slot - 5] = std::move(text);
        return;
    }
    if (In(id, kStrings, kStringsEnd)) {
        size_t index = size_t(id % 1000000);
        if (store.stringVariables.size() <= index) store.stringVariables.resize(index + 1);
        store.stringVariables[index] = std::move(text);
        return;
    }
    if (In(id, kSystemStrings, kSystemStringsEnd)) {
        WriteSystemString(id - kSystemStrings, text);
        return;
    }
    // Ids below the databases also reach this point and come back with db null, then go on to the
    // character range.
    DbCell c = DecodeDbCell(id, changeableOverride);
    if (c.db) {
        GrowForWrite(c);
        // `text` may be moved away by this call, so the report names the id alone.
        if (c.db->SetDatabaseString(c.type, c.data, c.field, std::move(text))) return;
        static const char* const kRefused[3] = {
            "ユーザDBの「変数」を格納すべき場所に「文字列」を代入しようとしました",
            "可変DBの「変数」を格納すべき場所に「文字列」を代入しようとしました",
            "システムDBの「変数」を格納すべき場所に「文字列」を代入しようとしました"};
        Report(LocalizeText(kRefused[c.which]), GetEventLocationText(),
               FormatText(LocalizeText("格納先 %d"), id));
        return;
    }
    if (In(id, kMapEventData, kPartyDataEnd)) {
        // Only field 9 holds a string; the others drop the text without a report.
        if (id % 10 != 9) return;
        VariableCharacter* ch;
        if (id < kPartyData) ch = MapEventForWrite((id - kMapEventData) / 10, 9);
        else ch = g_StateLinks.partyMember((id - kPartyData) / 10);
        if (!ch) return;
        ch->SetGraphic(text);
        g_EngineState.graphicReload = true;
        return;
    }
    Report(FormatText(LocalizeText("格納先 %d 代入値「%s」  文字列操作：「文字列」を格納すべき場所に「変数」を代入しようとしました"),
                      id, text.c_str()),
           GetEventLocationText(), "");
}

int32_t GetVariable(VariableId id, Game_DataBase* o) { return GetVariable(g_VariableStore, id, o); }
void SetVariable(VariableId id, int32_t v, Game_DataBase* o) { SetVariable(g_VariableStore, id, v, o); }
std::string GetStringVariable(VariableId id, Game_DataBase* o) { return GetStringVariable(g_VariableStore, id, o); }
void SetStringVariable(VariableId id, Game_DataBase* o, std::string text) {
    SetStringVariable(g_VariableStore, id, o, std::move(text));
}

// Looks the cell up again on each call instead of keeping an address, since a resize or Reset
// could leave that address dangling. Negative indexes turn into huge ones as size_t and fail the
// bounds tests. Use the returned pointer before anything can resize the tables.
int32_t* VariableSlot::Cell() const {
    Game_VariableStore& s = g_VariableStore;
    switch (kind) {
    case Kind::Block:
        if (size_t(a) < s.variableBlocks.size() && size_t(b) < s.variableBlocks[a].size())
            return &s.variableBlocks[a][b];
        return nullptr;
    case Kind::CommonSelf:
        if (size_t(a) < s.commonSelfNumbers.size() && size_t(b) < s.commonSelfNumbers[a].size())
            return &s.commonSelfNumbers[a][b];
        return nullptr;
    case Kind::Database: return database->GetNumberCellPointer(a, b, c);
    default: return nullptr;
    }
}

VariableSlot ResolveVariableSlot(VariableId id, int32_t commonEventIndex) {
    VariableSlot slot;
    // Fills the slot and tries it at once; if there is no cell behind it, the slot goes back to
    // unbound.
    auto bind = [&](VariableSlot::Kind k, Game_DataBase* db, int32_t a, int32_t b, int32_t c) {
        slot.kind = k, slot.database = db, slot.a = a, slot.b = b, slot.c = c;
        if (!slot.Cell()) slot = VariableSlot();
        return slot;
    };
    if (id > kCommonSelfEnd) {
        DbCell c = DecodeDbCell(id, nullptr);
        if (!c.db) return slot;
        return bind(VariableSlot::Kind::Database, c.db, c.type, c.data, c.field);
    }
    // Blocks need no common event, so they come before the index test, which also stops absolute
    // common-self ids when the index is negative.
    if (In(id, kBlocks, kStrings))
        return bind(VariableSlot::Kind::Block, nullptr, (id - kBlocks) / 100000, id % 100000, 0);
    if (commonEventIndex < 0) return slot;
    if (id >= kRelativeCommonSelf + 5 && id <= kRelativeCommonSelf + 9) return slot;
    // With common event 7, 1600012 binds the same cell as 15000712.
    if (In(id, kRelativeCommonSelf, kRelativeCommonSelf + 100))
        return bind(VariableSlot::Kind::CommonSelf, nullptr, commonEventIndex, id % 100, 0);
    if (In(id, kCommonSelf, kCommonSelfEnd) && !(id % 100 >= 5 && id % 100 <= 9))
        return bind(VariableSlot::Kind::CommonSelf, nullptr, (id % 1000000) / 100, id % 100, 0);
    // Map self variables, system values and character fields stay unbound and have to go through
    // GetVariable and SetVariable.
    return slot;
}
