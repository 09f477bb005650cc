#include "engine/state/save_file.h"
#include "data/data_globals.h"
#include "data/data_protection.h"
#include "data/file_replace.h"
#include "data/game_dat.h"
#include "data/path_utils.h"
#include "data/text_encoding.h"
#include "engine/messages/localize.h"
#include "engine/picture/picture_image_cache.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/picture/picture_list.h"
#include "engine/shell/key_replay.h"
#include "engine/shell/error_report.h"
#include "engine/state/database_files.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_database.h"
#include "engine/state/game_system_state.h"
#include "engine/state/game_variable_store.h"
#include "engine/state/save_data_stream.h"
#include "engine/state/state_links.h"
#include "engine/state/state_report.h"
#include <windows.h>
#include <lz4.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace {

constexpr uint8_t kMarker = 25;

std::string KeepTags(const std::string& text) { return text; }
OldTextTagConverter g_tagConverter = KeepTags;

// ---- File access -----------------------------------------------------------

int RenameWin(const std::string& from, const std::string& to) {
    if (MoveFileExW(Utf8ToWide(from).c_str(), Utf8ToWide(to).c_str(), 0)) return 0;
    DWORD e = GetLastError();
    return e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS ? 1 : 2;
}
bool ReadWin(const std::string& path, std::vector<uint8_t>& out) {
    HANDLE h = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(h, &size) && size.QuadPart >= 0 &&
              size.QuadPart <= int64_t(kMaxSaveFileBytes);
    if (ok) {
        try {
            out.assign(size_t(size.QuadPart), 0);
        } catch (const std::bad_alloc&) {
            CloseHandle(h);
            throw;
        }
        DWORD got = 0;
        ok = out.empty() || (ReadFile(h, out.data(), DWORD(out.size()), &got, nullptr) && got == out.size());
    }
    CloseHandle(h);
    return ok;
}

// The writes go through the library's whole-file writer and its file
// functions; the renames and the reads are the save's own.
const DuZiz::FileWriteIo& kDiskWrites = DuZiz::DefaultFileWriteIo();
const SaveFileIo kDefaultIo = {kDiskWrites.createFile,  kDiskWrites.writeBytes, kDiskWrites.closeFile,
                               kDiskWrites.replaceFile, kDiskWrites.removeFile, RenameWin,
                               kDiskWrites.freeBytes,   ReadWin};
SaveFileIo g_io = kDefaultIo;

// The runtime library's generator: 15-bit draws.
struct Draws {
    uint32_t state;
    int Next() {
        state = state * 214013u + 2531011u;
        return int(state >> 16 & 0x7FFF);
    }
};

uint32_t ReadLe32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void WriteLe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}

KeyReplayWriter g_keyReplayWriter = nullptr;

// The body from the start marker to the end marker, at the cursor.
bool WriteBody(const SaveRecords& r, const std::string& title) {
    SaveDataStream& c = g_SaveDataStream;
    c.position = kSaveBodyStart;
    c.WriteByte(kMarker);
    c.WriteString(2, title);
    c.formatRevision = kSaveFormatRevision;
    c.WriteInt16(kSaveFormatRevision);
    if (r.world && r.world->map) r.world->map->WriteToSaveData(r.system && r.system->saveWithoutTileLayers != 0);
    if (r.system) {
        r.system->savePresent = 1;
        r.system->WriteToSaveData();
    }
    if (r.variables) r.variables->WriteToSaveData();
    if (r.world && r.world->player) r.world->player->WriteToSaveData();
    if (!r.pictures) c.WriteInt16(0);
    else if (!r.pictures->WriteToSaveData()) return false;   // more than its 16-bit fields hold
    if (r.changeableDb) WriteChangeableDatabaseSection(*r.changeableDb, c);
    // A snapshot's own replay stays with it (a slot's variable written
    // alone keeps the slot's replay); otherwise the live recording.
    if (r.keyReplay && r.keyReplay->present) {
        c.WriteByte(1);
        c.WriteInt32(int32_t(r.keyReplay->entries.size()));
        for (const auto& [code, value] : r.keyReplay->entries) {
            c.WriteByte(code);
            if (code >= 250) c.WriteInt32(value);
            else c.WriteByte(uint8_t(value));
        }
    } else if (g_keyReplayWriter) {
        g_keyReplayWriter(c);
    } else {
        c.WriteByte(0);   // no key replay
    }
    c.WriteByte(kMarker);
    return true;
}

} // namespace

