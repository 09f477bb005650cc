// Text input handles: handle values, the ring, editing keys as tables,
// limits, drawing geometry through a recording seam, and the input
// method's messages through faked IMM32 entries.
#include "font_input/input/input_state.h"
#include "font_input/input/text_input_state.h"
#include "core/char_code.h"
#include "core/clipboard.h"
#include "core/log.h"
#include "core/scratch_log.h"
#include "core/library.h"
#include "core/tracked_memory.h"
#include "core/win_api.h"
#include "core/window.h"
#include <gtest/gtest.h>
#include <array>
#include <climits>
#include <cstring>
#include <string>
#include <vector>
#include "test_support.h"
#include "data/address_space_squeeze.h"
#include <algorithm>

using namespace DuZiz;

namespace {

// Keys as the Windows key states report them; the clock steps on every
// read so that each query refreshes.
BYTE g_keys[256] = {};
BOOL WINAPI FakeKeyboardState(PBYTE out) {
    std::memcpy(out, g_keys, 256);
    return TRUE;
}
DWORD g_clock = 5000;
DWORD WINAPI SteppingClock() { return ++g_clock; }

class TextInput : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        EnsureWindowsApi();
        ChooseCharEncoding(kEncodingUtf8);
        ChangeScreenMode(320, 240, 32, 60);
        g_WindowState.windowed = 1;
        SetWindowScale(1.0, -1.0);
        ASSERT_EQ(StartMainWindow(), 0);
        while (RunMessageStep() == 0 && PeekMessageW(nullptr, nullptr, 0, 0, PM_NOREMOVE)) {}
    }
    static void TearDownTestSuite() {
        TermInputDevices();
        EndMainWindow();
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {}
        g_WindowState.quit = 0;
        g_LibrarySystem.endRequested = 0;
        g_WindowState.className[0] = 0;
        g_WindowState.windowDestroyed = 0;   // fonts refuse to be made once the window is gone
        g_InputState.directInputOff = 0;
    }
    void SetUp() override {
        g_WindowState.runInBackground = 1;
        g_WindowState.active = 1;
        g_InputState.directInputOff = 1;   // keys from the faked Windows key states
        InitInputDevices();
        std::memset(g_keys, 0, sizeof g_keys);
        InitTextInput();
    }
    void TearDown() override {
        DeleteAllTextInputHandles();
        TermTextInput();
        g_TextInputDrawOps = DefaultTextInputDrawOps();
    }
    // Pushes the units of a text (and key codes) and runs one message
    // step, whose last act is the editing step.
    static void Type(const std::u16string& units) {
        for (char16_t u : units) PushInputChar(u);
        RunMessageStep();
    }
    static std::u16string Text(int handle) {
        const TextInputHandle* r = TextInputRecord(handle);
        return r ? std::u16string(reinterpret_cast<const char16_t*>(r->text), size_t(r->length)) : u"<invalid>";
    }
    WinApiSlotOverride<decltype(WinApi.GetKeyboardState)> keys_{WinApi.GetKeyboardState, &FakeKeyboardState};
    WinApiSlotOverride<decltype(WinApi.timeGetTime)> clock_{WinApi.timeGetTime, &SteppingClock};
};

constexpr char16_t kLeft = 29, kRight = 28, kUp = 30, kDown = 31, kHome = 26, kEnd = 25, kDelete = 16;
constexpr char16_t kPageUp = 23, kPageDown = 21, kCtrlA = 1, kCtrlBackspace = 127;

TEST_F(TextInput, HandleValuesAndStaleHandles) {
    int first = CreateTextInputHandle(20, 0);
    int second = CreateTextInputHandle(20, 0);
    EXPECT_EQ(first, 0x24000000);
    EXPECT_EQ(second, 0x24040001);
    EXPECT_EQ(CreateTextInputHandle(3, 0), -1);   // too small for one character
    EXPECT_EQ(CreateTextInputHandle(0, 0), -1);
    // Maximums whose block of four bytes a unit passes the address range
    // would wrap to a block of a few bytes.
    for (int huge : {0x3FFFFFFF, 0x40000000, INT_MAX}) EXPECT_EQ(CreateTextInputHandle(huge, 0), -1) << huge;
    ASSERT_EQ(DeleteTextInputHandle(first), 0);
    EXPECT_EQ(GetTextInputState(first), -1);
    EXPECT_EQ(DeleteTextInputHandle(first), -1);
    // The slot is reused under another check counter; the old value stays
    // refused until the counter has gone round its 255 values.
    int reused = CreateTextInputHandle(20, 0);
    EXPECT_EQ(reused & 0x3FFFF, 0);
    EXPECT_NE(reused, first);
    EXPECT_EQ(GetTextInputState(first), -1);
    EXPECT_EQ(ActivateTextInput(0), -1);
    EXPECT_EQ(ActivateTextInput(0x24000005), -1);
}

