// Feeds every game-data reader thousands of damaged copies of its
// fixtures: bit flips, cuts, huge and negative counts, spliced chunks.
// Each reader must return (no crash, no hang), and no load may hold more
// than kAllocationBound bytes at once. The mutation generator starts from
// a fixed value, so a failure names a case that reproduces.
#include "broken_file_watch.h"
#include "data/archive_entry_stream.h"
#include "data/common_event_file.h"
#include "data/data_read_stream.h"
#include "data/map_file.h"
#include "data/move_route.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/state/save_move_route.h"
#include "engine/shell/key_replay.h"
#include "data/tileset_data.h"
#include "engine/state/database_files.h"
#include "engine/state/game_database.h"
#include "engine/state/game_system_state.h"
#include "engine/state/game_variable_store.h"
#include "engine/state/save_data_stream.h"
#include "engine/state/save_file.h"
#include "engine/messages/localize.h"
#include "report_watch.h"
#include "writers/archive_writer.h"
#include "writers/common_event_writer.h"
#include "writers/database_writer.h"
#include "writers/event_command_writer.h"
#include "writers/map_writer.h"
#include "writers/save_file_writer.h"
#include "writers/tileset_writer.h"
#include <gtest/gtest.h>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <random>
#include <lz4.h>
#include "data/data_protection.h"

// Every allocation of this test binary carries its size in front, so the
// bytes held at once can be measured around each load.
namespace {
std::atomic<int64_t> g_liveBytes{0};
std::atomic<int64_t> g_peakBytes{0};
constexpr size_t kSizeHeader = 16;   // keeps the blocks 16-byte aligned
} // namespace

// A request above this many bytes fails as it would in a process whose
// address space is spent.
std::atomic<size_t> g_refuseAbove{SIZE_MAX};

