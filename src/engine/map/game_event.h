// A live map event: a character that carries its record from the map file,
// chooses the last page whose conditions hold, takes that page's look,
// movement and flags, asks to be started by its trigger (the main
// interpreter's scheduler starts it) and runs a parallel page on its own
// interpreter. Built when a map is loaded; lives until the map is left.
// Page indexes are checked against the record's page list before use.
// Main thread only.
#pragma once
#include "data/map_file.h"
#include "engine/interpreter/game_event_interpreter.h"
#include "engine/map/game_character.h"
#include <vector>

// Whether the four conditions of a page hold for the event with that id.
bool TestEventPageConditions(const EventPage& page, int32_t eventId);

class Game_Event : public Game_Character {
public:
    int32_t mapId = -1;
    std::vector<Game_EventInterpreter> interpreters;
    int32_t activePage = -1, shownPage = -1;
    EventPage pageCopy;
    int32_t trigger = 0;
    uint8_t startRequested = 0;
    MapEvent source;
    std::vector<EventCommand> commands;
    int32_t fadeFrames = -1, fadeLength = -1, fadeOpacity = 255;

    Game_Event() = default;
    Game_Event(int32_t mapNumber, const MapEvent& mapEvent) { Construct(mapNumber, mapEvent); }
    void Construct(int32_t mapNumber, const MapEvent& mapEvent);

    void RefreshPage(int flag) override;
    void Update();
    bool CanBeWalkedOn() const;
    void RequestStart();
    void CheckTouchAt(int32_t tx, int32_t ty);
    void CheckStandOn();
    bool TryStep(int32_t d, bool turnFirst);

    void RunCustomRoute();
    void MoveRandomly();
    void MoveApproach();
    void StepRandomly();
    void StepTowardPlayer();
    void StepForward();

protected:
    bool RouteStep(int32_t d, bool turnFirst) override {
        return plainSteps ? Step(d, turnFirst) : TryStep(d, turnFirst);
    }

private:
    int32_t ChoosePage() const;
    // Removes the interpreters; one that is running keeps itself and its
    // list until its run returns.
    void DropInterpreters();
    void ApplyPage(const EventPage& page, bool keep);
    void ValidateRouteAsThisEvent();
    void ClearLook();
    int32_t TouchWidth() const;
    int32_t TouchHeight() const;
};

// Set by the frame step while its first map update after a loaded save
// refreshes the events: a page taken then keeps the graphic the save
// gave the event.
extern bool AfterLoadRefreshRunning;

// Makes the map state update and refresh its events through this class.
void InstallCharacterHooks();
// Puts the map's events, the player and the followers behind the
// interpreter's and the game state's links (and installs the hooks above).
void InstallCharacterLinks();
