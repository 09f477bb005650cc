// The system variables (VariableId 9,000,000 + n, numbers) and system
// strings (9,900,000 + n, texts): the engine's settings and live values as
// events see them. Most entries are fields of the system state; others are
// words of the engine state, the input state, the sound manager, the
// window, the clock or the map. Writing an entry may do more than store:
// key configuration, frame-skip mode, window mode and scale, panorama and
// fog images, volumes, the mouse clip, aborting a download.
// Called only by the variable store. Nothing is reported: an index without
// an entry reads -1 (variables) or "" (strings) and ignores writes; values
// are clamped where an entry says so.
// Main thread only.
#pragma once
#include <cstdint>
#include <string>

struct Game_SystemState;

// `state` is the system state of the calling store (a snapshot's or the
// global one); entries marked global in the table always use the global.
int32_t ReadSystemVariable(Game_SystemState* state, int32_t n);
void WriteSystemVariable(Game_SystemState* state, int32_t n, int32_t value);
std::string ReadSystemString(int32_t n);
std::string WriteSystemString(int32_t n, const std::string& text);

// 1 after the reset key, 2 after the return-to-title command, else its
// last value (system variable 120).
extern int32_t TitleReturnWord;

// The clipboard text and flags of system string 57, for the whole run (the
// clipboard at start is the shell's StartupClipboardText).
struct ClipboardGate {
    std::string storedText;       // written by system string 57
    bool askFirst = true;
    bool denied = false;
};
extern ClipboardGate g_ClipboardGate;

// System string 51: a text the game keeps for the run.
extern std::string FreeSystemString;

// The graphic name as characters use it: internal backslash tags become
// "/", and doubled slashes collapse.
std::string NormaliseGraphicName(std::string name);
