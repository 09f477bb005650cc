// Display codes of event text and the internal tags they become, both ways,
// and the two conversions of text that already holds tags (the old two-byte
// tag form of older save data, and the backslash tag for text that leaves
// the tag world).
//
// A tag is 0x01, a length L, a code byte and L-2 parameter bytes (L+1 bytes
// in all). Numbers are written in base 64, most significant digit first,
// each digit plus 14, so a digit byte is never 0x00, 0x01, a line feed or a
// carriage return. Every reader of tags here checks that a whole tag lies
// inside the text; a 0x01 that starts no whole tag is plain text.
//
// Conversions never fail: problems are reported through the state's error
// report and the conversion goes on with the limited value. Runs on the
// thread that expands the text; keeps no state between calls.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>

// Tag codes.
enum TagCode : uint8_t {
    kTagBackslash = 1, kTagColour = 2, kTagSize = 3, kTagLineHeight = 4, kTagEdgeOn = 5,
    kTagEdgeOff = 6, kTagLetterSpacing = 7, kTagRuby = 9, kTagInstantEnd = 11, kTagSpeed = 12,
    kTagShortWait = 14, kTagKeyWait = 15, kTagClose = 16, kTagFont = 17, kTagLineSpacing = 18,
    kTagAlignLeft = 19, kTagAlignCentre = 20, kTagAlignRight = 21, kTagIcon = 22, kTagImage = 23,
    kTagMoveX = 24, kTagMoveY = 25, kTagSmoothOn = 26, kTagSmoothOff = 27, kTagSetX = 29,
    kTagSetY = 30, kTagIconNearest = 31, kTagInstantStart = 32, kTagEdgeColour = 33,
    kTagImageNearest = 34, kTagEdgeWidth = 35, kTagShadowColour = 36, kTagIconSize = 37,
    kTagLineStartX = 38, kTagSizeChange = 39, kTagShadowOn = 40, kTagShadowOff = 41,
};

// Length of the whole tag (L+1) that starts at `pos`, or 0 when the bytes
// there are no whole tag: 0x01, a length of at least 2 (read as a signed
// byte) and that many bytes after the marker inside the text.
size_t TagLengthAt(const std::string& text, size_t pos);

// The value of a number tag's parameter as the drawing reads it back;
// `tag` points at the 0x01 of a whole tag of that code (TagLengthAt > 0).
// False when the tag is too short for its code's parameter.
bool ReadTagNumber(const std::string& text, size_t pos, int32_t* value);

// The reading rule of numbers in codes: leading white space, an optional
// sign, decimal digits up to the first non-digit; no digits give 0. Values
// past the 32-bit range are held at its ends.
int32_t ReadCodeNumber(const std::string& text, size_t pos);
// The same over any text with size() and operator[] (the expansion's
// text under construction).
template <class Text>
int32_t ReadCodeNumberIn(const Text& text, size_t pos) {
    const size_t size = text.size();
    size_t i = pos;
    while (i < size && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                        text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < size && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < size && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t(1) << 32);
    if (negative) value = -value;
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Replaces the display code, escaped backslash or carriage return of
// `kind` (a TextCodeKind of 1, 2, 100 or 101-149) at byte `pos` by its tag.
void ConvertDisplayCodeToTag(std::string& text, size_t pos, int kind);
// The same step told about the text instead of given it, for a caller that
// builds the text elsewhere. From the code's first byte on, `available`
// bytes remain and the first "]" lies at `bracket` (npos for none);
// `number` is what ReadCodeNumber gives at DisplayCodeNumberOffset (any
// value for a code without a number). Reports as the step above and gives
// the tag, with the count of bytes it replaces in `count` (0: none).
size_t DisplayCodeNumberOffset(int kind);
std::string DisplayCodeTag(int kind, size_t available, size_t bracket, int32_t number, size_t* count);

// The display-code text of the whole tag at `pos` (empty for a tag of no
// known code) and in `length` how many bytes it replaces; 0 when no whole
// tag starts there.
std::string TagAsTextCode(const std::string& text, size_t pos, size_t* length);
// Every tag back to display-code text. Not exact: an escaped backslash
// comes back as one backslash, numbers as the limited values.
std::string ConvertTagsToTextCodes(std::string text);
// The first bytes of ConvertTagsToTextCodes(text): more than `bytes` of
// them, or all when there are no more. A text whose tags stand apart is
// read only as far as they need; any other text is converted whole.
std::string ConvertTagsToTextCodesLeading(const std::string& text, size_t bytes);
// The same, then every line feed written as the two characters "\n".
std::string ConvertTagsAndEscapeNewlines(std::string text);

// Text of the old tag form (0x01 and the code, no length byte) into the
// current form; the walk steps over every converted tag's parameters.
std::string ConvertOldTextTags(std::string text);
// Every backslash tag (01 02 01) becomes a plain backslash.
std::string RestoreBackslashes(std::string text);
