// The Windows glyph rasteriser: the GDI font of a font handle, its metrics,
// covered ranges and kerning pairs, single glyphs as bitmaps for the glyph
// cache, and the enumeration of installed faces. Every call goes through
// the run-time table of Windows entry points.
#include "font_input/font/font_internal.h"
#include "core/log.h"
#include "core/tracked_memory.h"
#include "core/win_api.h"
#include "core/win_wrappers.h"
#include "core/window.h"
#include <algorithm>
#include <cstring>
#include <cwchar>

namespace DuZiz {

namespace {

const char kSource[] = "ViDoduWin";

// State shared by BeginGlyphRendering, RenderGlyphBitmap and EndGlyphRendering. There is a single
// instance, so only one font can be in rendering at a time; beginning a second before ending the
// first would overwrite the handles needed to restore and delete the first context.
struct GlyphRenderContext {
    HDC dc;
    HGDIOBJ oldFont;
    HGDIOBJ oldBitmap;
    TEXTMETRICW metrics;
};
GlyphRenderContext g_render;

// Each FIXED lists its fraction before its whole part, so {0, 1} is 1.0 and the outline is neither
// scaled nor slanted.
const MAT2 kIdentity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

HFONT FontOf(const FontHandle* f) { return static_cast<HFONT>(f->platform->font); }

// Undoes a partly built font on the failure paths. The kerning table is passed by reference so
// that the handle's own pointer is cleared too, and each freed field is nulled, which lets
// ReleasePlatformFont run afterwards without freeing twice. The font must no longer be selected
// into a device context here, since GDI does not delete a selected font.
void ReleaseAll(FontHandle* f, int32_t*& kerning) {
    CFont* c = f->platform;
    TrackedFree(kerning);
    kerning = nullptr;
    if (c->font) WinApi.DeleteObject(static_cast<HGDIOBJ>(c->font));
    c->font = nullptr;
    if (c->dibSection) WinApi.DeleteObject(static_cast<HGDIOBJ>(c->dibSection));
    c->dibSection = nullptr;
    c->dibBits = nullptr;
    TrackedFree(c->glyphBuffer);
    c->glyphBuffer = nullptr;
    c->glyphBufferSize = 0;
    TrackedFree(c->glyphSet);
    c->glyphSet = nullptr;
}

// A positive height asks GDI for a cell height, leading included, which is why CreatePlatformFont
// corrects for leading afterwards. Thickness counts in hundreds of weight, so 4 gives 400, the
// normal weight.
HFONT MakeFont(int height, const FontHandle* f, int italic, int charset, const wchar_t* face) {
    return WinCreateFont(height, 0, 0, 0, f->metrics.thickness * 100, DWORD(italic), 0, 0, DWORD(charset),
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, FIXED_PITCH, face);
}

// Copies the name recorded in the font object back into the handle. When the handle came without a
// name, this fills in the default face, so a further pass of the loop in CreatePlatformFont takes
// the branch for named fonts.
void ReadChosenFace(FontHandle* f) {
    if (WinApi.useWideApi && WinApi.GetObjectW) {
        LOGFONTW lf{};
        if (WinApi.GetObjectW(FontOf(f), sizeof lf, &lf)) {
            std::memcpy(f->faceName, lf.lfFaceName, sizeof lf.lfFaceName);
            f->faceName[31] = 0;
        }
    } else if (WinApi.GetObjectA) {
        LOGFONTA lf{};
        if (WinApi.GetObjectA(FontOf(f), sizeof lf, &lf)) NarrowToWideText(lf.lfFaceName, -1, f->faceName, 256);
    }
}

// The list is one flat block with 64 characters to an entry, so entry i starts at i * 64. The
// comparison is exact, case included, and a null list is fine as long as the count is 0.
bool FaceInList(const wchar_t* list, int count, const wchar_t* name) {
    for (int i = 0; i < count; ++i)
        if (std::wcscmp(list + i * 64, name) == 0) return true;
    return false;
}

// Takes one enumerated name into the request; 0 stops the enumeration.
int TakeName(FontEnumRequest* r, const wchar_t* name) {
    // A face can be reported several times, for instance once per style or script; a repeat is
    // skipped and the enumeration goes on.
    if (r->list && FaceInList(r->list, r->count, name)) return 1;
    if (r->grow && r->count >= r->capacity) {
        int capacity = r->capacity ? r->capacity * 2 : 64;
        // An entry takes 128 bytes, 64 characters of two bytes. Capacity runs 64, 128, 256 and so
        // on. If growing fails, the request keeps its old pointer, capacity and count, and the
        // names gathered so far stay with the caller.
        void* grown = TrackedRealloc(r->list, size_t(capacity) * 128, kSource, __LINE__);
        if (grown == nullptr) return 0;
        r->list = static_cast<wchar_t*>(grown);
        r->capacity = capacity;
    }
    if (r->list == nullptr || r->count >= r->capacity) return 0;
    wchar_t* entry = r->list + r->count * 64;
    int i = 0;
    // Stops at 63 characters so that the terminator still fits in the 64-character entry.
    for (; i < 63 && name[i]; ++i) entry[i] = name[i];
    entry[i] = 0;
    ++r->count;
    // The limit is tested after the name is stored, so a maxCount of 10 yields ten names. Zero or
    // less means no limit.
    if (r->maxCount > 0 && r->count >= r->maxCount) return 0;
    return 1;
}

// Used when no charset is asked for. A japaneseOnly of 1 keeps TrueType faces whose script name is
// one of the two spellings for Japanese, 0 keeps everything, and any other value rejects every
// face.
int CALLBACK EnumFacesAllCharsetsProc(const LOGFONTW* logFont, const TEXTMETRICW*, DWORD fontType, LPARAM param) {
    auto* r = reinterpret_cast<FontEnumRequest*>(param);
    auto* ex = reinterpret_cast<const ENUMLOGFONTEXW*>(logFont);
    // Names starting with "@" are the variants for vertical writing and are left out. Returning 1
    // moves on to the next face.
    if (ex->elfFullName[0] == L'@' || logFont->lfFaceName[0] == L'@') return 1;
    if (r->japaneseOnly == 1) {
        if (!(fontType & TRUETYPE_FONTTYPE)) return 1;
        if (std::wcscmp(ex->elfScript, L"日本語") != 0 && std::wcscmp(ex->elfScript, L"日文") != 0) return 1;
    } else if (r->japaneseOnly != 0) {
        return 1;
    }
    // Set before the list is looked at, so a request with neither a list nor grow still learns
    // whether any face matched.
    r->found = 1;
    if (r->list == nullptr && !r->grow) return 1;
    return TakeName(r, logFont->lfFaceName);
}

// Used when a charset is asked for. The charset in the LOGFONT does the filtering, so japaneseOnly
// has no effect on this route.
int CALLBACK EnumFacesOneCharsetProc(const LOGFONTW* logFont, const TEXTMETRICW*, DWORD, LPARAM param) {
    auto* r = reinterpret_cast<FontEnumRequest*>(param);
    auto* ex = reinterpret_cast<const ENUMLOGFONTEXW*>(logFont);
    if (ex->elfFullName[0] == L'@' || logFont->lfFaceName[0] == L'@') return 1;
    r->found = 1;
    if (r->list == nullptr && !r->grow) return 1;
    return TakeName(r, logFont->lfFaceName);
}

// True when the face (without a leading "@") exists in the charset.
bool FaceExistsInCharset(const wchar_t* face, int charsetIndex) {
    // Both callbacks drop "@" names, so the face could never be found with the prefix left on.
    if (face[0] == L'@') ++face;
    FontEnumRequest r{};
    // Starts from a null list and lets TakeName allocate it; the list belongs to this function and
    // is freed below.
    r.grow = 1;
    r.faceFilter = face;
    EnumPlatformFontFaces(&r, 1, charsetIndex);
    bool found = FaceInList(r.list, r.count, face);
    TrackedFree(r.list);
    return found;
}

} // namespace

// Turns the handle's charset index into the GDI constant: 1 gives SHIFTJIS_CHARSET, while a
// negative index or one above 7 falls back to DEFAULT_CHARSET.
int FontCharsetToWindows(int charsetIndex) {
    static const int kCharsets[8] = {DEFAULT_CHARSET, SHIFTJIS_CHARSET, HANGUL_CHARSET, CHINESEBIG5_CHARSET,
                                     GB2312_CHARSET, ANSI_CHARSET, ANSI_CHARSET, DEFAULT_CHARSET};
    return charsetIndex >= 0 && charsetIndex < 8 ? kCharsets[charsetIndex] : DEFAULT_CHARSET;
}

// Runs one enumeration, with the callbacks writing their results into the request. useCharset
// selects both the charset and the callback. The return value is 0 even when nothing matched, so
// callers have to look at found or count.
int EnumPlatformFontFaces(FontEnumRequest* request, int useCharset, int charsetIndex) {
    EnsureWindowsApi();
    HDC dc = WinApi.GetDC(nullptr);
    LOGFONTW lf{};
    lf.lfCharSet = BYTE(useCharset && charsetIndex >= 0 ? FontCharsetToWindows(charsetIndex) : DEFAULT_CHARSET);
    if (request->faceFilter) {
        int i = 0;
        // lfFaceName holds 32 characters, so at most 31 of the filter are used. Without a filter
        // the name stays empty and GDI enumerates all faces.
        for (; i < 31 && request->faceFilter[i]; ++i) lf.lfFaceName[i] = request->faceFilter[i];
        lf.lfFaceName[i] = 0;
    }
    WinEnumFontFamiliesEx(dc, &lf, useCharset ? EnumFacesOneCharsetProc : EnumFacesAllCharsetsProc,
                          reinterpret_cast<LPARAM>(request), 0);
    WinApi.ReleaseDC(nullptr, dc);
    return 0;
}

// Builds the GDI font at the supersampled size, then fills the metrics, covered ranges and kerning
// table, scaling sizes back down by the factor. Text size and leading can only be measured on a
// finished font, so the loop makes it, measures it and may make it again. A handle that has
// fontData needs no GDI font and returns at once.
int CreatePlatformFont(const FontCreateParams* params, FontHandle* f, int autoCharset) {
    if (g_WindowState.windowDestroyed) return -1;
    if (f->fontData) return 0;
    EnsureWindowsApi();
    CFont* c = f->platform;
    int factor = FontSupersampling(f->fontType);
    int height = f->metrics.size * factor;
    int extra = 0, h1 = 0;
    bool adjusted = false;
    HDC dc = nullptr;
    HGDIOBJ oldFont = nullptr;
    TEXTMETRICW tm{};
    // The font is deselected and the context deleted before ReleaseAll, because a selected font
    // cannot be deleted. dc and oldFont are captured by reference, so they must be null whenever
    // no context is open.
    auto fail = [&](const wchar_t* message) {
        if (message) AddLogLine(message);
        if (dc) {
            if (oldFont) WinApi.SelectObject(dc, oldFont);
            WinApi.DeleteDC(dc);
        }
        ReleaseAll(f, f->kerningTable);
        return -1;
    };
    // Index 0 maps to DEFAULT_CHARSET. Asking for a charset the face lacks could make GDI pick a
    // different face.
    if (f->faceName[0] && autoCharset && !FaceExistsInCharset(f->faceName, f->metrics.charsetIndex))
        f->metrics.charsetIndex = 0;
    // Runs up to four passes: one to measure the leading, one at the corrected height, and both
    // again at factor 1 if the face turns out to have no outlines.
    for (;;) {
        if (c->font) WinApi.DeleteObject(static_cast<HGDIOBJ>(c->font));
        c->font = nullptr;
        const int charset = FontCharsetToWindows(f->metrics.charsetIndex);
        if (f->faceName[0]) {
            HFONT font = MakeFont(height + extra, f, f->metrics.italic, charset, f->faceName);
            if (!font) font = MakeFont(height + extra, f, f->metrics.italic, DEFAULT_CHARSET, f->faceName);
            if (!font) font = MakeFont(height + extra, f, f->metrics.italic, SHIFTJIS_CHARSET, f->faceName);
            if (!font) return fail(L"指定のフォントの作成に失敗しました\n");
            c->font = font;
        } else {
            static const wchar_t kGothic[] = L"ＭＳ ゴシック";
            HFONT font = MakeFont(height + extra, f, f->metrics.italic, charset, kGothic);
            if (!font) font = MakeFont(height + extra, f, 0, DEFAULT_CHARSET, kGothic);
            if (!font) font = MakeFont(height + extra, f, 0, DEFAULT_CHARSET, nullptr);
            if (!font) return fail(L"フォントの作成に失敗しました\n");
            c->font = font;
        }
        ReadChosenFace(f);
        dc = WinApi.CreateCompatibleDC(nullptr);
        if (!dc) return fail(L"デバイスコンテキストの取得に失敗しました\n");
        oldFont = WinApi.SelectObject(dc, FontOf(f));
        WinGetTextMetrics(dc, &tm);
        // Enlarges the font so that the characters without their leading fill the requested
        // height. With height 16, tmHeight 16 and leading 2, scaled is 16 / (1 - 2/16) = 18.28, so
        // extra becomes 2 and the next pass asks for 18. The adjusted flag keeps this from
        // repeating, as the new font has leading of its own.
        int leading = tm.tmInternalLeading + tm.tmExternalLeading;
        if (!adjusted && !params->noLeadingAdjustment && leading > 0 && tm.tmHeight > 0) {
            h1 = tm.tmHeight;
            adjusted = true;
            float scaled = float(height) / (1.0f - float(leading) / float(h1));
            extra = int(scaled) - height;
            // The context has to let go of the font before the next pass deletes it.
            WinApi.SelectObject(dc, oldFont);
            WinApi.DeleteDC(dc);
            dc = nullptr;
            oldFont = nullptr;
            continue;
        }
        GLYPHMETRICS gm{};
        // Probes for outlines: GetGlyphOutline fails on raster fonts. For an outline font the
        // space simply needs no buffer, which is a result of 0 and not an error.
        if (WinGetGlyphOutline(dc, L' ', GGO_BITMAP, &gm, 0, nullptr, &kIdentity) == GDI_ERROR) {
            c->textOutPath = 1;
            // Glyphs drawn as text are taken as they come, never reduced:
            // a supersampled font is made again at the size it draws.
            if (factor > 1) {
                factor = 1;
                height = f->metrics.size;
                extra = h1 = 0;
                adjusted = false;
                WinApi.SelectObject(dc, oldFont);
                WinApi.DeleteDC(dc);
                dc = nullptr;
                oldFont = nullptr;
                continue;
            }
        }
        break;
    }
    // How far the leading correction enlarged the line, in final pixels. In the example above, a
    // new tmHeight of 18 against h1 of 16 gives 2 at factor 1.
    f->metrics.gap = uint16_t(adjusted ? (tm.tmHeight - h1) / factor : 0);
    // An italic cell is widened by 35 percent plus 5.4 pixels for the slant: a width of 20 at
    // factor 1 gives (2700 + 540) / 100 = 32, against 24 upright.
    if (f->metrics.italic)
        f->metrics.cellSize = uint16_t((tm.tmMaxCharWidth * 135 / factor + 540) / 100);
    else
        f->metrics.cellSize = uint16_t(tm.tmMaxCharWidth / factor + 4);
    f->metrics.height = uint16_t(tm.tmHeight / factor + 1);
    // Rounds to nearest: at factor 4, an ascent of 54 is 13 remainder 2 and becomes 14. At factor
    // 1 the test reads 0 >= 0, so one is added there as well.
    f->metrics.ascent = uint16_t(tm.tmAscent / factor + (tm.tmAscent % factor >= factor / 2 ? 1 : 0));

    // The first call returns the byte size and the second fills the block. If the entry point is
    // absent or reports 0, glyphSet stays null and RenderGlyphBitmap skips its coverage test.
    if (WinApi.GetFontUnicodeRanges) {
        DWORD size = WinApi.GetFontUnicodeRanges(dc, nullptr);
        if (size) {
            c->glyphSet = TrackedAlloc(size, kSource, __LINE__);
            if (!c->glyphSet) return fail(L"フォントが持つ文字の情報を格納するメモリの確保に失敗しました");
            WinApi.GetFontUnicodeRanges(dc, static_cast<GLYPHSET*>(c->glyphSet));
        }
    }

    f->metrics.kerningPairCount = 0;
    if (WinApi.GetKerningPairsW) {
        DWORD count = WinApi.GetKerningPairsW(dc, 0, nullptr);
        // The upper bound also keeps count * 16, a 32-bit product, from wrapping.
        if (count > 0 && count < 0x1000000) {
            auto* pairs = static_cast<KERNINGPAIR*>(TrackedAlloc(count * sizeof(KERNINGPAIR), kSource, __LINE__));
            if (!pairs) return fail(L"カーニングペア情報を一時的に格納するメモリの確保に失敗しました in CFont");
            f->kerningTable = static_cast<int32_t*>(TrackedAllocZeroed(count * 16, kSource, __LINE__));
            if (!f->kerningTable) {
                TrackedFree(pairs);
                return fail(L"カーニングペア情報を格納するメモリの確保に失敗しました in CFont");
            }
            DWORD got = WinApi.GetKerningPairsW(dc, count, pairs);
            // Only entries that were really written may be sorted and copied, and never more than
            // the buffer holds.
            if (got > count) got = count;
            // Ordered by first and then second character; of a pair listed
            // more than once the one listed last comes first, and the
            // lookups take that one. A face may list tens of thousands.
            std::reverse(pairs, pairs + got);
            std::stable_sort(pairs, pairs + got, [](const KERNINGPAIR& a, const KERNINGPAIR& b) {
                return (uint32_t(a.wFirst) << 16 | a.wSecond) < (uint32_t(b.wFirst) << 16 | b.wSecond);
            });
            // A row is four 32-bit values: first character, second character, amount, and a zero.
            for (DWORD i = 0; i < got; ++i) {
                int32_t* e = f->kerningTable + i * 4;
                e[0] = pairs[i].wFirst;
                e[1] = pairs[i].wSecond;
                // Reduces the amount to final pixels, truncating toward zero after a small bias.
                // At factor 4, 7 becomes 8 / 4 = 2, 6 becomes 7 / 4 = 1 and -6 becomes -5 / 4 =
                // -1.
                e[2] = (pairs[i].iKernAmount + factor / 4) / factor;
                e[3] = 0;
            }
            f->metrics.kerningPairCount = uint32_t(got);
            TrackedFree(pairs);
        }
    }
    WinApi.SelectObject(dc, oldFont);
    WinApi.DeleteDC(dc);
    return 0;
}

// Makes the 8-bit bitmap that glyphs are drawn into when the font has no outlines; other fonts
// return 0 without one. It needs the cellSize and textOutPath set by CreatePlatformFont. The old
// pointers are overwritten, not freed, so an earlier section must already be released. A failure
// releases the whole platform font and the kerning table.
int CreateGlyphDibSection(FontHandle* f) {
    CFont* c = f->platform;
    c->dibSection = nullptr;
    c->dibBits = nullptr;
    c->dibPitch = 0;
    if (!c->textOutPath) return 0;
    EnsureWindowsApi();
    HDC dc = WinApi.CreateCompatibleDC(nullptr);
    if (!dc) {
        AddLogLine(L"デバイスコンテキストの取得に失敗しました\n");
        ReleaseAll(f, f->kerningTable);
        return -1;
    }
    HGDIOBJ old = WinApi.SelectObject(dc, FontOf(f));
    // Glyphs drawn as text are not reduced, so the smoothed font types fall back to the plain type
    // 0 or 1. The change is made in the handle itself and lasts.
    switch (f->fontType) {
    case 2: case 18: case 34: case 50: f->fontType = 0; break;
    case 3: case 19: case 35: case 51: f->fontType = 1; break;
    default: break;
    }
    const int cell = f->metrics.cellSize;
    auto* info = static_cast<BITMAPINFO*>(
        TrackedAllocZeroed(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), kSource, __LINE__));
    int result = -1;
    if (!info) {
        AddLogLine(L"メモリの確保に失敗しました in CFont");
    } else {
        info->bmiHeader.biSize = 40;
        info->bmiHeader.biWidth = cell;
        // A negative height makes the bitmap top-down, so dibBits points at the top row.
        info->bmiHeader.biHeight = -cell;
        info->bmiHeader.biPlanes = 1;
        info->bmiHeader.biBitCount = 8;
        info->bmiHeader.biCompression = BI_RGB;
        info->bmiHeader.biSizeImage = DWORD(cell * cell);
        for (int i = 0; i < 256; ++i) {
            info->bmiColors[i].rgbBlue = BYTE(i);
            info->bmiColors[i].rgbRed = BYTE(i);
        }
        void* bits = nullptr;
        HBITMAP dib = WinApi.CreateDIBSection(dc, info, 1, &bits, nullptr, 0);
        if (!dib) {
            AddLogLine(L"フォントキャッシュ用の DIB の作成に失敗しました in CFont");
        } else {
            // Rows are padded to four bytes, so the pitch is read back from the bitmap: a cell 33
            // wide has a pitch of 36.
            BITMAP bm{};
            WinApi.GetObjectW(dib, sizeof bm, &bm);
            c->dibSection = dib;
            c->dibBits = bits;
            c->dibPitch = bm.bmWidthBytes;
            result = 0;
        }
        TrackedFree(info);
    }
    WinApi.SelectObject(dc, old);
    WinApi.DeleteDC(dc);
    if (result < 0) ReleaseAll(f, f->kerningTable);
    return result;
}

