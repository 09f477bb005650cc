/*
 * Checks how move routes and event commands are read from data files and how routes pass through
 * save data. Routes have the same byte layout in both, so the bytes made by PutMoveRoute serve as
 * the reference for WriteMoveRoute. The tests work on the global g_DataReadStream and
 * g_SaveDataStream; each Assign or Begin call starts them afresh, and a failed read is shown by
 * the result and by the stream's own flag.
 */
#include "data/data_read_stream.h"
#include "data/event_command.h"
#include "data/move_route.h"
#include "engine/state/save_move_route.h"
#include "engine/state/save_data_stream.h"
#include "writers/event_command_writer.h"
#include <gtest/gtest.h>

namespace {

using kivo_tools::Bytes;
using kivo_tools::PutU32;
using kivo_tools::PutU8;

// Covers a command with nothing in it, one with a negative argument and one with 254 characters.
// That text and its closing zero make 255, the highest value the length byte can hold.
MoveRoute SampleRoute() {
    MoveRoute r;
    const uint8_t flags[6] = {1, 2, 3, 4, 0x0B, 6};
    std::copy(flags, flags + 6, r.flags);
    r.commands = {{7, {}, ""}, {12, {-1, 0x12345678}, "walk"}, {255, {5}, std::string(254, 'x')}};
    return r;
}

// Returns the one shared stream, so a second call ends the use of the first result. The encoding
// is set after the bytes are assigned.
DataReadStream& StreamOf(const Bytes& bytes, bool utf8 = true) {
    g_DataReadStream.Assign(bytes.data(), bytes.size());
    g_DataReadStream.utf8 = utf8;
    return g_DataReadStream;
}

TEST(MoveRoute, FlagBytesAreStoredB1B2B3B0B4B5) {
    MoveRoute r = SampleRoute();
    Bytes b;
    kivo_tools::PutMoveRoute(b, r);
    // The first four flags 1, 2, 3, 4 are stored as 2, 3, 4, 1; the last two keep their places.
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 6), (Bytes{2, 3, 4, 1, 0x0B, 6}));
    // An empty text is stored as the length byte 1 and a single zero.
    EXPECT_EQ(b[10], 7);
    EXPECT_EQ(b[11], 0);
    EXPECT_EQ(b[12], 1);
    EXPECT_EQ(b[13], 0);

    MoveRoute read;
    EXPECT_TRUE(ReadMoveRoute(StreamOf(b), read));
    EXPECT_EQ(read, r);
    EXPECT_EQ(g_DataReadStream.remaining(), 0u);
}

TEST(MoveRoute, SaveDataRoundTripAndSizingPass) {
    MoveRoute r = SampleRoute();
    SaveDataStream& c = g_SaveDataStream;
    // The sizing pass writes to no buffer and only moves the position, which ends at the number of
    // bytes needed. The real write must make the same calls, or the buffer would not fit.
    c.BeginSizing();
    WriteMoveRoute(c, r);
    const uint32_t size = c.position;

    Bytes fromData;
    kivo_tools::PutMoveRoute(fromData, r);
    ASSERT_EQ(size, fromData.size());   // save data and data files share the layout

    Bytes buffer(size);
    c.BeginWrite(buffer.data(), size);
    WriteMoveRoute(c, r);
    EXPECT_FALSE(c.writeFailed);
    EXPECT_EQ(buffer, fromData);

    c.BeginRead(buffer.data(), size);
    MoveRoute read;
    EXPECT_TRUE(ReadMoveRoute(c, read));
    EXPECT_EQ(read, r);
    EXPECT_FALSE(c.readFailed);

    // Any shorter save data fails with the cursor's flag, never reading past it.
    for (uint32_t n = 0; n < size; ++n) {
        c.BeginRead(buffer.data(), n);
        MoveRoute partial;
        EXPECT_FALSE(ReadMoveRoute(c, partial)) << n;
        EXPECT_TRUE(c.readFailed) << n;
    }
}

TEST(MoveRoute, LongTextIsCutToFitItsLengthByte) {
    MoveRoute r;
    r.commands = {{1, {}, std::string(300, 'y')}};
    // Has 64 bytes more than the text, so the cut must come from the limit of the length byte and
    // not from a full buffer.
    Bytes buffer(64 + 300);
    g_SaveDataStream.BeginWrite(buffer.data(), uint32_t(buffer.size()));
    WriteMoveRoute(g_SaveDataStream, r);
    // The position is still the number of bytes written when it is passed here, which keeps the
    // unused rest of the buffer out of the read.
    g_SaveDataStream.BeginRead(buffer.data(), g_SaveDataStream.position);
    MoveRoute read;
    ASSERT_TRUE(ReadMoveRoute(g_SaveDataStream, read));
    EXPECT_EQ(read.commands[0].text, std::string(kMaxMoveCommandText, 'y'));
}

