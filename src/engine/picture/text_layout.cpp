/*
 * Walks text that carries internal tags and either measures its lines or draws it through a
 * replaceable table of renderer functions. DrawTaggedText resets the pen and font in the
 * TextDrawState, builds a Walk on it and runs it; MeasureTaggedText is the same walk with drawing
 * off, then reduces the recorded lines to one width and height. Centred and right-aligned text
 * needs the measuring walk first, because only that walk records the line widths the drawing walk
 * aligns by. Typing progress and waits stay in the state between calls: AdvanceTyping moves them
 * on, and each drawing walk starts again at the first byte and stops where they tell it to.
 */
#include "engine/picture/text_layout.h"
#include "core/char_code.h"
#include "engine/messages/localize.h"
#include "engine/picture/engine_fonts.h"
#include "engine/picture/text_codes.h"
#include "engine/shell/engine_globals.h"
#include "engine/state/game_database.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_variable_store.h"
#include "engine/state/state_links.h"
#include "engine/state/state_report.h"
#include "data/path_utils.h"
#include "font_input/font/font.h"
#include <cstdio>
#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

// Bytes of the variation selector at `text` (`left` bytes readable): 3 for
// U+FE00-FE0F, 4 for the ideographic ones U+E0100-E01EF; 0 for anything else.
int SelectorBytes(const char* text, int left) {
    const auto b = [&](int k) { return uint8_t(text[k]); };
    if (left >= 3 && b(0) == 0xEF && b(1) == 0xB8 && b(2) >= 0x80 && b(2) <= 0x8F) return 3;
    // The last byte may only reach 0xAF under 0x87, because U+E01EF is encoded F3 A0 87 AF; under
    // 0x84 to 0x86 it runs to 0xBF.
    if (left >= 4 && b(0) == 0xF3 && b(1) == 0xA0 && b(2) >= 0x84 && b(2) <= 0x87 && b(3) >= 0x80 &&
        b(3) <= (b(2) == 0x87 ? 0xAF : 0xBF))
        return 4;
    return 0;
}

// The default renderer's entries (DefaultTextRenderer).
int DefaultGlyphWidth(const char* text, int bytes, int, int size, int, int) {
    // A multi-byte character counts as a full square and a single byte as half of one: at size 20,
    // one ASCII letter and one kana give 10 + 20 = 30.
    int width = 0;
    for (int i = 0; i < bytes;) {
        int n = DuZiz::MeasureCharBytesInFormat(DuZiz::kEncodingUtf8, text + i);
        // At least one byte is taken so the loop always advances, and a character cut off at the
        // end cannot reach past the buffer.
        n = std::clamp(n, 1, bytes - i);
        if (!SelectorBytes(text + i, bytes - i)) width += n > 1 ? size : size / 2;   // a selector takes no room
        i += n;
    }
    return width;
}
// Returns 0 because DrawGlyphAt takes -1 alone as a failure.
int DefaultDrawGlyph(double, double, const char*, int, int, int, int, int, int, int, double, double, double) {
    return 0;
}
// Must be non-zero: Glyph reports a visible glyph that is not cacheable and drops it from the
// line.
int DefaultGlyphCacheable(int, int, int, int) { return 1; }
int DefaultIcon(int, int*, int*) { return 0; }
void DefaultDrawImage(int, double, double, double, double, double) {}
int DefaultPackColour(int r, int g, int b) { return (r << 16) | (g << 8) | b; }
void DefaultSetSampling(int) {}
void DefaultEnsureFont(int, int, int, int) {}
int DefaultLoadImage(const std::string&) { return 0; }
int DefaultImageSize(int, int*, int*) { return -1; }
int DefaultSubImage(int, int, int, int, int) { return -1; }
void DefaultDeleteImage(int) {}
int DefaultFrameCounter() { return 0; }

// Shared by every walk and starts with the default functions, so text can be measured before
// SetTextRenderer is called.
TextRenderer g_renderer = DefaultTextRenderer();


// Never below 1, since the result is used as a divisor.
int Magnification() { return std::max(1, ScreenScale); }

// Only lengthens the list, with zeros; a negative index changes nothing.
void Grow(std::vector<int>& v, int index) {
    if (index >= 0 && size_t(index) >= v.size()) v.resize(size_t(index) + 1, 0);
}

// An index outside the list reads as 0, so a line that was never measured has no width or height.
int At(const std::vector<int>& v, int index) {
    return index >= 0 && size_t(index) < v.size() ? v[size_t(index)] : 0;
}

// Expects `pos` inside the text. The result is then at least 1 and ends at the end of the text
// even when the last character is cut short.
int CharBytes(const std::string& text, int pos) {
    int n = DuZiz::MeasureCharBytesInFormat(DuZiz::kEncodingUtf8, text.data() + pos);
    if (n < 1) n = 1;
    return std::min(n, int(text.size()) - pos);
}

// A character with the variation selectors that follow it. A selector only
// picks the form of the character before it: it is walked, measured and
// drawn with that character as one glyph, never as a glyph of its own (no
// font has one, so it showed as a box after its character).
int GlyphBytes(const std::string& text, int pos) {
    // Several selectors in a row all join the glyph: a three-byte character followed by EF B8 8F
    // gives 3 + 3 = 6 bytes.
    const int length = int(text.size());
    int n = CharBytes(text, pos);
    while (pos + n < length) {
        const int v = SelectorBytes(text.data() + pos + n, length - pos - n);
        if (v == 0) break;
        n += v;
    }
    return n;
}

