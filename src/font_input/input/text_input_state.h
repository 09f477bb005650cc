// The text-input and input-method state shared by the editing, drawing and
// input-method files and their tests. Main thread only.
#pragma once
#include <windows.h>
#include <msctf.h>
#include <cstdint>
#include "font_input/input/text_input.h"

namespace DuZiz {

constexpr int kTextInputSlots = 256;
constexpr int kInputRingSize = 1025;
constexpr int kTextInputColors = 23;
constexpr int kCompositionUnits = 1025;

struct TextInputHandle {
    int used;
    int checkCounter;
    int confirmed;
    int cancelled;
    int length;              // UTF-16 units
    int maximumLength;       // narrow units
    int selectionStart;      // -1: none
    int selectionEnd;
    int displayStart;
    int cursor;
    wchar_t* text;           // maximum + 1 units
    char* work;              // follows the text in the same block
    int workSize;
    int cancelAllowed;
    int singleByteOnly;
    int numbersOnly;
    int doubleByteOnly;
    int newLinesAllowed;
    int ownAreaFlag;
    int ownArea[4];
};

class ImeUiElementSink;

struct TextInputState {
    TextInputHandle handles[kTextInputSlots];
    int checkCounter;
    int active;
    int imeRequest;
    int rejectOverflow;
    uint16_t ring[kInputRingSize];
    int readIndex, writeIndex;
    uint8_t staging[16];
    int stagingCount;
    int font;
    int blinkEnabled, blinkLastChange, blinkInterval, blinkVisible;
    unsigned colors[kTextInputColors];
    int colorFlags[kTextInputColors];

    // The input method. The three kept items survive InitTextInput.
    int programImeSwitch;            // kept
    int imeAssociated;               // kept
    HIMC savedContext;               // kept
    int imeOpen;
    int composing;
    wchar_t composition[kCompositionUnits];
    int compositionCursor;
    uint32_t clauses[1024];
    int clauseCount;
    uint8_t attributes[1024];
    int attributeCount;
    uint8_t* candidates;             // CANDIDATELIST layout
    int candidateBytes;
    int restoreState;
    wchar_t restore[kCompositionUnits];
    int openStatusGuard;
    ITfThreadMgrEx* threadManager;
    ImeUiElementSink* sink;
    DWORD sinkCookie;
    int openCandidateElements;
};

extern TextInputState g_TextInput;

// Where the composition's layout block comes from: the tracked allocator;
// tests make it fail.
extern void* (*g_ImeLayoutAlloc)(std::size_t size, const char* file, int line);

bool IsValidTextInput(int handle);
TextInputHandle* TextInputRecord(int handle);   // null when invalid
void ResetTextInputColor(int slot);
void ResetTextInputCursorBlink();
void DeleteTextInputSelection(TextInputHandle& record);
void DiscardCandidateList();
void RunImeRestoreStep();
int TextInputFont();
// The start point of drawing at (x, y) within the area: wrapped onto the
// next lines while it lies right of the area.
void TextInputStartPoint(int x, int y, int lineHeight, const int area[4], int* x0, int* y0);

} // namespace DuZiz
