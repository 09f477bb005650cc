/*
 * Takes the clock or a file time to a SYSTEMTIME, which Store copies into the caller's record
 * without weekday and milliseconds.
 */
#include "core/date_time.h"
#include "core/win_api.h"

namespace DuZiz {
namespace {
void Store(const SYSTEMTIME& t, DateTimeRecord* record) {
    record->year = t.wYear;
    record->month = t.wMonth;
    record->day = t.wDay;
    record->hour = t.wHour;
    record->minute = t.wMinute;
    record->second = t.wSecond;
}
} // namespace

int GetLocalDateTime(DateTimeRecord* record) {
    EnsureWindowsApi();
    SYSTEMTIME now{};
    WinApi.GetLocalTime(&now);
    Store(now, record);
    return 0;
}

void FileTimeToDateTime(uint64_t fileTime, DateTimeRecord* record) {
    EnsureWindowsApi();
    // Low half first, as FILETIME declares its members.
    FILETIME utc{DWORD(fileTime), DWORD(fileTime >> 32)};
    FILETIME local{};
    SYSTEMTIME t{};
    // The local shift follows the daylight saving state in force now, not at the file's date.
    if (!WinApi.FileTimeToLocalFileTime(&utc, &local) || !WinApi.FileTimeToSystemTime(&local, &t)) t = {};
    Store(t, record);
}

} // namespace DuZiz
