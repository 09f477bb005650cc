// Writes the bundled sample game into the folder given on the command line:
// the data folder with its basic-data folder beside where Kivo.exe goes.
#include "writers/file_writer.h"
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
    return 0;
}
