// Sound loading for the sound manager: the system database's sound rows,
// the MIDI list, the sounds played by file name with their ring of ten
// temporary rows, the loop tags of Ogg comments, and the check for a sound
// device. Files come whole through the engine's file layer (plain folders
// or archives); their names are game data and pass the safe-path check
// before anything is opened. A file is held only for the creation call.
#include "core/frame_wait.h"
#include "data/data_read_stream.h"
#include "data/file_layer.h"
#include "data/path_utils.h"
#include "data/text_utils.h"
#include "engine/messages/localize.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/error_report.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/midi_bridge.h"
#include "engine/shell/sound_manager.h"
#include "engine/state/game_database.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "engine/state/state_report.h"
#include <algorithm>
#include <cstring>
#include <new>
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

namespace sound_detail {
int32_t RowCount(int kind);
int32_t RowInt(int kind, int32_t number, int field);
std::string RowName(int kind, int32_t number);
int32_t FirstSpare(int kind);
bool BgmAndBgsOn();
bool SeOn();
} // namespace sound_detail
using namespace sound_detail;

namespace {

constexpr size_t kLoopTagScanBytes = 1000;
constexpr int32_t kRingRows = 10;
// A sound file larger than this is refused before a buffer is made; one
// that fits may still find no block of its size free.
constexpr int64_t kMaxSoundFileBytes = int64_t(1) << 30;

// A text contains X: the bytes of X occur anywhere in it.
bool Contains(const std::string& text, const char* x) { return text.find(x) != std::string::npos; }
// A text ends in X (four bytes): X starts at byte n - 4 or n - 5, so ".midi"
// counts too.
bool EndsIn(const std::string& text, const char* x) {
    const size_t n = text.size();
    return (n >= 4 && text.compare(n - 4, 4, x) == 0) || (n >= 5 && text.compare(n - 5, 4, x) == 0);
}
bool IsMidiPath(const std::string& path) { return EndsIn(path, ".mid") || EndsIn(path, ".MID"); }

// Through the state's report path (ReportError, or a test's collector).
void Report(const std::string& first, const std::string& second, const std::string& third) {
    ReportStateError(true, first, second, third);
}

// Names from game data and commands stay inside the game folder.
bool NameAllowed(const std::string& name) {
    if (name.empty() || IsSafeRelativePath(name, 1)) return true;
    Report(LocalizeText("音声ファイル読み込みエラー"),
           LocalizeText("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)") +
               std::string(" ") + name,
           GetEventLocationText());
    return false;
}

// Reads an opened file whole and closes it; false for an empty or
// oversized file or a short read. A file this 32-bit program cannot hold in
// one block is reported (sound file read error, with the path) and not
// loaded; the game goes on.
bool ReadWhole(int file, const std::string& path, std::vector<uint8_t>& image) {
    const int64_t size = DuZiz::GetFileSizeByPath(path.c_str());
    bool ok = size > 0;
    bool held = size <= kMaxSoundFileBytes;
    if (ok && held) {
        try {
            image.resize(size_t(size));
        } catch (const std::bad_alloc&) {
            held = false;
        }
    }
    if (ok && !held)
        Report(LocalizeText("音声ファイル読み込みエラー"), path, GetEventLocationText());
    ok = ok && held && DuZiz::ReadFileHandle(image.data(), image.size(), file) == size;
    DuZiz::CloseFileHandle(file);
    if (!ok) std::vector<uint8_t>().swap(image);
    return ok;
}

// The number on one line: leading white space, one sign, digits up to the
// first other character; no digits read 0.
int32_t ReadNumber(const std::string& line) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\n' || line[i] == '\v' ||
                               line[i] == '\f' || line[i] == '\r'))
        ++i;
    bool negative = false;
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
    int64_t value = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
        value = value * 10 + (line[i++] - '0');
        if (value > INT32_MAX) value = int64_t(INT32_MAX) + 1;
    }
    return int32_t(negative ? -value : std::min<int64_t>(value, INT32_MAX));
}

int probeState = 0;   // 0 not yet, 1 a device, -1 none

} // namespace

// ---- The device check. ----

