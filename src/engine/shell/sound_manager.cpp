#include "engine/shell/sound_manager.h"
#include "core/frame_wait.h"
#include "core/handle_manager.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/midi_bridge.h"
#include "engine/state/game_database.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "engine/state/state_links.h"
#include "sound_movie/sound_create.h"
#include "sound_movie/sound_playback.h"
#include "sound_movie/sound_system.h"
#include <algorithm>
#include <cmath>

Game_SoundManager g_SoundManager;

namespace {

constexpr int kLastOldVolumeVersion = 210;   // up to here 100 percent is volume 100
constexpr int32_t kFileSoundRows = 10;       // the last rows of each type, for sounds played by file name

const SoundLibraryCalls kDefaultLibrary = {
    DuZiz::SetSoundLoadDataType,
    DuZiz::SetSoundIgnoreLoopInfo,
    DuZiz::CreateSoundFromImageDefault,
    DuZiz::PlaySoundHandle,
    DuZiz::StopSoundHandle,
    DuZiz::IsSoundHandlePlaying,
    DuZiz::SetSoundVolume255,
    DuZiz::SetSoundFrequency,
    DuZiz::GetSoundFrequency,
    DuZiz::SetSoundPositionMs,
    DuZiz::SetSoundLoopStartMs,
    DuZiz::SetSoundLoopStartSample,
    DuZiz::SetSoundLoopEndSample,
    DuZiz::DuplicateSoundHandle,
    [](int handle) { return DuZiz::DeleteHandle(handle, 0, 0); },
    DuZiz::DeleteAllSoundHandles,
    nullptr,   // set below: the DirectSound check of sound_loading.cpp
};

std::map<std::string, int32_t> fileCaches[2];

} // namespace

int ProbeDirectSoundDevice();   // sound_loading.cpp

SoundLibraryCalls g_SoundLibrary = [] {
    SoundLibraryCalls calls = kDefaultLibrary;
    calls.probeDevice = ProbeDirectSoundDevice;
    return calls;
}();

const SoundLibraryCalls& DefaultSoundLibrary() {
    static const SoundLibraryCalls calls = [] {
        SoundLibraryCalls c = kDefaultLibrary;
        c.probeDevice = ProbeDirectSoundDevice;
        return c;
    }();
    return calls;
}

std::map<std::string, int32_t>& SoundFileCache(int index) { return fileCaches[index == 0 ? 0 : 1]; }

void ClearSoundFileCaches() {
    fileCaches[0].clear();
    fileCaches[1].clear();
}

// ---- Helpers over the system database and the state records. ----

namespace sound_detail {

int32_t RowCount(int kind) { return g_SystemDataBase.GetDataCount(kind + 1); }

bool RowExists(int kind, int32_t number) { return number >= 0 && number < RowCount(kind); }

int32_t RowInt(int kind, int32_t number, int field) {
    return RowExists(kind, number) ? g_SystemDataBase.GetDatabaseInt(kind + 1, number, field) : 0;
}

std::string RowName(int kind, int32_t number) {
    return RowExists(kind, number) ? g_SystemDataBase.GetDatabaseString(kind + 1, number, 0) : std::string();
}

int32_t Percent(int32_t value) { return value == 0 ? 100 : value; }

int32_t FirstSpare(int kind) { return g_EngineState.databaseSoundCounts[kind]; }

bool BgmAndBgsOn() { return g_GameIni.SEandBGM == 2 || g_GameIni.SEandBGM == 3; }
bool SeOn() { return g_GameIni.SEandBGM == 1 || g_GameIni.SEandBGM == 3; }

// Removes the first entry (every entry with `all`) of the cache that holds
// `handle`; true when there was one.
bool RemoveFromCache(int cache, int32_t handle, bool all) {
    auto& c = SoundFileCache(cache);
    bool found = false;
    for (auto it = c.begin(); it != c.end();) {
        if (it->second == handle) {
            it = c.erase(it);
            found = true;
            if (!all) break;
        } else {
            ++it;
        }
    }
    return found;
}

} // namespace sound_detail

using namespace sound_detail;

int32_t Game_SoundManager::Slot(int kind, int32_t number) { return slots[kind][number]; }

// Deletes a loaded handle and forgets what the tables keep about it. Every
// row that holds it forgets it: a file played by name twice sits in two
// rows, and the library hands the number out again to a later sound once
// its check counter has gone round, which a stale row would then stop,
// play or delete.
static void DropHandle(Game_SoundManager& m, int32_t handle) {
    g_SoundLibrary.deleteHandle(handle);
    for (auto& table : m.slots)
        for (auto& entry : table)
            if (entry.second == handle) entry.second = 0;
    m.baseFrequency.erase(handle);
    m.loopStart.erase(handle);
    m.loopEnd.erase(handle);
    m.keptSeHandles.erase(std::remove(m.keptSeHandles.begin(), m.keptSeHandles.end(), handle),
                          m.keptSeHandles.end());
}

