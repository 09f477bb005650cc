// The ASIO output: the drivers listed in the registry (up to 32), the
// chosen one created in-process through COM, two output channels of its
// preferred (or the overridden) buffer size, and the library's mixer
// writing each half of the double buffer when the driver switches to it.
//
// Threads: open and close on the main thread; the driver calls the
// buffer switch and the rate change on its own thread, which mix through
// MixSoundBuffers under the mixer lock.
#pragma once
#include <cstdint>

namespace DuZiz {

constexpr int kAsioMaxDrivers = 32;

// 0, or -1 after logging why; a failure releases the driver.
int OpenAsioOutput();
// 0: stops the driver, disposes its buffers and releases it.
int CloseAsioOutput();

// The driver's callbacks.
void AsioBufferSwitchProc(long half, long directProcess);
void AsioSampleRateChangedProc(double rate);
long AsioMessageProc(long selector, long value, void* message, double* option);

// One sample type of the standard: its name, container and valid bits,
// float and big-endian flags. Null for a type the standard lacks.
struct AsioSampleTypeInfo {
    long type;
    const wchar_t* name;
    int containerBits, validBits, isFloat, bigEndian;
};
const AsioSampleTypeInfo* FindAsioSampleType(long type);

// What the open found, for the log and for tests.
struct AsioDriverEntry {
    wchar_t name[128];
    wchar_t clsidText[64];
    wchar_t dllPath[260];
};
struct AsioOutputInfo {
    int open;
    int driverCount;
    int driverIndex;
    long minimumSize, maximumSize, preferredSize, granularity, bufferSize;
    double sampleRate;
    long sampleType;
    uint32_t switches;          // buffer switches the driver has called
};
AsioOutputInfo GetAsioOutputInfo();
// Driver entry i of the last enumeration, or null.
const AsioDriverEntry* GetAsioDriverEntry(int index);

} // namespace DuZiz
