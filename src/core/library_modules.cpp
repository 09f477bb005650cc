// The core's own module table: the core's entries point at the core's
// functions; every entry of a module above the core (graphics, sound,
// movies, input, text input, models, network, archives, the file layer)
// does nothing and succeeds, or answers "none" where the life cycle reads
// an answer. The program's assembly fills those entries with the modules'
// functions before the library starts.
#include "core/library_modules.h"
#include <cstdarg>
#include <cwchar>
#include "core/async_load.h"
#include "core/char_code.h"
#include "core/format_engine.h"
#include "core/handle_manager.h"
#include "core/tracked_memory.h"
#include "core/log.h"
#include "core/on_screen_log.h"
#include "core/sine_table.h"
#include "core/system_info_log.h"
#include "core/window.h"

namespace DuZiz {
namespace {

// The default of a module's entry: succeeds and does nothing.
template <class... Args> int NoOp(Args...) { return 0; }
template <class... Args> constexpr auto NoOpFor(int (*)(Args...)) { return &NoOp<Args...>; }

// Without a file layer no directory is saved, and none is changed to.
int NoDirectory(wchar_t* buffer, int bufferBytes) {
    if (buffer && bufferBytes >= 2) buffer[0] = 0;
    return -1;
}
int NoDirectoryChange(const wchar_t*) { return -1; }

// Without a network module a socket event is no one's: the window
// procedure hands it to default processing.
int NoSocketOwner(uintptr_t, unsigned) { return -1; }

// Without a front end there is no full-screen mapping: the point stays.
int NoScreenMapping(int, int, int*, int*) { return -1; }

// The system information log, and the processor count it found for the
// message step.
int SystemInfo() {
    LogSystemInfo();
    int processors = GetLogicalProcessorCount();
    g_WindowState.processorCount = processors > 0 ? processors : 1;
    return 0;
}

int BringToFront() { return BringWindowToFront(g_WindowState.window); }

int WithLog(const wchar_t* text) { return AddLogLine(text); }
int WithErrorLog(int code, const wchar_t* text) { return AddErrorLogLine(code, text); }

// Constant-initialised, so the table holds these entries before any
// static initialiser of the program or a test assembles it.
constexpr LibraryModuleTable kCoreDefaults = [] {
    LibraryModuleTable t{};
#define LIBRARY_MODULE(name, params) t.name = NoOpFor(t.name);
#include "core/library_module_list.h"
#undef LIBRARY_MODULE
    t.FileStreamGetDir = &NoDirectory;
    t.FileStreamChangeDir = &NoDirectoryChange;
    t.HandleSocketEvent = &NoSocketOwner;
    t.WindowToScreenCoords = &NoScreenMapping;
    t.ScreenToWindowCoords = &NoScreenMapping;
    // The core's own entries.
    t.AddLogLine = &WithLog;
    t.AddErrorLogLine = &WithErrorLog;
    t.IncreaseLogIndent = &IncreaseLogIndent;
    t.DecreaseLogIndent = &DecreaseLogIndent;
    t.StartLogFile = &StartLogFile;
    t.EndLogFile = &EndLogFile;
    t.InitCharCodeLayer = &InitCharCodeLayer;
    t.BuildSineTable = &BuildSineTable;
    t.SetupCharCodeFromSystem = &SetupCharCodeFromSystem;
    t.LogSystemInfo = &SystemInfo;
    t.InitOnScreenLog = &InitOnScreenLog;
    t.TermOnScreenLog = &TermOnScreenLog;
    t.GetAsyncLoadRequestCount = &GetAsyncLoadRequestCount;
    t.ProcessMainThreadCalls = &ProcessMainThreadCalls;
    t.UpdateTrackedHeapTime = &UpdateTrackedHeapTime;
    t.DumpTrackedAllocs = &DumpTrackedAllocs;
    t.ReleaseTrackedHeaps = &ReleaseTrackedHeaps;
    t.ProcessDeferredHandleDeletes = &ProcessDeferredHandleDeletes;
    t.StartMainWindow = &StartMainWindow;
    t.EndMainWindow = &EndMainWindow;
    t.BringMainWindowToFront = &BringToFront;
    t.DrainActivationEvents = &DrainActivationEvents;
    t.FullScreenCursorUpkeep = &FullScreenCursorUpkeep;
    return t;
}();

} // namespace

const LibraryModuleTable& CoreLibraryModules() { return kCoreDefaults; }
LibraryModuleTable LibraryModules = kCoreDefaults;

int ModuleLogFormat(bool lineFeed, const wchar_t* format, ...) {
    wchar_t buffer[1024];
    va_list args;
    va_start(args, format);
    if (FormatStringInFormatV(1200, 1, 65001, 1200, buffer, 1022, format, args) < 0) buffer[0] = 0;
    va_end(args);
    if (lineFeed) std::wcscat(buffer, L"\n");
    return LibraryModules.AddLogLine(buffer);
}

} // namespace DuZiz