// The first data number of the kind's game rows whose slot holds `handle`; -1.
static int32_t FindSlot(Game_SoundManager& m, int kind, int32_t handle) {
    const int32_t rows = RowCount(kind);
    for (const auto& [number, h] : m.slots[kind]) {
        if (number >= rows) break;
        if (number >= 0 && h == handle) return number;
    }
    return -1;
}

// ---- Life cycle. ----

void Game_SoundManager::Construct() {
    *this = Game_SoundManager();
    ClearSoundFileCaches();
}

void Game_SoundManager::Destroy() {
    g_SoundLibrary.deleteAll();
    ClearSoundFileCaches();
    for (auto& s : slots) s.clear();
    baseFrequency.clear();
    loopStart.clear();
    loopEnd.clear();
    seHandles.clear();
    seDelays.clear();
    seIds.clear();
    bgmMidiFlags.clear();
    keptSeHandles.clear();
    seStamps.clear();
}

void Game_SoundManager::SizeSlotTables() {
    bgmMidiFlags.assign(size_t(std::max(0, RowCount(kSoundBgm) + 20)), 0);
    volumeFactor = 2.5;
}

void Game_SoundManager::TakeSpareRows() {
    for (int kind = kSoundBgm; kind <= kSoundSe; ++kind) {
        const int32_t rows = RowCount(kind);
        int32_t& first = g_EngineState.databaseSoundCounts[kind];
        const int32_t before = first;
        first = rows < 0 ? -(kFileSoundRows + 1) : rows - kFileSoundRows;
        // Rows that were spare and are the game's now forget the sounds
        // played by file name there (the file-name caches keep those).
        for (int32_t d = std::max(0, before); d < first; ++d) {
            auto slot = slots[kind].find(d);
            if (slot != slots[kind].end()) slot->second = 0;
            if (kind == kSoundBgm && size_t(d) < bgmMidiFlags.size()) bgmMidiFlags[size_t(d)] = 0;
        }
        // The MIDI files among the new rows join the player's list.
        if (kind == kSoundBgm && before >= 0 && first > before) bgmListPrepared = 0;
    }
}

void Game_SoundManager::Reset() {
    bgmMidiFlags.assign(size_t(std::max(0, RowCount(kSoundBgm) + 20)), 0);
    ReleaseIdleSounds(true);
    // A MIDI song, playing or fading out, goes with the sounds: no handle
    // holds it, and once the flags below are cleared nothing would stop it.
    if (bgmIsMidi || previousBgmWasMidi) GetMidiBridge().Stop();
    // No BGM or BGS plays any more, so none is current: the row played next
    // starts, also when it is the one that played (the test-play reload
    // plays the map's music right after).
    g_SystemState.bgmNumber = g_SystemState.bgsNumber = -1;
    const Game_SoundManager fresh;
    previousBgm = currentBgm = previousBgs = currentBgs = 0;
    bgmFadeCounter = bgsFadeCounter = bgmFadeLength = bgsFadeLength = -1;
    bgmVolume = fresh.bgmVolume;
    bgsVolume = fresh.bgsVolume;
    bgmTempo = fresh.bgmTempo;
    bgsTempo = fresh.bgsTempo;
    previousBgmVolume = previousBgsVolume = bgmFadeInStart = bgsFadeInStart = 0;
    bgmIsMidi = previousBgmWasMidi = 0;
    bgmListPrepared = 0;
    currentMidiItem = 0;
    ClearSoundFileCaches();
    seHandles.clear();
    seDelays.clear();
    seIds.clear();
    keptSeHandles.clear();
}

// ---- Play. ----

int32_t Game_SoundManager::SoundingVolume(int kind) const {
    const bool bgm = kind == kSoundBgm;
    const int32_t counter = bgm ? bgmFadeCounter : bgsFadeCounter;
    const int32_t V = bgm ? bgmVolume : bgsVolume;
    if (counter < 0) return V;
    // The counter has stepped on since the last update sent its volume.
    const int32_t L = std::max(1, bgm ? bgmFadeLength : bgsFadeLength);
    const int32_t c = int32_t(std::min<int64_t>(int64_t(counter) + std::max(0, FrameFactor()), L));
    const int32_t S = bgm ? bgmFadeInStart : bgsFadeInStart;
    return TruncToInt(std::trunc(double(L - c) / L * V) + double(int64_t(c) * S / L));
}

