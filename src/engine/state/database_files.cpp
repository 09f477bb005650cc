#include "engine/state/database_files.h"
#include "core/library.h"
#include "data/data_read_stream.h"
#include "data/game_dat.h"
#include "data/protected_data_file.h"
#include "data/text_utils.h"
#include "engine/messages/localize.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/message_box.h"
#include "engine/state/game_database.h"
#include <windows.h>

int32_t DatabaseFormatVersion = 193;
int32_t DatabaseProtectionVariant = 0;
int32_t ChangeableProjectSeed = 0;
std::vector<int32_t> InitialChangeableRowCounts;
std::vector<std::vector<uint8_t>> InitialChangeableFieldKinds;
std::vector<std::vector<int32_t>> InitialChangeableFieldDefaults;

namespace {

constexpr uint8_t kFirstFormat = 0xC0, kLastFormat = 0xC3;
constexpr size_t kMaxFieldFlags = 100;
constexpr size_t kSeedOffset = 20;      // variant 2: the seed after the head is deciphered
constexpr size_t kSteppedBlock = 19;    // variant 1: the passed-over block starts here

void DefaultFatal() {
    DuZiz::LockedTerminateLibrary();
    ExitProcess(1);
}
DatabaseFatalRoutine g_fatal = &DefaultFatal;

bool IsFormat(uint8_t b) { return b >= kFirstFormat && b <= kLastFormat; }

void MissingFile(const std::string& path) {
    ShowMessageBox(FormatText(LocalizeText("データベースファイル読み込みに失敗、強制終了します。\n\r\n\r%s\r\nのファイルがあるか確認してください"),
                              path.c_str()).c_str(),
                   LocalizeText("読み込みエラー"), nullptr, MB_OK);
    g_fatal();
}

void DamagedFile(const std::string& name) {
    ShowMessageBox(FormatText(LocalizeText("データベースファイル\n%sが\n破損しているか、バージョンが古い可能性があります。"),
                              name.c_str()).c_str(),
                   "MsgBox", nullptr, MB_OK);
}

// A count read from the file: at least 0 and room for that many records
// of `bytesEach` in what is left; otherwise the stream fails.
int32_t ReadCount(DataReadStream& s, size_t bytesEach, int64_t limit = INT32_MAX) {
    int32_t n = s.ReadInt32();
    if (!s.ok()) return -1;
    if (n < 0 || n > limit || !s.HasRoomFor(uint64_t(n), bytesEach)) {
        s.Skip(s.remaining() + 1);   // sets the sticky failure flag
        return -1;
    }
    return n;
}

bool ReadStrings(DataReadStream& s, std::vector<std::string>& out, int32_t count) {
    out.resize(size_t(count));
    for (auto& t : out) t = s.ReadString(s.remaining());
    return s.ok();
}

bool ReadGroup(DataReadStream& s, DatabaseRowGroup& g) {
    int32_t first = s.ReadInt32();
    if (!s.ok()) return false;
    int32_t fields = first;
    g.formatMarker = -2;
    g.namingMode = 0;
    if (first < 0) {
        g.formatMarker = first;
        if (first < -1) g.namingMode = s.ReadInt32();
        fields = ReadCount(s, 4);
    } else if (!s.HasRoomFor(uint64_t(first), 4)) {
        fields = -1;
    }
    if (fields < 0) return false;
    g.fieldCodes.assign(size_t(fields), 0);
    if (!s.ReadInt32Run(g.fieldCodes.data(), g.fieldCodes.size())) return false;
    size_t numbers = 0, strings = 0;
    for (int32_t code : g.fieldCodes) {
        numbers += code >= 1000 && code <= 1999;
        strings += code >= 2000 && code <= 2999;
    }
    // A row takes 4 bytes per number and at least 4 per string; a row of
    // no cells is counted as one byte so the count stays bounded.
    int32_t rows = ReadCount(s, std::max<size_t>(1, 4 * (numbers + strings)));
    if (rows < 0) return false;
    g.rows.assign(size_t(rows), DatabaseRowRecord());
    for (DatabaseRowRecord& row : g.rows) {
        row.numbers.assign(numbers, 0);
        if (!s.ReadInt32Run(row.numbers.data(), numbers)) return false;
        if (!ReadStrings(s, row.strings, int32_t(strings))) return false;
    }
    return true;
}

bool ReadDefinition(DataReadStream& s, DatabaseTypeDefinition& d) {
    d.name = s.ReadString(s.remaining());
    int32_t n = ReadCount(s, 4);
    if (n < 0 || !ReadStrings(s, d.fieldNames, n)) return false;
    d.fieldTexts.assign(size_t(n), std::string());
    d.fieldTextLists.assign(size_t(n), {});
    d.fieldNumberLists.assign(size_t(n), {});
    d.fieldDefaults.assign(size_t(n), 0);
    d.fieldFlags.assign(kMaxFieldFlags, 0);
    int32_t m = ReadCount(s, 4);
    if (m < 0 || !ReadStrings(s, d.dataNames, m)) return false;
    d.extraText = s.ReadString(s.remaining());
    if (!s.ok()) return false;
    if (DatabaseFormatVersion == kFirstFormat) return true;
    int32_t k = ReadCount(s, 1, kMaxFieldFlags);
    if (k < 0 || !s.ReadBytes(d.fieldFlags.data(), size_t(k))) return false;
    int32_t texts = ReadCount(s, 4, n);
    if (texts < 0) return false;
    for (int32_t i = 0; i < texts; ++i) d.fieldTexts[i] = s.ReadString(s.remaining());
    int32_t lists = ReadCount(s, 4, n);
    if (lists < 0) return false;
    for (int32_t i = 0; i < lists; ++i) {
        int32_t c = ReadCount(s, 4);
        if (c < 0 || !ReadStrings(s, d.fieldTextLists[i], c)) return false;
    }
    lists = ReadCount(s, 4, n);
    if (lists < 0) return false;
    for (int32_t i = 0; i < lists; ++i) {
        int32_t c = ReadCount(s, 4);
        if (c < 0) return false;
        d.fieldNumberLists[i].assign(size_t(c), 0);
        if (!s.ReadInt32Run(d.fieldNumberLists[i].data(), size_t(c))) return false;
    }
    int32_t defaults = ReadCount(s, 4, n);
    if (defaults < 0 || !s.ReadInt32Run(d.fieldDefaults.data(), size_t(defaults))) return false;
    return s.ok();
}

// Loads a whole file into the shared stream; a missing file ends the game.
bool LoadWhole(DataReadStream& s, const std::string& path) {
    if (s.LoadFile(path)) return true;
    MissingFile(path);
    return false;
}

} // namespace

