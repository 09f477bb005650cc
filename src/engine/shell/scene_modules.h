// What the game scene calls of its neighbours, in one table: the map and
// the interpreters, the characters, the picture list and the message and
// choice windows, the sound manager, the download poll, the save writer
// and the graphics front end. The step (StepFrame, TransferMap) and the
// scene drawing call nothing else of them, so a test can record the order
// of the calls by replacing the entries.
// Every entry of DefaultSceneModules() calls its module.
// Main thread only.
#pragma once
#include <cstdint>
#include <vector>

struct Game_Scene;

// One character as the draw order sees it (Game_Character's fields).
struct DrawOrderCharacter {
    int32_t fineY = 0;          // quarter pixels
    int32_t drawOffsetY = 0;    // pixels
    int32_t graphicHeight = 0;  // pixels
    bool below = false;         // drawn below the characters
    bool above = false;         // drawn above the characters
    int32_t screenBaseY = 0;    // Game_Character::GetScreenBaseY (the player)
};

struct SceneCharacters {
    std::vector<DrawOrderCharacter> events;   // in the order of the map's events
    DrawOrderCharacter followers[5];          // followers 0 to 4
    DrawOrderCharacter player;
};

struct SceneModules {
    // Map and interpreters.
    void (*loadMap)(int32_t mapId);
    void (*updateMap)();
    void (*runMainInterpreter)();
    void (*runParallelCommonEvents)();
    void (*reloadCommonEvents)();                      // CommonEvent.dat read again, then the pre-pass
    // Characters.
    void (*updatePlayer)(int input, int movement);
    void (*placePlayer)(int32_t x, int32_t y);          // MoveTo(x, y, 1) and the display centred on the player
    void (*resetPlayerMoveState)();
    void (*gatherFollowers)();
    void (*gatherDrawCharacters)(SceneCharacters& out);
    void (*drawCharacterSprite)(int code);             // map event n, -10 the player, -11..-15 followers
    // Map view layers.
    void (*updatePanoramaAndFog)();
    void (*drawPanorama)(int hidden);                  // hidden: settings and blending only
    // 1 when nothing drawn before the first tile pass can be seen: there is
    // a panorama, no picture lies under the tiles and the pass sets every
    // pixel of the draw area by itself. Asked before the clear, under the
    // colour scale the scene's tone sets for the pass.
    int (*firstTilePassHides)();
    void (*drawFog)();
    void (*drawTileLayers)(int pass, int row);
    void (*refreshChipFlags)();                        // after a tileset change
    // Pictures and windows.
    void (*updateChoiceWindow)();
    void (*updateMessageWindow)();
    void (*updatePictures)();
    void (*drawPictureBand)(int band);
    void (*drawMessageWindow)();
    void (*drawChoiceWindow)();
    void (*drawTextInputBoxes)();
    void (*releaseCachedGraphics)();
    void (*closeWindows)();                            // choice and message window reset
    void (*resetWindows)();                            // after a replaced state
    // Sound.
    void (*updateSound)();
    void (*releaseIdleSounds)();
    void (*playMapBgmAndBgs)();
    void (*replaySoundsAfterReload)();
    // Screen state of the engine and system records.
    void (*updateTransition)();
    void (*updateScreenTone)();
    void (*drawScreenTone)(int additive, int* colourOut);   // 0: the tone colour scale (out: its colour)
    void (*drawScreenTransition)();
    void (*drawScreenEffect)(int pass);
    int (*captureMapScreen)();                         // 1 when a new map capture was made
    void (*reloadImagesOfFile)(const char* name);
    void (*disableMaskScreen)();                       // when the mask screen exists
    // Download, save writer, information line.
    void (*pollDownload)();
    void (*flushSaveWrites)();
    void (*drawInfoLine)();
    // The graphics front end.
    void (*clearDrawTarget)(int hiddenByTiles);         // 1: only where the tiles leave pixels
    void (*setDrawColorScale)(int r, int g, int b);
    void (*setTextureFilter)(int mode);
    void (*setDrawBlend)(int mode, int parameter);
    void (*drawBox)(int x1, int y1, int x2, int y2, int colour);
    void (*drawCapturedScreen)();
};

extern SceneModules g_SceneModules;
const SceneModules& DefaultSceneModules();
