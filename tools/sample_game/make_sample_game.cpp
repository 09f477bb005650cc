// Writes the bundled sample game into the folder given on the command line:
// the data folder with its basic-data folder beside where Kivo.exe goes.
#include "writers/common_event_writer.h"
#include "writers/database_writer.h"
#include "writers/file_writer.h"
#include "writers/game_dat_writer.h"
#include "writers/image_writer.h"
#include "writers/map_writer.h"
#include "writers/sound_writer.h"
#include "writers/tileset_writer.h"
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// ---- The sample game's story, as the test of the whole program plays it.
// The player starts at tile (15, 11) of a 30 x 22 map, below the guide at
// (15, 8). Walking up until the guide blocks the way and pressing confirm
// starts the guide: a message with a choice, variable and string
// operations, a database read, the picture show, a save into slot 1 and a
// load of it. After the load the "Back" common event returns to the title;
// the start common event then notes in slot 1 that the game came back and,
// the first time, plays back the key replay that slot 1 recorded: the
// game repeats itself from the title up to the save. (The replayed start
// finds the note and starts no second playback.)
// Variables (normal block): 0 the start done, 1 and 2 arithmetic, 3 Bob's
// HP read from the database, 5 the phase (1 saved, 2 after the save, 3
// back from the load), 6 the reply (1 yes, 2 no), 7 the phase read from
// slot 1 at a start, 8 the note read from slot 1 at a start, 11 (in slot 1
// only) the title return seen. String variable 0 the hero's title.
// The messages stand in a window: picture 10, a frame figure of the
// window frame image, behind the text (the message window draws its text
// and wait cursor only).
// A second, separate play: walking left from the start, the player arrives
// on the invisible "Showcase" event two tiles away. It sets V[20] := 1,
// which turns the invisible "Signpost" event to its second page (a
// parallel page that sets V[21] := 1) and starts the parallel common event
// "Watcher" (while V[20] = 1 it counts frames in V[22]); it scrolls the
// view three tiles right with the wait (V[24] and V[25] the scroll before
// and after), exports two rows of the user database's "Notes" type to
// "CSV/Notes.csv", sets V[20] := 2 (the watcher stops; V[23] its count a
// few frames later), shows the picture "Picture/Dark.png" (no alpha
// channel, pure black squares) at (704, 24) and the map capture
// "<MAP_SCREENSHOT>" at (0, 300), and saves into slot 2. Nothing of it
// shows in the first play.
// The idle variant (option --idle), for the benchmarks of an idle game:
// a 640 x 480 screen, a 20 x 15 map with the same chips and no events, the
// start common event reduced to the party and V[0] := 1; nothing moves.
constexpr int kTile = 32;
bool g_idle = false;
int g_mapWidth = 30, g_mapHeight = 22;   // tiles
// Base chip n is the map value n (chip index n + 32); autotile image k is
// 100000 x (k + 1) plus its variant digits (chip index k).
constexpr int kGrassChip = 0, kTreeChip = 1, kFlowerChip = 2;
constexpr int32_t kWaterAutotile = 200000;   // autotile image 1, variant 0 in every quarter

constexpr int32_t V(int n) { return 2000000 + n; }
constexpr int32_t kStringVariable0 = 3000000;

