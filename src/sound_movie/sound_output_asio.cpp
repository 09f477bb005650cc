// ASIO output: the driver list, the open of the chosen driver, the
// callbacks and the close.
#include "sound_movie/sound_output_asio.h"
#include "core/win_api.h"
#include <mmreg.h>
#include <ks.h>
#include <ksmedia.h>
#include <cstring>
#include <cwchar>
#include "core/log.h"
#include "core/window.h"
#include "sound_movie/asio_interface.h"
#include "sound_movie/mixer.h"
#include "sound_movie/sound_output_guids.h"
#include "sound_movie/sound_system_output.h"

namespace DuZiz {
namespace {

// Runs sound output through one ASIO driver. Opening lists the registered drivers, creates the
// chosen one through COM, settles buffer size, sample type and rate in that order, publishes the
// resulting formats in g_SoundOutput, then creates the buffers and starts. From then on the driver
// calls the buffer switch on its own thread, which has the mixer fill the half it is handed.
// Everything hangs on the single g_asio record, shared by the opening code and the callbacks, and
// each failure during the open ends in ReleaseDriver, which undoes just the steps that its flags
// say were completed.
const AsioSampleTypeInfo kSampleTypes[] = {
    {kAsioInt16Msb, L"ASIOSTInt16MSB", 16, 16, 0, 1},
    {kAsioInt24Msb, L"ASIOSTInt24MSB", 24, 24, 0, 1},
    {kAsioInt32Msb, L"ASIOSTInt32MSB", 32, 32, 0, 1},
    {kAsioFloat32Msb, L"ASIOSTFloat32MSB", 32, 32, 1, 1},
    {kAsioFloat64Msb, L"ASIOSTFloat64MSB", 64, 64, 1, 1},
    {kAsioInt32Msb16, L"ASIOSTInt32MSB16", 32, 16, 0, 1},
    {kAsioInt32Msb18, L"ASIOSTInt32MSB18", 32, 18, 0, 1},
    {kAsioInt32Msb20, L"ASIOSTInt32MSB20", 32, 20, 0, 1},
    {kAsioInt32Msb24, L"ASIOSTInt32MSB24", 32, 24, 0, 1},
    {kAsioInt16Lsb, L"ASIOSTInt16LSB", 16, 16, 0, 0},
    {kAsioInt24Lsb, L"ASIOSTInt24LSB", 24, 24, 0, 0},
    {kAsioInt32Lsb, L"ASIOSTInt32LSB", 32, 32, 0, 0},
    {kAsioFloat32Lsb, L"ASIOSTFloat32LSB", 32, 32, 1, 0},
    {kAsioFloat64Lsb, L"ASIOSTFloat64LSB", 64, 64, 1, 0},
    {kAsioInt32Lsb16, L"ASIOSTInt32LSB16", 32, 16, 0, 0},
    {kAsioInt32Lsb18, L"ASIOSTInt32LSB18", 32, 18, 0, 0},
    {kAsioInt32Lsb20, L"ASIOSTInt32LSB20", 32, 20, 0, 0},
    {kAsioInt32Lsb24, L"ASIOSTInt32LSB24", 32, 24, 0, 0},
    {kAsioDsdInt8Lsb1, L"ASIOSTDSDInt8LSB1", 8, 1, 0, 0},
    {kAsioDsdInt8Msb1, L"ASIOSTDSDInt8MSB1", 8, 1, 0, 1},
    {kAsioDsdInt8Ner8, L"ASIOSTDSDInt8NER8", 8, 8, 0, 0},
};

// Opening fills this record step by step. The callbacks read driver, buffers, bufferSize and
// bytesPerSample from it on the driver's thread, so these must hold their final values before
// start() is called.
struct AsioState {
    AsioDriverEntry drivers[kAsioMaxDrivers];
    // Parallel to drivers: clsids[i] is the binary form of drivers[i].clsidText, and both are
    // valid only for i below driverCount.
    CLSID clsids[kAsioMaxDrivers];
    int driverCount;
    int driverIndex;
    IAsio* driver;
    long minimumSize, maximumSize, preferredSize, granularity, bufferSize;
    AsioBufferInfo buffers[2];
    AsioCallbacks callbacks;
    // buffersCreated and started record how far the open got, so that ReleaseDriver calls
    // disposeBuffers and stop only after their counterparts succeeded.
    int buffersCreated;
    int started;
    double rate;
    long sampleType;
    int bytesPerSample;
    // Raised with an interlocked increment on the driver's thread and read by GetAsioOutputInfo,
    // hence volatile.
    volatile LONG switches;
    int open;
};

// Static storage starts zeroed, so the ReleaseDriver call at the top of the first open finds a
// null driver and does nothing with it.
AsioState g_asio;

// Keys are closed through advapi32 as bound for the table.
void CloseKey(HKEY key) {
    using CloseFn = LONG(WINAPI*)(HKEY);
    static CloseFn close = nullptr;
    // The address is cached once found; while it is still null, each call tries again.
    if (!close && WinApi.advapi32_module)
        close = reinterpret_cast<CloseFn>(reinterpret_cast<void*>(::GetProcAddress(WinApi.advapi32_module, "RegCloseKey")));
    if (close && key) close(key);
}

// These entries of the API table are called through pointers during enumeration, so all of them
// must be non-null before EnumerateDrivers runs.
bool ApiAvailable() {
    return WinApi.CharLowerBuffW && WinApi.RegOpenKeyW && WinApi.RegEnumKeyW && WinApi.RegOpenKeyExW &&
           WinApi.RegQueryValueExW && WinApi.FindFirstFileW && WinApi.FindClose && WinApi.CLSIDFromString;
}

// A string value of a key into out (chars), terminated; false when missing.
bool ReadString(HKEY key, const wchar_t* name, wchar_t* out, DWORD chars) {
    // One character is held back from the size offered to the registry, because stored strings
    // need not be terminated. With chars = 128 the query may write 254 bytes, or 127 characters,
    // and the last element stays free for the terminator. A longer value makes the query fail
    // instead of being cut.
    DWORD type = 0, bytes = (chars - 1) * sizeof(wchar_t);
    std::memset(out, 0, chars * sizeof(wchar_t));
    if (WinApi.RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(out), &bytes) != ERROR_SUCCESS)
        return false;
    out[chars - 1] = 0;
    return type == REG_SZ || type == REG_EXPAND_SZ;
}

// The sub-key of HKEY_CLASSES_ROOT\clsid whose name, in lower case, is
// `clsid`; null when none is.
HKEY FindClassKey(const wchar_t* clsid) {
    // The comparison below is case-sensitive, so the caller must pass the text already in lower
    // case, as EnumerateDrivers does. The returned key is open and belongs to the caller, who
    // closes it with CloseKey.
    HKEY root = nullptr;
    if (WinApi.RegOpenKeyW(HKEY_CLASSES_ROOT, L"clsid", &root) != ERROR_SUCCESS) return nullptr;
    HKEY found = nullptr;
    wchar_t name[128];
    for (DWORD i = 0; !found && WinApi.RegEnumKeyW(root, i, name, 128) == ERROR_SUCCESS; ++i) {
        name[127] = 0;
        WinApi.CharLowerBuffW(name, DWORD(std::wcslen(name)));
        // If the matching key cannot be opened, found goes back to null and the loop moves on to
        // the next name.
        if (std::wcscmp(name, clsid) == 0 && WinApi.RegOpenKeyExW(root, name, 0, KEY_READ, &found) != ERROR_SUCCESS)
            found = nullptr;
    }
    CloseKey(root);
    return found;
}

// Rebuilds the driver list from the registry. An entry is accepted only when the whole chain
// holds: a clsid value, a class key of that name, an InprocServer32 path, an existing DLL and a
// CLSID that parses. Keys are closed from the innermost outwards at whatever depth the chain
// breaks.
void EnumerateDrivers() {
    AsioState& a = g_asio;
    a.driverCount = 0;
    IncreaseLogIndent();
    AddLogLineFormat(L"ASIOドライバの列挙を開始します");
    HKEY asio = nullptr;
    if (WinApi.RegOpenKeyW(HKEY_LOCAL_MACHINE, L"software\\asio", &asio) == ERROR_SUCCESS) {
        AddLogLineFormat(L"ASIOドライバのレジストリ階層を取得しました");
        wchar_t keyName[128];
        for (DWORD i = 0; a.driverCount < kAsioMaxDrivers && WinApi.RegEnumKeyW(asio, i, keyName, 128) == ERROR_SUCCESS;
             ++i) {
            // The logged number is the registry position, not the list index. If keys 0 and 2 are
            // accepted and key 1 is rejected, key 2 is logged as No.2 but stored in slot 1.
            const int no = int(i);
            keyName[127] = 0;
            AddLogLineFormat(L"ASIOドライバNo.%d のドライバキー名は %s です", no, keyName);
            HKEY driverKey = nullptr;
            if (WinApi.RegOpenKeyExW(asio, keyName, 0, KEY_READ, &driverKey) != ERROR_SUCCESS) continue;
            AddLogLineFormat(L"ASIOドライバNo.%d のドライバキー階層の取得に成功しました", no);
            // The slot after the last accepted driver serves as scratch space. It counts only once
            // driverCount is raised, so a rejected driver's leftovers are cleared and overwritten
            // by the next candidate.
            AsioDriverEntry& e = a.drivers[a.driverCount];
            std::memset(&e, 0, sizeof e);
            if (ReadString(driverKey, L"clsid", e.clsidText, 64)) {
                WinApi.CharLowerBuffW(e.clsidText, DWORD(std::wcslen(e.clsidText)));
                AddLogLineFormat(L"ASIOドライバNo.%d のCLSIDは %s です", no, e.clsidText);
                if (HKEY classKey = FindClassKey(e.clsidText)) {
                    AddLogLineFormat(L"ASIOドライバNo.%d のCLSIDの情報を発見しました", no);
                    AddLogLineFormat(L"ASIOドライバNo.%d のCLSIDの情報階層の取得に成功しました", no);
                    HKEY server = nullptr;
                    if (WinApi.RegOpenKeyExW(classKey, L"InprocServer32", 0, KEY_READ, &server) == ERROR_SUCCESS) {
                        AddLogLineFormat(L"ASIOドライバNo.%d のドライバのパスキーの取得に成功しました", no);
                        // A null value name reads the key's default value, which is where COM
                        // keeps the path of an in-process server.
                        if (ReadString(server, nullptr, e.dllPath, 260)) {
                            AddLogLineFormat(L"ASIOドライバNo.%d のドライバのパスは %s です", no, e.dllPath);
                            WIN32_FIND_DATAW data;
                            HANDLE find = WinApi.FindFirstFileW(e.dllPath, &data);
                            if (find != INVALID_HANDLE_VALUE) {
                                WinApi.FindClose(find);
                                AddLogLineFormat(L"ASIOドライバNo.%d のドライバDllの存在が確認できました", no);
                                if (SUCCEEDED(WinApi.CLSIDFromString(e.clsidText, &a.clsids[a.driverCount]))) {
                                    // Without a usable description the registry key name becomes
                                    // the display name. At most 127 characters are copied, and the
                                    // last element was already zeroed by ReadString.
                                    if (!ReadString(driverKey, L"description", e.name, 128))
                                        std::wcsncpy(e.name, keyName, 127);
                                    ++a.driverCount;
                                    AddLogLineFormat(L"ASIOドライバNo.%d のドライバをリストに追加しました", no);
                                }
                            } else {
                                AddLogLineFormat(L"ASIOドライバNo.%d のドライバDllの存在が確認できませんでした", no);
                            }
                        }
                        CloseKey(server);
                    }
                    CloseKey(classKey);
                }
            }
            CloseKey(driverKey);
        }
        CloseKey(asio);
    }
    AddLogLineFormat(L"ASIOドライバの列挙が完了しました");
    DecreaseLogIndent();
}

// Tears down in the reverse order of the open: stop, dispose the buffers, release. A second call
// does nothing to the driver since the pointer is null by then. The driver list and the measured
// sizes are left in place, so the info getters still answer after a close.
void ReleaseDriver() {
    AsioState& a = g_asio;
    if (a.driver) {
        if (a.started) a.driver->stop();
        if (a.buffersCreated) a.driver->disposeBuffers();
        a.driver->Release();
    }
    a.driver = nullptr;
    a.started = a.buffersCreated = a.open = 0;
}

// Common exit for a failed open. It lowers the log indent once, so it may be used only after
// OpenAsioOutput has raised it.
int Fail(const wchar_t* line) {
    ReleaseDriver();
    AddLogLine(line);
    DecreaseLogIndent();
    return -1;
}

// The stream and mixer formats for the rate, from the sample type.
void WriteFormats(const AsioSampleTypeInfo& t, double rate) {
    WAVEFORMATEXTENSIBLE f;
    std::memset(&f, 0, sizeof f);
    f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    f.Format.nChannels = 2;
    f.Format.nSamplesPerSec = DWORD(rate);
    f.Format.wBitsPerSample = WORD(t.containerBits);
    // Frame size follows the container, not the valid bits. A type with 24 valid bits in a 32-bit
    // container gives 32 / 8 * 2 = 8 bytes, and at 44100 Hz 352800 bytes a second.
    f.Format.nBlockAlign = WORD(t.containerBits / 8 * 2);
    f.Format.nAvgBytesPerSec = f.Format.nSamplesPerSec * f.Format.nBlockAlign;
    // The number of bytes that WAVEFORMATEXTENSIBLE adds after its WAVEFORMATEX part.
    f.Format.cbSize = 22;
    f.Samples.wValidBitsPerSample = WORD(t.validBits);
    f.dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    f.SubFormat = t.isFloat ? kSubtypeIeeeFloat : kSubtypePcm;
    std::memcpy(g_SoundOutput.streamFormat, &f, sizeof f);
    g_SoundOutput.mixerFormat = SoundMixerFormat{2, int(f.Format.nSamplesPerSec), t.containerBits, t.validBits,
                                                 t.isFloat};
    // The wave format has no field for byte order, so big-endian sample types are passed to the
    // mixer separately.
    g_SoundOutput.mixerBigEndian = t.bigEndian;
}

} // namespace

