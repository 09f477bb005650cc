// Shared by the 3D state tests: graphics started on the software path with
// a 32-bit screen and the device-object handle types registered, and a
// recording back end that logs what the front end hands to the device.
// Every global the fixture touches is put back afterwards.
#pragma once
#include "core/handle_manager.h"
#include "core/library.h"
#include "core/sine_table.h"
#include "graphics/draw/draw_state.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graphics_system_state.h"
#include "graphics/soft/draw_state.h"
#include "graphics/three_d/gpu_objects.h"
#include "graphics/three_d/transform3d.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace three_d_test {

using namespace DuZiz;

// What the recording back end saw, one line per call.
struct Recorder {
    // In order of arrival; tests compare these texts literally, so changing a format in the back
    // end below changes what they must expect.
    std::vector<std::string> calls;
    // Each holds the last matrix received; earlier ones are overwritten.
    Matrix4D world{}, view{}, textureTransform{};
    LightBlock lights[8]{};
    // What the recorded render-target call returns; a test sets -1 to play a device that refuses.
    int renderTargetResult = 0;
    // Matches by prefix, so "light" also counts "lighting 1"; "light " with the space counts the
    // single lights alone.
    int Count(const std::string& prefix) const {
        int n = 0;
        for (const std::string& c : calls) n += c.compare(0, prefix.size(), prefix) == 0;
        return n;
    }
    // Calls are parted by one space, as are the numbers within a call: "flush" and "fog 1" give
    // "flush fog 1".
    std::string Joined() const {
        std::string out;
        for (const std::string& c : calls) out += (out.empty() ? "" : " ") + c;
        return out;
    }
};
// The back end's lambdas capture nothing, so they reach the log through this one shared object.
inline Recorder& Rec() {
    static Recorder r;
    return r;
}
// Arguments that the format does not use are ignored. Text beyond 63 characters is cut off.
inline std::string Fmt(const char* format, int a = 0, int b = 0, int c = 0) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// Entries not assigned here stay empty from the value initialisation. Those assigned log their
// call and report success, except the render target, whose result a test can choose.
inline GraphicsBackEnd MakeRecordingBackEnd() {
    GraphicsBackEnd b{};
    b.name = "recording";
    b.FlushPendingVertices = [](int) {
        Rec().calls.push_back("flush");
        return 0;
    };
    b.SetDeviceWorldMatrix = [](const double* m) {
        std::memcpy(&Rec().world, m, sizeof(Matrix4D));
        Rec().calls.push_back("world");
        return 0;
    };
    b.SetDeviceViewMatrix = [](const double* m) {
        std::memcpy(&Rec().view, m, sizeof(Matrix4D));
        Rec().calls.push_back("view");
        return 0;
    };
    // Writes to the same matrix as SetDeviceWorldMatrix; the name in the log tells which of the
    // two was called.
    b.ApplyDeviceWorldMatrix = [](const double* m) {
        std::memcpy(&Rec().world, m, sizeof(Matrix4D));
        Rec().calls.push_back("applyWorld");
        return 0;
    };
    b.ApplyDeviceViewMatrix = [](const double* m) {
        std::memcpy(&Rec().view, m, sizeof(Matrix4D));
        Rec().calls.push_back("applyView");
        return 0;
    };
    b.SetDeviceProjectionMatrix = [] {
        Rec().calls.push_back("projection");
        return 0;
    };
    b.SetDeviceTextureTransform = [](int use, const double* m, int stage) {
        std::memcpy(&Rec().textureTransform, m, sizeof(Matrix4D));
        Rec().calls.push_back(Fmt("texTransform %d %d", use, stage));
        return 0;
    };
    b.SetDeviceTextureAddressMode = [](int u, int v, int stage) {
        Rec().calls.push_back(Fmt("address %d %d %d", u, v, stage));
        return 0;
    };
    b.SetDeviceFogEnable = [](int flag) {
        Rec().calls.push_back(Fmt("fog %d", flag));
        return 0;
    };
    // No value is passed, so the log takes it from the draw state at the time of the call. It
    // shows the new mode if the front end stored it before calling; the fog colour works the same
    // way.
    b.SetDeviceFogMode = [] {
        Rec().calls.push_back(Fmt("fogMode %d", g_DrawState.fogMode));
        return 0;
    };
    b.SetDeviceFogColor = [] {
        Rec().calls.push_back(Fmt("fogColor %d", g_DrawState.fogColor));
        return 0;
    };
    // The range is cut to whole numbers, so 0.5 is logged as 0.
    b.SetDeviceFogStartEnd = [](float start, float end) {
        Rec().calls.push_back(Fmt("fogRange %d %d", int(start), int(end)));
        return 0;
    };
    b.SetDeviceLighting = [](int flag) {
        Rec().calls.push_back(Fmt("lighting %d", flag));
        return 0;
    };
    b.SetDeviceLight = [](int index, const void* light) {
        // An index outside the eight blocks is still logged but not copied, which keeps the write
        // inside the array.
        if (index >= 0 && index < 8) std::memcpy(&Rec().lights[index], light, sizeof(LightBlock));
        Rec().calls.push_back(Fmt("light %d type %d", index, static_cast<const LightBlock*>(light)->type));
        return 0;
    };
    b.EnableDeviceLight = [](int index, int flag) {
        Rec().calls.push_back(Fmt("enable %d %d", index, flag));
        return 0;
    };
    b.SetDeviceShadowMapParams = [] {
        Rec().calls.push_back("shadowParams");
        return 0;
    };
    b.SetDeviceRenderTarget = [](int index, int graph, int surface, int mip) {
        // Graph 77 on target 2, surface 3, mip 1 gives "target 2 3 1"; graph -1 on target 1 gives
        // "target 1 0 0 none".
        Rec().calls.push_back(Fmt("target %d %d %d", index, surface, mip) + (graph == -1 ? " none" : ""));
        return Rec().renderTargetResult;
    };
    return b;
}

