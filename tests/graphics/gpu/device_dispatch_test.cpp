// The interface choice, the back-end dispatch and the vertex-batch rules,
// with fake back ends.
#include "graphics/d3d9/d3d9_lifecycle.h"
#include "graphics/display_fixtures.h"
#include "graphics/draw/draw_state.h"
#include "graphics/gpu/d3d11_hardware.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/gpu/present_screen.h"
#include "graphics/gpu/vertex_batch.h"
#include "graphics/graph/display_modes.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graphics_system_state.h"
#include "core/base_functions.h"
#include "core/library.h"
#include "core/library_modules.h"
#include "core/win_api.h"
#include "core/window.h"
#include "core/window_neighbours.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

using namespace DuZiz;

namespace {

// Fake back ends write into these globals which slot ran and with what arguments, and the tests
// compare them after calling the library's dispatch functions. The DeviceChoice fixture registers
// the fakes, clears the graphics state and puts it back, while a test plants start results or an
// interface type to steer the choice. The display tests swap the Windows enumeration functions as
// well, so mode and monitor lists are fixed. The vertex-batch tests pass their whole input as
// arguments and need no fixture.
std::vector<std::string> g_calls;
// Both arrays are indexed by interface type: 1 for Direct3D 9, 2 for Direct3D 11.
int g_apiTypeAtStart[3];
int g_startResult[3];

// Notes the interface type in force during the call, which shows that the type is set before the
// start and not after it. The planted result then decides the outcome: 0 is success, -1 sends the
// choice on to the next possibility.
int StartD3D9() {
    g_calls.push_back("start9");
    g_apiTypeAtStart[1] = GraphicsApiType;
    return g_startResult[1];
}
int StartD3D11() {
    g_calls.push_back("start11");
    g_apiTypeAtStart[2] = GraphicsApiType;
    return g_startResult[2];
}
int g_drawArgs[4];
float g_drawFloats[2];
GraphRecord* g_drawGraph;
// Returns 7 so that the dispatch's answer can be told from the 0 of an empty slot; FakeFlush
// returns 3 for the same reason.
int FakeDraw(int x, int y, GraphRecord* graph, GraphRecord*, int transparent, int integer, float xf, float yf) {
    g_drawArgs[0] = x;
    g_drawArgs[1] = y;
    g_drawArgs[2] = transparent;
    g_drawArgs[3] = integer;
    g_drawFloats[0] = xf;
    g_drawFloats[1] = yf;
    g_drawGraph = graph;
    return 7;
}
int FakeFlush(int) {
    g_calls.push_back("flush");
    return 3;
}
int NoLog(const wchar_t*) { return 0; }
int NoError(int, const wchar_t*) { return 0; }
// Clears the out pointer before failing, as COM expects, so a caller sees no object whether it
// tests the result or the pointer.
HRESULT WINAPI NoComObject(REFCLSID, IUnknown*, DWORD, REFIID, void** out) {
    *out = nullptr;
    return E_FAIL;
}

// The Direct3D 11 fake has draw and flush slots, while the Direct3D 9 fake gets only a start
// function. That difference gives the dispatch test its empty slots without further setup.
class DeviceChoice : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureWindowsApi();
        // The copies must be taken before the state is cleared below, since TearDown writes them
        // back for later tests in the process.
        savedState_ = g_GraphicsSystemState;
        savedSettings_ = g_GraphicsDeviceSettings;
        savedWindowed_ = g_WindowState.windowed;
        g_WindowState.windowed = 1;
        std::memset(&g_GraphicsSystemState, 0, sizeof g_GraphicsSystemState);
        g_GraphicsDeviceSettings = GraphicsDeviceSettings{};
        LibraryModules.AddLogLine = &NoLog;
        LibraryModules.AddErrorLogLine = &NoError;
        d3d9_.name = "d3d9";
        d3d9_.InitializeHardware = &StartD3D9;
        d3d11_.name = "d3d11";
        d3d11_.InitializeHardware = &StartD3D11;
        d3d11_.DrawGraphOnDevice = &FakeDraw;
        d3d11_.FlushPendingVertices = &FakeFlush;
        RegisterGraphicsBackEnd(1, &d3d9_);
        RegisterGraphicsBackEnd(2, &d3d11_);
        g_calls.clear();
        // Both starts fail unless a test plants another result, so a plain CreateGraphicsDevice
        // ends with no interface.
        g_startResult[1] = g_startResult[2] = -1;
        // -9 is no interface type, so a start that never ran cannot pass for one that saw 0, 1 or
        // 2.
        g_apiTypeAtStart[1] = g_apiTypeAtStart[2] = -9;
    }
    void TearDown() override {
        // The built-in Direct3D 9 back end goes back into its slot (an empty
        // slot would stay empty for every later start in this process);
        // Direct3D 11 takes its empty slot again at the next start.
        RegisterDirect3D9BackEnd();
        RegisterGraphicsBackEnd(2, nullptr);
        GraphicsApiType = 0;
        g_GraphicsSystemState = savedState_;
        g_GraphicsDeviceSettings = savedSettings_;
        g_WindowState.windowed = savedWindowed_;
    }
    GraphicsBackEnd d3d9_{}, d3d11_{};
    LibraryModulesOverride modules_;
    WinApiSlotOverride<decltype(WinApi.CoCreateInstance)> com_{WinApi.CoCreateInstance, &NoComObject};
    GraphicsSystemState savedState_;
    GraphicsDeviceSettings savedSettings_;
    int savedWindowed_ = 1;
};