EventCommand Command(std::vector<int32_t> arguments, uint8_t indent = 0, std::vector<std::string> strings = {}) {
    EventCommand c;
    c.arguments = std::move(arguments);
    c.indent = indent;
    c.strings = std::move(strings);
    return c;
}
EventCommand End() { return Command({kEndOfCommandList}); }
EventCommand Message(const std::string& text, uint8_t indent = 0) { return Command({101}, indent, {text}); }
// V[n] := value, or V[n] := V[a] op value.
EventCommand SetVariable(int n, int32_t value, uint8_t indent = 0) {
    return Command({121, V(n), value, 0, 0x4 | 0x8}, indent);
}
EventCommand OperateVariable(int n, int a, int op, int32_t value) {
    return Command({121, V(n), V(a), value, 0x8 | (op << 12)});
}
// Picture `number` shown from `file` at (x, y) (its one cell: patterns
// count from 1, and pattern 0 draws nothing), or moved there over `frames`
// keeping its pattern.
constexpr int32_t kKeep = -1000000;
EventCommand ShowPicture(int number, const std::string& file, int x, int y) {
    return Command({150, 0x0000, number, 0, 1, 1, 1, 255, x, y, 100, 0, 0}, 0, {file});
}
EventCommand MovePicture(int number, int x, int y, int frames, int opacity) {
    return Command({150, 0x0001, number, frames, 1, 1, kKeep, opacity, x, y, 100, 0, 0}, 0, {""});
}
// The message window's frame: picture 10 as a figure of the frame image
// from (8, 448), 784 x 144 pixels, around the text at (16, 460) and the
// wait cursor at y 570 (the start sets both places).
constexpr int kWindowPicture = 10;
constexpr int32_t kTextY = 9000002, kCursorOffsetY = 9000006;
EventCommand ShowMessageFrame(uint8_t indent = 0) {
    return Command({150, 0x0030, kWindowPicture, 0, 784, 144, 0, 255, 8, 448, 100, 0, 0}, indent,
                   {"SystemFile/Frame.png"});
}
EventCommand EraseMessageFrame() { return Command({150, 0x0002, kWindowPicture, 0, 0}); }
// The screen tone in percent of red, green and blue over `frames`.
EventCommand ScreenTone(int r, int g, int b, int frames) { return Command({151, r | g << 8 | b << 16, frames}); }

// 8-bit RGBA rows of a w x h image painted by `paint(x, y)` (0xAARRGGBB).
template <class Paint>
kivo_tools::Bytes Png(int w, int h, Paint paint) {
    std::vector<kivo_tools::Bytes> rows(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = paint(x, y);
            rows[size_t(y)].insert(rows[size_t(y)].end(),
                                   {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 24)});
        }
    return kivo_tools::WritePngLib(w, h, 8, 6, rows, {}, {}, 0);
}

// The showcase's picture: 64 x 64 RGB without an alpha channel, squares of
// 8 pixels alternately pure black and red (0xC82828), black at the top left.
constexpr int kDarkSize = 64, kDarkSquare = 8;
kivo_tools::Bytes DarkPicture() {
    std::vector<kivo_tools::Bytes> rows(kDarkSize);
    for (int y = 0; y < kDarkSize; ++y)
        for (int x = 0; x < kDarkSize; ++x) {
            const bool black = ((x / kDarkSquare + y / kDarkSquare) & 1) == 0;
            rows[size_t(y)].insert(rows[size_t(y)].end(), {uint8_t(black ? 0 : 0xC8), uint8_t(black ? 0 : 0x28),
                                                           uint8_t(black ? 0 : 0x28)});
        }
    return kivo_tools::WritePngLib(kDarkSize, kDarkSize, 8, 2, rows, {}, {}, 0);
}

