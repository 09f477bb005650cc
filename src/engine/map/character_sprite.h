// Draws one character on the map screen: loads its graphic (a sheet of
// four direction rows, a single image, or a cell of the base tileset), its
// shadow and its overlays into the graphic cache, picks the cell of the
// character's direction and pattern, and draws shadow, graphic and
// overlays with the character's opacity, blend mode, flash and blink,
// following the map zoom and the translucent ground.
// Called by the scene (Draw for each character in its drawing order,
// LoadGraphics after a graphic-reload request) and by event commands
// through the character's `sprite` pointer.
// Bad input: a graphic or sheet overlay that cannot be loaded silences the
// sprite for good (load failed); a shadow or single overlay that cannot be
// loaded is left out; an overlay of another size than the graphic is
// reported and removed from the character; frames outside the cache entry
// are not drawn.
// Sprites are moved, never copied. Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class Game_Character;

class CharacterSprite {
public:
    int32_t graph = -1;
    int32_t frame = 0;
    int32_t shadowFrame = 0;
    int32_t shadowGraph = -1;
    Game_Character* character = nullptr;
    int32_t screenX = 0, screenY = 0, baseY = 0;
    int32_t alpha = 0;
    int32_t blend = 0;
    int32_t loadedTile = -1;
    int32_t halfWidth = 0, drawnHeight = 0;
    int32_t shadowHalfWidth = 0, shadowHeight = 0;
    std::string loadedName;
    uint8_t loadFailed = 0;
    int32_t cellWidth = 0, cellHeight = 0;
    int32_t graphicKind = 0;
    int32_t columns = 6;
    int32_t shadowColumns = 0;
    std::vector<int32_t> overlayGraphs;
    std::vector<std::string> overlayNames;
    std::vector<int32_t> overlayHalfWidths, overlayDrawnHeights, overlayCellWidths, overlayCellHeights;

    CharacterSprite() = default;
    CharacterSprite(const CharacterSprite&) = delete;
    CharacterSprite& operator=(const CharacterSprite&) = delete;
    CharacterSprite(CharacterSprite&& source) noexcept { MoveConstruct(source); }
    CharacterSprite& operator=(CharacterSprite&& source) noexcept;

    void Construct(Game_Character* c);
    void MoveConstruct(CharacterSprite& source);
    void LoadGraphics();
    void Draw();

private:
    void DrawParts(bool translucent, int32_t div, bool flashPass, int32_t x, int32_t y, int32_t z);
};

// Reloads the graphics of a character's sprite at once, when it has one.
void ReloadCharacterSprite(Game_Character& character);
