// Lays out strings, move routes and event commands as the engine's data
// files store them; shared by the map and common-event writers.
#pragma once
#include "data/event_command.h"
#include "writers/file_writer.h"
#include <string>

namespace kivo_tools {

// 32-bit length counting the terminating zero, the bytes, the zero. With
// utf8 clear the UTF-8 text is stored in the game's code page (932).
void PutString(Bytes& out, const std::string& text, bool utf8);
void PutMoveRoute(Bytes& out, const MoveRoute& route);
void PutEventCommand(Bytes& out, const EventCommand& command, bool utf8);

} // namespace kivo_tools
