// The Audio Compression Manager's entry points, loaded once for the
// process by LoadAcmLibrary (sound decoding start-up) from "msacm32.dll".
// Tests replace single entries with fakes to reach paths the installed
// codecs cannot (a conversion that fails, a driver that produces nothing).
// Internal to the decoders; main thread for load and free.
#pragma once
#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>
#include <msacm.h>

namespace DuZiz {

struct AcmEntryPoints {
    HMODULE module;
    MMRESULT (WINAPI* acmFormatSuggest)(HACMDRIVER, LPWAVEFORMATEX, LPWAVEFORMATEX, DWORD, DWORD);
    MMRESULT (WINAPI* acmStreamOpen)(LPHACMSTREAM, HACMDRIVER, LPWAVEFORMATEX, LPWAVEFORMATEX,
                                     LPWAVEFILTER, DWORD_PTR, DWORD_PTR, DWORD);
    MMRESULT (WINAPI* acmStreamClose)(HACMSTREAM, DWORD);
    MMRESULT (WINAPI* acmMetrics)(HACMOBJ, UINT, LPVOID);
    MMRESULT (WINAPI* acmStreamPrepareHeader)(HACMSTREAM, LPACMSTREAMHEADER, DWORD);
    MMRESULT (WINAPI* acmStreamConvert)(HACMSTREAM, LPACMSTREAMHEADER, DWORD);
    MMRESULT (WINAPI* acmStreamUnprepareHeader)(HACMSTREAM, LPACMSTREAMHEADER, DWORD);
    MMRESULT (WINAPI* acmStreamSize)(HACMSTREAM, DWORD, LPDWORD, DWORD);
};

// Null pointers while the library is not loaded.
AcmEntryPoints& GetAcmEntryPoints();

} // namespace DuZiz
