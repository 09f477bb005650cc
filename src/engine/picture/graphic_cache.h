// The engine's own image loading: the graphic cache that the map display
// and the images inside text load into once per name (a whole-image graph
// and a grid of pieces), its reload after a device restore or a screen-mode
// switch, its release, and the divided load into a caller's handle list
// (icons, the window cursors and frames).
// Names are relative to the data folder. A name that is absolute or climbs
// out of the folder is refused as if the file were missing. Every failure
// is reported through the error report; nothing is cached for a failed
// name. Files of 1 GiB or more are not read, and a grid of more than
// 65,536 pieces is not cut (the entry or list then holds the whole image
// alone, or -1 entries for a failed load). The file and graph calls go
// through the pictures' table (picture_graphics.h).
// Main thread only.
#pragma once
#include <map>
#include <string>
#include <vector>

struct GraphicCache {
    std::map<std::string, int> nameIndex;          // name -> entry index
    std::vector<std::vector<int>> entries;         // whole image, then pieces row by row
    std::vector<int> xCounts;
    std::vector<int> yCounts;
};
extern GraphicCache g_GraphicCache;

// first x second pieces, or pieces of first x second pixels when
// sizeInPixels is 1. True when the name is cached afterwards.
bool LoadGraphic(int first, int second, int sizeInPixels, const std::string& name);
// mode 0: every image reloaded into its handles; 1: the handles made anew.
// False at the first file that cannot be opened (later entries untouched).
bool ReLoadGraphic(int mode);
bool ReleaseCachedGraphics();
// The whole-image graph, or -1. With a list and more than one piece the list
// becomes the whole image and the pieces; quiet skips the not-found report.
int LoadDividedGraphic(int xCount, int yCount, std::vector<int>* handles, bool quiet, const std::string& name);

// The whole-image graph of a cached name; 0 when the name is not cached.
int CachedGraphic(const std::string& name);
