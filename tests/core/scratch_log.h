// A log of its own for a test: "Log.txt" in a fresh scratch folder, so
// that test runs side by side never share one file. Restores the current
// folder and lets the next log start where it was.
#pragma once
#include "core/log.h"
#include "test_support.h"
#include <windows.h>
#include <string>

class ScratchLog {
public:
    ScratchLog() {
        GetCurrentDirectoryW(MAX_PATH, saved_);
        SetCurrentDirectoryW(folder_.path().c_str());
        DuZiz::EndLogFile();
        DuZiz::ResetLogFolder();
    }
    ~ScratchLog() {
        DuZiz::EndLogFile();
        DuZiz::ResetLogFolder();
        SetCurrentDirectoryW(saved_);
    }
    ScratchLog(const ScratchLog&) = delete;
    ScratchLog& operator=(const ScratchLog&) = delete;
    std::wstring path() const { return folder_ / L"Log.txt"; }

private:
    test_support::ScratchFolder folder_{L"kivo-log"};
    wchar_t saved_[MAX_PATH] = {};
};