const AsioSampleTypeInfo* FindAsioSampleType(long type) {
    for (const AsioSampleTypeInfo& t : kSampleTypes)
        if (t.type == type) return &t;
    return nullptr;
}

void AsioBufferSwitchProc(long half, long) {
    AsioState& a = g_asio;
    // half indexes the two-element buffer arrays, so other values are dropped before they reach
    // them.
    if (!a.driver || half < 0 || half > 1) return;
    MixSoundBuffers(a.buffers[0].buffers[half], a.buffers[1].buffers[half], a.bytesPerSample, int(a.bufferSize));
    InterlockedIncrement(&a.switches);
    // Called after mixing, because it tells the driver that this half now holds finished data.
    a.driver->outputReady();
}

// Updates the same fields WriteFormats set, leaving the sample layout alone. With 8-byte frames, a
// change to 48000 Hz gives 384000 bytes a second. Zero and negative rates are ignored.
void AsioSampleRateChangedProc(double rate) {
    if (rate <= 0) return;
    auto* f = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(g_SoundOutput.streamFormat);
    f->Format.nSamplesPerSec = DWORD(rate);
    f->Format.nAvgBytesPerSec = DWORD(rate) * f->Format.nBlockAlign;
    g_SoundOutput.mixerFormat.samplesPerSec = int(f->Format.nSamplesPerSec);
    g_asio.rate = rate;
}

