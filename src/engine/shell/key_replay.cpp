/*
 * Packs one byte of held flags per frame into runs, plays those runs back frame by frame, and
 * moves them to and from save data. One global record serves both directions: a title step either
 * replaces it with a fresh recording or puts its seed back for playback. Messages raised during
 * playback are wrapped in a wait object, which counts nesting and has the outermost wait keep and
 * restore the replayed input.
 */
#include "engine/shell/key_replay.h"
#include "engine/messages/localize.h"
#include "engine/shell/engine_random.h"
#include "engine/shell/error_report.h"
#include "engine/shell/game_scene.h"
#include "engine/shell/input_state.h"
#include "engine/state/save_data_stream.h"
#include "engine/state/save_file.h"
#include <algorithm>
#include <cstdio>
#include <utility>

Game_KeyReplay g_KeyReplay;

namespace {

constexpr uint8_t kSeedMarker = 250;
constexpr uint8_t kSeedCheck = 251;
// Must stay below 250, where a code stops being a run length and its saved value widens to an
// int32.
constexpr int32_t kLongestRun = 240;
int waitsOutsideFrames = 0;

void Report(const char* text) {
    KeyReplayWaitOutsideFrames wait;
    ReportError(true, text, "", "");
}

void Append(Game_KeyReplay& r, uint8_t code, int32_t value) {
    r.Codes.push_back(code);
    r.Values.push_back(value);
}

} // namespace

bool KeyReplayReportRunning() { return waitsOutsideFrames > 0; }

// The flag is set before the count goes up, so only the outermost wait gets true and owns the
// single kept copy.
KeyReplayWaitOutsideFrames::KeyReplayWaitOutsideFrames() : keepsReplayedInput_(waitsOutsideFrames == 0) {
    if (keepsReplayedInput_) Game_InputState::KeepReplayedInput();
    ++waitsOutsideFrames;
}
KeyReplayWaitOutsideFrames::~KeyReplayWaitOutsideFrames() {
    --waitsOutsideFrames;
    if (keepsReplayedInput_) Game_InputState::RestoreReplayedInput(!g_KeyReplayState.playing);
}

void Game_KeyReplay::Construct() {
    *this = Game_KeyReplay();
    Append(*this, kSeedMarker, int32_t(GetRandom(1, 0)));
}

// 250 frames of code 1 and then a 0 append (240, 1) and (10, 1); the new run of 0 stays in
// RunLength until it ends or reaches 240.
void Game_KeyReplay::RecordFrame(uint8_t code) {
    if (code == CurrentCode) {
        if (++RunLength == kLongestRun) {
            Append(*this, uint8_t(kLongestRun), code);
            RunLength = 0;
        }
        return;
    }
    if (RunLength > 0) Append(*this, uint8_t(RunLength), CurrentCode);
    CurrentCode = code;
    RunLength = 1;
}

// Counts the current run down in place: (3, 17) gives up and confirm for three calls while its
// code goes 3, 2, 1, 0. Playback thus uses up the record.
void Game_KeyReplay::PlayFrame(uint8_t flags[8]) {
    for (int i = 0; i < 8; ++i) flags[i] = 0;
    const size_t count = std::min(Codes.size(), Values.size());
    while (Position >= 0 && size_t(Position) < count) {
        const uint8_t code = Codes[size_t(Position)];
        const int32_t value = Values[size_t(Position)];
        if (code == kSeedCheck && Position >= 10) {
            const uint32_t now = GetRandom(1, 0);
            if (now != uint32_t(value)) {
                char text[256];
                std::snprintf(text, sizeof text, LocalizeText("乱数シードが違います 保存=%d 現在=%d"), value, int(now));
                Report(text);
            }
        } else if (code >= 1 && code <= 249) {
            for (int i = 0; i < 8; ++i) flags[i] = (value >> i) & 1;
            Codes[size_t(Position)] = uint8_t(code - 1);
            ++PlayedFrames;
            return;
        }
        // Seed entries and used-up runs take no frame, so the loop goes on to the next entry
        // within the same call.
        ++Position;
    }
    Report(LocalizeText("リプレイデータが終了しました"));
    g_KeyReplayState.endRequested = true;
    ++PlayedFrames;
}

bool Game_KeyReplay::ReadFromSaveData(SaveDataStream& cursor) {
    uint8_t marker = 0;
    if (!cursor.ReadByte(marker)) return false;
    if (marker != 1) return true;
    int32_t n = 0;
    if (!cursor.ReadInt32(n)) return false;
    // Every entry takes at least two bytes, and five in the lists: a run of
    // zeros in a packed save can declare more than the read may size.
    if (n < 0 || !cursor.HasRoomFor(uint64_t(n), 2) ||
        !cursor.Sizes(uint64_t(n), sizeof(Codes[0]) + sizeof(Values[0]))) {
        cursor.readFailed = true;
        return false;
    }
    // From here on a failed read leaves the lists resized and only partly filled.
    Codes.resize(size_t(n));
    Values.resize(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        uint8_t code = 0;
        if (!cursor.ReadByte(code)) return false;
        Codes[size_t(i)] = code;
        if (code >= 250) {
            int32_t value = 0;
            if (!cursor.ReadInt32(value)) return false;
            Values[size_t(i)] = value;
        } else {
            uint8_t value = 0;
            if (!cursor.ReadByte(value)) return false;
            Values[size_t(i)] = value;
        }
    }
    return true;
}

void Game_KeyReplay::WriteToSaveData(SaveDataStream& cursor) const {
    const size_t count = std::min(Codes.size(), Values.size());
    cursor.WriteByte(1);
    cursor.WriteInt32(int32_t(count));
    for (size_t i = 0; i < count; ++i) {
        cursor.WriteByte(Codes[i]);
        // This limit must match the reader's, or every later entry is read from the wrong offset.
        if (Codes[i] >= 250) cursor.WriteInt32(Values[i]);
        else cursor.WriteByte(uint8_t(Values[i]));
    }
}

void StartKeyReplayForTitle() {
    KeyReplayState& state = g_KeyReplayState;
    // A title return inside a playback (the reset key, the game's own
    // return) leaves the recorded game: the rest of the recording belongs
    // to a game that no longer runs, so the playback ends and a new
    // recording starts.
    if (state.playing && !state.startPending) state.playing = state.endRequested = false;
    // Cleared once tested, so a further title step during the playback ends it.
    state.startPending = false;
    if (!state.playing) {
        Game_KeyReplay fresh;
        fresh.Construct();
        g_KeyReplay = std::move(fresh);
    } else if (!g_KeyReplay.Values.empty()) {
        // Construct appends the seed first, so entry 0 holds it; the cast gives back the same 32
        // bits.
        GetRandom(2, uint32_t(g_KeyReplay.Values[0]));
    }
}

void InstallKeyReplaySaveWriter() {
    // Reads the global at save time, so a recording replaced later needs no new installation.
    SetKeyReplayWriter([](SaveDataStream& cursor) { g_KeyReplay.WriteToSaveData(cursor); });
}
