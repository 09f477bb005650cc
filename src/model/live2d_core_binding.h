// The binding of the Live2D core library, "Live2DCubismCore.dll": the
// library is not linked; the Live2D module's start-up loads it and looks
// its 43 "csm" entry points up by name into a table, and its shut-down
// frees it. Nothing in this program calls an entry point; what the binding
// fixes is which file is loaded, which names are looked up in which order,
// the log lines and the results.
// The library is loaded only by a full path: the program's own folder
// holds it under its default name, or a caller names its path. A bare name
// would let the platform's search order pick up any library of that name.
// A missing library under the default name is not logged (a program
// without Live2D runs silently); a named path that cannot be loaded is.
// Main thread only; the record has no lock.
#pragma once
#include <cstdint>

namespace DuZiz {

constexpr int kLive2DCoreEntryCount = 43;
constexpr int kLive2DCoreDllPathUnits = 1024;

struct Live2DCoreApi {
    void* CoreModule;                                 // HMODULE; null while unbound
    wchar_t CoreDllPath[kLive2DCoreDllPathUnits];     // empty: the default name in the program folder
    void* Entries[kLive2DCoreEntryCount];             // table order; null when not resolved
};
extern Live2DCoreApi g_Live2DCoreApi;

// One row of the entry table: the name asked for, a second name tried when
// the first finds nothing (or null), the name an error line shows and the
// tabs that follow it there.
struct Live2DCoreEntryName {
    const char* lookupName;
    const char* secondLookupName;
    const wchar_t* messageName;
    int tabs;
};
extern const Live2DCoreEntryName kLive2DCoreEntries[kLive2DCoreEntryCount];

// 0 when bound (also when it was bound already), -1 when the library cannot
// be loaded or an entry point is missing. After a missing entry the library
// stays loaded until UnbindLive2DCore.
int BindLive2DCore();
// Frees the library and clears the table; 0.
int UnbindLive2DCore();
// Sets (or with null or "" clears) the path loaded in place of the default;
// a relative path is taken in the program folder. -1 when it is too long.
int SetLive2DCoreDllPath(const wchar_t* path);

} // namespace DuZiz
