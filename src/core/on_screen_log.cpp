#include "core/on_screen_log.h"
#include "core/window.h"
#include <cstring>

namespace DuZiz {
namespace {
struct OnScreenLogLine {
    wchar_t text[255];
    int colorRunCount;
};

struct OnScreenLogState {
    int enabled;
    int fontHandle;      // -1 until the first draw makes the font
    int lineCount;
    OnScreenLogLine lines[80];
};
OnScreenLogState g_screenLog = {0, -1, 0, {}};
} // namespace

int InitOnScreenLog() {
    if (!GetMainWindowHandle()) return 0;
    const int font = g_screenLog.fontHandle;
    std::memset(&g_screenLog, 0, sizeof g_screenLog);
    g_screenLog.fontHandle = font;
    return 0;
}

int TermOnScreenLog() {
    // The font exists only after a draw, and drawing needs the flag, which
    // this program never sets; there is nothing else to release.
    g_screenLog.fontHandle = -1;
    return 0;
}

int GetOnScreenLogFlag() { return g_screenLog.enabled; }

int DrawOnScreenLog() { return 0; }

} // namespace DuZiz
