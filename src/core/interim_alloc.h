// The one place where the thread, log, ring-buffer and loading services
// take memory until they move onto the library's tracked allocator; the
// caller's file and line are passed along already, so the move changes
// these two functions only. Null when out of memory. Any thread.
#pragma once
#include <cstddef>
#include <cstdlib>

namespace DuZiz {

inline void* InterimAlloc(size_t bytes, const char* /*file*/, int /*line*/) { return std::malloc(bytes ? bytes : 1); }
inline void InterimFree(void* block) { std::free(block); }

} // namespace DuZiz

#define INTERIM_ALLOC(bytes) ::DuZiz::InterimAlloc((bytes), __FILE__, __LINE__)
