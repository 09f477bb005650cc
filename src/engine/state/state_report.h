// The one path by which the game state reports errors during play: the
// engine's error report (ReportError), or a routine that tests put in its
// place to collect the reports.
// Main thread only.
#pragma once
#include <string>

void ReportStateError(bool flush, std::string message, std::string location, std::string detail);

using StateErrorRoutine = void (*)(bool flush, std::string message, std::string location,
                                   std::string detail);
// Returns the routine it replaces; null restores ReportError.
StateErrorRoutine SetStateErrorRoutine(StateErrorRoutine routine);