int ProbeDirectSoundDevice() {
    using CreateFn = HRESULT(WINAPI*)(LPCGUID, IDirectSound8**, IUnknown*);
    HMODULE dll = LoadLibraryW(L"dsound.dll");
    if (!dll) return -1;
    auto create = reinterpret_cast<CreateFn>(reinterpret_cast<void*>(GetProcAddress(dll, "DirectSoundCreate8")));
    int result = -1;
    IDirectSound8* device = nullptr;
    if (create && SUCCEEDED(create(nullptr, &device, nullptr)) && device) {
        DSCAPS caps{};
        caps.dwSize = sizeof caps;
        if (SUCCEEDED(device->SetCooperativeLevel(GetDesktopWindow(), DSSCL_NORMAL)) &&
            SUCCEEDED(device->GetCaps(&caps)))
            result = int(std::min<DWORD>(caps.dwMaxHwMixingAllBuffers, INT32_MAX));
        device->Release();
    }
    FreeLibrary(dll);
    return result;
}

// A device that can be created counts, whether or not it mixes in
// hardware; the answer holds for the rest of the process.
int ProbeDirectSound() {
    if (probeState == 0) probeState = g_SoundLibrary.probeDevice() < 0 ? -1 : 1;
    return probeState > 0 ? 1 : 0;
}

void ResetSoundDeviceProbe() { probeState = 0; }

// ---- The system database's rows. ----

bool Game_SoundManager::LoadSystemSound(int kind, int32_t d) {
    // The sound command's mode word can name kinds 3 to 15, which have no
    // tables here.
    if (kind < kSoundBgm || kind > kSoundSe) return false;
    if (d == -1) return true;
    if (kind == kSoundSe ? !SeOn() : !BgmAndBgsOn()) return true;
    if (kind == kSoundBgm && d >= 0 && size_t(d) < bgmMidiFlags.size() && bgmMidiFlags[size_t(d)] == 1) return false;
    if (d >= FirstSpare(kind)) return true;
    if (kind == kSoundSe) {
        g_SoundLibrary.setIgnoreLoopInfo(1);
        g_SoundLibrary.setLoadDataType(0);
        if (d >= 0) seStamps[d] = ++seStampCounter;
    } else {
        g_SoundLibrary.setIgnoreLoopInfo(0);
        g_SoundLibrary.setLoadDataType(2);
    }
    if (d >= 0 && Slot(kind, d) != 0) return true;

    const int32_t type = kind + 1;
    const std::string name = RowName(kind, d);
    if (!NameAllowed(name)) return false;
    const std::string path = DataFolderPath + name;
    CheckPathLength(path);
    const int file = DuZiz::OpenFileHandle(path.c_str());
    if (file == 0) {
        if (name.empty())
            Report(LocalizeText("音声ファイル読み込みエラー"),
                   FormatText(LocalizeText("ｼｽﾃﾑDBﾀｲﾌﾟ%d-%d のファイル名を読み込もうとしましたが空欄です。ファイル名を設定してください。"),
                              type, d),
                   GetEventLocationText());
        else
            Report(LocalizeText("音声ファイル読み込みエラー"),
                   FormatText(LocalizeText("ｼｽﾃﾑDBﾀｲﾌﾟ%d-%d:%s が見つかりません"), type, d, path.c_str()),
                   GetEventLocationText());
        return false;
    }
    std::vector<uint8_t> image;
    const bool read = ReadWhole(file, path, image);
    if (kind != kSoundBgm && (Contains(name, ".mid") || Contains(name, ".MID"))) {
        Report(LocalizeText(kind == kSoundBgs ? "音声ファイル読み込みエラー  BGSにMIDIが設定されています"
                                              : "音声ファイル読み込みエラー　SEにMIDIが設定されています"),
               name, GetEventLocationText());
        return false;
    }
    if (!read) return false;
    const int handle = g_SoundLibrary.createFromImage(image.data(), int(image.size()));
    if (handle == -1) return false;
    slots[kind][d] = handle;
    baseFrequency[handle] = g_SoundLibrary.getFrequency(handle);
    if (kind != kSoundSe) ReadLoopTags(handle, image.data(), image.size());
    if (kind == kSoundSe) ReleaseLeastRecentSe(d);
    return true;
}

