#include "engine/picture/text_renderer.h"
#include "font_input/font/font.h"
#include "graphics/base_image.h"
#include "graphics/graphics_system_state.h"
#include <algorithm>
#include <map>
#include <string>
#include <tuple>

namespace {

using FontKey = std::tuple<int, int, int, int>;
std::map<FontKey, int> g_fonts;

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

} // namespace

int TextRendererFont(int slot, int size, int edgeWidth, int smoothing) {
    if (size <= 0) return -1;
    edgeWidth = std::clamp(edgeWidth, 0, 9);
    const int kind = smoothing != 0 ? 1 : 0;
    const FontKey key{slot, size, edgeWidth, kind};
    auto found = g_fonts.find(key);
    if (found != g_fonts.end() && DuZiz::IsFontHandleValid(found->second) == 1) return found->second;
    wchar_t face[256] = {};
    int defaultSize = 0, thickness = -1, type = 0, charset = -1, edge = 0, italic = 0;
    if (DuZiz::GetDefaultFontParams(face, &defaultSize, &thickness, &type, &charset, &edge, &italic) < 0) return -1;
    int fontType = (kind ? DuZiz::ZO_ZAZEVERU_ANTIALIASING : DuZiz::ZO_ZAZEVERU_NORMAL) | (edgeWidth > 0 ? 1 : 0);
    int font = DuZiz::CreateFontHandleWide(face, size, thickness, fontType, -1, edgeWidth > 0 ? edgeWidth : -1);
    if (font < 0) {
        g_fonts.erase(key);
        return -1;
    }
    g_fonts[key] = font;
    return font;
}

void ReleaseTextRendererFonts() {
    for (const auto& entry : g_fonts)
        if (DuZiz::IsFontHandleValid(entry.second) == 1) DuZiz::DeleteFontHandle(entry.second);
    g_fonts.clear();
}

TextRenderer LibraryTextRenderer() {
    TextRenderer r = DefaultTextRenderer();
    r.glyphWidth = FontWidth;
    r.drawGlyph = FontDraw;
    r.glyphCacheable = FontCacheable;
    r.packColour = PackColour;
    return r;
}
