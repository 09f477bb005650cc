/*
 * Takes the Direct3D 11 layer through its start-up chain of d3d11.dll, dxgi.dll, factory, adapter
 * list and device, and checks g_D3D11, return values and log lines along the way. Failures are
 * staged by overriding slots of D3D11Platform or by naming entry points in Fakes() to refuse or
 * replace. A second fixture keeps one device across its tests and clears the object counters
 * before each, so exact counts can be expected. Its loading-thread test issues creation calls from
 * a worker while the test thread pumps main-thread calls; without that pumping the worker's calls
 * could not complete.
 */
#include "test_d3d11_support.h"
#include "core/async_load.h"
#include "core/async_load_args.h"
#include "core/win_api.h"

using namespace DuZiz;
using namespace d3d11_test;

namespace {

// The comparison ignores case but covers the whole string, so "DXGI.DLL" is refused and a name
// with a path in front is not. Other names go to the real loader, which lets d3d11.dll load
// normally under this override.
HMODULE WINAPI RefuseDxgi(LPCWSTR name) {
    return lstrcmpiW(name, L"dxgi.dll") == 0 ? nullptr : ::LoadLibraryW(name);
}
// Fails even the first load of the chain, which RefuseDxgi lets through.
HMODULE WINAPI RefuseEverything(LPCWSTR) { return nullptr; }

// Has the parameter list and calling convention of D3D11CreateDevice. It is installed through a
// FARPROC cast, so the compiler cannot check the match and both must be kept in step by hand. The
// out pointers are optional in the real function, hence the null tests before they are cleared.
HRESULT WINAPI FailingCreateDevice(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL*, UINT, UINT,
                                   ID3D11Device** device, D3D_FEATURE_LEVEL*, ID3D11DeviceContext** context) {
    if (device) *device = nullptr;
    if (context) *context = nullptr;
    return DXGI_ERROR_UNSUPPORTED;
}
// Models an entry point that is found but fails when called, as opposed to a name whose lookup is
// refused. It writes through out unchecked, so the caller must pass a valid pointer.
HRESULT WINAPI FailingCreateFactory2(UINT, REFIID, void** out) {
    *out = nullptr;
    return E_FAIL;
}

// The tests that need a window share one.
class D3D11Api : public D3D11Test {
protected:
    // googletest runs this once after the last test of the suite, so the window outlives the
    // single tests and is still closed at the end.
    static void TearDownTestSuite() { EndKeptWindow(); }
};

} // namespace

// The modules are freed in the reverse of their load order. Both loads are asserted, because the
// checks on handles and release lines mean nothing once a load has failed.
TEST_F(D3D11Api, LoadsBothDllsAndFreesThemWithTheirLogLines) {
    ASSERT_EQ(LoadD3D11Library(), 0);
    ASSERT_EQ(LoadDxgiLibrary(), 0);
    EXPECT_NE(g_D3D11.d3d11Module, nullptr);
    EXPECT_NE(g_D3D11.dxgiModule, nullptr);
    FreeDxgiLibrary();
    FreeD3D11Library();
    EXPECT_EQ(g_D3D11.d3d11Module, nullptr);
    EXPECT_EQ(g_D3D11.dxgiModule, nullptr);
    EXPECT_TRUE(Logged("d3d11.dll の読み込み.... 成功"));
    EXPECT_TRUE(Logged("dxgi.dll の読み込み.... 成功"));
    EXPECT_TRUE(Logged("dxgi.dll の解放 1"));
    EXPECT_TRUE(Logged("d3d11.dll の解放 1"));
}

