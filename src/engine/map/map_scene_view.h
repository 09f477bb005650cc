// The map display of the game scene: the tile view, the panorama and the
// fog, and one character sprite for the player, five for the followers
// and one per map event in the order of the map's event list. The scene
// rebuilds them when it is reset; the sprite list grows (by moving the
// sprites) when the map's event list grows.
// Called by the scene's step and drawing through its module table.
// Main thread only.
#pragma once
#include "engine/map/character_sprite.h"
#include "engine/map/panorama_fog.h"
#include "engine/map/tile_map_view.h"
#include <vector>

struct MapSceneView {
    TileMapView tiles;
    PanoramaLayer panorama;
    FogLayer fog;
    CharacterSprite player;
    CharacterSprite followers[5];
    std::vector<CharacterSprite> events;
};
extern MapSceneView g_MapSceneView;

// Rebuilds the view and the sprites from the current map and characters,
// and points the engine state's panorama and fog links at the two layers.
void ResetMapSceneView();
// Once a frame after the updates: the tile view's origin from the map's
// display position, the chip flags after a tileset change, the event
// sprites' graphics after a graphic-reload request.
void PrepareMapSceneView();
void UpdatePanoramaAndFog();
// Draw codes of the scene: n >= 0 map event n, -10 the player, -11 to -15
// followers 0 to 4.
void DrawSceneCharacter(int code);