// Opens the context that RenderGlyphBitmap draws with; each successful call needs an
// EndGlyphRendering. On failure the context stays null, so rendering returns -1 and ending does
// nothing.
int BeginGlyphRendering(FontHandle* f) {
    EnsureWindowsApi();
    g_render.dc = WinApi.CreateCompatibleDC(nullptr);
    g_render.oldFont = g_render.dc ? WinApi.SelectObject(g_render.dc, FontOf(f)) : nullptr;
    if (!g_render.dc || !g_render.oldFont) {
        if (g_render.dc) WinApi.DeleteDC(g_render.dc);
        g_render.dc = nullptr;
        AddLogLine(L"テキストキャッシュサーフェスのデバイスコンテキストの取得に失敗しました");
        return -1;
    }
    WinGetTextMetrics(g_render.dc, &g_render.metrics);
    g_render.oldBitmap = nullptr;
    if (f->platform->textOutPath) {
        g_render.oldBitmap = WinApi.SelectObject(g_render.dc, static_cast<HGDIOBJ>(f->platform->dibSection));
        // White on black with an opaque background: each text drawn also paints its own
        // background, wiping what the previous glyph left in that area.
        WinApi.SetTextColor(g_render.dc, 0xFFFFFF);
        WinApi.SetBkColor(g_render.dc, 0);
        WinApi.SetBkMode(g_render.dc, OPAQUE);
    }
    return 0;
}

