// First version: plain folders only; there is nothing to mount.
#include "engine/shell/archive_mount.h"

std::vector<std::string> LoadedArchivePaths;

int MountArchives(int mode) {
    if (mode == -1) LoadedArchivePaths.clear();
    return 1;
}
