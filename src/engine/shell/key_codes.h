// Key codes for the key-input commands and key names for the
// key-configuration texts, in the engine's key numbering: 100-355 keyboard
// (100 + DirectInput key code), 301-320 pad buttons 1-20.
// The queries read this frame's filtered keys, the previous update's keys
// and the pad bits of g_InputState. `state` is the caller's memory of the
// key last reported (the event interpreter keeps one per query).
// Main thread only.
#pragma once
#include <cstdint>
#include <string>

// code 100-355 tests that one key; any other code scans the keys 2-146
// (Backspace, Enter, both Shifts, Space, Caps Lock and Kana left out).
// remember: report a held key once; newOnly: only keys pressed this frame.
int GetPressedKeyboardCode(bool remember, bool newOnly, int32_t& state, int code);
// code 301-315 tests that pad button; any other code finds the lowest held
// button of 1-15.
int GetPressedPadCode(bool remember, bool newOnly, int32_t& state, int code);
// The display text of a DirectInput key code (UTF-8); "???" for unnamed keys.
std::string GetKeyName(int code);
