#include "data/move_route.h"
#include "data/data_read_stream.h"
#include "engine/state/save_data_cursor.h"
#include <algorithm>
#include <cstring>

namespace {

// The two sources share one reader; each says whether a read fitted.
struct StreamSource {
    DataReadStream& s;
    bool Byte(uint8_t& v) { v = s.ReadByte(); return s.ok(); }
    bool Int32(int32_t& v) { v = s.ReadInt32(); return s.ok(); }
    bool Bytes(void* out, size_t n) { return s.ReadBytes(out, n); }
    bool Room(uint64_t count, size_t each) const { return s.HasRoomFor(count, each); }
    void Fail() { s.Skip(s.remaining() + 1); }   // sets the sticky flag
};

struct CursorSource {
    SaveDataCursor& c;
    bool Byte(uint8_t& v) { return c.ReadByte(v); }
    bool Int32(int32_t& v) { return c.ReadInt32(v); }
    bool Bytes(void* out, size_t n) { return c.ReadBytes(out, uint32_t(n)); }
    bool Room(uint64_t count, size_t each) const { return c.HasRoomFor(count, uint32_t(each)); }
    void Fail() { c.readFailed = true; }
};

template <class Source>
bool ReadCommand(Source& src, MoveCommand& command) {
    uint8_t argumentCount = 0;
    if (!src.Byte(command.code) || !src.Byte(argumentCount)) return false;
    command.arguments.resize(argumentCount);
    for (int32_t& a : command.arguments)
        if (!src.Int32(a)) return false;
    uint8_t length = 0;
    if (!src.Byte(length)) return false;
    char text[256];
    if (!src.Bytes(text, length)) return false;
    // The length counts the terminating zero; the text ends at the first
    // zero, or at the length when a damaged file has none.
    command.text.assign(text, strnlen(text, length));
    return true;
}

template <class Source>
bool ReadRoute(Source& src, MoveRoute& route) {
    static const int kOrder[6] = {1, 2, 3, 0, 4, 5};
    for (int i : kOrder)
        if (!src.Byte(route.flags[i])) return false;
    int32_t count = 0;
    if (!src.Int32(count)) return false;
    // A command takes at least three bytes, so a count the data cannot
    // hold is refused before the vector grows.
    if (count < 0 || count > kMaxMoveCommands || !src.Room(uint64_t(count), 3)) {
        src.Fail();
        return false;
    }
    route.commands.resize(size_t(count));
    for (MoveCommand& command : route.commands)
        if (!ReadCommand(src, command)) return false;
    return true;
}

} // namespace

bool ReadMoveRoute(DataReadStream& stream, MoveRoute& route) {
    StreamSource src{stream};
    return ReadRoute(src, route);
}

bool ReadMoveRoute(SaveDataCursor& cursor, MoveRoute& route) {
    CursorSource src{cursor};
    return ReadRoute(src, route);
}

bool ReadMoveCommand(DataReadStream& stream, MoveCommand& command) {
    StreamSource src{stream};
    return ReadCommand(src, command);
}

bool ReadMoveCommand(SaveDataCursor& cursor, MoveCommand& command) {
    CursorSource src{cursor};
    return ReadCommand(src, command);
}

void WriteMoveRoute(SaveDataCursor& cursor, const MoveRoute& route) {
    static const int kOrder[6] = {1, 2, 3, 0, 4, 5};
    for (int i : kOrder) cursor.WriteByte(route.flags[i]);
    cursor.WriteInt32(int32_t(route.commands.size()));
    for (const MoveCommand& command : route.commands) {
        cursor.WriteByte(command.code);
        // The count is one byte; arguments beyond 255 cannot be stored.
        const size_t arguments = command.arguments.size() < 255 ? command.arguments.size() : 255;
        cursor.WriteByte(uint8_t(arguments));
        for (size_t i = 0; i < arguments; ++i) cursor.WriteInt32(command.arguments[i]);
        const size_t length = std::min(strnlen(command.text.c_str(), command.text.size()), kMaxMoveCommandText);
        cursor.WriteByte(uint8_t(length + 1));
        cursor.WriteBytes(command.text.data(), uint32_t(length));
        cursor.WriteByte(0);
    }
}