TEST_F(TextInput, RingHoldsOneThousandTwentyFourUnitsAndWaitsForSurrogatePairs) {
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(PushInputChar('a'), 0) << i;
    EXPECT_EQ(PushInputChar('a'), -1);
    EXPECT_EQ(PopInputUnit(), 'a');
    EXPECT_EQ(PushInputChar('b'), 0);
    ClearInputCharBuffer();
    uint16_t out[2];
    EXPECT_EQ(PopInputChar(out), 0);
    PushInputChar(0xD83D);
    EXPECT_EQ(PopInputChar(out), 0);   // the low half has not arrived
    PushInputChar(0xDE00);
    EXPECT_EQ(PopInputChar(out), 2);
    EXPECT_EQ(out[0], 0xD83D);
    EXPECT_EQ(out[1], 0xDE00);
    // The narrow reader hands the pair out as four UTF-8 bytes.
    PushInputChar(0xD83D);
    PushInputChar(0xDE00);
    const int want[] = {0xF0, 0x9F, 0x98, 0x80, 0};
    for (int b : want) EXPECT_EQ(GetInputCharNarrow(), b);
}

TEST_F(TextInput, EditingKeys) {
    struct Row {
        const char* name;
        std::u16string start;    // typed first
        std::u16string keys;     // then these
        bool shift, ctrl;
        std::u16string text;
        int cursor, selectionStart, selectionEnd;
    };
    const Row rows[] = {
        {"typing", u"abc", u"", false, false, u"abc", 3, -1, -1},
        {"backspace", u"abc", u"\b", false, false, u"ab", 2, -1, -1},
        {"left then insert", u"ac", {kLeft, u'b'}, false, false, u"abc", 2, -1, -1},
        {"home", u"abc", {kHome}, false, false, u"abc", 0, -1, -1},
        {"shift home selects", u"abc", {kHome}, true, false, u"abc", 0, 3, 0},
        {"shift left twice", u"abcd", {kLeft, kLeft}, true, false, u"abcd", 2, 4, 2},
        {"delete at cursor", u"abc", {kHome, kDelete}, false, false, u"bc", 0, -1, -1},
        {"selection typed over", u"abcd", {kLeft, kLeft}, true, false, u"abcd", 2, 4, 2},
        {"ctrl end", u"ab\ncd", {kHome, kHome}, false, true, u"ab\ncd", 0, -1, -1},
        {"up keeps the column", u"abc\nde", {kUp}, false, false, u"abc\nde", 2, -1, -1},
        {"down to a shorter line", u"abcd\nx", {kHome, kUp, kEnd, kDown}, false, false, u"abcd\nx", 6, -1, -1},
        {"right at the end does nothing", u"ab", {kRight}, false, false, u"ab", 2, -1, -1},
        {"tab does nothing", u"ab\t", u"", false, false, u"ab", 2, -1, -1},
        // Keys without an editing action put no character into the text.
        {"page keys and ctrl+A do nothing", u"ab", {kPageUp, kPageDown, kCtrlA}, false, false, u"ab", 2, -1, -1},
        {"page keys keep a selection", u"abc", {kLeft, kPageUp, kPageDown}, true, false, u"abc", 2, 3, 2},
        {"ctrl+backspace does nothing", u"ab", {kCtrlBackspace}, false, true, u"ab", 2, -1, -1},
        {"surrogate pair removed whole", u"a\U0001F600", u"\b", false, false, u"a", 1, -1, -1},
        {"left over a surrogate pair", u"a\U0001F600", {kLeft}, false, false, u"a\U0001F600", 1, -1, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        int h = CreateTextInputHandle(100, 1);
        ASSERT_EQ(ActivateTextInput(h), 0);
        Type(r.start);
        g_keys[VK_LSHIFT] = r.shift ? 0x80 : 0;
        g_keys[VK_LCONTROL] = r.ctrl ? 0x80 : 0;
        Type(r.keys);
        g_keys[VK_LSHIFT] = g_keys[VK_LCONTROL] = 0;
        EXPECT_EQ(Text(h), r.text);
        const TextInputHandle* rec = TextInputRecord(h);
        EXPECT_EQ(rec->cursor, r.cursor);
        EXPECT_EQ(rec->selectionStart, r.selectionStart);
        EXPECT_EQ(rec->selectionEnd, r.selectionEnd);
        DeleteTextInputHandle(h);
    }
}

TEST_F(TextInput, SelectionRulesOfHomeUpAndDelete) {
    int h = CreateTextInputHandle(100, 1);
    ActivateTextInput(h);
    auto shifted = [](std::u16string keys) {
        g_keys[VK_LSHIFT] = 0x80;
        Type(keys);
        g_keys[VK_LSHIFT] = 0;
    };
    Type(u"abc");
    shifted({kHome});
    Type({kHome});   // at 0 without Ctrl: the selection stays
    EXPECT_EQ(TextInputRecord(h)->selectionStart, 3);
    Type({kRight});
    shifted({kRight});
    EXPECT_EQ(TextInputRecord(h)->selectionStart, 1);
    Type({kUp});     // on the first line without Shift: cleared, no move
    EXPECT_EQ(TextInputRecord(h)->selectionStart, -1);
    EXPECT_EQ(TextInputRecord(h)->cursor, 2);

    // Delete alone removes the selection; Shift+Delete cuts it.
    shifted({kEnd});
    Type({kDelete});
    EXPECT_EQ(Text(h), u"ab");
    shifted({kHome});
    shifted({kDelete});
    EXPECT_EQ(Text(h), u"");
    Type({22});      // paste what was cut
    EXPECT_EQ(Text(h), u"ab");
}

TEST_F(TextInput, PastedTextArrivesOnceAndInWholeCharacters) {
    // Text from another program may hold any unit; a paste code within it
    // would feed the clipboard back into the ring for ever.
    int h = CreateTextInputHandle(100, 1);
    ActivateTextInput(h);
    ASSERT_EQ(SetClipboardTextWide(L"x\x16y"), 0);
    Type({22});
    EXPECT_EQ(Text(h), u"xy");
    EXPECT_EQ(PopInputUnit(), 0);

    // Control characters no key sends (a PDF reader's hyphen 0x02, a
    // document's vertical tab or form feed, a bell) stay out of the text.
    ASSERT_EQ(SetClipboardTextWide(L"\x02" L"a\x0B" L"b\x0C" L"c\x07\x11"), 0);
    Type({22});
    EXPECT_EQ(Text(h), u"xyabc");

    // A pair that finds room for one half only in the ring is left out
    // whole; its first half would otherwise join the next key typed.
    DeleteTextInputHandle(h);
    h = CreateTextInputHandle(5000, 1);
    ActivateTextInput(h);
    std::wstring filler(1023, L'a');
    ASSERT_EQ(SetClipboardTextWide((filler + L"\U0001F600").c_str()), 0);
    Type({22});
    Type(u"b");
    EXPECT_EQ(Text(h), std::u16string(1023, u'a') + u"b");
}

TEST_F(TextInput, EnterConfirmsAndEscCancelsWhenAllowed) {
    int cancellable = CreateTextInputHandle(20, 1);
    int fixed = CreateTextInputHandle(20, 0);
    ActivateTextInput(fixed);
    Type(u"a\x1B");
    EXPECT_EQ(GetTextInputState(fixed), 0);
    Type(u"\r");
    EXPECT_EQ(GetTextInputState(fixed), 1);
    EXPECT_EQ(DrawTextInputHandle(0, 0, fixed), -1);
    ActivateTextInput(cancellable);
    Type(u"q\x1Bzz");   // nothing after Esc is taken
    EXPECT_EQ(GetTextInputState(cancellable), 2);
    EXPECT_EQ(Text(cancellable), u"q");
    ActivateTextInput(cancellable);   // activating again edits again
    EXPECT_EQ(GetTextInputState(cancellable), 0);
    char buffer[8];
    EXPECT_EQ(GetTextInputText(buffer, sizeof buffer, fixed), 0);
    EXPECT_STREQ(buffer, "a");
}

TEST_F(TextInput, TheMaximumCountsNarrowBytes) {
    // Nine bytes, then a three-byte character at the end: characters are
    // dropped from the end until it fits.
    int h = CreateTextInputHandle(10, 0);
    ActivateTextInput(h);
    Type(u"abcdefghi");
    Type(u"あ");
    EXPECT_EQ(Text(h), u"abcdefgあ");
    DeleteTextInputHandle(h);

    SetTextInputRejectOverflow();
    h = CreateTextInputHandle(10, 0);
    ActivateTextInput(h);
    Type(u"abcdefghi");
    Type(u"あ");
    EXPECT_EQ(Text(h), u"abcdefghi");        // refused at the end
    Type({kHome, kRight});
    Type(u"あ");
    EXPECT_EQ(Text(h), u"aあbcdefg");         // in the middle it still inserts
    g_TextInput.rejectOverflow = 0;

    // A text set longer than the maximum keeps what fits in narrow bytes.
    SetTextInputText("ああああ", h);
    EXPECT_EQ(Text(h), u"あああ");
    EXPECT_EQ(TextInputRecord(h)->cursor, 3);
    // A buffer shorter than the text gets whole characters only.
    char small[5];
    GetTextInputText(small, sizeof small, h);
    EXPECT_STREQ(small, "あ");
}

// Drawing calls recorded through the seam.
struct Call { char kind; int x1, y1, x2, y2; unsigned color; std::u16string text; };
std::vector<Call> g_calls;
int g_size = 16;
int g_widthCalls = 0;
int RecFont() { return 7; }
int RecSize(int) { return g_size; }
int RecWidth(const wchar_t*, int units, int) {
    ++g_widthCalls;
    return units * 10;
}
int RecDraw(int x, int y, const wchar_t* text, int units, unsigned color, int, unsigned) {
    g_calls.push_back({'t', x, y, 0, 0, color, std::u16string(reinterpret_cast<const char16_t*>(text), size_t(units))});
    return 0;
}
int RecBox(int x1, int y1, int x2, int y2, unsigned color) {
    g_calls.push_back({'b', x1, y1, x2, y2, color, u""});
    return 0;
}
int RecOutline(int x1, int y1, int x2, int y2, unsigned color) {
    g_calls.push_back({'o', x1, y1, x2, y2, color, u""});
    return 0;
}
int g_area[4] = {0, 0, 200, 100};
int RecClip(int* l, int* t, int* r, int* b) {
    *l = g_area[0];
    *t = g_area[1];
    *r = g_area[2];
    *b = g_area[3];
    return 0;
}

void RecordDrawing() {
    g_TextInputDrawOps.defaultFont = &RecFont;
    g_TextInputDrawOps.fontSize = &RecSize;
    g_TextInputDrawOps.wideWidth = &RecWidth;
    g_TextInputDrawOps.drawWide = &RecDraw;
    g_TextInputDrawOps.fillBox = &RecBox;
    g_TextInputDrawOps.outlineBox = &RecOutline;
    g_TextInputDrawOps.getClipRect = &RecClip;
    g_calls.clear();
}

TEST_F(TextInput, DrawingLinesAndTheCursor) {
    RecordDrawing();
    int h = CreateTextInputHandle(100, 0);
    ActivateTextInput(h);
    Type(u"ab\ncd");
    struct Row { int size, lineHeight; };
    for (Row r : {Row{16, 19}, Row{20, 26}}) {
        SCOPED_TRACE(r.size);
        g_size = r.size;
        g_calls.clear();
        ASSERT_EQ(DrawTextInputHandle(10, 5, h), 0);
        ASSERT_GE(g_calls.size(), 5u);
        // The cursor first: 2 pixels wide, as tall as the font, after "cd".
        EXPECT_EQ(g_calls[0].kind, 'b');
        EXPECT_EQ(g_calls[0].x1, 30);
        EXPECT_EQ(g_calls[0].y1, 5 + r.lineHeight);
        EXPECT_EQ(g_calls[0].x2 - g_calls[0].x1, 2);
        EXPECT_EQ(g_calls[0].y2 - g_calls[0].y1, r.size);
        // Then one character per call; the line feed starts a new line.
        EXPECT_EQ(g_calls[1].text, u"a");
        EXPECT_EQ(g_calls[3].text, u"c");
        EXPECT_EQ(g_calls[3].x1, 10);
        EXPECT_EQ(g_calls[3].y1, 5 + r.lineHeight);
    }
    // A line that reaches past the right edge wraps to the start point's x.
    g_size = 16;
    SetTextInputTextWide(L"abcdefghijklmnopqrstuvwxy", h);   // 250 pixels in a 200 wide area
    g_calls.clear();
    DrawTextInputHandle(0, 0, h);
    bool wrapped = false;
    for (const Call& c : g_calls)
        if (c.kind == 't' && c.text == u"u") wrapped = c.x1 == 0 && c.y1 == 19;
    EXPECT_TRUE(wrapped);
}

// A font of size 0 (a default font made at size 0) has a line height of 0,
// which the count of visible lines must not divide by when the text does
// not fit above the area's bottom.
TEST_F(TextInput, AFontOfSizeZeroDrawsOnOneLine) {
    RecordDrawing();
    g_size = 0;
    int h = CreateTextInputHandle(100, 0);
    ActivateTextInput(h);
    Type(u"ab");
    EXPECT_EQ(DrawTextInputHandle(10, 5, h), 0);
    EXPECT_EQ(DrawTextInputHandle(10, 150, h), 0);   // below the area
    bool drewB = false;
    for (const Call& c : g_calls) drewB = drewB || (c.kind == 't' && c.text == u"b" && c.x1 == 20 && c.y1 == 5);
    EXPECT_TRUE(drewB);
    g_size = 16;
}

// A text far longer than the area: the display start moves on until the
// cursor's line shows, measuring each character a few times only (one
// measure per character and step froze the game for seconds at 5,000).
TEST_F(TextInput, ALongTextShowsTheCursorLineWithoutMeasuringItAgainPerStep) {
    RecordDrawing();
    g_size = 16;   // line height 19: five lines of 20 characters in 200 x 100
    int h = CreateTextInputHandle(5000, 0);
    ActivateTextInput(h);
    const std::wstring text(3000, L'a');
    ASSERT_EQ(SetTextInputTextWide(text.c_str(), h), 0);
    g_widthCalls = 0;
    ASSERT_EQ(DrawTextInputHandle(0, 0, h), 0);
    EXPECT_EQ(TextInputRecord(h)->displayStart, 2900);   // the last 100 characters
    EXPECT_LT(g_widthCalls, 4 * 3000);
    // Back to the start and to the end again.
    Type({kHome});
    g_keys[VK_LCONTROL] = 0x80;
    Type({kHome});
    ASSERT_EQ(DrawTextInputHandle(0, 0, h), 0);
    EXPECT_EQ(TextInputRecord(h)->displayStart, 0);
    Type({kEnd});
    g_keys[VK_LCONTROL] = 0;
    g_widthCalls = 0;
    ASSERT_EQ(DrawTextInputHandle(0, 0, h), 0);
    EXPECT_EQ(TextInputRecord(h)->displayStart, 2900);
    EXPECT_LT(g_widthCalls, 4 * 3000);
}

// Faked IMM32: one context, strings handed out per kind.
std::wstring g_result, g_composition;
LONG g_cursorPos = 0;
std::vector<std::array<DWORD, 2>> g_notified;   // action, value
DWORD g_setStrOffset = 0, g_setStrLen = 0;
HIMC WINAPI FakeGetContext(HWND) { return reinterpret_cast<HIMC>(0x1234); }
BOOL WINAPI FakeReleaseContext(HWND, HIMC) { return TRUE; }
LONG WINAPI FakeCompositionString(HIMC, DWORD which, LPVOID out, DWORD bytes) {
    if (which == GCS_CURSORPOS) return g_cursorPos;
    const std::wstring& s = which == GCS_RESULTSTR ? g_result : g_composition;
    DWORD n = std::min<DWORD>(DWORD(s.size() * 2), bytes);
    if (out) std::memcpy(out, s.data(), n);
    return LONG(n);
}
BOOL WINAPI FakeNotify(HIMC, DWORD action, DWORD, DWORD value) {
    g_notified.push_back({action, value});
    return TRUE;
}
BOOL WINAPI FakeSetComposition(HIMC, DWORD index, LPVOID comp, DWORD, LPVOID, DWORD) {
    if (index == SCS_SETRECONVERTSTRING) {
        auto* r = static_cast<RECONVERTSTRING*>(comp);
        r->dwCompStrOffset = g_setStrOffset;
        r->dwCompStrLen = g_setStrLen;
    }
    return TRUE;
}

class Ime : public TextInput {
protected:
    WinApiSlotOverride<decltype(WinApi.ImmGetContext)> get_{WinApi.ImmGetContext, &FakeGetContext};
    WinApiSlotOverride<decltype(WinApi.ImmReleaseContext)> release_{WinApi.ImmReleaseContext, &FakeReleaseContext};
    WinApiSlotOverride<decltype(WinApi.ImmGetCompositionStringW)> string_{WinApi.ImmGetCompositionStringW,
                                                                         &FakeCompositionString};
    WinApiSlotOverride<decltype(WinApi.ImmNotifyIME)> notify_{WinApi.ImmNotifyIME, &FakeNotify};
    WinApiSlotOverride<decltype(WinApi.ImmSetCompositionStringW)> set_{WinApi.ImmSetCompositionStringW,
                                                                       &FakeSetComposition};
};

TEST_F(Ime, ResultsGoToTheRingAndTheCursorCountsCharacters) {
    int h = CreateTextInputHandle(100, 0);
    ActivateTextInput(h);
    HWND window = static_cast<HWND>(g_WindowState.window);
    EXPECT_EQ(HandleImeMessage(window, WM_IME_STARTCOMPOSITION, 0, 0), 0);
    EXPECT_EQ(g_TextInput.composing, 1);
    g_result = L"日本語";
    g_composition = L"か";
    HandleImeMessage(window, WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
    EXPECT_EQ(std::wstring(g_TextInput.composition), L"か");
    RunMessageStep();
    EXPECT_EQ(Text(h), u"日本語");

    g_composition = L"\U0001F600x";
    g_cursorPos = 3;   // after the pair and the x: two characters
    HandleImeMessage(window, WM_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_CURSORPOS);
    EXPECT_EQ(g_TextInput.compositionCursor, 2);
    EXPECT_EQ(CountCompositionChars(L"\U0001F600x", 2), 1);
    HandleImeMessage(window, WM_IME_ENDCOMPOSITION, 0, 0);
    EXPECT_EQ(g_TextInput.composing, 0);
    EXPECT_EQ(g_TextInput.composition[0], 0);
}

TEST_F(Ime, ReconversionOffersTheWholeTextAndRemovesTheChosenRange) {
    int h = CreateTextInputHandle(100, 0);
    ActivateTextInput(h);
    Type(u"abcdef");
    HWND window = static_cast<HWND>(g_WindowState.window);
    EXPECT_EQ(HandleImeMessage(window, WM_IME_REQUEST, IMR_RECONVERTSTRING, 0), 6 * 2 + 34);
    std::vector<uint8_t> block(6 * 2 + 34);
    auto* record = reinterpret_cast<RECONVERTSTRING*>(block.data());
    record->dwSize = DWORD(block.size());
    g_setStrOffset = 2 * 2;   // the input method takes "cd"
    g_setStrLen = 2;
    EXPECT_EQ(HandleImeMessage(window, WM_IME_REQUEST, IMR_RECONVERTSTRING, LPARAM(record)), 0);
    EXPECT_EQ(record->dwStrLen, 6u);
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(block.data() + 32)), L"abcdef");
    EXPECT_EQ(Text(h), u"abef");
    EXPECT_EQ(TextInputRecord(h)->cursor, 2);
}