DatabaseFatalRoutine SetDatabaseFatalRoutine(DatabaseFatalRoutine routine) {
    DatabaseFatalRoutine old = g_fatal;
    g_fatal = routine ? routine : &DefaultFatal;
    return old;
}

void ScrambleProjectBytes(uint8_t* bytes, size_t count, uint32_t seed) {
    uint32_t state = seed;
    for (size_t i = 0; i < count; ++i) {
        state = state * 214013u + 2531011u;
        bytes[i] ^= uint8_t((state >> 16) & 0x7FFF);
    }
}

bool ParseDatabaseDat(DataReadStream& s, Game_DataBase& db, const std::string& name, const std::string& path,
                      DatabaseDatInfo& info) {
    info = DatabaseDatInfo();
    DataFileLayout layout;
    if (!OpenDataFileBody(s.data(), s.size(), DataFileKind::kTileSetData, path, layout)) {
        DamagedFile(name);
        return false;
    }
    info.variant = layout.protectionKind;   // 0 plain or other, 1 stepped, 2 twister
    info.utf8 = layout.utf8;
    if (info.variant == 2) {
        info.seed = s.data()[kSeedOffset];
    } else if (info.variant == 1 && layout.bodyStart > kSteppedBlock) {
        info.seed = int8_t(s.data()[kSteppedBlock]);
    }
    s.Seek(layout.bodyStart);
    s.utf8 = layout.utf8 ? 1 : 0;
    s.localeName = LocaleNameOfCharacterSet(GameCharacterSet);
    DatabaseFormatVersion = kFirstFormat;
    uint8_t format = s.ReadByte();
    if (!s.ok() || !IsFormat(format)) return false;
    DatabaseFormatVersion = format;
    int32_t count = ReadCount(s, 8);
    bool ok = count >= 0;
    db.types.clear();
    for (int32_t t = 0; ok && t < count; ++t) {
        DatabaseRowGroup g;
        ok = ReadGroup(s, g);
        if (ok) db.types.push_back(std::move(g));
    }
    uint8_t closing = ok ? s.ReadByte() : 0;
    if (!ok || !s.ok() || !IsFormat(closing)) {
        DamagedFile(name);
        return false;
    }
    if (info.variant != 2) VerifyParsedDataFile(s.data(), s.position(), layout, path);
    return true;
}

