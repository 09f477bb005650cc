// The key replay: what the player held, frame by frame, as a run-length list
// of the four directions and the four buttons (bit 0 up, 1 down, 2 left,
// 3 right, 4 confirm, 5 cancel, 6 sub, 7 pad button 11), with the random
// generator's seed at the start. Recorded by the input update from every
// title start, carried in every save, played back from the title by a
// replay-mode load so the game repeats itself.
//
// Entries (code, value): code 1-240 a run of `code` frames of the key code
// `value`; 0 a run used up by playback; 250 the seed when the recording
// began; 251 the seed expected at that point of playback.
//
// Save-data block: a marker byte (1 = a replay follows; any other value
// ends the block and leaves the record alone), the entry count (int32),
// then per entry the code byte and its value: one byte for codes 0-249,
// an int32 for 250-255. The current run is not part of it.
// The reader trusts nothing: a count the rest of the data cannot hold is
// refused before anything is allocated.
//
// g_KeyReplayState.playing and .endRequested are the playback flags.
// Main thread only.
#pragma once
#include <cstdint>
#include <vector>

struct SaveDataStream;

struct Game_KeyReplay {
    uint8_t CurrentCode = 0;
    int32_t RunLength = 0;
    uint8_t Spare = 0;
    std::vector<uint8_t> Codes;
    std::vector<int32_t> Values;
    int32_t Position = 0;
    int32_t PlayedFrames = 0;

    // A fresh recording: empty, then the seed marker with the current seed.
    void Construct();
    // One recorded frame.
    void RecordFrame(uint8_t code);
    // One played frame: the eight held flags (up, down, left, right,
    // confirm, cancel, sub, button 11). At the end of the data it reports
    // so once and sets the end-of-playback flag.
    void PlayFrame(uint8_t flags[8]);

    // False (and the cursor's readFailed) when the block does not fit the data.
    bool ReadFromSaveData(SaveDataStream& cursor);
    void WriteToSaveData(SaveDataStream& cursor) const;
};

extern Game_KeyReplay g_KeyReplay;

// True while playback shows one of its messages, or while any other wait
// outside the game's frames runs (the error box, the screenshot notice, the
// test-play debug screens).
// Those waits update the input meanwhile; their updates read the devices and
// neither play nor record replay frames, so the wait is answered by the
// player, playback never runs into itself, and a recording holds the game's
// frames only (a screenshot taken while recording does not shift its
// playback).
bool KeyReplayReportRunning();

// Marks such a wait for its lifetime (nests). The outermost wait puts the
// replayed input back when it ends, so the rest of the game's frame and the
// next frame derive their presses from the frame before the wait, not from
// the keys that answered the wait; while recording, a key that went down
// during the wait is held back from the game's frames until it is let go,
// so what the game sees is what a playback, which has no wait, gives.
class KeyReplayWaitOutsideFrames {
public:
    KeyReplayWaitOutsideFrames();
    ~KeyReplayWaitOutsideFrames();
    KeyReplayWaitOutsideFrames(const KeyReplayWaitOutsideFrames&) = delete;
    KeyReplayWaitOutsideFrames& operator=(const KeyReplayWaitOutsideFrames&) = delete;

private:
    bool keepsReplayedInput_;
};

// The title step's part: a fresh recording, or, at the start of a playback
// asked for by a replay-mode load, the recording's seed put back into the
// random generator. Any other title step ends a running playback.
void StartKeyReplayForTitle();

// Makes every save carry the running recording (start-up calls it).
void InstallKeyReplaySaveWriter();
