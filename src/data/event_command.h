// Event commands: one command of a command list (map event pages, common
// events, ".common" files) as read from the engine's data files:
//   argument count n (signed byte, 0 to 127), n signed 32-bit arguments
//   (the first is the command code), the indent (1 byte), string count m
//   (signed byte, 0 to 127), m strings (32-bit length counting the
//   terminating zero, then the bytes), a signed route flag byte and, when
//   it is 1 or more, a move route (move_route.h).
// Called by the map and common-event readers; run by the interpreter.
// Bad input: a negative count, a string or route that runs past the end,
// or a damaged route fails the read (the stream's failure flag is set);
// the command is then left partly filled. Strings are converted to UTF-8
// from the game's code page when the stream's UTF-8 flag is clear.
// Main thread.
#pragma once
#include "data/move_route.h"
#include <cstdint>
#include <string>
#include <vector>

class DataReadStream;

struct EventCommand {
    std::vector<int32_t> arguments{0};   // arguments[0] is the command code
    uint8_t indent = 0;
    std::vector<std::string> strings;
    std::vector<std::wstring> wideStrings;   // not filled by the reader
    std::vector<MoveRoute> moveRoutes;       // empty, or exactly one route
    std::vector<int32_t> jumpTargets;        // filled by the interpreter's pre-pass
    std::vector<int32_t> resolvedSlots;      // filled by the same pre-pass
    bool operator==(const EventCommand&) const = default;
};

// Command lists end with a command of this code.
constexpr int32_t kEndOfCommandList = -1;

void InitEventCommand(EventCommand& command);
bool ReadEventCommand(DataReadStream& stream, EventCommand& command);
