/*
 * Moves bytes and little-endian numbers between a save buffer and the caller, with one position
 * advancing through it. Each Begin call resets the whole state before a new pass. A sizing pass
 * takes the same write calls without a buffer, so its final position is the size the real write
 * needs.
 */
#include "engine/state/save_data_cursor.h"
#include <cstring>

SaveDataCursor g_SaveDataCursor;

void SaveDataCursor::BeginRead(const uint8_t* data, uint32_t bytes) {
    *this = SaveDataCursor{};
    buffer = const_cast<uint8_t*>(data);
    size = data ? bytes : 0;
}

void SaveDataCursor::BeginSizing() {
    *this = SaveDataCursor{};
    sizingPass = true;
}

void SaveDataCursor::BeginWrite(uint8_t* data, uint32_t bytes) {
    *this = SaveDataCursor{};
    buffer = data;
    size = data ? bytes : 0;
}

bool SaveDataCursor::ReadBytes(void* out, uint32_t count) {
    // The failure sticks: after one short read each later read fails too, and the position stays
    // where it was.
    if (readFailed || size - position < count || (count && !buffer)) {
        readFailed = true;
        return false;
    }
    if (count) std::memcpy(out, buffer + position, count);
    position += count;
    return true;
}

bool SaveDataCursor::ReadByte(uint8_t& out) {
    lastReadSize = 1;
    return ReadBytes(&out, 1);
}

bool SaveDataCursor::ReadInt32(int32_t& out) {
    lastReadSize = 4;
    uint8_t b[4];
    if (!ReadBytes(b, 4)) return false;
    out = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    return true;
}

void SaveDataCursor::WriteBytes(const void* data, uint32_t count) {
    if (!sizingPass) {
        if (!buffer || size - position < count || position > size) {
            writeFailed = true;
            return;
        }
        if (count) std::memcpy(buffer + position, data, count);
    }
    position += count;
}

void SaveDataCursor::WriteByte(uint8_t value) { WriteBytes(&value, 1); }

void SaveDataCursor::WriteInt32(int32_t value) {
    const uint32_t v = uint32_t(value);
    // Low byte first, whatever the machine's own order: 258 is stored as 2, 1, 0, 0.
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    WriteBytes(b, 4);
}
