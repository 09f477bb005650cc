// D_csmVector: the Live2D support code's vector of elements held by value
// in one tracked block. This program only makes empty vectors and frees
// them; nothing appends to one.
// Main thread only.
#pragma once
#include "core/tracked_memory.h"
#include <cstdint>
#include <type_traits>

namespace DuZiz {

template <class T> class D_csmVector {
public:
    D_csmVector() = default;
    virtual ~D_csmVector() { FreeItems(); }
    D_csmVector(const D_csmVector&) = delete;
    D_csmVector& operator=(const D_csmVector&) = delete;

    // Destroys the elements in use (in index order), frees the block and
    // leaves the vector empty.
    void FreeItems() {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            for (int32_t i = 0; Items && i < ItemCount; ++i) Items[i].~T();
        }
        TrackedFree(Items);
        Items = nullptr;
        ItemCount = 0;
        ItemCapacity = 0;
    }

    T* Items = nullptr;
    int32_t ItemCount = 0;
    int32_t ItemCapacity = 0;
};

} // namespace DuZiz