TEST_F(DeviceChoice, TriesDirect3D11ThenDirect3D9ThenNone) {
    struct Row {
        int forbid11, software, result11, result9;
        const char* calls;
        int apiType;
    };
    // Row 2, for example: Direct3D 11 is tried and gives -1, Direct3D 9 gives 0, so the calls read
    // "start11 start9" and the type ends as 1. In the last row both starts would succeed, yet the
    // software request keeps either from being tried.
    const Row rows[] = {
        {0, 0, 0, -1, "start11", 2},
        {0, 0, -1, 0, "start11 start9", 1},
        {0, 0, -1, -1, "start11 start9", 0},
        {1, 0, 0, -1, "start9", 0},
        {1, 0, 0, 0, "start9", 1},
        {0, 1, 0, 0, "", 0},
    };
    for (const Row& r : rows) {
        g_calls.clear();
        g_GraphicsDeviceSettings.direct3D11Forbidden = r.forbid11;
        g_GraphicsSystemState.softwareRenderingRequested = r.software;
        g_startResult[2] = r.result11;
        g_startResult[1] = r.result9;
        SCOPED_TRACE(r.calls);
        EXPECT_EQ(CreateGraphicsDevice(), 0);   // window mode: the device-less path cannot fail
        std::string calls;
        // Joined with blanks, the calls form one string that checks their order and their number
        // together.
        for (const std::string& c : g_calls) calls += (calls.empty() ? "" : " ") + c;
        EXPECT_EQ(calls, r.calls);
        EXPECT_EQ(GraphicsApiType, r.apiType);
    }
    // Each start already sees its own interface type.
    EXPECT_EQ(g_apiTypeAtStart[2], 2);
    EXPECT_EQ(g_apiTypeAtStart[1], 1);
}

TEST_F(DeviceChoice, DispatchGoesToTheActiveBackEndOnly) {
    // Just a non-null address to recognise: FakeDraw stores it without reading through it, so it
    // need not point at a real record.
    GraphRecord* graph = reinterpret_cast<GraphRecord*>(this);
    GraphicsApiType = 2;
    EXPECT_EQ(DrawGraphOnDevice(3, -4, graph, nullptr, 1, 0, 3.5f, -4.25f), 7);
    EXPECT_EQ(g_drawArgs[0], 3);
    EXPECT_EQ(g_drawArgs[1], -4);
    EXPECT_EQ(g_drawArgs[2], 1);
    EXPECT_EQ(g_drawArgs[3], 0);
    EXPECT_EQ(g_drawFloats[0], 3.5f);
    EXPECT_EQ(g_drawFloats[1], -4.25f);
    EXPECT_EQ(g_drawGraph, graph);
    EXPECT_EQ(FlushPendingVertices(0), 3);
    // A slot the back end leaves empty does nothing.
    EXPECT_EQ(ClearDeviceDrawTarget(), 0);

    // Direct3D 9 without these slots, and no interface: nothing is called.
    g_calls.clear();
    std::memset(g_drawArgs, 0, sizeof g_drawArgs);
    // Type 1 has a back end with these slots empty, 0 means no interface, and 3 and -1 lie outside
    // the registered types; the answer must be 0 in each case.
    for (int type : {1, 0, 3, -1}) {
        GraphicsApiType = type;
        EXPECT_EQ(DrawGraphOnDevice(1, 2, graph, nullptr, 0, 1, 1.0f, 2.0f), 0);
        EXPECT_EQ(FlushPendingVertices(0), 0);
        EXPECT_EQ(SetDeviceMaxAnisotropy(4), 0);
        EXPECT_EQ(GetDeviceShaderModelVersion(), 0);
    }
    EXPECT_TRUE(g_calls.empty());
    // The calls above pass x = 1 and the array was zeroed first, so a 1 here would betray a call
    // to FakeDraw.
    EXPECT_EQ(g_drawArgs[0], 0);
    EXPECT_EQ(RegisterGraphicsBackEnd(3, &d3d9_), -1);
}