// Lets the stated count differ from the commands present. Each command is the smallest possible, 4
// bytes: number 9, no arguments, text length 1 and the closing zero.
Bytes RouteWithCount(int32_t count, int32_t commandsPresent) {
    Bytes b = {0, 0, 0, 0, 0, 0};
    PutU32(b, uint32_t(count));
    for (int32_t i = 0; i < commandsPresent; ++i) b.insert(b.end(), {9, 0, 1, 0});
    return b;
}

TEST(MoveRoute, CommandCountLimits) {
    struct Row { const char* name; int32_t count; int32_t present; bool ok; };
    const Row rows[] = {
        {"exactly 65,536 commands", 0x10000, 0x10000, true},
        {"65,537 commands", 0x10001, 0x10001, false},
        {"negative count", -1, 0, false},
        {"count beyond the data", 1000, 999, false},
        {"no commands", 0, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes b = RouteWithCount(row.count, row.present);
        MoveRoute r;
        DataReadStream& s = StreamOf(b);
        EXPECT_EQ(ReadMoveRoute(s, r), row.ok);
        EXPECT_EQ(s.ok(), row.ok);
        if (row.ok) {
            EXPECT_EQ(r.commands.size(), size_t(row.count));
        }
        // The same bytes go through the save data reader, which must apply the same limits as the
        // file reader.
        g_SaveDataStream.BeginRead(b.data(), uint32_t(b.size()));
        EXPECT_EQ(ReadMoveRoute(g_SaveDataStream, r), row.ok);
    }
}

TEST(EventCommand, ReadsArgumentsStringsAndRoute) {
    EventCommand c;
    c.arguments = {101, -5, 7};
    c.indent = 3;
    c.strings = {"", "\xE3\x81\x82\xE3\x81\x84"};   // "あい"
    c.moveRoutes = {SampleRoute()};
    for (bool utf8 : {true, false}) {
        SCOPED_TRACE(utf8 ? "UTF-8" : "code page 932");
        Bytes b;
        kivo_tools::PutEventCommand(b, c, utf8);
        EventCommand read;
        // Starts with two routes so that the single stored one must replace them; appending would
        // leave three.
        read.moveRoutes = {MoveRoute{}, MoveRoute{}};
        ASSERT_TRUE(ReadEventCommand(StreamOf(b, utf8), read));
        EXPECT_EQ(read, c);
        EXPECT_EQ(g_DataReadStream.remaining(), 0u);
    }
}

TEST(EventCommand, EdgeCases) {
    struct Row { const char* name; Bytes bytes; bool ok; size_t arguments; size_t routes; };
    // The bytes are argument count 0, indent 2, string count 0 and the route flag. As a signed
    // byte 0x80 is -128, and the two routes already in the command must stay.
    const Bytes keepRoute = {0, 2, 0, 0x80};   // no arguments, route flag 0x80 (negative): no route
    // One argument with value 1, indent 0 and one string, whose length says 50 although just two
    // bytes follow.
    Bytes cutString = {1, 1, 0, 0, 0, 0, 1};
    PutU32(cutString, 50);
    cutString.insert(cutString.end(), {'a', 'b'});
    const Row rows[] = {
        {"argument count 0 leaves no arguments", keepRoute, true, 0, 2},
        {"negative argument count", {0xFF, 0, 0, 0}, false, 0, 2},
        {"arguments beyond the data", {5, 1, 0, 0, 0}, false, 0, 2},
        {"negative string count", {0, 0, 0x80, 0}, false, 0, 2},
        {"string longer than the data", cutString, false, 1, 2},
        {"route beyond the data", {0, 0, 0, 1, 3, 3, 3}, false, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EventCommand c;
        c.moveRoutes = {MoveRoute{}, MoveRoute{}};   // left as they are when no route follows
        DataReadStream& s = StreamOf(row.bytes);
        EXPECT_EQ(ReadEventCommand(s, c), row.ok);
        EXPECT_EQ(s.ok(), row.ok);
        // The counts are compared only after a successful read; for a failed one the result and
        // the stream's flag are what matters.
        if (row.ok) {
            EXPECT_EQ(c.arguments.size(), row.arguments);
        }
        if (row.ok) {
            EXPECT_EQ(c.moveRoutes.size(), row.routes);
        }
    }
}

TEST(EventCommand, StringStopsAtItsFirstZero) {
    Bytes b = {1};
    PutU32(b, 42);
    PutU8(b, 0);
    PutU8(b, 1);
    // The stored length 6 covers the text after the first zero as well. The string ends at "ab",
    // but the reader must still step over all six bytes, or the route flag after them would be
    // read from the wrong place.
    PutU32(b, 6);
    b.insert(b.end(), {'a', 'b', 0, 'c', 'd', 0});
    PutU8(b, 0);
    EventCommand c;
    ASSERT_TRUE(ReadEventCommand(StreamOf(b), c));
    EXPECT_EQ(c.strings, std::vector<std::string>{"ab"});
    EXPECT_EQ(g_DataReadStream.remaining(), 0u);
}

} // namespace
