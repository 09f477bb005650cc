#include "engine/state/database_files.h"
#include "core/library.h"
#include "data/data_read_stream.h"
#include "data/game_dat.h"
#include "data/protected_data_file.h"
#include "data/text_encoding.h"
#include "data/text_utils.h"
#include "engine/messages/localize.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/message_box.h"
#include "engine/state/game_database.h"
#include "engine/state/save_data_stream.h"
#include "engine/state/save_file.h"
#include "engine/state/state_report.h"
#include "engine/shell/error_report.h"
#include <algorithm>
#include <windows.h>
#include <utility>

int32_t DatabaseFormatVersion = 193;
int32_t DatabaseProtectionVariant = 0;
DatabaseDatInfo ChangeableFilesInfo{0, 0, true};
std::vector<int32_t> InitialChangeableRowCounts;
std::vector<std::vector<uint8_t>> InitialChangeableFieldKinds;
std::vector<std::vector<int32_t>> InitialChangeableFieldDefaults;

namespace {

constexpr uint8_t kFirstFormat = 0xC0, kLastFormat = 0xC3;
constexpr int kFirstRevisionWithCurrentTags = 125;   // save data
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

// The save-data stream with the read calls the record readers use; texts
// are an int32 length counting a closing zero, then the bytes.
class SaveSource {
public:
    explicit SaveSource(SaveDataStream& c) : c_(c) {}
    int32_t ReadInt32() {
        int32_t v = 0;
        c_.ReadInt32(v);
        return v;
    }
    bool ReadInt32Run(int32_t* out, size_t count) {
        if (!HasRoomFor(count, 4)) return Fail();
        for (size_t i = 0; i < count; ++i) c_.ReadInt32(out[i]);
        return ok();
    }
    std::string ReadString(size_t) {
        int32_t n = ReadInt32();
        if (!ok() || n < 0 || !HasRoomFor(uint64_t(n), 1)) {
            Fail();
            return {};
        }
        std::string raw(size_t(n), '\0');
        c_.ReadBytes(raw.data(), uint32_t(n));
        raw.resize(std::min(raw.size(), raw.find('\0')));
        // Older revisions kept two-byte text tags; they get their length
        // byte before the code-page conversion reads the tags by it.
        if (c_.formatRevision < kFirstRevisionWithCurrentTags) raw = ConvertOldSaveTextTags(raw);
        if (!c_.isUtf8) raw = CodedTextToUtf8(raw, LocaleNameOfCharacterSet(GameCharacterSet));
        return raw;
    }
    bool HasRoomFor(uint64_t count, size_t bytesEach) const {
        return !c_.readFailed && c_.position <= c_.size && c_.HasRoomFor(count, uint32_t(bytesEach));
    }
    bool ok() const { return !c_.readFailed; }
    // Charges the records about to be sized to the read's limit.
    bool Sizes(uint64_t count, uint64_t memoryEach) { return c_.Sizes(count, memoryEach); }
    size_t remaining() const { return c_.position <= c_.size ? c_.size - c_.position : 0; }
    bool Skip(size_t) { return Fail(); }

private:
    bool Fail() {
        c_.readFailed = true;
        return false;
    }
    SaveDataStream& c_;
};

// A count read from the file: at least 0 and room for that many records
// of `bytesEach` in what is left; otherwise the stream fails.
template <class Source>
int32_t ReadCount(Source& s, size_t bytesEach, int64_t limit = INT32_MAX) {
    int32_t n = s.ReadInt32();
    if (!s.ok()) return -1;
    if (n < 0 || n > limit || !s.HasRoomFor(uint64_t(n), bytesEach)) {
        s.Skip(s.remaining() + 1);   // sets the sticky failure flag
        return -1;
    }
    return n;
}

// The rows a game's database file may still declare. A row of no cells
// takes no file bytes, so each type's count alone, bounded by what is left,
// would let a file of many such types size far more rows than it has bytes;
// the types of one file share this budget of its size instead.
uint64_t g_fileRowBudget = 0;

// The memory that `count` records of `memoryEach` bytes will take: a save
// body unpacks from a small file, so its sections share one limit; a game's
// own database file is held whole and its rows are bounded by its size.
inline bool SizesRecords(SaveSource& s, uint64_t count, uint64_t memoryEach) { return s.Sizes(count, memoryEach); }
inline bool SizesRecords(DataReadStream&, uint64_t count, uint64_t) {
    if (count > g_fileRowBudget) return false;
    g_fileRowBudget -= count;
    return true;
}

template <class Source>
bool ReadStrings(Source& s, std::vector<std::string>& out, int32_t count) {
    out.resize(size_t(count));
    for (auto& t : out) t = s.ReadString(s.remaining());
    return s.ok();
}

template <class Source>
bool ReadGroup(Source& s, DatabaseRowGroup& g) {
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
    // Numbers take no more memory than their file bytes; a row record and
    // a string take far more than the few bytes that declare them.
    if (!SizesRecords(s, uint64_t(rows), sizeof(DatabaseRowRecord) + strings * sizeof(std::string))) return false;
    g.rows.assign(size_t(rows), DatabaseRowRecord());
    for (DatabaseRowRecord& row : g.rows) {
        row.numbers.assign(numbers, 0);
        if (!s.ReadInt32Run(row.numbers.data(), numbers)) return false;
        if (!ReadStrings(s, row.strings, int32_t(strings))) return false;
    }
    return true;
}

// `format` is the format byte of the ".dat" beside the file.
bool ReadDefinition(DataReadStream& s, DatabaseTypeDefinition& d, int32_t format) {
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
    if (format == kFirstFormat) return true;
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
    info.format = format;
    int32_t count = ReadCount(s, 8);
    bool ok = count >= 0;
    g_fileRowBudget = s.size();
    db.types.clear();
    db.namingTargets.clear();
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
        ok = ReadDefinition(s, d, info.format);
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

bool LoadDatabaseFiles(Game_DataBase& db, const std::string& name, int32_t* seedOut, DatabaseDatInfo* infoOut) {
    if (seedOut) *seedOut = 0;
    DataReadStream& s = g_DataReadStream;
    std::string path = DataFolderPath + name + ".dat";
    if (!LoadWhole(s, path)) return false;
    DatabaseDatInfo info;
    bool ok = ParseDatabaseDat(s, db, name, path, info);
    s.Free();
    if (!ok) return false;
    if (infoOut) *infoOut = info;
    if (!LoadWhole(s, DataFolderPath + name + ".project")) return false;
    ok = ParseDatabaseProject(s, db, name, info);
    s.Free();
    if (ok && seedOut && info.ProjectScrambled()) *seedOut = info.seed;
    return ok;
}

void ReadAllDatabases(DatabaseFileSet& out, bool withChangeable) {
    out.system = Game_DataBase();
    out.system.kind = 2;
    out.user = Game_DataBase();
    out.user.kind = 0;
    DatabaseFormatVersion = 193;
    LoadDatabaseFiles(out.system, BasicDataFolder + "SysDataBase");
    LoadDatabaseFiles(out.user, BasicDataFolder + "DataBase");
    for (int32_t t = 1; t <= 3; ++t) {
        int32_t rows = out.system.GetDataCount(t);
        out.system.ResizeType(t, rows < 0 ? 9 : rows + 10);
    }
    if (!withChangeable) return;
    out.changeable = Game_DataBase();
    out.changeable.kind = 1;
    DatabaseFormatVersion = 193;
    int32_t seed = 0;
    DatabaseDatInfo info;
    info.utf8 = true;
    LoadDatabaseFiles(out.changeable, BasicDataFolder + "CDataBase", &seed, &info);
    info.seed = seed;
    out.changeableInfo = info;
    out.initialRowCounts.clear();
    out.initialFieldKinds.clear();
    out.initialFieldDefaults.clear();
    const Game_DataBase& c = out.changeable;
    for (size_t t = 0; t < c.types.size(); ++t) {
        out.initialRowCounts.push_back(c.GetDataCount(int32_t(t)));
        std::vector<uint8_t> kinds;
        std::vector<int32_t> defaults;
        const std::vector<int32_t>* d = t < c.definitions.size() ? &c.definitions[t].fieldDefaults : nullptr;
        for (size_t f = 0; f < c.types[t].fieldCodes.size(); ++f) {
            kinds.push_back(uint8_t(c.types[t].fieldCodes[f] / 1000));
            defaults.push_back(d && f < d->size() ? (*d)[f] : 0);
        }
        out.initialFieldKinds.push_back(std::move(kinds));
        out.initialFieldDefaults.push_back(std::move(defaults));
    }
}

void InstallDatabases(DatabaseFileSet& set, bool withChangeable) noexcept {
    std::swap(g_SystemDataBase, set.system);
    std::swap(g_UserDataBase, set.user);
    if (!withChangeable) return;
    std::swap(g_ChangeableDataBase, set.changeable);
    ChangeableFilesInfo = set.changeableInfo;
    InitialChangeableRowCounts.swap(set.initialRowCounts);
    InitialChangeableFieldKinds.swap(set.initialFieldKinds);
    InitialChangeableFieldDefaults.swap(set.initialFieldDefaults);
}

void LoadAllDatabases(bool keepChangeable) {
    DatabaseFileSet set;
    ReadAllDatabases(set, !keepChangeable);
    InstallDatabases(set, !keepChangeable);
}

void WriteChangeableDatabaseSection(Game_DataBase& db, SaveDataStream& c) {
    constexpr uint8_t kSectionMarker = 111;
    c.WriteByte(kSectionMarker);
    c.WriteInt32(int32_t(db.types.size()));
    for (DatabaseRowGroup& g : db.types) {
        g.formatMarker = -2;
        c.WriteInt32(g.formatMarker);
        c.WriteInt32(g.namingMode);
        c.WriteInt32(int32_t(g.fieldCodes.size()));
        size_t numbers = 0, strings = 0;
        for (int32_t code : g.fieldCodes) {
            c.WriteInt32(code);
            numbers += code >= 1000 && code <= 1999;
            strings += code >= 2000 && code <= 2999;
        }
        c.WriteInt32(int32_t(g.rows.size()));
        for (DatabaseRowRecord& row : g.rows) {
            if (row.numbers.size() < numbers) row.numbers.resize(numbers, 0);
            if (row.strings.size() < strings) row.strings.resize(strings);
            for (size_t i = 0; i < numbers; ++i) c.WriteInt32(row.numbers[i]);
            for (size_t i = 0; i < strings; ++i) {
                const std::string& t = row.strings[i];
                c.WriteInt32(int32_t(t.size() + 1));
                c.WriteBytes(t.data(), uint32_t(t.size()));
                c.WriteByte(0);
            }
        }
    }
}

bool ReadChangeableDatabaseSection(Game_DataBase& db, SaveDataStream& c, bool requireData) {
    SaveSource s(c);
    uint8_t marker = 0;
    c.ReadByte(marker);
    int32_t count = s.ReadInt32();
    if (!s.ok()) return false;
    if (requireData && count <= 0) {
        ReportStateError(true, LocalizeText("セーブデータにDB情報が存在しません！\r\n ※「セーブデータへの書き込み」機能で新規作成されたデータにはDB情報は書き込まれません"),
                         "", "");
        return false;
    }
    db.types.clear();
    db.namingTargets.clear();
    if (count > 0 && (!s.HasRoomFor(uint64_t(count), 8) || !s.Sizes(uint64_t(count), sizeof(DatabaseRowGroup)))) {
        c.readFailed = true;
        return false;
    }
    for (int32_t t = 0; t < count; ++t) {
        DatabaseRowGroup g;
        if (!ReadGroup(s, g)) {
            c.readFailed = true;
            return false;
        }
        db.types.push_back(std::move(g));
    }
    // The definitions come from the game's own file, as the loader read it.
    DataReadStream& file = g_DataReadStream;
    if (!LoadWhole(file, DataFolderPath + BasicDataFolder + "CDataBase.project")) return false;
    // Scrambled, encoded and laid out as the changeable ".dat" said, not as
    // the last protected database file read (a plain CDataBase beside
    // protected ones), nor in the format of the last ".dat" read (the
    // test-play reload reads only the system and user databases), nor as
    // the shared stream's flag, which is whatever the last file or CSV
    // import left.
    const DatabaseDatInfo info = ChangeableFilesInfo;
    int savedVariant = DatabaseProtectionVariant;
    uint8_t savedSeed = db.projectSeed;
    Game_DataBase definitions;
    bool ok = ParseDatabaseProject(file, definitions, BasicDataFolder + "CDataBase", info);
    file.Free();
    DatabaseProtectionVariant = savedVariant;
    db.projectSeed = savedSeed;
    db.definitions = std::move(definitions.definitions);
    (void)ok;
    int32_t d = int32_t(db.definitions.size());
    if (count > 0) {
        if (count < d) {
            db.SetTypeCount(d);
            // A type the save lacks starts with no field of its own, so the
            // upgrade below gives its row a cell for every recorded field
            // (the new type's one string field would stand in the first
            // field's place).
            for (int32_t i = count; i < d && size_t(i) < InitialChangeableFieldKinds.size(); ++i) {
                DatabaseRowGroup& g = db.types[size_t(i)];
                g.fieldCodes.clear();
                for (DatabaseRowRecord& row : g.rows) row.numbers.clear(), row.strings.clear();
            }
        }
        for (int32_t i = 0; i < d && size_t(i) < InitialChangeableFieldKinds.size(); ++i) {
            const auto& kinds = InitialChangeableFieldKinds[i];
            const auto& defaults = InitialChangeableFieldDefaults[i];
            if (db.GetFieldCount(i) < int32_t(kinds.size()))
                db.UpgradeTypeFields(i, kinds.data(), int32_t(kinds.size()), defaults.data(), int32_t(defaults.size()));
        }
    }
    return true;
}