std::vector<UINT_PTR> g_timerIds;
// Checks the arguments on the spot and keeps only the id. It returns that id because SetTimer
// reports success with a nonzero value.
UINT_PTR WINAPI FakeSetTimer(HWND window, UINT_PTR id, UINT ms, TIMERPROC proc) {
    EXPECT_EQ(window, reinterpret_cast<HWND>(0x1234));
    EXPECT_EQ(ms, kFrontScreenTimerMs);
    EXPECT_NE(proc, nullptr);
    g_timerIds.push_back(id);
    return id;
}
// The 5 shows that the slot's own result is handed back, as the timer path answers 0.
int FakeFrontScreenSlot(int target) {
    g_calls.push_back("slot " + std::to_string(target));
    return 5;
}

TEST_F(DeviceChoice, FrontScreenTimerGoesThroughTheBackEndOrIsSetHere) {
    WinApiSlotOverride<decltype(WinApi.SetTimer)> timer(WinApi.SetTimer, &FakeSetTimer);
    void* savedWindow = g_WindowState.window;
    g_WindowState.window = reinterpret_cast<void*>(0x1234);
    // Only the Direct3D 9 fake gets this slot; the Direct3D 11 fake stays without it for the
    // "empty slot" row.
    d3d9_.StartFrontScreenRefresh = &FakeFrontScreenSlot;
    struct Row {
        const char* what;
        int apiType;
        bool builtIn;      // the back end's own table in place of the fake
        int target;
        const char* calls;
        int timers;        // timers set with id 0x7FFF
        int result;
    };
    // In the first row the slot receives the front screen's value -4, records "slot -4" and
    // answers 5, and no timer is set. In the second the slot is empty, so the dispatch sets the
    // timer itself and answers 0. Targets other than the front screen set none.
    const Row rows[] = {
        {"fake slot", 1, false, kDrawTargetFrontScreen, "slot -4", 0, 5},
        {"empty slot", 2, false, kDrawTargetFrontScreen, "", 1, 0},
        {"no interface", 0, false, kDrawTargetFrontScreen, "", 1, 0},
        {"no interface, back screen", 0, false, kDrawTargetBackScreen, "", 0, 0},
        {"Direct3D 11", 2, true, kDrawTargetFrontScreen, "", 1, 0},
        {"Direct3D 11, back screen", 2, true, kDrawTargetBackScreen, "", 0, 0},
        {"Direct3D 9", 1, true, kDrawTargetFrontScreen, "", 1, 0},
        {"Direct3D 9, screen buffer", 1, true, kDrawTargetScreenBuffer1, "", 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Registration is repeated for each row, so a row does not depend on the tables the one
        // before it left.
        if (r.builtIn) {
            RegisterDirect3D9BackEnd();
            RegisterDirect3D11BackEnd();
        } else {
            RegisterGraphicsBackEnd(1, &d3d9_);
            RegisterGraphicsBackEnd(2, &d3d11_);
        }
        GraphicsApiType = r.apiType;
        g_calls.clear();
        g_timerIds.clear();
        EXPECT_EQ(StartFrontScreenRefreshTimer(r.target), r.result);
        std::string calls;
        for (const std::string& c : g_calls) calls += c;
        EXPECT_EQ(calls, r.calls);
        // The count-and-value constructor gives an empty list for 0 timers and a single id for 1,
        // so a surplus timer fails as well.
        EXPECT_EQ(g_timerIds, std::vector<UINT_PTR>(r.timers, kFrontScreenTimerId));
    }
    // TearDown puts back only the windowed flag, so the window handle is restored here.
    g_WindowState.window = savedWindow;
}

TEST_F(DeviceChoice, SettingsRefuseOnceTheLibraryRuns) {
    LibrarySystemState saved = g_LibrarySystem;
    g_LibrarySystem.started = 0;
    // The setting is stored inverted: allowing 0 sets the forbidden flag to 1.
    EXPECT_EQ(SetDirect3D11Allowed(0), 0);
    EXPECT_EQ(g_GraphicsDeviceSettings.direct3D11Forbidden, 1);
    EXPECT_EQ(SetUseHardwareGraphics(0), 0);
    EXPECT_EQ(g_GraphicsSystemState.softwareRenderingRequested, 1);
    EXPECT_EQ(SelectDirect3D9WithoutEx(), 0);
    // Choosing Direct3D 9 also withdraws the software request made two calls earlier.
    EXPECT_EQ(g_GraphicsSystemState.softwareRenderingRequested, 0);
    EXPECT_EQ(g_GraphicsDeviceSettings.direct3D9WithoutEx, 1);
    g_LibrarySystem.started = 1;
    EXPECT_EQ(SetDirect3D11Allowed(1), -1);
    // A refused call must leave the setting alone: allowing Direct3D 11 would have turned this 1
    // into 0.
    EXPECT_EQ(g_GraphicsDeviceSettings.direct3D11Forbidden, 1);
    EXPECT_EQ(SetUseHardwareGraphics(0), -1);
    EXPECT_EQ(SelectDirect3D9WithoutEx(), -1);
    // The fixture does not save this state; left at started = 1 it would make later tests'
    // settings calls fail.
    g_LibrarySystem = saved;
}

TEST_F(DeviceChoice, NoVerticalBlankWithoutDirectDraw) {
    EXPECT_EQ(CreateGraphicsDevice(), 0);
    EXPECT_EQ(GetDirectDrawObject(), nullptr);
    EXPECT_EQ(g_VSyncPeriod.period, -1);
    WaitForVSync();   // returns at once
    EXPECT_EQ(IsDisplayDeviceReady(), 0);
}

// ---- Vertex batch ----

TEST(VertexBatchContract, GraphsInsideOutsideAndAcrossTheDrawArea) {
    const IntRect area = {10, 20, 110, 120};
    struct Row {
        int x, y, result;
    };
    // Edges that only touch do not overlap. With a 16-pixel graph, x = 94 ends at 110 and is
    // inside, x = -6 ends at 10 and is outside, while x = -5 reaches one column in and is clipped.
    // Likewise y = 105 ends at 121, one row past the bottom.
    const Row rows[] = {
        {10, 20, kGraphInside},  {94, 104, kGraphInside}, {-6, 20, kGraphOutside}, {110, 50, kGraphOutside},
        {50, 120, kGraphOutside}, {50, 4, kGraphOutside}, {-5, 20, kGraphClipped}, {95, 50, kGraphClipped},
        {50, 105, kGraphClipped},
    };
    for (const Row& r : rows) EXPECT_EQ(ClassifyGraphInDrawArea(r.x, r.y, 16, 16, area), r.result) << r.x << "," << r.y;
}

TEST(VertexBatchContract, ClippedTileKeepsTexelsOnPixels) {
    GraphTile tile{};
    // Both sizes are powers of two, so the texture coordinates below are exact in binary and can
    // be compared for equality.
    tile.textureWidth = 32;
    tile.textureHeight = 16;
    GraphDrawInfo info{};
    info.tile = &tile;
    // A 16 x 8 graph in the top-left of its 32 x 16 texture.
    info.corners[0] = {0, 0, 0.0f, 0.0f};
    info.corners[1] = {16, 0, 0.5f, 0.0f};
    info.corners[2] = {0, 8, 0.0f, 0.5f};
    info.corners[3] = {16, 8, 0.5f, 0.5f};
    DrawGraphVertexFormat v[6];
    BuildGraphTileVertices(info, 5.0f, 7.0f, 0.2f, 0xFF123456, nullptr, v);
    // Triangles (TL, TR, BL) and (BR, BL, TR).
    const float xs[6] = {5, 21, 5, 21, 5, 21}, ys[6] = {7, 7, 15, 15, 15, 7};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v[i].x, xs[i]);
        EXPECT_EQ(v[i].y, ys[i]);
        EXPECT_EQ(v[i].z, 0.2f);
        EXPECT_EQ(v[i].rhw, 1.0f);
        EXPECT_EQ(v[i].colour, 0xFF123456u);
    }
    // Drawn at (-4, 2) into the area (0, 0)-(100, 6): 4 pixels cut on the
    // left (u + 4/32), 4 at the bottom (v - 4/16).
    const float clip[4] = {0, 0, 100, 6};
    BuildGraphTileVertices(info, -4.0f, 2.0f, 0.2f, 0, clip, v);
    EXPECT_EQ(v[0].x, 0.0f);
    EXPECT_EQ(v[0].u, 0.125f);
    // The right edge, -4 + 16 = 12, lies within the area, so it keeps its place and its u of 0.5.
    EXPECT_EQ(v[1].x, 12.0f);
    EXPECT_EQ(v[1].u, 0.5f);
    EXPECT_EQ(v[2].y, 6.0f);
    EXPECT_EQ(v[2].v, 0.25f);
    EXPECT_EQ(v[3].u, 0.5f);
    EXPECT_EQ(v[3].v, 0.25f);
}

