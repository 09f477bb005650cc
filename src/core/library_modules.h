// The dispatch table through which library start-up, shut-down and the
// message step reach the other modules. The core fills only its own
// entries (log, character codes, memory, handles, the main window); every
// other entry does nothing and succeeds until the program's assembly puts
// the module's function there, before the library starts. Tests swap the
// whole table or one entry to record the order of the calls or to make one
// start fail:
//   LibraryModulesOverride fakes;            // restores the table at exit
//   LibraryModules.InitInputDevices = [] { return -1; };
// Main thread only.
#pragma once
#include <cstdint>

namespace DuZiz {

struct TouchFrame;

struct LibraryModuleTable {
#define LIBRARY_MODULE(name, params) int (*name) params;
#include "core/library_module_list.h"
#undef LIBRARY_MODULE
};

extern LibraryModuleTable LibraryModules;

// Formats into 1,024 characters and hands the text to the table's log
// entry; `lineFeed` appends "\n". The life cycle and the window log this way
// so a test that swaps the log entry sees their lines.
int ModuleLogFormat(bool lineFeed, const wchar_t* format, ...);
// The core's own table, before any module above the core is assembled.
const LibraryModuleTable& CoreLibraryModules();

class LibraryModulesOverride {
public:
    LibraryModulesOverride() : saved_(LibraryModules) {}
    ~LibraryModulesOverride() { LibraryModules = saved_; }
    LibraryModulesOverride(const LibraryModulesOverride&) = delete;
    LibraryModulesOverride& operator=(const LibraryModulesOverride&) = delete;
private:
    LibraryModuleTable saved_;
};

} // namespace DuZiz
