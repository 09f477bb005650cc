// The Direct3D 9 interface layer: loading d3d9.dll, the Direct3D object
// with and without the Ex interface, the fixed arguments of the wrappers
// and the loading-thread variants.
#include "d3d9_test_support.h"
#include <algorithm>

using namespace DuZiz;
using namespace d3d9_test;

namespace {

HRESULT WINAPI FailingCreate9Ex(UINT, IDirect3D9Ex** out) {
    *out = nullptr;
    return E_FAIL;
}
HMODULE WINAPI RefuseLoad(LPCWSTR) { return nullptr; }

bool Asked(const char* name) {
    auto& asked = Fakes().asked;
    return std::find(asked.begin(), asked.end(), name) != asked.end();
}

class D3D9ApiTest : public D3D9Test {};

TEST_F(D3D9ApiTest, TakesTheExObjectWhenThePlatformHasIt) {
    ASSERT_EQ(LoadD3D9Library(), 0);
    ASSERT_EQ(CreateDirect3D9Object(), 0);
    EXPECT_EQ(IsDirect3D9Created(), 1);
    EXPECT_EQ(IsDirect3D9ExCreated(), 1);
    EXPECT_EQ(static_cast<void*>(g_D3D9.direct3D), static_cast<void*>(g_D3D9.direct3DEx));
    EXPECT_TRUE(Logged("IDirect3D9Ex オブジェクトを取得します.... 成功"));
    // A second call replaces the object rather than leaking it.
    ASSERT_EQ(CreateDirect3D9Object(), 0);
    EXPECT_EQ(ReleaseDirect3D9Object(), 0);
    EXPECT_EQ(IsDirect3D9Created(), 0);
    EXPECT_EQ(FreeD3D9Library(), 0);
    EXPECT_TRUE(Logged("d3d9.dll の解放 1"));
}

TEST_F(D3D9ApiTest, ForbiddenExNeverLooksUpTheExEntry) {
    WinApiSlotOverride look(D3D9Platform.GetProcAddress, &FakeGetProcAddress);
    ASSERT_EQ(LoadD3D9Library(), 0);
    g_D3D9.exForbidden = 1;
    ASSERT_EQ(CreateDirect3D9Object(), 0);
    EXPECT_FALSE(Asked("Direct3DCreate9Ex"));
    EXPECT_EQ(IsDirect3D9ExCreated(), 0);
    EXPECT_FALSE(Logged("IDirect3D9Ex"));
    EXPECT_TRUE(Logged("IDirect3D9 オブジェクトを取得します.... 成功"));
}

TEST_F(D3D9ApiTest, FailingExEntryFallsBackToThePlainOneInTheSameCall) {
    WinApiSlotOverride look(D3D9Platform.GetProcAddress, &FakeGetProcAddress);
    Fakes().replaced["Direct3DCreate9Ex"] = reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FailingCreate9Ex));
    ASSERT_EQ(LoadD3D9Library(), 0);
    ASSERT_EQ(CreateDirect3D9Object(), 0);
    EXPECT_EQ(IsDirect3D9Created(), 1);
    EXPECT_EQ(IsDirect3D9ExCreated(), 0);
    EXPECT_TRUE(Logged("IDirect3D9Ex オブジェクトを取得します.... IDirect3D9 オブジェクトを取得します.... 成功"));
}

TEST_F(D3D9ApiTest, RefusalsAreLoggedAndReported) {
    {
        WinApiSlotOverride load(D3D9Platform.LoadLibraryW, &RefuseLoad);
        EXPECT_EQ(LoadD3D9Library(), -1);
        EXPECT_TRUE(Logged("d3d9.dll の読み込みに失敗しました"));
    }
    WinApiSlotOverride look(D3D9Platform.GetProcAddress, &FakeGetProcAddress);
    Fakes().refused = {"Direct3DCreate9Ex", "Direct3DCreate9"};
    ASSERT_EQ(LoadD3D9Library(), 0);
    EXPECT_EQ(CreateDirect3D9Object(), -1);
    EXPECT_TRUE(Logged("Direct3DCreate9 APIのアドレス取得に失敗しました"));
    EXPECT_EQ(IsDirect3D9Created(), 0);
    // Without an object or a device the wrappers refuse instead of crashing.
    D3DDISPLAYMODE mode = {};
    EXPECT_NE(GetD3D9AdapterDisplayMode(&mode), D3D_OK);
    EXPECT_NE(SetD3D9RenderState(D3DRS_ZENABLE, 1), D3D_OK);
    EXPECT_EQ(CreateD3D9VertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, nullptr), -1);
}