void Game_SoundManager::Play(int kind, int32_t d, int32_t f, int32_t s, int32_t id) {
    Game_SystemState& sys = g_SystemState;
    Game_EngineState& es = g_EngineState;
    if (d == 65535) d = -1;
    if (kind == kSoundBgm || kind == kSoundBgs) {
        if (!BgmAndBgsOn()) {
            // Kept so that turning sound on later, and saving, keep the choice.
            if (d >= -1) (kind == kSoundBgm ? sys.bgmNumber : sys.bgsNumber) = d;
            return;
        }
    } else if (kind == kSoundSe) {
        if (!SeOn()) return;
    } else {
        return;
    }
    if (!bgmListPrepared) PrepareBgmList();
    if (ProbeDirectSound() < 1) return;
    MidiBridge& midi = GetMidiBridge();
    // A fade or delay below 0 frames (from a variable) is none: a fade
    // counter would start at or below -1, leaving the music silent or,
    // through the fade formula, far louder than its volume, and a stopped
    // sound unreleased; an effect or stop queued with such a delay would
    // count as already started and be dropped unheard. The fade counter
    // starts at f + 1, which must stay in the int range.
    f = std::clamp(f, 0, INT32_MAX - 1);

    if (kind == kSoundBgm) {
        if (d == sys.bgmNumber) {
            if (d >= 0 && s != 0) {
                if (bgmIsMidi) {
                    midi.Stop();
                    midi.Play(currentMidiItem, s, 0);
                } else {
                    g_SoundLibrary.stop(currentBgm);
                    g_SoundLibrary.setPositionMs(currentBgm, s);
                    g_SoundLibrary.play(currentBgm, kSoundPlayLoop, 0);
                }
            }
            if (d >= 0) es.bgmVolumePercent = Percent(RowInt(kind, d, 1));
            return;
        }
        if (previousBgm != 0 && previousBgm != (d >= 0 ? Slot(kind, d) : 0)) {
            g_SoundLibrary.setVolume(0, previousBgm);
            ReleaseUnusedHandle(kSoundBgm, previousBgm);
        }
        if (previousBgmWasMidi && !bgmIsMidi) {
            midi.Stop();
            DuZiz::WaitMilliseconds(1);
        }
        previousBgmWasMidi = bgmIsMidi;
        previousBgm = currentBgm;
        if (d == -1) {
            bgmIsMidi = 0;
            previousBgmVolume = SoundingVolume(kSoundBgm);
            bgmVolume = 0;
            const int32_t number = sys.bgmNumber;
            if (f == 0 && number >= 0 && number < FirstSpare(kind) && currentBgm != 0) {
                DropHandle(*this, currentBgm);
                slots[kind][number] = 0;
            }
            sys.bgmNumber = -1;
            currentBgm = 0;
            bgmFadeCounter = bgmFadeLength = f + 1;
            bgmFadeInStart = 0;
            sys.currentBgmFile.clear();
            return;
        }
        sys.bgmNumber = d;
        if (d < -1) return;
        const int32_t midiFlag = size_t(d) < bgmMidiFlags.size() ? bgmMidiFlags[size_t(d)] : 0;
        if (midiFlag == 1) {
            if (!MidiAvailable) return;
            bgmIsMidi = 1;
            currentBgm = 0;
            previousBgmVolume = SoundingVolume(kSoundBgm);
            midi.SetMasterVolume(-127);
            bgmTempo = Percent(RowInt(kind, d, 2));
            midi.SetMasterTempo(bgmTempo * 0.01);
            es.bgmVolumePercent = Percent(RowInt(kind, d, 1));
            bgmVolume = ScaledPercent(es.bgmVolumePercent, sys.bgmMasterVolume);
            bgmFadeInStart = 0;
            bgmFadeCounter = bgmFadeLength = f + 1;
            const int32_t keyShift = std::clamp(RowInt(kind, d, 3), -24, 24);
            currentMidiItem = d + 1;
            midi.Play(currentMidiItem, s, keyShift);
            if (bgmVolume == 0) {
                midi.Pause();
                es.soundFlag = true;
            } else {
                es.soundFlag = false;
            }
            sys.currentBgmFile = RowName(kind, d);
            sys.bgmVolume = es.bgmVolumePercent;
            sys.bgmValue2 = bgmTempo;
            sys.bgmValue3 = 0;
            es.soundWord = d + 1;
            return;
        }
        if (midiFlag != 0) return;
        bgmIsMidi = 0;
        if (previousBgm != 0) ReleaseUnusedHandle(kSoundBgs, previousBgm);
        if (!LoadSystemSound(kind, d)) {
            bgmFadeCounter = bgmFadeLength = f + 1;
            sys.bgmVolume = bgmVolume = RowInt(kind, d, 1);
            sys.bgmValue2 = RowInt(kind, d, 2);
            sys.bgmValue3 = RowInt(kind, d, 3);
            return;
        }
        const int32_t h = Slot(kind, d);
        if (h == 0) {
            // A file-name row whose file could not be loaded: the music
            // stops, the one that played before fading out as at a stop.
            // Without a fade running it would play on under no number,
            // where the stop command no longer reaches it.
            sys.bgmNumber = -1;
            previousBgmVolume = SoundingVolume(kSoundBgm);
            bgmVolume = 0;
            currentBgm = 0;
            bgmFadeInStart = 0;
            bgmFadeCounter = bgmFadeLength = f + 1;
            es.bgmVolumePercent = 0;
            sys.currentBgmFile.clear();
            return;
        }
        currentBgm = h;
        previousBgmVolume = SoundingVolume(kSoundBgm);
        es.bgmVolumePercent = Percent(RowInt(kind, d, 1));
        bgmVolume = ScaledPercent(es.bgmVolumePercent, sys.bgmMasterVolume);
        bgmFadeInStart = 0;
        bgmFadeCounter = bgmFadeLength = f + 1;
        const int32_t field3 = RowInt(kind, d, 3);
        if (field3 != 0) {
            g_SoundLibrary.setLoopStartMs(h, field3);
        } else {
            auto start = loopStart.find(h);
            if (start != loopStart.end() && start->second != 0) g_SoundLibrary.setLoopStartSample(h, start->second);
            else g_SoundLibrary.setLoopStartMs(h, 0);
            auto end = loopEnd.find(h);
            if (end != loopEnd.end() && end->second != 0) g_SoundLibrary.setLoopEndSample(h, end->second);
        }
        const int32_t tempo = RowInt(kind, d, 2);
        if (tempo >= 1) {
            bgmTempo = tempo;
            g_SoundLibrary.setFrequency(ScaledPercent(baseFrequency[h], tempo), h);
        } else {
            bgmTempo = 100;
            g_SoundLibrary.setFrequency(-1, h);
        }
        if (h != previousBgm) g_SoundLibrary.setVolume(0, h);
        if (s >= 1) {
            g_SoundLibrary.setPositionMs(h, s);
            g_SoundLibrary.play(h, kSoundPlayLoop, 0);
        } else if (h != previousBgm) {
            g_SoundLibrary.play(h, kSoundPlayLoop, 1);
        }
        sys.currentBgmFile = RowName(kind, d);
        sys.bgmVolume = es.bgmVolumePercent;
        sys.bgmValue2 = bgmTempo;
        sys.bgmValue3 = field3;
        return;
    }

    if (kind == kSoundBgs) {
        if (d == sys.bgsNumber) return;
        if (previousBgs != 0 && (d == -1 || (d >= 0 && previousBgs != Slot(kind, d)))) {
            g_SoundLibrary.setVolume(0, previousBgs);
            ReleaseUnusedHandle(kSoundBgs, previousBgs);
        }
        previousBgs = currentBgs;
        auto stopBgs = [&](bool drop) {
            previousBgsVolume = SoundingVolume(kSoundBgs);
            bgsVolume = 0;
            const int32_t number = sys.bgsNumber;
            if (drop && f == 0 && number >= 0 && number < FirstSpare(kind) && currentBgs != 0) {
                DropHandle(*this, currentBgs);
                slots[kind][number] = 0;
            }
            sys.bgsNumber = -1;
            currentBgs = 0;
            bgsFadeCounter = bgsFadeLength = f + 1;
            bgsFadeInStart = 0;
            sys.currentBgsFile.clear();
        };
        if (d == -1) {
            stopBgs(true);
            return;
        }
        if (d < -1) {
            stopBgs(false);
            es.bgsVolumePercent = sys.bgsVolume;
            return;
        }
        if (!LoadSystemSound(kind, d)) {
            bgsFadeCounter = bgsFadeLength = f + 1;
            sys.bgsVolume = bgsVolume = RowInt(kind, d, 1);
            sys.bgsValue2 = RowInt(kind, d, 2);
            sys.bgsValue3 = RowInt(kind, d, 3);
            return;
        }
        const int32_t h = Slot(kind, d);
        if (h == 0) {
            stopBgs(false);
            es.bgsVolumePercent = sys.bgsVolume;
            return;
        }
        sys.bgsNumber = d;
        currentBgs = h;
        previousBgsVolume = SoundingVolume(kSoundBgs);
        es.bgsVolumePercent = Percent(RowInt(kind, d, 1));
        bgsVolume = std::max(1, ScaledPercent(es.bgsVolumePercent, sys.bgsMasterVolume));
        bgsFadeInStart = 0;
        bgsFadeCounter = bgsFadeLength = f + 1;
        const int32_t field3 = RowInt(kind, d, 3);
        if (field3 != 0) {
            g_SoundLibrary.setLoopStartMs(h, field3);
        } else {
            auto start = loopStart.find(h);
            if (start != loopStart.end() && start->second != 0) g_SoundLibrary.setLoopStartSample(h, start->second);
            else g_SoundLibrary.setLoopStartMs(h, 0);
        }
        const int32_t tempo = RowInt(kind, d, 2);
        if (tempo != 0) {
            bgsTempo = tempo;
            g_SoundLibrary.setFrequency(ScaledPercent(baseFrequency[h], tempo), h);
        } else {
            bgsTempo = 100;
            g_SoundLibrary.setFrequency(-1, h);
        }
        // Silent before it starts: the fade-in begins at 0, and the sound
        // would otherwise sound at its loaded volume until then.
        g_SoundLibrary.setVolume(0, h);
        if (s >= 1) g_SoundLibrary.setPositionMs(h, s);
        g_SoundLibrary.play(h, kSoundPlayLoop, s < 1 ? 1 : 0);
        sys.currentBgsFile = RowName(kind, d);
        sys.bgsVolume = RowInt(kind, d, 1);
        sys.bgsValue2 = bgsTempo;
        sys.bgsValue3 = field3;
        return;
    }

    // SE.
    if (d < 0) {
        if (f == 0) {
            StopSe(id);
        } else {
            seHandles.push_back(-1);
            seDelays.push_back(f);
            seIds.push_back(id);
        }
        return;
    }
    if (sys.seMasterVolume <= 0) return;
    LoadSystemSound(kind, d);
    const int32_t loaded = Slot(kind, d);
    if (loaded == 0) return;   // nothing loaded: nothing to queue
    if (d < FirstSpare(kind)) seStamps[d] = ++seStampCounter;
    int32_t h = loaded;
    if (id != 0) {
        h = g_SoundLibrary.duplicate(loaded);
        // A stream cannot be copied: it plays as the shared sound.
        if (h == -1) {
            h = loaded;
            id = 0;
        }
    }
    seHandles.push_back(h);
    seDelays.push_back(f);
    seIds.push_back(id);
    const int32_t field1 = RowInt(kind, d, 1);
    const int32_t v = field1 != 0 ? std::max(1, ScaledPercent(field1, sys.seMasterVolume)) : sys.seMasterVolume;
    g_SoundLibrary.setVolume(Volume255(v), h);
    const int32_t tempo = RowInt(kind, d, 2);
    const int hz = tempo != 0 ? ScaledPercent(baseFrequency[loaded], tempo) : -1;
    g_SoundLibrary.setFrequency(hz, h);
}

