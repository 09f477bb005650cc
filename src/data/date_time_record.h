// A local date and time as six plain numbers, the form the file search
// reports file times in; the core's date-and-time module defines it.
#pragma once
#include "core/date_time.h"
