// The one place where the thread, log, ring-buffer and loading services
// take memory until the library's tracked allocator is in place; switching
// these two functions moves all of them over. Null when out of memory.
// Any thread.
#pragma once
#include <cstddef>
#include <cstdlib>

namespace DuZiz {

inline void* InterimAlloc(size_t bytes) { return std::malloc(bytes ? bytes : 1); }
inline void InterimFree(void* block) { std::free(block); }

} // namespace DuZiz
