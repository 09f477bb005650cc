// Running one image loader or the whole chain over bytes in memory, and
// reading stored pixel values back, for the image loader tests.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>
#include "data/memory_stream.h"
#include "data/stream_function_table.h"
#include "graphics/base_image.h"
#include "graphics/image_decode_chain.h"
#include "writers/file_writer.h"

namespace gfx_test {

using kivo_tools::Bytes;

// A base image freed at scope exit.
struct OwnedImage {
    DuZiz::BaseImage image{};
    OwnedImage() { std::memset(&image, 0, sizeof image); }
    ~OwnedImage() { DuZiz::FreeBaseImageCore(&image); }
    DuZiz::BaseImage* operator->() { return &image; }
    DuZiz::BaseImage* get() { return &image; }
};

inline int RunLoader(DuZiz::ImageLoaderFn loader, const Bytes& data, DuZiz::BaseImage* image, int headerOnly = 0) {
    DuZiz::MemoryStream* ms = DuZiz::CreateMemoryStream(data.data(), uint32_t(data.size()));
    DuZiz::LoaderStream stream = {DuZiz::GetMemoryStreamOps(), ms};
    std::memset(image, 0, sizeof *image);
    int r = loader(&stream, image, headerOnly);
    DuZiz::FreeMemoryStream(ms);
    return r;
}

inline int DecodeBytes(const Bytes& data, DuZiz::BaseImage* image) {
    return DuZiz::DecodeImageToBaseImage(nullptr, data.data(), int(data.size()), 1, 0, image, nullptr, nullptr);
}

// The stored value of pixel (x, y): bytesPerPixel bytes, little-endian.
inline uint32_t StoredPixel(const DuZiz::BaseImage& im, int x, int y) {
    const uint8_t* p = static_cast<const uint8_t*>(im.pixels) + int64_t(y) * im.pitch + x * im.format.bytesPerPixel;
    uint32_t v = 0;
    for (int i = 0; i < im.format.bytesPerPixel && i < 4; ++i) v |= uint32_t(p[i]) << (8 * i);
    return v;
}

} // namespace gfx_test
