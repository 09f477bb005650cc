// A recording device selected as the Direct3D 9 back end's device, with
// the blending, batch and state caches emptied, and a back end in the
// dispatch whose flush goes to the real batch.
#pragma once
#include "d3d9_test_support.h"
#include "graphics/d3d9/d3d9_batch.h"
#include "graphics/d3d9/d3d9_blend.h"
#include "graphics/d3d9/d3d9_device.h"
#include "graphics/d3d9/d3d9_shader_constant.h"
#include "graphics/d3d9/d3d9_state_cache.h"
#include "graphics/draw/draw_state.h"
#include "graphics/gpu/device_dispatch.h"

// The draw-state record (its name meets a platform macro in this file).
using FrontDrawState = std::remove_reference_t<decltype(DuZiz::g_DrawState)>;

namespace d3d9_test {

class RecordingBackEndTest : public D3D9Test {
protected:
    void SetUp() override {
        D3D9Test::SetUp();
        using namespace DuZiz;
        savedDrawState_ = g_DrawState;
        g_DrawState = FrontDrawState{};
        g_D3D9StateCache = {};
        g_D3D9StateCache.highestEnabledLight = -1;
        g_D3D9StateCache.deviceMaxAnisotropy = 16;
        g_D3D9StateCache.globalAnisotropy = 1;
        g_D3D9StateCache.textureFilterMode = 0;
        g_D3D9Caps = {};
        g_D3D9Caps.stageCount = 8;
        g_D3D9Caps.tempRegisterUsable = 1;
        g_D3D9DrawWords = D3D9DrawStateWords{};
        g_D3D9DrawWords.alphaTestFunc = -1;
        Graphics_D3D9_ResetBlendCache();
        Graphics_D3D9_ShaderConstant_Initialize(&g_D3D9ShaderConstants);
        Graphics_D3D9_ShaderConstant_SetUseAreaMask(&g_D3D9ShaderConstants, 1);
        UseRecorder(0);
        // BeginScene needs an interface object; it is never called.
        g_D3D9.direct3D = reinterpret_cast<IDirect3D9*>(&recorder_);
        static GraphicsBackEnd flushing = [] {
            GraphicsBackEnd b{};
            b.name = "recording";
            b.FlushPendingVertices = [](int) { return Graphics_D3D9_FlushPendingVertices(nullptr); };
            return b;
        }();
        RegisterGraphicsBackEnd(1, &flushing);
        GraphicsApiType = 1;
        D3D9VertexBatch& b = g_D3D9Batch;
        b.dimension = 0, b.vertexType = 0, b.pendingCount = 0, b.primitiveType = D3DPT_TRIANGLELIST;
        b.skipDraw = 0, b.sceneOpen = 1, b.writePointer = b.buffer[0];
        recorder_.calls.clear();
    }
    void TearDown() override {
        using namespace DuZiz;
        g_D3D9Batch.pendingCount = 0;
        g_D3D9Batch.sceneOpen = 0;
        g_D3D9.direct3D = nullptr;
        GraphicsApiType = 0;
        RegisterGraphicsBackEnd(1, nullptr);
        g_DrawState = savedDrawState_;
        D3D9Test::TearDown();
    }
    FrontDrawState savedDrawState_ = {};
};

// A texture pointer the recording device only compares with null.
inline IDirect3DBaseTexture9* FakeTexture(int n) {
    static char storage[8];
    return reinterpret_cast<IDirect3DBaseTexture9*>(storage + n);
}

} // namespace d3d9_test
