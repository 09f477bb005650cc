/*
 * Connects the text walk's renderer seam to the drawing library: LibraryTextRenderer fills a table
 * of functions that the walk calls to measure, draw and cache glyphs, draw icons and load images.
 * The glyph entries get their font through TextRendererFont, so measuring and drawing with equal
 * settings use the same handle. Spacing, sampling, smoothing and scale are plain values copied
 * when the table is built. ApplyGameTextSettings later refreshes the spacing and sampling from the
 * game data and leaves the other two as they were.
 */
#include "engine/picture/text_renderer.h"
#include "font_input/font/font.h"
#include "graphics/base_image.h"
#include "graphics/graphics_system_state.h"
#include "engine/picture/engine_fonts.h"
#include "engine/picture/graphic_cache.h"
#include "data/game_dat.h"
#include "engine/shell/engine_globals.h"
#include "engine/state/game_variable_store.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graph_handle.h"
#include <algorithm>
#include <string>

namespace {

constexpr int kFontThicknessVariable = 9000125;
constexpr size_t kCharacterSpacingByte = 10;
constexpr size_t kMessageLineSpacingByte = 11;
constexpr size_t kChoiceLineSpacingByte = 12;
constexpr size_t kSamplingByte = 18;

// The caller gives a pointer and a byte count, while the library calls take a terminated string,
// hence the copy. A negative count becomes an empty string instead of a huge size.
std::string Glyph(const char* text, int bytes) { return std::string(text, size_t(std::max(bytes, 0))); }

int FontWidth(const char* text, int bytes, int slot, int size, int edgeWidth, int smoothing) {
    int font = TextRendererFont(slot, size, edgeWidth, smoothing);
    if (font < 0) return 0;
    std::string glyph = Glyph(text, bytes);
    return std::max(0, DuZiz::GetStringWidthWithFont(glyph.c_str(), int(glyph.size()), font));
}

int FontDraw(double x, double y, const char* text, int bytes, int colour, int edgeColour, int slot, int size,
             int edgeWidth, int smoothing, double scaleX, double scaleY, double angle) {
    int font = TextRendererFont(slot, size, edgeWidth, smoothing);
    if (font < 0) return -1;
    std::string glyph = Glyph(text, bytes);
    const uint32_t c = uint32_t(colour), e = uint32_t(edgeColour);
    // The rotated call takes the scales too, so the angle is tested first. It and the unscaled
    // call cut the position to whole pixels (10.7 becomes 10); the scaled call keeps the fraction.
    if (angle != 0.0)
        return DuZiz::DrawStringRotatedWithFont(int(x), int(y), c, font, e, 0, glyph.c_str(), scaleX, scaleY, 0.0,
                                                0.0, angle);
    if (scaleX == 1.0 && scaleY == 1.0) return DuZiz::DrawStringWithFont(int(x), int(y), glyph.c_str(), c, font, e);
    return DuZiz::DrawStringScaledWithFont(float(x), float(y), glyph.c_str(), c, font, e, 0, scaleX, scaleY);
}

// In software mode glyphs live in system memory and always fit.
int FontCacheable(int slot, int size, int edgeWidth, int smoothing) {
    int font = TextRendererFont(slot, size, edgeWidth, smoothing);
    if (font < 0 || DuZiz::IsFontHandleValid(font) == 0) return 0;
    if (DuZiz::IsGpuPath() && DuZiz::IsFontTextureCached(font) == 0) return 0;
    return 1;
}

int PackColour(int red, int green, int blue) { return int(DuZiz::PackScreenColor(red, green, blue)); }

// Stretched into the box, or turned about (x1, y1) at the box's scale.
void DrawImage(int graph, double x1, double y1, double x2, double y2, double angle) {
    if (angle == 0.0) {
        DuZiz::DrawGraphStretched(int(x1), int(y1), int(x2), int(y2), graph, 1);
        return;
    }
    int w = 0, h = 0;
    // The image's own size divides the box below, so a size of 0 has to stop here. A box 48 wide
    // for an image 24 wide gives a scale of 2.0.
    if (DuZiz::QueryGraphSize(graph, &w, &h) != 0 || w <= 0 || h <= 0) return;
    DuZiz::DrawGraphTransformed(int(x1), int(y1), 0, 0, graph, 1, 0, 0, (x2 - x1) / w, (y2 - y1) / h, angle);
}

// Inline images come from the engine's graphic cache, one piece each.
int LoadImage(const std::string& name) { return LoadGraphic(1, 1, 0, name) ? CachedGraphic(name) : 0; }

// The text settings of the basic game data: character spacing (byte 10)
// and the message and choice line spacing (bytes 11 and 12), all signed,
// and the sampling restored after unsmoothed icons and images (byte 18,
// the screen's texture filter).
void SetGameTextSettings(TextRenderer& r) {
    const std::vector<uint8_t>& bytes = g_BasicGameData.bytes;
    // Bytes above 127 are negative: 254 reads as -2. Data too short to hold the byte gives the
    // fallback.
    auto signedByte = [&](size_t i, int fallback) { return i < bytes.size() ? int(int8_t(bytes[i])) : fallback; };
    r.characterSpacing = signedByte(kCharacterSpacingByte, 0);
    r.messageLineSpacing = signedByte(kMessageLineSpacingByte, 6);
    r.choiceLineSpacing = signedByte(kChoiceLineSpacingByte, 6);
    r.defaultSampling = kSamplingByte < bytes.size() ? bytes[kSamplingByte] : 0;
}

} // namespace

