// Where the thread, log, ring-buffer, loading and text services take their
// memory: the library's tracked allocator, with the caller's file and line.
// Null when out of memory. Any thread.
#pragma once
#include "core/tracked_memory.h"
#include <cstddef>

namespace DuZiz {

inline void* InterimAlloc(size_t bytes, const char* file, int line) { return TrackedAlloc(bytes ? bytes : 1, file, line); }
inline void InterimFree(void* block) { TrackedFree(block); }

} // namespace DuZiz

#define INTERIM_ALLOC(bytes) ::DuZiz::InterimAlloc((bytes), __FILE__, __LINE__)
