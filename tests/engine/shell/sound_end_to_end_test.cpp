// The sample game's BGM, heard: Kivo.exe runs the sample game while ALSA's
// default device is its file plugin, and the captured PCM must hold the
// start map's music (a 660 Hz tone written by the sample-game writer).
#include "test_support.h"
#include "test_paths.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace test_support;

namespace {

constexpr double kBgmHz = 660;

std::wstring UnixFromWindows(std::wstring path) {
    if (path.size() < 3 || (path[0] != L'Z' && path[0] != L'z') || path[1] != L':') return L"";
    path = path.substr(2);
    for (wchar_t& ch : path)
        if (ch == L'\\') ch = L'/';
    return path;
}

struct FindKivo {
    std::wstring folder;   // the copy's folder, lower case
    HWND window = nullptr;
};

BOOL CALLBACK FindKivoWindow(HWND hwnd, LPARAM lp) {
    auto* f = reinterpret_cast<FindKivo*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return TRUE;
    wchar_t image[MAX_PATH * 2] = {};
    DWORD size = DWORD(std::size(image));
    const bool named = QueryFullProcessImageNameW(process, 0, image, &size);
    CloseHandle(process);
    if (!named || !IsWindowVisible(hwnd)) return TRUE;
    std::wstring path(image, size);
    std::transform(path.begin(), path.end(), path.begin(), ::towlower);
    if (path.find(f->folder) == std::wstring::npos) return TRUE;
    f->window = hwnd;
    return FALSE;
}

// The frequency of the tone in one candidate format of the capture, the
// median over 20 ms blocks that hold sound; 0 when too few do.
double ToneFrequency(const std::string& raw, int channels, int rate, int bits, bool isFloat) {
    const size_t bytes = size_t(bits / 8), frame = bytes * size_t(channels);
    std::vector<float> left;
    for (size_t at = 0; at + frame <= raw.size(); at += frame) {
        const char* p = raw.data() + at;
        float v = 0;
        if (isFloat) {
            std::memcpy(&v, p, 4);
            if (!std::isfinite(v)) v = 0;
        } else if (bits == 16) {
            int16_t s;
            std::memcpy(&s, p, 2);
            v = s / 32768.0f;
        } else {
            int32_t s;
            std::memcpy(&s, p, 4);
            v = float(s / 2147483648.0);
        }
        left.push_back(v);
    }
    const size_t block = size_t(rate / 50);
    std::vector<double> found;
    for (size_t at = 0; at + block <= left.size(); at += block) {
        double level = 0;
        for (size_t i = at; i < at + block; ++i) level += double(left[i]) * left[i];
        if (std::sqrt(level / double(block)) < 0.01) continue;
        double first = -1, last = -1;
        int crossings = 0;
        for (size_t i = at + 1; i < at + block; ++i)
            if (left[i - 1] < 0 && left[i] >= 0) {
                const double x = double(i - 1) + left[i - 1] / double(left[i - 1] - left[i]);
                if (first < 0) first = x;
                else ++crossings;
                last = x;
            }
        if (crossings >= 1) found.push_back(crossings * double(rate) / (last - first));
    }
    if (found.size() < 10) return 0;
    std::sort(found.begin(), found.end());
    return found[found.size() / 2];
}

// The output's format is the device's choice: the frequency closest to the
// tone over the candidate formats.
double BestToneFrequency(const std::string& raw) {
    struct Format {
        int channels, rate, bits;
        bool isFloat;
    } formats[] = {{2, 44100, 16, false}, {2, 48000, 16, false}, {2, 44100, 32, true},
                   {2, 48000, 32, true},  {2, 44100, 32, false}, {2, 48000, 32, false}};
    double best = 0;
    for (const Format& f : formats) {
        const double hz = ToneFrequency(raw, f.channels, f.rate, f.bits, f.isFloat);
        if (std::fabs(hz - kBgmHz) < std::fabs(best - kBgmHz)) best = hz;
    }
    return best;
}
// Whether the last two seconds or so of the capture hold the tone. Only
// that tail is read: on a loaded machine the capture can grow to a hundred
// megabytes and more while the game starts.
bool RecentlyHoldsTone(const std::wstring& path) {
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f) return false;
    const long long tail = 786432;
    std::string raw;
    if (_fseeki64(f, 0, SEEK_END) == 0) {
        const long long size = _ftelli64(f);
        const long long from = size > tail ? (size - tail) / 8 * 8 : 0;
        if (size > 0 && _fseeki64(f, from, SEEK_SET) == 0) {
            raw.resize(size_t(size - from));
            raw.resize(std::fread(raw.data(), 1, raw.size(), f));
        }
    }
    std::fclose(f);
    return std::fabs(BestToneFrequency(raw) - kBgmHz) <= 3.0;
}