KeyReplayWriter SetKeyReplayWriter(KeyReplayWriter writer) {
    KeyReplayWriter old = g_keyReplayWriter;
    g_keyReplayWriter = writer;
    return old;
}


OldTextTagConverter SetOldSaveTextTagConverter(OldTextTagConverter converter) {
    OldTextTagConverter old = g_tagConverter;
    g_tagConverter = converter ? converter : KeepTags;
    return old;
}
std::string ConvertOldSaveTextTags(const std::string& text) { return g_tagConverter(text); }

SaveFileIo SetSaveFileIo(const SaveFileIo& io) {
    SaveFileIo old = g_io;
    g_io = io;
    DuZiz::SetFileWriteIo({io.createFile, io.writeBytes, io.closeFile, io.replaceFile, io.removeFile, io.freeBytes});
    return old;
}
const SaveFileIo& DefaultSaveFileIo() { return kDefaultIo; }
const SaveFileIo& CurrentSaveFileIo() { return g_io; }

uint16_t ComputeSaveCheckValue(const uint8_t* image, uint32_t end, uint8_t parameter) {
    uint32_t b = 0;
    for (uint32_t i = 20; i < end; ++i) b ^= image[i];
    const int32_t c = parameter;
    const int32_t x = int32_t(b) ^ c;
    int32_t value;
    switch (c % 3) {
    case 0: value = 7 * x + 17; break;
    case 1: value = (((c >> 4) | (c << 4)) ^ int32_t(b) ^ 0x55) + c; break;
    default: value = (150 - 3 * x) ^ c; break;
    }
    return uint16_t(uint32_t(value) & 0xFFFF);
}

bool BuildSaveFileImage(const SaveRecords& records, const std::string& title, uint32_t seed,
                        std::vector<uint8_t>& out) {
    if (title.size() >= 32767 || !records.system || !records.variables || !records.changeableDb) return false;
    SaveDataStream& c = g_SaveDataStream;
    c.BeginSizing();
    if (!WriteBody(records, title)) return false;
    const uint32_t measured = c.position;
    if (measured - kSaveBodyStart > kMaxSaveBodyBytes) return false;

    std::vector<uint8_t> body(measured, 0);
    c.BeginWrite(body.data(), measured);
    WriteBody(records, title);
    const bool written = !c.writeFailed && c.position == measured;
    c.BeginWrite(nullptr, 0);
    if (!written) return false;

    Draws draws{seed};
    uint8_t keys[3];
    for (int round = 0; round < 2; ++round) {
        for (uint8_t& k : keys) k = uint8_t(draws.Next() >> 4 & 0xFF);
        if (keys[0] | keys[1] | keys[2]) break;
    }
    for (int i = 0; i < 20; ++i) body[size_t(i)] = uint8_t(draws.Next() >> 8 & 0xFF);
    const uint16_t check = ComputeSaveCheckValue(body.data(), measured, body[9]);

    const int unpacked = int(measured - kSaveBodyStart);
    const int bound = LZ4_compressBound(unpacked);
    out.assign(kSaveBodyStart + size_t(bound), 0);
    std::memcpy(out.data(), body.data(), kSaveBodyStart);
    const int packed = LZ4_compress_default(reinterpret_cast<const char*>(body.data() + kSaveBodyStart),
                                            reinterpret_cast<char*>(out.data() + kSaveBodyStart), unpacked, bound);
    if (packed <= 0) return false;
    out.resize(kSaveBodyStart + size_t(packed));
    WriteLe32(out.data() + 20, uint32_t(unpacked));
    WriteLe32(out.data() + 24, uint32_t(packed));

    uint8_t sum = 0;
    DecodeProtectedData(out.data(), 20, out.size(), 3, keys, -3, &sum, kProtectionTwister, std::string());
    out[0] = keys[0], out[1] = keys[1], out[5] = keys[2];
    out[3] = sum;
    out[4] = uint8_t(check >> 8), out[7] = uint8_t(check);
    out[8] = 2;
    out[6] = 'U';
    return true;
}

