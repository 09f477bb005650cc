// Cost of one input update (scripted keys, no pad, no window) per frame,
// measured in the same run as the plain copies of three 256-byte key
// tables that the update cannot do without.
#include "engine/shell/engine_globals.h"
#include "engine/shell/game_scene.h"
#include "engine/shell/input_state.h"
#include "engine/shell/key_replay.h"
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// Scripted keyboard: the timed bodies write it and the getAllKeyStates hook hands out a copy. It
// is global because those bodies are plain function pointers, which can capture nothing.
uint8_t g_keys[256];
// Volatile, so the store of a copied byte must happen and the reference copies keep a use.
volatile uint8_t g_sink;

double NsPerCall(int calls, void (*body)(int)) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) body(i);
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / calls;
}

} // namespace

int main() {
    g_InputDevices.getAllKeyStates = [](uint8_t* out) { std::memcpy(out, g_keys, 256); return 0; };
    g_InputDevices.padInputBits = [] { return 0; };
    // All bits of the pov values are set because DirectInput reports a centred hat that way; zero
    // would mean up.
    g_InputDevices.padDirectInput = [](DuZiz::JoypadDirectInputState* s) {
        std::memset(s, 0, sizeof *s);
        std::memset(s->pov, 0xFF, sizeof s->pov);
        return -1;
    };
    g_InputDevices.padXInput = [](DuZiz::JoypadXInputState* s) { std::memset(s, 0, sizeof *s); return -1; };
    g_InputDevices.padType = [] { return -1; };
    g_InputDevices.setPadDeadZone = [](double) {};
    g_InputDevices.mousePosition = [](int* x, int* y) { *x = 10; *y = 10; };
    g_InputDevices.mouseButtons = [] { return 0; };
    g_InputDevices.mouseWheel = [] { return 0; };
    g_InputDevices.setCursorVisible = [](int) {};
    g_EngineHooks.windowActive = [] { return 1; };
    g_EngineHooks.isForeground = [] { return 1; };
    g_EngineHooks.nowMs = [] { return 0; };
    ScreenWidth = 640;
    ScreenHeight = 480;
    g_KeyReplay.Construct();

    const int calls = 200000;
    // Keys change every 7 frames so the replay records real runs.
    double update = NsPerCall(calls, [](int i) {
        // Key 200 holds 0 for calls 0 to 6, 1 for calls 7 to 13, and so on; key 44 flips every 11
        // calls, so the two change together only every 77.
        g_keys[200] = (i / 7) & 1;
        g_keys[44] = (i / 11) & 1;
        g_InputState.Update();
    });
    static uint8_t a[256], b[256], c[256];
    double copies = NsPerCall(calls, [](int i) {
        // One flipped byte per call gives the first copy a changed source; the index wraps, so
        // call 256 flips byte 0 back.
        g_keys[i & 255] ^= 1;
        std::memcpy(a, g_keys, 256);
        std::memcpy(b, a, 256);
        std::memcpy(c, b, 256);
        g_sink = c[(i * 7) & 255];
    });
    std::printf("input update: %8.1f ns per frame (%d frames, %zu replay entries)\n", update, calls,
                g_KeyReplay.Codes.size());
    std::printf("3 x 256-byte key copies (reference): %8.1f ns\n", copies);
    // Both times are in ns, and 16.7e6 ns is one frame: an update of 1670 ns prints 0.0100 %.
    std::printf("update / reference: %.1f x; share of a 16.7 ms frame: %.4f %%\n", update / copies,
                update / 16.7e6 * 100.0);
    return 0;
}