TEST_F(D3D11Api, MissingDxgiAlsoFreesD3D11) {
    // In place before the first load, yet d3d11.dll still loads because RefuseDxgi forwards its
    // name. The module is therefore really held when the dxgi.dll load fails, and the null check
    // below proves that the failure dropped it.
    WinApiSlotOverride load(D3D11Platform.LoadLibraryW, &RefuseDxgi);
    ASSERT_EQ(LoadD3D11Library(), 0);
    EXPECT_EQ(LoadDxgiLibrary(), -1);
    EXPECT_EQ(g_D3D11.d3d11Module, nullptr) << "d3d11.dll is forgotten with dxgi.dll";
    EXPECT_TRUE(Logged("dxgi.dll の読み込み.... 失敗"));
    EXPECT_FALSE(Logged("d3d11.dll の解放")) << "the failed load frees without the release line";
}

TEST_F(D3D11Api, MissingD3D11FailsTheLoad) {
    WinApiSlotOverride load(D3D11Platform.LoadLibraryW, &RefuseEverything);
    EXPECT_EQ(LoadD3D11Library(), -1);
    EXPECT_TRUE(Logged("d3d11.dll の読み込み.... 失敗"));
    // With no module there is nothing to look D3D11CreateDevice up in, so creation has to report
    // -1 by itself.
    EXPECT_EQ(CreateD3D11DeviceObject(), -1) << "no device without d3d11.dll";
}

// Calls CreateDxgiFactory four times on one loaded dxgi.dll, refusing one more entry point each
// time: none, then version 2, then 2 and 1, then all three. Each call has to drop what the
// previous one stored; otherwise factory2 from the first round would still be set in the second.
TEST_F(D3D11Api, FactoryFallsBackFromVersion2To1ToThePlainEntry) {
    WinApiSlotOverride entries(D3D11Platform.GetProcAddress, &FakeGetProcAddress);
    ASSERT_EQ(LoadDxgiLibrary(), 0);

    ASSERT_EQ(CreateDxgiFactory(), 0);
    EXPECT_NE(g_D3D11.factory2, nullptr);
    // The two members have different interface types, so both are converted to IUnknown before the
    // comparison. Equality means that factory is the version 2 object seen through its base
    // interface, not a second factory.
    EXPECT_EQ(static_cast<IUnknown*>(g_D3D11.factory), static_cast<IUnknown*>(g_D3D11.factory2));

    Fakes().refused = {"CreateDXGIFactory2"};
    ASSERT_EQ(CreateDxgiFactory(), 0);
    EXPECT_EQ(g_D3D11.factory2, nullptr);
    EXPECT_NE(g_D3D11.factory1, nullptr);

    Fakes().refused = {"CreateDXGIFactory2", "CreateDXGIFactory1"};
    ASSERT_EQ(CreateDxgiFactory(), 0);
    EXPECT_EQ(g_D3D11.factory1, nullptr);
    EXPECT_NE(g_D3D11.factory, nullptr) << "the plain entry still gives a factory";
    EXPECT_TRUE(Logged("API CreateDXGIFactory2 のアドレスを取得します.... 失敗"));
    EXPECT_TRUE(Logged("API CreateDXGIFactory1 のアドレスを取得します.... 失敗"));
    EXPECT_TRUE(Logged("API CreateDXGIFactory のアドレスを取得します.... 成功"));
    EXPECT_TRUE(Logged("IDXGIFactory を作成します.... 成功"));

    Fakes().refused = {"CreateDXGIFactory2", "CreateDXGIFactory1", "CreateDXGIFactory"};
    EXPECT_EQ(CreateDxgiFactory(), -1);
    EXPECT_EQ(HasDxgiFactory(), 0) << "the earlier factory was released first";
}

// Here the address lookup succeeds and the call itself returns E_FAIL. The fallback must react to
// that as well, so the log shows a failed creation for IDXGIFactory2 and a successful one for
// IDXGIFactory1.
TEST_F(D3D11Api, FailedFactoryCallFallsThroughToTheNextAttempt) {
    WinApiSlotOverride entries(D3D11Platform.GetProcAddress, &FakeGetProcAddress);
    Fakes().replacedName = "CreateDXGIFactory2";
    // The step through void* avoids compiler warnings about casting between unrelated function
    // types.
    Fakes().replacement = reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FailingCreateFactory2));
    ASSERT_EQ(LoadDxgiLibrary(), 0);
    ASSERT_EQ(CreateDxgiFactory(), 0);
    EXPECT_EQ(g_D3D11.factory2, nullptr);
    EXPECT_NE(g_D3D11.factory1, nullptr);
    EXPECT_TRUE(Logged("IDXGIFactory2 を作成します.... 失敗"));
    EXPECT_TRUE(Logged("IDXGIFactory1 を作成します.... 成功"));
}