// The images: the base tileset (8 chips across: grass, tree, flowers,
// then plain grass), the water autotile (one frame, five variant rows),
// the panorama, the picture of the common event and the character sheets
// (3 patterns x 4 directions).
bool WriteSampleImages(const std::string& root) {
    const std::string d = root + "/Data/";
    auto grass = [](int x, int y) { return ((x / 4 + y / 4) & 1) ? 0xFF3C8C3Cu : 0xFF409A40u; };
    auto base = [&](int x, int y) -> uint32_t {
        const int chip = (y / kTile) * 8 + x / kTile, cx = x % kTile, cy = y % kTile;
        if (chip == 1) {   // a tree: a round crown on a trunk, on grass
            const int dx = cx - 16, dy = cy - 12;
            if (dx * dx + dy * dy < 121) return 0xFF1E5A1Eu;
            if (cx >= 14 && cx < 18 && cy >= 20 && cy < 30) return 0xFF6B4A2Au;
            return grass(x, y);
        }
        if (chip == 2 && (cx % 8 == 3) && (cy % 8 == 3)) return 0xFFE8D040u;   // flowers
        return grass(x, y);
    };
    auto water = [](int x, int y) -> uint32_t {
        const int cx = x % kTile, cy = y % kTile;
        const bool edge = cx < 2 || cy < 2 || cx >= kTile - 2 || cy >= kTile - 2;
        return edge ? 0xFF7FB4E6u : 0xFF2C64C8u;
    };
    auto sky = [](int, int y) { return 0xFF000000u | uint32_t(60 + y * 120 / 600) << 16 | uint32_t(120 + y * 100 / 600) << 8 | 230u; };
    auto sun = [](int x, int y) -> uint32_t {
        const int dx = x - 32, dy = y - 32;
        return dx * dx + dy * dy < 30 * 30 ? 0xFFF0C030u : 0x00000000u;
    };
    // The windows: a wait cursor (a small down arrow), a frame of 3 x 3
    // pieces of 16 pixels (light border, translucent dark blue inside) and
    // the choice cursor (3 x 3 pieces, one frame).
    auto arrow = [](int x, int y) -> uint32_t {
        return y >= 4 && y < 12 && x >= 4 + (y - 4) / 2 && x < 12 - (y - 4) / 2 ? 0xFFFFFFFFu : 0x00000000u;
    };
    auto frame = [](int x, int y) -> uint32_t {
        const bool border = x < 2 || y < 2 || x >= 46 || y >= 46;
        return border ? 0xFFE0E0F0u : 0xC0203070u;
    };
    auto cursor = [](int x, int y) -> uint32_t {
        const bool border = x < 1 || y < 1 || x >= 47 || y >= 47;
        return border ? 0xFFFFFFFFu : 0x60FFFFFFu;
    };
    auto sheet = [](uint32_t body) {
        return [body](int x, int y) -> uint32_t {
            const int cx = x % kTile, cy = y % kTile;
            const int hx = cx - 16, hy = cy - 9;
            if (hx * hx + hy * hy < 36) return 0xFFF0C8A0u;   // head
            if (cx >= 10 && cx < 22 && cy >= 15 && cy < 28) return body;
            return 0x00000000u;
        };
    };
    return kivo_tools::WriteFileBytes(d + "MapChip/Base.png", Png(8 * kTile, 2 * kTile, base)) &&
           kivo_tools::WriteFileBytes(d + "MapChip/Water.png", Png(kTile, 5 * kTile, water)) &&
           kivo_tools::WriteFileBytes(d + "Picture/Sky.png", Png(800, 600, sky)) &&
           kivo_tools::WriteFileBytes(d + "Picture/Sun.png", Png(64, 64, sun)) &&
           kivo_tools::WriteFileBytes(d + "Picture/Dark.png", DarkPicture()) &&
           kivo_tools::WriteFileBytes(d + "CharaChip/Hero.png", Png(3 * kTile, 4 * kTile, sheet(0xFF3050C0u))) &&
           kivo_tools::WriteFileBytes(d + "CharaChip/Fighter.png", Png(3 * kTile, 4 * kTile, sheet(0xFFC03030u))) &&
           kivo_tools::WriteFileBytes(d + "CharaChip/Mage.png", Png(3 * kTile, 4 * kTile, sheet(0xFF8030B0u))) &&
           kivo_tools::WriteFileBytes(d + "CharaChip/Guide.png", Png(3 * kTile, 4 * kTile, sheet(0xFF30A0A0u))) &&
           kivo_tools::WriteFileBytes(d + "CharaChip/Walker.png", Png(3 * kTile, 4 * kTile, sheet(0xFFD08020u))) &&
           kivo_tools::WriteFileBytes(d + "SystemFile/WaitCursor.png", Png(16, 16, arrow)) &&
           kivo_tools::WriteFileBytes(d + "SystemFile/Frame.png", Png(48, 48, frame)) &&
           kivo_tools::WriteFileBytes(d + "SystemFile/ChoiceCursor.png", Png(48, 48, cursor));
}