// One candidate of 64 Mi characters: its line cannot be copied in what
// this 32-bit process has left, so the candidate window is left out of the
// frame (logged) and the composition is still drawn.
TEST_F(Ime, CandidateTooLongForMemoryLeavesOutTheWindow) {
    RecordDrawing();
    g_TextInput.imeAssociated = 1;
    g_TextInput.imeOpen = 1;
    std::wcscpy(g_TextInput.composition, L"かな");
    const size_t units = size_t(64) << 20;
    const size_t bytes = 28 + units * 2;
    auto* list = static_cast<uint8_t*>(TrackedAlloc(bytes, __FILE__, __LINE__));
    ASSERT_NE(list, nullptr);
    std::memset(list, 0, 28);
    const uint32_t count = 1, offset = 28;
    std::memcpy(list + 8, &count, 4);
    std::memcpy(list + 24, &offset, 4);
    std::fill_n(reinterpret_cast<wchar_t*>(list + 28), units, L'x');
    g_TextInput.candidates = list;
    g_TextInput.candidateBytes = int(bytes);
    g_calls.clear();
    int drawn = -2;
    {
        AddressSpaceSqueeze squeeze;
        EXPECT_NO_THROW(drawn = DrawImeString(10, 10));
    }
    EXPECT_EQ(drawn, 0);
    bool composition = false;
    for (const Call& c : g_calls) {
        EXPECT_NE(c.text.rfind(u"1:", 0), 0u) << "a candidate line was drawn";
        composition = composition || c.text.find(u'か') != std::u16string::npos;
    }
    EXPECT_TRUE(composition);
    DiscardCandidateList();
    g_TextInput.imeOpen = 0;
    g_TextInput.imeAssociated = 0;
    g_TextInput.composition[0] = 0;
}

