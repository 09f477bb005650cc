/*
 * Reads one event command from the stream in stored order: arguments, indent, strings and an
 * optional move route. Each count is checked against the bytes left before its vector is resized,
 * and every failure leaves the stream's failure flag set.
 */
#include "data/event_command.h"
#include "data/data_read_stream.h"

namespace {

// Smallest stored argument and string: 4 bytes each.
constexpr size_t kArgumentBytes = 4;
constexpr size_t kMinStringBytes = 4;

bool Fail(DataReadStream& stream) {
    stream.Skip(stream.remaining() + 1);   // sets the stream's failure flag
    return false;
}

} // namespace

void InitEventCommand(EventCommand& command) { command = EventCommand{}; }

bool ReadEventCommand(DataReadStream& stream, EventCommand& command) {
    const int8_t argumentCount = int8_t(stream.ReadByte());
    if (!stream.ok()) return false;
    // As a signed byte the count reaches at most 127; stored values of 128 and above turn negative
    // and are refused.
    if (argumentCount < 0 || !stream.HasRoomFor(uint64_t(argumentCount), kArgumentBytes)) return Fail(stream);
    command.arguments.resize(size_t(argumentCount));
    if (!stream.ReadInt32Run(command.arguments.data(), command.arguments.size())) return false;
    command.indent = stream.ReadByte();

    const int8_t stringCount = int8_t(stream.ReadByte());
    if (!stream.ok()) return false;
    if (stringCount < 0 || !stream.HasRoomFor(uint64_t(stringCount), kMinStringBytes)) return Fail(stream);
    command.strings.resize(size_t(stringCount));
    for (std::string& text : command.strings) {
        text = stream.ReadString(stream.remaining());
        if (!stream.ok()) return false;
    }

    const int8_t routeFlag = int8_t(stream.ReadByte());
    if (!stream.ok()) return false;
    // Without a route, moveRoutes is left untouched, so a reused command must go through
    // InitEventCommand first.
    if (routeFlag >= 1) {
        command.moveRoutes.resize(1);
        if (!ReadMoveRoute(stream, command.moveRoutes[0])) return Fail(stream);
    }
    return true;
}
