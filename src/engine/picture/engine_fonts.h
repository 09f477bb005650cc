// The engine's fonts and icons: the font names chosen from the game data
// and the installed fonts, a table of font handles made on demand per slot,
// edge size, smoothing kind and pixel size, the slot font names that events
// change, and the icon images that text shows.
// Slots 0-3 take the game data's font names, slot 4 is the text-input font.
// Out-of-range slots, edge sizes and sizes are refused by EnsureFontHandle
// (sizes above kMaxFontSize make no font), so a table never grows without
// bound. Icon files are read from the basic-data folder; their names and
// numbers from the list file are checked (a name that would leave the data
// folder is skipped) and numbers are limited to 0-9999.
// The font system and the folder search go through one table of calls
// (EngineFontCalls) that tests replace. Main thread only.
#pragma once
#include <string>
#include <vector>

constexpr int kFontSlots = 5;
constexpr int kEdgeSizes = 10;
constexpr int kMaxFontSize = 2000;
constexpr int kIconCount = 10000;

struct EngineFontTable {
    std::vector<int> fontHandles[kFontSlots][kEdgeSizes][2];   // [slot][edge][kind][size]; 0 none
    int normalFontType = 34;
    int edgedFontType = 35;
    int createdFontCount = 0;
    int slotCharset[4] = {7, 7, 7, 7};
    int smoothingKind = 1;
    std::string mainFontName;
    std::vector<std::string> slotFontNames = std::vector<std::string>(4);
    std::vector<int> iconHandles;
    std::vector<int> iconWidths = std::vector<int>(kIconCount);
    std::vector<int> iconHeights = std::vector<int>(kIconCount);
    int textScale = 100;
    int textCodePage = 65001;
};
extern EngineFontTable g_EngineFontTable;
// The font of the text-input box (slot 4).
extern std::string Slot4FontName;

struct EngineFontCalls {
    int (*faceExists)(const std::string& face, int charset);       // 1, 0, or -1 on error
    int (*createFont)(const std::string& face, int size, int thickness, int type, int charset, int edge);
    void (*reinitialize)();
    void (*setDefaultFace)(const std::string& face, int charset);
    void (*setDefaultSize)(int size);
    void (*setDefaultThickness)(int thickness);
    void (*setDefaultType)(int fontType);
    void (*setCacheCount170)();
    // The names (without folder) of the files matching a wildcard pattern.
    std::vector<std::string> (*findFiles)(const std::string& pattern);
};
extern EngineFontCalls g_EngineFontCalls;
const EngineFontCalls& DefaultEngineFontCalls();

void SelectDefaultFonts();
// mode 0 plain, 1 anti-aliased, other: the game's smoothing setting.
void EnsureFontHandle(int slot, int size, int thickness, int edge, int mode);
// The handle EnsureFontHandle left for these settings; 0 when there is none.
int FontHandleOf(int slot, int size, int edge, int mode);
void ResetFontHandleCache();
bool SetEngineFontName(int slot, const std::string& name);
void LoadIconImages();
// Icon n's graph (0 or less: none) and size.
int IconOf(int number, int* width, int* height);