class ThreeDTest : public ::testing::Test {
protected:
    // May be called again for another screen size, as the old screens are released first. It
    // switches the device off, so UseRecordingDevice has to come after it. A failed ASSERT leaves
    // this function, not its caller.
    void StartGraphics(int width, int height) {
        ReleaseSoftwareScreens();
        g_GraphicsSystemState.initialised = 1;
        g_GraphicsSystemState.gpuInterfaceInUse = 0;
        g_GraphicsSystemState.screen.colorBitDepth = 32;
        g_GraphicsSystemState.screen.width = width;
        g_GraphicsSystemState.screen.height = height;
        g_GraphicsSystemState.simultaneousRenderTargets = 4;
        ASSERT_EQ(CreateSoftwareScreens(), 0);
        DeleteAllLights();
        ASSERT_EQ(ResetDrawState(), 0);
    }
    // Draws through the recording back end from here on.
    void UseRecordingDevice() {
        // The type 2 set below is the slot in which SetUp registered the recording back end. The
        // fresh Recorder drops earlier calls and any refusal a test had set.
        g_GraphicsSystemState.gpuInterfaceInUse = 1;
        GraphicsApiType = 2;
        Rec() = Recorder{};
    }
    void DeleteAllLights() {
        for (int i = 0; i < kMaxLights; ++i)
            if (g_Transform3D.lights[i] != nullptr) DeleteLight(g_Transform3D.lights[i]->handle);
    }
    void SetUp() override {
        // The copies are taken before anything is changed; a global that a test alters needs a
        // copy here and a matching line in TearDown.
        savedSystem_ = g_GraphicsSystemState;
        savedDraw_ = g_DrawState;
        saved3D_.reset(new Transform3DState(g_Transform3D));
        savedSoft_ = MemImgDrawState;
        savedStarted_ = g_LibrarySystem.started;
        savedApi_ = GraphicsApiType;
        savedBackEnd_ = GetGraphicsBackEnd(2);
        // Static, so the address given to the registration stays valid from test to test.
        static const GraphicsBackEnd recording = MakeRecordingBackEnd();
        RegisterGraphicsBackEnd(2, &recording);
        GraphicsApiType = 0;
        g_GraphicsSystemState = {};
        std::memset(&g_Transform3D, 0, sizeof g_Transform3D);
        g_LibrarySystem.started = 1;
        BuildSineTable();
        MemImg_BuildTables();
        ResetGraphCreateOptionsAtStart();
        ASSERT_EQ(InitializeGraphHandles(), 0);
        // Has to precede the tests' CreateHandle calls for buffers and shadow maps, whose types it
        // registers.
        RegisterGpuObjectHandleTypes();
        StartGraphics(640, 480);
    }
    void TearDown() override {
        // The software path comes back first, so the clean-up below does not run against the
        // recording device.
        GraphicsApiType = 0;
        g_GraphicsSystemState.gpuInterfaceInUse = 0;
        // Lights are found through g_Transform3D, so they must go before the saved state
        // overwrites that table.
        DeleteAllLights();
        FreeTempBuffers();
        UnregisterGpuObjectHandleTypes();
        ReleaseSoftwareScreens();
        TerminateGraphHandles();
        RegisterGraphicsBackEnd(2, savedBackEnd_);
        GraphicsApiType = savedApi_;
        // The globals are put back last, since the releases above still work with the test's own
        // values.
        g_GraphicsSystemState = savedSystem_;
        g_DrawState = savedDraw_;
        g_Transform3D = *saved3D_;
        MemImgDrawState = savedSoft_;
        g_LibrarySystem.started = savedStarted_;
    }

    GraphicsSystemState savedSystem_;
    DrawState savedDraw_;
    std::unique_ptr<Transform3DState> saved3D_;
    MemImgDrawSettings savedSoft_;
    int savedStarted_ = 0;
    int savedApi_ = 0;
    const GraphicsBackEnd* savedBackEnd_ = nullptr;
};

} // namespace three_d_test