void* operator new(size_t n) {
    if (n > g_refuseAbove.load()) throw std::bad_alloc();
    void* block = std::malloc(n + kSizeHeader);
    if (!block) throw std::bad_alloc();
    *static_cast<size_t*>(block) = n;
    const int64_t live = g_liveBytes += int64_t(n);
    int64_t peak = g_peakBytes.load();
    while (live > peak && !g_peakBytes.compare_exchange_weak(peak, live)) {}
    return static_cast<char*>(block) + kSizeHeader;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    void* block = static_cast<char*>(p) - kSizeHeader;
    g_liveBytes -= int64_t(*static_cast<size_t*>(block));
    std::free(block);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

using kivo_tools::Bytes;
using kivo_tools::ProtectedForm;

constexpr uint32_t kStartValue = 20261212;
constexpr int kMutationsPerReader = 3000;
constexpr int64_t kAllocationBound = 64 << 20;

class Mutator {
public:
    explicit Mutator(uint32_t start) : random_(start) {}

    Bytes Mutate(const std::vector<Bytes>& fixtures) {
        Bytes b = fixtures[Below(fixtures.size())];
        const int rounds = 1 + int(Below(3));
        for (int r = 0; r < rounds && !b.empty(); ++r) {
            switch (Below(6)) {
            case 0:   // bit flips
                for (size_t i = 0, n = 1 + Below(8); i < n; ++i) b[Below(b.size())] ^= uint8_t(1u << Below(8));
                break;
            case 1:   // cut
                b.resize(Below(b.size()));
                break;
            case 2: {   // a huge or negative count
                static const uint32_t kValues[] = {0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0x00010001,
                                                   0x00100000, 0xFFFFFF80, 0x40000000};
                const uint32_t v = kValues[Below(std::size(kValues))];
                if (b.size() < 4) break;
                const size_t at = Below(b.size() - 3);
                for (int k = 0; k < 4; ++k) b[at + size_t(k)] = uint8_t(v >> (8 * k));
                break;
            }
            case 3: {   // a chunk of some fixture spliced over another place
                const Bytes& from = fixtures[Below(fixtures.size())];
                const size_t start = Below(from.size()), length = 1 + Below(std::min<size_t>(64, from.size() - start));
                const size_t at = Below(b.size());
                for (size_t i = 0; i < length && at + i < b.size(); ++i) b[at + i] = from[start + i];
                break;
            }
            case 4: {   // a chunk inserted or removed
                const size_t at = Below(b.size()), length = 1 + Below(32);
                if (Below(2)) {
                    b.insert(b.begin() + std::ptrdiff_t(at), length, uint8_t(Below(256)));
                } else {
                    b.erase(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(std::min(b.size(), at + length)));
                }
                break;
            }
            default:   // one random byte
                b[Below(b.size())] = uint8_t(Below(256));
                break;
            }
        }
        return b;
    }

private:
    size_t Below(size_t n) { return n ? size_t(random_() % n) : 0; }
    std::mt19937 random_;
};

// Runs `read` on every fixture, each of which must read, then on every
// mutated copy, watching boxes, reports and the checksum failure path so
// nothing waits or ends the program.
void Hammer(const char* reader, const std::vector<Bytes>& fixtures, const std::function<bool(const Bytes&)>& read) {
    BoxWatch boxes;
    ReportWatch reports;
    BrokenFileWatch broken([](const std::string&, const std::string&) { return RenameResult::kRenamed; });
    for (size_t k = 0; k < fixtures.size(); ++k) ASSERT_TRUE(read(fixtures[k])) << reader << ", fixture " << k;
    Mutator mutator(kStartValue);
    int64_t worst = 0;
    int loaded = 0;
    for (int i = 0; i < kMutationsPerReader; ++i) {
        const Bytes file = mutator.Mutate(fixtures);
        const int64_t before = g_liveBytes.load();
        g_peakBytes = before;
        loaded += read(file) ? 1 : 0;
        const int64_t held = g_peakBytes.load() - before;
        worst = std::max(worst, held);
        ASSERT_LE(held, kAllocationBound) << reader << ", case " << i;
        boxes.boxes.clear();
    }
    std::printf("%s: %d damaged files, %d still loaded, at most %lld bytes held by one load\n", reader,
                kMutationsPerReader, loaded, (long long)worst);
}

MapData FixtureMap() {
    MapData map;
    map.info.name = "map";
    map.info.width = 4;
    map.info.height = 3;
    SizeMapLayers(map);
    for (int id : {3, 1}) {
        MapEvent e;
        e.id = id;
        e.name = "e";
        e.bytes = {1, 2};
        e.pages.resize(2);
        e.pageCount = 2;
        EventCommand c;
        c.arguments = {101, 2, 3};
        c.strings = {"hi", ""};
        c.moveRoutes.resize(1);
        c.moveRoutes[0].commands = {{1, {2}, "x"}, {2, {}, ""}};
        e.pages[0].commands = {c, EventCommand{}};
        e.pages[1].route.commands = {{4, {5, 6}, "y"}};
        map.events.push_back(e);
    }
    return map;
}

TEST(GameDataRobustness, MapFiles) {
    const MapData map = FixtureMap();
    kivo_tools::MapFileOptions plain, packed, scrambled;
    packed.compressed = true;
    scrambled.compressed = true;
    scrambled.protection.form = ProtectedForm::kStepped;
    scrambled.protection.keys[1] = 0x5C;
    const std::vector<Bytes> fixtures = {kivo_tools::WriteMapFile(map, plain), kivo_tools::WriteMapFile(map, packed),
                                         kivo_tools::WriteMapFile(map, scrambled)};
    Hammer("map files", fixtures, [](const Bytes& file) {
        MapData read;
        g_DataReadStream.Assign(file.data(), file.size());
        return ParseMapFile(g_DataReadStream, read, "Map.mps");
    });
}

// A map no column wide may still declare a height; the layers of such a
// map were sized through a column of that height, up to the whole address
// space. Refused like any other oversized map, holding nothing.
TEST(GameDataRobustness, MapsNoColumnWideAreBoundedByHeight) {
    for (const int32_t height : {33554432, 2147483647}) {
        SCOPED_TRACE(height);
        MapData map;
        map.info.width = 0;
        map.info.height = height;
        kivo_tools::MapFileOptions options;
        options.layersOmitted = true;
        const Bytes file = kivo_tools::WriteMapFile(map, options);
        BoxWatch boxes;
        const int64_t before = g_liveBytes.load();
        g_peakBytes = before;
        MapData read;
        g_DataReadStream.Assign(file.data(), file.size());
        EXPECT_FALSE(ParseMapFile(g_DataReadStream, read, "Map.mps"));
        EXPECT_LE(g_peakBytes.load() - before, int64_t(1) << 20);
    }
    EXPECT_TRUE(MapSizeFits(0, 0));
    EXPECT_TRUE(MapSizeFits(0, int32_t(kMaxMapCells)));
    EXPECT_TRUE(MapSizeFits(kMaxMapWidth, int32_t(kMaxMapCells / kMaxMapWidth)));
    EXPECT_FALSE(MapSizeFits(0, int32_t(kMaxMapCells) + 1));
    EXPECT_FALSE(MapSizeFits(kMaxMapWidth + 1, 0));
}

CommonEvent FixtureCommonEvent(int n) {
    CommonEvent r;
    r.name = "c" + std::to_string(n);
    EventCommand c;
    c.arguments = {150, n};
    c.strings = {"text"};
    r.commands = {c, EventCommand{}};
    r.optionBlock = {1};
    r.text = "t";
    r.stringLists[1] = {"a"};
    r.numberLists[2] = {1, 2};
    r.names[5] = "n";
    return r;
}

TEST(GameDataRobustness, CommonEvents) {
    const std::vector<CommonEvent> records = {FixtureCommonEvent(0), FixtureCommonEvent(1)};
    kivo_tools::CommonEventFileOptions plain, twister;
    twister.protection.form = ProtectedForm::kTwister;
    twister.protection.keys[0] = 0x11;
    plain.sections = 3;
    const std::vector<Bytes> fixtures = {kivo_tools::WriteCommonEventFile(records, plain),
                                         kivo_tools::WriteCommonEventFile(records, twister)};
    Hammer("CommonEvent.dat", fixtures, [](const Bytes& file) {
        g_DataReadStream.Assign(file.data(), file.size());
        return ParseCommonEvents(g_DataReadStream, "CommonEvent.dat") == 1;
    });
    const std::vector<Bytes> exports = {kivo_tools::WriteCommonEventExport(records, true),
                                        kivo_tools::WriteCommonEventExport(records, false, 2)};
    Hammer(".common files", exports, [](const Bytes& file) {
        CommonEventList.resize(3);
        g_DataReadStream.Assign(file.data(), file.size());
        return ParseCommonEventExport(g_DataReadStream, "x.common", 1) >= 0;
    });
    CommonEventList.clear();
}

TEST(GameDataRobustness, TileSets) {
    TileSet set;
    set.name = "t";
    set.imageNames[0] = "a.png";
    set.chipTags.assign(40, 1);
    set.chipFlags.assign(40, 0x10);
    kivo_tools::TileSetFileOptions v1, v4;
    v1.version = 1;
    v4.protection.form = ProtectedForm::kStepped;
    v4.protection.keys[2] = 0x99;
    const std::vector<Bytes> fixtures = {kivo_tools::WriteTileSetFile({set, set}, v1),
                                         kivo_tools::WriteTileSetFile({set}, v4)};
    Hammer("TileSetData.dat", fixtures, [](const Bytes& file) {
        g_DataReadStream.Assign(file.data(), file.size());
        return ParseTileSetData(g_DataReadStream, "TileSetData.dat") == 1;
    });
    InitTileSetList(TileSetList);
}

Game_DataBase FixtureDatabase() {
    Game_DataBase db;
    for (int t = 0; t < 2; ++t) {
        db.types.emplace_back();
        db.types.back().fieldCodes = {1000, 2000, 1001};
        db.definitions.emplace_back();
        DatabaseTypeDefinition& d = db.definitions.back();
        d.name = "type";
        d.fieldNames = {"a", "b", "c"};
        d.fieldTexts = {"t", "", ""};
        d.fieldTextLists = {{"x"}, {}, {}};
        d.fieldNumberLists = {{1, 2}, {}, {}};
        d.fieldDefaults = {1, 0, 2};
        db.ResizeType(t, 3);
    }
    db.types[1].namingMode = 1;
    db.types[0].rows[2].strings[0] = "row";
    return db;
}

TEST(GameDataRobustness, Databases) {
    const Game_DataBase db = FixtureDatabase();
    kivo_tools::DatabaseWriteOptions plain, twister, stepped;
    twister.protection.form = ProtectedForm::kTwister;
    twister.seed = 9;
    stepped.protection.form = ProtectedForm::kStepped;
    stepped.protection.keys[2] = 0x21;
    stepped.seed = -7;
    const std::vector<Bytes> dats = {kivo_tools::WriteDatabaseDatFile(db, plain),
                                     kivo_tools::WriteDatabaseDatFile(db, twister),
                                     kivo_tools::WriteDatabaseDatFile(db, stepped)};
    Hammer("database .dat files", dats, [](const Bytes& file) {
        Game_DataBase read;
        DatabaseDatInfo info;
        g_DataReadStream.Assign(file.data(), file.size());
        return ParseDatabaseDat(g_DataReadStream, read, "DataBase", "DataBase.dat", info);
    });
    const std::vector<Bytes> projects = {kivo_tools::WriteDatabaseProjectFile(db, plain)};
    Hammer("database .project files", projects, [](const Bytes& file) {
        Game_DataBase read;
        g_DataReadStream.Assign(file.data(), file.size());
        return ParseDatabaseProject(g_DataReadStream, read, "DataBase", DatabaseDatInfo());
    });
}

TEST(GameDataRobustness, MoveRoutesInSaveData) {
    MoveRoute route;
    route.commands = {{1, {1, 2, 3}, "abc"}, {2, {}, ""}, {3, {4}, "d"}};
    Bytes b;
    kivo_tools::PutMoveRoute(b, route);
    Hammer("move routes in save data", {b}, [](const Bytes& file) {
        g_SaveDataStream.BeginRead(file.data(), uint32_t(file.size()));
        MoveRoute read;
        return ReadMoveRoute(g_SaveDataStream, read);
    });
}

// Each route of a save may hold 65,536 commands of three bytes, some 40
// bytes each in memory: the routes of one read share its sizing limit, so
// a body of such routes is refused once they would pass it.
TEST(GameDataRobustness, MoveRoutesInSaveDataShareTheReadsLimit) {
    MoveRoute full;
    full.commands.resize(size_t(kMaxMoveCommands));
    Bytes one;
    kivo_tools::PutMoveRoute(one, full);
    full.commands.clear();
    Bytes body;
    for (int i = 0; i < 60; ++i) body.insert(body.end(), one.begin(), one.end());
    SaveDataStream& c = g_SaveDataStream;
    c.BeginRead(body.data(), uint32_t(body.size()));
    c.formatRevision = kSaveFormatRevision;
    const int64_t before = g_liveBytes.load();
    g_peakBytes = before;
    {
        std::vector<MoveRoute> routes(60);
        int read = 0;
        while (read < 60 && ReadMoveRoute(c, routes[size_t(read)])) ++read;
        EXPECT_LT(read, 60);
        EXPECT_TRUE(c.readFailed);
    }
    c.BeginRead(nullptr, 0);
    EXPECT_LE(g_peakBytes.load() - before, int64_t(kMaxSaveRecordBytes) + (8 << 20));
}

// Save files twice over: whole files (header, scrambling, LZ4 block and
// check value damaged), and damaged bodies wrapped in valid files, so that
// the section readers meet every damage the check value would catch.
TEST(GameDataRobustness, SaveFiles) {
    // No CDataBase.project here: the database section shows its box and
    // goes on. Hammer watches the boxes itself; the checks outside it use
    // their own watch.
    DatabaseFatalRoutine savedFatal = SetDatabaseFatalRoutine([] {});
    const std::string title = "Robust";
    Game_SystemState system;
    system.partyGraphicNames = {"a", "bb"};
    system.partyOverlayLists = {{"x", "y"}, {}};
    system.windowTitle = "title";
    Game_VariableStore variables;
    variables.systemState = &system;
    variables.mapSelfVariables = {{{1, 2}, {3}}, {}};
    variables.variableBlocks.assign(10, {7, 8, 9});
    variables.stringVariables = {"one", "", "three"};
    Game_DataBase database;
    DatabaseRowGroup type;
    type.fieldCodes = {1000, 2000};
    type.rows.assign(2, DatabaseRowRecord{{5}, {"s"}});
    database.types = {type};
    Game_MapState map;
    map.mapId = 1;
    map.mapData.info.width = 2, map.mapData.info.height = 2;
    for (auto& layer : map.mapData.layers) layer.assign(2, std::vector<int32_t>(2, 100000));
    map.chipFlags = {0, 15};
    map.events.resize(2);
    map.events[1].numbers = {4, 5};
    map.events[1].overlayNames = {"o"};
    Game_Player player;
    player.stepHistory = {2, 8};
    player.trailX = player.trailY = {1};
    SaveWorld world{&map, &player};
    SaveRecords records{&system, &variables, &database, nullptr, &world};
    Bytes packed;
    ASSERT_TRUE(BuildSaveFileImage(records, title, 3, packed));

    auto parse = [&](const Bytes& file) {
        Game_SystemState s;
        Game_VariableStore v;
        v.systemState = &s;
        Game_DataBase d;
        KeyReplayBlock replay;
        SaveReadInfo info;
        Game_MapState m;
        Game_Player p;
        SaveWorld w{&m, &p};
        return ParseSaveFileImage(file, title, {&s, &v, &d, &replay, &w}, false, false, info) ==
               SaveReadResult::kLoaded;
    };
    {
        BoxWatch boxes;
        ASSERT_TRUE(parse(packed));
    }
    // The body of the packed file, as the format lays it out.
    Bytes body;
    {
        Bytes image = packed;
        uint8_t keys[3] = {image[0], image[1], image[5]};
        DecodeProtectedData(image.data(), 20, image.size(), 3, keys, 0, nullptr, kProtectionTwister, "");
        uint32_t u = uint32_t(image[20] | image[21] << 8 | image[22] << 16 | image[23] << 24);
        body.resize(u);
        ASSERT_EQ(int(u), LZ4_decompress_safe(reinterpret_cast<const char*>(image.data() + 28),
                                              reinterpret_cast<char*>(body.data()), int(image.size() - 28), int(u)));
    }
    kivo_tools::SaveFileSettings plain;
    plain.headerVersion = 1;
    plain.keys[0] = plain.keys[1] = plain.keys[2] = 0;   // unscrambled: the sum is not checked
    // The program's own file and the same body in the writer's form.
    Hammer("save files", {packed, kivo_tools::WriteSaveFileImage(body, {})}, parse);
    {
        BoxWatch boxes;
        ASSERT_TRUE(parse(kivo_tools::WriteSaveFileImage(body, plain)));
    }
    Hammer("save bodies", {body}, [&](const Bytes& b) { return parse(kivo_tools::WriteSaveFileImage(b, plain)); });
    SetDatabaseFatalRoutine(savedFatal);
}

// The body of a sound save of an empty game titled "Robust", followed by
// `zeros` zero bytes.
Bytes SoundSaveBodyAndZeros(size_t zeros) {
    Game_SystemState system;
    Game_VariableStore variables;
    variables.systemState = &system;
    Game_DataBase database;
    SaveRecords records{&system, &variables, &database, nullptr, nullptr};
    Bytes packed;
    EXPECT_TRUE(BuildSaveFileImage(records, "Robust", 3, packed));
    uint8_t keys[3] = {packed[0], packed[1], packed[5]};
    DecodeProtectedData(packed.data(), 20, packed.size(), 3, keys, 0, nullptr, kProtectionTwister, "");
    const uint32_t u = uint32_t(packed[20] | packed[21] << 8 | packed[22] << 16 | packed[23] << 24);
    Bytes body(u);
    EXPECT_EQ(int(u), LZ4_decompress_safe(reinterpret_cast<const char*>(packed.data() + 28),
                                          reinterpret_cast<char*>(body.data()), int(packed.size() - 28), int(u)));
    body.resize(body.size() + zeros, 0);
    return body;
}

// Counts that a few file bytes (or an LZ4 run of zeros) can declare but
// that would size the records to hundreds of megabytes: each read is
// refused before anything is sized, holding little beyond its data.
TEST(GameDataRobustness, SaveCountsThatCannotBeHeld) {
    auto le32 = [](Bytes& b, int32_t v) {
        for (int k = 0; k < 4; ++k) b.push_back(uint8_t(uint32_t(v) >> (8 * k)));
    };
    // The map section up to its event count: no map, no layers, empty
    // image names and chip flags.
    auto mapHead = [&](int32_t events) {
        Bytes b;
        for (int32_t v : {-1, 0, 0, 0, 0, -1}) le32(b, v);
        for (int i = 0; i < 32; ++i) le32(b, 1), b.push_back(0);
        le32(b, 0);
        le32(b, events);
        return b;
    };
    struct Case {
        const char* name;
        Bytes head;       // zeros follow, `zeros` of them
        size_t zeros;
        bool (*read)();
    };
    auto variables = [] {
        Game_VariableStore v;
        return v.ReadFromSaveData(false, nullptr);
    };
    auto map = [] {
        Game_MapState m;
        return m.ReadFromSaveData(false);
    };
    auto player = [] {
        Game_Player p;
        return p.ReadFromSaveData();
    };
    std::vector<Case> cases;
    {
        Bytes b;
        le32(b, 0), le32(b, 1), le32(b, 40000000);
        cases.push_back({"a map of 40,000,000 self-variable events", b, 40000000, variables});
    }
    {
        Bytes b;
        le32(b, 0), le32(b, 12000000);
        cases.push_back({"12,000,000 maps of self variables", b, 48000000, variables});
    }
    {
        Bytes b;
        le32(b, 0), le32(b, 0), le32(b, 0), le32(b, 12000000);
        cases.push_back({"12,000,000 string variables", b, 48000000, variables});
    }
    auto system = [] {
        Game_SystemState s;
        return s.ReadFromSaveData();
    };
    auto database = [] {
        // A section that is read whole goes on to the game's definitions,
        // which this test has not: a box, and no end of the program.
        BoxWatch boxes;
        DatabaseFatalRoutine savedFatal = SetDatabaseFatalRoutine([] {});
        Game_DataBase d;
        const bool read = ReadChangeableDatabaseSection(d, g_SaveDataStream, false);
        SetDatabaseFatalRoutine(savedFatal);
        return read;
    };
    {
        // The system state's items before its party graphic names: 183
        // bytes that any value passes.
        Bytes b(183, 0);
        le32(b, 12000000);
        cases.push_back({"12,000,000 party graphic names", b, 48000000, system});
    }
    {
        // One changeable-database type of no fields: its rows take no
        // file bytes at all.
        Bytes b{111};
        le32(b, 1), le32(b, -2), le32(b, 0), le32(b, 0), le32(b, 12000000);
        cases.push_back({"a database type of 12,000,000 rows", b, 12000000, database});
    }
    {
        Bytes b{111};
        le32(b, 1), le32(b, -2), le32(b, 0), le32(b, 1), le32(b, 2000), le32(b, 6000000);
        cases.push_back({"a database type of 6,000,000 one-string rows", b, 24000000, database});
    }
    {
        // Marker 1, then the entry count: two bytes an entry.
        Bytes b{1};
        le32(b, 30000000);
        cases.push_back({"a key replay of 30,000,000 entries", b, 60000000, [] {
                             Game_KeyReplay r;
                             return r.ReadFromSaveData(g_SaveDataStream);
                         }});
    }
    cases.push_back({"a map of 1,000,000 events", mapHead(1000000), 48000000, map});
    {
        // Map id, display position, width 0, height 2^25, no layers.
        Bytes b;
        for (int32_t v : {-1, 0, 0, 0, 1 << 25, -1}) le32(b, v);
        cases.push_back({"a map no column wide and 33,554,432 rows high", b, 1000, map});
    }
    {
        // The player's own character section as the writer makes it.
        const Game_Character empty;
        SaveDataStream& c = g_SaveDataStream;
        c.BeginSizing();
        empty.WriteToSaveData();
        Bytes b(c.position, 0);
        c.BeginWrite(b.data(), uint32_t(b.size()));
        empty.WriteToSaveData();
        c.BeginWrite(nullptr, 0);
        le32(b, 1000000);
        cases.push_back({"1,000,000 followers", b, 48000000, player});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data = c.head;
        data.resize(data.size() + c.zeros, 0);
        const int64_t before = g_liveBytes.load();
        g_peakBytes = before;
        SaveDataStream& cursor = g_SaveDataStream;
        cursor.BeginRead(data.data(), uint32_t(data.size()));
        cursor.formatRevision = kSaveFormatRevision;
        EXPECT_FALSE(c.read());
        EXPECT_TRUE(cursor.readFailed);
        cursor.BeginRead(nullptr, 0);
        EXPECT_LE(g_peakBytes.load() - before, int64_t(1) << 20) << "sized before the refusal";
    }

    // A whole file of about 200 KB whose LZ4 body unpacks to 48 MB of
    // zeros behind a map of 1,000,000 events: refused as damaged.
    Bytes body = kivo_tools::SaveBodyOpening("Robust", kSaveFormatRevision);
    const Bytes head = mapHead(1000000);
    body.insert(body.end(), head.begin(), head.end());
    body.resize(body.size() + 48000000, 0);
    body.push_back(25);
    const Bytes mapFile = kivo_tools::WriteSaveFileImage(body, {});
    body.clear();
    body.shrink_to_fit();
    // And a sound body followed by zeros past what one read may size, in
    // about half a megabyte: refused before the body is unpacked.
    const Bytes zerosFile = kivo_tools::WriteSaveFileImage(SoundSaveBodyAndZeros(size_t(kMaxSaveRecordBytes)), {});
    DatabaseFatalRoutine savedFatal = SetDatabaseFatalRoutine([] {});
    BoxWatch boxes;
    for (const Bytes* file : {&mapFile, &zerosFile}) {
        SCOPED_TRACE(file == &mapFile ? "a map of 1,000,000 events" : "zeros past the budget");
        EXPECT_LT(file->size(), 1u << 20);
        Game_SystemState s;
        Game_VariableStore v;
        v.systemState = &s;
        Game_DataBase d;
        SaveReadInfo info;
        Game_MapState m;
        Game_Player p;
        SaveWorld w{&m, &p};
        const int64_t before = g_liveBytes.load();
        g_peakBytes = before;
        EXPECT_EQ(ParseSaveFileImage(*file, "Robust", {&s, &v, &d, nullptr, &w}, false, false, info),
                  SaveReadResult::kDamaged);
        EXPECT_LE(g_peakBytes.load() - before, kAllocationBound);
    }
    SetDatabaseFatalRoutine(savedFatal);
}

// A save whose body the process cannot get the memory for: the read fails
// with the memory report, the file keeps its name, and nothing escapes.
TEST(GameDataRobustness, SaveReadWithoutMemoryFailsWithItsReport) {
    const Bytes file = kivo_tools::WriteSaveFileImage(SoundSaveBodyAndZeros(size_t(40) << 20), {});
    ReportWatch reports;
    ASSERT_TRUE(kivo_tools::WriteFileBytes("Robust.sav", file));
    reports.Arm();
    Game_SystemState s;
    Game_VariableStore v;
    v.systemState = &s;
    Game_DataBase d;
    SaveReadInfo info;
    g_refuseAbove = size_t(16) << 20;
    SaveReadResult result = SaveReadResult::kLoaded;
    EXPECT_NO_THROW(result = LoadSaveFileInto("Robust.sav", "Robust", {&s, &v, &d, nullptr, nullptr}, false, false, info));
    g_refuseAbove = SIZE_MAX;
    EXPECT_EQ(result, SaveReadResult::kNoMemory);
    EXPECT_NE(GetFileAttributesW(L"Robust.sav"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW(L"Robust.sav.broken"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(reports.Last().rfind(LocalizeText("セーブデータチェック:メモリが確保できませんでした"), 0), 0u) << reports.Last();
}

} // namespace

namespace archive_robustness {

// Reads everything an archive offers: each known path through an entry
// stream, and a search of its root and of a folder.
bool ReadArchive(const Bytes& file) {
    using namespace DuZiz;
    Bytes image = file;
    ArchiveRecord r;
    InitArchiveRecord(r);
    if (OpenArchiveFromMemory(r, image.data(), image.size(), false, false, nullptr, nullptr) != 0) return false;
    for (const char* path : {"hello.txt", "Sub/runs.bin", "Sub/Deep/text.txt", "big.bin"}) {
        ArchiveEntryStream s;
        if (OpenArchiveEntryStream(s, r, path, false) != 0) continue;
        uint8_t buffer[512];
        while (ReadArchiveEntryStream(s, buffer, sizeof buffer) != 0) {}
        CloseArchiveEntryStream(s);
    }
    for (const char* pattern : {"*", "Sub\\*"}) {
        ArchiveFindData d;
        if (ArchiveSearch* search = ArchiveFindFirst(r, pattern, &d)) {
            while (ArchiveFindNextCounted(search, &d) == 0) {}
            FreeArchiveSearch(search);
        }
    }
    CloseArchive(r);
    return true;
}

} // namespace archive_robustness

TEST(GameDataRobustness, Archives) {
    std::vector<Bytes> fixtures;
    std::mt19937 random(7);
    Bytes runs(3000), text, big(6000);
    for (size_t i = 0; i < runs.size(); ++i) runs[i] = uint8_t(i / 97 % 3);
    while (text.size() < 2000) for (char c : std::string("the hero gets gold ")) text.push_back(uint8_t(c));
    for (auto& b : big) b = uint8_t(random() % 16);
    for (int variant = 0; variant < 3; ++variant) {
        kivo_tools::ArchiveWriterOptions o;
        o.packHeaderBlock = variant != 1;
        o.noKey = variant == 1;
        o.huffmanKiB = variant == 2 ? 1 : 255;
        if (variant == 2) o.lz = o.huffman = kivo_tools::PackChoice::Always;
        kivo_tools::ArchiveWriter w(o);
        w.AddFile("hello.txt", Bytes{'h', 'i'});
        w.AddFile("Sub/runs.bin", runs);
        w.AddFile("Sub/Deep/text.txt", text);
        w.AddFile("big.bin", big);
        fixtures.push_back(w.Finish());
    }
    Hammer("archives", fixtures, archive_robustness::ReadArchive);
}
