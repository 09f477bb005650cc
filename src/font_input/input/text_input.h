// Text input handles: an editable UTF-16 text with cursor and selection,
// fed from the character ring that the window procedure and the input
// method fill, edited once per message step by ProcessTextInput, confirmed
// with Enter and optionally cancelled with Esc, and drawn with the input
// method's composition and candidate window at its cursor.
// Handles live in a table of their own (256 slots, type code 9 in the
// handle layout), outside the handle manager.
// Lengths given by the program are in units of the library's narrow text
// format (UTF-8 bytes here); every text handed out fits that many units.
// Main thread only; no locks.
#pragma once
#include <cstdint>

namespace DuZiz {

int CreateTextInputHandle(int maximumLength, int cancelAllowed);   // -1 below 4
int DeleteTextInputHandle(int handle);
int DeleteAllTextInputHandles();
int ActivateTextInput(int handle);          // negative: none
int GetTextInputState(int handle);          // 0 editing, 1 confirmed, 2 cancelled
// The text in the narrow format, cut to bufferBytes with its terminator.
int GetTextInputText(char* buffer, int bufferBytes, int handle);
int SetTextInputText(const char* text, int handle);
int SetTextInputTextWide(const wchar_t* text, int handle);
int SetTextInputRejectOverflow();
int SetTextInputColors(int64_t c1, int64_t c2, int64_t c3, int64_t c4, int64_t c5, int64_t c6, int64_t c7,
                       int64_t c8, int64_t c9, int64_t c10, int64_t c11, int64_t c12);
int DrawTextInputHandle(int x, int y, int handle);
int ProcessTextInput();
int ClearInputCharBuffer();

// The character ring (1,025 units, one always free).
int PushInputChar(int unit);                // 0, or -1 when full
int IsInputCharRingFull();
int PopInputUnit();                         // 0 when empty
int PopInputChar(uint16_t out[2]);          // units taken: 0, 1 or 2
int GetInputCharNarrow();                   // next byte in the narrow format, 0 when empty

// The input method.
int InitTextInput();
int TermTextInput();
int EnableImeInput();
// 1 once the program has switched the input method on (it stays on for the
// process, across library restarts); the window start reads it.
int GetProgramImeSwitch();
void UpdateImeEnableState();
int SetImeOpenStatus(int open);
intptr_t HandleImeMessage(void* window, unsigned message, uintptr_t wparam, intptr_t lparam);
int DrawImeString(int x, int y);
int CountCompositionChars(const wchar_t* units, int unitCount);
// Bit 0: associated and open; bit 1: a composition is running.
int GetImeInputFlags();
// The window became active with the input method open: re-enter the
// composition at the next editing step.
int RequestImeRestore();

// What text-input drawing needs of the font system and the front end.
// The default entries are the library's own font, shape and draw-area
// functions; tests swap them to record what is drawn.
struct TextInputDrawOps {
    int (*defaultFont)();
    int (*fontSize)(int font);
    int (*wideWidth)(const wchar_t* text, int units, int font);
    int (*drawWide)(int x, int y, const wchar_t* text, int units, unsigned color, int font, unsigned edgeColor);
    int (*fillBox)(int x1, int y1, int x2, int y2, unsigned color);
    int (*outlineBox)(int x1, int y1, int x2, int y2, unsigned color);
    int (*getClipRect)(int* left, int* top, int* right, int* bottom);
    int (*setClipRect)(int left, int top, int right, int bottom);
    unsigned (*packColor)(int red, int green, int blue);
};
extern TextInputDrawOps g_TextInputDrawOps;
const TextInputDrawOps& DefaultTextInputDrawOps();

} // namespace DuZiz