// Faked ImmGetCandidateListW: asked for the size it answers g_listSize; a
// read gives g_list, or nothing when g_listReadFails.
std::vector<uint8_t> g_list;
DWORD g_listSize = 0;
bool g_listReadFails = false;
DWORD WINAPI FakeCandidateList(HIMC, DWORD, LPCANDIDATELIST out, DWORD bytes) {
    if (!out) return g_listSize;
    if (g_listReadFails) return 0;
    std::memcpy(out, g_list.data(), std::min<size_t>(bytes, g_list.size()));
    return DWORD(g_list.size());
}

// Without the text services the candidates come from IMM32 at the opening
// notice, replacing the copy held. A list too large for memory or one that
// cannot be read is logged with its size and leaves no candidates; the
// program goes on.
TEST_F(Ime, TheImmCandidateListIsCopiedOrLoggedWithItsSize) {
    TermTextInput();   // no text services
    WinApiSlotOverride<decltype(WinApi.ImmGetCandidateListW)> list(WinApi.ImmGetCandidateListW, &FakeCandidateList);
    g_list.assign(24 + 4 + 6, 0);
    const uint32_t count = 1, offset = 28;
    std::memcpy(g_list.data() + 8, &count, 4);
    std::memcpy(g_list.data() + 24, &offset, 4);
    std::memcpy(g_list.data() + 28, L"ab", 6);
    const DWORD listBytes = DWORD(g_list.size());
    struct Row { DWORD size; bool readFails; const char* line; };
    const Row rows[] = {
        {listBytes, false, nullptr},
        {0x7FFF0000, false, "漢字変換候補を保存するメモリの確保に失敗しました( 確保しようとしたサイズ 2147418112 バイト )"},
        {listBytes, true, "漢字変換候補の取得に失敗しました  BufSize:34"},
    };
    HWND window = static_cast<HWND>(g_WindowState.window);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.size);
        DiscardCandidateList();
        g_TextInput.candidates = static_cast<uint8_t*>(TrackedAlloc(8, __FILE__, __LINE__));   // the copy held
        g_TextInput.candidateBytes = 8;
        g_listSize = r.size;
        g_listReadFails = r.readFails;
        std::string text;
        {
            ScratchLog log;
            EXPECT_EQ(HandleImeMessage(window, WM_IME_NOTIFY, IMN_OPENCANDIDATE, 0), 0);
            EndLogFile();
            text = test_support::ReadWholeFile(log.path());
        }
        if (r.line) {
            EXPECT_NE(text.find(r.line), std::string::npos) << text;
            EXPECT_EQ(g_TextInput.candidates, nullptr);
            EXPECT_EQ(g_TextInput.candidateBytes, 0);
        } else {
            ASSERT_EQ(g_TextInput.candidateBytes, int(listBytes));
            EXPECT_EQ(std::vector<uint8_t>(g_TextInput.candidates, g_TextInput.candidates + listBytes), g_list);
        }
    }
    DiscardCandidateList();
}

