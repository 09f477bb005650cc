// Writes the bundled sample game into the folder given on the command line:
// the data folder with its basic-data folder beside where Kivo.exe goes.
#include "writers/file_writer.h"
#include "writers/game_dat_writer.h"
#include <cstdio>
#include <string>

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
    return 0;
}
