// Text input handles: the handle table, the character ring, the editing
// step and the drawing of a handle.
#include "font_input/input/text_input_state.h"
#include <algorithm>
#include <climits>
#include <cstring>
#include <cwchar>
#include <vector>
#include "core/char_code.h"
#include "core/clipboard.h"
#include "core/clocks.h"
#include "core/library.h"
#include "core/tracked_memory.h"
#include "core/win_api.h"
#include "core/window.h"
#include "font_input/font/font.h"
#include "font_input/input/input.h"
#include "graphics/base_image.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/draw_state.h"

namespace DuZiz {

// Edits text typed by the user in handles that name slots of one shared state. Typed and pasted
// UTF-16 units wait in a character ring; ProcessTextInput pops whole characters from it and
// applies them to the active handle until the ring is empty or Enter or Escape ends the input. A
// handle is created, then activated, which empties the ring, then processed and drawn again and
// again. Drawing first moves the display start so that the cursor's line shows. GetInputCharNarrow
// reads the same ring, so a character taken there does not reach the active handle.
TextInputState g_TextInput;

namespace {

TextInputState& T() { return g_TextInput; }

// Shifted left by 26 this fills the type bits of a handle. The functions that build a handle write
// the same value as 0x900 above the eight counter bits (9 << 8), so the two must change together.
constexpr int kHandleType = 9;
constexpr const char* kSource = "DaZadudOzaduv";

// The nine key codes the window procedure pushes for editing keys.
constexpr int kKeyDelete = 16, kKeyLeft = 29, kKeyRight = 28, kKeyUp = 30, kKeyDown = 31;
constexpr int kKeyHome = 26, kKeyEnd = 25, kKeyPageUp = 23, kKeyPageDown = 21;

// These codes lie below 32 and share the ring with real control characters. They must stay clear
// of the codes ApplyCharacter handles as typed characters, such as 8, 13 and 27, or one key would
// act as another.
bool IsTextInputControlCode(int unit) {
    switch (unit) {
    case kKeyDelete: case kKeyLeft: case kKeyRight: case kKeyUp: case kKeyDown:
    case kKeyHome: case kKeyEnd: case kKeyPageUp: case kKeyPageDown:
        return true;
    default:
        return false;
    }
}

bool IsHighSurrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// The narrow format's length of some UTF-16 units, in narrow units.
int NarrowUnits(const wchar_t* text, int units) {
    // The conversion is asked for sizes alone, with no output buffer. Both sizes include a
    // terminator, so the size of an empty string is measured too and taken off.
    if (units <= 0) return 0;
    TextEncodingId narrow = GetCharEncoding();
    int withTerminator = ConvertCharCodeString(kEncodingUtf16Le, nullptr, 0, narrow, text, units);
    int terminator = ConvertCharCodeString(kEncodingUtf16Le, nullptr, 0, narrow, L"", 0);
    // If either size is not known the count of UTF-16 units stands in for the narrow length.
    if (withTerminator <= 0 || terminator <= 0) return units;
    // Dividing by the terminator's size turns bytes into narrow units. A two-byte character with a
    // one-byte terminator gives (3 - 1) / 1 = 2; one UTF-16 unit with a two-byte terminator gives
    // (4 - 2) / 2 = 1.
    return (withTerminator - terminator) / terminator;
}

bool ShiftDown() { return IsKeyDown(42) || IsKeyDown(54); }
// The numbers here and in ShiftDown are keyboard codes for the left and right key. The 29 has
// nothing to do with kKeyLeft, which is a code in the character ring.
bool CtrlDown() { return IsKeyDown(29) || IsKeyDown(157); }

// A high surrogate counts as two units when another unit follows it within the text. At the end of
// the text the answer is 1, so a loop that adds the result still moves on.
int CharSizeAt(const TextInputHandle& r, int pos) {
    return pos < r.length && IsHighSurrogate(r.text[pos]) && pos + 1 < r.length ? 2 : 1;
}

// The size of the character that ends at pos (walking from the start, so a
// lone low surrogate is never split from its pair).
int CharSizeBefore(const TextInputHandle& r, int pos) {
    // For the text "a" plus a pair, pos 3 walks 0, 1, 3 and gives 2. A pos of 2 lies inside the
    // pair, the walk steps over it and the answer falls back to 1. The cost grows with pos.
    int i = 0, last = 1;
    while (i < pos) {
        last = CharSizeAt(r, i);
        i += last;
    }
    return i == pos ? last : 1;
}

// Lines here are parted by line feeds alone, not by the wrapping done when drawing. A line feed
// belongs to the line it ends, so pos on a line feed still finds the start of that line.
int LineStart(const TextInputHandle& r, int pos) {
    while (pos > 0 && r.text[pos - 1] != L'\n') --pos;
    return pos;
}

int LineEnd(const TextInputHandle& r, int pos) {
    while (pos < r.length && r.text[pos] != L'\n') ++pos;
    return pos;
}

int CharsBetween(const TextInputHandle& r, int from, int to) {
    int n = 0;
    for (int i = from; i < to; i += CharSizeAt(r, i)) ++n;
    return n;
}

// Steps by whole characters, then cuts the result to limit, because the last step may be two units
// long and pass it. MoveUp and MoveDown give the line's end as limit, so a shorter line takes the
// cursor at its end.
int ForwardChars(const TextInputHandle& r, int from, int chars, int limit) {
    int pos = from;
    while (chars-- > 0 && pos < limit) pos += CharSizeAt(r, pos);
    return std::min(pos, limit);
}

// Call this after the cursor has moved, with its position from before the move. The start is set
// just once, so further Shift moves stretch the same selection: from cursor 5, two steps left give
// start 5 and end 4, then 3. The end may thus lie before the start, and users of the pair must
// sort it.
void Anchor(TextInputHandle& r, int before) {
    if (r.selectionStart == -1) r.selectionStart = before;
    r.selectionEnd = r.cursor;
}

void ClearSelection(TextInputHandle& r) { r.selectionStart = r.selectionEnd = -1; }

// The extra unit in the move is the terminating zero, so the text stays terminated. Cursor,
// selection and display start are left as they were; the caller has to correct them.
void RemoveUnits(TextInputHandle& r, int at, int count) {
    std::memmove(r.text + at, r.text + at + count, size_t(r.length - at - count + 1) * sizeof(wchar_t));
    r.length -= count;
}

void CopySelectionToClipboard(const TextInputHandle& r) {
    if (r.selectionStart == -1) return;
    // The selection runs from the lower index up to, but not including, the higher one. With start
    // 5 and end 2 the units 2, 3 and 4 are copied, whichever way it was made.
    int lo = std::min(r.selectionStart, r.selectionEnd), hi = std::max(r.selectionStart, r.selectionEnd);
    auto* copy = static_cast<wchar_t*>(TrackedAlloc(size_t(hi - lo + 1) * 2, kSource, __LINE__));
    if (!copy) return;
    std::memcpy(copy, r.text + lo, size_t(hi - lo) * 2);
    copy[hi - lo] = 0;
    SetClipboardTextWide(copy);
    TrackedFree(copy);
}

int RingFreeUnits() {
    const TextInputState& t = T();
    // The ring size is added before the remainder so that a write index that has wrapped below the
    // read index does not give a negative count. One place stays empty, since equal indexes mean
    // an empty ring.
    int used = (t.writeIndex - t.readIndex + kInputRingSize) % kInputRingSize;
    return kInputRingSize - 1 - used;
}

// The control units that typing puts into the ring: the window
// procedure's characters and the editing keys' codes.
bool SentByKeys(int unit) {
    switch (unit) {
    case 1: case 3: case 8: case 9: case 10: case 13: case 22: case 24: case 27:
        return true;
    default:
        return IsTextInputControlCode(unit);
    }
}

// The text goes into the ring and not straight into the handle. The editing loop that met the
// paste code then pops these units as if they had been typed, so the number and width restrictions
// and the length limit apply to them as well.
void PasteFromClipboard(const TextInputHandle& r) {
    int bytes = GetClipboardTextWide(nullptr, 0);
    if (bytes <= 0) return;
    // The two extra zeroed bytes leave a terminator behind the clipboard data, so the loop stops
    // there and the look at copy[i + 1] stays inside the block.
    auto* copy = static_cast<wchar_t*>(TrackedAllocZeroed(size_t(bytes) + 2, kSource, __LINE__));
    if (!copy) return;
    if (GetClipboardTextWide(copy, bytes) == 0) {
        int units = bytes / 2;
        for (int i = 0; i < units && copy[i]; ++i) {
            wchar_t c = copy[i];
            // Without new lines, code 13 confirms the input, so a line break within the pasted
            // text would end it halfway.
            if ((c == 13 || c == 10) && !r.newLinesAllowed) continue;
            // A paste code within the pasted text would paste again from
            // this same loop, without end.
            if (c == 22) continue;
            // Control characters that no key sends (a PDF reader's 0x02, a
            // document's vertical tab or form feed) would go into the text
            // as unprintable codes.
            if (c < 32 && !SentByKeys(c)) continue;
            if (IsHighSurrogate(c)) {
                if (!copy[i + 1]) break;
                // Both halves or neither: a first half left alone at the
                // end of a full ring would join the next key typed.
                if (RingFreeUnits() >= 2) {
                    PushInputChar(c);
                    PushInputChar(copy[i + 1]);
                }
                ++i;
                continue;
            }
            // On a full ring the push fails and this unit is dropped, so a long paste is cut to
            // the room that was left.
            PushInputChar(c);
        }
    }
    TrackedFree(copy);
}

// Inserts one character of n units at the cursor; false when refused.
bool InsertCharacter(TextInputHandle& r, const wchar_t* ch, int n) {
    // The selection goes first so that the new character takes its place, and so that the limits
    // below are measured on the text without it.
    DeleteTextInputSelection(r);
    if (r.numbersOnly) {
        wchar_t c = ch[0];
        // A minus is accepted just at the front of the text and a point just once. With "12", a
        // minus at cursor 0 gives "-12", while at cursor 1 it is refused.
        bool ok = (c >= L'0' && c <= L'9') || (c == L'-' && r.cursor == 0) ||
                  (c == L'.' && !std::wmemchr(r.text, L'.', size_t(r.length)));
        if (!ok) return false;
    }
    // The maximum is counted in narrow units, while cursor and length count UTF-16 units. That is
    // why the checks below compare both l + m and cursor + n with it.
    int m = NarrowUnits(ch, n);
    int l = NarrowUnits(r.text, r.length);
    if (r.singleByteOnly && m != 1) return false;
    if (r.doubleByteOnly && m == 1) return false;
    // A character that cannot fit even an empty text would never stop the
    // trimming below.
    if (m > r.maximumLength || n > r.maximumLength) return false;
    // With rejectOverflow a full text refuses a character typed at its end but still takes one
    // further in, at the cost of the last one. With a maximum of 4 and "abcd", an "e" at cursor 4
    // is refused; at cursor 1 the text becomes "aebc".
    if (T().rejectOverflow && l + m > r.maximumLength && r.length - r.cursor < n) return false;
    // Room is made by dropping whole characters from the end. If the cursor stands at the end it
    // moves back with them, so without rejectOverflow an "e" typed after "abcd" with a maximum of
    // 4 gives "abce".
    while ((l + m > r.maximumLength || r.cursor + n > r.maximumLength) && r.length > 0) {
        int size = CharSizeBefore(r, r.length);
        int at = r.length - size;
        l -= NarrowUnits(r.text + at, size);
        bool cursorAtEnd = r.cursor == r.length;
        RemoveUnits(r, at, size);
        if (cursorAtEnd) r.cursor -= size;
        r.cursor = std::min(r.cursor, r.length);
    }
    // The tail moves up together with its terminating zero before the new units are written into
    // the gap.
    std::memmove(r.text + r.cursor + n, r.text + r.cursor, size_t(r.length - r.cursor + 1) * sizeof(wchar_t));
    for (int i = 0; i < n; ++i) r.text[r.cursor + i] = ch[i];
    r.cursor += n;
    r.length += n;
    return true;
}

void MoveUp(TextInputHandle& r, bool shift) {
    if (r.cursor == 0) return;
    int before = r.cursor;
    int start = LineStart(r, r.cursor);
    int target;
    // At column 0 the unit before the cursor is the previous line's line feed, so LineStart from
    // there finds the start of that line.
    if (start == r.cursor) {
        target = LineStart(r, r.cursor - 1);
    } else {
        if (start == 0) {
            if (!shift) ClearSelection(r);
            return;
        }
        // The column is counted in characters, so pairs in either line do not shift it. In "abc",
        // line feed, "de" with the cursor at 6, the line starts at 4, the column is 2 and the
        // target is index 2. The limit start - 1 is the previous line's line feed.
        int column = CharsBetween(r, start, r.cursor);
        int previous = LineStart(r, start - 1);
        target = ForwardChars(r, previous, column, start - 1);
    }
    r.cursor = target;
    int previousStart = LineStart(r, target);
    // Moving up can pass above the shown part, so the display start is pulled back to the start of
    // the target line, which is then shown from its first character.
    if (r.displayStart > previousStart) r.displayStart = previousStart;
    if (shift) Anchor(r, before);
    else ClearSelection(r);
}

void MoveDown(TextInputHandle& r, bool shift) {
    if (r.cursor == r.length) return;
    int before = r.cursor;
    int start = LineStart(r, r.cursor);
    int end = LineEnd(r, r.cursor);
    // On the last line the cursor stays where it is, but a move without Shift still drops the
    // selection.
    if (end == r.length) {
        if (!shift) ClearSelection(r);
        return;
    }
    int column = CharsBetween(r, start, r.cursor);
    int next = end + 1;
    // In "abcd", line feed, "x" with the cursor at 3, the next line starts at 5 and ends at 6, so
    // column 3 is cut to 6. The display start needs no change here, because drawing moves it
    // forward when the cursor's line is out of sight.
    r.cursor = ForwardChars(r, next, column, LineEnd(r, next));
    if (shift) Anchor(r, before);
    else ClearSelection(r);
}

// Acts on one character from the ring; false ends the editing loop.
bool ApplyCharacter(TextInputHandle& r, const uint16_t* units, int n) {
    TextInputState& t = T();
    int c = units[0];
    bool shift;
    // Kept for Anchor, which needs the position from before the move as the start of a new
    // selection.
    int before = r.cursor;
    switch (c) {
    case 3:
        CopySelectionToClipboard(r);
        return true;
    case 8:
        if (r.selectionStart != -1) {
            DeleteTextInputSelection(r);
        } else if (r.cursor > 0) {
            int size = CharSizeBefore(r, r.cursor);
            // This must be read before RemoveUnits, which writes over the unit.
            bool lineFeed = r.text[r.cursor - size] == L'\n';
            RemoveUnits(r, r.cursor - size, size);
            r.cursor -= size;
            // Removing a line feed joins two lines. If the display began at or after the join, it
            // goes back to the start of the joined line; with "ab", line feed, "cd" and both
            // cursor and display start at 3, the cursor becomes 2 and the display start 0.
            if (lineFeed && r.displayStart >= r.cursor) r.displayStart = LineStart(r, r.cursor);
        }
        return true;
    case 9:
        return true;
    // Page Up, Page Down, Ctrl+A and Ctrl+Backspace (which Windows sends
    // as the delete character, 127) have no editing action; as characters
    // they would put unprintable codes into the text.
    case 1:
    case 127:
    case kKeyPageUp:
    case kKeyPageDown:
        return true;
    case 13:
        if (r.newLinesAllowed) {
            const wchar_t lf = L'\n';
            InsertCharacter(r, &lf, 1);
            return true;
        }
        // Ending the input also clears the active handle. Returning false leaves the units after
        // Enter in the ring, unread by this handle.
        r.confirmed = 1;
        t.active = -1;
        return false;
    case kKeyDelete:
        if (r.selectionStart == -1) {
            // Delete takes the whole character at the cursor and leaves the cursor in place. With
            // a selection, Shift turns it into a cut.
            if (r.cursor < r.length) RemoveUnits(r, r.cursor, CharSizeAt(r, r.cursor));
        } else if (ShiftDown()) {
            CopySelectionToClipboard(r);
            DeleteTextInputSelection(r);
        } else {
            DeleteTextInputSelection(r);
        }
        return true;
    case 22:
        PasteFromClipboard(r);
        return true;
    case 24:
        if (r.selectionStart != -1) {
            CopySelectionToClipboard(r);
            DeleteTextInputSelection(r);
        }
        return true;
    case kKeyEnd:
        shift = ShiftDown();
        if (CtrlDown()) {
            if (shift) {
                // The cursor has not moved yet, so Anchor stores its old position as the
                // selection's end. The next line has to follow and put the real end there.
                // Ctrl+Shift+Home does the same with 0.
                Anchor(r, before);
                r.selectionEnd = r.length;
            } else {
                ClearSelection(r);
            }
            r.cursor = r.length;
        } else {
            while (r.cursor < r.length && r.text[r.cursor] != L'\n') r.cursor += CharSizeAt(r, r.cursor);
            if (shift) Anchor(r, before);
            else ClearSelection(r);
        }
        return true;
    case kKeyHome:
        shift = ShiftDown();
        if (CtrlDown()) {
            if (shift) {
                Anchor(r, before);
                r.selectionEnd = 0;
            } else {
                ClearSelection(r);
            }
            r.cursor = 0;
        } else if (r.cursor != 0) {
            // Home without Ctrl goes to the start of the line as parted by line feeds, even if the
            // line is wrapped on the screen.
            r.cursor = LineStart(r, r.cursor);
            if (shift) Anchor(r, before);
            else ClearSelection(r);
        }
        return true;
    case 27:
        // Escape sets confirmed as well as cancelled, so code that tests confirmed alone also sees
        // the input as ended. Where cancelling is not allowed the key is swallowed.
        if (r.cancelAllowed) {
            r.cancelled = 1;
            r.confirmed = 1;
            t.active = -1;
            return false;
        }
        return true;
    case kKeyRight:
        if (r.cursor == r.length) return true;
        shift = ShiftDown();
        r.cursor += CharSizeAt(r, r.cursor);
        if (shift) Anchor(r, before);
        else ClearSelection(r);
        return true;
    case kKeyLeft: {
        if (r.cursor == 0) return true;
        shift = ShiftDown();
        int size = CharSizeBefore(r, r.cursor);
        bool lineFeed = r.text[r.cursor - size] == L'\n';
        r.cursor -= size;
        if (shift) Anchor(r, before);
        else ClearSelection(r);
        // Stepping back over a line feed enters the line above. If the display began at or after
        // the cursor, it moves to that line's start and not just to its last character.
        if (lineFeed && r.displayStart >= r.cursor) r.displayStart = LineStart(r, r.cursor);
        return true;
    }
    case kKeyUp:
        MoveUp(r, ShiftDown());
        return true;
    case kKeyDown:
        MoveDown(r, ShiftDown());
        return true;
    default: {
        wchar_t ch[2] = {wchar_t(units[0]), wchar_t(n > 1 ? units[1] : 0)};
        // A refused character does not end the loop; the result is dropped and the next one is
        // read.
        InsertCharacter(r, ch, n);
        return true;
    }
    }
}

// The default drawing entries: the fonts, the shapes and the draw area of
// the library.
int RealDefaultFont() { return QueryDefaultFontHandle(); }
int RealFontSize(int font) { return GetFontHandleSize(font); }
int RealWidth(const wchar_t* text, int units, int font) { return GetWideStringWidthWithFont(text, units, font); }
int RealDraw(int x, int y, const wchar_t* text, int units, unsigned color, int font, unsigned edgeColor) {
    return DrawWideStringWithFont(x, y, text, units, color, font, edgeColor);
}
int RealFillBox(int x1, int y1, int x2, int y2, unsigned color) { return DrawBoxFront(x1, y1, x2, y2, color, 1); }
int RealOutlineBox(int x1, int y1, int x2, int y2, unsigned color) {
    return DrawBoxFront(x1, y1, x2, y2, color, 0);
}
int RealGetClip(int* left, int* top, int* right, int* bottom) {
    int area[4];
    GetClipRect(area);
    *left = area[0];
    *top = area[1];
    *right = area[2];
    *bottom = area[3];
    return 0;
}
int RealSetClip(int left, int top, int right, int bottom) { return SetClipRect(left, top, right, bottom); }
unsigned RealPackColor(int red, int green, int blue) { return PackScreenColor(red, green, blue); }

// The entries are matched to the members of TextInputDrawOps by position, so their order must
// follow the order of the members there.
const TextInputDrawOps kDefaultDrawOps = {&RealDefaultFont, &RealFontSize, &RealWidth, &RealDraw, &RealFillBox,
                                          &RealOutlineBox, &RealGetClip, &RealSetClip, &RealPackColor};

// Lays out (and with draw set, draws) units of a text from (x, y); the
// selection is given in unit indexes of `text`.
void DrawTextInputString(int x, int y, int h, const wchar_t* text, int units, unsigned color, unsigned edge,
                         int font, unsigned selectionBack, unsigned selectedColor, unsigned selectedEdge,
                         int selectionStart, int selectionEnd, bool draw, int* endX, int* endY) {
    // Measuring and drawing share this one layout, so the end point found with draw off is where
    // the drawn text ends. CursorLineHidden repeats the same wrapping and must be changed along
    // with it.
    const TextInputDrawOps& ops = g_TextInputDrawOps;
    *endX = *endY = 0;
    int area[4];
    ops.getClipRect(&area[0], &area[1], &area[2], &area[3]);
    // An area without width or height gives the end point (0, 0) and draws nothing.
    if (area[2] == area[0] || area[3] == area[1]) return;
    int x0, y0;
    TextInputStartPoint(x, y, h, area, &x0, &y0);
    if (units < 0) units = int(std::wcslen(text));
    int size = ops.fontSize(font);
    int lo = std::min(selectionStart, selectionEnd), hi = std::max(selectionStart, selectionEnd);
    int penX = x0, penY = y0;
    for (int i = 0; i < units;) {
        int n = IsHighSurrogate(text[i]) && i + 1 < units ? 2 : 1;
        if (text[i] == L'\n') {
            penX = x0;
            penY += h;
            i += n;
            continue;
        }
        int w = ops.wideWidth(text + i, n, font);
        // A character that ends exactly on the right edge stays on its line. From 0 to a right
        // edge of 100, characters 30 wide fill up to 90 and the fourth, which would reach 120,
        // starts the next line. Lines begin again at x0, not at the area's left edge.
        if (penX + w > area[2]) {
            penX = x0;
            penY += h;
        }
        if (draw) {
            if (selectionStart != -1 && i >= lo && i < hi) {
                // The selection's background has to be filled before its character is drawn, or it
                // would cover it.
                ops.fillBox(penX, penY, penX + w, penY + size, selectionBack);
                ops.drawWide(penX, penY, text + i, n, selectedColor, font, selectedEdge);
            } else {
                ops.drawWide(penX, penY, text + i, n, color, font, edge);
            }
        }
        penX += w;
        i += n;
    }
    *endX = penX;
    *endY = penY;
}

// Whether the cursor's line is out of sight when the text is drawn from
// `from` at (x, y): the layout of DrawTextInputString up to the cursor,
// stopped as soon as the answer is known (with a positive line height the
// lines only go down). With `widths` (by unit index from `base`, INT_MIN
// until measured) each character is measured once however many starts
// are tried.
bool CursorLineHidden(const TextInputHandle& r, int from, int x, int y, int h, const int area[4], int font,
                      int visibleLines, std::vector<int>* widths, int base) {
    const TextInputDrawOps& ops = g_TextInputDrawOps;
    // With more than one visible line, a line counts as shown while it fits whole above the
    // bottom. For a bottom of 100 and a height of 30, a line at 60 shows and one at 90 is hidden.
    auto hidden = [&](int lineY) { return visibleLines > 1 ? lineY > area[3] - h : lineY != y; };
    int x0, y0;
    TextInputStartPoint(x, y, h, area, &x0, &y0);
    int penX = x0, penY = y0;
    const bool settled = h > 0;
    if (settled && hidden(penY)) return true;
    for (int i = from; i < r.cursor;) {
        int n = IsHighSurrogate(r.text[i]) && i + 1 < r.cursor ? 2 : 1;
        if (r.text[i] == L'\n') {
            penX = x0;
            penY += h;
        } else {
            int w;
            if (widths) {
                // A character's width does not depend on the start being tried, only the wrapping
                // does, so measured widths stay valid from one start to the next.
                int& known = (*widths)[size_t(i - base)];
                if (known == INT_MIN) known = ops.wideWidth(r.text + i, n, font);
                w = known;
            } else {
                w = ops.wideWidth(r.text + i, n, font);
            }
            if (penX + w > area[2]) {
                penX = x0;
                penY += h;
            }
            penX += w;
        }
        i += n;
        if (settled && hidden(penY)) return true;
    }
    return hidden(penY);
}

void DrawTextInputCursorBox(int x1, int y1, int x2, int y2, int h, unsigned color) {
    const TextInputDrawOps& ops = g_TextInputDrawOps;
    int area[4];
    ops.getClipRect(&area[0], &area[1], &area[2], &area[3]);
    int x, y;
    TextInputStartPoint(x1, y1, h, area, &x, &y);
    int width = x2 - x1, height = y2 - y1;
    // The part past the right edge continues at the left edge one line
    // lower; a box wider than the area wraps as often as it needs.
    for (int guard = 0; width > 0 && guard < 64; ++guard) {
        ops.fillBox(x, y, x + width, y + height, color);
        // With an area from 0 to 100, a cursor 2 wide at 99 is filled from 99 to 101; over is 1,
        // so a strip from 0 to 1 follows on the next line.
        int over = x + width - area[2];
        if (over <= 0) break;
        width = over;
        x = area[0];
        y += h;
    }
}

} // namespace

// Measuring, boxes and color packing go through this table, so changing an entry redirects them.
// DefaultTextInputDrawOps gives the entries to put back.
TextInputDrawOps g_TextInputDrawOps = kDefaultDrawOps;
const TextInputDrawOps& DefaultTextInputDrawOps() { return kDefaultDrawOps; }

// Pulls the point to the area's top left if it lies before it, then folds an x past the right edge
// back by the area's width, one line down each time. For an area from 0 to 100 and a line height
// of 20, x 250 becomes 50 and y grows by 40. Without a positive width the folding is skipped, as
// it could not end.
void TextInputStartPoint(int x, int y, int lineHeight, const int area[4], int* x0, int* y0) {
    int px = std::max(x, area[0]), py = std::max(y, area[1]);
    int span = area[2] - area[0];
    if (span > 0) {
        while (px > area[2]) {
            px -= span;
            py += lineHeight;
        }
    }
    *x0 = px;
    *y0 = py;
}

int TextInputFont() {
    return T().font == -1 ? g_TextInputDrawOps.defaultFont() : T().font;
}

bool IsValidTextInput(int handle) { return TextInputRecord(handle) != nullptr; }

// A handle holds the slot in its low 18 bits, the check counter in the next 8 and the type above
// them. Slot 3 with counter 5 is 0x24140003. The counter makes a handle kept after its deletion
// fail here when the slot has been used again with another counter.
TextInputHandle* TextInputRecord(int handle) {
    if (handle < 0 || (handle & 0x7C000000) != (kHandleType << 26)) return nullptr;
    int slot = handle & 0x3FFFF;
    if (slot >= kTextInputSlots) return nullptr;
    TextInputHandle& r = T().handles[slot];
    if (!r.used || r.checkCounter != ((handle >> 18) & 0xFF)) return nullptr;
    return &r;
}

void ResetTextInputColor(int slot) {
    static const int kDefaults[kTextInputColors][3] = {
        {255, 255, 255}, {0, 0, 0}, {255, 255, 255}, {0, 0, 0}, {128, 128, 128}, {255, 255, 255},
        {0, 0, 0}, {0, 0, 0}, {255, 255, 0}, {0, 255, 255}, {255, 255, 255}, {0, 0, 0},
        {0, 0, 0}, {255, 0, 0}, {255, 255, 255}, {0, 0, 0}, {255, 0, 0}, {0, 0, 0},
        {0, 0, 0}, {255, 255, 0}, {0, 0, 0}, {255, 255, 20}, {0, 0, 0},
    };
    if (slot < 0 || slot >= kTextInputColors) return;
    T().colors[slot] = g_TextInputDrawOps.packColor(kDefaults[slot][0], kDefaults[slot][1], kDefaults[slot][2]);
    T().colorFlags[slot] = 0;
}

// Called on activation, on new text and for each character applied, so the cursor stays visible
// while the user types.
void ResetTextInputCursorBlink() {
    T().blinkVisible = 1;
    T().blinkLastChange = GetMillisecondCount();
}

void DeleteTextInputSelection(TextInputHandle& r) {
    if (r.selectionStart == -1) return;
    // Both ends are clamped to the text before units are removed, and the cursor lands on the
    // lower one. Without a selection nothing happens, so InsertCharacter can call this unasked.
    int lo = std::clamp(std::min(r.selectionStart, r.selectionEnd), 0, r.length);
    int hi = std::clamp(std::max(r.selectionStart, r.selectionEnd), 0, r.length);
    r.cursor = lo;
    RemoveUnits(r, lo, hi - lo);
    ClearSelection(r);
    if (r.displayStart > r.length) r.displayStart = r.length;
}

int CreateTextInputHandle(int maximumLength, int cancelAllowed) {
    TextInputState& t = T();
    // Below 4 narrow units one character may not fit an empty text.
    if (maximumLength < 4) return -1;
    // The block takes four bytes a unit and the work size counts two in an
    // int: a larger maximum would wrap both to a few bytes.
    if (maximumLength > (INT_MAX - 2) / 2) return -1;
    int slot = 0;
    while (slot < kTextInputSlots && t.handles[slot].used) ++slot;
    if (slot == kTextInputSlots) return -1;
    TextInputHandle& r = t.handles[slot];
    std::memset(&r, 0, sizeof r);
    r.workSize = maximumLength * 2 + 2;
    // One block holds two parts of maximumLength * 2 + 2 bytes, the text with its terminator and
    // then the work area. For a maximum of 20 that is 84 bytes with work starting at 42. Freeing
    // r.text releases both. The slot is marked used after this succeeds, so a failed allocation
    // leaves it free.
    auto* block = static_cast<char*>(TrackedAllocZeroed(size_t(maximumLength) * 4 + 4, kSource, __LINE__));
    if (!block) return -1;
    r.text = reinterpret_cast<wchar_t*>(block);
    r.work = block + size_t(maximumLength) * 2 + 2;
    r.cancelAllowed = cancelAllowed;
    r.maximumLength = maximumLength;
    r.used = 1;
    r.checkCounter = t.checkCounter;
    r.selectionStart = r.selectionEnd = -1;
    // The counter runs from 0 to 254 and starts over, which keeps it within the handle's 8 bits.
    t.checkCounter = t.checkCounter >= 254 ? 0 : t.checkCounter + 1;
    t.imeRequest = 1;
    UpdateImeEnableState();
    ClearInputCharBuffer();
    return slot | ((0x900 | r.checkCounter) << 18);
}

namespace {
void DeleteRecord(int slot) {
    TextInputState& t = T();
    TextInputHandle& r = t.handles[slot];
    // The handle must be rebuilt before the record is zeroed, as its counter is lost then and the
    // comparison with the active handle would fail.
    int handle = slot | ((0x900 | r.checkCounter) << 18);
    TrackedFree(r.text);
    std::memset(&r, 0, sizeof r);
    if (t.active == handle) t.active = -1;
}
} // namespace

int DeleteTextInputHandle(int handle) {
    TextInputState& t = T();
    if (!IsValidTextInput(handle)) return -1;
    DeleteRecord(handle & 0x3FFFF);
    bool any = false;
    // The input method request is withdrawn when no used handle remains.
    for (const TextInputHandle& r : t.handles) any = any || r.used;
    if (!any) {
        t.imeRequest = 0;
        UpdateImeEnableState();
    }
    return 0;
}

int DeleteAllTextInputHandles() {
    TextInputState& t = T();
    bool deleted = false;
    for (int slot = 0; slot < kTextInputSlots; ++slot) {
        if (!t.handles[slot].used) continue;
        DeleteRecord(slot);
        deleted = true;
    }
    if (deleted) {
        t.imeRequest = 0;
        UpdateImeEnableState();
    }
    t.active = -1;
    return 0;
}

int ActivateTextInput(int handle) {
    TextInputState& t = T();
    if (handle >= 0 && !IsValidTextInput(handle)) return -1;
    ResetTextInputCursorBlink();
    // Activating the handle that is already being edited just restarts the blink. The ring is left
    // alone, so characters typed since the last step are not lost.
    if (handle >= 0 && handle == t.active && !TextInputRecord(handle)->confirmed) return 0;
    if (t.active != -1) {
        TextInputHandle* previous = TextInputRecord(t.active);
        if (!previous) return -1;
        ClearSelection(*previous);
    }
    if (handle < 0) {
        t.active = -1;
        t.imeRequest = 0;
    } else {
        TextInputHandle& r = *TextInputRecord(handle);
        // Characters typed before the activation are dropped here, so they do not turn up in the
        // newly active text.
        ClearInputCharBuffer();
        t.active = handle;
        t.imeRequest = r.singleByteOnly ? 0 : 1;
        r.confirmed = 0;
        r.cancelled = 0;
    }
    UpdateImeEnableState();
    return 0;
}

int GetTextInputState(int handle) {
    const TextInputHandle* r = TextInputRecord(handle);
    if (!r) return -1;
    // Cancelled is tested first because Escape sets both flags: 2 means cancelled, 1 confirmed, 0
    // still open and -1 no such handle.
    return r->cancelled ? 2 : r->confirmed ? 1 : 0;
}

int GetTextInputText(char* buffer, int bufferBytes, int handle) {
    const TextInputHandle* r = TextInputRecord(handle);
    if (!r || !buffer || bufferBytes <= 0) return -1;
    buffer[0] = 0;
    TextInputHandle& record = *const_cast<TextInputHandle*>(r);
    // Whole characters only: cut where the next one would not fit.
    TextEncodingId narrow = GetCharEncoding();
    int terminator = ConvertCharCodeString(kEncodingUtf16Le, nullptr, 0, narrow, L"", 0);
    if (terminator <= 0 || terminator > bufferBytes) return 0;
    int units = record.length;
    // The measured size includes the terminator. With a one-byte terminator, "abcde" and a buffer
    // of 4 bytes, the sizes 6 and 5 are too large and 4 fits, which gives "abc".
    while (units > 0 && ConvertCharCodeString(kEncodingUtf16Le, nullptr, 0, narrow, record.text, units) > bufferBytes)
        units -= CharSizeBefore(record, units);
    ConvertCharCodeString(kEncodingUtf16Le, buffer, uint32_t(bufferBytes), narrow, record.text, units);
    return 0;
}

int SetTextInputText(const char* text, int handle) {
    if (!IsValidTextInput(handle) || !text) return -1;
    TextEncodingId narrow = GetCharEncoding();
    if (narrow == kEncodingUtf16Le) return SetTextInputTextWide(reinterpret_cast<const wchar_t*>(text), handle);
    int bytes = ConvertCharCodeString(narrow, nullptr, 0, kEncodingUtf16Le, text, -1);
    if (bytes <= 0) return -1;
    // Texts of up to 512 units with the terminator are converted on the stack; longer ones use a
    // block that is freed after the copy.
    wchar_t local[512];
    wchar_t* wide = local;
    if (size_t(bytes) > sizeof local) {
        wide = static_cast<wchar_t*>(TrackedAlloc(size_t(bytes), kSource, __LINE__));
        if (!wide) return -1;
    }
    ConvertCharCodeString(narrow, wide, uint32_t(bytes), kEncodingUtf16Le, text, -1);
    int result = SetTextInputTextWide(wide, handle);
    if (wide != local) TrackedFree(wide);
    return result;
}

int SetTextInputTextWide(const wchar_t* text, int handle) {
    TextInputHandle* r = TextInputRecord(handle);
    if (!r || !text) return -1;
    // The first cut, in UTF-16 units, keeps the copy and its terminator inside the text part,
    // which has room for maximumLength + 1 units.
    int units = int(std::min<size_t>(size_t(r->maximumLength), std::wcslen(text)));
    // Keep whole characters whose narrow form fits the maximum, so that the
    // text read back never outgrows a buffer sized by it.
    int kept = 0, narrowUnits = 0;
    while (kept < units) {
        int n = IsHighSurrogate(text[kept]) && kept + 1 < units ? 2 : 1;
        int m = NarrowUnits(text + kept, n);
        // With a maximum of 5 and characters of 2 narrow units, two are kept, since a third would
        // need 6.
        if (narrowUnits + m > r->maximumLength) break;
        narrowUnits += m;
        kept += n;
    }
    std::memcpy(r->text, text, size_t(kept) * sizeof(wchar_t));
    r->text[kept] = 0;
    r->length = r->cursor = kept;
    ClearSelection(*r);
    if (r->displayStart > kept) r->displayStart = kept;
    ResetTextInputCursorBlink();
    return 0;
}

int SetTextInputRejectOverflow() {
    // The switch lies in the shared state, so it applies to the handles together and not to a
    // single one.
    T().rejectOverflow = 1;
    return 0;
}

int SetTextInputColors(int64_t c1, int64_t c2, int64_t c3, int64_t c4, int64_t c5, int64_t c6, int64_t c7,
                       int64_t, int64_t, int64_t, int64_t, int64_t c12) {
    TextInputState& t = T();
    auto set = [&](int64_t value, std::initializer_list<int> slots) {
        // A value of -1 leaves its slots as they are. The twelfth color is the exception: there -1
        // sets black.
        if (value == -1) return;
        for (int s : slots) t.colors[s] = unsigned(value);
    };
    set(c1, {0, 14});
    set(c2, {2});
    set(c3, {8, 19});
    set(c4, {9});
    set(c5, {10});
    set(c6, {13, 16});
    set(c7, {21});
    t.colors[20] = c12 == -1 ? g_TextInputDrawOps.packColor(0, 0, 0) : unsigned(c12);
    // These slots and the next three are written on each call, whatever was passed.
    // DrawTextInputHandle uses slot 1 for the text's edge and slots 5, 3 and 4 for the background,
    // text and edge of a selection.
    t.colors[1] = t.colors[15] = t.colors[17] = t.colors[22] = 0;
    t.colors[5] = g_TextInputDrawOps.packColor(255, 255, 255);
    t.colors[3] = g_TextInputDrawOps.packColor(0, 0, 0);
    t.colors[4] = g_TextInputDrawOps.packColor(128, 128, 128);
    return 0;
}

int PushInputChar(int unit) {
    TextInputState& t = T();
    if (IsInputCharRingFull()) return -1;
    t.ring[t.writeIndex] = uint16_t(unit);
    t.writeIndex = t.writeIndex == kInputRingSize - 1 ? 0 : t.writeIndex + 1;
    return 0;
}

int IsInputCharRingFull() {
    const TextInputState& t = T();
    // Full means the write index stands one place behind the read index; the second test is the
    // same case across the wrap, with read at 0 and write at the last place.
    return t.writeIndex + 1 == t.readIndex || (t.readIndex == 0 && t.writeIndex == kInputRingSize - 1);
}

int PopInputUnit() {
    TextInputState& t = T();
    // An empty ring answers 0, so a return of 0 means that there was nothing to read.
    if (t.readIndex == t.writeIndex) return 0;
    int unit = t.ring[t.readIndex];
    t.readIndex = t.readIndex == kInputRingSize - 1 ? 0 : t.readIndex + 1;
    return unit;
}

int PopInputChar(uint16_t out[2]) {
    TextInputState& t = T();
    out[0] = out[1] = 0;
    if (t.readIndex == t.writeIndex) return 0;
    int at = t.readIndex;
    int unit = PopInputUnit();
    if (IsTextInputControlCode(unit) || !IsHighSurrogate(unit)) {
        out[0] = uint16_t(unit);
        return 1;
    }
    // If the second half of a pair has not arrived, the first is put back by restoring the read
    // index. The 0 returned ends the editing loop for now, and a later call takes both.
    if (t.readIndex == t.writeIndex) {
        t.readIndex = at;   // wait for the pair's second unit
        return 0;
    }
    out[0] = uint16_t(unit);
    out[1] = uint16_t(PopInputUnit());
    return 2;
}

int GetInputCharNarrow() {
    TextInputState& t = T();
    // One character can become several bytes, but each call returns one. The rest wait in staging
    // and are handed out before the ring is read again.
    if (t.stagingCount == 0) {
        wchar_t units[3] = {};
        units[0] = wchar_t(PopInputUnit());
        if (!units[0]) return 0;
        int n = 1;
        if (IsHighSurrogate(units[0])) {
            units[1] = wchar_t(PopInputUnit());
            n = units[1] ? 2 : 1;
        }
        TextEncodingId narrow = GetCharEncoding();
        char staged[20] = {};
        int bytes = ConvertCharCodeString(kEncodingUtf16Le, staged, sizeof staged, narrow, units, n);
        int terminator = ConvertCharCodeString(kEncodingUtf16Le, nullptr, 0, narrow, L"", 0);
        // The terminator is not part of the character. For 3 bytes with a one-byte terminator
        // count is 2: this call returns the first byte and the next call the second.
        int count = std::clamp(bytes - std::max(terminator, 0), 0, 16);
        std::memcpy(t.staging, staged, size_t(count));
        t.stagingCount = count;
        if (count == 0) return 0;
    }
    int byte = t.staging[0];
    std::memmove(t.staging, t.staging + 1, size_t(t.stagingCount - 1));
    --t.stagingCount;
    return byte;
}

int ClearInputCharBuffer() {
    TextInputState& t = T();
    // Running a message step before each read lets key messages still waiting reach the ring, so
    // they are thrown away too. The guard bounds the loop if characters keep coming.
    for (int guard = 0; guard < kInputRingSize * 4; ++guard) {
        if (RunMessageStep() != 0) break;
        if (GetInputCharNarrow() == 0) break;
    }
    t.stagingCount = 0;
    t.readIndex = t.writeIndex = 0;
    HWND window = static_cast<HWND>(g_WindowState.window);
    // An open input method composition is text not yet in the ring, so it is cancelled separately.
    if (window && t.imeAssociated && t.imeOpen) {
        t.composition[0] = 0;
        if (WinApi.ImmGetContext) {
            if (HIMC context = WinApi.ImmGetContext(window)) {
                WinApi.ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_CANCEL, 0);
                WinApi.ImmReleaseContext(window, context);
            }
        }
    }
    return 0;
}