SaveReadResult ParseSaveFileImage(std::vector<uint8_t> image, const std::string& title,
                                  const SaveRecords& into, bool live, bool requireDatabase,
                                  SaveReadInfo& info) {
    SaveDataStream& c = g_SaveDataStream;
    c.BeginRead(nullptr, 0);
    if (!into.system || !into.variables || !into.changeableDb) return SaveReadResult::kFailed;
    if (image.size() < 20 || image.size() > kMaxSaveFileBytes) return SaveReadResult::kFailed;
    const int version = image[8];
    info.headerVersion = version;
    if (version > 2) return SaveReadResult::kTooNew;

    uint8_t keys[3];
    uint16_t storedCheck = uint16_t(image[4] << 8 | image[7]);
    const uint8_t parameter = image[9];
    uint8_t expectedSum;
    uint32_t start = 20;
    if (version == 0) {
        keys[0] = image[0], keys[1] = image[3], keys[2] = image[9];
        expectedSum = image[2];
        DecodeProtectedData(image.data(), 20, image.size(), 3, keys, 0, nullptr, kProtectionStepped, std::string());
    } else {
        keys[0] = image[0], keys[1] = image[1], keys[2] = image[5];
        expectedSum = image[3];
        DecodeProtectedData(image.data(), 20, image.size(), 3, keys, 0, nullptr, kProtectionTwister, std::string());
    }
    const bool utf8 = image[6] == 'U';
    if (version == 2) {
        if (image.size() < kSaveBodyStart) return SaveReadResult::kFailed;
        const uint32_t unpacked = ReadLe32(&image[20]);
        const uint32_t packed = ReadLe32(&image[24]);
        // LZ4 grows data at most 255-fold; a larger claim cannot be true.
        if (packed > image.size() - kSaveBodyStart || uint64_t(unpacked) > uint64_t(packed) * 255 + 64)
            return SaveReadResult::kFailed;
        // No writer makes a larger body: a small file of packed zeros
        // claiming one fails at once as damaged, before it is unpacked.
        if (unpacked > kMaxSaveBodyBytes) return SaveReadResult::kDamaged;
        std::vector<uint8_t> body(kSaveBodyStart + size_t(unpacked), 0);
        std::memcpy(body.data(), image.data(), 20);
        const int got = LZ4_decompress_safe(reinterpret_cast<const char*>(image.data() + kSaveBodyStart),
                                            reinterpret_cast<char*>(body.data() + kSaveBodyStart), int(packed),
                                            int(unpacked));
        if (got < 0) return SaveReadResult::kFailed;
        body.resize(kSaveBodyStart + size_t(got));
        image.swap(body);
        start = kSaveBodyStart;
    }

    c.BeginRead(image.data(), uint32_t(image.size()));
    c.position = start;
    c.isUtf8 = utf8 ? 1 : 0;
    auto done = [&](SaveReadResult r) {
        c.BeginRead(nullptr, 0);
        return r;
    };

    uint8_t marker = 0;
    if (!c.ReadByte(marker)) return done(SaveReadResult::kFailed);
    if (marker != kMarker) return done(SaveReadResult::kDamaged);

    std::string fileTitle;
    int16_t revision = 0;
    if (!c.ReadRawString(2, fileTitle) || !c.ReadInt16(revision)) return done(SaveReadResult::kFailed);
    if (!utf8) fileTitle = CodedTextToUtf8(fileTitle, LocaleNameOfCharacterSet(GameCharacterSet));
    info.fileTitle = fileTitle;
    if (fileTitle != title) return done(SaveReadResult::kForeignGame);
    if (revision > kSaveFormatRevision) return done(SaveReadResult::kNewerRevision);
    c.formatRevision = revision;

    // A section that refuses a count leaves the cursor inside its data;
    // nothing after it can be trusted.
    SaveWorld* world = into.world;
    bool sectionsOk = !(world && world->map) || world->map->ReadFromSaveData(live);
    if (sectionsOk && into.system) sectionsOk = into.system->ReadFromSaveData(live);
    if (sectionsOk && into.variables) sectionsOk = into.variables->ReadFromSaveData(false, &info.seed);
    if (sectionsOk && world && world->player) sectionsOk = world->player->ReadFromSaveData();
    if (sectionsOk) {
        Game_PictureList scratchPictures;
        sectionsOk = (into.pictures ? *into.pictures : scratchPictures).ReadFromSaveData(live);
    }
    if (sectionsOk && !c.readFailed && into.changeableDb)
        ReadChangeableDatabaseSection(*into.changeableDb, c, requireDatabase);
    if (sectionsOk && !c.readFailed) {
        // The block's own reader; only marker 1 moves the cursor past the
        // marker byte, so that tells a replay from none.
        Game_KeyReplay scratch;
        const uint32_t blockStart = c.position;
        if (scratch.ReadFromSaveData(c) && c.position - blockStart > 1 && into.keyReplay &&
            c.Sizes(scratch.Codes.size(), sizeof(decltype(KeyReplayBlock::entries)::value_type))) {
            KeyReplayBlock block;
            block.present = true;
            block.entries.reserve(scratch.Codes.size());
            for (size_t i = 0; i < scratch.Codes.size(); ++i)
                block.entries.emplace_back(scratch.Codes[i], scratch.Values[i]);
            *into.keyReplay = std::move(block);
        }
    }
    // Up to 200 bytes may follow the end marker.
    if (!sectionsOk || c.readFailed || c.size - c.position > uint32_t(kSaveTrailingTolerance) + 1)
        return done(SaveReadResult::kDamaged);
    if (!c.ReadByte(marker)) return done(SaveReadResult::kFailed);
    if (marker != kMarker) return done(SaveReadResult::kDamaged);

    const uint32_t end = c.position;
    if (version <= 1 && (keys[0] | keys[1] | keys[2]) && SumBytes8(image.data() + 20, end - 20) != expectedSum)
        return done(SaveReadResult::kDamaged);
    if (version >= 1 && ComputeSaveCheckValue(image.data(), end, parameter) != storedCheck)
        return done(SaveReadResult::kDamaged);
    return done(SaveReadResult::kLoaded);
}

