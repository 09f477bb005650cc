// The Live2D id pool: the owner of the Live2D side's id strings. The Live2D
// module makes it at start-up and deletes it at shut-down; this program
// registers no id, so the pool stays empty, but it frees every string it
// would own. Its lock is made and deleted with the pool; nothing enters it
// here.
// Main thread only.
#pragma once
#include "core/tracked_lock.h"
#include "model/live2d_string.h"
#include <cstdint>

namespace DuZiz {

struct Live2DIdPool {
    static constexpr int kSlotCount = 65536;
    D_csmString* IdSlots[kSlotCount];   // owned; a slot below IdCount may be null
    int32_t IdCount;                    // slots in use, from the first
    TrackedLock PoolLock;
};

// A new empty pool from the support allocator; null when out of memory
// (not logged).
Live2DIdPool* CreateLive2DIdPool();
// Frees the pool's strings and the pool; null does nothing.
void DeleteLive2DIdPool(Live2DIdPool* pool);

} // namespace DuZiz
