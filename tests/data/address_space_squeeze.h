// Test helper for readers that must survive data asking for more memory
// than a 32-bit process can get.
#pragma once
#include <vector>
#include <windows.h>

// Takes the address space of this 32-bit process in 64 MiB blocks and
// gives back the last few, so that ordinary allocations still succeed but
// no block of hundreds of megabytes can be had.
class AddressSpaceSqueeze {
public:
    AddressSpaceSqueeze() {
        blocks_.reserve(64);
        while (blocks_.size() < blocks_.capacity()) {
            void* p = VirtualAlloc(nullptr, kBlock, MEM_RESERVE, PAGE_NOACCESS);
            if (!p) break;
            blocks_.push_back(p);
        }
        for (int i = 0; i < 3 && !blocks_.empty(); ++i) {
            VirtualFree(blocks_.back(), 0, MEM_RELEASE);
            blocks_.pop_back();
        }
    }
    ~AddressSpaceSqueeze() {
        for (void* p : blocks_) VirtualFree(p, 0, MEM_RELEASE);
    }

private:
    static constexpr size_t kBlock = size_t(64) << 20;
    std::vector<void*> blocks_;
};
