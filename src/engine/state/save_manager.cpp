#include "engine/state/save_manager.h"
#include "data/game_dat.h"
#include "data/file_layer.h"
#include "data/path_utils.h"
#include "data/text_encoding.h"
#include "engine/messages/localize.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/error_report.h"
#include "engine/shell/game_scene.h"
#include "engine/shell/key_replay.h"
#include "engine/state/state_report.h"
#include <windows.h>
#include <algorithm>

Game_SaveManager g_SaveManager;

namespace {

std::string DefaultFolder() { return ProgramFolderPath; }
std::string DefaultTitle() { return g_BasicGameData.strings.empty() ? std::string() : g_BasicGameData.strings[0]; }
int32_t DefaultSecond() { return int32_t(GetTickCount() / 1000); }
SaveManagerLinks g_links = {DefaultFolder, DefaultTitle, DefaultSecond};
// Set by a read that refused its file as written by a newer program: the
// file is sound and keeps its name, so nothing may write over it.
bool g_readTooNew = false;
// Set by a read that did not fill the snapshot while its file is still
// there (held by another program, short of memory, cut short, or a bad
// file that could not be renamed aside): the file may be an intact save.
bool g_readKept = false;


bool RefusedForSlots(VariableId id, bool number) {
    return (number && id >= 1100000 && id <= 1199999) || (id >= 1600000 && id <= 1699999);
}

// The writer's location line: the running event's for an event command,
// the end-of-frame flush's own otherwise.
std::string WriteLocation(int mode) {
    return mode == 2 ? LocalizeText("セーブデータへの変数の書き込み(フレーム終了時処理)") : GetEventLocationText();
}

} // namespace

Game_SaveSnapshot::Game_SaveSnapshot() { variables.systemState = &sysState; }

void Game_SaveSnapshot::Reset() {
    mapState.Clear();
    player = Game_Player();
    sysState = Game_SystemState();
    variables = Game_VariableStore();
    variables.systemState = &sysState;
    Game_DataBase fresh;
    fresh.kind = 1;
    changeableDb = std::move(fresh);
    keyReplay = KeyReplayBlock();
    pictures.Clear(false);
    sysState.savePresent = 0;
}

Game_SaveSnapshot& Game_SaveManager::Snapshot(const std::string& key) {
    auto& slot = snapshots[key];
    if (!slot) slot = std::make_unique<Game_SaveSnapshot>();
    return *slot;
}

void Game_SaveManager::ClearCache() {
    snapshots.clear();
    loadedPaths.clear();
    missingPaths.clear();
}

SaveManagerLinks SetSaveManagerLinks(const SaveManagerLinks& links) {
    SaveManagerLinks old = g_links;
    g_links = links;
    return old;
}

const SaveManagerLinks& CurrentSaveManagerLinks() { return g_links; }

namespace {

// Builds the file of `snap` and puts it in place of the file at `path`;
// reports a failure. The cache's entries for the file are the caller's.
bool WriteSnapshotFile(int mode, const std::string& path, Game_SaveSnapshot& snap) {
    std::vector<uint8_t> image;
    const std::string folder = g_links.gameFolder();
    if (!folder.empty() && path.compare(0, folder.size(), folder) == 0) {
        CreateFoldersForPath(path.substr(folder.size()), folder);
    } else {
        // A save under "<<MYGAMES>>": the game's folder there and the
        // save's folders below it do not exist before a first save.
        const std::string myGames = ResolveMyGamesPath("<<MYGAMES>>", g_links.gameTitle(), 1);
        if (path.size() > myGames.size() && path.compare(0, myGames.size(), myGames) == 0)
            CreateFoldersForPath(path.substr(myGames.size()), myGames);
    }
    const bool built = BuildSaveFileImage(snap.Records(), g_links.gameTitle(), GetTickCount(), image);
    snap.sysState.savePresent = 1;
    const SaveWriteResult result = built ? WriteSaveFileAtomically(path, image) : SaveWriteResult::kAccessDenied;
    g_SaveManager.ClearPendingWrite(path);
    if (result == SaveWriteResult::kDiskFull) {
        ReportStateError(false, LocalizeText("セーブ処理エラー：ハードディスク容量が足りませんでした"),
                         LocalizeText("不要なデータを削除して、ファイル容量を増やしてください"), WriteLocation(mode));
        return false;
    }
    if (result != SaveWriteResult::kWritten) {
        ReportStateError(false, LocalizeText("エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください"),
                         path, WriteLocation(mode));
        return false;
    }
    return true;
}

} // namespace

