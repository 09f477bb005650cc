// A local date and time as six plain numbers, the form the file search
// reports file times in. The library core's date-and-time module defines
// it where present; this stand-in serves until then.
#pragma once
#if __has_include("core/date_time.h")
#include "core/date_time.h"
#else
namespace DuZiz {

struct DateTimeRecord {
    int year, month, day, hour, minute, second;
};

} // namespace DuZiz
#endif
