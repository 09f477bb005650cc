// Shared by the font tests: graphics on the software path with a 32-bit
// screen of 320 x 240, the graph handles and the software screens made, the
// font system started; everything put back afterwards. Faces come from the
// Wine prefix: a test that needs a face asks the face check first.
#pragma once
#include "font_input/font/draw_access.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/gpu/graphics_device.h"
#include "font_input/font/font_internal.h"
#include "core/char_code.h"
#include "core/library.h"
#include "core/window_neighbours.h"
#include "graphics/graph/graph_device.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graphics_system_state.h"
#include "graphics/soft/memimg.h"
#include "software_screen.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>

namespace font_test {

// A face every Wine prefix here has (fontconfig's DejaVu), else empty.
inline std::string LatinFace() {
    static const char* const kFaces[] = {"DejaVu Sans", "Tahoma", "Arial", "Liberation Sans"};
    for (const char* face : kFaces)
        if (DuZiz::CheckFontFaceExists(face, 0) == 1) return face;
    return std::string();
}

class FontTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(screen_.Start(320, 240, startFonts_)); }
    void TearDown() override { screen_.Stop(); }
    DuZiz::MEMIMG* Screen() { return DuZiz::SoftwareDrawTarget(); }
    uint32_t Pixel(int x, int y) {
        DuZiz::MEMIMG* s = Screen();
        uint32_t v;
        std::memcpy(&v, s->pixels + y * s->store->pitch + x * 4, 4);
        return v & 0xFFFFFF;
    }
    void Clear(uint32_t value = 0) { DuZiz::MemImg_FillRect(Screen(), nullptr, value); }
    int CountPixels(uint32_t value, int x0 = 0, int y0 = 0, int x1 = 320, int y1 = 240) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += Pixel(x, y) == value;
        return n;
    }
    bool startFonts_ = true;

private:
    test_support::SoftwareScreen screen_;
};

} // namespace font_test