std::string ComposeSavePath(int slot, const std::string& prefix, const std::string& gameFolder,
                            const std::string& title) {
    if (slot < 0) return {};
    std::string path;
    if (slot > 0) {
        char number[16];
        std::snprintf(number, sizeof number, "%.2i.sav", slot);
        path = gameFolder + prefix + number;
        if (prefix.size() + std::strlen(number) >= 260) return {};
    } else {
        if (prefix.size() >= 260) return {};
        std::string name = ResolveMyGamesPath(prefix, title, 0);
        // A resolved placeholder gives a whole path, which need not hold a
        // drive: a Documents folder redirected to a network share begins
        // with the server's name.
        const bool resolved = name != prefix;
        path = resolved || name.find(":\\") != std::string::npos ? name : gameFolder + name;
    }
    return path;
}

std::string SaveCacheKey(const std::string& path) {
    std::string key = path;
    for (char& ch : key) {
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
        else if (ch == '\\') ch = '/';   // either separator names the same folder
    }
    return key;
}

SaveWriteResult WriteSaveFileAtomically(const std::string& path, const std::vector<uint8_t>& image) {
    return DuZiz::WriteFileReplacing(path, image.data(), image.size());
}

std::string RenameSaveFileAside(const std::string& path, const std::string& suffix) {
    std::string target = path + suffix;
    for (int attempt = 0; attempt < 100; ++attempt, target += 'x') {
        const int r = g_io.renameFile(path, target);
        if (r == 0) return target;
        if (r != 1) break;
    }
    return {};
}

namespace {

std::string Format(const char* japanese, const std::string& value) {
    std::string text = LocalizeText(japanese);
    size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, value);
    return text;
}

