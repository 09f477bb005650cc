// Writes the bundled sample game into the folder given on the command line:
// the data folder with its basic-data folder beside where Kivo.exe goes.
#include "writers/common_event_writer.h"
#include "writers/database_writer.h"
#include "writers/file_writer.h"
#include "writers/game_dat_writer.h"
#include "writers/map_writer.h"
#include "writers/sound_writer.h"
#include "writers/tileset_writer.h"
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// The start map "Data/MapData/SampleMap.mps" (20 x 15, compressed, one
// event in the middle), the tileset it uses and one common event.
bool WriteSampleMapData(const std::string& root) {
    TileSet tiles;
    tiles.name = "Sample";
    tiles.chipTags.assign(32 + 8, 0);
    tiles.chipFlags.assign(32 + 8, 0);
    kivo_tools::TileSetFileOptions tileOptions;
    if (!kivo_tools::WriteFileBytes(root + "/Data/BasicData/TileSetData.dat",
                                    kivo_tools::WriteTileSetFile({tiles}, tileOptions)))
        return false;

    CommonEvent common;
    common.name = "Sample";
    EventCommand end;
    end.arguments = {kEndOfCommandList};
    common.commands = {end};
    if (!kivo_tools::WriteFileBytes(root + "/Data/BasicData/CommonEvent.dat",
                                    kivo_tools::WriteCommonEventFile({common}, {})))
        return false;

    MapData map;
    map.info.name = "Start";
    map.info.width = 20;
    map.info.height = 15;
    SizeMapLayers(map);
    for (auto& column : map.layers[0])
        for (int32_t& cell : column) cell = 32;   // the first chip after the autotiles
    MapEvent event;
    event.id = 0;
    event.name = "Sample";
    event.x = 10;
    event.y = 7;
    event.pages[0].commands = {end};
    event.pages[0].commandCount = 1;
    map.events = {event};
    map.info.eventCount = 1;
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
    AddSampleType(sys, "Maps", {2000, 1000, 1001}, 1);
    sys.types[0].rows[0].strings[0] = "MapData/SampleMap.mps";
    sys.types[0].rows[0].numbers = {0, -1};   // the map's BGM 0, no BGS
    // The sound lists: one row each (loading adds the ten rows that sounds
    // played by file name borrow).
    for (const char* sound : {"BGM", "BGS", "SE"}) AddSampleType(sys, sound, {2000, 1000, 1001, 1002}, 1);
    sys.types[1].rows[0].strings[0] = "BGM/Sample.ogg";
    for (int t = 4; t < 24; ++t) {
        if (t == 7) AddSampleType(sys, "Start", {1000, 1001, 1002}, 1);
        else if (t == 14) AddSampleType(sys, "Variables", {2000}, 100);
        else if (t > 14) AddSampleType(sys, "Spare variables", {2000}, 10);
        else AddSampleType(sys, "Type " + std::to_string(t), {2000}, 1);
    }
    sys.types[7].rows[0].numbers = {0, 20, 14};   // map 0, tile (10, 7)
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
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_sample_game FOLDER\n");
        return 2;
    }
    std::string root = argv[1];
    if (!kivo_tools::MakeFolders(root + "/Data/BasicData")) {
        std::fprintf(stderr, "cannot create %s/Data/BasicData\n", root.c_str());
        return 1;
    }
    kivo_tools::GameDatContents game = kivo_tools::GameDatContents::Defaults("Kivo Sample");
    game.shorts[16] = 800;   // an 800 x 600 screen
    game.shorts[17] = 600;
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
    if (!WriteSampleMapData(root)) {
        std::fprintf(stderr, "cannot write the sample map, tileset and common event\n");
        return 1;
    }
    return 0;
}