void PlaySystemSe(int32_t number) {
    if (!RowName(kSoundSe, number).empty()) g_SoundManager.Play(kSoundSe, number, 0, 0, -1);
}

// ---- Stopping effects. ----

void Game_SoundManager::DropPendingSe() {
    for (size_t i = 0; i < seHandles.size();) {
        if (seDelays[i] < 0) {
            ++i;
            continue;
        }
        // A copy made for an id that never played is deleted with its entry.
        const int32_t h = seHandles[i];
        if (h != -1 && seIds[i] != 0) g_SoundLibrary.deleteHandle(h);
        seHandles.erase(seHandles.begin() + ptrdiff_t(i));
        seDelays.erase(seDelays.begin() + ptrdiff_t(i));
        seIds.erase(seIds.begin() + ptrdiff_t(i));
    }
}

void Game_SoundManager::StopSe(int32_t id) {
    for (size_t i = 0; i < seHandles.size();) {
        if (id != -1 && seIds[i] != id) {
            ++i;
            continue;
        }
        const int32_t h = seHandles[i];
        if (h != -1) {
            g_SoundLibrary.stop(h);
            if (seIds[i] != 0) g_SoundLibrary.deleteHandle(h);
        }
        seHandles.erase(seHandles.begin() + ptrdiff_t(i));
        seDelays.erase(seDelays.begin() + ptrdiff_t(i));
        seIds.erase(seIds.begin() + ptrdiff_t(i));
    }
    if (id == 0 || id == -1) {
        const int32_t rows = RowCount(kSoundSe);
        for (const auto& [number, h] : slots[kSoundSe]) {
            if (number >= rows) break;
            if (number >= 0 && h != 0) g_SoundLibrary.stop(h);
        }
        for (int32_t h : keptSeHandles)
            if (g_SoundLibrary.isPlaying(h) == 1) g_SoundLibrary.stop(h);
        keptSeHandles.clear();
    }
}

