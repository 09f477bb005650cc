#include "engine/state/save_move_route.h"
#include "engine/state/save_data_stream.h"
#include <algorithm>
#include <cstring>

namespace {

struct CursorSource {
    SaveDataStream& c;
    bool Byte(uint8_t& v) { return c.ReadByte(v); }
    bool Int32(int32_t& v) { return c.ReadInt32(v); }
    bool Bytes(void* out, size_t n) { return c.ReadBytes(out, uint32_t(n)); }
    // Asked only for a route's commands: a command of three file bytes
    // takes far more in memory, so the commands are charged to the read's
    // sizing limit, which every route of one save shares.
    bool Room(uint64_t count, size_t each) {
        return c.HasRoomFor(count, uint32_t(each)) && c.Sizes(count, sizeof(MoveCommand));
    }
    void Fail() { c.readFailed = true; }
};

} // namespace

bool ReadMoveRoute(SaveDataStream& cursor, MoveRoute& route) {
    CursorSource src{cursor};
    return ReadMoveRouteFrom(src, route);
}

bool ReadMoveCommand(SaveDataStream& cursor, MoveCommand& command) {
    CursorSource src{cursor};
    return ReadMoveCommandFrom(src, command);
}

void WriteMoveRoute(SaveDataStream& cursor, const MoveRoute& route) {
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
