/*
 * Hands each state error to the installed routine, or to the engine's report when none is set.
 */
#include "engine/state/state_report.h"
#include "engine/shell/error_report.h"

namespace {
StateErrorRoutine g_routine = nullptr;
}

void ReportStateError(bool flush, std::string message, std::string location, std::string detail) {
    if (g_routine) g_routine(flush, std::move(message), std::move(location), std::move(detail));
    else ReportError(flush, std::move(message), std::move(location), std::move(detail));
}

StateErrorRoutine SetStateErrorRoutine(StateErrorRoutine routine) {
    // The old pointer is saved before the overwrite, so a caller can reinstall it.
    StateErrorRoutine old = g_routine;
    g_routine = routine;
    return old;
}