// ---- The per-frame update. ----

int MapMidiVolume(int v) {
    if (GameDataVersion() <= kLastOldVolumeVersion) return v < 1 ? v / 2 : v;
    return v < -110 ? v - (v + 110) / 2 : v;
}

namespace {

// The outgoing sound's volume at counter c of a fade of length L from P percent.
int FadeOutVolume(int32_t c, int32_t L, int32_t P, double factor) {
    return TruncToInt(std::trunc(double(c) / L * P) * factor);
}
// The incoming sound's volume: from S up to V percent.
int FadeInVolume(int32_t c, int32_t L, int32_t V, int32_t S, double factor) {
    return TruncToInt((std::trunc(double(L - c) / L * V) + int64_t(c) * S / L) * factor);
}
int MidiFadeOut(int32_t c, int32_t L, int32_t P) {
    return MapMidiVolume(TruncToInt(std::trunc((double(P) - 110) * 1.27 - double(L - c) * 127 / L)));
}

// Step 4 of the fades: the counter runs down by the frame length and ends at -1.
int32_t StepFadeCounter(int32_t c) { return c <= 0 ? -1 : std::max(0, c - FrameFactor()); }

} // namespace

// Releases a fading handle once its fade has ended: the game row that holds
// it, and the file-name cache entry.
static void ReleaseFadedHandle(Game_SoundManager& m, int kind, int32_t handle) {
    const int32_t number = FindSlot(m, kind, handle);
    bool drop = number >= 0;
    if (drop) m.slots[kind][number] = 0;
    // A file-name sound whose ring row was reused is held by the cache only.
    if (RemoveFromCache(0, handle, false) && !drop) drop = true;
    if (drop) {
        g_SoundLibrary.stop(handle);
        DropHandle(m, handle);
    }
}