// The common events: 0 "Start" (auto start while V[0] is 0): the party,
// the title-return note in slot 1 (with the replay the first time),
// V[0] := 1; 1 "Sunrise" (called): a
// picture shown and moved, the screen tone warmed and back; 2 "Back" (auto
// start while V[5] is 1, that is right after the load): a message, V[5] :=
// 3, back to the title.
std::vector<CommonEvent> SampleCommonEvents() {
    CommonEvent start;
    start.id = 0;
    start.name = "Start";
    start.trigger = 0x21;   // automatic, while V[0] = 0
    start.triggerValue1 = V(0);
    start.triggerValue2 = 0;
    start.commands = {
        Command({270, 2, 1, 0}, 0, {"CharaChip/Hero.png"}),
        Command({270, 2, 2, 0}, 0, {"CharaChip/Fighter.png"}),
        Command({270, 2, 3, 0}, 0, {"CharaChip/Mage.png"}),
        Command({121, kTextY, 460, 0, 0x4 | 0x8}),     // the message text at y 460
        Command({121, kCursorOffsetY, 110, 0, 0x4 | 0x8}),   // its wait cursor 110 below
        Command({221, V(7), 1, V(5)}),                 // V[7] := slot 1's V[5]
        Command({111, 1, V(7), 3, 2 | 16}),            // V[7] = 3: the game came back from the load
        Command({401, 1}),
        Command({221, V(8), 1, V(11)}, 1),             // V[8] := slot 1's V[11]
        Command({222, V(7), 1, V(11)}, 1),             // slot 1's V[11] := V[7]
        Command({111, 1, V(8), 3, 5 | 16}, 1),         // V[8] != 3: the first start after the load
        Command({401, 1}, 1),
        Command({220, 2, 1}, 2),                       // replay slot 1's recording from the title
        Command({499}, 1),
        Command({499}),
        SetVariable(0, 1),
        End(),
    };

    CommonEvent sunrise;
    sunrise.id = 1;
    sunrise.name = "Sunrise";
    sunrise.trigger = 0x20;   // called only
    sunrise.commands = {
        ShowPicture(1, "Picture/Sun.png", 100, 400),
        MovePicture(1, 600, 80, 40, 255),
        ScreenTone(120, 100, 80, 20),
        Command({180, 40}),                            // wait 40 frames
        ScreenTone(100, 100, 100, 20),
        MovePicture(1, 600, 80, 20, 0),
        Command({180, 20}),
        Command({150, 0x0002, 1, 0, 0}),               // erase picture 1
        End(),
    };

    CommonEvent back;
    back.id = 2;
    back.name = "Back";
    back.trigger = 0x21;   // automatic, while V[5] = 1
    back.triggerValue1 = V(5);
    back.triggerValue2 = 1;
    back.commands = {
        ShowMessageFrame(),
        Message("The game was loaded from slot 1.\nBack to the title now."),
        SetVariable(5, 3),
        Command({222, V(5), 1, V(5)}),                 // slot 1's V[5] := 3, seen at the next start
        Command({174}),
        End(),
    };
    CommonEvent watcher;
    watcher.id = 3;
    watcher.name = "Watcher";
    watcher.trigger = 0x22;   // parallel, while V[20] = 1
    watcher.triggerValue1 = V(20);
    watcher.triggerValue2 = 1;
    watcher.commands = {
        Command({121, V(22), 1, 0, 0x4 | 0x8 | (1 << 8)}),   // V[22] += 1, once a frame
        End(),
    };
    if (g_idle) {
        start.commands = {start.commands[0], start.commands[1], start.commands[2], SetVariable(0, 1), End()};
        return {start};
    }
    return {start, sunrise, back, watcher};
}