// What the font is given of a character: the ideographic selectors stay
// with it (the font system draws the variant they pick); the standard ones,
// which the font system does not know, are left out.
std::string FontText(const char* text, int bytes) {
    std::string out;
    for (int i = 0; i < bytes;) {
        const int v = SelectorBytes(text + i, bytes - i);
        int n = v ? v : DuZiz::MeasureCharBytesInFormat(DuZiz::kEncodingUtf8, text + i);
        n = std::clamp(n, 1, bytes - i);
        // `v` is 3 for the standard selectors alone; an ordinary three-byte character has `v` 0
        // and `n` 3 and is kept.
        if (v != 3) out.append(text + i, size_t(n));
        i += n;
    }
    return out;
}

// The values one call keeps while it walks.
struct Walk {
    // Position, pen and font live in the state, while the members below start afresh with each
    // call.
    TextDrawState& s;
    bool draw;
    double angle, scaleX, scaleY;
    // Height of the line so far in font size units; times PixelScale / 2 it becomes pen pixels.
    int lineHeight = 0;
    int letterSpacing = 0;
    int characterSpacing = 0;
    // This value means that no line spacing tag has been met, so LineBreak uses the renderer's
    // setting; 0 would be a real spacing.
    int lineSpacingOverride = -1000000;
    int alignment = 0;
    bool instant = false;
    int smoothing = 0;
    int shadowOffset = 0;
    // The typing speed that holds at the current position, starting from BaseTypingSpeed;
    // SpeedChange compares it with the new one.
    int speedInForce = 0;
    int iconSize = 100;
    int lineStartX = 0;
    // Counts what has been placed since the walk began, not since the line began.
    int placed = 0;
    int version = 0;
    int textScale = 100;

    // With PixelScale 2 the size is unchanged; with 4 it doubles.
    int Pixels(int size) const { return size * s.PixelScale / 2; }
    // Moves a line by half (centre, 1) or all (right, 2) of what it lacks to the widest line: with
    // 300 and 200 pixels at scale 1 that is 50 or 100. Both widths come from the measuring walk.
    int AlignOffset() const {
        return int((s.WidestLinePixels - At(s.LinePixelWidths, s.LineIndex)) * alignment * scaleX * 0.5);
    }
    // Drawing walks record nothing, since one that stops at the typing limit would overwrite the
    // height of a line it has only partly walked.
    void Record() {
        if (!draw) s.RecordLineMetrics(lineHeight);
    }
    int Colour(int index) const { return s.GetColour(index); }

    // Draws one glyph at the pen with shadow; false when drawing failed.
    bool DrawGlyphAt(const char* ch, int n, int colourIndex, int size, double x, int yTopUnits) {
        // `x` arrives already scaled and `yTopUnits` does not, so only the vertical distance is
        // multiplied here.
        const double dx = x, dy = yTopUnits * scaleY;
        double px = s.OriginX + dx, py = s.OriginY + dy;
        if (angle != 0.0) {
            // The offset from the origin is turned about the origin, so all glyphs of a text
            // rotate as one block.
            px = s.OriginX + dx * std::cos(angle) - dy * std::sin(angle);
            py = s.OriginY + dx * std::sin(angle) + dy * std::cos(angle);
        } else if (scaleX == 1.0 && scaleY == 1.0) {
            px = std::trunc(px), py = std::trunc(py);
        }
        const int pixelSize = Pixels(size);
        // Drawn before the glyph so that it lies beneath it. The offset is in screen pixels,
        // neither scaled nor turned, and the edge takes the shadow colour too.
        if (shadowOffset != 0) {
            const int c = Colour(s.ShadowColourIndex);
            g_renderer.drawGlyph(px + shadowOffset, py + shadowOffset, ch, n, c, c, s.FontSlot, pixelSize,
                                 s.EdgeWidth, smoothing, scaleX, scaleY, angle);
        }
        return g_renderer.drawGlyph(px, py, ch, n, Colour(colourIndex), Colour(s.OutlineColourIndex), s.FontSlot,
                                    pixelSize, s.EdgeWidth, smoothing, scaleX, scaleY, angle) != -1;
    }

    // Both spacings are subtracted, so larger values pull glyphs together. The byte count is
    // capped at 2, which gives a multi-byte character twice the share of a single byte: with
    // PixelScale 2, letterSpacing 1 and characterSpacing 2, a width of 20 becomes 20 - 1 - 2 = 17
    // and an ASCII width of 10 becomes 10 - 1 - 1 = 8.
    int Advance(const char* ch, int n, int spacingBytes) const {
        int w = g_renderer.glyphWidth(ch, n, s.FontSlot, Pixels(s.FontSize), s.EdgeWidth, smoothing);
        return w - letterSpacing * s.PixelScale / 2 - std::min(spacingBytes, 2) * s.PixelScale * characterSpacing / 4;
    }

