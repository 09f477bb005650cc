// The font system's inner seams: the global state, the glyph cache, the
// glyph conversion, the platform rasteriser and the font-data reader call
// one another through these. Internal to src/font_input/font and its tests.
// Main thread only.
#pragma once
#include "font_input/font/font.h"

namespace DuZiz {

struct DefaultFontSettings {
    wchar_t faceName[256];
    int size, thickness, fontType, charsetIndex, edgeSize, italic, charSpacing;
    int lineSpacingValid, lineSpacing;
    // Set-before-start flags.
    int faceSet, sizeSet, thicknessSet, typeSet, charsetSet, edgeSet, italicSet, spacingSet;
    int charsetChanged;
};

struct FontSystemState {
    int started;
    FontCreateParams createDefaults;
    int antialiasDefault;          // never switched on in this program
    int defaultFont;               // library default font, -1 or 0 = none
    int userDefaultFont;           // 0 = none; nothing sets it
    int fallback;                  // 1 while the default font is the built-in fallback
    uint8_t* fallbackSheet;        // unpacked glyph sheet image
    int fallbackSheetSize;
    int fallbackGraphs[128];       // 0 = none
    uint32_t ideographicSpace;     // U+3000 in the wide format
    // Level tables.
    uint8_t bitCount[256];
    uint8_t level4To16[16];
    uint8_t level8To16[256];
    uint8_t level4To64[16];
};

extern DefaultFontSettings g_DefaultFontSettings;
extern FontSystemState g_FontSystem;
extern const uint8_t kLevel64To8[65];

// Supersampling factor of a font type: 1, 4, 8 or 16.
int FontSupersampling(int fontType);
inline bool FontHasEdge(int fontType) { return (fontType & 1) != 0; }
inline bool FontIsAntialiased(int fontType) { return (fontType & 2) != 0; }
// Code page of a charset index 0 to 7 (0xFFFF for 0 and outside).
int FontCharsetCodePage(int charsetIndex);
const wchar_t* FontTypeName(int fontType);
void BuildFontLevelTables();
// Makes the edge brush of an edge size above 4: a filled circle.
int MakeFontEdgeBrush(FontHandle* font);
int RegisterFallbackGlyphImage(FontHandle* font, int handle, const char* text, int graph);

// ---- Glyph cache ----
int CreateFontGlyphCache(const FontCreateParams* params, FontHandle* font, int async);
int RebuildLostFontTexture(FontHandle* font, int async);
int ResetGlyphCache(FontHandle* font);
int PrepareStringGlyphs(FontHandle* font, const wchar_t* text, int length, uint32_t* codes, uint32_t* selectors,
                        int* count);
GlyphCell* FindGlyph(FontHandle* font, uint32_t code, uint32_t selector, int images, FontHandle** supplier,
                     int* xOffset, int* yOffset);
GlyphCell* RenderGlyphsIntoCache(int count, const uint32_t* codes, const uint32_t* selectors, FontHandle* font);
int FlushGlyphCacheTexture(FontHandle* font);
int ExtendGlyphCacheDirtyRect(FontHandle* font, int left, int top, int right, int bottom);
int RemoveSubstituteFont(int font, int substitute);
// Takes a used cell out of the code table or the supplementary list.
void UnregisterGlyphCell(FontHandle* font, GlyphCell* cell);
void RegisterGlyphCell(FontHandle* font, GlyphCell* cell);

// ---- Glyph conversion ----
int StoreGlyphImage(FontHandle* font, GlyphCell* cell, uint32_t code, uint32_t selector, int blank, int sampleMode,
                    const uint8_t* bitmap, int width, int height, int pitch, int originX, int originY, int advance,
                    int update);

// ---- Platform rasteriser ----
int CreatePlatformFont(const FontCreateParams* params, FontHandle* font, int autoCharset);
int CreateGlyphDibSection(FontHandle* font);
int BeginGlyphRendering(FontHandle* font);
int RenderGlyphBitmap(FontHandle* font, GlyphCell* cell, uint32_t code, uint32_t selector);
int EndGlyphRendering(FontHandle* font);
int DeletePlatformFontObject(FontHandle* font);
int ReleasePlatformFont(FontHandle* font);
int FontCharsetToWindows(int charsetIndex);

struct FontEnumRequest {
    wchar_t* list;             // 64-unit entries, or null
    int count;
    int maxCount;              // 0 = no limit
    int japaneseOnly;
    int found;
    const wchar_t* faceFilter;
    int capacity;              // entries the list holds; it grows when `grow` is set
    int grow;
};
int EnumPlatformFontFaces(FontEnumRequest* request, int useCharset, int charsetIndex);

// ---- Font data ----
int SetupFontHandleFromFontData(const FontCreateParams* params, int handle, const void* image, int imageSize,
                                int edgeSize, int async);
int CreateBuiltinFallbackFont();
// The glyph of a font-data font, or null.
const uint8_t* FindFontDataGlyph(FontHandle* font, uint32_t code, uint32_t selector);
int RenderFontDataGlyph(FontHandle* font, GlyphCell* cell, const uint8_t* entry);
// Builds the fallback glyph sheet once; -1 when it cannot be allocated.
int BuildFallbackGlyphSheet();
void FreeFallbackGlyphSheet();

// ---- String core ----
struct StringCoreRequest {
    int draw;                  // 1 draw, else measure
    int x, y;
    float xf, yf;
    int intPosition;
    int scale;
    double scaleX, scaleY;
    int rotate;
    float centerX, centerY;
    double angle;
    const wchar_t* text;
    int length;
    uint32_t color, edgeColor;
    struct MEMIMG* dest;
    int clip[4];
    int transparent;
    FontHandle* font;
    int vertical;
    int* size;                 // null or two ints
    // Null, or four ints that receive the box (left, top, right, bottom)
    // that the glyph images of a horizontal string cover, relative to the
    // integer origin; (0, 0, 0, 0) when no glyph has an image. Glyphs reach
    // past the measured size: descenders below the line step, overhangs
    // left of the pen and right of the advance.
    int* ink;
};
int DrawOrMeasureStringCore(const StringCoreRequest& request);

} // namespace DuZiz
