// The player and its five followers. The player steps by the held
// direction, records every step it takes, and the followers retrace the
// recorded steps: follower i repeats the step made i x spacing steps
// earlier. The player's touch and confirm checks only set start requests
// of map events; the main interpreter's scheduler starts them.
// Main thread only.
#pragma once
#include "engine/map/game_character.h"
#include <array>
#include <vector>

// What the player reads of the input each frame. The default reads no
// keys; the input module installs its own.
struct PlayerInput {
    int32_t (*heldDirection8)();   // 1-9, 0 none
    int32_t (*heldDirection4)();   // 2, 4, 6, 8, 0 none
    bool (*confirmPressed)();
    bool (*directionUsable)(int32_t d);   // the key locks of 2, 4, 6, 8
    bool (*confirmUsable)();
};
extern PlayerInput g_PlayerInput;
const PlayerInput& DefaultPlayerInput();

using TriggerMask = std::array<bool, 5>;

class Game_Player : public Game_Character {
public:
    uint8_t moved = 0, singleDirectionMode = 0;
    int32_t pendingDirection = 0;
    std::vector<Game_Character> followers;

    Game_Player() { Construct(); }
    void Construct();
    // The player's and the followers' save section (map_save_data.cpp).
    void WriteToSaveData() const;
    bool ReadFromSaveData();

    void Update(bool control, bool move);
    bool CanStep(int32_t x, int32_t y, int32_t d) const;
    bool TryStep(int32_t d, bool turnFirst);
    bool CheckTriggersHere(const TriggerMask& mask);
    bool CheckTriggersAhead(const TriggerMask& mask);
    bool CheckTouchAt(int32_t tx, int32_t ty, int32_t d);
    void RecordStep(int32_t d) override;
    void UpdateFollowerTrail(int32_t dx, int32_t dy);
    void UpdateFollowers();
    void GatherFollowers();
    // After a transfer the player starts its animation afresh: an animated
    // player shows its rest pattern, the pattern cycle and its time start
    // over, and no last step direction steers a wall slide.
    void ResetMoveState();
};

extern Game_Player g_Player;

// Places the map view on a half-tile position: the centre of that square in
// the middle of the screen, shifted by the camera offsets; an axis that does
// not loop keeps the view inside the map.
void CenterMapDisplayOn(int32_t x, int32_t y);

// Moves the view of `map` (a copy of the current map's state) as the rest of
// the player's step or jump will move the live view: where the step's end
// puts it, following the player as the walk does, unless the scroll lock
// is on. A save holds the square the player steps to, not the way there.
void ScrollToEndOfPlayerMotion(Game_MapState& map, const Game_Player& player);