    void Glyph(const char* text, int bytes, int spacingBytes) {
        const std::string font = FontText(text, bytes);
        if (font.empty()) return;   // a selector without a character before it
        const char* ch = font.data();
        const int n = int(font.size());
        lineHeight = std::max(lineHeight, s.FontSize);
        ++placed;
        if (draw) {
            const int a = AlignOffset();
            // Lowers a glyph smaller than the line so that the bottoms meet: size 20 on a line of
            // 30 starts 10 units down.
            const int top = s.CursorY + (lineHeight - s.FontSize) * s.PixelScale / 2;
            bool visible = true;
            // Glyphs off the screen are not drawn, with a margin of their own size and two tiles.
            // The test holds for upright text only, so turned text skips it and counts as visible.
            if (angle == 0.0) {
                const int m = Magnification();
                const double y0 = s.OriginY + std::trunc((s.CursorY + lineHeight - s.FontSize) * scaleY);
                const double x0 = s.OriginX + a + std::trunc(s.CursorX * scaleX);
                visible = y0 < ScreenHeight / m * m && y0 > -(std::trunc(s.FontSize * scaleY) + 2 * TileSize) * m &&
                          x0 > -(std::trunc(s.FontSize * scaleX) + 2 * TileSize) * m && x0 < ScreenWidth / m * m;
            }
            if (visible && !g_renderer.glyphCacheable(s.FontSlot, Pixels(s.FontSize), s.EdgeWidth, smoothing)) {
                const std::string glyph(ch, size_t(n));
                const std::string key = "glyph " + glyph + " " + std::to_string(s.FontSize);
                // A text is walked again for every drawing, so each character and size is reported
                // once until Restart clears the list. The "glyph " prefix sets these keys apart
                // from the image file names in the same list.
                if (std::find(s.ReportedNames.begin(), s.ReportedNames.end(), key) == s.ReportedNames.end()) {
                    s.ReportedNames.push_back(key);
                    char line[512];
                    std::snprintf(line, sizeof line,
                                  LocalizeText("次の文字がキャッシュできませんでした。サイズを小さくしてください =>　文字「%s」 フォントサイズ %d"),
                                  glyph.c_str(), s.FontSize);
                    ReportStateError(true, line, "", "");
                }
                return;   // dropped from the line
            }
            if (visible && !DrawGlyphAt(ch, n, s.ColourIndex, s.FontSize, a + s.CursorX * scaleX, top))
                ReportStateError(true, "Can't Draw Message.", s.SourceText, std::string(ch, size_t(n)));
        }
        // A space gets 2 extra pixels while an edge is on. The pen moves even when the glyph was
        // not visible or failed to draw, so the rest of the line keeps its place.
        s.CursorX += Advance(ch, n, spacingBytes) + ((s.EdgeWidth != 0 && n == 1 && ch[0] == ' ') ? 2 : 0);
        Record();
        // Choice mode keeps exactly one height per choice here, with 0 for those not yet reached;
        // LineBreak lengthens the list again if the text has more lines.
        if (s.ChoiceMode) s.LineHeights.resize(size_t(std::max(0, g_EngineState.choiceCount)), 0);
    }

    void LineBreak() {
        s.CursorX = lineStartX;
        // Up to version 202, breaks before the first placed item add no height. Later versions
        // count them, and outside choice mode an empty line is as high as the font.
        if (version > 202 || placed != 0) {
            if (lineHeight == 0 && version > 202 && !s.ChoiceMode) lineHeight = s.FontSize;
            s.CursorY += lineHeight * s.PixelScale / 2;
        }
        if (s.ChoiceMode) Grow(s.LineHeights, s.LineIndex);
        if (At(s.LineHeights, s.LineIndex) != 0) {
            // Spacing is given for 32-pixel tiles and shrinks with smaller ones: a setting of 6
            // with 16-pixel tiles gives 6 * 16 / 32 = 3. Larger tiles do not widen it.
            const int k = std::min(TileSize > 0 ? TileSize : 32, 32);
            if (lineSpacingOverride == -1000000) {
                const int setting = s.ChoiceMode ? g_renderer.choiceLineSpacing : g_renderer.messageLineSpacing;
                s.CursorY += (setting * k / 32) * s.PixelScale / 2;
            } else {
                s.CursorY += (lineSpacingOverride * s.PixelScale / 2) * k / 32;
            }
        }
        ++s.LineIndex;
        // A choice line starts without height, so an empty choice does not move the next one down
        // by the font size.
        if (s.ChoiceMode) {
            lineHeight = 0;
            return;
        }
        lineHeight = s.FontSize;
        Grow(s.LineHeights, s.LineIndex);
        // Gives the new line a height before anything stands on it, so that the next break adds
        // spacing after an empty line as well.
        if (!draw) s.LineHeights[size_t(s.LineIndex)] = s.FontSize * s.PixelScale / 2;
    }

    void SpeedChange(int v, int p) {
        if (v == 65535 || v == 0) v = GetVariable(9000011);
        v = std::max(v, 1);
        if (draw) {
            // `over` is how far typing has already run past the tag, and `cut` is what one
            // AdvanceTyping step adds at the old speed less the same at the new. Going from 60 to
            // 30 with a FrameFactor of 1 gives a cut of 1, so one unit less is shown; a faster
            // speed makes `cut` negative and shows more.
            const double over = s.HiddenCount + s.TypingProgress - p;
            const double cut = double(speedInForce - v) * FrameFactor() / 30;
            s.TypingSpeed = v;
            s.HiddenCount = int(std::trunc(s.HiddenCount - std::min(over, cut)));
        }
        speedInForce = v;
    }

