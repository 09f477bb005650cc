/*
 * Keeps a UTF-8 text with its length and hash, inline when short and in a heap block from
 * kHeapFromBytes on, and converts it on demand to the program's char and wide formats. StoreText
 * does the writing of text for the constructor, AssignText and CopyFrom, which set the hash after
 * it succeeds. A new text empties both cached conversions, and ToCharCode and ToWide rebuild them
 * on their next call. Pointers handed out are therefore good only until the text changes or the
 * string is destroyed.
 */
#include "model/live2d_string.h"
#include "core/char_code.h"
#include "core/string_functions.h"
#include "core/tracked_memory.h"
#include "model/live2d_support_memory.h"
#include <cstring>

namespace DuZiz {
namespace {
// Null counts as an empty text, so SameText(null) is true for an empty string.
int Utf8Length(const char* text) { return text ? GetStringLengthInFormat(kEncodingUtf8, text) : 0; }
} // namespace

D_csmString::D_csmString() { InitEmpty(); }

D_csmString::D_csmString(const char* text) {
    InitEmpty();
    int length = Utf8Length(text);
    if (length > 0 && StoreText(text, length) == 0) TextHash = HashBytes(Chars(), TextLength);
}

D_csmString::~D_csmString() {
    if (!HasNoText()) FreeBuffers();
}

// Frees nothing: on a string that still owns heap blocks it would lose them, so FreeBuffers or
// EmptyCaches goes first.
void D_csmString::InitEmpty() {
    InlineText[0] = 0;
    HeapText = nullptr;
    TextLength = 0;
    // HashBytes reads the byte at index 0, so InlineText[0] must be zero by now; the empty text's
    // hash is 0.
    TextHash = HashBytes(InlineText, 0);
    CharCodeReady = false;
    CharCodeHeap = nullptr;
    CharCodeLength = 0;
    CharCodeInline[0] = 0;
    WideReady = false;
    WideHeap = nullptr;
    WideLength = 0;
    WideInline[0] = 0;
}

// Leaves the lengths and ready flags as they were, so InitEmpty must follow unless the object is
// going away.
void D_csmString::FreeBuffers() {
    TrackedFree(HeapText);
    TrackedFree(WideHeap);
    TrackedFree(CharCodeHeap);
    HeapText = nullptr;
    WideHeap = nullptr;
    CharCodeHeap = nullptr;
}

void D_csmString::EmptyCaches() {
    CharCodeReady = false;
    WideReady = false;
    TrackedFree(CharCodeHeap);
    TrackedFree(WideHeap);
    CharCodeHeap = nullptr;
    WideHeap = nullptr;
    CharCodeLength = 0;
    WideLength = 0;
    CharCodeInline[0] = 0;
    WideInline[0] = 0;
}

// Runs from index `last` down to 0; given the length, it starts at the terminating zero, which
// adds nothing. For "ab" and 2 it goes 0, 98, then 98 * 31 + 97 = 3135. Bytes count as signed,
// unsigned arithmetic lets overflow wrap, and -1 is turned into -2, so no text has the hash -1.
int32_t D_csmString::HashBytes(const char* bytes, int last) {
    uint32_t h = 0;
    for (int i = last; i >= 0; --i) h = h * 31u + uint32_t(int32_t(static_cast<signed char>(bytes[i])));
    int32_t result = int32_t(h);
    return result == -1 ? -2 : result;
}

// HeapText is overwritten without a free, so callers empty the string first. On success the length
// is set but TextHash is left to the caller.
int D_csmString::StoreText(const char* bytes, int count) {
    if (count <= 0) return 0;
    if (count >= kHeapFromBytes) {
        auto* block = static_cast<char*>(
            TrackedAlloc(size_t(count) + 1, kLive2DSupportSource, kLive2DStringTextLine));
        if (!block) {
            // A length without its text would send Chars() to a null
            // block: the string stays empty instead.
            EmptyCaches();
            InitEmpty();
            return -1;
        }
        std::memcpy(block, bytes, size_t(count));
        block[count] = 0;
        HeapText = block;
    } else {
        HeapText = nullptr;
        std::memcpy(InlineText, bytes, size_t(count));
        InlineText[count] = 0;
    }
    TextLength = count;
    EmptyCaches();
    return 0;
}

void D_csmString::Reset() {
    if (HasNoText()) return;
    FreeBuffers();
    InitEmpty();
}

// True when `text` lies in this object or in one of its heap blocks: its
// text, or a cached conversion (the char format's is plain UTF-8 for many
// texts, and a caller may hand it back).
bool D_csmString::HoldsText(const char* text) const {
    const auto at = reinterpret_cast<uintptr_t>(text);
    auto within = [at](const void* block, size_t bytes) {
        const auto from = reinterpret_cast<uintptr_t>(block);
        // Integers are compared because ordering pointers into unrelated blocks is not defined by
        // the language; subtracting avoids an overflow of from + bytes.
        return block && at >= from && at - from < bytes;
    };
    return within(this, sizeof *this) || within(HeapText, size_t(TextLength) + 1) ||
           within(CharCodeHeap, size_t(CharCodeLength) + 1) || within(WideHeap, (size_t(WideLength) + 1) * 2);
}

D_csmString& D_csmString::AssignText(const char* text) {
    // For example, passing a pointer to the third character of this string's own "abcde" leaves
    // "cde".
    if (text && HoldsText(text)) {
        // A part of this string's own text or of a conversion of it: copied
        // out before the reset clears or frees it.
        D_csmString copy(text);
        return CopyFrom(copy);
    }
    Reset();
    int length = Utf8Length(text);
    if (length > 0 && StoreText(text, length) == 0) TextHash = HashBytes(Chars(), TextLength);
    return *this;
}

D_csmString& D_csmString::CopyFrom(const D_csmString& other) {
    // Without this exit a self-copy would clear its own source.
    if (this == &other) return *this;
    if (!HasNoText()) FreeBuffers();
    InitEmpty();
    // The hash is taken over rather than computed again; the other string's cached conversions are
    // not copied.
    if (other.TextLength > 0 && StoreText(other.Chars(), other.TextLength) == 0) TextHash = other.TextHash;
    return *this;
}

bool D_csmString::SameAs(const D_csmString& other) const {
    // A different length or hash settles it at once; equal hashes can still belong to different
    // texts, so the bytes decide.
    if (TextLength != other.TextLength || TextHash != other.TextHash) return false;
    const char* a = Chars();
    const char* b = other.Chars();
    for (int i = TextLength - 1; i >= 0; --i)
        if (a[i] != b[i]) return false;
    return true;
}

bool D_csmString::SameText(const char* text) const {
    // Equal lengths also keep the loop below within `text`.
    if (Utf8Length(text) != TextLength) return false;
    const char* a = Chars();
    for (int i = TextLength - 1; i >= 0; --i)
        if (a[i] != text[i]) return false;
    return true;
}

const char* D_csmString::ToCharCode() {
    if (!CharCodeReady) {
        if (TextEncoding.charFormat == 0) SetupCharCodeFromSystem();
        int format = TextEncoding.charFormat;
        // A first call without a destination measures the bytes, terminator included; the floor of
        // 1 keeps the length from going below 0.
        int needed = ConvertCharCodeString(kEncodingUtf8, nullptr, 0, format, Chars(), -1);
        if (needed < 1) needed = 1;
        CharCodeLength = needed - 1;
        char* destination = CharCodeInline;
        uint32_t room = kInlineBytes;
        CharCodeHeap = nullptr;
        if (CharCodeLength >= kHeapFromBytes) {
            CharCodeHeap = static_cast<char*>(
                TrackedAlloc(size_t(needed), kLive2DSupportSource, kLive2DStringCharCodeLine));
            destination = CharCodeHeap;
            room = uint32_t(CharCodeLength) + 1;
        }
        if (destination) ConvertCharCodeString(kEncodingUtf8, destination, room, format, Chars(), -1);
        // Set after a failed allocation too: the answer is then null until a new text empties the
        // caches.
        CharCodeReady = true;
    }
    return CharCodeLength < kHeapFromBytes ? CharCodeInline : CharCodeHeap;
}

const wchar_t* D_csmString::ToWide() {
    if (!WideReady) {
        if (TextEncoding.charFormat == 0 || TextEncoding.wideFormat == 0) SetupCharCodeFromSystem();
        int format = TextEncoding.wideFormat;
        int needed = ConvertCharCodeString(kEncodingUtf8, nullptr, 0, format, Chars(), -1);
        if (needed < 2) needed = 2;
        // `needed` counts bytes, two for each unit: 6 bytes give 6 / 2 - 1 = 2 units and a
        // terminator.
        WideLength = needed / 2 - 1;
        wchar_t* destination = WideInline;
        uint32_t room = kInlineWideUnits * 2;
        WideHeap = nullptr;
        if (WideLength >= kHeapFromWideUnits) {
            WideHeap = static_cast<wchar_t*>(TrackedAlloc((size_t(WideLength) + 1) * 2, kLive2DSupportSource,
                                                          kLive2DStringWideLine));
            destination = WideHeap;
            room = (uint32_t(WideLength) + 1) * 2;
        }
        if (destination) ConvertCharCodeString(kEncodingUtf8, destination, room, format, Chars(), -1);
        WideReady = true;
    }
    // The length picks the buffer by the same test that chose the destination above.
    return WideLength < kHeapFromWideUnits ? WideInline : WideHeap;
}

} // namespace DuZiz
