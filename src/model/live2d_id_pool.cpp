/*
 * Builds and tears down the pool by hand in raw support memory, so creation sets each member
 * itself and deletion destroys and frees each string in two steps.
 */
#include "model/live2d_id_pool.h"
#include "model/live2d_support_memory.h"

namespace DuZiz {

Live2DIdPool* CreateLive2DIdPool() {
    auto* pool = static_cast<Live2DIdPool*>(Live2DSupportAlloc(sizeof(Live2DIdPool)));
    if (!pool) return nullptr;
    InitTrackedLock(&pool->PoolLock);
    for (D_csmString*& slot : pool->IdSlots) slot = nullptr;
    pool->IdCount = 0;
    return pool;
}

void DeleteLive2DIdPool(Live2DIdPool* pool) {
    if (!pool) return;
    DeleteTrackedLock(&pool->PoolLock);
    // The clamp keeps the loop inside the array should IdCount ever exceed the 65536 slots.
    int count = pool->IdCount < Live2DIdPool::kSlotCount ? pool->IdCount : Live2DIdPool::kSlotCount;
    for (int i = 0; i < count; ++i) {
        if (!pool->IdSlots[i]) continue;
        pool->IdSlots[i]->~D_csmString();
        Live2DSupportFree(pool->IdSlots[i]);
        pool->IdSlots[i] = nullptr;
    }
    pool->IdCount = 0;
    Live2DSupportFree(pool);
}

} // namespace DuZiz
