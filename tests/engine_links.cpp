// Every test binary runs the data readers the way the player does: with
// the engine's messages, error report and message boxes behind them.
#include "engine/shell/error_report.h"

namespace {
const bool installed = [] { InstallDataReportLinks(); return true; }();
} // namespace