int TextRendererFont(int slot, int size, int edgeWidth, int smoothing) {
    if (size <= 0) return -1;
    // Clamped before both calls below, so the font that is made and the font that is looked up
    // have the same edge width.
    edgeWidth = std::clamp(edgeWidth, 0, 9);
    EnsureFontHandle(slot, size, GetVariable(kFontThicknessVariable), edgeWidth, smoothing);
    const int font = FontHandleOf(slot, size, edgeWidth, smoothing);
    return font > 0 ? font : -1;
}

void ApplyGameTextSettings() {
    // Installing a renderer returns the one it replaces, which is how the current one is fetched
    // here. The default stands in until the second call, so no text may be drawn between the two.
    TextRenderer r = SetTextRenderer(DefaultTextRenderer());
    SetGameTextSettings(r);
    SetTextRenderer(r);
}

TextRenderer LibraryTextRenderer() {
    // Starting from the defaults keeps every entry not assigned below usable.
    TextRenderer r = DefaultTextRenderer();
    r.glyphWidth = FontWidth;
    r.drawGlyph = FontDraw;
    r.glyphCacheable = FontCacheable;
    r.packColour = PackColour;
    r.icon = IconOf;
    r.drawImage = DrawImage;
    r.loadImage = LoadImage;
    r.imageSize = [](int graph, int* w, int* h) { return DuZiz::QueryGraphSize(graph, w, h); };
    r.subImage = [](int x, int y, int w, int h, int graph) { return DuZiz::CreateSubGraph(x, y, w, h, graph); };
    r.deleteImage = [](int graph) { DuZiz::DeleteGraph(graph); };
    // Reads the counter at each call, unlike the settings below, which are fixed when the table is
    // built.
    r.frameCounter = [] { return StepFrameCounter; };
    r.setSampling = [](int mode) { DuZiz::SetTextureFilterMode(mode); };
    r.ensureFont = [](int slot, int size, int edgeWidth, int mode) {
        if (size > 0) EnsureFontHandle(slot, size, GetVariable(kFontThicknessVariable), edgeWidth, mode);
    };
    SetGameTextSettings(r);
    r.smoothing = g_EngineFontTable.smoothingKind;
    r.textScale = g_EngineFontTable.textScale;
    return r;
}
