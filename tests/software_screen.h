// A software-path screen for pixel tests: graphics taken as started on the
// software renderer with a 32-bit screen of the given size, the graph
// handles and the software screens made, the back screen as draw target,
// and on request the font system; Stop puts everything back.
// Tests call Start from SetUp (ASSERT_TRUE on its result) and Stop from
// TearDown.
#pragma once
#include "core/char_code.h"
#include "core/library.h"
#include "font_input/font/draw_access.h"
#include "font_input/font/font.h"
#include "font_input/font/font_internal.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graph_device.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graphics_system_state.h"
#include "graphics/soft/memimg.h"
#include <cstdint>
#include <cstring>

namespace test_support {

class SoftwareScreen {
public:
    bool Start(int width, int height, bool fonts) {
        savedState_ = DuZiz::g_GraphicsSystemState;
        savedOptions_ = DuZiz::g_GraphCreateOptions;
        savedDefaults_ = DuZiz::g_DefaultFontSettings;
        savedFonts_ = DuZiz::g_FontSystem;
        savedStarted_ = DuZiz::g_LibrarySystem.started;
        DuZiz::UseUtf8AsCharEncoding();
        DuZiz::g_LibrarySystem.started = 0;   // screen settings only store before start-up
        DuZiz::g_GraphicsSystemState.initialised = 1;
        DuZiz::g_GraphicsSystemState.gpuInterfaceInUse = 0;
        DuZiz::g_GraphicsSystemState.screen.colorBitDepth = 32;
        DuZiz::g_GraphicsSystemState.screen.width = width;
        DuZiz::g_GraphicsSystemState.screen.height = height;
        DuZiz::ChangeScreenMode(width, height, 32, 0);
        DuZiz::g_LibrarySystem.started = 1;   // graph drawing needs a started library
        DuZiz::ResetGraphCreateOptionsAtStart();
        if (DuZiz::InitializeGraphHandles() != 0 || DuZiz::CreateSoftwareScreens() != 0) return false;
        DuZiz::ResetDrawState();
        DuZiz::SetDrawTarget(DuZiz::kDrawTargetBackScreen);
        return !fonts || DuZiz::InitFontSystem() == 0;
    }
    void Stop() {
        if (DuZiz::IsFontSystemStarted()) DuZiz::TermFontSystem();
        DuZiz::ReleaseSoftwareScreens();
        DuZiz::TerminateGraphHandles();
        DuZiz::ResetGraphDeviceDispatch();
        DuZiz::g_GraphicsSystemState = savedState_;
        DuZiz::g_GraphCreateOptions = savedOptions_;
        DuZiz::g_DefaultFontSettings = savedDefaults_;
        DuZiz::g_FontSystem = savedFonts_;
        DuZiz::g_LibrarySystem.started = 0;
        DuZiz::ChangeScreenMode(0, 0, 0, 0);
        DuZiz::g_LibrarySystem.started = savedStarted_;
    }
    // The draw target's pixel without its alpha byte.
    static uint32_t Pixel(int x, int y) {
        DuZiz::MEMIMG* s = DuZiz::SoftwareDrawTarget();
        uint32_t v;
        std::memcpy(&v, s->pixels + y * s->store->pitch + x * 4, 4);
        return v & 0xFFFFFF;
    }

private:
    DuZiz::GraphicsSystemState savedState_;
    DuZiz::GraphCreateOptions savedOptions_;
    DuZiz::DefaultFontSettings savedDefaults_;
    DuZiz::FontSystemState savedFonts_;
    int savedStarted_ = 0;
};

} // namespace test_support
