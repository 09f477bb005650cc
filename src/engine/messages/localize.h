// Message lookup. Every message, label and message format that the engine
// shows, logs or writes is written in Japanese where it is used and passed
// through here; what comes back is the text of the current message language:
// the Japanese text when `MessageLanguage` is 0, the English text for any
// other value. The language is read at every call, so a change takes effect
// on the next lookup.
//
// Keys match exactly, code unit for code unit: no case folding, no
// normalisation, no trimming. A key the table lacks, the empty key and a null
// key yield the fixed text "<ERROR STRING>"; nothing is logged, and the caller
// goes on with that text (it holds no conversions, so it is a safe format).
// The result is never null.
//
// Lifetimes. LocalizeText copies the text into a ring of 30 results owned by
// the calling thread: a result stays unchanged while the same thread's next
// 29 lookups that find their key run; lookups of absent keys do not count.
// A ring outlives its thread, so a text handed from a worker to the main
// thread is never freed under the reader. LocalizeTextW returns the table's
// own text, valid for the whole run and through any change of language.
// Callers that keep a text longer than that copy it.
//
// Threads: safe from any thread at once. The table is built once, on first
// use, and never changes afterwards; each thread writes only its own ring.
#pragma once
#include <string>

const char* LocalizeText(std::wstring key);       // UTF-8 result
const wchar_t* LocalizeTextW(std::wstring key);   // UTF-16 result

// The same lookups for engine code that writes its Japanese texts as UTF-8
// literals: the key is the UTF-8 form of the table's key.
const char* LocalizeText(const char* japanese);
const wchar_t* LocalizeTextW(const char* japanese);