void Game_SoundManager::PrepareBgmList() {
    if (bgmMidiFlags.empty()) SizeSlotTables();
    const int32_t spare = FirstSpare(kSoundBgm);
    for (int32_t d = 0; d < spare && d < RowCount(kSoundBgm); ++d) {
        const std::string name = RowName(kSoundBgm, d);
        const std::string path = DataFolder + name;
        if (!IsMidiPath(path) || !NameAllowed(name)) continue;
        if (bgmMidiFlags.size() <= size_t(d)) bgmMidiFlags.resize(size_t(d) + 1, 0);
        CheckPathLength(path);
        const int file = DuZiz::OpenFileHandle(path.c_str());
        if (file == 0) {
            Report(LocalizeText("MIDI読み込みエラー"),
                   FormatText(LocalizeText("[初期化]MIDIファイル Type%d-%d:%s が見つかりません\n"), 1, d, name.c_str()),
                   std::string());
            bgmMidiFlags[size_t(d)] = -1;
            continue;
        }
        if (MidiAvailable) {
            std::vector<uint8_t> image;
            if (ReadWhole(file, path, image)) GetMidiBridge().AddListFromMemory(image.data(), int(image.size()), d + 1);
        } else {
            DuZiz::CloseFileHandle(file);
        }
        bgmMidiFlags[size_t(d)] = 1;
    }
    bgmListPrepared = 1;
}

// ---- Sounds played by file name. ----

void Game_SoundManager::LoadSoundFile(int kind, int32_t d, const std::string& fileName) {
    if (ProbeDirectSound() < 1) return;
    if (!NameAllowed(fileName)) return;
    const std::string path = DataFolder + fileName;
    auto& cache = SoundFileCache(kind / 2);
    const bool midi = kind != kSoundSe && IsMidiPath(path);
    if (kind == kSoundBgm && d >= 0) {
        if (bgmMidiFlags.size() <= size_t(d)) bgmMidiFlags.resize(size_t(d) + 1, 0);
        bgmMidiFlags[size_t(d)] = midi ? 1 : 0;
    }
    // Music and ambient sound share the cache, but not a sound that the
    // other kind plays or fades out: both would drive its volume and
    // position, and the end of one's fade would delete the other's sound.
    // Such a file is loaded again for this kind.
    const auto cached = cache.find(path);
    if (!midi && cached != cache.end()) {
        const int32_t h = cached->second;
        const bool otherKinds = kind == kSoundBgm ? h == currentBgs || h == previousBgs
                                                  : kind == kSoundBgs && (h == currentBgm || h == previousBgm);
        if (!otherKinds) return;
    }
    if (Contains(path, ".png") || Contains(path, ".PNG") || Contains(path, ".jpg") || Contains(path, ".JPG"))
        Report(LocalizeText("音声ファイル読み込みエラー　強制終了の可能性があります"),
               FormatText(LocalizeText("ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」は画像ファイルの可能性があります"), path.c_str()),
               GetEventLocationText());
    // A MIDI file that cannot be read, or that the player refuses, joins no
    // list item: the row's item may still hold the file an earlier sound by
    // name left there, so the row plays as a row without its file (the
    // music stops), not as MIDI.
    const auto unreadable = [&] {
        if (kind == kSoundBgm && midi && d >= 0) bgmMidiFlags[size_t(d)] = 0;
    };
    CheckPathLength(path);
    const int file = DuZiz::OpenFileHandle(path.c_str());
    if (file == 0) {
        Report(LocalizeText("音声ファイル読み込みエラー"),
               FormatText(LocalizeText("ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」が見つかりません\n"), path.c_str()), std::string());
        unreadable();
        return;
    }
    std::vector<uint8_t> image;
    if (!ReadWhole(file, path, image)) {
        unreadable();
        return;
    }
    int handle = -1;
    if (kind == kSoundBgm || kind == kSoundBgs) {
        g_SoundLibrary.setIgnoreLoopInfo(0);
        g_SoundLibrary.setLoadDataType(2);
        if (kind == kSoundBgm && midi) {
            // Without the player loaded the call only answers as missing,
            // and the row stays MIDI as it always was.
            MidiBridge& player = GetMidiBridge();
            if (player.AddListFromMemory(image.data(), int(image.size()), d + 1) != 0 && player.Loaded()) unreadable();
            return;
        }
        if (kind == kSoundBgm) GetMidiBridge().DeleteListItem(d + 1);
        handle = g_SoundLibrary.createFromImage(image.data(), int(image.size()));
        if (handle == -1) return;
        cache[path] = handle;
        baseFrequency[handle] = g_SoundLibrary.getFrequency(handle);
        if (kind == kSoundBgm) ReadLoopTags(handle, image.data(), image.size());
        return;
    }
    g_SoundLibrary.setIgnoreLoopInfo(1);
    g_SoundLibrary.setLoadDataType(0);
    handle = g_SoundLibrary.createFromImage(image.data(), int(image.size()));
    if (handle == -1) return;
    cache[path] = handle;
    baseFrequency[handle] = g_SoundLibrary.getFrequency(handle);
}

