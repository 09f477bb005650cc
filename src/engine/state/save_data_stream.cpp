/*
 * Reads and writes save data as little-endian numbers, raw bytes and length-prefixed strings, all
 * through one position in one buffer. A save is written twice with the same calls: the measure
 * pass only advances the position, which gives the buffer size for the real pass. Failures stay
 * set until the next Begin call, so callers can test them after a run of items. Settings such as
 * the text encoding are reset there too and must be set afterwards.
 */
#include "engine/state/save_data_stream.h"
#include <cstring>

SaveDataStream g_SaveDataStream;

void SaveDataStream::BeginRead(const uint8_t* data, uint32_t bytes) {
    *this = SaveDataStream{};
    buffer = const_cast<uint8_t*>(data);
    size = data ? bytes : 0;
}

void SaveDataStream::BeginSizing() {
    *this = SaveDataStream{};
    measureOnly = true;
}

void SaveDataStream::BeginWrite(uint8_t* data, uint32_t bytes) {
    *this = SaveDataStream{};
    buffer = data;
    size = data ? bytes : 0;
}

bool SaveDataStream::Sizes(uint64_t count, uint64_t memoryEach) {
    if (readFailed) return false;
    // Dividing the remaining allowance avoids the overflow that count * memoryEach could have.
    // With 100 MiB already counted, 28 MiB remain, so 7,340,032 items of 4 bytes pass and one more
    // fails.
    if (memoryEach && count > (kMaxSaveRecordBytes - sizedBytes) / memoryEach) {
        readFailed = true;
        return false;
    }
    sizedBytes += count * memoryEach;
    return true;
}

bool SaveDataStream::ReadBytes(void* out, uint32_t count) {
    if (readFailed || size - position < count || (count && !buffer)) {
        readFailed = true;
        return false;
    }
    if (count) std::memcpy(out, buffer + position, count);
    position += count;
    return true;
}

bool SaveDataStream::ReadByte(uint8_t& out) {
    lastWidth = 1;
    return ReadBytes(&out, 1);
}

bool SaveDataStream::ReadInt32(int32_t& out) {
    lastWidth = 4;
    uint8_t b[4];
    if (!ReadBytes(b, 4)) return false;
    out = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    return true;
}

void SaveDataStream::WriteBytes(const void* data, uint32_t count) {
    if (!measureOnly) {
        // A dropped write leaves the position alone, so a later, smaller write may still fit;
        // writeFailed alone tells that the data has a gap.
        if (!buffer || size - position < count || position > size) {
            writeFailed = true;
            return;
        }
        if (count) std::memcpy(buffer + position, data, count);
    }
    position += count;
}

void SaveDataStream::WriteByte(uint8_t value) { WriteBytes(&value, 1); }

void SaveDataStream::WriteInt32(int32_t value) {
    const uint32_t v = uint32_t(value);
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    WriteBytes(b, 4);
}

bool SaveDataStream::ReadInt16(int16_t& out) {
    lastWidth = 2;
    uint8_t b[2];
    if (!ReadBytes(b, 2)) return false;
    // The cast restores the sign: bytes FF FF give -1.
    out = int16_t(uint16_t(b[0] | b[1] << 8));
    return true;
}

bool SaveDataStream::ReadRawString(int lengthBytes, std::string& out) {
    int32_t length = 0;
    if (lengthBytes == 2) {
        int16_t n = 0;
        if (!ReadInt16(n)) return false;
        length = n;
    } else if (!ReadInt32(length)) {
        return false;
    }
    if (length < 0 || position > size || uint32_t(length) > size - position) {
        readFailed = true;
        return false;
    }
    const char* start = reinterpret_cast<const char*>(buffer + position);
    const void* zero = std::memchr(start, 0, uint32_t(length));
    out.assign(start, zero ? static_cast<const char*>(zero) - start : length);
    // Skips the full stored length even when the text ended at an earlier zero, so the next item
    // is read from its own start.
    position += uint32_t(length);
    lastWidth = length;
    return true;
}

void SaveDataStream::WriteInt16(int16_t value) {
    const uint16_t v = uint16_t(value);
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    WriteBytes(b, 2);
}

void SaveDataStream::WriteString(int lengthBytes, const std::string& text) {
    // One below the field's largest value, since the stored length also counts the zero byte:
    // 32766 bytes of text store 32767.
    const size_t limit = lengthBytes == 2 ? 32766 : 0x7FFFFFFE;
    uint32_t n = uint32_t(text.size() < limit ? text.size() : limit);
    // A cut text ends before a whole character: never on a UTF-8
    // continuation byte, so no half character is saved.
    if (n < text.size())
        while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80) --n;
    if (lengthBytes == 2) WriteInt16(int16_t(n + 1));
    else WriteInt32(int32_t(n + 1));
    WriteBytes(text.data(), n);
    WriteByte(0);
}
