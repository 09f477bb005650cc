// A scratch buffer of the text engines: on the stack up to N bytes, taken
// from the heap above that. ok() is false when the heap refused, and the
// caller then takes its documented failure path.
// Callers: format_engine.cpp, scan_engine.cpp, number_text.cpp.
// Threading: one per call; never shared.
#pragma once
#include <cstddef>
#include <cstdlib>

namespace DuZiz {

template <size_t N>
class WorkBuffer {
public:
    explicit WorkBuffer(size_t bytes) : data_(bytes <= N ? stack_ : std::malloc(bytes)) {}
    ~WorkBuffer() {
        if (data_ != stack_) std::free(data_);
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