TEST_F(Ime, CandidatePagesFollowTheSelectionAndTheAreaHeight) {
    RecordDrawing();
    g_TextInput.imeAssociated = 1;
    g_TextInput.imeOpen = 1;
    std::wcscpy(g_TextInput.composition, L"かな");
    // Twelve candidates "c0".."c11", selection 7.
    std::vector<uint8_t> list(24 + 12 * 4 + 12 * 8, 0);
    uint32_t count = 12, selection = 7;
    std::memcpy(list.data() + 8, &count, 4);
    std::memcpy(list.data() + 12, &selection, 4);
    size_t at = 24 + 12 * 4;
    for (uint32_t i = 0; i < 12; ++i) {
        uint32_t offset = uint32_t(at);
        std::memcpy(list.data() + 24 + i * 4, &offset, 4);
        std::wstring text = L"c" + std::to_wstring(i);
        std::memcpy(list.data() + at, text.c_str(), (text.size() + 1) * 2);
        at += 8;
    }
    g_TextInput.candidates = static_cast<uint8_t*>(TrackedAlloc(list.size(), __FILE__, __LINE__));
    std::memcpy(g_TextInput.candidates, list.data(), list.size());
    g_TextInput.candidateBytes = int(list.size());

    struct Row { int areaHeight, size, pageSize, pageStart; std::u16string firstLine; };
    const Row rows[] = {{400, 16, 5, 5, u"1:c5"}, {100, 20, 3, 6, u"1:c6"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.areaHeight);
        g_area[3] = r.areaHeight;
        g_size = r.size;
        g_calls.clear();
        g_notified.clear();
        ASSERT_EQ(DrawImeString(10, 10), 0);
        std::vector<std::u16string> texts;
        for (const Call& c : g_calls)
            if (c.kind == 't' && c.text.size() > 1) texts.push_back(c.text);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.front(), r.firstLine);
        EXPECT_EQ(texts.back(), u"8/12");
        EXPECT_EQ(int(texts.size()), r.pageSize + 1);
        ASSERT_EQ(g_notified.size(), 2u);
        EXPECT_EQ(g_notified[0], (std::array<DWORD, 2>{NI_SETCANDIDATE_PAGESIZE, DWORD(r.pageSize)}));
        EXPECT_EQ(g_notified[1], (std::array<DWORD, 2>{NI_SETCANDIDATE_PAGESTART, DWORD(r.pageStart)}));
    }
    g_area[3] = 100;
    g_TextInput.imeOpen = 0;
    EXPECT_EQ(DrawImeString(10, 10), -1);
    DiscardCandidateList();
    g_TextInput.imeAssociated = 0;
    g_TextInput.composition[0] = 0;
}