void Game_SoundManager::Update() {
    Game_SystemState& sys = g_SystemState;
    Game_EngineState& es = g_EngineState;
    MidiBridge& midi = GetMidiBridge();
    volumeFactor = GameDataVersion() <= kLastOldVolumeVersion ? 1.0 : 2.5;

    if (bgmFadeCounter != -1) {
        const int32_t c = bgmFadeCounter;
        const int32_t L = std::max(1, bgmFadeLength);
        const int32_t P = previousBgmVolume, V = bgmVolume, S = bgmFadeInStart;
        auto fadeOut = [&] {
            if (previousBgmWasMidi) {
                midi.SetMasterVolume(MidiFadeOut(c, L, P));
                if (c == 0) midi.Stop();
            } else if (previousBgm != 0) {
                g_SoundLibrary.setVolume(FadeOutVolume(c, L, P, volumeFactor), previousBgm);
                if (c == 0) g_SoundLibrary.stop(previousBgm);
            }
        };
        const bool current = sys.bgmNumber != -1;
        if (!current) {
            fadeOut();
        } else {
            if (previousBgmWasMidi && !bgmIsMidi) {
                midi.SetMasterVolume(MidiFadeOut(c, L, P));
                if (c == 0) midi.Stop();
            } else if (!previousBgmWasMidi) {
                if (previousBgm == currentBgm) previousBgm = 0;
                else if (previousBgm != 0) g_SoundLibrary.setVolume(FadeOutVolume(c, L, P, volumeFactor), previousBgm);
            }
            if (bgmIsMidi) {
                if ((V == 0 || sys.bgmMasterVolume == 0) && c == 0) {
                    if (!es.soundFlag) {
                        midi.Pause();
                        es.soundFlag = true;
                    }
                } else {
                    if (es.soundFlag && V != 0) {
                        midi.Restart();
                        es.soundFlag = false;
                    }
                    const double level = double(L - c) / L * V + double(int64_t(c) * S / L) - 110;
                    midi.SetMasterVolume(MapMidiVolume(TruncToInt(std::trunc(level * 1.27))));
                }
            } else if (currentBgm != 0) {
                g_SoundLibrary.setVolume(FadeInVolume(c, L, V, S, volumeFactor), currentBgm);
            }
        }
        if (c == 0 && previousBgm != 0 && (previousBgm != currentBgm || !current))
            ReleaseFadedHandle(*this, kSoundBgm, previousBgm);
        if (c == 0) previousBgm = 0;
        bgmFadeCounter = StepFadeCounter(c);
    }

    if (bgsFadeCounter != -1) {
        const int32_t c = bgsFadeCounter;
        const int32_t L = std::max(1, bgsFadeLength);
        if (previousBgs == currentBgs) previousBgs = 0;
        else if (previousBgs != 0)
            g_SoundLibrary.setVolume(FadeOutVolume(c, L, previousBgsVolume, volumeFactor), previousBgs);
        if (currentBgs != 0)
            g_SoundLibrary.setVolume(FadeInVolume(c, L, bgsVolume, bgsFadeInStart, volumeFactor), currentBgs);
        if (c == 0 && previousBgs != 0) ReleaseFadedHandle(*this, kSoundBgs, previousBgs);
        if (c == 0) previousBgs = 0;
        bgsFadeCounter = StepFadeCounter(c);
    }

    // Effects: start those whose delay has run out.
    for (size_t i = 0; i < seHandles.size(); ++i) {
        const int32_t h = seHandles[i];
        if (h != -1 && g_SoundLibrary.isPlaying(h) != 1) g_SoundLibrary.stop(h);
        if (seDelays[i] != 0) continue;
        if (h == -1) {
            StopSe(seIds[i]);
            break;
        }
        g_SoundLibrary.play(h, kSoundPlayOnce, 1);
        // The loaded sound started again: the entries of its earlier
        // requests that have started stand for the same sound, which this
        // one now holds. Kept, they would pile up for as long as the game
        // asks for it while it still sounds (each frame, or faster than it
        // ends), and every update walks them all.
        if (seIds[i] != 0) continue;
        for (size_t j = i; j-- > 0;) {
            if (seHandles[j] != h || seIds[j] != 0 || seDelays[j] >= 0) continue;
            seHandles.erase(seHandles.begin() + ptrdiff_t(j));
            seDelays.erase(seDelays.begin() + ptrdiff_t(j));
            seIds.erase(seIds.begin() + ptrdiff_t(j));
            --i;
        }
    }
    // Drop the finished ones; step the delays of the others. The entry
    // just before a dropped one is stepped once more in this update, so a
    // delayed effect queued ahead of a finished one comes a frame sooner;
    // that extra step only counts a waiting delay down to 0, so the effect
    // still starts in the next update instead of being taken for one that
    // has played.
    const auto step = [](int32_t& delay) { delay = delay <= 0 ? -1 : std::max(0, delay - FrameFactor()); };
    const auto stepAgain = [&step](int32_t& delay) {
        if (delay > 0) step(delay);
    };
    for (size_t i = 0; i < seHandles.size();) {
        const int32_t h = seHandles[i];
        if (seDelays[i] < 0 && g_SoundLibrary.isPlaying(h) <= 0) {
            if (seIds[i] != 0 && h != -1) {
                g_SoundLibrary.stop(h);
                g_SoundLibrary.deleteHandle(h);
            }
            seHandles.erase(seHandles.begin() + ptrdiff_t(i));
            seDelays.erase(seDelays.begin() + ptrdiff_t(i));
            seIds.erase(seIds.begin() + ptrdiff_t(i));
            if (h != -1) ReleaseUnusedHandle(kSoundSe, h);
            if (i > 0) stepAgain(seDelays[i - 1]);
            continue;
        }
        step(seDelays[i]);
        ++i;
    }
}