// ---- Display records ----

BOOL WINAPI FakeModes(const wchar_t*, DWORD index, DEVMODEW* mode) {
    // Width, height, bits and refresh rate. Without the 8-bit entry and the two repeats, three
    // modes remain in order of first appearance: 800 x 600 at 32 bits, 1024 x 768 at 16 bits, and
    // 1024 x 768 at 32 bits and 75 Hz.
    static const int modes[][4] = {{800, 600, 32, 60}, {800, 600, 8, 60},  {800, 600, 32, 60},
                                   {1024, 768, 16, 60}, {1024, 768, 32, 75}, {1024, 768, 16, 60}};
    // FALSE ends the enumeration; the limit must match the number of entries in the table.
    if (index >= 6) return FALSE;
    mode->dmPelsWidth = modes[index][0];
    mode->dmPelsHeight = modes[index][1];
    mode->dmBitsPerPel = modes[index][2];
    mode->dmDisplayFrequency = modes[index][3];
    return TRUE;
}

// Takes its values from the wide version, so both functions list the same modes whichever one is
// called.
BOOL WINAPI FakeModesA(const char*, DWORD index, DEVMODEA* mode) {
    DEVMODEW w{};
    if (!FakeModes(nullptr, index, &w)) return FALSE;
    mode->dmPelsWidth = w.dmPelsWidth;
    mode->dmPelsHeight = w.dmPelsHeight;
    mode->dmBitsPerPel = w.dmBitsPerPel;
    mode->dmDisplayFrequency = w.dmDisplayFrequency;
    return TRUE;
}

