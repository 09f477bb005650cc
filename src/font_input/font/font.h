// The font system: font handles (type 8, "Font"), the library default font
// with its settings and built-in fallback, the glyph cache of every font,
// the conversion of rendered glyphs into cache pixels, the Windows glyph
// rasteriser, font-data ("FNTF") images, and the layout, measuring and
// drawing of strings.
//
// Callers: graphics start-up and shut-down (InitFontSystem, TermFontSystem,
// RecreateAllFontHandles, the default-font setters before start), the
// engine's text renderer, error report and debug screens, the on-screen log
// and text input (the string functions), the screen-mode change (the
// default-font queries).
//
// Bad input: every function that takes a font handle validates it through
// the handle manager (-2 is the default font) and returns -1 (null for
// GetFontRecord, 0 for IsFontHandleValid) for anything else. Font-data
// images are checked field by field against their size before anything is
// read; a bad image fails the creation. Strings of any length are taken.
//
// Limits: 256 fonts at a time; 2,024 cached glyphs per font; 256 registered
// character images per font.
//
// Threading: main thread only. The glyph rendering context, the string
// work arrays and the text-drawing flag are shared globals without locks.
#pragma once
#include <cstdint>
#include "core/handle_manager.h"
#include "graphics/base_image.h"

namespace DuZiz {

// Font types: bit 0 edge, bit 1 antialiased, bits 4-5 supersampling.
enum FontType : int {
    ZO_ZAZEVERU_NORMAL = 0,
    ZO_ZAZEVERU_EDGE = 1,
    ZO_ZAZEVERU_ANTIALIASING = 2,
    ZO_ZAZEVERU_ANTIALIASING_EDGE = 3,
    ZO_ZAZEVERU_ANTIALIASING_4X4 = 18,
    ZO_ZAZEVERU_ANTIALIASING_EDGE_4X4 = 19,
    ZO_ZAZEVERU_ANTIALIASING_8X8 = 34,
    ZO_ZAZEVERU_ANTIALIASING_EDGE_8X8 = 35,
    ZO_ZAZEVERU_ANTIALIASING_16X16 = 50,
    ZO_ZAZEVERU_ANTIALIASING_EDGE_16X16 = 51,
};

constexpr int kDefaultFontHandle = -2;
constexpr int kMaxFontHandles = 256;
constexpr int kGlyphCellCount = 2025;            // the last one only carries the end mark
constexpr int kMaxGlyphCacheCells = 2024;
// Largest cache cell side a font may have: the largest texture side. A
// font with a larger cell (font data declare it in 16 bits) is refused.
constexpr int kMaxGlyphCacheCell = 8192;
constexpr int kSupplementaryGlyphMax = 1024;
constexpr int kMaxFontCharImages = 256;
constexpr int kMaxSubstituteFonts = 16;

struct FontCreateParams {
    int systemMemoryOnly;
    int no32BitCache;
    int cacheCharCount;      // 0 = sized automatically
    int cacheColorFlag;
    int noLeadingAdjustment;
};

#pragma pack(push, 1)
// The 64-byte block a font-data image carries with the same layout.
struct FontMetrics {
    uint16_t thickness;
    uint16_t size;
    uint16_t height;
    uint16_t gap;
    uint8_t italic;
    uint8_t reserved0;
    uint16_t cellSize;
    uint16_t charsetIndex;
    uint16_t charsetCodePage;  // 0xFFFF = none
    uint16_t ascent;
    uint16_t reserved1;
    uint32_t kerningPairCount;
    uint8_t reserved2[40];
};
#pragma pack(pop)
static_assert(sizeof(FontMetrics) == 64, "font-data images carry the metrics byte for byte");

struct GlyphCodeEntry;

struct GlyphCell {
    uint32_t code;
    uint32_t selector;         // 0 or U+E0100 .. U+E01EF
    uint8_t used;
    uint8_t image;             // 1: registered character image drawn from its graph
    int16_t xOffset;           // pen to the left edge of the image
    int16_t yOffset;           // top of the line to the top edge of the image
    int16_t advance;
    uint16_t width, height;
    int index;                 // cell number; the graph handle of a character image; -1 end mark
    int column, row;
    const int32_t* kerning;    // first entry of the font's table with this first character
    int kerningCount;
    GlyphCodeEntry* codeEntry;
};

struct GlyphCodeEntry {
    int cached;
    GlyphCell* cell;
};

struct SubstituteFont {
    int handle;
    int x, y;
};

// The platform font object (Windows GDI); opaque pointers keep <windows.h>
// out of this header.
struct CFont {
    int textOutPath;           // 1: glyphs are drawn as text into the DIB section
    void* dibSection;          // HBITMAP
    void* dibBits;
    int dibPitch;
    void* font;                // HFONT
    void* glyphSet;            // GLYPHSET
    void* glyphBuffer;
    int glyphBufferSize;
};

struct FontHandle {
    HandleHeader header;
    CFont* platform;
    int* deletedFlag;
    int fontData;
    uint8_t* fontDataBlock;
    int fontDataSize;
    uint8_t* fontDataHeader;
    uint8_t* fontDataGlyphs;
    uint8_t* fontDataBitmaps;
    int fontDataSampleMode;    // 0, 4 or 8
    const uint8_t** fontDataCodeTable;   // 65,536 glyph-entry pointers
    const uint8_t** fontDataWideList;
    uint8_t* fontDataScratch;
    int fontDataWideCount;
    GlyphCell cells[kGlyphCellCount];
    GlyphCodeEntry codeTable[65536];
    int supplementaryCount;
    GlyphCell* supplementary[kSupplementaryGlyphMax];
    int nextCell, cellCount;
    uint8_t* memCachePixels;
    int memCachePitch;
    int memCacheBits;
    int32_t* kerningTable;     // four ints per pair: first, second, amount, 0
    int charImageCount;
    GlyphCell charImages[kMaxFontCharImages];
    int substituteCount;
    SubstituteFont substitutes[kMaxSubstituteFonts];
    char faceNameChar[256];
    wchar_t faceName[256];
    FontMetrics metrics;
    int charCode;              // -1 = by charset
    int charSpacing;
    int lineSpacingSet;
    int lineSpacing;
    int fontType;
    int edgeSize;
    BaseImage edgeBrush;       // edge sizes above 4
    int cacheWidth, cacheHeight, cellsPerColumn;
    uint8_t* workBuffer;
    int workBufferSize;
    int cacheGraph, edgeGraph;
    int textureLost;
    BaseImage cacheImage;
    int cacheBitDepth;
    int cacheColorFlag;
    int textureWidth, textureHeight;
    float textureWidthRecip, textureHeightRecip;
    int dirty;
    int dirtyRect[4];
    int textureCache;
    CFont cfont;
};

// ---- Public functions ----
int CreateFontToHandle(const char* faceName, int size, int thickness, int fontType, int charsetIndex,
                       int edgeSize);
int DeleteFontHandle(int font);
int SetFontDeletedFlag(int font, int* flag);
int SetFontCharSpacing(int spacing, int font);
int SetFontLineSpacing(int spacing, int font);
int SetFontHandleCharCode(int codePage, int font);
int GetFontHandleCharCode(int font);
int RegisterFontCharImage(int font, const wchar_t* character, int graph, int xOffset, int yOffset, int advance);
int SetDefaultFontSize(int size);
int SetDefaultFontThickness(int thickness);
int SetDefaultFontType(int fontType);
int SetDefaultFontFace(const char* faceName, int charsetIndex);
int SetDefaultFontFaceWide(const wchar_t* faceName, int charsetIndex);
int SetDefaultFontCharSpacing(int spacing);
int SetDefaultFontParams(const wchar_t* faceName, int size, int thickness, int fontType, int charsetIndex,
                         int edgeSize, int italic);
int SetFontCacheCharCountTo170();
int CheckFontFaceExists(const char* faceName, int charsetIndex);
// `out` receives 64-byte char-format entries.
int EnumFontFaces(char* out, int maxCount, int japaneseOnly, int useCharset, int charsetIndex,
                  const char* faceFilter, int checkOnly);
// `out` receives 128-byte (64-unit) UTF-16 entries.
int EnumFontFacesOfCharset(wchar_t* out, int maxCount, const wchar_t* faceFilter, int charsetIndex);
int EnumFontFacesWide(wchar_t* out, int maxCount, int japaneseOnly, int useCharset, int charsetIndex,
                      const wchar_t* faceFilter, int checkOnly);
int ReinitializeFontsWithDefault();

// ---- Library functions ----
int InitFontSystem();
int TermFontSystem();
int RecreateAllFontHandles();
int ReinitializeFonts(int deleteOnly);
int CreateFontHandleWithParams(const FontCreateParams* params, const wchar_t* faceName, int size, int thickness,
                               int fontType, int charsetIndex, int edgeSize, int italic, int handle, int async);
int CreateFontHandleWide(const wchar_t* faceName, int size, int thickness, int fontType, int charsetIndex,
                         int edgeSize);
int CreateFontHandleFromFontData(const FontCreateParams* params, const void* image, int imageSize, int edgeSize,
                                 int handle, int async);
FontHandle* GetFontRecord(int font);
int SetupDefaultFont();
int InitFontCreateParams(FontCreateParams* params);
int IsFontSystemStarted();

// ---- String layout and drawing ----
extern int StringDrawingFlag;   // 1 while the string core runs

int GetStringWidthDefaultFont(const char* text, int length);
int GetStringWidthWithFont(const char* text, int length, int font);
int GetWideStringWidthWithFont(const wchar_t* text, int count, int font);
int DrawStringDefaultFont(int x, int y, const char* text, uint32_t color, uint32_t edgeColor);
int DrawStringWithFont(int x, int y, const char* text, uint32_t color, int font, uint32_t edgeColor);
int DrawWideStringWithFont(int x, int y, const wchar_t* text, int length, uint32_t color, int font,
                           uint32_t edgeColor);
int DrawFormatStringDefaultFont(int x, int y, uint32_t color, const char* format, ...);
int DrawStringScaledWithFont(float x, float y, const char* text, uint32_t color, int font, uint32_t edgeColor,
                             int reserved, double scaleX, double scaleY);
int DrawWideStringScaledWithFont(float x, float y, const wchar_t* text, int length, uint32_t color, int font,
                                 uint32_t edgeColor, double scaleX, double scaleY);
int DrawStringRotatedWithFont(int x, int y, uint32_t color, int font, uint32_t edgeColor, int reserved,
                              const char* text, double scaleX, double scaleY, double centerX, double centerY,
                              double angle);
int DrawWideStringRotatedWithFont(int x, int y, uint32_t color, int font, uint32_t edgeColor,
                                  const wchar_t* text, int length, double scaleX, double scaleY,
                                  double centerX, double centerY, double angle);
// `faceName` receives the whole face field: kFontFaceNameLength wide
// characters, terminator included.
constexpr int kFontFaceNameLength = 256;
int GetDefaultFontParams(wchar_t* faceName, int* size, int* thickness, int* fontType, int* charsetIndex,
                         int* edgeSize, int* italic);
int QueryDefaultFontHandle();
int IsFontTextureCached(int font);
int IsFontHandleValid(int font);
int GetFontHandleSize(int font);
int GetDefaultFontCharSpacing();

} // namespace DuZiz
