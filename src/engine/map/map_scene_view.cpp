#include "engine/map/map_scene_view.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/state/game_engine_state.h"

MapSceneView g_MapSceneView;

namespace {

constexpr int kPlayerCode = -10;
constexpr int kFirstFollowerCode = -11;

Game_Character* FollowerAt(int i) {
    return size_t(i) < g_Player.followers.size() ? &g_Player.followers[size_t(i)] : nullptr;
}

// The sprite list follows the event list; the characters' addresses are
// taken again on every use, since the event list may have moved them.
void GrowEventSprites() {
    std::vector<CharacterSprite>& sprites = g_MapSceneView.events;
    const size_t count = g_MapState.events.size();
    if (sprites.size() >= count) return;
    std::vector<CharacterSprite> grown(count);
    // The old sprites are freed with the old list: the characters are
    // pointed at the moved sprites at once rather than at their next draw.
    for (size_t i = 0; i < sprites.size(); ++i) {
        grown[i].MoveConstruct(sprites[i]);
        grown[i].character = &g_MapState.events[i];
        g_MapState.events[i].sprite = &grown[i];
    }
    for (size_t i = sprites.size(); i < count; ++i) grown[i].Construct(&g_MapState.events[i]);
    sprites = std::move(grown);
}

} // namespace

void ResetMapSceneView() {
    MapSceneView& v = g_MapSceneView;
    v.tiles.Construct();
    v.panorama = PanoramaLayer();
    v.fog = FogLayer();
    // System variables 61 and 66 change the images of these two layers.
    g_EngineState.panoramaLayer = &v.panorama;
    g_EngineState.fogLayer = &v.fog;
    v.player.Construct(&g_Player);
    for (int i = 0; i < 5; ++i) v.followers[i].Construct(FollowerAt(i));
    v.events.clear();
    GrowEventSprites();
}

void PrepareMapSceneView() {
    MapSceneView& v = g_MapSceneView;
    Game_EngineState& e = g_EngineState;
    v.tiles.originX = g_MapState.displayX / 4;
    v.tiles.originY = g_MapState.displayY / 4;
    if (e.graphicReload) {
        GrowEventSprites();
        for (size_t i = 0; i < v.events.size() && i < g_MapState.events.size(); ++i) {
            v.events[i].character = &g_MapState.events[i];
            v.events[i].LoadGraphics();
        }
    }
}

void UpdatePanoramaAndFog() {
    g_MapSceneView.panorama.Update();
    g_MapSceneView.fog.Update();
}

void DrawSceneCharacter(int code) {
    MapSceneView& v = g_MapSceneView;
    if (code >= 0) {
        GrowEventSprites();
        if (size_t(code) >= v.events.size() || size_t(code) >= g_MapState.events.size()) return;
        v.events[size_t(code)].character = &g_MapState.events[size_t(code)];
        v.events[size_t(code)].Draw();
    } else if (code == kPlayerCode) {
        v.player.character = &g_Player;
        v.player.Draw();
    } else if (code <= kFirstFollowerCode && code > kFirstFollowerCode - 5) {
        const int i = kFirstFollowerCode - code;
        v.followers[i].character = FollowerAt(i);
        v.followers[i].Draw();
    }
}