TEST_F(DeviceChoice, DisplayModesOfSixteenBitsAndMoreAppearOnce) {
    WinApiSlotOverride<decltype(WinApi.EnumDisplaySettingsW)> modes(WinApi.EnumDisplaySettingsW, &FakeModes);
    WinApiSlotOverride<decltype(WinApi.EnumDisplaySettingsA)> narrow(WinApi.EnumDisplaySettingsA, &FakeModesA);
    ASSERT_EQ(SetupDisplayInfo(), 0);
    int count = 0;
    DisplayInfo* list = GetDisplayInfoList(&count);
    // The monitors are the machine's own here, only their modes are faked, so the checks on the
    // display stay loose. Stopping at an empty list also protects the indexing below.
    ASSERT_GE(count, 1);
    const DisplayInfo& d = list[g_GraphicsSystemState.screen.primaryDisplay];
    EXPECT_EQ(d.primary, 1);
    EXPECT_GT(d.desktopWidth, 0);
    ASSERT_EQ(d.modeCount, 3);
    EXPECT_EQ(d.modes[0].width, 800);
    EXPECT_EQ(d.modes[1].colorBits, 16);
    EXPECT_EQ(d.modes[2].refreshRate, 75);
    FreeDisplayInfo();
    EXPECT_EQ(GetDisplayInfoList(&count), nullptr);
    // The count was at least 1 before, so 0 shows that the call overwrites it even when there is
    // no list.
    EXPECT_EQ(count, 0);
}

