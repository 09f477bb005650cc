// The rows of the message table: every message, label and message format of
// the engine with its Japanese text (the key callers pass) and its English
// text, in fill order. Read by the message lookup (localize.cpp) and by its
// tests; nothing else walks the rows. Constant data, safe from any thread.
#pragma once
#include <cstddef>

struct MessageRow {
    const wchar_t* key;        // the Japanese text exactly as callers write it
    const wchar_t* japanese;   // text shown in Japanese; null: the key itself
    const wchar_t* english;    // text shown in English; null: the key itself
};

// Rows in fill order; a key may stand in several rows and then the last one
// counts.
extern const MessageRow kMessageRows[];
extern const size_t kMessageRowCount;
