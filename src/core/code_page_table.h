// Mapping tables between the six code pages the library knows (932, 936,
// 949, 950, 1252 and ISO-8859-15) and UTF-16, filled from the platform's
// own conversion the first time a code page is used and kept until the
// process ends.
//
// Callers: the character-code layer (char_code.cpp) only.
// Bad input: a code page the platform cannot convert gives an all-zero
// table, in which no character has a mapping; the ready flag is still set.
// Limits: one- and two-byte characters; Unicode values up to 0xFFFF.
// Threading: the first builder of a table claims it and fills it; a builder
// that comes while it is being filled waits until it is ready, and a
// builder that finds it ready returns at once. So a published table is
// never cleared or written again, and a table is read only once ready.
#pragma once
#include <atomic>
#include <cstdint>

namespace DuZiz {

struct CodePageTable {
    std::atomic<int> ready;
    std::atomic<int> claimed;   // a builder has started filling it
    uint16_t forward[65536];   // character code -> UTF-16 unit, 0 = none
    uint16_t reverse[65536];   // UTF-16 unit -> character code, 0 = none
};

// The table of a code-page format (932, 936, 949, 950, 1252, 32764),
// built when not ready; null for any other format.
const CodePageTable* GetCodePageTable(int format);
bool IsCodePageTableReady(int format);

// The builders of the six tables; each returns at once when its table is
// ready.
void BuildCp932Table();
void BuildCp936Table();
void BuildCp949Table();
void BuildCp950Table();
void BuildCp1252Table();
void BuildIso885915Table();

// Fills `table` for the format from the platform's conversion and sets its
// ready flag, unless another builder has claimed it (then it waits until
// that one has set the flag). Exposed so a test can fill a table of its own.
void FillCodePageTable(CodePageTable& table, int format);

} // namespace DuZiz
