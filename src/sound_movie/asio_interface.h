// The ASIO driver interface as the output calls it: a COM object created
// in-process by its class id, whose methods (after IUnknown's) use the
// member-function calling convention of the platform's C++ compiler, and
// the records and callbacks that pass between driver and host.
#pragma once
#include <windows.h>
#include <unknwn.h>

namespace DuZiz {

using AsioBool = long;
using AsioError = long;
using AsioSampleRate = double;
using AsioSampleType = long;

constexpr AsioError kAsioOk = 0;
// A check for success has to accept this value as well as kAsioOk, or a call that worked would
// count as failed.
constexpr AsioError kAsioSuccess = 0x3f4847a0;   // a success the driver may also answer

// One 64-bit count in two 32-bit halves, as long is 32 bits on Windows: the value is hi *
// 4294967296 + lo, so hi 1 and lo 5 give 4294967301.
struct AsioSamples {
    unsigned long hi, lo;
};
struct AsioTimeStamp {
    unsigned long hi, lo;
};
struct AsioClockSource {
    long index, associatedChannel, associatedGroup;
    AsioBool isCurrentSource;
    char name[32];
};
// The caller sets channel and isInput before getChannelInfo; the driver fills in the rest.
struct AsioChannelInfo {
    long channel;
    AsioBool isInput;
    AsioBool isActive;
    long channelGroup;
    AsioSampleType type;
    char name[32];
};
// The host names the channel by isInput and channelNum, and createBuffers fills in both pointers.
// The doubleBufferIndex handed to a buffer switch says which of the two halves the host works on.
struct AsioBufferInfo {
    AsioBool isInput;
    long channelNum;
    void* buffers[2];
};
struct AsioTime;
// None of these functions gets a context pointer, so what they need must be reachable from static
// state. The driver keeps using the record after createBuffers returns, so it must outlive the
// buffers.
struct AsioCallbacks {
    void (*bufferSwitch)(long doubleBufferIndex, AsioBool directProcess);
    void (*sampleRateDidChange)(AsioSampleRate rate);
    long (*asioMessage)(long selector, long value, void* message, double* opt);
    AsioTime* (*bufferSwitchTimeInfo)(AsioTime* params, long doubleBufferIndex, AsioBool directProcess);
};

// The order of the declarations is the order of the driver's virtual table: a method moved, added
// or left out makes the calls behind it land on the wrong function. That rules out a virtual
// destructor too; the object is let go through Release.
class IAsio : public IUnknown {
public:
    // Answers a truth value, not an error code: non-zero is success here, while 0 is success for
    // the methods that return AsioError.
    virtual AsioBool init(void* systemHandle) = 0;
    virtual void getDriverName(char* name) = 0;
    virtual long getDriverVersion() = 0;
    virtual void getErrorMessage(char* text) = 0;
    virtual AsioError start() = 0;
    virtual AsioError stop() = 0;
    virtual AsioError getChannels(long* inputs, long* outputs) = 0;
    virtual AsioError getLatencies(long* input, long* output) = 0;
    virtual AsioError getBufferSize(long* minimum, long* maximum, long* preferred, long* granularity) = 0;
    virtual AsioError canSampleRate(AsioSampleRate rate) = 0;
    virtual AsioError getSampleRate(AsioSampleRate* rate) = 0;
    virtual AsioError setSampleRate(AsioSampleRate rate) = 0;
    virtual AsioError getClockSources(AsioClockSource* clocks, long* count) = 0;
    virtual AsioError setClockSource(long reference) = 0;
    virtual AsioError getSamplePosition(AsioSamples* position, AsioTimeStamp* stamp) = 0;
    virtual AsioError getChannelInfo(AsioChannelInfo* info) = 0;
    virtual AsioError createBuffers(AsioBufferInfo* infos, long channels, long bufferSize,
                                    AsioCallbacks* callbacks) = 0;
    virtual AsioError disposeBuffers() = 0;
    virtual AsioError controlPanel() = 0;
    virtual AsioError future(long selector, void* option) = 0;
    virtual AsioError outputReady() = 0;
};

// The sample types of the standard.
enum : long {
    // Drivers report these numbers, so they are fixed. A little-endian type is its big-endian
    // partner plus 16: 3 and 19 for 32-bit float, 8 and 24 for kAsioInt32Msb16 and
    // kAsioInt32Lsb16.
    kAsioInt16Msb = 0, kAsioInt24Msb = 1, kAsioInt32Msb = 2, kAsioFloat32Msb = 3, kAsioFloat64Msb = 4,
    kAsioInt32Msb16 = 8, kAsioInt32Msb18 = 9, kAsioInt32Msb20 = 10, kAsioInt32Msb24 = 11,
    kAsioInt16Lsb = 16, kAsioInt24Lsb = 17, kAsioInt32Lsb = 18, kAsioFloat32Lsb = 19, kAsioFloat64Lsb = 20,
    kAsioInt32Lsb16 = 24, kAsioInt32Lsb18 = 25, kAsioInt32Lsb20 = 26, kAsioInt32Lsb24 = 27,
    kAsioDsdInt8Lsb1 = 32, kAsioDsdInt8Msb1 = 33, kAsioDsdInt8Ner8 = 40,
};

} // namespace DuZiz
