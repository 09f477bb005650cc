// Move routes: the movement command lists that event commands and event
// pages give to characters, read from the engine's data files and written
// to and read from save data, both in one layout:
//   six flag bytes in the order b1 b2 b3 b0 b4 b5, a signed 32-bit command
//   count, then per command its code (1 byte), an unsigned argument count
//   (1 byte), the signed 32-bit arguments, the text length + 1 (1 byte)
//   and the text with its terminating zero.
// Called by the event-command and map readers and by the save code.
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
struct SaveDataCursor;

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
bool ReadMoveRoute(SaveDataCursor& cursor, MoveRoute& route);
bool ReadMoveCommand(DataReadStream& stream, MoveCommand& command);
bool ReadMoveCommand(SaveDataCursor& cursor, MoveCommand& command);
// Appends the route to the save-data cursor (in its sizing pass only the
// position advances).
void WriteMoveRoute(SaveDataCursor& cursor, const MoveRoute& route);
