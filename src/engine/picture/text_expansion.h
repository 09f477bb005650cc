// Special-character expansion of event text: value codes (variables,
// string variables, system values, self variables, database cells and
// names, the text of a picture) become the current values as text, and
// display codes become internal tags (text_codes.h), in one walk over the
// text, at most two passes.
//
// Never fails: problems go to the state's error report and the expansion
// goes on. Runs on the main thread and on the download worker; reads the
// variable store, the databases and the picture text lookup without a lock.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The number of each kind of text code that the scan reports.
enum TextCodeKind : int32_t {
    kCodeEscapedBackslash = 1, kCodeUnknownEscape = 2,
    kCodeVariable = 10,                      // 11-19: \v1[ to \v9[
    kCodeStringVariable = 20, kCodeSelf = 30, kCodeCommonSelf = 31,
    kCodeSystem = 40, kCodeSystemString = 41,
    kCodeUserDb = 50, kCodeChangeableDb = 51, kCodeSystemDb = 52,
    kCodeCarriageReturn = 100,               // 101-149: display codes
    kCodePictureText = 150,
};

// Appends the kind and the byte position of every code found in `text`.
// A tag already in the text is stepped over whole; a 0x01 that starts no
// whole tag is plain text. With `valuesOnly` only value codes (without the
// picture text) are reported.
void ScanTaggedText(const std::string& text, std::vector<int32_t>& kinds, std::vector<int32_t>& positions,
                    bool valuesOnly);

// See the contract above. `prefix` and `suffix` may be null.
std::string ExpandSpecialCharacters(std::string text, int mapEventNumber, int commonEventNumber, int mapNumber,
                                    bool valuesOnly, bool wrap, const std::string* prefix,
                                    const std::string* suffix, bool readNumberLine);

// The text that "\pic[n]" inserts: a string picture's prepared text, an
// image picture's source name, "<<NotFound>>" for no such picture. Reached
// through the lookup below, which the picture list installs.
std::string GetPictureCodeText(int pictureNumber);

// The display codes of a text (an escaped backslash among them) turned into
// internal tags, nothing else expanded. Text that leaves the tag world (a
// file name, an image name, text written to a file) goes the other way,
// through ConvertTagsToTextCodes (text_codes.h).
std::string ConvertTextCodesToTags(std::string text);

// Gives the text of picture `number`, false when there is no such picture.
// Null (the default, until the program's assembly installs the picture
// list's lookup) finds no picture.
using PictureTextLookup = bool (*)(int number, std::string* text);
PictureTextLookup SetPictureTextLookup(PictureTextLookup lookup);