bool ParseDatabaseProject(DataReadStream& s, Game_DataBase& db, const std::string& name, const DatabaseDatInfo& info) {
    s.utf8 = info.utf8 ? 1 : 0;
    s.localeName = LocaleNameOfCharacterSet(GameCharacterSet);
    if (info.ProjectScrambled()) ScrambleProjectBytes(s.data(), s.size(), uint32_t(info.seed));
    int32_t definitions = ReadCount(s, 16);
    bool ok = definitions >= 0;
    db.definitions.clear();
    for (int32_t t = 0; ok && t < definitions; ++t) {
        DatabaseTypeDefinition d;
        ok = ReadDefinition(s, d);
        if (ok) db.definitions.push_back(std::move(d));
    }
    if (!ok) {
        DamagedFile(name);
        return false;
    }
    if (info.variant == 1 || info.variant == 2) {
        db.projectSeed = uint8_t(info.seed);
        DatabaseProtectionVariant = info.variant;
    }
    return true;
}

bool LoadDatabaseFiles(Game_DataBase& db, const std::string& name, int32_t* seedOut) {
    if (seedOut) *seedOut = 0;
    DataReadStream& s = g_DataReadStream;
    std::string path = DataFolderPath + name + ".dat";
    if (!LoadWhole(s, path)) return false;
    DatabaseDatInfo info;
    bool ok = ParseDatabaseDat(s, db, name, path, info);
    s.Free();
    if (!ok) return false;
    if (!LoadWhole(s, DataFolderPath + name + ".project")) return false;
    ok = ParseDatabaseProject(s, db, name, info);
    s.Free();
    if (ok && seedOut && info.ProjectScrambled()) *seedOut = info.seed;
    return ok;
}

void LoadAllDatabases(bool keepChangeable) {
    g_SystemDataBase = Game_DataBase();
    g_SystemDataBase.kind = 2;
    g_UserDataBase = Game_DataBase();
    g_UserDataBase.kind = 0;
    DatabaseFormatVersion = 193;
    LoadDatabaseFiles(g_SystemDataBase, "BasicData/SysDataBase");
    LoadDatabaseFiles(g_UserDataBase, "BasicData/DataBase");
    for (int32_t t = 1; t <= 3; ++t) {
        int32_t rows = g_SystemDataBase.GetDataCount(t);
        g_SystemDataBase.ResizeType(t, rows < 0 ? 9 : rows + 10);
    }
    if (keepChangeable) return;
    g_ChangeableDataBase = Game_DataBase();
    g_ChangeableDataBase.kind = 1;
    DatabaseFormatVersion = 193;
    int32_t seed = 0;
    LoadDatabaseFiles(g_ChangeableDataBase, "BasicData/CDataBase", &seed);
    ChangeableProjectSeed = seed;
    InitialChangeableRowCounts.clear();
    InitialChangeableFieldKinds.clear();
    InitialChangeableFieldDefaults.clear();
    const Game_DataBase& c = g_ChangeableDataBase;
    for (size_t t = 0; t < c.types.size(); ++t) {
        InitialChangeableRowCounts.push_back(c.GetDataCount(int32_t(t)));
        std::vector<uint8_t> kinds;
        std::vector<int32_t> defaults;
        const std::vector<int32_t>* d = t < c.definitions.size() ? &c.definitions[t].fieldDefaults : nullptr;
        for (size_t f = 0; f < c.types[t].fieldCodes.size(); ++f) {
            kinds.push_back(uint8_t(c.types[t].fieldCodes[f] / 1000));
            defaults.push_back(d && f < d->size() ? (*d)[f] : 0);
        }
        InitialChangeableFieldKinds.push_back(std::move(kinds));
        InitialChangeableFieldDefaults.push_back(std::move(defaults));
    }
}