    void Ruby() {
        // The text after the tag reads as base, comma, ruby, closing bracket. The base is drawn as
        // ordinary glyphs while the pen moves; the ruby is then set above it and leaves the pen
        // where the base ended.
        lineHeight = std::max(lineHeight, s.FontSize);
        Record();
        const int baseSize = s.FontSize, baseColour = s.ColourIndex;
        if (version >= 230) s.HiddenCount += 1;
        const int baseStart = s.CursorX;
        int baseBytes = 0;
        bool complete = true, comma = false;
        const int length = int(s.Text.size());
        while (s.Position < length) {
            const int n = GlyphBytes(s.Text, s.Position);
            std::string ch = s.Text.substr(size_t(s.Position), size_t(n));
            s.Position += n;
            // From version 230 the base is typed out character by character; older data shows the
            // whole group at once.
            if (draw && !instant && version >= 230 && int(s.TypingProgress) + s.HiddenCount <= s.Position) {
                complete = false;
                break;
            }
            baseBytes += n;
            if (ch == ",") {
                comma = true;
                break;
            }
            // A zero byte in this text stands for a backslash, here and in the ruby and image name
            // loops.
            if (ch[0] == '\0') ch = "\\";
            ch = FontText(ch.data(), int(ch.size()));
            if (draw)
                DrawGlyphAt(ch.data(), int(ch.size()), s.ColourIndex, s.FontSize, AlignOffset() + s.CursorX * scaleX,
                            s.CursorY + (lineHeight - s.FontSize) * s.PixelScale / 2);
            const int d = Advance(ch.data(), int(ch.size()), int(ch.size()));
            if (d >= 0) s.CursorX += d;
        }
        // The typing limit fell inside the base. HiddenCount has not moved past it, so Run's own
        // test ends the walk at the next character, and the ruby appears only once the base is
        // complete.
        if (!complete) {
            s.ColourIndex = baseColour, s.FontSize = baseSize, ++placed;
            Record();
            return;
        }
        if (!comma) {
            // The base ran to the end of the text: nothing is restored, but
            // the line is as wide as the base drawn on it.
            Record();
            return;
        }
        const int rubySize = std::clamp(s.RubySize, 1, 128);   // a font size, whatever the variable holds
        s.FontSize = rubySize;
        std::string ruby;
        int rubyBytes = 0;   // of the text, selectors left out of `ruby` included
        // Without a closing bracket, the rest of the text is taken as ruby.
        while (s.Position < length) {
            const int n = CharBytes(s.Text, s.Position);
            std::string ch = s.Text.substr(size_t(s.Position), size_t(n));
            s.Position += n;
            if (ch == "]") break;
            rubyBytes += n;
            if (ch[0] == '\0') ruby.push_back('\\');
            else ruby.append(FontText(ch.data(), n));
        }
        if (draw) {
            const int base = s.CursorX - baseStart;
            const int rubyPixels = g_renderer.glyphWidth(ruby.data(), int(ruby.size()), s.FontSlot,
                                                         Pixels(rubySize), s.EdgeWidth, smoothing);
            const int top = s.CursorY + lineHeight - baseSize - rubySize * s.PixelScale / 2;
            const int rubyColour = 13;
            // Ruby no wider than its base is spread out, each character centred in an equal share:
            // a base of 60 with three characters 10 wide puts them 5, 25 and 45 pixels from its
            // start. Empty ruby also comes here, where the loop runs zero times and never divides
            // by `m`.
            if (rubyPixels <= base) {
                std::vector<std::pair<int, int>> chars;   // offset, bytes
                for (int i = 0; i < int(ruby.size());) {
                    const int n = GlyphBytes(ruby, i);
                    chars.push_back({i, n});
                    i += n;
                }
                const int m = int(chars.size());
                for (int i = 0; i < m; ++i) {
                    const char* c = ruby.data() + chars[size_t(i)].first;
                    const int n = chars[size_t(i)].second;
                    const int own = g_renderer.glyphWidth(c, n, s.FontSlot, Pixels(rubySize), s.EdgeWidth, smoothing);
                    const int x = baseStart + int(double(i) / m * base) + (base / m - own) / 2;
                    DrawGlyphAt(c, n, rubyColour, rubySize, AlignOffset() + x * scaleX, top);
                }
            } else if (!ruby.empty()) {
                // Wider ruby is drawn in one piece centred on the base and sticks out on both
                // sides: a base from 100 to 140 with ruby 60 wide starts at 120 - 30 = 90.
                const int x = (s.CursorX + baseStart) / 2 - rubyPixels / 2;
                DrawGlyphAt(ruby.data(), int(ruby.size()), rubyColour, rubySize, AlignOffset() + x * scaleX, top);
            }
        }
        // The ruby costs no typing time: its bytes are hidden, and the 1 added here and the 1
        // added at the start stand for the bracket and the comma.
        if (version >= 230) {
            s.HiddenCount += rubyBytes + 1;
        } else {
            if (draw) s.TypingProgress = std::max(s.TypingProgress, double(s.Position - baseBytes));
            s.HiddenCount -= baseBytes;
        }
        // Without this the text after the group would go on in the ruby size.
        s.ColourIndex = baseColour;
        s.FontSize = baseSize;
        ++placed;
        Record();
    }

    void Icon(int number, bool nearest) {
        Grow(s.LinePixelWidths, s.LineIndex);
        int w = 0, h = 0;
        const int handle = number <= 9999 ? g_renderer.icon(number, &w, &h) : 0;
        // Without a picture nothing is placed: the pen, the line height and `placed` stay as they
        // are.
        if (handle <= 0) return;
        Inline(handle, w * iconSize / 100, h * iconSize / 100, nearest);
    }

