// Font handles: the font system's start and end, creation from a face name,
// the library default font and its settings, per-font settings, character
// images, face enumeration, re-creation after a lost device and the dump.
#include "font_input/font/font_internal.h"
#include "core/char_code.h"
#include "core/log.h"
#include "core/tracked_memory.h"
#include "core/window.h"
#include "core/window_neighbours.h"
#include "graphics/base_image_ops.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include <cstring>
#include <utility>
#include <cwchar>

namespace DuZiz {

// The members ending in Set record what was chosen before InitFontSystem runs, so that it fills in
// defaults only for the rest.
DefaultFontSettings g_DefaultFontSettings;
FontSystemState g_FontSystem = {0, {0, 0, 0, 0, 0}, 0, -1, 0, 0};

namespace {

const char kSource[] = "ViDodu";

// The destination must hold 256 units: at most 255 are copied, and the terminator always follows.
// A null source gives an empty name.
void CopyFace(wchar_t* dst, const wchar_t* src) {
    int i = 0;
    if (src)
        for (; i < 255 && src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
}

// Char format to wide format; a local buffer of 512 units when it fits.
class WideText {
public:
    // A null text leaves get() null with failed() false, so "no name given" and "no memory" stay
    // distinguishable; callers must ask failed() first.
    explicit WideText(const char* text) {
        if (text == nullptr) return;
        int len = int(std::strlen(text));
        // With the 16 spare units, a text of 496 bytes still fits the local buffer and one of 497
        // goes to the heap.
        int units = len + 16;
        wide_ = local_;
        if (units > 512) {
            heap_ = static_cast<wchar_t*>(TrackedAlloc(size_t(units) * sizeof(wchar_t), kSource, __LINE__));
            if (heap_ == nullptr) {
                failed_ = true;
                wide_ = nullptr;
                return;
            }
            wide_ = heap_;
        }
        ConvertCharCodeString(GetCharEncoding(), wide_, uint32_t(units * sizeof(wchar_t)), GetWideEncoding(), text,
                              -1);
    }
    // The pointer from get() ends with the object, so the object has to outlive the call that uses
    // it.
    ~WideText() { TrackedFree(heap_); }
    const wchar_t* get() const { return wide_; }
    bool failed() const { return failed_; }

private:
    wchar_t local_[512];
    wchar_t* heap_ = nullptr;
    wchar_t* wide_ = nullptr;
    bool failed_ = false;
};

int InitFontHandleCallback(HandleHeader* header) {
    auto* f = reinterpret_cast<FontHandle*>(header);
    // The platform data sits inside the record itself, so a record must not be moved or copied
    // bytewise to another place.
    f->platform = &f->cfont;
    // TermFontHandleCallback deletes graphs whose handle is not -1; a zero left here would be
    // taken for a graph.
    f->cacheGraph = -1;
    f->edgeGraph = -1;
    return 0;
}

int TermFontHandleCallback(HandleHeader* header) {
    auto* f = reinterpret_cast<FontHandle*>(header);
    ReleasePlatformFont(f);
    TrackedFree(f->memCachePixels);
    f->memCachePixels = nullptr;
    TrackedFree(f->workBuffer);
    f->workBuffer = nullptr;
    if (f->cacheGraph != -1) DeleteGraph(f->cacheGraph);
    if (f->edgeGraph != -1) DeleteGraph(f->edgeGraph);
    f->cacheGraph = f->edgeGraph = -1;
    if (f->cacheImage.pixels) FreeBaseImage(&f->cacheImage);
    // A font-data font's kerning table is a pointer into fontDataBlock and goes with the block;
    // only other fonts own a separate table.
    if (!f->fontData) TrackedFree(f->kerningTable);
    f->kerningTable = nullptr;
    TrackedFree(f->fontDataBlock);
    f->fontDataBlock = nullptr;
    if (f->edgeBrush.pixels) FreeBaseImage(&f->edgeBrush);
    // The int belongs to whoever called SetFontDeletedFlag, and it has to stay valid for as long
    // as the font holds its address.
    if (f->deletedFlag) *f->deletedFlag = 1;
    return 0;
}

int LogFontHandleInfo(HandleHeader* header) {
    auto* f = reinterpret_cast<FontHandle*>(header);
    const wchar_t* type = FontTypeName(f->fontType);
    if (f->fontData)
        AddLogLineFormatNative(L"Handle:0x%08x IsFontFile:true  FontName:%s FontType:%s Size:%d Thickness:%d Height:%d",
                               f->header.handle, reinterpret_cast<const wchar_t*>(f->fontDataHeader + 24), type,
                               f->metrics.size, f->metrics.thickness, f->metrics.height);
    else
        AddLogLineFormatNative(L"Handle:0x%08x IsFontFile:false FontName:%s FontType:%s Size:%d Thickness:%d Height:%d",
                               f->header.handle, f->faceName, type, f->metrics.size, f->metrics.thickness,
                               f->metrics.height);
    return 0;
}

// Takes real handles only: unlike GetFontRecord it does not resolve kDefaultFontHandle. The type
// bits are compared first so that another kind of handle is never read as a font, and a handle
// still loading is waited for.
FontHandle* RecordOf(int handle) {
    if (handle < 0 || ((handle >> kHandleTypeShift) & 31) != kHandleTypeFont) return nullptr;
    if (IsHandleLoading(handle) > 0) WaitHandleLoadDone(handle);
    return reinterpret_cast<FontHandle*>(GetHandleObject(handle));
}

// Mirrors the type rules of SetupFontHandle so that SetupDefaultFont can predict the result. With
// the antialiasing default on, only the edge bit survives: 18 becomes 2 and 19 becomes 3.
int ApplyTypeDefault(int type) {
    if (type < 0) return g_FontSystem.antialiasDefault ? 2 : 0;
    if (g_FontSystem.antialiasDefault) return (type & 1) | 2;
    return type;
}

// Fills a fresh record, then makes the edge brush, the platform font and the glyph cache in that
// order. Negative size, thickness and edge become 16, 6 and 1. On -1 the caller deletes the
// handle, which CreateFontHandleWithParams does.
int SetupFontHandle(const FontCreateParams* params, int handle, const wchar_t* face, int size, int thickness,
                    int type, int charsetIndex, int edgeSize, int italic) {
    if (type < 0) type = g_FontSystem.antialiasDefault ? 2 : 0;
    if (size < 0) size = 16;
    if (thickness < 0) thickness = 6;
    if (edgeSize < 0) edgeSize = 1;
    int autoCharset = 0;
    // An index outside 0 to 7 means automatic: the index comes from the system, but the code page
    // is stored as 0xFFFF, which makes GetFontHandleCharCode fall back to the char encoding.
    if (charsetIndex < 0 || charsetIndex > 7) {
        charsetIndex = GetFontCharsetId();
        autoCharset = 1;
    }
    int codePage = autoCharset ? 0xFFFF : FontCharsetCodePage(charsetIndex);
    if (g_FontSystem.antialiasDefault) type = (type & 1) | 2;
    FontHandle* f = RecordOf(handle);
    if (f == nullptr) return -1;
    // An 8-bit screen gets no antialiasing, and only the edge bit is kept: 2, 18, 34 and 50 become
    // 0, their edged partners 1. TypeAsMade repeats this rule and must change with it.
    if (GetScreenColorBits() == 8 && (type & 2)) type &= 1;
    // Kept in 16 bits, so 65552 is stored as 16; SetupDefaultFont narrows its setting the same way
    // before comparing.
    f->metrics.size = uint16_t(size);
    f->metrics.thickness = uint16_t(thickness);
    f->metrics.italic = uint8_t(italic ? 1 : 0);
    f->fontType = type;
    f->metrics.charsetIndex = uint16_t(charsetIndex);
    f->metrics.charsetCodePage = uint16_t(codePage);
    // Even types have no edge, so whatever edge size was passed is dropped for them.
    f->edgeSize = (type & 1) ? edgeSize : 0;
    f->charSpacing = 0;
    f->lineSpacingSet = 0;
    f->lineSpacing = 0;
    f->charCode = -1;
    f->deletedFlag = nullptr;
    f->fontData = 0;
    CopyFace(f->faceName, face);
    // The brush is made only for edges of 5 and more.
    if (f->edgeSize > 4 && MakeFontEdgeBrush(f) < 0) return -1;
    if (CreatePlatformFont(params, f, autoCharset) < 0) return -1;
    ConvertCharCodeString(GetWideEncoding(), f->faceNameChar, sizeof f->faceNameChar, GetCharEncoding(),
                          f->faceName, -1);
    if (CreateFontGlyphCache(params, f, 0) < 0) {
        DeletePlatformFontObject(f);
        return -1;
    }
    return 0;
}

// The type a font of `type` ends up with: an 8-bit screen and a face
// without outlines (its glyphs drawn as text) take the antialiasing away.
// The default font compares its settings with this, or such a font would
// be made anew at every use of the default font.
int TypeAsMade(int type, const FontHandle* f) {
    if (GetScreenColorBits() == 8 && (type & 2)) return type & 1;
    // Font-data fonts are left out, since their type comes from the image and not from how the
    // platform draws.
    if (!f->fontData && f->platform && f->platform->textOutPath) {
        switch (type) {
        case 2: case 18: case 34: case 50: return 0;
        case 3: case 19: case 35: case 51: return 1;
        default: break;
        }
    }
    return type;
}

// The flags are merged with OR, so a setter that passes 0 for a setting does not undo an earlier
// choice of it.
void MarkDefaultSettingsSetBeforeStart(int face, int type, int size, int thickness, int charset, int edge,
                                       int italic) {
    DefaultFontSettings& d = g_DefaultFontSettings;
    d.faceSet |= face;
    d.typeSet |= type;
    d.sizeSet |= size;
    d.thicknessSet |= thickness;
    d.charsetSet |= charset;
    d.edgeSet |= edge;
    d.italicSet |= italic;
}

} // namespace

// Factor per axis, matching the 4X4, 8X8 and 16X16 type names; edged and plain types share it, and
// types 0 to 3 give 1.
int FontSupersampling(int fontType) {
    switch (fontType) {
    case 18: case 19: return 4;
    case 34: case 35: return 8;
    case 50: case 51: return 16;
    default: return 1;
    }
}

// Index 0 and indexes out of range both give 0xFFFF, which GetFontHandleCharCode reads as "no code
// page of its own".
int FontCharsetCodePage(int charsetIndex) {
    static const int kPages[8] = {0xFFFF, 932, 949, 950, 936, 1252, 32764, 65001};
    return charsetIndex >= 0 && charsetIndex < 8 ? kPages[charsetIndex] : 0xFFFF;
}

const wchar_t* FontTypeName(int fontType) {
    switch (fontType) {
    case 0: return L"ZO_ZAZEVERU_NORMAL";
    case 1: return L"ZO_ZAZEVERU_EDGE";
    case 2: return L"ZO_ZAZEVERU_ANTIALIASING";
    case 3: return L"ZO_ZAZEVERU_ANTIALIASING_EDGE";
    case 18: return L"ZO_ZAZEVERU_ANTIALIASING_4X4";
    case 19: return L"ZO_ZAZEVERU_ANTIALIASING_EDGE_4X4";
    case 34: return L"ZO_ZAZEVERU_ANTIALIASING_8X8";
    case 35: return L"ZO_ZAZEVERU_ANTIALIASING_EDGE_8X8";
    case 50: return L"ZO_ZAZEVERU_ANTIALIASING_16X16";
    case 51: return L"ZO_ZAZEVERU_ANTIALIASING_EDGE_16X16";
    default: return L"Null";
    }
}

// Expects a record without a brush, because the allocation overwrites the old one. An edge of 5
// gives an 11 x 11 image with a circle of radius 5 around pixel (5, 5), so the centre falls on a
// whole pixel.
int MakeFontEdgeBrush(FontHandle* f) {
    int e = f->edgeSize;
    if (AllocBaseImagePalette8(2 * e + 1, 2 * e + 1, &f->edgeBrush) < 0) return -1;
    std::memset(f->edgeBrush.format.palette, 0, sizeof f->edgeBrush.format.palette);
    f->edgeBrush.format.palette[1][0] = f->edgeBrush.format.palette[1][1] = f->edgeBrush.format.palette[1][2] = 255;
    // Pixels outside the circle must hold index 0, and the drawing call is given only the circle.
    std::memset(f->edgeBrush.pixels, 0, size_t(f->edgeBrush.pitch) * f->edgeBrush.height);
    DrawBaseImageCircle(&f->edgeBrush, e, e, e);
    return 0;
}

int IsFontSystemStarted() { return g_FontSystem.started; }

// Hands out a copy, so callers can alter their parameters without touching the shared defaults.
int InitFontCreateParams(FontCreateParams* params) {
    *params = g_FontSystem.createDefaults;
    return 0;
}

int InitFontSystem() {
    if (g_FontSystem.started) return -1;
    g_FontSystem.started = 1;
    if (RegisterHandleType(kHandleTypeFont, sizeof(FontHandle), kMaxFontHandles, InitFontHandleCallback,
                           TermFontHandleCallback, LogFontHandleInfo, L"Font") < 0) {
        // The started mark was set ahead of the registration and is taken back, so that a later
        // call can try again.
        g_FontSystem.started = 0;
        return -1;
    }
    uint16_t wide[4] = {};
    const uint16_t space = 0x3000;
    // The space is converted once here and kept as a single unit in the wide encoding in use.
    ConvertCharCodeString(kEncodingUtf16Le, wide, sizeof wide, GetWideEncoding(), &space, 1);
    g_FontSystem.ideographicSpace = wide[0];

    DefaultFontSettings& d = g_DefaultFontSettings;
    if (!d.faceSet) d.faceName[0] = 0;
    if (!d.typeSet) d.fontType = g_FontSystem.antialiasDefault ? 2 : 0;
    if (!d.sizeSet) d.size = 16;
    if (!d.thicknessSet) d.thickness = 6;
    // The raised charsetChanged outlives ReinitializeFonts, so the first SetupDefaultFont makes
    // the font once more and then clears it.
    if (!d.charsetSet) {
        d.charsetIndex = GetFontCharsetId();
        d.charsetChanged = 1;
    }
    if (!d.edgeSet) d.edgeSize = 1;
    if (!d.italicSet) d.italic = 0;
    if (!d.spacingSet) d.charSpacing = 0;
    d.lineSpacingValid = 0;
    // The marks count for one start only. Setters called while the system runs do not raise them,
    // so after TermFontSystem and a new start those settings are back at their defaults.
    d.faceSet = d.typeSet = d.sizeSet = d.thicknessSet = d.charsetSet = d.edgeSet = d.italicSet = d.spacingSet = 0;
    BuildFontLevelTables();
    // Must come after the registration above, since it creates a handle of the font type.
    ReinitializeFonts(0);
    return 0;
}

int TermFontSystem() {
    if (!g_FontSystem.started) return -1;
    // Fonts are deleted while their handle type is still registered and before the fallback graphs
    // their character images may refer to.
    ReinitializeFonts(1);
    UnregisterHandleType(kHandleTypeFont);
    FreeFallbackGlyphSheet();
    // The first graph stands for the whole set, because all 128 are made and recorded together.
    if (g_FontSystem.fallbackGraphs[0] > 0) {
        for (int& g : g_FontSystem.fallbackGraphs) {
            if (g > 0) DeleteGraph(g);
            g = 0;
        }
    }
    g_FontSystem.defaultFont = -1;
    g_FontSystem.fallback = 0;
    g_FontSystem.started = 0;
    return 0;
}

// Deletes every font and, unless deleteOnly is set, makes a new default font. The old default
// font's values are copied to locals first because its record goes with the others. Other fonts
// are not brought back; RecreateAllFontHandles does that.
int ReinitializeFonts(int deleteOnly) {
    AddLogLine(L"フォントの初期化を行います\n");
    IncreaseLogIndent();
    wchar_t face[256];
    int size = 0, thickness = 0, type = 0, charset = 0, edge = 0, italic = 0;
    bool had = false;
    // The built-in fallback only stands in for a default font that could
    // not be made: its face and metrics are no settings to make one from.
    if (FontHandle* f = g_FontSystem.defaultFont > 0 && !g_FontSystem.fallback ? RecordOf(g_FontSystem.defaultFont)
                                                                               : nullptr) {
        had = true;
        CopyFace(face, f->faceName);
        size = f->metrics.size;
        thickness = f->metrics.thickness;
        type = f->fontType;
        charset = f->metrics.charsetIndex;
        edge = f->edgeSize;
        italic = f->metrics.italic;
    }
    DeleteAllHandlesOfType(kHandleTypeFont, nullptr);
    g_FontSystem.defaultFont = -1;
    // The fallback went with the other fonts; the next use of the default
    // font makes it again if the font below cannot be made.
    g_FontSystem.fallback = 0;
    if (!deleteOnly) {
        FontCreateParams p;
        InitFontCreateParams(&p);
        const DefaultFontSettings& d = g_DefaultFontSettings;
        // Values of the previous default font take precedence over the stored settings. Without
        // such a font, as at the start or while the fallback stands in, the stored settings are
        // used.
        int h = had ? CreateFontHandleWithParams(&p, face, size, thickness, type, charset, edge, italic, -1, 0)
                    : CreateFontHandleWithParams(&p, d.faceName, d.size, d.thickness, d.fontType, d.charsetIndex,
                                                 d.edgeSize, d.italic, -1, 0);
        g_FontSystem.defaultFont = h;
        if (h > 0) SetHandleDeleteMarker(h, &g_FontSystem.defaultFont);
    }
    DecreaseLogIndent();
    AddLogLine(L"フォントの初期化は正常に終了しました\n");
    return 0;
}

int ReinitializeFontsWithDefault() {
    ReinitializeFonts(0);
    return 0;
}

// Either returns a fully set up handle or leaves none behind. A handle of -1 takes a new one;
// RecreateAllFontHandles passes an old value here to ask for it again.
int CreateFontHandleWithParams(const FontCreateParams* params, const wchar_t* faceName, int size, int thickness,
                               int fontType, int charsetIndex, int edgeSize, int italic, int handle, int async) {
    // Holds creation back while the window is inactive, except during its activation.
    if (!g_WindowState.active && !g_WindowState.activationInProgress) WaitWhileInactive();
    int h = CreateHandle(kHandleTypeFont, 0, handle);
    if (h < 0) return -1;
    // Fonts are always set up at once: nothing in this program asks for an
    // asynchronous creation.
    if (SetupFontHandle(params, h, faceName, size, thickness, fontType, charsetIndex, edgeSize, italic) == 0)
        return h;
    DeleteHandle(h, 0, 0);
    return -1;
}

int CreateFontHandleWide(const wchar_t* faceName, int size, int thickness, int fontType, int charsetIndex,
                         int edgeSize) {
    FontCreateParams p;
    InitFontCreateParams(&p);
    return CreateFontHandleWithParams(&p, faceName, size, thickness, fontType, charsetIndex, edgeSize, 0, -1, 0);
}

// A null face name passes through as null, and CopyFace later turns it into an empty name.
int CreateFontToHandle(const char* faceName, int size, int thickness, int fontType, int charsetIndex,
                       int edgeSize) {
    WideText face(faceName);
    if (face.failed()) return -1;
    return CreateFontHandleWide(face.get(), size, thickness, fontType, charsetIndex, edgeSize);
}

int DeleteFontHandle(int font) {
    // RecordOf is used on purpose over GetFontRecord, which would resolve kDefaultFontHandle and
    // might even create a default font just for this call.
    if (RecordOf(font) == nullptr) return -1;
    return DeleteHandle(font, 0, 0);
}

// Resolves kDefaultFontHandle to the user's default font if one is set, else to the library's. The
// second path runs SetupDefaultFont, which may delete and remake that font, so a record pointer
// fetched earlier for the default font must not be used after this call.
FontHandle* GetFontRecord(int font) {
    if (font == kDefaultFontHandle) {
        if (g_FontSystem.userDefaultFont > 0) {
            font = g_FontSystem.userDefaultFont;
        } else {
            SetupDefaultFont();
            font = g_FontSystem.defaultFont;
        }
    }
    return RecordOf(font);
}

// Clears the flag now, and TermFontHandleCallback sets it to 1. Setup resets the pointer, so a
// re-created font no longer reports to it; passing null detaches it by hand.
int SetFontDeletedFlag(int font, int* flag) {
    FontHandle* f = GetFontRecord(font);
    if (f == nullptr) return -1;
    f->deletedFlag = flag;
    if (flag) *flag = 0;
    return 0;
}

int SetFontCharSpacing(int spacing, int font) {
    FontHandle* f = GetFontRecord(font);
    if (f == nullptr) return -1;
    f->charSpacing = spacing;
    return 0;
}

int SetFontLineSpacing(int spacing, int font) {
    FontHandle* f = GetFontRecord(font);
    if (f == nullptr) return -1;
    f->lineSpacing = spacing;
    // Zero is a valid spacing, so a separate mark tells a chosen 0 from none chosen;
    // RecreateAllFontHandles restores the value only when it is set.
    f->lineSpacingSet = 1;
    return 0;
}

int SetFontHandleCharCode(int codePage, int font) {
    FontHandle* f = GetFontRecord(font);
    if (f == nullptr) return -1;
    // A negative code page removes the override, and GetFontHandleCharCode then decides from the
    // charset.
    f->charCode = codePage;
    return 0;
}

// Tries three sources in turn: the code page set on the font, the one of its charset, and the char
// encoding. A font made with charset 2 and no override gives 949.
int GetFontHandleCharCode(int font) {
    FontHandle* f = RecordOf(font);
    if (f == nullptr) return -1;
    if (f->charCode >= 0) return f->charCode;
    if (f->metrics.charsetCodePage != 0xFFFF) return f->metrics.charsetCodePage;
    return GetCharEncoding();
}

// Gives one character of a font a graph as its picture. The graph stays the caller's: the font's
// end callback does not delete it, so it must live as long as the font draws with it.
int RegisterFontCharImage(int font, const wchar_t* character, int graph, int xOffset, int yOffset, int advance) {
    FontHandle* f = GetFontRecord(font);
    if (f == nullptr || character == nullptr) return -1;
    int bytes = 0;
    uint32_t code = DecodeCharCode(character, GetWideEncoding(), &bytes);
    GlyphCell* cell = nullptr;
    // A code registered before is replaced in its own cell, so a full table refuses new codes but
    // still accepts changes to known ones.
    for (int i = 0; i < f->charImageCount; ++i)
        if (f->charImages[i].code == code) cell = &f->charImages[i];
    if (cell == nullptr) {
        if (f->charImageCount >= kMaxFontCharImages) return -1;
        cell = &f->charImages[f->charImageCount++];
    }
    // Starting from 0 keeps the stored size defined if the query fills in nothing.
    int w = 0, h = 0;
    QueryGraphSize(graph, &w, &h);
    *cell = GlyphCell{};
    cell->code = code;
    cell->xOffset = int16_t(xOffset);
    cell->yOffset = int16_t(yOffset);
    cell->advance = int16_t(advance);
    cell->used = 1;
    cell->image = 1;
    cell->width = uint16_t(w);
    cell->height = uint16_t(h);
    // For a cell marked as image, the index is the graph handle.
    cell->index = graph;
    return 0;
}

// Works from char text in the font's own code page, which is why the handle's char code is asked
// for first. The advance of 8 equals the cell width of the sheet.
int RegisterFallbackGlyphImage(FontHandle*, int handle, const char* text, int graph) {
    wchar_t local[504];
    int from = GetFontHandleCharCode(handle);
    if (from < 0) return -1;
    ConvertCharCodeString(from, local, sizeof local, GetWideEncoding(), text, -1);
    return RegisterFontCharImage(handle, local, graph, 0, 0, 8);
}

namespace {

// Registers the 128 glyphs of the built-in sheet as the character images
// of the fallback font `h`.
void RegisterFallbackGlyphs(int h) {
    // Without the sheet's graphs there is nothing to register; the first entry is tested for the
    // whole set.
    if (h <= 0 || g_FontSystem.fallbackGraphs[0] <= 0) return;
    FontHandle* fb = RecordOf(h);
    for (int c = 0; c < 128; ++c) {
        char text[2] = {char(c), 0};
        if (c == 0) {
            // The terminator cannot travel as text: register code 0 directly.
            wchar_t zero[2] = {0, 0};
            RegisterFontCharImage(h, zero, g_FontSystem.fallbackGraphs[0], 0, 0, 8);
            continue;
        }
        RegisterFallbackGlyphImage(fb, h, text, g_FontSystem.fallbackGraphs[c]);
    }
}

} // namespace

// Keeps the present default font if it still matches the settings, else replaces it, and falls
// back to the built-in font when creation fails. The result is 0 with the fallback too, so callers
// cannot tell from it which font they got.
int SetupDefaultFont() {
    // Before the font system starts there is no font type to create into.
    if (!g_FontSystem.started) return -1;
    DefaultFontSettings& d = g_DefaultFontSettings;
    // These four values serve the comparison; creation below gets the raw type, and
    // SetupFontHandle applies the same rules to it. They must therefore predict exactly what the
    // record will hold.
    int type = ApplyTypeDefault(d.fontType);
    int edge = (d.fontType >= 0 ? d.fontType : type) & 1 ? (d.edgeSize < 0 ? 1 : d.edgeSize) : 0;
    int size = d.size < 0 ? 16 : d.size;
    int thickness = d.thickness < 0 ? 6 : d.thickness;
    FontHandle* f = g_FontSystem.defaultFont > 0 ? RecordOf(g_FontSystem.defaultFont) : nullptr;
    if (f != nullptr) {
        if (g_FontSystem.fallback) {
            // The fallback stays while its graphs exist, so a font that cannot be made is not
            // tried again at every use.
            if (g_FontSystem.fallbackGraphs[0] > 0) return 0;
        } else {
            // An empty face setting accepts whatever face the font carries.
            bool sameFace = d.faceName[0] == 0 || std::wcscmp(d.faceName, f->faceName) == 0;
            // Size and thickness compare as the font keeps them, in 16 bits:
            // a larger setting would otherwise never match its own font.
            if (sameFace && TypeAsMade(type, f) == f->fontType && uint16_t(size) == f->metrics.size &&
                uint16_t(thickness) == f->metrics.thickness &&
                !d.charsetChanged && (!(type & 1) || edge == f->edgeSize) && (d.italic ? 1 : 0) == f->metrics.italic)
                return 0;
        }
        // After this the record pointer f is dead; the new font is built from the settings alone.
        DeleteHandle(g_FontSystem.defaultFont, 0, 0);
    }
    g_FontSystem.defaultFont = -1;
    FontCreateParams p;
    InitFontCreateParams(&p);
    int h = CreateFontHandleWithParams(&p, d.faceName, size, thickness, d.fontType, d.charsetIndex,
                                       (d.fontType & 1) ? d.edgeSize : -1, d.italic, -1, 0);
    // Cleared on failure as well, as the change has now been tried.
    d.charsetChanged = 0;
    if (h > 0) {
        g_FontSystem.fallback = 0;
        g_FontSystem.defaultFont = h;
        // SetupFontHandle zeroes the spacings, so the default settings have to be put back on each
        // new font.
        SetFontCharSpacing(d.charSpacing, h);
        if (d.lineSpacingValid) SetFontLineSpacing(d.lineSpacing, h);
    } else {
        h = CreateBuiltinFallbackFont();
        g_FontSystem.defaultFont = h;
        if (BuildFallbackGlyphSheet() < 0) return -1;
        if (g_FontSystem.fallbackGraphs[0] <= 0) {
            int r = 0, g = 0, b = 0;
            // The key colour and the deletable setting are shared by all graph creation, so both
            // are saved here and put back after the sheet is cut up. Magenta is the sheet's
            // transparent colour.
            GetKeyColor(&r, &g, &b);
            int deletable = GetNewGraphsDeletable();
            SetKeyColor(255, 0, 255);
            SetNewGraphsDeletable(0);
            int graphs[128];
            // The graphs are recorded only if all went well; otherwise the entries stay unset and
            // RegisterFallbackGlyphs does nothing.
            if (MakeDivGraphFromMemoryImage(g_FontSystem.fallbackSheet, g_FontSystem.fallbackSheetSize, graphs) >= 0) {
                for (int i = 0; i < 128; ++i) {
                    g_FontSystem.fallbackGraphs[i] = graphs[i];
                    SetHandleDeleteMarker(graphs[i], &g_FontSystem.fallbackGraphs[i]);
                }
            }
            SetKeyColor(r, g, b);
            SetNewGraphsDeletable(deletable);
        }
        // Character images live in the font's record, so each new fallback font needs them
        // registered, even when the graphs were kept from an earlier one.
        RegisterFallbackGlyphs(h);
        g_FontSystem.fallback = 1;
    }
    if (h > 0) SetHandleDeleteMarker(h, &g_FontSystem.defaultFont);
    return 0;
}

// While the system runs, the new value takes effect at once; before the start it is only marked
// for InitFontSystem. The result of SetupDefaultFont is dropped, so the setter returns 0 in both
// cases.
int SetDefaultFontSize(int size) {
    g_DefaultFontSettings.size = size == -1 ? 16 : size;
    if (g_FontSystem.started) return SetupDefaultFont(), 0;
    g_DefaultFontSettings.sizeSet = 1;
    return 0;
}

int SetDefaultFontThickness(int thickness) {
    g_DefaultFontSettings.thickness = thickness == -1 ? 6 : thickness;
    if (g_FontSystem.started) return SetupDefaultFont(), 0;
    g_DefaultFontSettings.thicknessSet = 1;
    return 0;
}

int SetDefaultFontType(int fontType) {
    // A negative type is stored as it is and resolved when the font is made, so it follows the
    // antialiasing default of that moment.
    g_DefaultFontSettings.fontType = fontType;
    if (g_FontSystem.started) return SetupDefaultFont(), 0;
    g_DefaultFontSettings.typeSet = 1;
    return 0;
}

int SetDefaultFontFaceWide(const wchar_t* faceName, int charsetIndex) {
    DefaultFontSettings& d = g_DefaultFontSettings;
    CopyFace(d.faceName, faceName);
    // A change is flagged instead of compared later, because the font stores a resolved index: a
    // setting of -1 would never equal what its own font holds.
    if (charsetIndex != d.charsetIndex) d.charsetChanged = 1;
    d.charsetIndex = charsetIndex;
    if (g_FontSystem.started) return SetupDefaultFont(), 0;
    MarkDefaultSettingsSetBeforeStart(1, 0, 0, 0, 1, 0, 0);
    return 0;
}

int SetDefaultFontFace(const char* faceName, int charsetIndex) {
    WideText face(faceName);
    if (face.failed()) return -1;
    return SetDefaultFontFaceWide(face.get(), charsetIndex);
}

// The font is brought up to date first, so the spacing lands on the font that will be used and not
// on one about to be replaced.
int SetDefaultFontCharSpacing(int spacing) {
    DefaultFontSettings& d = g_DefaultFontSettings;
    if (g_FontSystem.started) {
        SetupDefaultFont();
        d.charSpacing = spacing;
        if (g_FontSystem.defaultFont > 0) SetFontCharSpacing(spacing, g_FontSystem.defaultFont);
        return 0;
    }
    d.charSpacing = spacing;
    d.spacingSet = 1;
    return 0;
}

int SetDefaultFontParams(const wchar_t* faceName, int size, int thickness, int fontType, int charsetIndex,
                         int edgeSize, int italic) {
    DefaultFontSettings& d = g_DefaultFontSettings;
    if (fontType < 0) fontType = g_FontSystem.antialiasDefault ? 2 : 0;
    // An edge wider than 1 forces an edged type: type 2 with edge 3 becomes 3. An edge of 1 or
    // less leaves the type as given.
    if (edgeSize > 1) fontType |= 1;
    CopyFace(d.faceName, faceName);
    d.size = size < 0 ? 16 : size;
    d.thickness = thickness < 0 ? 6 : thickness;
    d.fontType = fontType;
    if (charsetIndex != d.charsetIndex) d.charsetChanged = 1;
    d.charsetIndex = charsetIndex;
    d.edgeSize = edgeSize < 0 ? 1 : edgeSize;
    d.italic = italic;
    if (g_FontSystem.started) return SetupDefaultFont(), 0;
    MarkDefaultSettingsSetBeforeStart(1, 1, 1, 1, 1, 1, 1);
    return 0;
}

int SetFontCacheCharCountTo170() {
    // Affects only fonts created afterwards, through the copy made by InitFontCreateParams.
    g_FontSystem.createDefaults.cacheCharCount = 170;
    return 0;
}

// Returns the number of faces, or with checkOnly just 1 or 0 for found or not. A null list without
// checkOnly counts the faces.
int EnumFontFacesWide(wchar_t* out, int maxCount, int japaneseOnly, int useCharset, int charsetIndex,
                      const wchar_t* faceFilter, int checkOnly) {
    FontEnumRequest r{};
    r.list = out;
    r.maxCount = maxCount;
    r.japaneseOnly = japaneseOnly;
    r.faceFilter = faceFilter;
    // A maxCount of 0 or less sets no limit, so the caller's list must then have room for every
    // face.
    r.capacity = out ? (maxCount > 0 ? maxCount : 0x7FFFFFFF) : 0;
    bool temporary = out == nullptr && !checkOnly;
    if (temporary) {
        // Counting needs the names to drop duplicates: a list that grows.
        r.grow = 1;
    }
    EnumPlatformFontFaces(&r, useCharset, charsetIndex);
    // The grown list belongs to this call; with a caller's buffer, r.list is the caller's and must
    // not be freed.
    if (temporary) TrackedFree(r.list);
    if (checkOnly) return r.found ? 1 : 0;
    return r.count;
}

// Names are gathered as wide text in a list of its own and converted afterwards. A null out needs
// no names back and goes to the wide version.
int EnumFontFaces(char* out, int maxCount, int japaneseOnly, int useCharset, int charsetIndex,
                  const char* faceFilter, int checkOnly) {
    WideText filter(faceFilter);
    if (filter.failed()) return -1;
    if (out == nullptr) return EnumFontFacesWide(nullptr, maxCount, japaneseOnly, useCharset, charsetIndex,
                                                 filter.get(), checkOnly);
    FontEnumRequest r{};
    r.maxCount = maxCount;
    r.japaneseOnly = japaneseOnly;
    r.faceFilter = filter.get();
    r.grow = 1;
    EnumPlatformFontFaces(&r, useCharset, charsetIndex);
    for (int i = 0; i < r.count; ++i)
        ConvertCharCodeString(GetWideEncoding(), out + i * 64, 64, GetCharEncoding(), r.list + i * 64, -1);
    TrackedFree(r.list);
    if (checkOnly) return r.found ? 1 : 0;
    return r.count;
}

int EnumFontFacesOfCharset(wchar_t* out, int maxCount, const wchar_t* faceFilter, int charsetIndex) {
    return EnumFontFacesWide(out, maxCount, 0, 1, charsetIndex, faceFilter, 0);
}

// Gives 1 or 0, but also -1 when the name could not be converted for lack of memory, so a caller
// should test for greater than 0.
int CheckFontFaceExists(const char* faceName, int charsetIndex) {
    return EnumFontFaces(nullptr, 0, 0, 1, charsetIndex, faceName, 1);
}

// Makes each font again under its old handle value. Everything needed is read from the record
// before DeleteHandle, since the record is gone afterwards, and the settings that setup resets are
// put back at the end.
int RecreateAllFontHandles() {
    HandleListNode* head = GetHandleTypeListHead(kHandleTypeFont);
    if (head == nullptr) return -1;
    // Collect the live handles first: re-creation changes the list.
    int handles[kMaxFontHandles];
    int n = 0;
    for (HandleListNode* node = head->next; node && node->handle != -1 && n < kMaxFontHandles; node = node->next)
        handles[n++] = node->handle;
    // Lowest slot first.
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && (handles[j] & kHandleSlotMask) < (handles[j - 1] & kHandleSlotMask); --j)
            std::swap(handles[j], handles[j - 1]);
    FontCreateParams p;
    InitFontCreateParams(&p);
    for (int i = 0; i < n; ++i) {
        int h = handles[i];
        FontHandle* f = RecordOf(h);
        if (f == nullptr) continue;
        // Setup changes or clears these, so they are carried over by hand.
        int edge = f->edgeSize, spacing = f->charSpacing, lsSet = f->lineSpacingSet, ls = f->lineSpacing,
            code = f->charCode;
        // Has to be settled before the deletion, because defaultFont is registered as this
        // handle's delete marker.
        bool isDefault = h == g_FontSystem.defaultFont;
        int made;
        if (f->fontData) {
            int size = f->fontDataSize;
            void* copy = TrackedAlloc(size_t(size), kSource, __LINE__);
            if (copy == nullptr) {
                AddLogLine(L"フォントファイルイメージを一時的に保存するメモリ領域の確保に失敗しました\n");
                continue;
            }
            // The original image lies at the start of the block and is fontDataSize long; the
            // unpacked header and tables behind it are built anew. The copy is needed because the
            // deletion frees the block.
            std::memcpy(copy, f->fontDataBlock, size_t(size));
            DeleteHandle(h, 0, 0);
            // Type, metrics and face come from the image again, so only the edge size is passed
            // on.
            made = CreateFontHandleFromFontData(&p, copy, size, edge, h, 0);
            TrackedFree(copy);
        } else {
            wchar_t face[256];
            CopyFace(face, f->faceName);
            int charset = f->metrics.charsetIndex, italic = f->metrics.italic, size = f->metrics.size,
                thickness = f->metrics.thickness, type = f->fontType;
            DeleteHandle(h, 0, 0);
            made = CreateFontHandleWithParams(&p, face, size, thickness, type, charset, edge, italic, h, 0);
        }
        // One font that cannot be made again does not stop the others.
        if (made < 0) continue;
        if (isDefault) {
            g_FontSystem.defaultFont = made;
            SetHandleDeleteMarker(made, &g_FontSystem.defaultFont);
            // The fallback font's glyphs are character images, which the
            // re-creation drops: without them it would draw nothing, and
            // the default font counts as made while its sheet exists.
            if (g_FontSystem.fallback) RegisterFallbackGlyphs(made);
        }
        SetFontCharSpacing(spacing, made);
        if (lsSet) SetFontLineSpacing(ls, made);
        // A charCode of -1 passes through unchanged, so a font without an override stays without
        // one.
        SetFontHandleCharCode(code, made);
    }
    return 0;
}

} // namespace DuZiz
