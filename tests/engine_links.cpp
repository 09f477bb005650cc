// Every test binary runs the data readers the way the player does: with
// the engine's messages, error report and message boxes behind them; and
// every test that starts the library starts the modules the program
// assembles.
#include "engine/shell/error_report.h"
#include "engine/shell/program_assembly.h"

namespace {
const bool installed = [] {
    AssembleLibraryModules();
    InstallDataReportLinks();
    return true;
}();
} // namespace