// ---- Releasing. ----

int Game_SoundManager::ReleaseIdleSounds(bool all) {
    for (int kind = 0; kind < 3; ++kind) {
        const int32_t rows = RowCount(kind);
        for (auto& [number, h] : slots[kind]) {
            if (number >= rows) break;
            if (number < 0 || h == 0) continue;
            if (!all) {
                // -1: the library no longer knows the handle; the row is stale.
                if (g_SoundLibrary.isPlaying(h) > 0) continue;
                if (kind == kSoundSe && std::find(seHandles.begin(), seHandles.end(), h) != seHandles.end()) continue;
            }
            const int32_t handle = h;
            DropHandle(*this, handle);
            h = 0;
            RemoveFromCache(kind / 2, handle, true);
        }
    }
    if (all) {
        g_SoundLibrary.deleteAll();
        ClearSoundFileCaches();
        // No sound is left, also none of those that only the caches or rows
        // past the lists held: nothing is kept under their numbers, which
        // the library hands out again to later sounds.
        for (auto& table : slots)
            for (auto& entry : table) entry.second = 0;
        baseFrequency.clear();
        loopStart.clear();
        loopEnd.clear();
    }
    return 1;
}

bool Game_SoundManager::ReleaseSound(int kind, int32_t d) {
    if (d < 0 || kind < 0 || kind > 2) return false;
    auto it = slots[kind].find(d);
    if (it == slots[kind].end() || it->second == 0) return false;
    const int32_t h = it->second;
    if (h == currentBgm || h == currentBgs) return false;
    g_SoundLibrary.stop(h);
    DropHandle(*this, h);
    it->second = 0;
    seStamps.erase(d);
    if (d >= FirstSpare(kind)) {
        auto& cache = SoundFileCache(kind / 2);
        auto cached = cache.find(DataFolder + RowName(kind, d));
        if (cached != cache.end()) {
            if (cached->second != h) {
                g_SoundLibrary.stop(cached->second);
                DropHandle(*this, cached->second);
            }
            cache.erase(cached);
        }
    }
    return true;
}

