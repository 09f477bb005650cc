// Writes the bundled sample game into the folder given on the command line:
// the data folder with its basic-data folder beside where Kivo.exe goes.
#include "writers/common_event_writer.h"
#include "writers/file_writer.h"
#include "writers/game_dat_writer.h"
#include "writers/map_writer.h"
#include "writers/tileset_writer.h"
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
    if (!WriteSampleMapData(root)) {
        std::fprintf(stderr, "cannot write the sample map, tileset and common event\n");
        return 1;
    }
    return 0;
}
