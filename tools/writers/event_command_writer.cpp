/*
 * Turns strings, move routes and event commands into their stored bytes, each appended to the
 * caller's buffer. An event command nests the other two.
 */
#include "writers/event_command_writer.h"
#include "data/text_encoding.h"

namespace kivo_tools {

void PutString(Bytes& out, const std::string& text, bool utf8) {
    // Conversion comes before measuring, since the length counts stored bytes and not UTF-8 ones.
    const std::string stored = utf8 ? text : Utf8ToLocaleText(text, "jpn_jpn.932");
    PutU32(out, uint32_t(stored.size() + 1));
    out.insert(out.end(), stored.begin(), stored.end());
    out.push_back(0);
}

void PutMoveRoute(Bytes& out, const MoveRoute& route) {
    // The flags are stored in this order, not in index order.
    for (int i : {1, 2, 3, 0, 4, 5}) PutU8(out, route.flags[i]);
    PutU32(out, uint32_t(route.commands.size()));
    for (const MoveCommand& command : route.commands) {
        PutU8(out, command.code);
        PutU8(out, uint8_t(command.arguments.size()));
        for (int32_t a : command.arguments) PutU32(out, uint32_t(a));
        // The length is one byte and counts the closing zero, so a text may have at most 254
        // bytes.
        PutU8(out, uint8_t(command.text.size() + 1));
        out.insert(out.end(), command.text.begin(), command.text.end());
        PutU8(out, 0);
    }
}

void PutEventCommand(Bytes& out, const EventCommand& command, bool utf8) {
    PutU8(out, uint8_t(command.arguments.size()));
    for (int32_t a : command.arguments) PutU32(out, uint32_t(a));
    PutU8(out, command.indent);
    PutU8(out, uint8_t(command.strings.size()));
    for (const std::string& text : command.strings) PutString(out, text, utf8);
    PutU8(out, command.moveRoutes.empty() ? 0 : 1);
    // Only the first move route is stored; the byte before it says whether there is one.
    if (!command.moveRoutes.empty()) PutMoveRoute(out, command.moveRoutes[0]);
}

} // namespace kivo_tools
