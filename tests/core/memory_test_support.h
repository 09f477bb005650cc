// Shared by the memory and handle tests: captures what the memory modules
// write to the log, and turns the fatal stop into a counted call so that a
// test can see a fault reported and the heap left as it was.
#pragma once
#include "core/heap_allocator.h"
#include "core/win_api.h"
#include <string>
#include <vector>

namespace memory_test {

inline std::vector<std::string>& CapturedLines() {
    static std::vector<std::string> lines;
    return lines;
}

inline void CaptureLine(const wchar_t* wide, const char* narrow) {
    if (narrow) {
        CapturedLines().push_back(narrow);
        return;
    }
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, wide, -1, s.data(), n, nullptr, nullptr);
    CapturedLines().push_back(s);
}

// Collects every line for its lifetime.
class LogCapture {
public:
    LogCapture() {
        CapturedLines().clear();
        DuZiz::SetHeapLogObserver(&CaptureLine);
    }
    ~LogCapture() { DuZiz::SetHeapLogObserver(nullptr); }
    const std::vector<std::string>& lines() const { return CapturedLines(); }
    std::string all() const {
        std::string s;
        for (const auto& l : CapturedLines()) s += l;
        return s;
    }
    int count(const std::string& part) const {
        int n = 0;
        for (const auto& l : CapturedLines()) n += l.find(part) != std::string::npos;
        return n;
    }
};

inline int& StopCount() {
    static int count = 0;
    return count;
}
inline void WINAPI CountStop(UINT) { ++StopCount(); }

// The process stop becomes a counted return for the lifetime of the object.
class StopTrap {
public:
    StopTrap() : override_((DuZiz::EnsureWindowsApi(), DuZiz::WinApi.ExitProcess), &CountStop) { StopCount() = 0; }
    int stops() const { return StopCount(); }
private:
    DuZiz::WinApiSlotOverride<decltype(DuZiz::WinApi.ExitProcess)> override_;
};

} // namespace memory_test