    // An icon or image of w x h at the pen.
    void Inline(int handle, int w, int h, bool nearest) {
        // Nearest sampling is set for this one picture. There is no early return between here and
        // the end of the method, so the previous sampling always comes back.
        if (draw && nearest) g_renderer.setSampling(0);
        lineHeight = std::max(lineHeight, h);
        if (draw) {
            const int m = Magnification();
            const double a = AlignOffset();
            bool visible = true;
            if (angle == 0.0) {
                const double x0 = s.OriginX + std::trunc(s.CursorX * scaleX);
                const double y0 = s.OriginY + std::trunc((s.CursorY - h + lineHeight) * scaleY);
                visible = x0 > -(std::trunc(w * scaleX) + 2 * TileSize) * m && x0 < ScreenWidth / m * m &&
                          y0 < ScreenHeight / m * m && y0 > -(std::trunc(h * scaleY) + 2 * TileSize) * m;
            }
            if (visible) {
                // The picture stands on the bottom of the line. At text scale 100 and PixelScale
                // 2, height 24 on a line of 30 runs from 6 to 30; at PixelScale 4 it runs from 6
                // to 54, twice as high from the same top.
                const int bottom = textScale == 200 ? lineHeight * s.PixelScale / 2
                                                    : lineHeight + (s.PixelScale - 2) * h / 2;
                const int top = textScale == 200 ? bottom - h : lineHeight - h;
                const int right = textScale == 200 ? w : w * s.PixelScale / 2;
                if (angle != 0.0) {
                    // The pen point turned about the origin, as the glyphs
                    // are; the far corner only carries the drawn size.
                    const double dx = a + s.CursorX * scaleX, dy = (s.CursorY + top) * scaleY;
                    const double x1 = s.OriginX + dx * std::cos(angle) - dy * std::sin(angle);
                    const double y1 = s.OriginY + dx * std::sin(angle) + dy * std::cos(angle);
                    g_renderer.drawImage(handle, x1, y1, x1 + right * scaleX, y1 + (bottom - top) * scaleY, angle);
                } else {
                    const double x1 = std::trunc(s.OriginX + a + std::trunc(s.CursorX * scaleX));
                    const double y1 = std::trunc(s.OriginY + std::trunc((s.CursorY + top) * scaleY));
                    const double x2 = std::trunc(s.OriginX + a + std::trunc((s.CursorX + right) * scaleX));
                    const double y2 = std::trunc(s.OriginY + std::trunc((s.CursorY + bottom) * scaleY));
                    g_renderer.drawImage(handle, x1, y1, x2, y2, angle);
                }
            }
        }
        // Keeps the pen step equal to the width drawn at text scale 200: at magnification 1
        // PixelScale is 1 and 2w * 1 / 2 is w, and at magnification 2 it is 2 and w * 2 / 2 is
        // again w.
        const int shown = textScale == 200 ? w * (2 / Magnification()) : w;
        s.CursorX += shown * s.PixelScale / 2 - letterSpacing * s.PixelScale / 2;
        ++placed;
        Record();
        if (draw && nearest) g_renderer.setSampling(s.NearestFilter == 1 ? 0 : g_renderer.defaultSampling);
    }

    // The number in `name` after `from`, read up to the first non-digit.
    static int NumberAfter(const std::string& name, size_t from) {
        // A separator that was not found arrives as npos and reads as 0.
        return from == std::string::npos || from >= name.size() ? 0 : ReadCodeNumber(name, from);
    }

    void ReportMissingImage(const std::string& file) {
        if (std::find(s.ReportedNames.begin(), s.ReportedNames.end(), file) != s.ReportedNames.end()) return;
        s.ReportedNames.push_back(file);
        std::string where = LocalizeText("処理地点:【");
        char part[128];
        // An origin of -1 is left out of the message.
        if (s.OriginMapEvent != -1) {
            std::snprintf(part, sizeof part, LocalizeText("マップEv %d "), s.OriginMapEvent);
            where += part;
        }
        if (s.OriginCommonEvent != -1) {
            std::snprintf(part, sizeof part, LocalizeText("コモンEv %d "), s.OriginCommonEvent);
            where += part;
        }
        std::snprintf(part, sizeof part, LocalizeText("行 %d 】"), s.OriginLine);
        where += part;
        ReportStateError(true, LocalizeText("【エラー】\\i,\\iS,\\img,\\imgSで指定されたファイルが見つかりません！"), file,
                         where);
    }

    void Image(bool nearest) {
        Grow(s.LinePixelWidths, s.LineIndex);
        std::string name;
        const int length = int(s.Text.size());
        while (s.Position < length) {
            const int n = CharBytes(s.Text, s.Position);
            const bool last = s.Position + n >= length;
            std::string ch = s.Text.substr(size_t(s.Position), size_t(n));
            s.Position += n;
            // The name ends at the bracket. If there is none, a single-byte last character of the
            // text ends it and is dropped, while a multi-byte one is kept.
            if (ch == "]" || (last && n == 1)) break;
            if (ch[0] == '\0') ch = "\\";
            name += ch;
        }
        if (name.empty()) return;
        // Codes in the name have already become tags in this text, so they are turned back before
        // the name is used as a path.
        name = ConvertTagsToTextCodes(name);
        enum { Whole, Cut, Anime, Cell } mode = Whole;
        int x1 = 0, x2 = 0, y1 = 0, y2 = 0, c = 1, r = 1, t = 1;
        std::string file = name;
        auto after = [&](const std::string& key, size_t from) {
            size_t at = name.find(key, from);
            return at == std::string::npos ? at : at + key.size();
        };
        // For "<CUT/X10-50/Y20-60>a.png" the numbers are 10, 50, 20 and 60, which later cuts 40 x
        // 40 pixels at (10, 20) out of a.png. Each search starts where the last one ended, so the
        // second dash is the one after "/Y".
        if (name.compare(0, 6, "<CUT/X") == 0 && name.size() >= 14) {
            mode = Cut;
            size_t dash = after("-", 6), y = after("/Y", dash == std::string::npos ? 6 : dash);
            size_t dash2 = after("-", y == std::string::npos ? 6 : y);
            x1 = NumberAfter(name, 6), x2 = NumberAfter(name, dash), y1 = NumberAfter(name, y);
            y2 = NumberAfter(name, dash2);
            size_t close = name.find('>', dash2 == std::string::npos ? 6 : dash2);
            if (close != std::string::npos) file = name.substr(close + 1);
        } else if ((name.compare(0, 8, "<ANIME/X") == 0 && name.size() >= 14) ||
                   (name.compare(0, 6, "<DIV/X") == 0 && name.size() >= 12)) {
            // "<DIV/X4/Y2/3>a.png" means 4 columns, 2 rows and cell 3; in the ANIME form the third
            // number is the frames each cell stays. At most four characters are read for each
            // number.
            mode = name[1] == 'A' ? Anime : Cell;
            const size_t head = mode == Anime ? 8 : 6;
            auto four = [&](size_t from) {
                return from == std::string::npos ? 0 : ReadCodeNumber(name.substr(from, 4), 0);
            };
            size_t y = after("/Y", head), slash = after("/", y == std::string::npos ? head : y);
            // At least 1 each, since all three are used as divisors. Without a closing ">" the
            // file name becomes empty and is reported as missing.
            c = std::max(1, four(head)), r = std::max(1, four(y)), t = std::max(1, four(slash));
            size_t close = name.find('>', head);
            file = close == std::string::npos ? std::string() : name.substr(close + 1);
        }
        // A path that IsSafeRelativePath turns down is reported like a missing file and never
        // reaches the image loader.
        if (file.empty() || !IsSafeRelativePath(file, 0)) {
            ReportMissingImage(file);
            return;
        }
        // A file that this text already found missing is not asked for
        // again: the image loader reports every failed load, and a window
        // draws its text every frame, so each frame would stop on a report
        // and the text could never be answered.
        if (std::find(s.ReportedNames.begin(), s.ReportedNames.end(), file) != s.ReportedNames.end()) return;
        const int whole = g_renderer.loadImage(file);
        int W = 0, H = 0;
        if (whole <= 0 || g_renderer.imageSize(whole, &W, &H) != 0 || W <= 0 || H <= 0) {
            ReportMissingImage(file);
            return;
        }
        int handle = whole, w = W, h = H, temporary = -1;
        if (mode == Cut) {
            w = std::min(W, x2 - x1), h = std::min(H, y2 - y1);
            temporary = g_renderer.subImage(x1, y1, w, h, whole);
        } else if (mode != Whole) {
            const int cw = std::max(W / c, 1), ch = std::max(H / r, 1);
            // Counted again from the cell size, because an image with fewer pixels than columns
            // has fewer cells: width 3 with 4 columns gives cells 1 wide and 3 columns.
            const int columns = std::max(W / cw, 1), rows = std::max(H / ch, 1);
            // With t = 10 and 8 cells, frame 35 shows cell 35 / 10 = 3, counted from 0, and the
            // sequence repeats. A fixed cell is counted from 1, and a number that is too large
            // takes the last one.
            const int f = mode == Anime ? (g_renderer.frameCounter() / t) % (columns * rows)
                                        : std::min(t, columns * rows) - 1;
            w = cw, h = ch;
            // Cells run left to right, then down: f = 5 with 4 columns is column 1, row 1.
            temporary = g_renderer.subImage(f % columns * cw, f / columns * ch, cw, ch, whole);
        }
        if (mode != Whole) {
            if (temporary <= 0) return;
            handle = temporary;
        }
        Inline(handle, w * iconSize / 100, h * iconSize / 100, nearest);
        // The cut-out is made anew for each walk and freed after use; the whole image is not freed
        // here.
        if (temporary > 0) g_renderer.deleteImage(temporary);
    }

