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
