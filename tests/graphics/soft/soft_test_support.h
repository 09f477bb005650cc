// Shared by the software renderer tests: an image that releases itself,
// pixel access, and a fixture that builds the tables and restores the draw
// state after each test.
#pragma once
#include "graphics/soft/draw_state.h"
#include "graphics/soft/memimg.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>

namespace soft_test {

class Image {
public:
    Image(int width, int height, int colorType) {
        if (DuZiz::MemImg_CreatePlain(&img_, width, height, colorType) != 0) ADD_FAILURE() << "create failed";
    }
    ~Image() { DuZiz::MemImg_Release(&img_); }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    DuZiz::MEMIMG* get() { return &img_; }
    int bytes() const { return img_.store->format->bytesPerPixel; }
    uint32_t at(int x, int y) const {
        const uint8_t* p = img_.pixels + y * img_.store->pitch + x * bytes();
        if (bytes() == 2) { uint16_t v; std::memcpy(&v, p, 2); return v; }
        uint32_t v; std::memcpy(&v, p, 4); return v;
    }
    void set(int x, int y, uint32_t v) {
        uint8_t* p = img_.pixels + y * img_.store->pitch + x * bytes();
        if (bytes() == 2) { uint16_t w = uint16_t(v); std::memcpy(p, &w, 2); }
        else std::memcpy(p, &v, 4);
    }
    void fill(uint32_t v) { DuZiz::MemImg_FillRect(&img_, nullptr, v); }
    int width() const { return img_.width; }
    int height() const { return img_.height; }

private:
    DuZiz::MEMIMG img_{};
};

constexpr uint32_t kNoKey = 0x7FFFFFFF;

// A source image of one colour type and texel form, released at the end.
class Source {
public:
    // form: 'P' paletted, 'D' direct, 'A' direct with alpha.
    Source(int width, int height, int type, char form, uint32_t key = kNoKey) {
        EXPECT_EQ(DuZiz::MemImg_Create(&img_, width, height, 0, key, type, form == 'P', form == 'A'), 0);
    }
    ~Source() { DuZiz::MemImg_Release(&img_); }
    DuZiz::MEMIMG* get() { return &img_; }
    int bytes() const { return img_.store->format->bytesPerPixel; }
    void set(int x, int y, uint32_t v) {
        uint8_t* p = img_.pixels + y * img_.store->pitch + x * bytes();
        if (bytes() == 1) *p = uint8_t(v);
        else if (bytes() == 2) { uint16_t w = uint16_t(v); std::memcpy(p, &w, 2); }
        else std::memcpy(p, &v, 4);
    }
    void entry(int index, uint32_t v) {
        if (img_.store->colorType == 1) static_cast<uint32_t*>(img_.store->palette)[index] = v;
        else static_cast<uint16_t*>(img_.store->palette)[index] = uint16_t(v);
    }

private:
    DuZiz::MEMIMG img_{};
};

// An 8-bit blend image; with the border table set to the identity its
// bytes are the opacities.
class BlendImage {
public:
    BlendImage(int width, int height, uint8_t value) {
        EXPECT_EQ(DuZiz::MemImg_Create(&img_, width, height, 0, 0, 2, 0, 0), 0);
        DuZiz::MemImg_FillRect(&img_, nullptr, value);
    }
    ~BlendImage() { DuZiz::MemImg_Release(&img_); }
    DuZiz::MEMIMG* get() { return &img_; }
    void set(int x, int y, uint8_t v) { img_.pixels[y * img_.store->pitch + x] = v; }

private:
    DuZiz::MEMIMG img_{};
};

// Tables built, draw state set to copy over the whole of `area`, white
// bright; the state before the test comes back afterwards.
class DrawStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = DuZiz::MemImgDrawState;
        DuZiz::MemImg_BuildTables();
        DuZiz::MemImg_SetBlendMode(0, 255);
        DuZiz::MemImg_SetDrawBright(0x00FFFFFF);
        SetArea(0, 0, 1 << 20, 1 << 20);
    }
    void TearDown() override { DuZiz::MemImgDrawState = saved_; }
    static void SetArea(int l, int t, int r, int b) {
        DuZiz::IntRect a = {l, t, r, b};
        DuZiz::MemImg_SetDrawArea(&a);
    }

private:
    DuZiz::MemImgDrawSettings saved_{};
};

} // namespace soft_test
