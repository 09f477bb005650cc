// Local date and time for the engine and the file layer. Any thread.
#pragma once
#include <cstdint>

namespace DuZiz {

struct DateTimeRecord {
    int year, month, day, hour, minute, second;
};

// The local time now; 0.
int GetLocalDateTime(DateTimeRecord* record);
// A Windows file time (100 ns units since 1601, UTC) as local time. A time
// Windows cannot convert leaves the record zero.
void FileTimeToDateTime(uint64_t fileTime, DateTimeRecord* record);

} // namespace DuZiz