    // A tag at Position - 2 (marker and length consumed with the code);
    // false stops the walk.
    bool Tag(size_t tagStart, size_t tagLength) {
        const uint8_t code = uint8_t(s.Text[tagStart + 2]);
        const int params = int(tagLength) - 3;
        int32_t n = 0;
        const bool hasNumber = ReadTagNumber(s.Text, tagStart, &n);
        // Steps over parameter bytes without charging typing time, and never beyond the tag's own
        // length. A case with parameters has to step over them, or Run would read them as text.
        auto consume = [&](int count) {
            count = std::min(count, params);
            s.Position += count;
            s.HiddenCount += count;
        };
        const int m100 = 100;
        switch (code) {
        case kTagColour: {
            const int count = int(s.ColourTable.size());
            // Too large a number takes the last colour and a negative one the first. With an empty
            // table the index is 0, for which GetColour gives black.
            s.ColourIndex = std::max(0, n > count - 1 ? count - 1 : n);
            consume(4);
            break;
        }
        case kTagSize:
            s.FontSize = AdjustFontSize(n);
            lineHeight = std::max(lineHeight, s.FontSize);
            consume(3);
            break;
        case kTagLineHeight: lineHeight = n; consume(3); break;
        case kTagEdgeOn: s.EdgeWidth = 1; break;
        case kTagEdgeOff: s.EdgeWidth = 0; break;
        case kTagLetterSpacing: letterSpacing = n; consume(1); break;
        case kTagRuby: Ruby(); break;
        case kTagInstantEnd: instant = false; break;
        case kTagSpeed: {
            // The position before the parameter is needed by SpeedChange, so it is saved before
            // consume moves on.
            const int p = s.Position;
            consume(4);
            SpeedChange(hasNumber ? n : 0, p);
            ++placed;
            break;
        }
        case kTagShortWait:
            // Later walks meet this tag again. WaitPosition then lies beyond it, so a wait that
            // has run out does not start a second time.
            if (draw && s.Position > s.WaitPosition) s.WaitFrames = 16, s.WaitPosition = s.Position + 1;
            break;
        case kTagKeyWait:
            // Run stops after this tag as long as KeyWait is set. Once it is cleared, the stored
            // position keeps the same tag from setting it again.
            if (draw && s.Position > s.KeyWaitPosition && !s.ChoiceMode) s.KeyWaitPosition = s.Position, s.KeyWait = 1;
            break;
        case kTagClose: if (draw) s.CloseRequested = 1; break;
        case kTagFont: s.FontSlot = std::clamp(hasNumber ? n : 0, 0, 3); consume(2); break;
        case kTagLineSpacing: lineSpacingOverride = n; consume(2); break;
        case kTagAlignLeft: alignment = 0; break;
        case kTagAlignCentre: alignment = 1; break;
        case kTagAlignRight: alignment = 2; break;
        case kTagIcon:
        case kTagIconNearest:
            // Unlike consume, this leaves HiddenCount alone, so the text after an icon waits for
            // up to three more units of typing progress.
            s.Position += std::min(3, params);
            Icon(n, code == kTagIconNearest);
            break;
        case kTagImage:
        case kTagImageNearest: Image(code == kTagImageNearest); break;
        case kTagMoveX: case kTagMoveY: case kTagSetX: case kTagSetY: {
            // Text scale 200 doubles the drawing scale, so distances are halved to land in the
            // same place: 100 becomes 50 and is drawn at 100.
            const int v = n * m100 / textScale;
            if (code == kTagMoveX) s.CursorX += v;
            else if (code == kTagMoveY) s.CursorY += v;
            else if (code == kTagSetX) s.CursorX = v;
            else {
                s.CursorY = v;
                // The line height starts over at the new position, so a tall item placed before
                // the jump does not push the next glyphs down.
                if (version >= 220) lineHeight = 0;
            }
            consume(3);
            if (version <= 202) ++placed;
            Record();
            break;
        }
        case kTagSmoothOn: smoothing = 1; break;
        case kTagSmoothOff: smoothing = 0; break;
        case kTagInstantStart: instant = true; break;
        case kTagEdgeColour: s.OutlineColourIndex = n; consume(3); break;
        case kTagEdgeWidth: s.EdgeWidth = std::min(n, 9); consume(3); break;
        case kTagShadowColour: s.ShadowColourIndex = n; consume(3); break;
        case kTagIconSize: iconSize = n; consume(3); break;
        case kTagLineStartX: lineStartX = n * m100 / textScale; consume(3); break;
        case kTagSizeChange:
            s.FontSize = AdjustFontSize(s.FontSize + n);
            lineHeight = std::max(lineHeight, s.FontSize);
            consume(3);
            break;
        // At least 1, so the tag gives a shadow even when the variable holds 0.
        case kTagShadowOn: shadowOffset = std::max(GetVariable(9000021), 1); break;
        case kTagShadowOff: shadowOffset = 0; break;
        default: consume(params); break;   // a tag without meaning is skipped whole
        }
        return true;
    }