// The guide's page: a message with a choice, the variable, string and
// database commands, the common event, the save and the load.
std::vector<EventCommand> GuideCommands() {
    return {
        ShowMessageFrame(),
        Message("Welcome to the Kivo sample!"),
        Message("Shall I keep your progress in slot 1?"),
        Command({102, 2 | (3 << 4)}, 0, {"Yes", "No"}),   // cancelling picks "No"
        Command({401, 2}),
        SetVariable(6, 1, 1),
        Command({401, 3}),
        SetVariable(6, 2, 1),
        Command({499}),
        EraseMessageFrame(),
        SetVariable(1, 7),
        OperateVariable(2, 1, 2, 6),                       // V[2] := V[1] x 6
        Command({122, kStringVariable0, 0x000}, 0, {"Kivo"}),
        Command({122, kStringVariable0, 0x100}, 0, {" sample"}),
        Command({250, 0, 1, 1, 0x1200, V(3)}),             // V[3] := user database type 0, data 1, field 1
        Command({210, 500001, 0, 0}),                      // call common event 1
        SetVariable(5, 1),
        Command({220, 0, 1}),                              // save into slot 1
        SetVariable(5, 2),
        ShowMessageFrame(),
        Message("Saved. Now the save is loaded again."),
        Command({220, 1, 1}),                              // load slot 1
        End(),
    };
}

// V[n] := the system variable 9,000,000 + system.
EventCommand ReadSystemVariable(int n, int system) { return Command({121, V(n), 9000000 + system, 0, 0x8}); }
constexpr int kMapScrollX = 104;

// The showcase (the second play, see the story above).
std::vector<EventCommand> ShowcaseCommands() {
    return {
        // The player stands still from here: the walk's key is let go
        // while the event holds the player's input.
        Command({180, 150}),
        SetVariable(20, 1),
        Command({180, 5}),                                    // a few frames: the page turns, the watcher counts
        ReadSystemVariable(24, kMapScrollX),
        Command({281, 0 | 3 << 4 | 1 << 8, 3, 0}),            // scroll 3 tiles right at speed 3, and wait
        ReadSystemVariable(25, kMapScrollX),
        Command({281, 1 | 8 << 4 | 1 << 8, 0, 0}),            // back to the player at once
        Command({251, 1, 0, 0, 0x200 | 0x1000, 2}, 0, {"CSV/Notes.csv"}),   // user database type 1, rows 0-1
        SetVariable(20, 2),
        Command({180, 5}),
        OperateVariable(23, 22, 0, 0),                        // V[23] := V[22]
        Command({180, 10}),
        ShowPicture(2, "Picture/Dark.png", 704, 24),
        ShowPicture(3, "<MAP_SCREENSHOT>", 0, 300),
        Command({180, 2}),
        Command({220, 0, 2}),                                 // save into slot 2
        End(),
    };
}

// The walker's route: three steps right, three steps left, again and again.
MoveRoute WalkerRoute() {
    MoveRoute r;
    r.flags[0] = 1;   // the custom route
    r.flags[4] = 2;   // walking animation
    r.flags[5] = 3;   // repeat, skip what cannot be done
    for (int i = 0; i < 6; ++i) {
        MoveCommand step;
        step.code = i < 3 ? 2 : 1;   // 2 right, 1 left
        r.commands.push_back(step);
    }
    return r;
}

