// D_csmString: the Live2D support code's string. It holds UTF-8 text, a
// hash of it, and conversions into the library's char format and into
// UTF-16 that are made on first request and kept until the text changes.
// Short texts and short conversions live inside the object: a text below
// 63 bytes, a char-format conversion below 63 bytes and a wide conversion
// below 127 units need no heap block; longer ones get a tracked block of
// their exact size (text plus terminator).
// Callers: the JSON values, the id pool and the Live2D module.
// Bad input: every text argument is a NUL-terminated UTF-8 text; its length
// is measured as UTF-8, so an invalid first byte ends it. When a heap block
// cannot be allocated the string is left empty (length 0, hash 0) and a
// conversion answers null until the text changes.
// Not copyable by construction (CopyFrom copies); main thread only.
#pragma once
#include <cstdint>

namespace DuZiz {

class D_csmString {
public:
    static constexpr int kInlineBytes = 64;      // the text below 63 bytes, with its terminator
    static constexpr int kInlineWideUnits = 128; // the wide conversion below 127 units
    static constexpr int kHeapFromBytes = 63;
    static constexpr int kHeapFromWideUnits = 127;

    D_csmString();                               // the empty string
    explicit D_csmString(const char* text);
    virtual ~D_csmString();
    D_csmString(const D_csmString&) = delete;
    D_csmString& operator=(const D_csmString& other) { return CopyFrom(other); }

    D_csmString& AssignText(const char* text);
    D_csmString& CopyFrom(const D_csmString& other);
    const char* Chars() const { return TextLength < kHeapFromBytes ? InlineText : HeapText; }
    bool HasNoText() const { return !HeapText && InlineText[0] == 0; }
    void Reset();
    bool SameAs(const D_csmString& other) const;
    bool SameText(const char* text) const;
    // The text in the library's char format / in UTF-16; null when the
    // buffer could not be allocated.
    const char* ToCharCode();
    const wchar_t* ToWide();

    // Internal steps. StoreText expects a string without heap text; 0, or
    // -1 when the heap block could not be allocated (the string is then
    // empty).
    int StoreText(const char* bytes, int count);
    void InitEmpty();
    // h = h * 31 + byte (signed) from index `last` down to 0, with 32-bit
    // wrap-around; -1 becomes -2.
    static int32_t HashBytes(const char* bytes, int last);

    char* HeapText;
    int32_t TextLength;
    int32_t TextHash;
    char InlineText[kInlineBytes];
    bool CharCodeReady;
    char* CharCodeHeap;
    int32_t CharCodeLength;
    char CharCodeInline[kInlineBytes];
    bool WideReady;
    wchar_t* WideHeap;
    int32_t WideLength;
    wchar_t WideInline[kInlineWideUnits];

private:
    bool HoldsText(const char* text) const;
    void EmptyCaches();
    void FreeBuffers();
};

} // namespace DuZiz