int ProcessTextInput() {
    TextInputState& t = T();
    // This step comes before the check for an active handle, so a pending restore also goes on
    // when nothing is being edited.
    if (t.restoreState == 1) RunImeRestoreStep();
    if (t.active == -1) return 0;
    TextInputHandle* r = TextInputRecord(t.active);
    if (!r) return -1;
    if (r->confirmed) return 0;
    while (!r->confirmed) {
        uint16_t units[2];
        int n = PopInputChar(units);
        if (n == 0) break;
        ResetTextInputCursorBlink();
        if (!ApplyCharacter(*r, units, n)) break;
    }
    return 0;
}

int DrawTextInputHandle(int x, int y, int handle) {
    TextInputState& t = T();
    const TextInputDrawOps& ops = g_TextInputDrawOps;
    TextInputHandle* r = TextInputRecord(handle);
    if (!r || r->confirmed) return -1;
    int font = TextInputFont();
    int s = ops.fontSize(font);
    if (t.blinkEnabled) {
        int now = GetMillisecondCount();
        if (now - t.blinkLastChange > t.blinkInterval) {
            t.blinkVisible ^= 1;
            t.blinkLastChange = now;
        }
    } else {
        t.blinkVisible = 1;
    }
    int saved[4];
    ops.getClipRect(&saved[0], &saved[1], &saved[2], &saved[3]);
    int area[4] = {saved[0], saved[1], saved[2], saved[3]};
    // The handle's own area replaces the clip area for the whole drawing. Exits from here on have
    // to call restore, or the caller would be left with the wrong area.
    if (r->ownAreaFlag) {
        std::memcpy(area, r->ownArea, sizeof area);
        ops.setClipRect(area[0], area[1], area[2], area[3]);
    }
    auto restore = [&] {
        if (r->ownAreaFlag) ops.setClipRect(saved[0], saved[1], saved[2], saved[3]);
    };
    if (area[2] == area[0] || area[3] == area[1]) {
        restore();
        return -1;
    }
    // The spacing is three tenths of the size, with the tenth rounded down first: a size of 24
    // gives 24 + 2 * 3 = 30.
    int h = s + (s / 10) * 3;
    int x0, y0;
    TextInputStartPoint(x, y, h, area, &x0, &y0);
    // A font of size 0 gives no line height to count lines by.
    int visibleLines = h > 0 ? std::max(1, (area[3] - y0) / h) : 1;

    // Move the display start so that the cursor's line shows.
    int endX, endY;
    // The whole text is laid out without drawing to see where it ends. If it fits, the display
    // starts at 0 again; otherwise the start moves back to the cursor, or forward until the
    // cursor's line shows.
    DrawTextInputString(x, y, h, r->text, r->length, 0, 0, font, 0, 0, 0, -1, -1, false, &endX, &endY);
    if (endY < area[3] - h) {
        r->displayStart = 0;
    } else if (r->cursor < r->displayStart) {
        r->displayStart = r->cursor;
    } else if (r->displayStart < r->cursor &&
               CursorLineHidden(*r, r->displayStart, x, y, h, area, font, visibleLines, nullptr, 0)) {
        // One character on at a time, as the lines wrap anew from each
        // start; the widths are measured once for the whole search.
        const int base = r->displayStart;
        std::vector<int> widths(size_t(r->cursor - base), INT_MIN);
        do {
            r->displayStart += CharSizeAt(*r, r->displayStart);
        } while (r->displayStart < r->cursor &&
                 CursorLineHidden(*r, r->displayStart, x, y, h, area, font, visibleLines, &widths, base));
    }
    int cx, cy;
    // Laying out just the part from the display start to the cursor gives the point where the
    // cursor box and the input method's string belong.
    DrawTextInputString(x, y, h, r->text + r->displayStart, r->cursor - r->displayStart, 0, 0, font, 0, 0, 0, -1,
                        -1, false, &cx, &cy);
    bool active = handle == t.active;
    if (t.blinkVisible && active) DrawTextInputCursorBox(cx, cy, cx + 2, cy + s, h, t.colors[2]);
    int selStart = r->selectionStart == -1 ? -1 : r->selectionStart - r->displayStart;
    int selEnd = r->selectionEnd == -1 ? -1 : r->selectionEnd - r->displayStart;
    DrawTextInputString(x, y, h, r->text + r->displayStart, r->length - r->displayStart, t.colors[0], t.colors[1],
                        font, t.colors[5], t.colors[3], t.colors[4], selStart, selEnd, true, &endX, &endY);
    // The caller's clip area is back in place before the input method's string is drawn.
    restore();
    if (active) DrawImeString(cx, cy);
    return 0;
}

} // namespace DuZiz