bool WriteSaveFile(int mode, const std::string& path) {
    Game_SaveManager& m = g_SaveManager;
    const std::string key = SaveCacheKey(path);
    Game_SaveSnapshot& snap = m.Snapshot(key);
    // Everything the cache needs after the write is made before it, so
    // that a written file is always recorded as written.
    bool& loaded = m.loadedPaths[key];
    bool& missing = m.missingPaths[key];
    const std::wstring wide = Utf8ToWide(path);
    if (!WriteSnapshotFile(mode, path, snap)) return false;
    loaded = true;
    missing = false;
    snap.fileTime = GetFileWriteTime(wide);
    return true;
}

bool LoadSaveFile(int slot, const std::string& prefix) {
    Game_SaveManager& m = g_SaveManager;
    const std::string path = ComposeSavePath(slot, prefix, g_links.gameFolder(), g_links.gameTitle());
    if (path.empty()) return false;
    const std::string key = SaveCacheKey(path);
    Game_SaveSnapshot& snap = m.Snapshot(key);
    const int32_t second = g_links.secondStamp();
    const std::wstring wide = Utf8ToWide(path);

    if (!m.loadedPaths[key] && snap.validatedSecond != second && DuZiz::GetFileSizeByPath(path.c_str()) <= 0) {
        snap.sysState.savePresent = 0;
        return false;
    }
    if (m.loadedPaths[key]) {
        if (snap.validatedSecond == second || GetFileWriteTime(wide) == snap.fileTime) {
            snap.validatedSecond = second;
            return true;
        }
    } else if (m.missingPaths[key]) {
        return false;
    }

    m.currentSavePath = key;
    SaveReadInfo info;
    snap.Reset();
    const SaveReadResult result = LoadSaveFileInto(path, g_links.gameTitle(), snap.Records(), false, false, info);
    g_readTooNew = result == SaveReadResult::kTooNew;
    g_readKept = result != SaveReadResult::kLoaded && DuZiz::GetFileSizeByPath(path.c_str()) > 0;
    snap.fileTime = GetFileWriteTime(wide);
    if (result == SaveReadResult::kLoaded) {
        m.loadedPaths[key] = true;
        m.missingPaths[key] = false;
        snap.sysState.savePresent = 1;
        snap.validatedSecond = second;
        return true;
    }
    snap.Reset();
    m.loadedPaths[key] = false;
    if (DuZiz::GetFileSizeByPath(path.c_str()) < 0) m.missingPaths[key] = true;
    return false;
}

bool FlushPendingSaveWrites() {
    std::vector<std::string> marked;
    for (const auto& [path, mark] : g_SaveManager.pendingWrites)
        if (mark == 1) marked.push_back(path);
    for (const std::string& path : marked) WriteSaveFile(2, path);
    g_SaveManager.pendingWrites.clear();
    return true;
}

bool InvalidateCachedSave(const std::string& name) {
    Game_SaveManager& m = g_SaveManager;
    const std::string path = g_links.gameFolder() + name;
    const std::string key = SaveCacheKey(path);
    bool known = m.loadedPaths.count(key) != 0;
    if (known) m.Snapshot(key).sysState.savePresent = 0;
    m.missingPaths[key] = true;
    m.loadedPaths[key] = false;
    // A pending write would bring the deleted file back at the end of the frame.
    for (auto& [pending, mark] : m.pendingWrites)
        if (SaveCacheKey(pending) == key) mark = 0;
    return known;
}

void ForgetReplacedSave(const std::string& path) {
    Game_SaveManager& m = g_SaveManager;
    const std::string key = SaveCacheKey(path);
    auto snap = m.snapshots.find(key);
    if (snap != m.snapshots.end() && snap->second) snap->second->sysState.savePresent = 0;
    m.loadedPaths[key] = false;
    m.missingPaths[key] = false;
    for (auto& [pending, mark] : m.pendingWrites)
        if (SaveCacheKey(pending) == key) mark = 0;
}

