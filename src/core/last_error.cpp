/*
 * Keeps one static record that each set overwrites, so the pointer from the text getter stays
 * valid while its contents change.
 */
#include "core/last_error.h"

namespace DuZiz {
namespace {
struct LastErrorRecord {
    int code;
    wchar_t text[8192 / sizeof(wchar_t)];
};
LastErrorRecord g_lastError;
} // namespace

int SetLastErrorInfo(int code, const wchar_t* text) {
    g_lastError.code = code;
    constexpr int kMax = int(sizeof g_lastError.text / sizeof(wchar_t)) - 1;
    int n = 0;
    if (text)
        for (; n < kMax && text[n]; ++n) g_lastError.text[n] = text[n];
    // n is at most kMax, the last index, so the terminator fits; characters of a longer earlier
    // text stay behind it.
    g_lastError.text[n] = 0;
    return 0;
}

int GetLastErrorCode() { return g_lastError.code; }
const wchar_t* GetLastErrorText() { return g_lastError.text; }

} // namespace DuZiz