// Puts the original objects back before deleting the context, so that the font and the bitmap can
// be deleted later. Clearing the state makes a second call harmless.
int EndGlyphRendering(FontHandle*) {
    if (!g_render.dc) return 0;
    WinApi.SelectObject(g_render.dc, g_render.oldFont);
    if (g_render.oldBitmap) WinApi.SelectObject(g_render.dc, g_render.oldBitmap);
    WinApi.DeleteDC(g_render.dc);
    g_render = GlyphRenderContext{};
    return 0;
}

// Draws one character, with an optional variation selector, and hands the pixels to
// StoreGlyphImage. Raster fonts go through TextOut and the shared bitmap; outline fonts go through
// GetGlyphOutline, called once for the size and once for the data. It has to run between
// BeginGlyphRendering and EndGlyphRendering for the same font.
int RenderGlyphBitmap(FontHandle* f, GlyphCell* cell, uint32_t code, uint32_t selector) {
    CFont* c = f->platform;
    HDC dc = g_render.dc;
    if (!dc) return -1;
    const bool blank = code == 0x20 || code == g_FontSystem.ideographicSpace;
    // With substitute fonts present, a character outside the covered ranges is refused instead of
    // being drawn as the font's missing-glyph shape. A range from 0x3041 with 86 glyphs reaches
    // 0x3096. Blanks are exempt, since only their advance matters.
    if (!blank && f->substituteCount > 0 && c->glyphSet) {
        const auto* set = static_cast<const GLYPHSET*>(c->glyphSet);
        bool inside = false;
        for (DWORD i = 0; i < set->cRanges && !inside; ++i)
            inside = code >= set->ranges[i].wcLow && code < uint32_t(set->ranges[i].wcLow) + set->ranges[i].cGlyphs;
        if (!inside) return -1;
    }
    wchar_t text[16] = {};
    int units = 0;
    // Appends a code point as UTF-16. 0x20BB7 less 0x10000 is 0x10BB7, which gives the pair
    // 0xD842, 0xDFB7. A character and a selector together take at most four units.
    auto put = [&](uint32_t cp) {
        if (cp >= 0x10000) {
            cp -= 0x10000;
            text[units++] = wchar_t(0xD800 | (cp >> 10));
            text[units++] = wchar_t(0xDC00 | (cp & 0x3FF));
        } else {
            text[units++] = wchar_t(cp);
        }
    };
    put(code);
    if (selector) put(selector);

    if (c->textOutPath) {
        SIZE size{};
        WinGetTextExtentPoint32(dc, text, units, &size);
        WinTextOut(dc, 0, 0, text, units);
        return StoreGlyphImage(f, cell, code, selector, 0, 5, static_cast<const uint8_t*>(c->dibBits), size.cx,
                               size.cy, c->dibPitch, 0, 0, size.cx, 1) < 0 ? -1 : 0;
    }

    // The format decides how GDI writes the pixels, and mode tells StoreGlyphImage how to read
    // them, so the two must change together. GRAY8 samples run from 0 to 64, GRAY4 samples from 0
    // to 16, and GGO_BITMAP holds one bit per pixel.
    UINT format = GGO_BITMAP;
    int mode = 0;
    switch (f->fontType) {
    case 18: case 19: mode = 1; break;
    case 34: case 35: mode = 2; break;
    case 50: case 51: mode = 3; break;
    case 2: case 3:
        if (f->textureCache && f->cacheBitDepth != 16) {
            format = GGO_GRAY8_BITMAP;
            mode = 7;
        } else {
            format = GGO_GRAY4_BITMAP;
            mode = 6;
        }
        break;
    default: break;
    }
    UINT target = code;
    // GetGlyphOutline takes a single UTF-16 unit, so a surrogate pair or a character with a
    // selector must first be resolved to a glyph index.
    if (code > 0xFFFF || selector) {
        WORD glyph = 0;
        if (selector) {
            if (!WinApi.ScriptItemize || !WinApi.ScriptShape) {
                AddLogLine(L"Win32API ScriptShape 又は Win32 ScriptItemize が使用できませんでした\n");
                return -1;
            }
            // Room for an item per unit: an itemiser may give the selector
            // an item of its own, and the first item then still starts with
            // the character.
            SCRIPT_ITEM items[5];
            int itemCount = 0;
            SCRIPT_CACHE cache = nullptr;
            WORD glyphs[22], clusters[16];
            SCRIPT_VISATTR attrs[22];
            int glyphCount = 0;
            // The limit passed is 4 although the array has 5 places, because ScriptItemize adds a
            // closing item after the last real one.
            HRESULT hr = WinApi.ScriptItemize(text, units, 4, nullptr, nullptr, items, &itemCount);
            // The whole text is shaped under the first item, so the character and its selector
            // meet in one call and the first glyph is the chosen variant.
            if (SUCCEEDED(hr))
                hr = WinApi.ScriptShape(dc, &cache, text, units, 22, &items[0].a, glyphs, clusters, attrs,
                                        &glyphCount);
            // The table has no ScriptFreeCache: the small cache of this one
            // shaping call stays with the process.
            if (FAILED(hr) || glyphCount < 1) {
                AddLogLine(L"Win32API ScriptShape による異体字のグリフインデックスの取得に失敗しました\n");
                return -1;
            }
            glyph = glyphs[0];
        } else {
            wchar_t glyphs[2] = {};
            GCP_RESULTSW results{};
            results.lStructSize = sizeof results;
            results.lpGlyphs = reinterpret_cast<LPWSTR>(glyphs);
            results.nGlyphs = 2;
            if (WinGetCharacterPlacement(dc, text, units, &results) == 0) {
                AddLogLine(L"Win32API GetCharacterPlacement が失敗しました\n");
                return -1;
            }
            glyph = WORD(glyphs[0]);
        }
        // Without this flag GDI would read the index as a character code.
        format |= GGO_GLYPH_INDEX;
        target = glyph;
    }
    GLYPHMETRICS gm{};
    DWORD size = WinGetGlyphOutline(dc, target, format, &gm, 0, nullptr, &kIdentity);
    if (size == GDI_ERROR) {
        AddLogLine(L"Win32API GetGlyphOutline が失敗しました\n");
        return -1;
    }
    // Blanks are stored without pixels, only with the advance that the size query has just
    // measured.
    if (blank) return StoreGlyphImage(f, cell, code, selector, 1, mode, nullptr, 0, 0, 0, 0, 0, gm.gmCellIncX, 1);
    // A glyph without pixels keeps the sample mode too: its advance was
    // measured at the supersampled size and is reduced like any other.
    // Bytes in a black box no column wide are no pixels either: such a box
    // has no rows to lay them in.
    if (size == 0 || gm.gmBlackBoxX == 0)
        return StoreGlyphImage(f, cell, code, selector, 0, mode, nullptr, 0, 0, 0, 0, 0, gm.gmCellIncX, 1);
    const bool grey = f->fontType == 2 || f->fontType == 3;
    // GetGlyphOutline pads rows to four bytes. A box 18 wide has a pitch of 20 in grey, at one
    // byte per pixel, and 4 at one bit per pixel.
    int pitch = ((grey ? int(gm.gmBlackBoxX) : int(gm.gmBlackBoxX + 7) / 8) + 3) & ~3;
    int rows = int(size) / pitch;
    int factor = FontSupersampling(f->fontType);
    // Leaves empty rows before and after the bitmap, at least factor - 1 in front. With 18 rows,
    // pitch 4 and factor 4, front is 19 and needed is 38 * 4 + 72 = 224: the bitmap fills bytes 76
    // to 147 and 19 empty rows follow.
    int front = rows + 1 < factor - 1 ? factor - 1 : rows + 1;
    int needed = (front + rows + 1) * pitch + int(size);
    // The buffer stays with the font and only grows. The new block is obtained before the old one
    // is freed, so a failed allocation leaves the old one usable; its contents need no copying.
    if (c->glyphBufferSize < needed) {
        void* grown = TrackedAlloc(size_t(needed), kSource, __LINE__);
        if (!grown) {
            AddLogLine(L"アンチエイリアス文字取得用バッファの確保に失敗しました");
            return -1;
        }
        TrackedFree(c->glyphBuffer);
        c->glyphBuffer = grown;
        c->glyphBufferSize = needed;
    }
    auto* buffer = static_cast<uint8_t*>(c->glyphBuffer);
    // Clears what the previous glyph left, in the margins above all, as the next call writes only
    // the bitmap itself.
    std::memset(buffer, 0, size_t(needed));
    uint8_t* bitmap = buffer + front * pitch;
    if (WinGetGlyphOutline(dc, target, format, &gm, size, bitmap, &kIdentity) == GDI_ERROR) {
        AddLogLine(L"Win32API GetGlyphOutline が失敗しました\n");
        return -1;
    }
    // The glyph origin is measured upward from the baseline, so the ascent less the origin gives
    // the distance from the top of the line: 54 - 50 puts the bitmap 4 rows down. These values are
    // still at the supersampled size.
    return StoreGlyphImage(f, cell, code, selector, 0, mode, bitmap, int(gm.gmBlackBoxX), rows, pitch,
                           gm.gmptGlyphOrigin.x, g_render.metrics.tmAscent - gm.gmptGlyphOrigin.y, gm.gmCellIncX,
                           1) < 0 ? -1 : 0;
}

