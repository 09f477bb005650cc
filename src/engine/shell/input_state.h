// The engine's input as one record, read once per frame. Every part of the
// engine reads its input from here, never from the library.
#pragma once
#include <cstdint>

struct Game_InputState {
    // One-frame virtual presses that event commands (and tests) request.
    uint8_t ForcedConfirm = 0, ForcedCancel = 0, ForcedSub = 0;

    bool ConfirmHeld = false, ConfirmPressed = false;
    bool CancelHeld = false, CancelPressed = false;
    bool SubHeld = false;
    bool MouseLeftHeld = false, MouseLeftPressed = false;
    bool F11Held = false, F12Held = false;

    void Update();
    void Reset();
};

extern Game_InputState g_InputState;