// Uses the machine's own adapter, so the steps must follow the layer's order and each is asserted:
// a missing factory or an empty adapter list would make the later checks meaningless.
TEST_F(D3D11Api, DeviceOnTheRealAdapterAsksFor11_1Then11_0) {
    UseMainWindow(640, 480, true);
    ASSERT_EQ(LoadD3D11Library(), 0);
    ASSERT_EQ(LoadDxgiLibrary(), 0);
    ASSERT_EQ(CreateDxgiFactory(), 0);
    ASSERT_EQ(Graphics_D3D11_EnumerateAdapters(), 0);
    ASSERT_GE(g_D3D11AdapterCount, 1);
    ASSERT_EQ(CreateD3D11DeviceObject(), 0);
    EXPECT_EQ(IsD3D11DeviceCreated(), 1);
    EXPECT_NE(g_D3D11.context, nullptr);
    EXPECT_NE(g_D3D11.adapter, nullptr);
    // Which level is granted depends on the adapter and the system, so either one passes.
    EXPECT_TRUE(g_D3D11.featureLevel == D3D_FEATURE_LEVEL_11_0 || g_D3D11.featureLevel == D3D_FEATURE_LEVEL_11_1);
    EXPECT_TRUE(Logged("Direct3D 11 FeatureLevel 11_0 以上を対象とします"));
    EXPECT_TRUE(Logged("ID3D11Device オブジェクトを取得します.... 成功"));
    // The latency line is expected only where the device offered IDXGIDevice1; without that
    // interface there is nothing to set it on.
    if (g_D3D11.dxgiDevice1) {
        EXPECT_TRUE(Logged("IDXGIDevice1->SetMaximunFrameLatency( 1 ); を実行しました"));
    }

    ReleaseD3D11Device();
    EXPECT_EQ(g_D3D11.device, nullptr);
    EXPECT_EQ(g_D3D11.context, nullptr);
    EXPECT_EQ(g_D3D11.adapter, nullptr);
    EXPECT_EQ(g_D3D11.factory, nullptr) << "the device release takes the factory with it";
}

// Fails device creation twice on the same factory and adapter list: first the entry point is found
// and returns an error, then its lookup is refused. The first failure must clear the device,
// context and adapter pointers but keep the factory, so that another attempt can start from it.
TEST_F(D3D11Api, RefusedDeviceLeavesOnlyTheFactory) {
    UseMainWindow(640, 480, true);
    WinApiSlotOverride entries(D3D11Platform.GetProcAddress, &FakeGetProcAddress);
    Fakes().replacedName = "D3D11CreateDevice";
    Fakes().replacement = reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FailingCreateDevice));
    ASSERT_EQ(LoadD3D11Library(), 0);
    ASSERT_EQ(LoadDxgiLibrary(), 0);
    ASSERT_EQ(CreateDxgiFactory(), 0);
    ASSERT_EQ(Graphics_D3D11_EnumerateAdapters(), 0);
    EXPECT_EQ(CreateD3D11DeviceObject(), -1);
    EXPECT_TRUE(Logged("ID3D11Device オブジェクトを取得します.... 失敗"));
    EXPECT_EQ(g_D3D11.device, nullptr);
    EXPECT_EQ(g_D3D11.context, nullptr);
    EXPECT_EQ(g_D3D11.adapter, nullptr);
    EXPECT_EQ(g_D3D11.adapter1, nullptr);
    EXPECT_EQ(g_D3D11.dxgiDevice1, nullptr);
    EXPECT_NE(g_D3D11.factory, nullptr);

    // With the replacement gone, the refused name is the sole cause of the second failure, and the
    // log line for the address lookup tells it from the first.
    Fakes().replacement = nullptr;
    Fakes().refused = {"D3D11CreateDevice"};
    EXPECT_EQ(CreateD3D11DeviceObject(), -1);
    EXPECT_TRUE(Logged("API D3D11CreateDevice のアドレスを取得します.... 失敗"));
}