int32_t Game_SoundManager::PlayFile(int kind, int32_t f, int32_t field3, int32_t volume, int32_t tempo, int32_t s,
                                    std::string text) {
    Game_SystemState& sys = g_SystemState;
    Game_EngineState& es = g_EngineState;
    if (kind < 0 || kind > 2) return -1;
    if (text == "INITIALIZE") {
        Play(kSoundBgm, -1, 0, 0, -1);
        Play(kSoundBgs, -1, 0, 0, -1);
        Reset();
        return -10;
    }
    es.soundFileWord = volume;
    int32_t& ring = es.fileSoundCounts[kind];
    ring = ((ring % kRingRows) + kRingRows) % kRingRows;
    const int32_t first = FirstSpare(kind);
    const int32_t r = first + ring;
    if (first < 0 || RowCount(kind) < 0) return -1;
    if (RowCount(kind) <= r) g_SystemDataBase.ResizeType(kind + 1, r + 1);

    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    if (text.empty()) return -1;
    const size_t firstFeed = text.find('\n');
    if (firstFeed == 0 || firstFeed == 1) return -1;
    std::vector<std::string> lines;
    size_t at = 0;
    while (lines.size() < 3) {
        const size_t feed = text.find('\n', at);
        if (feed == std::string::npos) break;
        lines.push_back(text.substr(at, feed - at));
        at = feed + 1;
    }
    lines.push_back(text.substr(at));   // the last line, or the rest after the third feed
    const std::string name = lines[0];
    if (lines.size() >= 2) {
        volume = ReadNumber(lines[1]);
        if (lines.size() >= 3) es.soundFileWord = volume;
    }
    if (lines.size() >= 3) tempo = ReadNumber(lines[2]);
    if (lines.size() >= 4) field3 = ReadNumber(lines[3]);

    const std::string path = DataFolder + name;
    if (s != 0) {
        for (int c = 0; c < 2; ++c) {
            auto& cache = SoundFileCache(c);
            auto cached = cache.find(path);
            if (cached == cache.end()) continue;
            const int32_t handle = cached->second;
            cache.erase(cached);
            DeleteSoundEverywhere(handle);
        }
    }
    LoadSoundFile(kind, r, name);
    const auto& cache = SoundFileCache(kind / 2);
    const auto cached = cache.find(path);
    const int32_t h = cached == cache.end() ? 0 : cached->second;

    if (kind == kSoundBgm && ((bgmIsMidi && name == sys.currentBgmFile) || (!bgmIsMidi && h != 0 && h == currentBgm))) {
        previousBgmVolume = bgmFadeInStart = SoundingVolume(kSoundBgm);
        bgmFadeLength = bgmFadeCounter = int32_t(std::clamp<int64_t>(int64_t(f) + 1, 1, INT32_MAX));
        bgmTempo = tempo;
        bgmVolume = ScaledPercent(volume, sys.bgmMasterVolume);
        if (bgmIsMidi) {
            MidiBridge& midi = GetMidiBridge();
            midi.SetMasterTempo(tempo * 0.01);
            if (s != 0) {
                midi.Stop();
                midi.Play(currentMidiItem, s, 0);
            }
        } else {
            if (s != 0) {
                g_SoundLibrary.stop(h);
                g_SoundLibrary.setPositionMs(h, s);
                g_SoundLibrary.play(h, kSoundPlayLoop, 0);
            }
            g_SoundLibrary.setFrequency(ScaledPercent(baseFrequency[h], tempo), h);
        }
        // The master volume applies to this volume from now on.
        sys.bgmVolume = es.bgmVolumePercent = volume;
        sys.bgmValue2 = tempo;
        return -10;
    }
    if (kind == kSoundBgs && h != 0 && h == currentBgs) {
        previousBgsVolume = bgsFadeInStart = SoundingVolume(kSoundBgs);
        bgsFadeLength = bgsFadeCounter = int32_t(std::clamp<int64_t>(int64_t(f) + 1, 1, INT32_MAX));
        bgsTempo = tempo;
        bgsVolume = ScaledPercent(volume, sys.bgsMasterVolume);
        g_SoundLibrary.setFrequency(ScaledPercent(baseFrequency[h], tempo), h);
        sys.bgsVolume = es.bgsVolumePercent = volume;
        sys.bgsValue2 = tempo;
        return -10;
    }
    if (kind == kSoundSe) {
        auto previous = slots[kSoundSe].find(r);
        if (previous != slots[kSoundSe].end() && previous->second != 0 &&
            g_SoundLibrary.isPlaying(previous->second) == 1 &&
            std::find(keptSeHandles.begin(), keptSeHandles.end(), previous->second) == keptSeHandles.end())
            keptSeHandles.push_back(previous->second);
    }
    slots[kind][r] = h;
    const int32_t type = kind + 1;
    g_SystemDataBase.SetDatabaseString(type, r, 0, name);
    g_SystemDataBase.SetDatabaseInt(type, r, 1, volume);
    g_SystemDataBase.SetDatabaseInt(type, r, 2, tempo);
    if (kind != kSoundSe) g_SystemDataBase.SetDatabaseInt(type, r, 3, field3);
    const int32_t last = first + (ring + kRingRows - 1) % kRingRows;
    if (last != r && last < RowCount(kind)) g_SystemDataBase.SetDatabaseString(type, last, 0, std::string());
    ring = (ring + 1) % kRingRows;
    return r;
}