// The start map "Data/MapData/SampleMap.mps" (30 x 22, compressed): grass
// with trees around the edge, a pond of the water autotile, flowers; the
// guide and the walker. The tileset names the images.
bool WriteSampleMapData(const std::string& root) {
    TileSet tiles;
    tiles.name = "Sample";
    tiles.imageNames[0] = "MapChip/Base.png";
    tiles.imageNames[1] = "MapChip/Water.png";
    tiles.chipTags.assign(32 + 16, 0);
    tiles.chipFlags.assign(32 + 16, 0);
    tiles.chipFlags[1] = 0xF;                // the water blocks every direction
    tiles.chipFlags[32 + kTreeChip] = 0xF;   // and so do the trees
    kivo_tools::TileSetFileOptions tileOptions;
    if (!kivo_tools::WriteFileBytes(root + "/Data/BasicData/TileSetData.dat",
                                    kivo_tools::WriteTileSetFile({tiles}, tileOptions)))
        return false;
    if (!kivo_tools::WriteFileBytes(root + "/Data/BasicData/CommonEvent.dat",
                                    kivo_tools::WriteCommonEventFile(SampleCommonEvents(), {})))
        return false;

    MapData map;
    map.info.name = "Start";
    map.info.width = g_mapWidth;
    map.info.height = g_mapHeight;
    SizeMapLayers(map);
    for (int x = 0; x < g_mapWidth; ++x)
        for (int y = 0; y < g_mapHeight; ++y) {
            const bool edge = x == 0 || y == 0 || x == g_mapWidth - 1 || y == g_mapHeight - 1;
            const bool pond = x >= 3 && x < 8 && y >= 3 && y < 7;
            const bool flowers = x >= 20 && x < 26 && y >= 14 && y < 18;
            map.layers[0][size_t(x)][size_t(y)] = pond ? kWaterAutotile : flowers ? kFlowerChip : kGrassChip;
            map.layers[1][size_t(x)][size_t(y)] = edge ? kTreeChip : kEmptyTile;
            map.layers[2][size_t(x)][size_t(y)] = kEmptyTile;
        }

    MapEvent guide;
    guide.id = 0;
    guide.name = "Guide";
    guide.x = 15;
    guide.y = 8;
    guide.pages[0].graphicName = "CharaChip/Guide.png";
    guide.pages[0].conditionFlags = 0;   // started by the confirm key
    guide.pages[0].commands = GuideCommands();

    MapEvent walker;
    walker.id = 1;
    walker.name = "Walker";
    walker.x = 20;
    walker.y = 5;
    walker.pages[0].graphicName = "CharaChip/Walker.png";
    walker.pages[0].route = WalkerRoute();
    walker.pages[0].commands = {End()};

    // The showcase and the signpost show no graphic: the first play never
    // sees them.
    MapEvent showcase;
    showcase.id = 2;
    showcase.name = "Showcase";
    showcase.x = 13;
    showcase.y = 11;
    showcase.pages[0].conditionFlags = 3;   // started when the player arrives on it
    showcase.pages[0].commands = ShowcaseCommands();

    MapEvent signpost;
    signpost.id = 3;
    signpost.name = "Signpost";
    signpost.x = 26;
    signpost.y = 18;
    signpost.pages[0].commands = {End()};
    signpost.pages.push_back(EventPage{});
    EventPage& turned = signpost.pages[1];
    turned.conditionFlags = 2;                 // a parallel process
    turned.conditionKinds[0] = 1 | 1 << 4;     // while V[20] >= 1
    turned.conditionValues1[0] = V(20);
    turned.conditionValues2[0] = 1;
    turned.commands = {SetVariable(21, 1), End()};
    signpost.pageCount = 2;

    map.events = {guide, walker, showcase, signpost};
    if (g_idle) map.events.clear();
    for (MapEvent& e : map.events)
        for (EventPage& page : e.pages) page.commandCount = int32_t(page.commands.size());
    map.info.eventCount = int32_t(map.events.size());
    kivo_tools::MapFileOptions mapOptions;
    mapOptions.compressed = true;
    return kivo_tools::WriteFileBytes(root + "/Data/MapData/SampleMap.mps", kivo_tools::WriteMapFile(map, mapOptions));
}

