/*
 * Support objects share one source name and line tag, so the dump groups them.
 */
#include "model/live2d_support_memory.h"
#include "core/tracked_memory.h"

namespace DuZiz {

void* Live2DSupportAlloc(std::size_t size) {
    return TrackedAlloc(size, kLive2DSupportSource, kLive2DSupportObjectLine);
}

void Live2DSupportFree(void* block) { TrackedFree(block); }

} // namespace DuZiz
