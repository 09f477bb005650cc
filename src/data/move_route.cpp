/*
 * Feeds DataReadStream to the header's reader templates through a thin adapter, so routes and
 * single commands share one parser.
 */
#include "data/move_route.h"
#include "data/data_read_stream.h"

namespace {

struct StreamSource {
    // Held by reference, so reads advance the caller's stream and a failure stays visible there.
    DataReadStream& s;
    bool Byte(uint8_t& v) { v = s.ReadByte(); return s.ok(); }
    bool Int32(int32_t& v) { v = s.ReadInt32(); return s.ok(); }
    bool Bytes(void* out, size_t n) { return s.ReadBytes(out, n); }
    bool Room(uint64_t count, size_t each) const { return s.HasRoomFor(count, each); }
    void Fail() { s.Skip(s.remaining() + 1); }   // sets the sticky flag
};

} // namespace

bool ReadMoveRoute(DataReadStream& stream, MoveRoute& route) {
    StreamSource src{stream};
    return ReadMoveRouteFrom(src, route);
}

bool ReadMoveCommand(DataReadStream& stream, MoveCommand& command) {
    StreamSource src{stream};
    return ReadMoveCommandFrom(src, command);
}
