// A scratch buffer of the text engines: on the stack up to N bytes, taken
// from the library's interim allocator (with the caller's file and line)
// above that. ok() is false when the allocator refused, and the caller then
// takes its documented failure path.
// Callers: format_engine.cpp and scan_engine.cpp.
// Threading: one per call; never shared.
#pragma once
#include "core/interim_alloc.h"
#include <cstddef>

namespace DuZiz {

template <size_t N>
class WorkBuffer {
public:
    explicit WorkBuffer(size_t bytes, const char* file = __builtin_FILE(), int line = __builtin_LINE())
        : data_(bytes <= N ? stack_ : InterimAlloc(bytes, file, line)) {}
    ~WorkBuffer() {
        if (data_ != stack_) InterimFree(data_);
    }
    WorkBuffer(const WorkBuffer&) = delete;
    WorkBuffer& operator=(const WorkBuffer&) = delete;
    bool ok() const { return data_ != nullptr; }
    template <class T>
    T* as() { return static_cast<T*>(data_); }

private:
    alignas(8) unsigned char stack_[N];
    void* data_;
};

} // namespace DuZiz
