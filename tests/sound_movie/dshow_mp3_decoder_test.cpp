// The DirectShow MP3 decoder: the library's memory reader filter as the
// filter graph sees it, and the open on the platform's own graph, which
// either decodes the frames or fails with exactly one of its log lines.
#include "decoder_test_support.h"
#include "core/log.h"
#include "core/scratch_log.h"
#include "core/win_api.h"
#include "sound_movie/dshow_mem_reader.h"
#include "sound_movie/mpeg_audio_frames.h"
#include <vfwmsgs.h>

using namespace DuZiz;
using namespace decoder_test;

namespace {

constexpr int kOnlyDirectShow = 0x5F;

std::vector<std::wstring>* g_logTexts = nullptr;
void WINAPI CaptureLog(const wchar_t* text) {
    if (g_logTexts) g_logTexts->push_back(text);
}

Bytes SilentMp3(int frames) {
    Bytes file;
    for (int i = 0; i < frames; ++i) {
        Bytes frame(417, 0);
        frame[0] = 0xFF;
        frame[1] = 0xFB;
        frame[2] = 0x90;
        file.insert(file.end(), frame.begin(), frame.end());
    }
    return file;
}

} // namespace

TEST(DirectShowMemReader, ServesTheImageThroughItsOutputPin) {
    const Bytes data = Counting(5000);
    D_CMemStream stream{data.data(), LONGLONG(data.size())};
    auto* reader = new D_CMemReader(&stream);
    IEnumPins* pins = nullptr;
    ASSERT_EQ(reader->EnumPins(&pins), S_OK);
    IPin* pin = nullptr;
    ULONG got = 0;
    ASSERT_EQ(pins->Next(1, &pin, &got), S_OK);
    EXPECT_EQ(pins->Next(1, &pin + 0, &got), S_FALSE) << "one pin only";
    pins->Release();
    PIN_DIRECTION dir;
    pin->QueryDirection(&dir);
    EXPECT_EQ(dir, PINDIR_OUTPUT);

    IEnumMediaTypes* types = nullptr;
    ASSERT_EQ(pin->EnumMediaTypes(&types), S_OK);
    AM_MEDIA_TYPE* type = nullptr;
    ASSERT_EQ(types->Next(1, &type, &got), S_OK);
    EXPECT_EQ(pin->QueryAccept(type), S_OK);
    const GUID mpeg1Audio = {0xe436eb87, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
    EXPECT_TRUE(IsEqualGUID(type->subtype, mpeg1Audio));
    CoTaskMemFree(type);
    types->Release();

    IAsyncReader* async = nullptr;
    ASSERT_EQ(pin->QueryInterface(__uuidof(IAsyncReader), reinterpret_cast<void**>(&async)), S_OK);
    LONGLONG total = 0, available = 0;
    EXPECT_EQ(async->Length(&total, &available), S_OK);
    EXPECT_EQ(total, 5000);
    BYTE buffer[300];
    EXPECT_EQ(async->SyncRead(100, 300, buffer), S_OK);
    EXPECT_EQ(Bytes(buffer, buffer + 300), Bytes(data.begin() + 100, data.begin() + 400));
    EXPECT_EQ(async->SyncRead(4900, 300, buffer), S_FALSE) << "cut at the end of the image";
    EXPECT_EQ(Bytes(buffer, buffer + 100), Bytes(data.begin() + 4900, data.end()));
    EXPECT_EQ(async->SyncRead(9000, 10, buffer), S_FALSE);
    IMediaSample* none = nullptr;
    DWORD_PTR user = 0;
    EXPECT_EQ(async->WaitForNext(10, &none, &user), VFW_E_TIMEOUT);
    async->Release();
    pin->Release();
    EXPECT_EQ(reader->Release(), 0u);
}

TEST(DirectShowMp3Decoder, DecodesOnThePlatformGraphOrFailsWithOneLine) {
    ScratchLog scratch;
    UpdateLogEnabledFromSetting(1);
    std::vector<std::wstring> texts;
    g_logTexts = &texts;
    EnsureWindowsApi();
    WinApiSlotOverride<decltype(WinApi.OutputDebugStringW)> capture(WinApi.OutputDebugStringW, &CaptureLog);

    MemoryDecoder m(SilentMp3(40));
    int result = m.Open(kOnlyDirectShow);
    g_logTexts = nullptr;
    if (result == 0) {
        EXPECT_EQ(m.decoder.kind, kSoundDecoderPcmImage);
        DecoderWaveFormat f;
        GetDecoderFormat(&m.decoder, &f);
        EXPECT_EQ(f.samplesPerSec, 44100u);
        Bytes all = ReadAll(&m.decoder, 8192);
        EXPECT_EQ(int64_t(all.size()), GetDecoderTotalBytes(&m.decoder));
        return;
    }
    const wchar_t* const messages[] = {
        L"MP3変換用 NullRender の作成に失敗しました",
        L"MP3変換用 IGraphBuilder の作成に失敗しました",
        L"MP3変換用 D_CSampleGrabber の作成に失敗しました",
        L"グラフの構築に失敗しました",
        L"既存レンダラーをNullレンダラーと交換する処理が失敗しました",
        L"音声が含まれていないか、オーディオフォーマットの取得に失敗しました。",
        L"MP3変換の途中でエラーが発生しました",
    };
    int found = 0;
    for (const std::wstring& t : texts)
        for (const wchar_t* message : messages)
            if (t.find(message) != std::wstring::npos) ++found;
    EXPECT_EQ(found, 1) << "the platform refused the graph; it says so once";
    EXPECT_EQ(m.decoder.open, 0);
}
