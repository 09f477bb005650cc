// Until the library reads devices, the frame's input is the forced presses.
#include "engine/shell/input_state.h"

Game_InputState g_InputState;

void Game_InputState::Update() {
    bool wasConfirm = ConfirmHeld, wasCancel = CancelHeld;
    ConfirmHeld = ForcedConfirm != 0;
    CancelHeld = ForcedCancel != 0;
    SubHeld = ForcedSub != 0;
    ConfirmPressed = ConfirmHeld && !wasConfirm;
    CancelPressed = CancelHeld && !wasCancel;
    ForcedConfirm = ForcedCancel = ForcedSub = 0;
}

void Game_InputState::Reset() { *this = Game_InputState(); }