// One type of `rows` rows; the fields are the codes, the defaults zero.
void AddSampleType(Game_DataBase& db, const std::string& name, std::vector<int32_t> codes, int rows) {
    db.types.emplace_back();
    db.types.back().fieldCodes = codes;
    db.definitions.emplace_back();
    DatabaseTypeDefinition& d = db.definitions.back();
    d.name = name;
    d.fieldNames.assign(codes.size(), std::string());
    d.fieldTexts.assign(codes.size(), std::string());
    d.fieldTextLists.assign(codes.size(), {});
    d.fieldNumberLists.assign(codes.size(), {});
    d.fieldDefaults.assign(codes.size(), 0);
    db.ResizeType(int32_t(db.types.size() - 1), rows);
}

// The three databases: the system database with the map list, the sound
// lists, the start position (type 7, in half tiles), a transition and the
// sizes of the variable blocks (types 14 to 23); a user database with a
// few named rows; a small changeable database.
bool WriteSampleDatabases(const std::string& root) {
    Game_DataBase sys;
    sys.kind = 2;
    AddSampleType(sys, "Maps", {2000, 1000, 1001, 1002, 1003}, 1);
    sys.types[0].rows[0].strings[0] = "MapData/SampleMap.mps";
    sys.types[0].rows[0].numbers = {0, -1, 0, 0};   // BGM 0, no BGS, no loop, panorama 0
    // The sound lists: one row each (loading adds the ten rows that sounds
    // played by file name borrow).
    for (const char* sound : {"BGM", "BGS", "SE"}) AddSampleType(sys, sound, {2000, 1000, 1001, 1002}, 1);
    sys.types[1].rows[0].strings[0] = "BGM/Sample.ogg";
    for (int t = 4; t < 24; ++t) {
        if (t == 10) AddSampleType(sys, "Window images", {2000, 1000}, 3);
        else if (t == 12) AddSampleType(sys, "Text colours", {1000, 1001, 1002}, 20);
        else if (t == 7) AddSampleType(sys, "Start", {1000, 1001, 1002}, 1);
        else if (t == 13) AddSampleType(sys, "Panoramas", {2000, 1000, 1001, 1002}, 1);
        else if (t == 14) AddSampleType(sys, "Variables", {2000}, 100);
        else if (t > 14) AddSampleType(sys, "Spare variables", {2000}, 10);
        else AddSampleType(sys, "Type " + std::to_string(t), {2000}, 1);
    }
    sys.types[7].rows[0].numbers = {0, 15, 11};   // map 0, tile (15, 11)
    const char* const windowImages[3] = {"SystemFile/WaitCursor.png", "SystemFile/Frame.png",
                                         "SystemFile/ChoiceCursor.png"};
    for (int r = 0; r < 3; ++r) {
        sys.types[10].rows[r].strings[0] = windowImages[r];
        sys.types[10].rows[r].numbers = {1};
    }
    // Text colours: white first, then a few plain hues, white for the rest.
    const int colours[8][3] = {{255, 255, 255}, {255, 96, 96}, {96, 160, 255}, {255, 224, 96},
                               {128, 255, 128}, {255, 128, 255}, {128, 255, 255}, {0, 0, 0}};
    for (int r = 0; r < 20; ++r) {
        const int* c = r < 8 ? colours[r] : r == 13 ? colours[3] : colours[0];   // 13: ruby text
        sys.types[12].rows[r].numbers = {c[0], c[1], c[2]};
    }
    sys.types[13].rows[0].strings[0] = "Picture/Sky.png";
    sys.types[13].rows[0].numbers = {1, 0, 2};    // drifting right, half the map's scroll
    sys.definitions[7].fieldNames = {"map", "x", "y"};

    Game_DataBase user;
    user.kind = 0;
    AddSampleType(user, "Heroes", {2000, 1000}, 3);
    user.definitions[0].fieldNames = {"name", "hp"};
    user.definitions[0].dataNames = {"Alice", "Bob", "Carol"};
    for (int r = 0; r < 3; ++r) {
        user.types[0].rows[r].strings[0] = user.definitions[0].dataNames[r];
        user.types[0].rows[r].numbers[0] = 30 + 10 * r;
    }

    // The showcase's export: (number, string) rows.
    AddSampleType(user, "Notes", {1000, 2000}, 2);
    user.definitions[1].fieldNames = {"count", "text"};
    user.types[1].rows[0].numbers[0] = 5;
    user.types[1].rows[0].strings[0] = "a";
    user.types[1].rows[1].numbers[0] = -7;
    user.types[1].rows[1].strings[0] = "say \"hi\"";

    Game_DataBase changeable;
    AddSampleType(changeable, "Party", {1000, 2000}, 3);
    changeable.definitions[0].fieldNames = {"member", "note"};

    kivo_tools::DatabaseWriteOptions options;
    const std::string base = root + "/Data/BasicData/";
    return kivo_tools::WriteDatabaseFiles(base + "SysDataBase", sys, options) &&
           kivo_tools::WriteDatabaseFiles(base + "DataBase", user, options) &&
           kivo_tools::WriteDatabaseFiles(base + "CDataBase", changeable, options);
}