void ReportRefusedFile(SaveReadResult result, const std::string& path, const SaveReadInfo& info) {
    switch (result) {
    case SaveReadResult::kDamaged: {
        std::string renamed = RenameSaveFileAside(path, ".broken");
        ReportStateError(true, LocalizeText("セーブデータが破損しています、.brokenファイルに置き換えました"),
                         renamed.empty() ? path : renamed, "");
        break;
    }
    case SaveReadResult::kTooNew:
        // The file is sound, only newer than this program: it keeps its
        // name for the newer program the message sends the player to, and
        // the game ends at the end of the frame.
        ReportStateError(true,
                         LocalizeText("エラー:Kivo.exeが古いためこのセーブデータは読み込めませんでした。新しいKivo.exeにしてみてください。"),
                         path, GetEventLocationText());
        g_EngineState.SceneState = -1;
        break;
    case SaveReadResult::kForeignGame:
    case SaveReadResult::kNewerRevision: {
        std::string renamed = RenameSaveFileAside(path, ".anotherGame");
        std::string line = result == SaveReadResult::kForeignGame
                               ? Format("異なるゲーム「%s」のセーブデータをロードしようとしました。セーブファイル名を変更します",
                                        info.fileTitle)
                               : std::string(LocalizeText("新しい実行ファイルで生成されたセーブデータをロードしようとしました。\n"
                                                          "読み込めないためセーブファイル名を変更します。"));
        ReportStateError(true, std::string(LocalizeText("【セーブエラー】")) + "\n" + line,
                         Format("ファイル 「%s」 を削除して下さい", renamed.empty() ? path : renamed), "");
        break;
    }
    case SaveReadResult::kNoMemory:
        ReportStateError(true, LocalizeText("セーブデータチェック:メモリが確保できませんでした"), path,
                         GetEventLocationText());
        break;
    default: break;
    }
}

} // namespace

void ReleasePictureImagesLater(const Game_PictureList& list) {
    for (const Game_ScreenPicture& p : list.pictures) MarkPictureImageUse(1, p.number, p.sourceName);
}

void ReleaseGraphsOfRecords(Game_SystemState& system, Game_PictureList& pictures) {
    if (system.effectGraph != -1) {
        if (g_StateGraphics.deleteGraph) g_StateGraphics.deleteGraph(system.effectGraph);
        system.effectGraph = -1;
    }
    for (Game_ScreenPicture& p : pictures.pictures) p.RemoveFilters();
}

