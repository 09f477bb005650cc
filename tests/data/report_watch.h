// Test helpers for the data readers' error paths: BoxWatch answers every
// message box and keeps it; ReportWatch lets the engine's error report
// run as in a game (in a scratch folder, the window "closing" at once so
// nothing waits) and keeps what it reported. FlushWatch counts the
// readers' reports and keeps whether the last asked for pending saves to
// be written first.
#pragma once
#include "data/data_report.h"
#include "engine/shell/error_report.h"
#include "engine/shell/game_scene.h"
#include "engine/shell/message_box.h"
#include "engine/state/game_engine_state.h"
#include "test_support.h"
#include <string>
#include <vector>
#include <windows.h>

struct ShownBox {
    std::string text, caption;
    unsigned type;
};

class BoxWatch {
public:
    BoxWatch() { current_ = this; saved_ = SetMessageBoxRoutine(&Show); }
    ~BoxWatch() { SetMessageBoxRoutine(saved_); current_ = nullptr; }
    std::vector<ShownBox> boxes;

private:
    static int Show(const char* text, const char* caption, void*, unsigned type) {
        current_->boxes.push_back({text ? text : "", caption ? caption : "", type});
        return 1;
    }
    static inline BoxWatch* current_ = nullptr;
    MessageBoxRoutine saved_;
};

class ReportWatch {
public:
    ReportWatch() {
        GetCurrentDirectoryW(MAX_PATH, oldDir_);
        SetCurrentDirectoryW(scratch_.path().c_str());
        savedHooks_ = g_EngineHooks;
        g_EngineHooks.messageStep = [] { return -1; };
        g_EngineHooks.waitMs = [](int) {};
        g_EngineState = Game_EngineState();
    }
    ~ReportWatch() {
        SetCurrentDirectoryW(oldDir_);
        g_EngineHooks = savedHooks_;
        g_EngineState = Game_EngineState();
    }
    // Lets the next report through; "" when none came.
    void Arm() {
        g_EngineState.SceneState = 1;
        g_EngineState.lastErrorText.clear();
    }
    std::string Last() const { return g_EngineState.lastErrorText; }

private:
    test_support::ScratchFolder scratch_;
    wchar_t oldDir_[MAX_PATH] = {};
    EngineHooks savedHooks_{};
};

class FlushWatch {
public:
    FlushWatch() {
        calls_ = 0;
        flushed_ = false;
        DataReportRoutines routines{};
        routines.reportError = [](bool flush, std::string, std::string, std::string) {
            ++calls_;
            flushed_ = flush;
        };
        SetDataReportRoutines(routines);
    }
    ~FlushWatch() { InstallDataReportLinks(); }   // the engine's routines, as every test binary has them
    int calls() const { return calls_; }
    bool flushed() const { return flushed_; }

private:
    static inline int calls_ = 0;
    static inline bool flushed_ = false;
};