// The start map's BGM "Data/BGM/Sample.ogg": a 660 Hz tone of two seconds
// at half of full scale, mono, 22,050 Hz, Ogg Vorbis.
constexpr int kSampleBgmHz = 660;
bool WriteSampleBgm(const std::string& root) {
    const int rate = 22050;
    std::vector<int16_t> pcm(size_t(rate) * 2);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(16384 * std::sin(2 * 3.14159265358979 * kSampleBgmHz * double(i) / rate));
    return kivo_tools::MakeFolders(root + "/Data/BGM") &&
           kivo_tools::WriteFileBytes(root + "/Data/BGM/Sample.ogg", kivo_tools::EncodeOggVorbis(pcm, 1, rate, {}, 0.4f));
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || (argc > 2 && std::string(argv[2]) != "--idle")) {
        std::fprintf(stderr, "usage: make_sample_game FOLDER [--idle]\n");
        return 2;
    }
    std::string root = argv[1];
    g_idle = argc > 2;
    if (g_idle) g_mapWidth = 20, g_mapHeight = 15;
    if (!kivo_tools::MakeFolders(root + "/Data/BasicData")) {
        std::fprintf(stderr, "cannot create %s/Data/BasicData\n", root.c_str());
        return 1;
    }
    kivo_tools::GameDatContents game = kivo_tools::GameDatContents::Defaults("Kivo Sample");
    game.shorts[16] = g_idle ? 640 : 800;   // an 800 x 600 screen (the idle variant 640 x 480)
    game.shorts[17] = g_idle ? 480 : 600;
    // Four-direction sheets of three patterns, four-direction walking, no
    // shadows; the party and the events walk at speed 3 = 16 quarter
    // pixels a frame (four frames a half tile).
    game.bytes[1] = 4;
    game.bytes[2] = 4;
    game.bytes[5] = 0;
    game.bytes[7] = 3;
    game.shorts[7] = game.shorts[8] = 16;
    if (!kivo_tools::WriteFileBytes(root + "/Data/BasicData/Game.dat", kivo_tools::WriteGameDat(game))) {
        std::fprintf(stderr, "cannot write Game.dat\n");
        return 1;
    }
    if (!WriteSampleDatabases(root)) {
        std::fprintf(stderr, "cannot write the databases\n");
        return 1;
    }
    if (!WriteSampleBgm(root)) {
        std::fprintf(stderr, "cannot write the sample BGM\n");
        return 1;
    }
    if (!WriteSampleImages(root)) {
        std::fprintf(stderr, "cannot write the images\n");
        return 1;
    }
    if (!WriteSampleMapData(root)) {
        std::fprintf(stderr, "cannot write the sample map, tileset and common event\n");
        return 1;
    }
    return 0;
}
