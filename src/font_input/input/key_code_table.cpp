// Virtual key to DirectInput key code, read in order by the Windows
// key-state refresh. VK_RETURN stands in two rows so that Enter sets both
// the main and the keypad Enter codes; no DirectInput code stands twice.
#include "font_input/input/input_state.h"

namespace DuZiz {

// Pairs Windows virtual keys with DirectInput key codes, with a third value of 0 or 1 in each row.
// Letters and digits stand as character literals because Windows gives those keys the values of
// the ASCII capitals and digits. The punctuation rows follow the Japanese key layout, so the names
// on the two sides can differ: VK_OEM_PLUS goes with DIK_SEMICOLON and VK_OEM_7 with
// DIK_CIRCUMFLEX. Shift, Control and Alt have separate left and right rows. The two Enter rows
// differ in the third value, 0 for the main key and 1 for the keypad. The row of 0xFFFF codes
// closes the table, so new rows go before it.
const KeyCodeRow KeyCodeTable[] = {
    {'A', DIK_A, 0}, {'B', DIK_B, 0}, {'C', DIK_C, 0}, {'D', DIK_D, 0}, {'E', DIK_E, 0},
    {'F', DIK_F, 0}, {'G', DIK_G, 0}, {'H', DIK_H, 0}, {'I', DIK_I, 0}, {'J', DIK_J, 0},
    {'K', DIK_K, 0}, {'L', DIK_L, 0}, {'M', DIK_M, 0}, {'N', DIK_N, 0}, {'O', DIK_O, 0},
    {'P', DIK_P, 0}, {'Q', DIK_Q, 0}, {'R', DIK_R, 0}, {'S', DIK_S, 0}, {'T', DIK_T, 0},
    {'U', DIK_U, 0}, {'V', DIK_V, 0}, {'W', DIK_W, 0}, {'X', DIK_X, 0}, {'Y', DIK_Y, 0},
    {'Z', DIK_Z, 0},
    {'0', DIK_0, 0}, {'1', DIK_1, 0}, {'2', DIK_2, 0}, {'3', DIK_3, 0}, {'4', DIK_4, 0},
    {'5', DIK_5, 0}, {'6', DIK_6, 0}, {'7', DIK_7, 0}, {'8', DIK_8, 0}, {'9', DIK_9, 0},
    {VK_LEFT, DIK_LEFT, 1}, {VK_UP, DIK_UP, 1}, {VK_RIGHT, DIK_RIGHT, 1}, {VK_DOWN, DIK_DOWN, 1},
    {VK_OEM_PLUS, DIK_SEMICOLON, 0}, {VK_OEM_1, DIK_COLON, 0}, {VK_OEM_4, DIK_LBRACKET, 0},
    {VK_OEM_6, DIK_RBRACKET, 0}, {VK_OEM_3, DIK_AT, 0}, {VK_OEM_102, DIK_BACKSLASH, 0},
    {VK_OEM_COMMA, DIK_COMMA, 0}, {VK_OEM_7, DIK_CIRCUMFLEX, 0}, {VK_OEM_8, DIK_GRAVE, 0},
    {VK_OEM_MINUS, DIK_MINUS, 0}, {VK_OEM_5, DIK_YEN, 0}, {VK_OEM_PERIOD, DIK_PERIOD, 0},
    {VK_OEM_2, DIK_SLASH, 0}, {VK_DELETE, DIK_DELETE, 0}, {VK_ESCAPE, DIK_ESCAPE, 0},
    {VK_SPACE, DIK_SPACE, 0}, {VK_BACK, DIK_BACK, 0}, {VK_TAB, DIK_TAB, 0},
    {VK_RETURN, DIK_RETURN, 0},
    {VK_NUMLOCK, DIK_NUMLOCK, 1}, {VK_NUMPAD0, DIK_NUMPAD0, 1}, {VK_NUMPAD1, DIK_NUMPAD1, 1},
    {VK_NUMPAD2, DIK_NUMPAD2, 1}, {VK_NUMPAD3, DIK_NUMPAD3, 1}, {VK_NUMPAD4, DIK_NUMPAD4, 1},
    {VK_NUMPAD5, DIK_NUMPAD5, 1}, {VK_NUMPAD6, DIK_NUMPAD6, 1}, {VK_NUMPAD7, DIK_NUMPAD7, 1},
    {VK_NUMPAD8, DIK_NUMPAD8, 1}, {VK_NUMPAD9, DIK_NUMPAD9, 1}, {VK_MULTIPLY, DIK_MULTIPLY, 1},
    {VK_ADD, DIK_ADD, 1}, {VK_SUBTRACT, DIK_SUBTRACT, 1}, {VK_DECIMAL, DIK_DECIMAL, 1},
    {VK_DIVIDE, DIK_DIVIDE, 1}, {VK_RETURN, DIK_NUMPADENTER, 1},
    {VK_LSHIFT, DIK_LSHIFT, 1}, {VK_RSHIFT, DIK_RSHIFT, 1}, {VK_LCONTROL, DIK_LCONTROL, 1},
    {VK_RCONTROL, DIK_RCONTROL, 1}, {VK_PRIOR, DIK_PRIOR, 1}, {VK_NEXT, DIK_NEXT, 1},
    {VK_END, DIK_END, 1}, {VK_HOME, DIK_HOME, 1}, {VK_INSERT, DIK_INSERT, 1},
    {VK_LMENU, DIK_LMENU, 1}, {VK_RMENU, DIK_RMENU, 1}, {VK_SCROLL, DIK_SCROLL, 1},
    {VK_APPS, DIK_APPS, 1}, {VK_CAPITAL, DIK_CAPITAL, 1}, {VK_SNAPSHOT, DIK_SYSRQ, 1},
    {VK_PAUSE, DIK_PAUSE, 1}, {VK_LWIN, DIK_LWIN, 1}, {VK_RWIN, DIK_RWIN, 1},
    {VK_OEM_ENLW, DIK_KANJI, 1}, {VK_CONVERT, DIK_CONVERT, 1}, {VK_NONCONVERT, DIK_NOCONVERT, 1},
    {VK_OEM_COPY, DIK_KANA, 0},
    {VK_F1, DIK_F1, 1}, {VK_F2, DIK_F2, 1}, {VK_F3, DIK_F3, 1}, {VK_F4, DIK_F4, 1},
    {VK_F5, DIK_F5, 1}, {VK_F6, DIK_F6, 1}, {VK_F7, DIK_F7, 1}, {VK_F8, DIK_F8, 1},
    {VK_F9, DIK_F9, 1}, {VK_F10, DIK_F10, 1}, {VK_F11, DIK_F11, 1}, {VK_F12, DIK_F12, 1},
    {0xFFFF, 0xFFFF, 0},
};

} // namespace DuZiz
