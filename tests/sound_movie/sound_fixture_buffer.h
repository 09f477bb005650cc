// A play buffer released at scope end.
#pragma once
#include "sound_movie/play_buffer.h"

namespace sound_test {

struct HeldBuffer {
    DuZiz::SoundBuffer b{};
    HeldBuffer() = default;
    HeldBuffer(const HeldBuffer&) = delete;
    HeldBuffer& operator=(const HeldBuffer&) = delete;
    ~HeldBuffer() {
        if (b.valid) DuZiz::ReleaseSoundBuffer(&b);
    }
    DuZiz::SoundBuffer* operator->() { return &b; }
    DuZiz::SoundBuffer* get() { return &b; }
};

} // namespace sound_test
