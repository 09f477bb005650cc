// The pictures' shared images: one cache entry per image name and pair of
// division counts, holding the whole image's graph and one sub-graph per
// cell, loaded once for every picture that shows it. Also the names that
// may be queued for a delayed show, the per-frame release of images that
// no picture shows any more, the purge and reload of one name, and the
// reload of every image after a device restore or a screen-mode switch.
// The cache owns the handles of its entries; pictures hold copies.
// Image names are untrusted: a name that would leave the game folder is
// treated as a file that is not there. A name that begins with "<" but is
// no capture name, and a capture that was never taken, make no entry.
// Main thread only.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

struct PictureImageEntry {
    std::string name;
    // The file the image was loaded from (the data folder's or the
    // documents folder's); empty for a capture.
    std::string path;
    int32_t divisionsX = 0, divisionsY = 0;   // with the name, the key
    int32_t graph = -1;
    std::vector<int32_t> cells;                // row by row
    int32_t cellWidth = 0, cellHeight = 0;
    int32_t imageWidth = 0, imageHeight = 0;
    int32_t flags = 0;                         // 1 movie, 2 looping movie
};

// In the order of creation; lookups take the first entry whose key matches.
extern std::vector<PictureImageEntry> PictureImageCache;
// Names that ResolvePictureFileName found; it only grows.
extern std::set<std::string> KnownPictureFiles;
// Release candidates and the picture that made each one a candidate.
extern std::set<std::string> UnusedImageNames;
extern std::map<std::string, int32_t> UnusedImageOwners;

// Deletes the graph and cells of every entry and empties the cache; the
// release candidates stay.
void ClearPictureImageCache();

// True when `name` may be queued for a delayed show; may rewrite `name`
// (its value codes expanded).
bool ResolvePictureFileName(std::string& name);

// The name that a show acting at once gives a picture: `name` as written,
// or its value codes expanded when only the expanded name's file is found
// (as a delayed show's name is resolved when it is queued), so that the
// picture names its image by the name its cache entry has. Nothing is
// reported here; the loader reports a file that is not found.
std::string ExpandedPictureFileName(const std::string& name);

// Mode -1: `name` is shown again (no longer a candidate). Other modes: it
// becomes a release candidate; mode 0 records `number` as its owner.
void MarkPictureImageUse(int mode, int number, const std::string& name);
// Once per frame, after erased pictures have left the live list.
void ReleaseUnusedPictureImages();
// Purges every entry of `name` (letter case ignored; a name that begins
// with the data folder also stands for the rest of it; a documents-folder
// name stands for the name the cache keeps it under) and loads the live
// pictures that show it again, filters included. Always true.
bool ReloadImagesOfFile(const std::string& name);
// Mode 0 after the graphics device was restored, 1 after a screen-mode switch.
void ReloadPictureImages(int mode);

// The file path of an image name: the data folder followed by the name, or
// for a leading "<<MYGAMES>>" the game's documents folder (the name then
// loses the placeholder).
std::string FormPictureImagePath(std::string& name);