    void Run() {
        const int length = int(s.Text.size());
        while (s.Position < length) {
            // While a short wait runs, the walk goes no further than the tag that started it.
            if (s.WaitFrames > 0 && s.Position >= s.WaitPosition - 1) return;
            const int start = s.Position;
            const size_t tagLength = TagLengthAt(s.Text, size_t(start));
            int n = tagLength ? 1 : GlyphBytes(s.Text, start);
            s.Position += n;
            // A character costs at most two units of typing progress: a three-byte kana moves
            // Position by 3 and HiddenCount by 1, an ASCII letter only Position by 1.
            s.HiddenCount += std::max(n - 2, 0);
            if (draw) {
                if (!instant && int(s.TypingProgress) + s.HiddenCount < s.Position) return;
                // Carries typing progress along through an instant stretch, so the text after it
                // types on from there: at Position 20 with 5 hidden, progress becomes at least 15.
                if (instant) s.TypingProgress = std::max(s.TypingProgress, double(s.Position - s.HiddenCount));
            }
            if (s.KeyWait && s.KeyWaitPosition < s.Position) return;
            if (tagLength) {
                // Marker, length and code are three bytes, one of them already taken above; hiding
                // all three makes the tag itself free of typing time.
                s.Position += 2;
                s.HiddenCount += 3;
                if (uint8_t(s.Text[size_t(start) + 2]) == kTagBackslash) {
                    Glyph("\\", 1, 2);   // spaced as the two bytes it stands for
                    continue;
                }
                Tag(size_t(start), tagLength);
                continue;
            }
            const char c = s.Text[size_t(start)];
            if (c == '\n') LineBreak();
            else if (c == '\r') continue;
            else Glyph(s.Text.data() + start, n, n);
        }
    }
};

} // namespace

TextRenderer DefaultTextRenderer() {
    // The entries are matched by position, so they have to stay in the order of the TextRenderer
    // fields.
    return TextRenderer{DefaultGlyphWidth,  DefaultDrawGlyph,   DefaultGlyphCacheable, DefaultIcon,     DefaultDrawImage,
                        DefaultLoadImage,   DefaultImageSize,   DefaultSubImage, DefaultDeleteImage,
                        DefaultFrameCounter, DefaultPackColour, DefaultSetSampling, DefaultEnsureFont,
                        0, 6, 6, 1, 1, 100};
}

TextRenderer SetTextRenderer(const TextRenderer& renderer) {
    // Hands back the table it replaces, so a caller can install it again later.
    TextRenderer old = g_renderer;
    g_renderer = renderer;
    return old;
}

// Making a text state puts the library's default font back to the
// engine's text style: 8 x 8 antialiased, thickness 5.
TextDrawState::TextDrawState() : RubySize(GetVariable(9000023)) {
    g_EngineFontCalls.setDefaultType(DuZiz::ZO_ZAZEVERU_ANTIALIASING_8X8);
    g_EngineFontCalls.setDefaultThickness(5);
}

void TextDrawState::Restart() {
    // DrawTaggedText compares this with SourceText to notice new text and restart.
    StartedText = SourceText;
    LineWidths.clear();
    LineTops.clear();
    LineHeights.clear();
    WidestLine = 0;
    WidestLinePixels = 0;
    if (!ShowAll) PreviousProgress = 0, TypingProgress = 0;
    else TypingProgress = 1000000;
    Text = SourceText;
    WaitPosition = WaitFrames = KeyWaitPosition = HiddenCount = 0;
    KeyWait = CloseRequested = 0;
    ReportedNames.clear();
    // Limits the speed so that one step cannot run past the first such tag: found at byte 4, the
    // limit is 5 * 30 / FrameFactor(), from which AdvanceTyping adds 5 units. The speed never
    // drops below 1.
    size_t f = Text.find(std::string("\x01\x06\x0C", 3));
    if (f != std::string::npos)
        TypingSpeed = std::max(1.0, std::min(TypingSpeed, double(f + 1) * 30 / FrameFactor()));
    RubySize = GetVariable(9000023);
}

