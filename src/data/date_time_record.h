// A local date and time as six plain numbers, the form the file search
// reports file times in. Stand-in until the library core's system
// services provide DateTimeRecord and FileTimeToDateTime; then this file
// goes and its includes point there.
#pragma once

namespace DuZiz {

struct DateTimeRecord {
    int year, month, day, hour, minute, second;
};

} // namespace DuZiz