// ---- Loop tags. ----

void Game_SoundManager::ReadLoopTags(int32_t handle, const uint8_t* image, size_t size) {
    if (!image) return;
    int64_t start = 0, length = 0;
    // The digits after the tag at `tag`. An Ogg comment is stored after its
    // length (four bytes, low byte first): where those bytes frame the tag,
    // its number ends with the comment, since the next comment's length may
    // begin with a digit's byte (a comment of 48 to 57 bytes).
    auto number = [&](size_t tag, size_t tagLength) {
        size_t end = size;
        if (tag >= 4) {
            const uint32_t framed = uint32_t(image[tag - 4]) | uint32_t(image[tag - 3]) << 8 |
                                    uint32_t(image[tag - 2]) << 16 | uint32_t(image[tag - 1]) << 24;
            if (framed >= tagLength && framed <= size - tag) end = tag + framed;
        }
        size_t at = tag + tagLength;
        int64_t value = 0;
        while (at < end && image[at] >= '0' && image[at] <= '9' && value < (int64_t(1) << 56))
            value = value * 10 + (image[at++] - '0');
        return value;
    };
    const size_t scan = std::min(size, kLoopTagScanBytes);
    for (size_t i = 0; i < scan; ++i) {
        if (image[i] != 'L') continue;
        if (size - i >= 10 && std::memcmp(image + i, "LOOPSTART=", 10) == 0) start = number(i, 10);
        else if (size - i >= 11 && std::memcmp(image + i, "LOOPLENGTH=", 11) == 0) length = number(i, 11);
    }
    if (start != 0) loopStart[handle] = start;
    if (length != 0) loopEnd[handle] = start + length;
}
