// The save-data stream: one buffer shared by the save writer and reader,
// with its position, its size, the writer's measure pass (only the
// position advances) and the reader's failure flag.
// Called by the records that live in save data (move routes for now).
// Bad input: a read that does not fit before the size sets readFailed and
// returns false, leaving its output alone; a write past the size of the
// buffer is dropped and sets writeFailed.
// Main thread, like the save code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// What the records of one read may be sized to from the file's counts,
// far above any game's save.
constexpr uint64_t kMaxSaveRecordBytes = uint64_t(128) << 20;

struct SaveDataStream {
    uint8_t* buffer = nullptr;   // null in the measure pass
    uint32_t position = 0;
    uint32_t size = 0;
    bool measureOnly = false;
    int lastWidth = 0;        // 1, 2, 4 or a string's length
    bool readFailed = false;
    bool writeFailed = false;
    int32_t isUtf8 = 1;            // reading: the file's texts are UTF-8
    int16_t formatRevision = 146;  // reading: the revision the file was written with

    // Starts afresh; the reader of the file's header sets isUtf8 and
    // formatRevision afterwards.
    void BeginRead(const uint8_t* data, uint32_t bytes);
    void BeginSizing();
    void BeginWrite(uint8_t* data, uint32_t bytes);

    bool ReadByte(uint8_t& out);
    bool ReadInt16(int16_t& out);
    bool ReadInt32(int32_t& out);
    bool ReadBytes(void* out, uint32_t count);
    // A string item: a length (int16 or int32, `lengthBytes` 2 or 4)
    // counting the terminating zero, then that many bytes. The text is what
    // precedes the first zero byte, raw as stored (no conversion). A
    // negative length or one past the size fails.
    bool ReadRawString(int lengthBytes, std::string& out);
    bool HasRoomFor(uint64_t count, uint32_t bytesEach) const {
        return bytesEach == 0 || count <= (size - position) / bytesEach;
    }
    // Reading: the records are about to be sized to `count` items of
    // `memoryEach` bytes in memory. A few file bytes can stand for far more
    // memory (an empty list, an unpacked run of zeros), so what one read
    // sizes is summed and limited to kMaxSaveRecordBytes; past it the read
    // fails (readFailed) before anything is sized.
    bool Sizes(uint64_t count, uint64_t memoryEach);
    uint64_t sizedBytes = 0;

    void WriteByte(uint8_t value);
    void WriteInt16(int16_t value);
    void WriteInt32(int32_t value);
    // Length (byte length + 1), the bytes and a zero byte; a text too long
    // for the length field is cut to fit, at a UTF-8 character boundary.
    void WriteString(int lengthBytes, const std::string& text);
    void WriteBytes(const void* data, uint32_t count);
};

extern SaveDataStream g_SaveDataStream;

// Reads one value of T's size (1, 2 or 4 bytes, the smaller ones signed
// as stored) into `field`, leaving it alone when the data ends first.
template <class T>
bool ReadSaveValue(SaveDataStream& c, T& field) {
    if constexpr (sizeof(T) == 1) {
        uint8_t v;
        if (!c.ReadByte(v)) return false;
        field = T(v);
    } else if constexpr (sizeof(T) == 2) {
        int16_t v;
        if (!c.ReadInt16(v)) return false;
        field = T(v);
    } else {
        int32_t v;
        if (!c.ReadInt32(v)) return false;
        field = T(v);
    }
    return true;
}