TEST_F(D3D9ApiTest, WrappersFixTheirArguments) {
    UseRecorder();
    ClearD3D9Device(0, nullptr, D3DCLEAR_TARGET, 0x11223344, 1.0f);
    uint16_t indices[3] = {0, 1, 2};
    float vertices[12] = {};
    DrawD3D9IndexedPrimitiveUP(D3DPT_TRIANGLELIST, 3, 1, indices, D3DFMT_INDEX16, vertices, 16);
    ASSERT_EQ(recorder_.calls.size(), 2u);
    EXPECT_EQ(recorder_.calls[0].count, 0u) << "stencil";
    EXPECT_EQ(recorder_.calls[0].data[1], 0x11223344u);
    EXPECT_EQ(recorder_.calls[1].start, 0u) << "minimum index";
    EXPECT_EQ(recorder_.calls[1].count, 3u);
}

TEST_F(D3D9ApiTest, LoadingThreadVariantRunsOnlyThroughTheQueue) {
    UseRecorder();
    IDirect3DSurface9* surface = nullptr;
    // With the flag clear the direct path runs (the null device refuses).
    EXPECT_EQ(CreateD3D9OffscreenPlainSurface(4, 4, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr, 0),
              E_NOTIMPL);
    // With it set the call is queued; the main thread is no loading thread,
    // so the queue refuses and the device is never reached.
    EXPECT_EQ(ColorFillD3D9Surface(nullptr, nullptr, 0, 1), -1);
    EXPECT_EQ(ReleaseD3D9Object(nullptr, 0), 0);
}

TEST_F(D3D9ApiTest, RealDeviceResourcesGoThroughTheWrappers) {
    ASSERT_EQ(LoadD3D9Library(), 0);
    ASSERT_EQ(CreateDirect3D9Object(), 0);
    HWND w = Window(320, 240);
    D3DPRESENT_PARAMETERS pp = {};
    pp.BackBufferWidth = 320;
    pp.BackBufferHeight = 240;
    pp.BackBufferFormat = D3DFMT_UNKNOWN;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_COPY;
    pp.hDeviceWindow = w;
    pp.Windowed = TRUE;
    ASSERT_EQ(g_D3D9.direct3D->CreateDevice(0, D3DDEVTYPE_HAL, w, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                                            &g_D3D9.device),
              D3D_OK);
    EXPECT_EQ(IsD3D9DeviceCreated(), 1);
    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_EQ(CreateD3D9VertexBuffer(64, 0, 0, D3DPOOL_SYSTEMMEM, &buffer), 0);
    void* data = nullptr;
    ASSERT_EQ(LockD3D9Buffer(buffer, 0, 64, &data, 0), D3D_OK);
    std::memset(data, 0xAB, 64);
    EXPECT_EQ(UnlockD3D9Buffer(buffer), D3D_OK);
    EXPECT_EQ(ReleaseD3D9Object(buffer), 0);

    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(CreateD3D9OffscreenPlainSurface(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr), D3D_OK);
    D3DLOCKED_RECT locked = {};
    ASSERT_EQ(LockD3D9SurfaceRect(surface, &locked, nullptr, 0), D3D_OK);
    static_cast<uint32_t*>(locked.pBits)[0] = 0x00123456;
    EXPECT_EQ(UnlockD3D9SurfaceRect(surface), D3D_OK);
    ASSERT_EQ(LockD3D9SurfaceRect(surface, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<uint32_t*>(locked.pBits)[0] & 0xFFFFFF, 0x123456u);
    UnlockD3D9SurfaceRect(surface);
    ReleaseD3D9Object(surface);
    EXPECT_EQ(TestD3D9CooperativeLevel(), 0);
    EXPECT_EQ(ReleaseD3D9Device(), 0);
    EXPECT_TRUE(Logged("Direct3DDevice9 の解放 2"));
    EXPECT_EQ(IsD3D9DeviceCreated(), 0);
}

// An event query that answers "not yet" to a set number of polls after
// each Issue, then a fixed answer. Issues are logged in order.
std::vector<class CountdownQuery*> g_issued;
class CountdownQuery : public IDirect3DQuery9 {
public:
    int busyAfterIssue = 0, busy = 0, polls = 0, flushes = 0, releases = 0;
    HRESULT answer = S_OK;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return ++releases, 0; }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9**) override { return E_NOTIMPL; }
    D3DQUERYTYPE STDMETHODCALLTYPE GetType() override { return D3DQUERYTYPE_EVENT; }
    DWORD STDMETHODCALLTYPE GetDataSize() override { return 0; }
    HRESULT STDMETHODCALLTYPE Issue(DWORD) override {
        g_issued.push_back(this);
        busy = busyAfterIssue;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetData(void*, DWORD, DWORD flags) override {
        ++polls;
        flushes += (flags & D3DGETDATA_FLUSH) != 0;
        if (busy > 0) return --busy, S_FALSE;
        return answer;
    }
};

