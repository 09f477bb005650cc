// Shared by the Live2D tests: stand-in core libraries put beside the test
// program under the default name, the graphics interface the module sees,
// and the Live2D lines of a scratch log.
#pragma once
#include "core/scratch_log.h"
#include "model/live2d_core_binding.h"
#include "model/live2d_module.h"
#include "test_support.h"
#include <windows.h>
#include <string>
#include <vector>

namespace live2d_test {

inline std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

// A stand-in variant built by tools/live2d_core_standin.
inline std::wstring StandInPath(const wchar_t* variant) {
    return ProgramFolder() + L"live2d_core\\" + variant + L"\\Live2DCubismCore.dll";
}

inline std::wstring BesideProgram() { return ProgramFolder() + L"Live2DCubismCore.dll"; }

// Puts a variant beside the program (null: none there) and takes it away
// again, unbound, at the end.
class CoreLibraryBeside {
public:
    explicit CoreLibraryBeside(const wchar_t* variant) {
        DuZiz::UnbindLive2DCore();
        DuZiz::SetLive2DCoreDllPath(nullptr);
        DeleteFileW(BesideProgram().c_str());
        if (variant) copied_ = CopyFileW(StandInPath(variant).c_str(), BesideProgram().c_str(), FALSE) != 0;
    }
    ~CoreLibraryBeside() {
        DuZiz::UnbindLive2DCore();
        DuZiz::SetLive2DCoreDllPath(nullptr);
        DeleteFileW(BesideProgram().c_str());
    }
    CoreLibraryBeside(const CoreLibraryBeside&) = delete;
    CoreLibraryBeside& operator=(const CoreLibraryBeside&) = delete;
    bool copied() const { return copied_; }

private:
    bool copied_ = false;
};

inline int& ApiType() {
    static int type = 0;
    return type;
}
inline int CurrentApiType() { return ApiType(); }

// The graphics interface the Live2D module sees, for the object's life.
class GraphicsApiAs {
public:
    explicit GraphicsApiAs(int type) : saved_(DuZiz::g_Live2DGraphics) {
        ApiType() = type;
        DuZiz::g_Live2DGraphics.GetGraphicsApiType = &CurrentApiType;
    }
    ~GraphicsApiAs() { DuZiz::g_Live2DGraphics = saved_; }
    GraphicsApiAs(const GraphicsApiAs&) = delete;
    GraphicsApiAs& operator=(const GraphicsApiAs&) = delete;

private:
    DuZiz::Live2DGraphicsLink saved_;
};

// The log's lines (time stamp and indent cut off) that mention Live2D,
// each with its line end.
inline std::vector<std::string> Live2DLines(const ScratchLog& log) {
    std::string text = test_support::ReadWholeFile(log.path());
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(start, end - start);
        start = end;
        if (line.find("Live2D") == std::string::npos) continue;
        size_t colon = line.find(':');
        if (colon != std::string::npos) line = line.substr(line.find_first_not_of('\t', colon + 1));
        lines.push_back(line);
    }
    return lines;
}

inline const std::string kLoadedLine = "Live2DCubismCore.dll の読み込みに成功しました\r\n";
inline const std::string kLoadFailedLine = "Live2DCubismCore.dll の読み込みに失敗しました\r\n";

} // namespace live2d_test