// 0 declines every selector, including the query for time-info support, so the driver keeps to the
// plain bufferSwitch callback.
long AsioMessageProc(long, long, void*, double*) { return 0; }

int OpenAsioOutput() {
    EnsureWindowsApi();
    AsioState& a = g_asio;
    // Must come before the memset, which would otherwise wipe the only pointer to a driver left
    // from an earlier open.
    ReleaseDriver();
    std::memset(&a, 0, sizeof a);
    IncreaseLogIndent();
    if (!ApiAvailable()) return Fail(L"ASIO の使用に必要な API が使用できませんでした\n");
    EnumerateDrivers();
    if (a.driverCount == 0) return Fail(L"ASIOドライバがみつかりませんでした\n");

    const SoundOutputState& o = g_SoundOutput;
    // Clamps the requested index into the list. With three drivers, -1 selects 0 and 7 selects 2.
    a.driverIndex = o.asioDriverIndex < 0 ? 0 : o.asioDriverIndex >= a.driverCount ? a.driverCount - 1 : o.asioDriverIndex;
    AddLogLineFormat(L"ASIOドライバをロードします");
    void* made = nullptr;
    const CLSID& clsid = a.clsids[a.driverIndex];
    // ASIO drivers have no shared interface ID; by convention the driver's CLSID is passed as the
    // interface ID too.
    if (FAILED(WinApi.CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, clsid, &made)) || !made)
        return Fail(L"ASIOドライバのロードに失敗しました\n");
    a.driver = static_cast<IAsio*>(made);
    AddLogLineFormat(L"ASIOドライバをロードに成功しました");
    AddLogLineFormat(L"ASIOを初期化します");
    // init returns non-zero on success, the opposite sense of the calls compared with kAsioOk.
    if (!a.driver->init(g_WindowState.window)) return Fail(L"ASIOの初期化に失敗しました\n");
    AddLogLineFormat(L"ASIOを初期化に成功しました");

    AddLogLineFormat(L"ASIOのバッファサイズを取得します");
    if (a.driver->getBufferSize(&a.minimumSize, &a.maximumSize, &a.preferredSize, &a.granularity) != kAsioOk)
        return Fail(L"ASIOの作成可能なバッファサイズの取得に失敗しました\n");
    if (o.asioOverride && o.asioOverrideBufferSize > 0) {
        long size = o.asioOverrideBufferSize;
        // An override is held within the driver's limits: with 64 to 1024, a request of 32 becomes
        // 64 and 2000 becomes 1024.
        a.bufferSize = size < a.minimumSize ? a.minimumSize : size > a.maximumSize ? a.maximumSize : size;
    } else {
        a.bufferSize = a.preferredSize;
    }
    AddLogLineFormat(L"ASIOのバッファサイズの取得に成功しました");
    AddLogLineFormat(L"\t最小バッファサイズ   : %d", int(a.minimumSize));
    AddLogLineFormat(L"\t最大バッファサイズ   : %d", int(a.maximumSize));
    AddLogLineFormat(L"\t優先バッファサイズ   : %d", int(a.preferredSize));
    AddLogLineFormat(L"\tバッファサイズの粒度 : %d", int(a.granularity));
    AddLogLineFormat(L"\t使用するバッファサイズ : %d", int(a.bufferSize));
    if (a.bufferSize <= 0) return Fail(L"ASIOの作成可能なバッファサイズの取得に失敗しました\n");

    AddLogLineFormat(L"ASIOのチャンネル情報を取得します");
    AsioChannelInfo channel;
    std::memset(&channel, 0, sizeof channel);
    // Output channel 0 is queried, and its sample type is used for both channels.
    channel.channel = 0;
    channel.isInput = 0;
    if (a.driver->getChannelInfo(&channel) != kAsioOk) return Fail(L"ASIOのチャンネル情報の取得に失敗しました\n");
    AddLogLineFormat(L"ASIOのチャンネル情報の取得に成功しました");
    const AsioSampleTypeInfo* type = FindAsioSampleType(channel.type);
    AddLogLineFormat(L"\tフォーマットタイプ : %s", type ? type->name : L"Unknown");
    // The mixer writes whole bytes of up to 32 bits a sample.
    if (!type || type->containerBits < 16 || type->containerBits > 32)
        return Fail(L"ASIOのチャンネル情報の取得に失敗しました\n");
    a.sampleType = channel.type;
    a.bytesPerSample = type->containerBits / 8;

    const double wanted = o.asioOverride && o.asioOverrideRate > 0 ? double(o.asioOverrideRate) : 44100.0;
    AddLogLineFormat(L"ASIOのサンプルレートを %dHz に設定します", int(wanted));
    // A refused rate is only logged. The rate read back next is the one that counts, so a driver
    // staying at 48000 Hz gets formats for 48000.
    if (a.driver->setSampleRate(wanted) == kAsioOk) AddLogLineFormat(L"ASIOのサンプルレートの設定に成功しました");
    else AddLogLineFormat(L"ASIOのサンプルレートの設定に失敗しました");
    AddLogLineFormat(L"ASIOのサンプルレートを取得します");
    if (a.driver->getSampleRate(&a.rate) != kAsioOk || a.rate <= 0)
        return Fail(L"ASIOのサンプルレートの取得に失敗しました\n");
    AddLogLineFormat(L"ASIOのサンプルレートの取得に成功しました");
    AddLogLineFormat(L"\tサンプルレート : %.3f", a.rate);
    WriteFormats(*type, a.rate);

    AddLogLineFormat(L"ASIOのバッファを作成します");
    for (int i = 0; i < 2; ++i) {
        a.buffers[i].isInput = 0;
        a.buffers[i].channelNum = i;
        a.buffers[i].buffers[0] = a.buffers[i].buffers[1] = nullptr;
    }
    // The callback table lives in g_asio rather than on the stack because the driver goes on using
    // it after this function returns.
    a.callbacks.bufferSwitch = &AsioBufferSwitchProc;
    a.callbacks.sampleRateDidChange = &AsioSampleRateChangedProc;
    a.callbacks.asioMessage = &AsioMessageProc;
    a.callbacks.bufferSwitchTimeInfo = nullptr;
    // The driver fills in the two half-buffer pointers of each channel, which the buffer switch
    // later passes to the mixer.
    if (a.driver->createBuffers(a.buffers, 2, a.bufferSize, &a.callbacks) != kAsioOk)
        return Fail(L"ASIOのバッファー作成に失敗しました\n");
    a.buffersCreated = 1;
    AddLogLineFormat(L"ASIOのバッファの作成に成功しました");
    if (AllocMixerWorkBuffer(type->isFloat, int(a.bufferSize)) < 0)
        return Fail(L"自前ミキシング作業用バッファの確保に失敗しました\n");
    // Set before start(), as the driver may call the buffer switch before start() returns; it is
    // taken back if starting fails.
    g_SoundOutput.deviceObject = 1;
    AddLogLineFormat(L"ASIOのサウンドの再生を開始します");
    if (a.driver->start() != kAsioOk) {
        g_SoundOutput.deviceObject = 0;
        return Fail(L"ASIOのサウンドの再生の開始に失敗しました\n");
    }
    a.started = 1;
    a.open = 1;
    DecreaseLogIndent();
    AddLogLine(L"ASIO の初期化に成功しました\n");
    return 0;
}

int CloseAsioOutput() {
    ReleaseDriver();
    return 0;
}

AsioOutputInfo GetAsioOutputInfo() {
    // The initialiser is positional, so its order must match the fields of AsioOutputInfo.
    const AsioState& a = g_asio;
    return AsioOutputInfo{a.open,          a.driverCount, a.driverIndex, a.minimumSize, a.maximumSize,
                          a.preferredSize, a.granularity, a.bufferSize,  a.rate,        a.sampleType,
                          uint32_t(a.switches)};
}

// The pointer leads into g_asio, and the next open clears what it points to.
const AsioDriverEntry* GetAsioDriverEntry(int index) {
    return index >= 0 && index < g_asio.driverCount ? &g_asio.drivers[index] : nullptr;
}

} // namespace DuZiz