void* RefuseAlloc(std::size_t, const char*, int) { return nullptr; }

// The composition is laid out into one block of 16 bytes, 12 a line and 20
// a character; when it cannot be had the draw says so and draws nothing.
TEST_F(Ime, ALayoutBlockThatCannotBeHadIsLoggedWithItsSize) {
    RecordDrawing();
    g_TextInput.imeAssociated = 1;
    g_TextInput.imeOpen = 1;
    const struct { const wchar_t* text; int bytes; } cases[] = {
        {L"かな", 16 + 2 * 20},
        {L"か\nな", 16 + 12 + 2 * 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::wcscpy(g_TextInput.composition, c.text);
        ScratchLog log;
        auto saved = g_ImeLayoutAlloc;
        g_ImeLayoutAlloc = &RefuseAlloc;
        g_calls.clear();
        EXPECT_EQ(DrawImeString(10, 10), -1);
        g_ImeLayoutAlloc = saved;
        EXPECT_TRUE(g_calls.empty());
        EndLogFile();
        const std::string text = test_support::ReadWholeFile(log.path());
        const std::string line = "IME文字列描画情報を格納するメモリ領域の確保に失敗しました( 確保しようとしたサイズ " +
                                 std::to_string(c.bytes) + " バイト )";
        EXPECT_NE(text.find(line), std::string::npos) << text;
        // With memory the same composition draws, and the block goes back.
        const int blocks = GetTrackedAllocCount();
        EXPECT_EQ(DrawImeString(10, 10), 0);
        EXPECT_FALSE(g_calls.empty());
        EXPECT_EQ(GetTrackedAllocCount(), blocks);
    }
    g_TextInput.imeOpen = 0;
    g_TextInput.imeAssociated = 0;
    g_TextInput.composition[0] = 0;
}

} // namespace
