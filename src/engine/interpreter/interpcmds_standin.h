// Stand-in until the picture move and erase commands, the screen mask, the debug text commands, the text-code conversion, the pixel shift of characters and the sprite reload land; the lead removes this file at merge.
// The names the message, picture, screen and effect commands call, with
// the least behaviour that lets them run.
// Main thread only.
#pragma once
#include <cstdint>
#include <set>
#include <string>

class Game_Character;

// The watched picture numbers of the debug text command.
extern std::set<int32_t> PictureWatchSet;
// Set when a writer appended to the debug log.
extern int DebugLogChanged;

// Display codes of `text` as internal tags (here: the text as it stands).
std::string ConvertTextCodesToTags(const std::string& text);

// The screen mask (here: nothing is drawn through a mask).
namespace ScreenMask {
void Clear();
void Fill(int value);
void LoadMaskImage(int x, int y, int mode, int centred, const std::string& name);
} // namespace ScreenMask

// Reloads the sprite of a character whose graphic changed (here: every map
// event's sprite reloads before the next drawing).
void ReloadCharacterSprite(Game_Character& character);
