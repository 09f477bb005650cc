/*
 * Answers which key or pad button is down, from the state the last input update left in
 * g_InputState, and turns key codes into display text. Each query first handles a request for one
 * particular code, then falls back to a scan that takes the lowest match, and gives 0 when nothing
 * qualifies. The caller's state variable links one call to the next.
 */
#include "engine/shell/key_codes.h"
#include "engine/messages/localize.h"
#include "engine/shell/input_state.h"

namespace {

// Only the scan leaves these out; a request by code still sees them, so 114 tests key 14.
bool Skipped(int key) {
    return key == 14 || key == 28 || key == 42 || key == 54 || key == 57 || key == 58 || key == 112;
}

struct Name {
    int code;
    const char* text;
    bool localized;
};

// Codes 2-10 are absent because GetKeyName computes them. Two codes may share a text, as 43 and
// 125 do.
const Name kNames[] = {
    {1, "ESC", false}, {11, "0", false}, {12, "-", false}, {14, "BS", false}, {15, "TAB", false},
    {16, "Q", false}, {17, "W", false}, {18, "E", false}, {19, "R", false}, {20, "T", false},
    {21, "Y", false}, {22, "U", false}, {23, "I", false}, {24, "O", false}, {25, "P", false},
    {26, "[", false}, {27, "]", false}, {28, "Enter", false}, {29, "左Ctrl", true},
    {30, "A", false}, {31, "S", false}, {32, "D", false}, {33, "F", false}, {34, "G", false},
    {35, "H", false}, {36, "J", false}, {37, "K", false}, {38, "L", false}, {39, ";", true},
    {42, "左Shift", true}, {43, "\\", false}, {125, "\\", false},
    {44, "Z", false}, {45, "X", false}, {46, "C", false}, {47, "V", false}, {48, "B", false},
    {49, "N", false}, {50, "M", false}, {51, ",", true}, {52, ".", false}, {53, "/", false},
    {54, "右Shift", true}, {55, "Num *", false}, {56, "左Alt", true}, {57, "SPACE", false},
    {58, "Caps", false}, {59, "F1", false}, {60, "F2", false}, {61, "F3", false}, {62, "F4", false},
    {63, "F5", false}, {64, "F6", false}, {65, "F7", false}, {66, "F8", false}, {67, "F9", false},
    {68, "F10", false}, {69, "NumLock", false}, {70, "Scroll", false},
    {71, "Num 7", false}, {72, "Num 8", false}, {73, "Num 9", false}, {74, "Num -", false},
    {75, "Num 4", false}, {76, "Num 5", false}, {77, "Num 6", false}, {78, "Num +", false},
    {79, "Num 1", false}, {80, "Num 2", false}, {81, "Num 3", false}, {82, "Num 0", false},
    {83, "Num .", false}, {87, "F11", false}, {88, "F12", false}, {144, "^", false}, {145, "@", false},
    {146, ":", true}, {156, "Num Enter", false}, {157, "右Ctrl", true}, {181, "Num /", false},
    {184, "右Alt", true}, {197, "Pause", false}, {199, "HOME", false}, {200, "↑", true},
    {201, "PageUp", false}, {203, "←", true}, {205, "→", true}, {207, "END", false},
    {208, "↓", true}, {209, "PageDown", false}, {211, "DEL", false},
};

} // namespace

int GetPressedKeyboardCode(bool remember, bool newOnly, int32_t& state, int code) {
    const Game_InputState& in = g_InputState;
    if (remember) state = 0;
    // Maps to indexes 0-255 of Keys and answers for as long as the key is held, whatever newOnly
    // says.
    if (code >= 100 && code <= 355) return in.Keys[code - 100] ? code : 0;
    for (int key = 2; key <= 146; ++key) {
        if (!in.Keys[key] || Skipped(key)) continue;
        if (!remember && !newOnly) return key + 100;
        // A key already down in the previous update is passed over, so a higher one pressed now is
        // still found.
        if (key == state || in.PrevKeys[key]) continue;
        state = remember ? key : 0;
        return key + 100;
    }
    state = 0;
    return 0;
}

int GetPressedPadCode(bool remember, bool newOnly, int32_t& state, int code) {
    const uint32_t bits = g_InputState.PadBits;
    // With state cleared the comparisons below cannot match, so a held button is reported on every
    // call.
    if (!remember && !newOnly) state = 0;
    if (code >= 300 && code <= 320) {
        // Code 303 tests 16 << 2 = 64. Codes 300 and 316-320 have no bit here and give 0.
        if (code >= 301 && code <= 315 && (bits & (16u << (code - 301)))) {
            if (state == code) return 0;
            state = remember ? code : 0;
            return code;
        }
        state = 0;
        return 0;
    }
    for (int n = 0; n < 15; ++n) {
        if (!(bits & (16u << n))) continue;
        const int found = 301 + n;
        // Ends the scan: while the remembered button stays down, higher ones are not reported.
        if (found == state) return 0;
        state = remember ? found : 0;
        return found;
    }
    state = 0;
    return 0;
}

std::string GetKeyName(int code) {
    // 2 + 47 = 49 is '1' and 10 + 47 = 57 is '9'; '0' is code 11, in the table.
    if (code >= 2 && code <= 10) return std::string(1, char(code + 47));
    for (const Name& n : kNames)
        if (n.code == code) return n.localized ? std::string(LocalizeText(n.text)) : std::string(n.text);
    return "???";
}
