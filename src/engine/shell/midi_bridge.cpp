/*
 * Loads a MIDI player library at run time and forwards calls to it through function pointers
 * looked up by name. The pointers sit in one file-wide record, so every MidiBridge object works on
 * the same loaded library. StartMidiPlayer loads the library and opens a device if the game data
 * asks for it; StopMidiPlayer ends playback and empties the list but leaves the library loaded.
 */
#include "engine/shell/midi_bridge.h"
#include "data/text_encoding.h"
#include "data/game_dat.h"
#include "engine/messages/localize.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/message_box.h"
#include <iterator>
#include <windows.h>

const wchar_t kMidiPlayerDllName[] = L"GuruGuruSMF4.dll";

namespace {

// The player's entry points (standard calling convention, undecorated names).
using OpenDeviceFn = int(WINAPI*)(int device, HWND window);
using PlayFn = int(WINAPI*)(int option, int item, int startMs, int fadeInMs, int keyShift);
using StopFn = void(WINAPI*)(int fadeOutMs);
using VoidFn = void(WINAPI*)();
using TempoFn = void(WINAPI*)(float tempo);
using VolumeFn = void(WINAPI*)(int volume);
using StatusFn = void(WINAPI*)(void* record, int size);
using AddListFn = int(WINAPI*)(const void* image, int size, int option, int item);
using DeleteItemFn = void(WINAPI*)(int item);
using InfoFn = int(WINAPI*)(void* record, int size, int item);

// Null in dll means not loaded. Any other pointer may be null on its own when the library lacks
// that name, so each forwarding method tests the one it calls.
struct MidiEntries {
    HMODULE dll = nullptr;
    OpenDeviceFn openDevice = nullptr;
    PlayFn play = nullptr;
    StopFn stop = nullptr;
    VoidFn pause = nullptr, restart = nullptr, clearList = nullptr;
    TempoFn setMasterTempo = nullptr;
    VolumeFn setMasterVolume = nullptr;
    StatusFn getPlayerStatus = nullptr;
    AddListFn addListFromMemory = nullptr;
    DeleteItemFn deleteListItem = nullptr;
    InfoFn getSmfInformation = nullptr;
};
MidiEntries entries;

template <typename Fn>
void Resolve(Fn& fn, const char* name) {
    // Needs entries.dll to be set already; a name that is not found leaves fn null.
    fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(entries.dll, name)));
}

// Returned in place of the library's own result when the entry point is absent.
constexpr int kMissingResult = 15;

} // namespace

MidiBridge& GetMidiBridge() {
    static MidiBridge bridge;
    return bridge;
}

int MidiBridge::LoadDll() {
    if (entries.dll) return 0;
    wchar_t saved[MAX_PATH * 2] = {};
    DWORD savedLength = GetCurrentDirectoryW(DWORD(std::size(saved)), saved);
    // The library is loaded by bare name, so the program folder is made current for the search.
    // The old folder is put back before the result is tested, so a failed load restores it too.
    SetCurrentDirectoryW(Utf8ToWide(ProgramFolderPath).c_str());
    HMODULE dll = LoadLibraryW(kMidiPlayerDllName);
    if (savedLength > 0 && savedLength < std::size(saved)) SetCurrentDirectoryW(saved);
    if (!dll) return 1;
    entries = MidiEntries{};
    entries.dll = dll;
    Resolve(entries.openDevice, "GGS4OpenDevice");
    Resolve(entries.play, "GGS4Play");
    Resolve(entries.stop, "GGS4Stop");
    Resolve(entries.pause, "GGS4Pause");
    Resolve(entries.restart, "GGS4Restart");
    Resolve(entries.setMasterTempo, "GGS4SetMasterTempo");
    Resolve(entries.setMasterVolume, "GGS4SetMasterVolume");
    Resolve(entries.getPlayerStatus, "GGS4GetPlayerStatus");
    Resolve(entries.addListFromMemory, "GGS4AddListFromMemory");
    Resolve(entries.deleteListItem, "GGS4DeleteListItem");
    Resolve(entries.clearList, "GGS4ClearList");
    Resolve(entries.getSmfInformation, "GGS4GetSmfInformation");
    return 0;
}

void MidiBridge::UnloadDll() {
    if (entries.dll) FreeLibrary(entries.dll);
    // The pointers lead into the freed library. Clearing them turns later calls into no-ops or
    // fixed results and lets LoadDll run again.
    entries = MidiEntries{};
}

bool MidiBridge::Loaded() const { return entries.dll != nullptr; }

int MidiBridge::OpenDevice(int device) {
    return entries.openDevice ? entries.openDevice(device, nullptr) : kMissingResult;
}

int MidiBridge::Play(int item, int startMs, int keyShift) {
    return entries.play ? entries.play(1, item, startMs, 0, keyShift) : kMissingResult;
}

void MidiBridge::Stop() {
    if (entries.stop) entries.stop(0);
}

void MidiBridge::Pause() {
    if (entries.pause) entries.pause();
}

void MidiBridge::Restart() {
    if (entries.restart) entries.restart();
}

void MidiBridge::SetMasterTempo(double tempo) {
    if (entries.setMasterTempo) entries.setMasterTempo(float(tempo));
}

void MidiBridge::SetMasterVolume(int volume) {
    if (entries.setMasterVolume) entries.setMasterVolume(volume);
}

// The entry point returns nothing, so 1 only says that it was called; on 0 the record is
// untouched. The caller must supply at least 20 bytes.
int MidiBridge::GetPlayerStatus(void* record) {
    if (!entries.getPlayerStatus) return 0;
    entries.getPlayerStatus(record, 20);
    return 1;
}

int MidiBridge::AddListFromMemory(const void* image, int size, int item) {
    return entries.addListFromMemory ? entries.addListFromMemory(image, size, 1, item) : kMissingResult;
}

void MidiBridge::DeleteListItem(int item) {
    if (entries.deleteListItem) entries.deleteListItem(item);
}

void MidiBridge::ClearList() {
    if (entries.clearList) entries.clearList();
}

// The record must have room for 36 bytes.
int MidiBridge::GetSmfInformation(void* record, int item) {
    return entries.getSmfInformation ? entries.getSmfInformation(record, 36, item) : kMissingResult;
}

void StartMidiPlayer() {
    const std::vector<uint8_t>& bytes = g_BasicGameData.bytes;
    // Data too short to hold byte 3 counts as not asking for MIDI, and MidiAvailable is left as it
    // was.
    if (bytes.size() <= 3 || bytes[3] != 1) return;
    MidiBridge& midi = GetMidiBridge();
    if (midi.LoadDll() != 0) {
        ShowMessageBox(LocalizeText("実行ファイルの場所に「 GuruGuruSMF4.dll 」が見つかりませんでした。\r\nMIDI再生なしで起動します。"),
                       LocalizeText("初期化失敗"), nullptr, MB_OKCANCEL);
        // Makes StopMidiPlayer return at once.
        MidiAvailable = 0;
        return;
    }
    // The && binds before the ?:, so five bytes of data with byte 3 set to 1 open device -1; only
    // a nonzero byte 6 selects -1100. The result is not examined.
    midi.OpenDevice(bytes.size() > 6 && bytes[6] != 0 ? -1100 : -1);
}

void StopMidiPlayer() {
    if (MidiAvailable != 1) return;
    MidiBridge& midi = GetMidiBridge();
    midi.Stop();
    midi.ClearList();
}
