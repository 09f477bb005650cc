// Row editing of the changeable database and the name index.
#include "data/text_utils.h"
#include "engine/messages/localize.h"
#include "engine/shell/error_report.h"
#include "engine/state/game_database.h"
#include "engine/state/state_report.h"
#include <algorithm>
#include <utility>

// Rows are reset, inserted and removed in g_ChangeableDataBase alone, while the name index covers
// all three databases and maps type, row and field names to numbers. Building it links the
// databases to one another first, then finds the naming targets, then collects names. The row
// edits do not update the index themselves: ShiftDatabaseNameIndex moves the stored row numbers
// after an insertion or removal, and RebuildDatabaseNameIndex reads every name afresh.
DatabaseNameIndex g_DatabaseNameIndex[3];

void ResetDatabaseData(int32_t type, int32_t data) {
    Game_DataBase& db = g_ChangeableDataBase;
    auto negativeData = [&] {
        ReportStateError(true, FormatText(LocalizeText("DB初期化:初期化しようとしたデータ番号 %d はマイナスです"), data),
                         GetEventLocationText(), "");
    };
    // A type past the end is reported, and a negative row number is then reported as well; a
    // negative type alone returns without a message.
    if (type >= 0 && size_t(type) >= db.types.size()) {
        ReportStateError(true, FormatText(LocalizeText("DB初期化:初期化しようとしたタイプ番号%dがありません"), type),
                         GetEventLocationText(), "");
        if (data < 0) negativeData();
        return;
    }
    if (type < 0) {
        if (data < 0) negativeData();
        return;
    }
    DatabaseRowGroup& g = db.types[type];
    // A row past the end is left alone silently, unlike a negative one.
    if (data >= 0 && size_t(data) >= g.rows.size()) return;
    if (data < 0) {
        negativeData();
        return;
    }
    DatabaseRowRecord& row = g.rows[data];
    for (int32_t& n : row.numbers) n = 0;
    for (std::string& t : row.strings) t.clear();
    const std::vector<int32_t>* defaults =
        size_t(type) < db.definitions.size() ? &db.definitions[type].fieldDefaults : nullptr;
    size_t cells = row.numbers.size() + row.strings.size();
    // Defaults are indexed by field, not by number cell: with codes 2000, 1000 and defaults 0, 5,
    // field 1 gets 5 although it is the row's first number. String fields stay empty.
    for (size_t i = 0; i < cells && i < g.fieldCodes.size(); ++i) {
        int32_t code = g.fieldCodes[i];
        if (code >= 1000 && code <= 1999 && defaults && i < defaults->size())
            db.SetDatabaseInt(type, data, int32_t(i), (*defaults)[i]);
    }
}

bool InsertDatabaseData(int32_t type, int32_t position, int32_t count) {
    Game_DataBase& db = g_ChangeableDataBase;
    if (type < 0 || position < 0 || count < 0 || size_t(type) >= db.types.size()) return false;
    // The limit counts the rows the type has once the insertion point
    // exists, so a far position cannot grow the type past it either.
    int64_t before = std::max<int64_t>(int64_t(db.types[type].rows.size()), position);
    // With 5 rows, position 8 and count 2, before is 8 and the limit is tested against 10; the
    // 64-bit sum cannot wrap.
    if (before + count > kMaxDatabaseRows) return false;
    if (db.types[type].rows.size() <= size_t(position)) db.ResizeType(type, position);
    auto& rows = db.types[type].rows;
    DatabaseRowRecord fresh;
    db.FillRowDefaults(type, fresh);
    // One row of defaults is copied count times; a count of 0 still succeeds, after any growth up
    // to position.
    rows.insert(rows.begin() + std::min<size_t>(size_t(position), rows.size()), size_t(count), fresh);
    return true;
}

bool RemoveDatabaseData(int32_t type, int32_t position, int32_t count) {
    Game_DataBase& db = g_ChangeableDataBase;
    if (type < 0 || position < 0 || count < 0) return false;
    if (position >= db.GetDataCount(type)) return false;
    auto& rows = db.types[type].rows;
    // The count is cut at the last row: 10 rows, position 8 and count 5 give end 10, so two rows
    // go.
    size_t end = size_t(position) + std::min<size_t>(size_t(count), rows.size() - size_t(position));
    rows.erase(rows.begin() + position, rows.begin() + std::ptrdiff_t(end));
    return true;
}

void LinkDatabases(Game_DataBase& changeable, Game_DataBase& system, Game_DataBase& user) noexcept {
    for (Game_DataBase* db : {&changeable, &system, &user}) {
        db->systemDataBase = &system;
        db->userDataBase = &user;
        db->changeableDataBase = &changeable;
    }
}

void BuildDatabaseNameIndex(Game_DataBase& changeable, Game_DataBase& system, Game_DataBase& user,
                            DatabaseNameIndex (&out)[3]) {
    // This order differs from the kind values ReadAllDatabases sets (user 0, changeable 1, system
    // 2), so the two numbers are not interchangeable.
    Game_DataBase* all[3] = {&changeable, &system, &user};   // by selector
    LinkDatabases(changeable, system, user);
    // Every row of a run of mode-2 types is named through the same earlier
    // type: each database's targets are found once here, and kept for the
    // single names asked for until the types are replaced.
    for (Game_DataBase* db : all) db->namingTargets = db->NamingTargets();
    for (int selector = 0; selector < 3; ++selector) {
        const Game_DataBase& d = *all[selector];
        DatabaseNameIndex& index = out[selector];
        index.typeNames.clear();
        index.dataNames.assign(d.types.size(), {});
        index.fieldNames.assign(d.types.size(), {});
        // Counting down lets the lowest number win among equal names: if rows 2 and 5 share one, 5
        // is stored first and 2 overwrites it.
        for (int32_t t = int32_t(d.types.size()) - 1; t >= 0; --t) {
            index.typeNames[d.GetTypeName(t)] = t;
            for (int32_t n = d.GetDataCount(t) - 1; n >= 0; --n) index.dataNames[t][d.GetDataName(t, n, 0)] = n;
            for (int32_t f = d.GetFieldCount(t) - 1; f >= 0; --f) index.fieldNames[t][d.GetFieldName(t, f)] = f;
        }
    }
}

void RebuildDatabaseNameIndex() {
    DatabaseNameIndex index[3];
    // Building into a local array keeps the index in use whole until the swaps.
    BuildDatabaseNameIndex(g_ChangeableDataBase, g_SystemDataBase, g_UserDataBase, index);
    for (int selector = 0; selector < 3; ++selector) std::swap(g_DatabaseNameIndex[selector], index[selector]);
}

void ShiftDatabaseNameIndex(int selector, int32_t type, int32_t position, int32_t delta) {
    if (selector < 0 || selector > 2 || delta == 0) return;
    auto& lists = g_DatabaseNameIndex[selector].dataNames;
    if (type < 0 || size_t(type) >= lists.size()) return;
    // Widened before negating, because the lowest int32 has no positive counterpart.
    int64_t removed = delta < 0 ? -int64_t(delta) : 0;
    for (auto& entry : lists[type]) {
        int32_t& n = entry.second;
        if (delta > 0) {
            if (n >= position) n += delta;
        } else if (n >= position && n < position + removed) {
            // With position 3 and delta -2, rows 3 and 4 become -1 and row 5 becomes 3. The name
            // keeps its entry, and later shifts at positions from 0 up pass over the -1.
            n = -1;
        } else if (n >= position + removed) {
            n = int32_t(n - removed);
        }
    }
}