void Game_SoundManager::ReleaseUnusedHandle(int kind, int32_t handle) {
    if (handle == 0) return;
    if (kind == kSoundBgm && handle == currentBgm) return;
    if (kind == kSoundBgs && handle == currentBgs) return;
    if (kind == kSoundSe && std::find(seHandles.begin(), seHandles.end(), handle) != seHandles.end()) return;
    const int32_t number = FindSlot(*this, kind, handle);
    bool drop = number >= 0;
    if (drop) slots[kind][number] = 0;
    // An effect played by name whose ring row was reused while it played is
    // held by the cache only. (BGM and BGS callers pass such a handle to
    // take it out of the cache while it fades; the fade's end releases it.)
    if (RemoveFromCache(kind / 2, handle, false) && kind == kSoundSe) drop = true;
    if (drop) {
        g_SoundLibrary.stop(handle);
        DropHandle(*this, handle);
    }
}

void Game_SoundManager::DeleteSoundEverywhere(int32_t handle) {
    if (handle == 0) return;
    DropHandle(*this, handle);
    for (size_t i = 0; i < seHandles.size();) {
        if (seHandles[i] != handle) {
            ++i;
            continue;
        }
        seHandles.erase(seHandles.begin() + ptrdiff_t(i));
        seDelays.erase(seDelays.begin() + ptrdiff_t(i));
        seIds.erase(seIds.begin() + ptrdiff_t(i));
    }
    for (int32_t* h : {&previousBgm, &currentBgm, &previousBgs, &currentBgs})
        if (*h == handle) *h = 0;
}

// Keeps at most kMaxLoadedSe of the game's SE rows loaded: releases the one
// used longest ago that is neither queued nor `keep`, the row just loaded for
// a caller about to play it. With every other row queued the bound gives way.
void Game_SoundManager::ReleaseLeastRecentSe(int32_t keep) {
    const int32_t spare = FirstSpare(kSoundSe);
    int loaded = 0;
    for (const auto& [number, h] : slots[kSoundSe])
        if (number >= 0 && number < spare && h != 0) ++loaded;
    while (loaded > kMaxLoadedSe) {
        int32_t oldest = -1;
        uint32_t oldestStamp = UINT32_MAX;
        for (const auto& [number, h] : slots[kSoundSe]) {
            if (number < 0 || number >= spare || h == 0 || number == keep) continue;
            if (std::find(seHandles.begin(), seHandles.end(), h) != seHandles.end()) continue;
            auto stamp = seStamps.find(number);
            const uint32_t value = stamp == seStamps.end() ? 0 : stamp->second;
            if (value < oldestStamp) {
                oldestStamp = value;
                oldest = number;
            }
        }
        if (oldest < 0 || !ReleaseSound(kSoundSe, oldest)) break;
        --loaded;
    }
}

// ---- What the system variables change. ----

namespace {

// The volume of kind 0 (BGM) or 1 (BGS) goes to `volume` percent at the
// next update: a running fade heads there, and without one a fade of no
// length starts from the volume now.
void SetTargetVolume(int kind, int volume, bool jump) {
    Game_SoundManager& m = g_SoundManager;
    int32_t& counter = kind == 0 ? m.bgmFadeCounter : m.bgsFadeCounter;
    int32_t& length = kind == 0 ? m.bgmFadeLength : m.bgsFadeLength;
    int32_t& current = kind == 0 ? m.bgmVolume : m.bgsVolume;
    if (counter < 0) {
        counter = 0;
        length = 1;
        // Where it sounds until that update (SoundingVolume).
        (kind == 0 ? m.bgmFadeInStart : m.bgsFadeInStart) = current;
    }
    if (jump) {
        (kind == 0 ? m.previousBgmVolume : m.previousBgsVolume) = current;
        (kind == 0 ? m.bgmFadeInStart : m.bgsFadeInStart) = current;
    }
    current = volume;
}

} // namespace

void InstallSoundManagerLinks() {
    StateLinks& l = g_StateLinks;
    l.jumpVolume = [](int kind, int volume) { SetTargetVolume(kind, volume, true); };
    l.applyMasterVolume = [](int kind, int volume) { SetTargetVolume(kind, volume, false); };
    l.bgmTempo = [] { return int(g_SoundManager.bgmTempo); };
    l.setBgmTempo = [](int tempo) {
        g_SoundManager.bgmTempo = tempo;
        if (g_SoundManager.bgmIsMidi) GetMidiBridge().SetMasterTempo(tempo * 0.01);
    };
    l.bgmFrequency = [] { return int(g_SoundManager.bgmFrequencyPercent); };
    l.setBgmFrequency = [](int percent) {
        Game_SoundManager& m = g_SoundManager;
        m.bgmFrequencyPercent = percent;
        if (m.currentBgm == 0) return;
        g_SoundLibrary.setFrequency(ScaledPercent(m.baseFrequency[m.currentBgm], percent), m.currentBgm);
    };
}