// Needs no window or device, since the choice is worked out from a filled-in adapter array, a
// window rectangle and the current index.
TEST(D3D11AdapterChoice, WindowOnOutputsOfSeveralAdapters) {
    // Adapter 0: one output at (0,0)-(1920,1080); adapter 1: an output at
    // (1920,0)-(3840,1080) attached, then a detached one far away.
    D3D11AdapterInfo adapters[3] = {};
    adapters[0].outputCount = 1;
    adapters[0].outputs[0].DesktopCoordinates = {0, 0, 1920, 1080};
    adapters[0].outputs[0].AttachedToDesktop = TRUE;
    adapters[1].outputCount = 2;
    adapters[1].outputs[0].DesktopCoordinates = {1920, 0, 3840, 1080};
    adapters[1].outputs[0].AttachedToDesktop = TRUE;
    adapters[1].outputs[1].DesktopCoordinates = {9000, 0, 9100, 100};
    adapters[1].outputs[1].AttachedToDesktop = FALSE;
    adapters[2] = adapters[0];   // a second adapter driving the same desktop as adapter 0
    // The rows separate two kinds of tie. A current adapter whose output holds the whole window is
    // kept, so 2 stays although adapter 0 covers just as much. When the window straddles the
    // border at x = 1920, the larger overlap wins: 1800 to 2440 gives 120 against 520. At 1620 to
    // 2220 both sides get 300, and the lowest index wins even though 1 is current. Adapter 2
    // mirrors adapter 0, so an answer of 0 also shows that the earlier of two equals is taken.
    struct Case {
        RECT window;
        int current;
        int expected;
        const char* what;
    } cases[] = {
        {{100, 100, 740, 580}, 0, 0, "inside adapter 0's output"},
        {{100, 100, 740, 580}, 2, 2, "the current adapter holds it as well"},
        {{2000, 100, 2640, 580}, 0, 1, "inside adapter 1's output"},
        {{1800, 100, 2440, 580}, 0, 1, "straddling: 120 wide on adapter 0, 520 on adapter 1"},
        {{1500, 100, 2100, 580}, 1, 0, "straddling: 420 wide on adapter 0, 180 on adapter 1"},
        {{1620, 0, 2220, 100}, 1, 0, "equal overlap: the earlier adapter wins"},
        {{5000, 5000, 5100, 5100}, 1, 1, "on no output: the current index stays"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseD3D11AdapterIndex(adapters, 3, c.window, c.current), c.expected) << c.what;
}

// One device and window for the suite, made by its first test.
class D3D11DeviceObjects : public D3D11Test {
protected:
    static void TearDownTestSuite() { EndKeptDevice(); }
    // The first test finds no device and creates it; later tests reuse it. A fatal failure here
    // makes googletest skip the test body, so the tests can rely on a device being present.
    void SetUp() override {
        D3D11Test::SetUp();
        keepDevice_ = true;
        UseMainWindow(640, 480, true);
        if (!IsD3D11DeviceCreated()) {
            ASSERT_EQ(CreateDevice(), 0);
        }
        for (int i = 0; i < kD3D11ObjectKindCount; ++i) g_D3D11ObjectCounts.count[i] = 0;
        ReleaseSwapChains();
    }
    // The device creation made the main swap chain; the tests here count
    // from an empty layer.
    void ReleaseSwapChains() {
        for (int i = 0; i < kD3D11SwapChainSlots; ++i)
            if (g_D3D11SwapChains[i].used) Graphics_D3D11_ReleaseSwapChain(i);
        // Has to follow the loop, because releasing a swap chain may itself move the counters.
        // Clearing them last gives the test a true zero to count from.
        g_D3D11ObjectCounts = {};
    }
    // Describes a plain one-sample target. Both bind flags are set so that the same texture can be
    // given a shader view and a render-target view.
    static D3D11_TEXTURE2D_DESC TargetDesc(UINT width, UINT height) {
        D3D11_TEXTURE2D_DESC d = {};
        d.Width = width;
        d.Height = height;
        // One level exactly; 0 would make Direct3D allocate the full mip chain.
        d.MipLevels = 1;
        d.ArraySize = 1;
        d.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        d.SampleDesc.Count = 1;
        d.Usage = D3D11_USAGE_DEFAULT;
        d.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
        return d;
    }
};

// Two textures, one view and one sampler give the logged total of 4. The counters are read before
// the releases, then expected back at zero.
TEST_F(D3D11DeviceObjects, CountersFollowCreationAndReleaseAndOnlyPositiveOnesAreLogged) {
    const D3D11_TEXTURE2D_DESC desc = TargetDesc(16, 16);
    ID3D11Texture2D* textures[2] = {};
    ASSERT_EQ(CreateD3D11Texture2D(&desc, nullptr, &textures[0]), S_OK);
    ASSERT_EQ(CreateD3D11Texture2D(&desc, nullptr, &textures[1]), S_OK);
    ID3D11ShaderResourceView* view = nullptr;
    ASSERT_EQ(CreateD3D11ShaderResourceView(textures[0], nullptr, &view), S_OK);
    D3D11_SAMPLER_DESC sampler = {};
    sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    sampler.MaxLOD = D3D11_FLOAT32_MAX;
    ID3D11SamplerState* state = nullptr;
    ASSERT_EQ(CreateD3D11SamplerState(&sampler, &state), S_OK);

    // A width of 0 is invalid, so the device refuses this texture and the counter must stay at 2.
    D3D11_TEXTURE2D_DESC bad = desc;
    bad.Width = 0;
    ID3D11Texture2D* refused = nullptr;
    EXPECT_NE(CreateD3D11Texture2D(&bad, nullptr, &refused), S_OK);

    EXPECT_EQ(g_D3D11ObjectCounts.count[kD3D11Texture2D], 2) << "a refused creation is not counted";
    EXPECT_EQ(g_D3D11ObjectCounts.count[kD3D11ShaderResourceView], 1);
    EXPECT_EQ(g_D3D11ObjectCounts.count[kD3D11SamplerState], 1);
    LogD3D11ObjectCounts();
    const std::string log = Log();
    EXPECT_NE(log.find("Direct3D11 のオブジェクト数を出力"), std::string::npos);
    EXPECT_NE(log.find("ID3D11Texture2D : 2"), std::string::npos);
    EXPECT_NE(log.find("ID3D11ShaderResourceView : 1"), std::string::npos);
    EXPECT_NE(log.find("ID3D11SamplerState : 1"), std::string::npos);
    EXPECT_EQ(log.find("ID3D11Buffer :"), std::string::npos) << "counters at 0 are not printed";
    EXPECT_NE(log.find("Direct3D11 のオブジェクト合計数 : 4"), std::string::npos);

    ReleaseD3D11SamplerState(state);
    ReleaseD3D11ShaderResourceView(view);
    ReleaseD3D11Texture2D(textures[0]);
    ReleaseD3D11Texture2D(textures[1]);
    // Goes over all kinds, so a release that lowered the wrong counter would show up as one kind
    // above zero and another below it.
    for (int i = 0; i < kD3D11ObjectKindCount; ++i) EXPECT_EQ(g_D3D11ObjectCounts.count[i], 0);
}

// The counters are set by hand and no objects stand behind them. With 3 geometry shaders and 2
// buffers the total must read 2, not 5: the kind is missing from the sum as well as from the list.
TEST_F(D3D11DeviceObjects, GeometryShaderCounterIsLeftOutOfTheLog) {
    g_D3D11ObjectCounts.count[kD3D11GeometryShader] = 3;
    g_D3D11ObjectCounts.count[kD3D11Buffer] = 2;
    LogD3D11ObjectCounts();
    EXPECT_FALSE(Logged("ID3D11GeometryShader"));
    EXPECT_TRUE(Logged("Direct3D11 のオブジェクト合計数 : 2"));
    // No release will ever lower these made-up numbers, so they are wiped here.
    g_D3D11ObjectCounts = {};
}

// The last argument picks the mode: 0 lets the function lower the count until one is usable, 1
// demands the count as given. Count and quality are passed by pointer and hold the result
// afterwards.
TEST_F(D3D11DeviceObjects, MultisampleCountStepsDownUnlessExact) {
    int count = 1, quality = 5;
    EXPECT_EQ(FindD3D11MultisampleQuality(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 0), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(quality, 0);

    // 64 samples exceed every device's limit of 32.
    count = 64;
    quality = 1000;
    EXPECT_EQ(FindD3D11MultisampleQuality(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 0), 0);
    ASSERT_GE(count, 1);
    ASSERT_LE(count, 32);
    // At one sample there is no multisampling quality to compare. Above that, a colour target and
    // a depth buffer are used together, so the quality has to suit both formats.
    if (count > 1) {
        UINT color = 0, depth = 0;
        ASSERT_EQ(CheckD3D11MultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, count, &color), S_OK);
        ASSERT_EQ(CheckD3D11MultisampleQualityLevels(DXGI_FORMAT_D16_UNORM, count, &depth), S_OK);
        // Quality levels are numbered from 0, so n levels allow at most n - 1. If colour reports 4
        // levels and depth 2, the requested 1000 comes down to 1.
        EXPECT_EQ(quality, int((color < depth ? color : depth) - 1)) << "lowered to the usable quality";
    }

    count = 64;
    quality = 3;
    // In exact mode 64 cannot be met, so the call fails and also resets the quality from 3 to 0.
    EXPECT_EQ(FindD3D11MultisampleQuality(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 1), -1);
    EXPECT_EQ(quality, 0);
}

// ---------------------------------------------------------------- calls from a loading thread

namespace {
// Shared by the test thread, which owns it on its stack, and the loading thread, which fills it
// in. The results start at -12345 so that a call which never ran cannot pass for S_OK. The record
// has to outlive the request that points to it.
struct LoadingThreadWork {
    ID3D11Texture2D* texture = nullptr;
    ID3D11RenderTargetView* target = nullptr;
    volatile LONG createResult = -12345;
    volatile LONG clearResult = -12345;
    volatile LONG updateResult = -12345;
    volatile LONG done = 0;
    volatile LONG thread = 0;
};

// Runs on a loading thread. The trailing 1 on the wrapper calls asks for execution on the main
// thread; each result is used straight away, so a call must be finished when it returns.
void WorkOnLoadingThread(AsyncLoadRequest* request) {
    int position = 0;
    auto* work = reinterpret_cast<LoadingThreadWork*>(intptr_t(UnpackAsyncArgInt(request->arguments(), &position)));
    work->thread = LONG(GetCurrentThreadId());
    {
        // Usage stays 0 from the initialiser, which is D3D11_USAGE_DEFAULT. The later clear and
        // update both depend on that kind of texture.
        D3D11_TEXTURE2D_DESC desc = {};
        desc.Width = desc.Height = 8;
        desc.MipLevels = desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
        work->createResult = LONG(CreateD3D11Texture2D(&desc, nullptr, &work->texture, 1));
        if (work->texture) CreateD3D11RenderTargetView(work->texture, nullptr, &work->target, 1);
        {
            // The colour lives only in this block; the call carries a copy.
            float color[4] = {1.0f, 0.0f, 0.0f, 1.0f};
            work->clearResult = LONG(ClearD3D11RenderTargetView(work->target, color, 1));
            // Spoils the array once the call is back. A clear that read it later would paint
            // opaque black, and the red pixel checks in the test would fail.
            color[0] = 0.0f;
        }
        // One blue pixel at (1, 0) from a buffer of this thread.
        const uint32_t blue = 0xFFFF0000u;
        // The order is left, top, front, right, bottom, back, with the far sides exclusive: x from
        // 1 up to 2, y and z from 0 up to 1, which is one texel of 4 bytes.
        const D3D11_BOX box = {1, 0, 0, 2, 1, 1};
        work->updateResult = LONG(UpdateD3D11Subresource(work->texture, 0, &box, &blue, 4, 4, 1));
    }
    // Comes last and acts as a full memory barrier, so a thread that sees done as 1 also sees the
    // results written before it.
    InterlockedExchange(&work->done, 1);
}

// Sends the work record to a loading thread and returns true once the worker has finished. It must
// run on the main thread, because it also serves the calls the worker sends back.
bool RunOnLoadingThread(LoadingThreadWork& work) {
    int size = 0;
    // Packing into a null buffer adds up the size without writing; the second call below stores
    // the argument in the allocated request.
    PackAsyncArgInt(nullptr, &size, 0);
    AsyncLoadRequest* request = AllocAsyncLoadRequest(size);
    if (!request) return false;
    int position = 0;
    PackAsyncArgInt(request->arguments(), &position, int32_t(intptr_t(&work)));
    request->procedure = &WorkOnLoadingThread;
    if (SubmitAsyncLoadRequest(request) < 0) return false;
    // The worker waits inside its wrapper calls until they are processed here, so sleeping alone
    // would stall both threads. The limit of 10000 rounds turns a hang into a failed test.
    for (int i = 0; i < 10000 && !work.done; ++i) {
        ProcessMainThreadCalls();
        Sleep(1);
    }
    // The worker raises done before its request is retired, so the queue gets a little longer to
    // empty before the threads are stopped.
    for (int i = 0; i < 1000 && GetAsyncLoadRequestCount() > 0; ++i) Sleep(1);
    return work.done != 0;
}
} // namespace

TEST_F(D3D11DeviceObjects, LoadingThreadCallsRunOnTheMainThreadWithTheirArguments) {
    ASSERT_EQ(OpenAsyncLoad(int(GetCurrentThreadId())), 0);
    ASSERT_EQ(StartAsyncLoadThreads(2), 0);
    LoadingThreadWork work;
    const bool finished = RunOnLoadingThread(work);
    // The threads are stopped before the first check on the outcome, as a failed assertion leaves
    // the test at once and would leave them running.
    StopAsyncLoadThreads();
    CloseAsyncLoad();
    ASSERT_TRUE(finished);
    EXPECT_NE(work.thread, LONG(GetCurrentThreadId()));
    EXPECT_EQ(work.createResult, LONG(S_OK));
    ASSERT_NE(work.texture, nullptr);
    ASSERT_NE(work.target, nullptr);
    EXPECT_EQ(work.clearResult, 0);
    // One texture and one view: creations sent over from another thread are counted just like
    // direct ones.
    EXPECT_EQ(g_D3D11ObjectCounts.count[kD3D11Texture2D], 1);
    EXPECT_EQ(g_D3D11ObjectCounts.count[kD3D11RenderTargetView], 1);
    EXPECT_EQ(work.updateResult, 0);
    // The second argument is the column. Columns 0 and 2 must still be red around the blue one,
    // which shows that the update kept to its box. Red is stored as bytes FF 00 00 FF and reads as
    // 0xFF0000FF on a little-endian machine.
    EXPECT_EQ(ReadFirstPixel(work.texture, 0), 0xFF0000FFu) << "cleared to opaque red (R8G8B8A8 bytes)";
    EXPECT_EQ(ReadFirstPixel(work.texture, 1), 0xFFFF0000u) << "the uploaded blue pixel";
    EXPECT_EQ(ReadFirstPixel(work.texture, 2), 0xFF0000FFu);
    ReleaseD3D11RenderTargetView(work.target);
    ReleaseD3D11Texture2D(work.texture);
}

TEST_F(D3D11DeviceObjects, MarshalledCallOffALoadingThreadIsRefused) {
    // Off a loading thread the queue refuses the request: -1, nothing made.
    D3D11_BUFFER_DESC desc = {};
    desc.ByteWidth = 64;
    desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    ID3D11Buffer* buffer = nullptr;
    EXPECT_EQ(CreateD3D11Buffer(&desc, nullptr, &buffer, 1), HRESULT(-1));
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(g_D3D11ObjectCounts.count[kD3D11Buffer], 0);
    // The same descriptor works with the flag at 0, so the refusal above came from the marshalling
    // request and not from the buffer description.
    ASSERT_EQ(CreateD3D11Buffer(&desc, nullptr, &buffer, 0), S_OK);
    EXPECT_EQ(g_D3D11ObjectCounts.count[kD3D11Buffer], 1);
    ReleaseD3D11Buffer(buffer);
    EXPECT_EQ(g_D3D11ObjectCounts.count[kD3D11Buffer], 0);
}

TEST_F(D3D11Api, WithoutFactory6AdaptersComeFromEnumAdapters) {
    UseMainWindow(640, 480, true);
    ASSERT_EQ(LoadD3D11Library(), 0);
    ASSERT_EQ(LoadDxgiLibrary(), 0);
    ASSERT_EQ(CreateDxgiFactory(), 0);
    // Dropping the newer interface by hand forces the older enumeration path even on systems that
    // have it. The pointer is cleared with the release, so nothing uses or releases it again.
    if (g_D3D11.factory6) {
        g_D3D11.factory6->Release();
        g_D3D11.factory6 = nullptr;
    }
    EXPECT_EQ(HasDxgiFactory6(), 0);
    // An adapter list left by an earlier test would otherwise stand in for a fresh one, and the
    // older path would not be exercised.
    Graphics_D3D11_ForgetAdapters();
    ASSERT_EQ(Graphics_D3D11_EnumerateAdapters(), 0);
    EXPECT_GE(g_D3D11AdapterCount, 1);
    EXPECT_GE(g_D3D11Adapters[0].outputCount, 1);
    EXPECT_TRUE(Logged("\tAdapter No.0 Desc:"));
    EXPECT_TRUE(Logged("\t\tOutput Device No.0 Name:"));
    ASSERT_EQ(CreateD3D11DeviceObject(), 0);
    EXPECT_NE(g_D3D11.adapter, nullptr);
}

// Starts with neither DLL nor factory loaded. The call has to set up what it needs and undo it,
// while the adapter list itself stays.
TEST_F(D3D11Api, EnumerationWithoutAFactoryMakesAndDropsItsOwn) {
    Graphics_D3D11_ForgetAdapters();
    ASSERT_EQ(Graphics_D3D11_EnumerateAdapters(), 0);
    EXPECT_GE(g_D3D11AdapterCount, 1);
    EXPECT_EQ(g_D3D11.factory, nullptr) << "its own factory is released again";
    EXPECT_EQ(g_D3D11.dxgiModule, nullptr) << "and so is its own dxgi.dll";

    // Without this the list from the first half could answer the second call, and the refused DLL
    // would go unnoticed.
    Graphics_D3D11_ForgetAdapters();
    WinApiSlotOverride load(D3D11Platform.LoadLibraryW, &RefuseEverything);
    EXPECT_EQ(Graphics_D3D11_EnumerateAdapters(), -1) << "no DXGI, no list";
    Graphics_D3D11_ForgetAdapters();
}
