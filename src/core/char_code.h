// Character-code identifiers, the library's current text formats, the
// per-character primitives and ConvertCharCodeString, the one converter
// every narrow and wide entry point of the library passes its text through.
//
// Callers: every library module that takes or gives text; the engine only
// calls UseUtf8AsCharEncoding before the library starts.
// Bad input: an invalid UTF-8 first byte ends a string as if it were the
// terminator; a character without a counterpart in the destination is
// dropped; a destination too small receives what fits and is always
// terminated. A multi-byte character cut short by the terminator ends the
// string; nothing here reads past a terminator.
// Limits: code-page characters are at most two bytes; code-page tables map
// only the Basic Multilingual Plane.
// Threading: the formats are chosen on the main thread before other library
// threads exist; everything else is reentrant (tables are filled once and
// only read afterwards).
#pragma once
#include <cstdint>

namespace DuZiz {

using TextEncodingId = int;

constexpr TextEncodingId kEncodingShiftJis = 932;
constexpr TextEncodingId kEncodingGbk = 936;
constexpr TextEncodingId kEncodingKorean = 949;
constexpr TextEncodingId kEncodingBig5 = 950;
constexpr TextEncodingId kEncodingWestern = 1252;
constexpr TextEncodingId kEncodingIso885915 = 32764;
constexpr TextEncodingId kEncodingAscii = 32765;     // in practice any byte 0-255
constexpr TextEncodingId kEncodingUtf8 = 65001;
constexpr TextEncodingId kEncodingUtf16Le = 1200;
constexpr TextEncodingId kEncodingUtf16Be = 1201;
constexpr TextEncodingId kEncodingUtf32Le = 32766;
constexpr TextEncodingId kEncodingUtf32Be = 32767;

struct TextEncodingState {
    int charFormat;      // format of the library's narrow text, 0 until chosen
    int wideFormat;      // format of its wide text, 0 until chosen, then 1200
    int fontCharsetId;   // 1-7 for the font system, 0 until chosen
};
extern TextEncodingState TextEncoding;

// Choice of the formats.
int ChooseCharEncoding(TextEncodingId format);
int UseUtf8AsCharEncoding();
int SetupCharCodeFromSystem();
int GetFontCharsetId();
// The current formats, choosing them from the system first when unset.
TextEncodingId GetCharEncoding();
TextEncodingId GetWideEncoding();

int InitCharCodeLayer();

bool IsCodePageEncoding(TextEncodingId format);   // 932 936 949 950 1252 32764
bool IsUnicodeEncoding(TextEncodingId format);    // 1200 1201 32766 32767 65001

// Per character. `text` points at the first unit of a character.
int QueryEncodingUnitBytes(TextEncodingId format);
int MeasureCharBytes(const void* text, TextEncodingId format);
int MeasureCharBytesInFormat(TextEncodingId format, const void* text);
uint32_t DecodeCharCode(const void* text, TextEncodingId format, int* outBytes);
uint32_t DecodeCharCodeAndCount(const void* text, TextEncodingId format, int* outBytes, int* units);
int EncodeCharCode(uint32_t code, TextEncodingId format, void* out, uint32_t room);
int EncodeCharCodeUnbounded(uint32_t code, TextEncodingId format, void* out);
uint32_t MapCharCode(uint32_t code, TextEncodingId fromFormat, TextEncodingId toFormat);
int DecodeStringToCodePoints(const void* text, TextEncodingId format, uint32_t* out);

// Converts src (srcUnits code units, or up to its terminator when negative)
// into dst. Returns the bytes written, terminator included; with dst null
// the bytes the whole conversion needs; 0 when dst cannot hold a
// terminator or dstFormat is unknown; -1 when both formats are the same
// unknown value.
int ConvertCharCodeString(TextEncodingId srcFormat, void* dst, uint32_t dstBytes,
                          TextEncodingId dstFormat, const void* src, int srcUnits);

// Reads one code unit of the format at text (byte order of the format).
uint32_t ReadCodeUnit(const void* text, int unitBytes, TextEncodingId format);
// Writes one code unit in the format's byte order.
void WriteCodeUnit(void* out, int unitBytes, TextEncodingId format, uint32_t unit);

} // namespace DuZiz