void TextDrawState::AdvanceTyping() {
    PreviousProgress = TypingProgress;
    // Typing stands still during either wait. Otherwise speed 60 with a FrameFactor of 1 adds 2
    // units, and the cap keeps the later conversion to int within range.
    if (!KeyWait && WaitFrames <= 0)
        TypingProgress = std::min(50000000.0, TypingProgress + FrameFactor() * TypingSpeed / 30);
    if (WaitFrames >= 1) WaitFrames -= FrameFactor();
}

int TextDrawState::GetColour(int index) const {
    // Any index outside the table is black, which includes the -1 that outline and shadow start
    // with.
    return index >= 0 && size_t(index) < ColourTable.size() ? ColourTable[size_t(index)]
                                                            : g_renderer.packColour(0, 0, 0);
}

void TextDrawState::RecordLineMetrics(int lineHeight) {
    if (LineIndex < 0) return;
    Grow(LineWidths, LineIndex);
    Grow(LineTops, LineIndex);
    Grow(LineHeights, LineIndex);
    Grow(LinePixelWidths, LineIndex);
    const size_t i = size_t(LineIndex);
    // Converts pen pixels back to units that do not depend on PixelScale: 200 pixels at PixelScale
    // 4 are 100.
    const int w = CursorX * 2 / std::max(1, PixelScale);
    // Width only grows, because a move tag can take the pen back to the left; top and height below
    // take the latest value.
    if (LineWidths[i] < w) {
        LineWidths[i] = w;
        LinePixelWidths[i] = CursorX;
        WidestLine = std::max(WidestLine, w);
        WidestLinePixels = std::max(WidestLinePixels, CursorX);
    }
    LineTops[i] = CursorY * 2 / std::max(1, PixelScale);
    LineHeights[i] = lineHeight;
}

int AdjustFontSize(int s) {
    const int m = Magnification();
    const int version = GameDataVersion();
    // A Windows outside the NT line (platform identifier below 2) is given
    // its own sizes in place of these.
    const bool oldPlatform = g_EngineState.osVersion.platformId < 2;
    auto remap = [&](const std::initializer_list<std::pair<int, int>>& sizes) {
        if (!oldPlatform) return;
        for (const auto& size : sizes)
            if (s == size.first) {
                s = size.second;
                return;
            }
    };
    // Version 220 and later allow sizes from 4, older data from 7; all end at 128.
    if (m < 2) {
        s = version >= 220 ? std::max(s, 4) : std::max(std::min(s, 128), 7);
        remap({{8, 7}, {10, 9}, {11, 9}, {13, 12}, {18, 17}, {22, 21}, {26, 25}});
        return std::min(s, 128);
    }
    s = version >= 220 ? std::max(s, 2) : std::max(std::min(s, 80), 2);
    remap({{4, 3}, {5, 6}, {9, 8}, {11, 10}, {13, 12}});
    // The limit falls as magnification rises, so that the magnified size stays within 128: at
    // magnification 2 it is 64.
    return std::min(s, 128 / m);
}

void DrawTaggedText(TextDrawState& state, bool draw, double angle, double scaleX, double scaleY) {
    if (state.SourceText.empty()) return;
    if (state.SourceText != state.StartedText || state.Text.empty()) state.Restart();
    // Built from the first three fields of table 12, one colour per row, and kept until the flag
    // is set again. Negative fields count as 0.
    if (state.ColourTableDirty) {
        state.ColourTableDirty = 0;
        state.ColourTable.clear();
        const int rows = g_SystemDataBase.GetDataCount(12);
        for (int r = 0; r < rows; ++r) {
            auto field = [&](int f) { return std::max(0, g_SystemDataBase.GetDatabaseInt(12, r, f)); };
            state.ColourTable.push_back(g_renderer.packColour(field(0), field(1), field(2)));
        }
    }
    const int textScale = g_renderer.textScale == 200 ? 200 : 100;
    // Every call walks from the first byte, so all that the tags change goes back to its start
    // value here; typing progress and the waits are left alone.
    state.Position = 0;
    state.ColourIndex = 0;
    state.FontSlot = 0;
    state.EdgeWidth = 0;
    state.FontSize = AdjustFontSize(GetVariable(9000008));
    state.OutlineColourIndex = -1;
    state.ShadowColourIndex = -1;
    state.CursorX = state.CursorY = state.LineIndex = 0;
    state.HiddenCount = 0;
    // Magnification 2 gives 4, or 2 at text scale 200, where the doubled scale passed to the walk
    // makes up the difference.
    state.PixelScale = 2 * Magnification() / (textScale == 200 ? 2 : 1);
    g_renderer.ensureFont(0, state.FontSize, 0, -1);
    Walk walk{state, draw, 0.0, scaleX * (textScale / 100), scaleY * (textScale / 100)};
    walk.version = GameDataVersion();
    // Data before version 230 ignores the angle and is drawn upright.
    walk.angle = walk.version >= 230 ? angle : 0.0;
    walk.characterSpacing = g_renderer.characterSpacing;
    walk.smoothing = g_renderer.smoothing;
    walk.shadowOffset = GetVariable(9000021);
    walk.speedInForce = int(state.BaseTypingSpeed);
    walk.textScale = textScale;
    walk.Run();
}

void MeasureTaggedText(TextDrawState& state, int* width, int* height) {
    DrawTaggedText(state, false, 0.0, 1.0, 1.0);
    int w = 0, h = 0;
    for (size_t i = 0; i < state.LineWidths.size(); ++i) {
        w = std::max(w, state.LineWidths[i]);
        // The lowest bottom edge counts rather than the last line's, because a tag that sets the
        // vertical position can put a later line above an earlier one.
        h = std::max(h, At(state.LineTops, int(i)) + At(state.LineHeights, int(i)));
    }
    *width = w, *height = h;
}
