// Data folders and archive mounting at start-up.
#pragma once
#include <string>
#include <vector>

extern std::vector<std::string> LoadedArchivePaths;

// mode -1 clears the lists, 0 mounts before Game.dat is read, 1 after the
// library started. Returns 1 on success.
int MountArchives(int mode);