// Removes a folder tree below Z:\tmp through a Unix shell when it ends.
struct RemoveTreeAtEnd {
    std::wstring unixFolder;
    ~RemoveTreeAtEnd() {
        std::wstring remove = L"/bin/sh -c \"rm -rf '" + unixFolder + L"'\"";
        std::vector<wchar_t> line(remove.begin(), remove.end());
        line.push_back(0);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            WaitForSingleObject(pi.hProcess, 30000);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
    }
};

// A capture folder of this run's own below Z:\tmp. Every Wine prefix of the
// machine shares /tmp and Windows process ids repeat from one prefix to the
// next, so a name is taken only when this run is the one that creates it.
std::wstring MakeCaptureFolder() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        wchar_t dir[MAX_PATH];
        std::swprintf(dir, MAX_PATH, L"Z:\\tmp\\kivo-bgmcap-%lu-%llx-%u\\", GetCurrentProcessId(),
                      (unsigned long long)now.QuadPart, attempt);
        if (CreateDirectoryW(dir, nullptr)) return dir;
    }
    return L"";
}

TEST(SoundEndToEnd, TheStartMapsBgmReachesTheSoundDevice) {
    const std::wstring folder = MakeCaptureFolder(), unixFolder = UnixFromWindows(folder);
    ASSERT_FALSE(unixFolder.empty());
    RemoveTreeAtEnd cleanup{unixFolder};
    ASSERT_TRUE(CopyTree(HostPath(KIVO_SAMPLE_DIR), folder));
    ASSERT_TRUE(CopyFileW(HostPath(KIVO_EXE_PATH).c_str(), (folder + L"Kivo.exe").c_str(), FALSE));
    const std::string conf = "pcm.!default {\n  type file\n  slave.pcm \"nullout\"\n  file \"" + Narrow(unixFolder) +
                             "out.raw\"\n  format \"raw\"\n}\npcm.nullout {\n  type null\n}\n";
    ASSERT_TRUE(WriteWholeFile(folder + L"asound.conf", conf));
    // ALSA reads its configuration path from the Unix environment, which a
    // Windows child does not get from its parent; a Unix shell does.
    std::wstring command = L"/bin/sh -c \"cd '" + unixFolder + L"' && exec wine Kivo.exe > /dev/null 2>&1\"";
    SetEnvironmentVariableW(L"ALSA_CONFIG_PATH", (unixFolder + L"asound.conf").c_str());
    SetEnvironmentVariableW(L"KIVO_MESSAGE_BOX_FILE", (folder + L"boxes.txt").c_str());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(0);
    const BOOL started = CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    SetEnvironmentVariableW(L"ALSA_CONFIG_PATH", nullptr);
    SetEnvironmentVariableW(L"KIVO_MESSAGE_BOX_FILE", nullptr);
    ASSERT_TRUE(started);
    FindKivo find;
    find.folder = folder;
    std::transform(find.folder.begin(), find.folder.end(), find.folder.begin(), ::towlower);
    for (int i = 0; i < 900 && !find.window; ++i) {   // up to 90 s on a loaded machine
        Sleep(100);
        EnumWindows(FindKivoWindow, reinterpret_cast<LPARAM>(&find));
    }
    const bool sawWindow = find.window != nullptr;
    HANDLE kivo = nullptr;
    if (sawWindow) {
        // The music plays from the first frame, which follows the graphics
        // device's start (two minutes under two busy programs on the
        // test's core): listen until the tone is there, up to 240 s.
        for (int i = 0; i < 240 && !RecentlyHoldsTone(folder + L"out.raw"); ++i) Sleep(1000);
        Sleep(1000);
        // The shell's handle may signal before the game has ended, and the
        // game writes its log and Game.ini into the folder as it ends: wait
        // for the game's own process before the folder is read and removed.
        DWORD pid = 0;
        GetWindowThreadProcessId(find.window, &pid);
        kivo = OpenProcess(SYNCHRONIZE, FALSE, pid);
        PostMessageW(find.window, WM_CLOSE, 0, 0);
    }
    WaitForSingleObject(pi.hProcess, 60000);
    if (kivo) {
        WaitForSingleObject(kivo, 60000);
        CloseHandle(kivo);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    const std::string raw = ReadWholeFile(folder + L"out.raw");
    const std::string boxes = ReadWholeFile(folder + L"boxes.txt");
    ASSERT_TRUE(sawWindow) << boxes;
    ASSERT_FALSE(raw.empty()) << boxes;
    EXPECT_NEAR(BestToneFrequency(raw), kBgmHz, 3.0) << raw.size() << " bytes captured";
}

} // namespace
