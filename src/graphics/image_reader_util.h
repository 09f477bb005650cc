// Reading helpers shared by the image loaders: a little cursor over the
// loader stream that counts what the data still holds, checked size
// arithmetic and a buffer that frees itself unless handed over.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include "core/tracked_memory.h"
#include "graphics/image_decode_chain.h"

namespace DuZiz {

class LoaderReader {
public:
    explicit LoaderReader(LoaderStream* stream) : s_(stream) {
        int64_t here = Tell();
        s_->ops->seek(s_->handle, 0, 2);
        size_ = Tell();
        s_->ops->seek(s_->handle, here, 0);
    }
    int64_t Size() const { return size_; }
    int64_t Tell() const { return s_->ops->tell(s_->handle); }
    int64_t Remaining() const {
        int64_t r = size_ - Tell();
        return r > 0 ? r : 0;
    }
    // Only a position inside the data (or its end) is accepted.
    bool Seek(int64_t position) {
        if (position < 0 || position > size_) return false;
        s_->ops->seek(s_->handle, position, 0);
        return true;
    }
    bool Skip(int64_t bytes) { return bytes >= 0 && Seek(Tell() + bytes); }
    // True only when all `bytes` were read.
    bool Read(void* buffer, int64_t bytes) {
        if (bytes <= 0) return bytes == 0;
        if (bytes > Remaining()) return false;
        return s_->ops->read(buffer, 1, size_t(bytes), s_->handle) == size_t(bytes);
    }
    // Reads what is there, up to `bytes`; the count read.
    int64_t ReadSome(void* buffer, int64_t bytes) {
        int64_t n = bytes < Remaining() ? bytes : Remaining();
        if (n <= 0) return 0;
        return int64_t(s_->ops->read(buffer, 1, size_t(n), s_->handle));
    }

private:
    LoaderStream* s_;
    int64_t size_;
};

// A TrackedAlloc block freed on scope exit unless released.
class OwnedBuffer {
public:
    OwnedBuffer() = default;
    OwnedBuffer(const OwnedBuffer&) = delete;
    OwnedBuffer& operator=(const OwnedBuffer&) = delete;
    ~OwnedBuffer() { TrackedFree(p_); }
    // False for a size outside 0..kMaxImageBytes or no memory.
    bool Alloc(int64_t bytes, const char* file, int line, bool zeroed = false) {
        TrackedFree(p_);
        p_ = nullptr;
        if (bytes < 0 || bytes > kMaxImageBytes) return false;
        p_ = static_cast<uint8_t*>(zeroed ? TrackedAllocZeroed(size_t(bytes), file, line)
                                          : TrackedAlloc(size_t(bytes), file, line));
        return p_ != nullptr;
    }
    uint8_t* get() const { return p_; }
    uint8_t* release() {
        uint8_t* p = p_;
        p_ = nullptr;
        return p;
    }
    void reset(uint8_t* p) {
        TrackedFree(p_);
        p_ = p;
    }

private:
    uint8_t* p_ = nullptr;
};

inline uint32_t ReadLe16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t ReadLe32(const uint8_t* p) { return ReadLe16(p) | ReadLe16(p + 2) << 16; }
inline uint32_t ReadBe32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// width x height x bytes per unit, or -1 when it is not positive or passes
// kMaxImageBytes.
inline int64_t CheckedImageBytes(int64_t width, int64_t height, int64_t unit) {
    if (width <= 0 || height <= 0 || unit <= 0) return -1;
    if (width > kMaxImageBytes || height > kMaxImageBytes) return -1;
    int64_t row = width * unit;
    if (row > kMaxImageBytes) return -1;
    if (height > kMaxImageBytes / row) return -1;
    return row * height;
}

} // namespace DuZiz