SaveReadResult LoadSaveFileInto(const std::string& path, const std::string& title, const SaveRecords& into,
                                bool live, bool requireDatabase, SaveReadInfo& info,
                                const std::function<void(const SaveRecords& read)>& prepare) {
    std::vector<uint8_t> image;
    bool read = false;
    try {
        read = g_io.readFile(path, image);
    } catch (const std::bad_alloc&) {
        ReportRefusedFile(SaveReadResult::kNoMemory, path, info);
        return SaveReadResult::kNoMemory;
    }
    if (!read) {
        info.unreadable = true;
        return SaveReadResult::kFailed;
    }

    // Scratch records: fresh ones, as a load resets its records first.
    auto system = std::make_unique<Game_SystemState>();
    auto variables = std::make_unique<Game_VariableStore>();
    variables->systemState = system.get();
    auto database = std::make_unique<Game_DataBase>(into.changeableDb ? *into.changeableDb : Game_DataBase());
    database->types.clear();
    KeyReplayBlock replay = into.keyReplay ? *into.keyReplay : KeyReplayBlock{};
    Game_PictureList pictures;
    // The map state keeps the tilesets that the title step loaded (the
    // loaded map takes its tileset from them); everything else is fresh.
    std::unique_ptr<Game_MapState> map;
    std::unique_ptr<Game_Player> player;
    SaveWorld world;
    if (into.world && into.world->map) {
        map = std::make_unique<Game_MapState>();
        map->tileSets = into.world->map->tileSets;
        world.map = map.get();
    }
    if (into.world && into.world->player) {
        player = std::make_unique<Game_Player>();
        world.player = player.get();
    }
    // Loading a map sets the panorama of the live system state and engine
    // state, and ends the game when the map cannot be loaded; a live read
    // applies the saved message language and mouse cursor as it reads them.
    // A refused file must not leave that behind: a map number that damage
    // changed names no map.
    struct Running {
        int32_t number, speedX, speedY, parallax;
        std::string file;
        bool byFile;
        int language;
        int32_t scene;
    };
    const Game_SystemState& now = g_SystemState;
    Running before{now.panoramaNumber, now.panoramaSpeedX, now.panoramaSpeedY, now.panoramaParallax,
                         now.panoramaFile,   g_EngineState.panoramaByFile, MessageLanguage,
                         g_EngineState.SceneState};
    SaveRecords scratch{system.get(), variables.get(), database.get(), &replay, into.world ? &world : nullptr,
                        &pictures};

    // A load into the running game reads the map before the save's own
    // variables, the running game's being gone by then: the map's events
    // take their first pages by the variables of a fresh game, whatever the
    // game before the load held.
    // The saved map is loaded as the map the game stands on: its events are
    // placed, wrapped and kept inside by the saved map's size, not by the
    // size of the map the running game shows.
    // Both places are made before the running game's records give way to
    // the read's, so that nothing between can fail.
    std::unique_ptr<Game_VariableStore> running;
    std::unique_ptr<Game_MapState> runningMap;
    if (live) {
        running = std::make_unique<Game_VariableStore>();
        running->systemState = system.get();
        if (map) runningMap = std::make_unique<Game_MapState>();
        std::swap(*running, g_VariableStore);
    }
    if (runningMap) {
        std::swap(*runningMap, g_MapState);
        g_MapState = std::move(*map);
        world.map = &g_MapState;
    }
    // A 32-bit process may not have the memory a save file's records
    // take: the read fails and is reported, the game goes on.
    SaveReadResult result;
    try {
        result = ParseSaveFileImage(std::move(image), title, scratch, live, requireDatabase, info);
    } catch (const std::bad_alloc&) {
        g_SaveDataStream.BeginRead(nullptr, 0);
        result = SaveReadResult::kNoMemory;
    }
    if (runningMap) {
        *map = std::move(g_MapState);
        g_MapState = std::move(*runningMap);
        world.map = map.get();
    }
    if (running) g_VariableStore = std::move(*running);
    // What the caller makes of the records before they are put in place
    // may run short of memory too: the file is then refused the same way.
    if (result == SaveReadResult::kLoaded && prepare) {
        try {
            prepare(scratch);
        } catch (const std::bad_alloc&) {
            result = SaveReadResult::kNoMemory;
        }
    }
    if (result != SaveReadResult::kLoaded) {
        // Images the refused pictures loaded go at the end of the frame;
        // the graphs the read made for the refused records go now.
        for (const Game_ScreenPicture& p : pictures.pictures) MarkPictureImageUse(1, p.number, p.sourceName);
        ReleaseGraphsOfRecords(*system, pictures);
        Game_SystemState& back = g_SystemState;
        back.panoramaNumber = before.number;
        back.panoramaSpeedX = before.speedX, back.panoramaSpeedY = before.speedY;
        back.panoramaParallax = before.parallax;
        back.panoramaFile.swap(before.file);
        g_EngineState.panoramaByFile = before.byFile;
        if (live) {
            g_EngineState.SceneState = before.scene;
            MessageLanguage = before.language;
            if (system->mouseCursorVisible != back.mouseCursorVisible && g_StateLinks.setMouseCursorVisible)
                g_StateLinks.setMouseCursorVisible(back.mouseCursorVisible);
        }
        ReportRefusedFile(result, path, info);
        return result;
    }
    // The records move into place: nothing from here on can fail.
    if (map) *into.world->map = std::move(*map);
    if (player) *into.world->player = std::move(*player);
    if (into.system) {
        static_cast<Game_SystemStateData&>(*into.system) = std::move(static_cast<Game_SystemStateData&>(*system));
        into.system->savePresent = 1;
    }
    if (into.variables) {
        Game_SystemState* link = into.variables->systemState;
        *into.variables = std::move(*variables);
        into.variables->systemState = into.system ? into.system : link;
    }
    if (into.changeableDb) *into.changeableDb = std::move(*database);
    if (into.keyReplay) *into.keyReplay = std::move(replay);
    if (into.pictures) {
        if (live) ReleasePictureImagesLater(*into.pictures);
        *into.pictures = std::move(pictures);
    }
    return result;
}