bool SaveGameToSlot(int slot, const std::string& prefix) {
    // A replay reproduces play; it never writes the player's saves.
    if (g_KeyReplayState.playing) return true;
    if (slot == 0 && (prefix.find(':') != std::string::npos || prefix.find("..") != std::string::npos)) {
        if (TestPlay)
            ReportStateError(true, LocalizeText("[セーブ処理] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
                             LocalizeText("ゲームフォルダ外部にはファイル出力できません。"), GetEventLocationText());
        return false;
    }
    const std::string path = ComposeSavePath(slot, prefix, g_links.gameFolder(), g_links.gameTitle());
    if (path.empty()) return false;
    Game_SaveManager& m = g_SaveManager;
    const std::string key = SaveCacheKey(path);
    m.Snapshot(key);
    std::unique_ptr<Game_SaveSnapshot>& cached = m.snapshots[key];
    bool& loaded = m.loadedPaths[key];
    bool& missing = m.missingPaths[key];
    const std::wstring wide = Utf8ToWide(path);
    // The new snapshot is made aside and takes the cached one's place only
    // once its file is written: a save that fails on the way (short of
    // memory, a refused write) leaves the cache as the file is.
    auto next = std::make_unique<Game_SaveSnapshot>();
    Game_SaveSnapshot& snap = *next;
    snap.mapState = g_MapState;
    snap.player = g_Player;
    // The player is read back on the square it is stepping to; the saved
    // view goes where the step's end will have put it, so that the loaded
    // view shows the player as the walk left it.
    ScrollToEndOfPlayerMotion(snap.mapState, snap.player);
    snap.variables = g_VariableStore;
    snap.sysState = g_SystemState;
    snap.changeableDb = g_ChangeableDataBase;
    snap.pictures = g_PictureList;
    snap.variables.systemState = &snap.sysState;
    // The save carries the running recording, and so does its snapshot: a
    // later write of one of the slot's variables keeps it.
    snap.keyReplay.present = true;
    const size_t entries = std::min(g_KeyReplay.Codes.size(), g_KeyReplay.Values.size());
    snap.keyReplay.entries.reserve(entries);
    for (size_t i = 0; i < entries; ++i) snap.keyReplay.entries.emplace_back(g_KeyReplay.Codes[i], g_KeyReplay.Values[i]);
    g_SystemState.lastSlot = slot;
    if (!WriteSnapshotFile(1, path, snap)) {
        // The file is as it was; what the cache held of it is read again.
        loaded = false;
        return false;
    }
    cached = std::move(next);
    loaded = true;
    missing = false;
    cached->fileTime = GetFileWriteTime(wide);
    return true;
}

int32_t ReadSaveSlotNumber(int slot, VariableId id, const std::string& prefix) {
    if (slot < 0 || RefusedForSlots(id, true)) return 0;
    if (!LoadSaveFile(slot, prefix)) return 0;
    const std::string key = SaveCacheKey(ComposeSavePath(slot, prefix, g_links.gameFolder(), g_links.gameTitle()));
    Game_SaveSnapshot& snap = g_SaveManager.Snapshot(key);
    return GetVariable(snap.variables, id, &snap.changeableDb);
}

std::string ReadSaveSlotString(int slot, VariableId id, const std::string& prefix) {
    if (slot < 0) return LocalizeText("ERROR -1番目以下のデータを読みに行っています");
    if (RefusedForSlots(id, false)) return {};
    if (!LoadSaveFile(slot, prefix)) return {};
    const std::string key = SaveCacheKey(ComposeSavePath(slot, prefix, g_links.gameFolder(), g_links.gameTitle()));
    Game_SaveSnapshot& snap = g_SaveManager.Snapshot(key);
    return GetStringVariable(snap.variables, id, &snap.changeableDb);
}

namespace {

template <class Set>
void WriteSlot(int slot, VariableId id, bool number, const std::string& prefix, Set set) {
    if (slot < 0 || RefusedForSlots(id, number)) return;
    Game_SaveManager& m = g_SaveManager;
    const std::string path = ComposeSavePath(slot, prefix, g_links.gameFolder(), g_links.gameTitle());
    if (path.empty()) return;
    const std::string key = SaveCacheKey(path);
    const bool wasLoaded = m.loadedPaths[key];
    g_readTooNew = g_readKept = false;
    LoadSaveFile(slot, prefix);
    // A save of a newer program ends the game (reported by the read); a
    // file of fresh records in its place would lose it.
    if (g_readTooNew) return;
    // So would one in place of any file that the read left where it was:
    // the write is refused as one that cannot reach the file.
    if (g_readKept) {
        ReportStateError(false, LocalizeText("エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください"),
                         path, GetEventLocationText());
        return;
    }
    Game_SaveSnapshot& snap = m.Snapshot(key);
    if (!m.loadedPaths[key]) snap.Reset();
    if (!wasLoaded || !m.loadedPaths[key]) WriteSaveFile(1, path);
    set(snap);
    snap.sysState.savePresent = 1;
    m.MarkPendingWrite(path);
    m.missingPaths[key] = false;
    m.loadedPaths[key] = true;
}

} // namespace

void WriteSaveSlotNumber(int slot, VariableId id, int32_t value, const std::string& prefix) {
    WriteSlot(slot, id, true, prefix,
              [&](Game_SaveSnapshot& s) { SetVariable(s.variables, id, value, &s.changeableDb); });
}

void WriteSaveSlotString(int slot, VariableId id, const std::string& value, const std::string& prefix) {
    WriteSlot(slot, id, false, prefix,
              [&](Game_SaveSnapshot& s) { SetStringVariable(s.variables, id, &s.changeableDb, value); });
}
