// Stand-in until engine image loading and the screen mask land; the lead removes this file at merge.
// The engine's graphic cache: images loaded once per name, as the whole
// image's graph followed by its pieces row by row.
#pragma once
#include <map>
#include <string>
#include <vector>

struct GraphicCacheRecord {
    std::map<std::string, int> nameIndex;
    std::vector<std::vector<int>> entries;
    std::vector<int> xCounts, yCounts;
};
extern GraphicCacheRecord GraphicCache;

// first, second: pieces across and down, or with sizeInPixels 1 the piece
// size in pixels. True when the name is cached afterwards.
bool LoadGraphic(int first, int second, int sizeInPixels, const std::string& name);
bool ReleaseCachedGraphics();

namespace ScreenMask {
// Mode -1 or 0 switches mask drawing off, 1 on, while a mask screen exists.
void SetEnabled(int mode);
// 1 while the mask screen exists.
int InUse();
} // namespace ScreenMask

// Display codes of a text turned into the internal tags (file names of the
// panorama and fog). The stand-in returns the text as it is.
std::string ConvertTextCodesToTags(std::string text);
