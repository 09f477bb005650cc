// A thread that Windows will not resume: while a RefusedResume lives, the
// first thread asked for is refused each time it is asked and every other
// thread is resumed. The refusals stop after a hundred, so that code which
// keeps asking still ends and its test fails rather than hangs.
#pragma once
#include "core/win_api.h"
#include <windows.h>

namespace test_support {

class RefusedResume {
public:
    RefusedResume() {
        DuZiz::EnsureWindowsApi();
        real_ = DuZiz::WinApi.ResumeThread;
        refused_ = nullptr;
        asks_ = 0;
        DuZiz::WinApi.ResumeThread = &Resume;
    }
    ~RefusedResume() { DuZiz::WinApi.ResumeThread = real_; }
    RefusedResume(const RefusedResume&) = delete;
    RefusedResume& operator=(const RefusedResume&) = delete;

    // How often the refused thread was asked for (0 when none was).
    LONG asks() const { return asks_; }

private:
    static DWORD WINAPI Resume(HANDLE thread) {
        InterlockedCompareExchangePointer(&refused_, thread, nullptr);
        if (thread == refused_ && InterlockedIncrement(&asks_) <= 100) return DWORD(-1);
        return real_(thread);
    }
    static inline decltype(DuZiz::WinApi.ResumeThread) real_ = nullptr;
    static inline PVOID volatile refused_ = nullptr;
    static inline volatile LONG asks_ = 0;
};

} // namespace test_support
