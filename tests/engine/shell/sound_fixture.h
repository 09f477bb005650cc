// The sound manager's tests: the state fixture's clean game state, a
// system database with BGM, BGS and SE rows whose files lie in a scratch
// data folder, and a fake sound library that hands out handles, answers
// for their playing state and records every call as one text line.
#pragma once
#include "data/text_encoding.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/midi_bridge.h"
#include "engine/shell/sound_manager.h"
#include "engine/state/state_fixture.h"
#include "test_support.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace sound_test {

struct FakeSound {
    bool playing = false;
    int frequency = 22050;
};

struct FakeLibrary {
    std::vector<std::string> calls;
    std::map<int, FakeSound> sounds;
    std::vector<std::string> createdImages;   // the first bytes of each image
    int nextHandle = 100;
    int hardwareBuffers = 1;   // the device check's answer; -1 no device
    int probes = 0;
    bool failCreate = false;
    bool failDuplicate = false;
};
inline FakeLibrary* g_fake = nullptr;

inline void Call(std::string line) { g_fake->calls.push_back(std::move(line)); }
inline std::string N(int64_t v) { return std::to_string(v); }

inline SoundLibraryCalls FakeSoundLibrary() {
    SoundLibraryCalls c{};
    c.setLoadDataType = [](int t) { return Call("type " + N(t)), 0; };
    c.setIgnoreLoopInfo = [](int f) { return Call("ignoreLoop " + N(f)), 0; };
    c.createFromImage = [](const void* image, int size) {
        if (g_fake->failCreate) return -1;
        const int h = g_fake->nextHandle++;
        g_fake->sounds[h] = FakeSound{};
        g_fake->createdImages.push_back(std::string(static_cast<const char*>(image), size_t(std::min(size, 8))));
        Call("create " + N(h));
        return h;
    };
    c.play = [](int h, int type, int top) {
        Call("play " + N(h) + " " + N(type) + " " + N(top));
        if (!g_fake->sounds.count(h)) return -1;
        g_fake->sounds[h].playing = true;
        return 0;
    };
    c.stop = [](int h) {
        Call("stop " + N(h));
        if (!g_fake->sounds.count(h)) return -1;
        g_fake->sounds[h].playing = false;
        return 0;
    };
    c.isPlaying = [](int h) {
        auto it = g_fake->sounds.find(h);
        return it == g_fake->sounds.end() ? -1 : int(it->second.playing);
    };
    c.setVolume = [](int v, int h) { return Call("volume " + N(h) + " " + N(v)), 0; };
    c.setFrequency = [](int hz, int h) { return Call("frequency " + N(h) + " " + N(hz)), 0; };
    c.getFrequency = [](int h) {
        auto it = g_fake->sounds.find(h);
        return it == g_fake->sounds.end() ? -1 : it->second.frequency;
    };
    c.setPositionMs = [](int h, int64_t ms) { return Call("position " + N(h) + " " + N(ms)), 0; };
    c.setLoopStartMs = [](int h, int64_t ms) { return Call("loopStartMs " + N(h) + " " + N(ms)), 0; };
    c.setLoopStartSample = [](int h, int64_t s) { return Call("loopStart " + N(h) + " " + N(s)), 0; };
    c.setLoopEndSample = [](int h, int64_t s) { return Call("loopEnd " + N(h) + " " + N(s)), 0; };
    c.duplicate = [](int h) {
        if (g_fake->failDuplicate || !g_fake->sounds.count(h)) return -1;
        const int copy = g_fake->nextHandle++;
        g_fake->sounds[copy] = g_fake->sounds[h];
        g_fake->sounds[copy].playing = false;
        Call("duplicate " + N(h) + " " + N(copy));
        return copy;
    };
    c.deleteHandle = [](int h) {
        Call("delete " + N(h));
        return g_fake->sounds.erase(h) ? 0 : -1;
    };
    c.deleteAll = [] {
        Call("deleteAll");
        g_fake->sounds.clear();
        return 0;
    };
    c.probeDevice = [] {
        ++g_fake->probes;
        return g_fake->hardwareBuffers;
    };
    return c;
}

// One row of a sound type: file name, volume, tempo, field 3.
struct SoundRow {
    std::string name;
    int32_t volume = 0, tempo = 0, field3 = 0;
};

class SoundTest : public state_test::StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        g_fake = &fake_;
        savedLibrary_ = g_SoundLibrary;
        g_SoundLibrary = FakeSoundLibrary();
        ResetSoundDeviceProbe();
        saved_ = {DataFolder, DataFolderPath, ProgramFolderPath};
        savedMidi_ = MidiAvailable;
        MidiAvailable = 1;
        DataFolder = DataFolderPath = test_support::Narrow(folder_.path());
        for (char& ch : DataFolder) if (ch == '\\') ch = '/';
        DataFolderPath = DataFolder;
        g_GameIni.SEandBGM = 3;
        g_SoundManager.Construct();
        // Type 0 (maps) stays empty; types 1-3 get their rows below.
        state_test::AddType(g_SystemDataBase, {2000, 1000}, 1);
        for (int k = 0; k < 3; ++k) state_test::AddType(g_SystemDataBase, {2000, 1000, 1001, 1002}, 0);
    }
    void TearDown() override {
        g_SoundManager.Construct();
        g_SoundLibrary = savedLibrary_;
        ResetSoundDeviceProbe();
        DataFolder = saved_[0], DataFolderPath = saved_[1], ProgramFolderPath = saved_[2];
        MidiAvailable = savedMidi_;
        g_fake = nullptr;
        StateTest::TearDown();
    }
    // Rows of one kind, followed by the ten spare rows of the file-name
    // sounds; the engine state's spare numbers as the title step sets them.
    void SetRows(int kind, const std::vector<SoundRow>& rows) {
        Game_DataBase& db = g_SystemDataBase;
        const int32_t type = kind + 1;
        db.ResizeType(type, int32_t(rows.size()) + 10);
        for (size_t d = 0; d < rows.size(); ++d) {
            db.SetDatabaseString(type, int32_t(d), 0, rows[d].name);
            db.SetDatabaseInt(type, int32_t(d), 1, rows[d].volume);
            db.SetDatabaseInt(type, int32_t(d), 2, rows[d].tempo);
            db.SetDatabaseInt(type, int32_t(d), 3, rows[d].field3);
        }
        g_EngineState.databaseSoundCounts[kind] = int32_t(rows.size());
        g_EngineState.fileSoundCounts[kind] = 0;
        g_SoundManager.SizeSlotTables();
    }
    // A file of the data folder.
    void WriteFile(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(test_support::WriteWholeFile(folder_ / test_support::Widen(name), bytes));
    }
    // The calls since the last take.
    std::vector<std::string> Take() {
        std::vector<std::string> c = std::move(fake_.calls);
        fake_.calls.clear();
        return c;
    }
    // The volumes sent to handle h since the last take.
    std::vector<int> Volumes(int h) {
        std::vector<int> v;
        const std::string prefix = "volume " + N(h) + " ";
        for (const std::string& c : fake_.calls)
            if (c.rfind(prefix, 0) == 0) v.push_back(std::stoi(c.substr(prefix.size())));
        return v;
    }
    bool Called(const std::string& line) const {
        return std::find(fake_.calls.begin(), fake_.calls.end(), line) != fake_.calls.end();
    }
    FakeLibrary fake_;
    test_support::ScratchFolder folder_{L"kivo-sound"};

private:
    SoundLibraryCalls savedLibrary_{};
    std::vector<std::string> saved_;
    int savedMidi_ = 0;
};

} // namespace sound_test
