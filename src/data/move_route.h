// Move routes: the movement command lists that event commands and event
// pages give to characters, read from the engine's data files and written
// to and read from save data, both in one layout:
//   six flag bytes in the order b1 b2 b3 b0 b4 b5, a signed 32-bit command
//   count, then per command its code (1 byte), an unsigned argument count
//   (1 byte), the signed 32-bit arguments, the text length + 1 (1 byte)
//   and the text with its terminating zero.
// Called by the event-command and map readers; the save code reads and
// writes the same layout through its own cursor (engine/state/
// save_move_route.h) with the shared readers below.
// Bad input: a count above kMaxMoveCommands, a negative count, or data
// that ends early makes the read fail (the stream's or the cursor's
// failure flag is set, the route is left partly filled) before anything
// is allocated for it. Texts over 254 bytes do not fit the one-byte
// length and are cut to 254 bytes when written.
// Main thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class DataReadStream;

struct MoveCommand {
    uint8_t code = 0;
    std::vector<int32_t> arguments;
    std::string text;   // 8-bit text, kept as it stands (no code-page conversion)
    bool operator==(const MoveCommand&) const = default;
};

struct MoveRoute {
    // b0 to b5, read by the movement code; the defaults are those of an
    // event page's route.
    uint8_t flags[6] = {0, 3, 3, 3, 3, 2};
    std::vector<MoveCommand> commands;
    bool operator==(const MoveRoute&) const = default;
};

constexpr int32_t kMaxMoveCommands = 0x10000;
constexpr size_t kMaxMoveCommandText = 254;

bool ReadMoveRoute(DataReadStream& stream, MoveRoute& route);
bool ReadMoveCommand(DataReadStream& stream, MoveCommand& command);

// The reader behind both sources. `Source` offers Byte(uint8_t&),
// Int32(int32_t&), Bytes(void*, size_t) (each false when the data ends),
// Room(count, bytes each) (whether that much can still be there) and
// Fail() (marks the source failed).
template <class Source>
bool ReadMoveCommandFrom(Source& src, MoveCommand& command) {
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
    size_t n = 0;
    while (n < length && text[n] != 0) ++n;
    command.text.assign(text, n);
    return true;
}

template <class Source>
bool ReadMoveRouteFrom(Source& src, MoveRoute& route) {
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
        if (!ReadMoveCommandFrom(src, command)) return false;
    return true;
}
