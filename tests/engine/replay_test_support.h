// Scripted keyboard input for the key-replay tests: devices that read the
// keys a test holds, devices that read nothing at all, engine hooks that do
// nothing, and a player that holds runs of keys for a number of frames and
// notes what each update gave.
#pragma once
#include "engine/shell/game_scene.h"
#include "engine/shell/input_state.h"
#include <cstring>
#include <initializer_list>
#include <vector>

namespace replay_test {

// The keys held now, by DirectInput key code.
inline uint8_t g_keys[256];

inline const InputDevices kKeysOnly = {
    [](uint8_t* out) { std::memcpy(out, g_keys, 256); return 0; },
    [] { return 0; },
    [](DuZiz::JoypadDirectInputState* s) {
        std::memset(s, 0, sizeof *s);
        std::memset(s->pov, 0xFF, sizeof s->pov);
        return -1;
    },
    [](DuZiz::JoypadXInputState* s) { std::memset(s, 0, sizeof *s); return -1; },
    [] { return -1; },
    [](double) {},
    [](int*, int*) {},
    [] { return 0; },
    [] { return 0; },
    [](int) {},
};

// No key, pad, mouse button or wheel: only what a test forces reaches the
// engine.
inline constexpr InputDevices kNoDevices = {
    [](uint8_t* keys) { std::memset(keys, 0, 256); return 0; },
    [] { return 0; },
    [](DuZiz::JoypadDirectInputState*) { return -1; },
    [](DuZiz::JoypadXInputState*) { return -1; },
    [] { return 0; },
    [](double) {},
    [](int* x, int* y) { *x = *y = 0; },
    [] { return 0; },
    [] { return 0; },
    [](int) {},
};

inline const EngineHooks kQuietHooks = {
    [] { return 0; }, [] { return int64_t(0); }, [](int) {}, [] { return 0; }, [] {},
    [] { return 1; }, [] { return 1; }, [](Game_Scene*) {}, [] {}, [](int64_t) {},
};

inline void HoldKeys(const std::vector<int>& keys) {
    std::memset(g_keys, 0, sizeof g_keys);
    for (int k : keys) g_keys[k] = 1;
}

// Frames of held keys: `frames` updates with `keys` held.
struct HeldKeys {
    int frames;
    std::vector<int> keys;
};

// What the player's movement and the events read from one update.
inline std::vector<int> InputOfFrame(const Game_InputState& in) {
    return {in.UpHeld,       in.DownHeld,   in.LeftHeld,       in.RightHeld,    in.ConfirmHeld,
            in.CancelHeld,   in.SubHeld,    in.Button11Held,   in.ConfirmPressed, in.EightWayCode,
            in.FourWayCode,  in.NewDirectionCode};
}

// One input update per frame of `script`; the input of every frame.
inline std::vector<std::vector<int>> PlayKeys(const std::vector<HeldKeys>& script) {
    std::vector<std::vector<int>> frames;
    for (const HeldKeys& run : script)
        for (int f = 0; f < run.frames; ++f) {
            HoldKeys(run.keys);
            g_InputState.Update();
            frames.push_back(InputOfFrame(g_InputState));
        }
    return frames;
}

} // namespace replay_test