class QueryDevice : public NullD3D9Device {
public:
    CountdownQuery queries[2];
    int created = 0;
    bool refuse = false;
    HRESULT STDMETHODCALLTYPE CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** out) override {
        if (refuse || type != D3DQUERYTYPE_EVENT || created == 2) return D3DERR_NOTAVAILABLE;
        *out = &queries[created++];
        return D3D_OK;
    }
};

// Per present: how many polls the query issued `g_depth` presents before
// still had to answer "not yet" (-1: none was issued then).
int g_depth = 2;
std::vector<int> g_busyAtPresent;
HRESULT RecordBusyAtPresent(IDirect3DSwapChain9*, const RECT*, const RECT*, HWND) {
    const size_t k = g_busyAtPresent.size();
    g_busyAtPresent.push_back(k >= size_t(g_depth) && k - g_depth < g_issued.size() ? g_issued[k - g_depth]->busy : -1);
    return D3D_OK;
}

// A present first lets the device finish the frame presented two presents
// before (one on an Ex device, which keeps one frame in flight), polling
// with a flush; a device that never finishes, is lost or has no queries
// still gets every frame, and the queries go with the device.
TEST_F(D3D9ApiTest, PresentWaitsForAnEarlierFrame) {
    constexpr int kNever = 1 << 30;
    struct Case {
        const char* name;
        bool ex, refuse;
        int busy;
        HRESULT answer;
        std::vector<int> busyAtPresent;   // one per present
        int polls;                         // -1: unchecked
    } cases[] = {
        {"finishes after five polls", false, false, 5, S_OK, {-1, -1, 0, 0}, 12},
        {"Ex device", true, false, 5, S_OK, {-1, 0, 0}, 12},
        {"never finishes", false, false, kNever, S_OK, {-1, -1, kNever - 1}, -1},
        {"lost", false, false, 0, D3DERR_DEVICELOST, {-1, -1, 0, 0}, 2},
        {"no queries", false, true, 5, S_OK, {-1, -1, -1}, 0},
    };
    WinApiSlotOverride present(D3D9Platform.PresentSwapChain, &RecordBusyAtPresent);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QueryDevice device;
        device.refuse = c.refuse;
        for (CountdownQuery& q : device.queries) q.busyAfterIssue = c.busy, q.answer = c.answer;
        g_issued.clear();
        g_busyAtPresent.clear();
        g_depth = c.ex ? 1 : 2;
        g_D3D9.device = &device;
        // Never called: the present entry is replaced and Ex calls are not made here.
        g_D3D9.swapChain = reinterpret_cast<IDirect3DSwapChain9*>(&device);
        g_D3D9.deviceEx = c.ex ? reinterpret_cast<IDirect3DDevice9Ex*>(&device) : nullptr;
        for (size_t i = 0; i < c.busyAtPresent.size(); ++i)
            EXPECT_EQ(PresentD3D9SwapChain(nullptr, nullptr, nullptr), D3D_OK);
        if (c.busy == kNever) {
            ASSERT_EQ(g_busyAtPresent.size(), 3u);
            EXPECT_LT(g_busyAtPresent[2], kNever) << "the wait polled";
        } else {
            EXPECT_EQ(g_busyAtPresent, c.busyAtPresent);
        }
        const int polls = device.queries[0].polls + device.queries[1].polls;
        if (c.polls >= 0) { EXPECT_EQ(polls, c.polls); }
        EXPECT_EQ(device.queries[0].flushes + device.queries[1].flushes, polls);
        g_D3D9.swapChain = nullptr;
        EXPECT_EQ(ReleaseD3D9Device(), 0);
        for (CountdownQuery& q : device.queries) EXPECT_EQ(q.releases, c.refuse ? 0 : 1);
        EXPECT_EQ(g_D3D9.presentedQueries[0], nullptr);
        EXPECT_EQ(g_D3D9.presentedQueries[1], nullptr);
    }
}
} // namespace
