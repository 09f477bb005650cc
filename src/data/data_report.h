// How the data readers speak to the player. A reader that finds a fault
// must show it the way the engine shows everything (its message language,
// message boxes before a game runs, the error report during play), but the
// data layer sits below the engine: the engine installs its routines here
// at start-up. Until then texts pass unchanged, reports go to the log and
// boxes are answered with OK after being logged, so nothing blocks.
// Main thread, like the readers.
#pragma once
#include <string>

struct DataReportRoutines {
    // The text of the current message language for a Japanese key (UTF-8).
    const char* (*localize)(const char* japanese);
    const wchar_t* (*localizeWide)(const char* japanese);
    // An error during play: message, location, detail (UTF-8).
    void (*reportError)(bool flush, std::string message, std::string location, std::string detail);
    // A damaged data file: the error report in a game, a box before one.
    void (*reportDataFileError)(const std::string& message, const char* caption);
    // Where the running event stands, for error texts.
    std::string (*eventLocationText)();
    // A message box (UTF-8 texts, MB_* flags); returns the button.
    int (*showMessageBox)(const char* text, const char* caption, void* owner, unsigned type);
};

// Installs the routines; a null member keeps the fallback for it.
void SetDataReportRoutines(const DataReportRoutines& routines);
// The routines in place, and the fallbacks (the log and the text as it
// stands) that serve before the engine installs its own.
const DataReportRoutines& CurrentDataReportRoutines();
const DataReportRoutines& FallbackDataReportRoutines();

const char* DataText(const char* japanese);
const wchar_t* DataTextW(const char* japanese);
void DataReportError(bool flush, std::string message, std::string location, std::string detail);
void DataReportFileError(const std::string& message, const char* caption);
std::string DataEventLocation();
int DataMessageBox(const char* text, const char* caption, void* owner, unsigned type);