// Without a 3D interface, full screen at the desktop's own mode on the
// display right of the primary one: the display's rectangle is taken, as
// the full-screen mouse mapping subtracts it.
TEST_F(DeviceChoice, SoftwareDesktopFullScreenTakesItsDisplaysRectangle) {
    DisplayInfo displays[2];
    gfx_test::SetSideBySideDisplays(displays, 0);
    ScreenSettings& screen = g_GraphicsSystemState.screen;
    screen.displayRecords = displays;
    screen.displayCount = 2;
    screen.displayChosen = 1;
    screen.chosenDisplay = 1;
    const WindowDisplayLink savedLink = g_WindowDisplay;
    g_WindowDisplay.QueryChosenDisplay = &QueryChosenDisplayInfo;
    g_WindowState.windowed = 0;

    EXPECT_EQ(CreateGraphicsDevice(), 0);
    EXPECT_EQ(GraphicsApiType, 0);
    int taken[4];
    // The result is copied out first, so the shared state can be put back before the comparison.
    std::memcpy(taken, screen.displayRect, sizeof taken);
    g_WindowDisplay = savedLink;
    // The records are a local array of this test, so the global state must not point at them after
    // it returns.
    screen.displayRecords = nullptr;
    screen.displayCount = 0;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(taken[k], gfx_test::kRightDisplayRect[k]) << k;
}

// Reports success without calling the callback once, which means an empty list and not a failed
// enumeration.
BOOL WINAPI NoMonitors(HDC, LPCRECT, MONITORENUMPROC, LPARAM) { return TRUE; }

// A system that lists no monitor at all (a machine streamed from with no
// display attached) still has a screen: the display queries fall back to
// its metrics instead of a display of 0 x 0 pixels at the origin, which
// put the window half off the screen and made a full-screen window empty.
TEST_F(DeviceChoice, NoMonitorListedLeavesTheDisplayQueriesOnTheScreenMetrics) {
    WinApiSlotOverride<decltype(WinApi.EnumDisplayMonitors)> monitors(WinApi.EnumDisplayMonitors, &NoMonitors);
    ASSERT_EQ(SetupDisplayInfo(), 0);
    // Starts at -1 so that the 0 expected below must have been written by the call.
    int count = -1;
    EXPECT_NE(GetDisplayInfoList(&count), nullptr) << "the list is built, so it is not looked for again";
    EXPECT_EQ(count, 0);
    EXPECT_EQ(GetDisplayCount(), 0);

    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    // With a width of 0, the comparison below would also hold for an empty display, so the test
    // stops here.
    ASSERT_GT(width, 0);
    DesktopDisplayInfo display = {};
    QueryChosenDisplayInfo(&display);
    EXPECT_EQ(display.width, width);
    EXPECT_EQ(display.height, height);
    // The desktop rectangle is held as left, top, right, bottom.
    EXPECT_EQ(display.desktop[2] - display.desktop[0], width);
    EXPECT_EQ(display.desktop[3] - display.desktop[1], height);

    ScreenSettings& screen = g_GraphicsSystemState.screen;
    // Sets a size of its own for the screen, so the desktop's size found afterwards in
    // fullScreenDisplayMode cannot simply be the requested 640 x 480.
    SetScreenSize(640, 480);
    screen.colorBitDepth = 32;
    screen.requestedFullScreenMode = 0;
    SetupFullScreenResolution();
    EXPECT_EQ(screen.fullScreenDisplayMode[0], width) << "full screen at the desktop's own mode";
    EXPECT_EQ(screen.fullScreenDisplayMode[1], height);
    // Drops the empty list, as a later test would otherwise find it already built and see no
    // display.
    FreeDisplayInfo();
}

} // namespace