// Deletes just the GDI font and leaves the ranges, buffers and metrics in place. The nulled field
// lets ReleasePlatformFont run later.
int DeletePlatformFontObject(FontHandle* f) {
    if (f->platform && f->platform->font) {
        WinApi.DeleteObject(static_cast<HGDIOBJ>(f->platform->font));
        f->platform->font = nullptr;
    }
    return 0;
}

// Frees what the platform part holds but, unlike ReleaseAll, leaves the handle's kerning table
// alone. The CFont itself is not freed here. Repeated calls do nothing more, but rendering must
// have ended first, because the font and the bitmap are selected until then.
int ReleasePlatformFont(FontHandle* f) {
    if (!f->platform) return 0;
    CFont* c = f->platform;
    TrackedFree(c->glyphBuffer);
    c->glyphBuffer = nullptr;
    c->glyphBufferSize = 0;
    if (c->font) WinApi.DeleteObject(static_cast<HGDIOBJ>(c->font));
    c->font = nullptr;
    if (c->dibSection) WinApi.DeleteObject(static_cast<HGDIOBJ>(c->dibSection));
    c->dibSection = nullptr;
    c->dibBits = nullptr;
    TrackedFree(c->glyphSet);
    c->glyphSet = nullptr;
    return 0;
}

} // namespace DuZiz
