/*
 * Passes the data readers' texts, error reports and message boxes through one table of function
 * pointers, g_routines. The table starts as a copy of kFallback, and SetDataReportRoutines
 * replaces its entries. No entry is ever null, so the forwarding functions at the end call without
 * a test.
 */
#include "data/data_report.h"
#include "core/log.h"
#include "data/text_encoding.h"
#include <string>

namespace {

const char* PassText(const char* japanese) { return japanese ? japanese : ""; }

const wchar_t* PassTextWide(const char* japanese) {
    // Kept per thread so the result outlives the call like a table text.
    thread_local std::wstring last;
    // The next call on the same thread overwrites this text, so a caller that needs two at once
    // must copy the first.
    last = Utf8ToWide(PassText(japanese));
    return last.c_str();
}

void LogLine(const std::string& text) {
    // The text goes in as an argument, not as the format, so a percent sign in a path or message
    // is harmless.
    DuZiz::AddLogLineFormat(L"%ls", Utf8ToWide(text).c_str());
}

void LogError(bool, std::string message, std::string location, std::string detail) {
    LogLine(message + " " + location + " " + detail);
}

void LogFileError(const std::string& message, const char*) { LogLine(message); }

std::string NoLocation() { return {}; }

int LogBox(const char* text, const char* caption, void*, unsigned) {
    LogLine(std::string(PassText(caption)) + ": " + PassText(text));
    return 1;   // IDOK
}

constexpr DataReportRoutines kFallback = {PassText, PassTextWide, LogError, LogFileError, NoLocation, LogBox};
// Both tables are constant-initialised, so calls made from static constructors already find the
// fallbacks.
DataReportRoutines g_routines = kFallback;

} // namespace

// This refers to the live table: to restore the routines later, keep a copy, not the reference.
const DataReportRoutines& CurrentDataReportRoutines() { return g_routines; }
const DataReportRoutines& FallbackDataReportRoutines() { return kFallback; }

// Replaces the whole table: a null member returns to its fallback and does not keep the routine
// installed before. A table of nulls therefore restores all fallbacks.
void SetDataReportRoutines(const DataReportRoutines& r) {
    g_routines.localize = r.localize ? r.localize : kFallback.localize;
    g_routines.localizeWide = r.localizeWide ? r.localizeWide : kFallback.localizeWide;
    g_routines.reportError = r.reportError ? r.reportError : kFallback.reportError;
    g_routines.reportDataFileError = r.reportDataFileError ? r.reportDataFileError : kFallback.reportDataFileError;
    g_routines.eventLocationText = r.eventLocationText ? r.eventLocationText : kFallback.eventLocationText;
    g_routines.showMessageBox = r.showMessageBox ? r.showMessageBox : kFallback.showMessageBox;
}

const char* DataText(const char* japanese) { return g_routines.localize(japanese); }
const wchar_t* DataTextW(const char* japanese) { return g_routines.localizeWide(japanese); }

void DataReportError(bool flush, std::string message, std::string location, std::string detail) {
    g_routines.reportError(flush, std::move(message), std::move(location), std::move(detail));
}

void DataReportFileError(const std::string& message, const char* caption) {
    g_routines.reportDataFileError(message, caption);
}

std::string DataEventLocation() { return g_routines.eventLocationText(); }

int DataMessageBox(const char* text, const char* caption, void* owner, unsigned type) {
    return g_routines.showMessageBox(text, caption, owner, type);
}
