#include "engine/map/game_event.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/engine_random.h"
#include "engine/state/game_system_state.h"
#include "engine/state/game_variable_store.h"
#include "engine/state/state_links.h"
#include <algorithm>
#include <cstdlib>
#include <list>

bool AfterLoadRefreshRunning = false;

namespace {

int32_t Tile() { return TileSize > 0 ? TileSize : 32; }
bool EventRunning() { return !g_SystemState.mainInterpreter.IsIdle(); }

int32_t MapSelfVariable(int32_t v, int32_t eventId, int32_t low, int32_t high) {
    if (v >= low && v <= high) return 1000000 + eventId * 10 + v % 10;
    if (v >= 9190000 && v <= 9199999) return 9100000 + eventId * 10 + v % 10;
    return v;
}

// The interpreters of an event whose page changed under one of them (a
// parallel page that calls its own event with the current page, which
// refreshes it), with the list they run: kept until that interpreter's
// run has returned, so the call and the commands after it never touch
// freed memory. The event's update lets them go.
struct RetiredRun {
    std::vector<EventCommand> commands;
    std::vector<Game_EventInterpreter> interpreters;
};
std::list<RetiredRun> g_RetiredRuns;

// Whether one of these interpreters runs commands now, itself or through
// the children it called.
bool RunsNow(const std::vector<Game_EventInterpreter>& interpreters) {
    for (const Game_EventInterpreter* p = RunningInterpreter; p; p = p->parent)
        for (const Game_EventInterpreter& in : interpreters)
            if (p == &in) return true;
    return false;
}

}  // namespace

void Game_Event::DropInterpreters() {
    if (!interpreters.empty() && RunsNow(interpreters)) {
        // Moving the vectors keeps their elements where they are.
        RetiredRun& r = g_RetiredRuns.emplace_back();
        r.commands = std::move(commands);
        r.interpreters = std::move(interpreters);
        for (Game_EventInterpreter& in : r.interpreters)
            if (in.commandList == &commands) in.commandList = &r.commands;
        commands.clear();
    }
    interpreters.clear();
}

bool TestEventPageConditions(const EventPage& page, int32_t eventId) {
    for (int i = 0; i < 4; ++i) {
        const uint8_t kind = page.conditionKinds[i];
        if (!(kind & 1)) return true;
        int32_t left = GetVariable(MapSelfVariable(page.conditionValues1[i], eventId, 1000000, 1199999));
        int32_t rv = page.conditionValues2[i];
        int32_t right = rv < 1000000 ? rv : GetVariable(MapSelfVariable(rv, eventId, 1100000, 1199999));
        bool ok;
        switch (kind >> 4) {
        case 0: ok = left > right; break;
        case 1: ok = left >= right; break;
        case 2: ok = left == right; break;
        case 3: ok = left <= right; break;
        case 4: ok = left < right; break;
        case 5: ok = left != right; break;
        case 6: ok = (left & right) == right; break;
        default: ok = false;
        }
        if (!ok) return false;
    }
    return true;
}

void Game_Event::Construct(int32_t mapNumber, const MapEvent& mapEvent) {
    Game_Character::Construct();
    interpreters.clear();
    commands.clear();
    pageCopy = EventPage{};
    mapId = mapNumber;
    source = mapEvent;
    id = mapEvent.id;
    erased = startRequested = 0;
    passThrough = 1;
    activePage = shownPage = -1;
    trigger = 0;
    fadeFrames = fadeLength = -1;
    MoveTo(mapEvent.x, mapEvent.y, 0);
    if (!source.pages.empty()) {
        int32_t p = ChoosePage();
        const EventPage& page = source.pages[size_t(p < 0 ? 0 : p)];
        // Shifted from where the event now stands: a square beyond the
        // map's edge was just brought to the edge.
        if (page.route.flags[4] & 0x40) y = y - 1, fineY = y * 2 * Tile();
        if (page.route.flags[4] & 0x80) x = x - 1, fineX = x * 2 * Tile();
    }
    RefreshPage(0);
}

int32_t Game_Event::ChoosePage() const {
    for (size_t i = source.pages.size(); i-- > 0;)
        if (TestEventPageConditions(source.pages[i], id)) return int32_t(i);
    return -1;
}

void Game_Event::ClearLook() {
    tileGraphic = -1;
    SetGraphic("");
    SetOverlayGraphic("", 0);
    passThrough = 1;
    moveType = 0;
}

void Game_Event::RefreshPage(int flag) {
    int32_t chosen = erased ? -1 : ChoosePage();
    if (GameDataVersion() >= 323 && fadeFrames >= 0) chosen = activePage;
    if (chosen >= int32_t(source.pages.size())) chosen = -1;
    if (chosen == activePage && chosen == shownPage) return;
    const int32_t previousActive = activePage;
    bool activated = false;
    if (flag == 0 && chosen != activePage) {
        if (chosen < 0) {
            activePage = -1, startRequested = 0, shownPage = -1;
            overlayNames.clear();
            ClearLook();
            trigger = 0;
            DropInterpreters();
            commands.clear();
            return;
        }
        pageCopy = source.pages[size_t(chosen)];
        startRequested = 0;
        activePage = chosen;
        activated = true;
    }
    if (chosen != shownPage) {
        shownPage = chosen;
        if (chosen < 0) {
            ClearLook();
        } else {
            const EventPage& page = source.pages[size_t(chosen)];
            const bool keep = page.options.size() >= 4 && page.options[3] != 0 && previousActive != -1;
            ApplyPage(page, keep);
        }
    }
    if (activated) {
        trigger = pageCopy.conditionFlags;
        DropInterpreters();
        commands = pageCopy.commands;
        if (trigger == 2) {
            interpreters.emplace_back();
            interpreters.back().Reset(false);
            interpreters.back().isParallel = 1;
        } else if (trigger == 4) {
            if (!EventRunning()) CheckStandOn();
        } else if (trigger == 1 && !commands.empty() && fadeLength < 0) {
            startRequested = 1;
        }
    }
}

// A page's route is checked when it is taken: its errors name this event,
// whichever event or command caused the refresh, and the location of the
// running event is back in place afterwards.
void Game_Event::ValidateRouteAsThisEvent() {
    Game_EventInterpreter* const interpreter = RunningInterpreter;
    const int eventId = RunningEventId, commonEventId = RunningCommonEventId, line = RunningLine;
    RunningInterpreter = nullptr;
    RunningEventId = id;
    RunningCommonEventId = -1;
    RunningLine = -1;
    ValidateMoveRoute();
    RunningInterpreter = interpreter;
    RunningEventId = eventId;
    RunningCommonEventId = commonEventId;
    RunningLine = line;
}

void Game_Event::ApplyPage(const EventPage& page, bool keep) {
    const MoveRoute& r = page.route;
    const uint8_t bits = r.flags[4];
    tileGraphic = page.graphicNumber;
    if (!AfterLoadRefreshRunning) SetGraphic(page.graphicName);
    walkingAnimation = (bits >> 1) & 1;
    steppingAnimation = bits & 1;
    opacity = page.display[2];
    blendMode = page.display[3];
    moveType = r.flags[0], animationSpeed = r.flags[1], moveSpeed = r.flags[2], moveFrequency = r.flags[3];
    const int16_t pd = page.display[0], pp = page.display[1];
    if (GameDataVersion() >= 317) {
        if (!keep) {
            if (direction != pd) direction = pd, savedDirection = 0, pageDirection = pd;
            else pageDirection = direction;
            if (pattern != pp) pattern = pp;
        } else {
            pageDirection = direction;
        }
        restPattern = pattern;
    } else if (!keep) {
        if (pageDirection != pd) direction = pageDirection = pd, savedDirection = 0;
        if (restPattern != pp) pattern = restPattern = pp;
    }
    if (routeActive) {
        savedRoute = r, savedRouteIndex = 0;
    } else {
        route = r, routeIndex = 0, routeActive = 0;
        ++pageRoutes;
        ValidateRouteAsThisEvent();
    }
    fadeFrames = fadeLength = -1;
    tallFootprint = (bits >> 5) & 1;
    directionFixed = (bits >> 2) & 1;
    passThrough = (bits >> 3) & 1;
    alwaysOnTop = (bits >> 4) & 1;
    options = page.options.empty() ? std::vector<uint8_t>(1, 0) : page.options;
    stepLength = g_CharacterSettings.movementUnit == 1 ? 2 : 1;
}

int32_t Game_Event::TouchWidth() const {
    return activePage >= 0 && pageCopy.options.size() > 1 ? pageCopy.options[1] : 0;
}
int32_t Game_Event::TouchHeight() const {
    return activePage >= 0 && pageCopy.options.size() > 2 ? pageCopy.options[2] : 0;
}

void Game_Event::RequestStart() {
    if (!commands.empty() && fadeLength < 0) startRequested = 1;
}

bool Game_Event::CanBeWalkedOn() const {
    if (ShowsGraphic() && !passThrough) return false;
    return g_MapState.IsPassable(x, y, 0, g_CharacterSettings.movementUnit + 1, false);
}

void Game_Event::CheckStandOn() {
    if (trigger == 4 && !EventRunning()) {
        const Game_Player& p = g_Player;
        const int32_t w = TouchWidth(), h = TouchHeight(), t = p.tallFootprint ? 1 : 0, t2 = tallFootprint ? 0 : t;
        // Measured round a looping map, as the touch of a step is.
        const int32_t dx = ShortestDistance(p.x - x, 2 * g_MapState.GetWidth(), g_MapState.loopX);
        const int32_t dy = ShortestDistance(p.y - y, 2 * g_MapState.GetHeight(), g_MapState.loopY);
        if (dy >= -h - t && dy - t2 <= h && dx >= -w - 1 && dx <= w + 1 && jumpFrames <= 0 && CanBeWalkedOn())
            RequestStart();
    }
    if (trigger == 1 && !commands.empty() && fadeLength < 0) startRequested = 1;
}

void Game_Event::CheckTouchAt(int32_t tx, int32_t ty) {
    if (EventRunning()) return;
    const Game_Player& p = g_Player;
    const int32_t w = TouchWidth(), h = TouchHeight(), t = p.tallFootprint ? 1 : 0;
    // A step across the seam of a looping map probes a square past the
    // map's edge: the player is measured round the map.
    const int32_t dx = ShortestDistance(p.x - tx, 2 * g_MapState.GetWidth(), g_MapState.loopX);
    const int32_t dy = ShortestDistance(p.y - ty, 2 * g_MapState.GetHeight(), g_MapState.loopY);
    if (dy >= -h - t && dy - t <= h && trigger == 4 && dx >= -w - 1 && dx <= w + 1 && jumpFrames <= 0 &&
        !CanBeWalkedOn())
        RequestStart();
}

bool Game_Event::TryStep(int32_t d, bool turnFirst) {
    if (!CanMove(x, y, d) || TouchWidth() != 0 || TouchHeight() != 0)
        CheckTouchAt(x + DirectionDx(d) * stepLength, y + DirectionDy(d) * stepLength);
    return Step(d, turnFirst);
}

void Game_Event::Update() {
    const int32_t n = FrameFactor();
    if (fadeLength >= 0 && !erased) {
        if (fadeFrames <= 0) {
            SetGraphic("");
            tileGraphic = -1;
            overlayNames.clear();
            erased = 1;
            fadeFrames = -1;   // the fade is over: the page goes with it now, not at the next refresh
            RefreshPage(0);
        }
        // The countdown stops at 0: at N = 2 an odd fade would otherwise
        // reach -1, which marks an event that is not being erased, and the
        // main interpreter would start an auto-start event again.
        fadeFrames = std::max(fadeFrames - n, 0);
        opacity = int16_t(int64_t(fadeOpacity) * fadeFrames / (fadeLength ? fadeLength : 1));
    }
    Game_Character::Update();
    if ((g_SystemState.movementDuringEvents || !EventRunning()) &&
        HasStoodItsPeriod()) {
        if (moveType == 1) RunCustomRoute();
        else if (moveType == 2) MoveRandomly();
        else if (moveType == 3) MoveApproach();
    }
    if (pixelMoveTotalX && pixelMoveTotalY)
        CheckTouchAt(pixelMoveTotalX > 0 ? x + 1 : x - 1 + (pixelOffsetX >= 1 ? 1 : 0),
                     pixelMoveTotalY > 0 ? y + 1 : y - 1 + (pixelOffsetY >= 1 ? 1 : 0));
    const int32_t w2 = 2 * g_MapState.GetWidth(), h2 = 2 * g_MapState.GetHeight(), t2 = 2 * Tile();
    // Whole laps at once: a variable may have put the event billions of
    // half tiles away. The fine position moves as far, but by whole laps
    // within the int range where that is too far, so the event stays where
    // it is drawn and goes on gliding toward its square.
    auto wrapInto = [t2](auto& pos, int32_t& fine, int32_t size2) {
        const int64_t to = pos < 0 ? RaiseByLaps(pos, size2, 0) : LowerByLaps(pos, size2, size2 - 1);
        const int64_t lap = int64_t(t2) * size2;
        const int64_t f = fine + (to - pos) * t2;
        fine = int32_t(f < 0 ? RaiseByLaps(f, lap, INT32_MIN) : LowerByLaps(f, lap, INT32_MAX));
        pos = int32_t(to);
    };
    if (g_MapState.loopX && w2 > 0) {
        const uint64_t writes = IndexedX::writes;
        wrapInto(x, fineX, w2);
        g_MapState.RefileAfterMove(*this, writes);
    }
    if (g_MapState.loopY && h2 > 0) {
        // Arrived counts where a pixel offset puts the event.
        const int64_t arrived = int64_t(y) * t2 + 4 * pixelOffsetY;
        if ((y < 0 && fineY <= arrived) || (y >= h2 && fineY >= arrived)) wrapInto(y, fineY, h2);
    }
    CheckStandOn();
    if (!interpreters.empty() && fadeLength < 0) {
        Game_EventInterpreter& in = interpreters.front();
        if (in.IsIdle()) in.Setup(&commands, source.id, -1);
        in.Run();
        g_RetiredRuns.clear();
    }
    pixelMoveTotalX = pixelMoveTotalY = pixelDeltaX = pixelDeltaY = pixelMoving = crossedHalfTile = 0;
}

void Game_Event::MoveRandomly() {
    switch (GetRandom(0) % 6) {
    case 4: StepForward(); break;
    case 5: standingFrames = 0; break;
    default: StepRandomly();
    }
}

void Game_Event::MoveApproach() {
    const Game_Player& p = g_Player;
    int32_t dx = ShortestDistance(x - p.x, 2 * g_MapState.GetWidth(), g_MapState.loopX);
    int32_t dy = ShortestDistance(y - p.y, 2 * g_MapState.GetHeight(), g_MapState.loopY);
    if (std::abs(dx) + std::abs(dy) >= 20) return StepRandomly();
    switch (GetRandom(0) % 6) {
    case 4: StepRandomly(); break;
    case 5: StepForward(); break;
    default: StepTowardPlayer();
    }
}

void Game_Event::StepRandomly() {
    static const int32_t kDirs[8] = {2, 4, 6, 8, 1, 3, 7, 9};
    const int32_t m = g_CharacterSettings.movementDirections;
    if (m == 8 || m == 4) TryStep(kDirs[GetRandom(0) % uint32_t(m)], false);
}

void Game_Event::StepTowardPlayer() { MoveTowardPlayer(); }

void Game_Event::StepForward() {
    if (direction >= 1 && direction <= 9 && direction != 5) TryStep(direction, false);
}

void InstallCharacterHooks() {
    g_MapStateHooks.refreshEventPage = [](Game_Event& e, int flag) { e.RefreshPage(flag); };
    g_MapStateHooks.updateEvent = [](Game_Event& e) { e.Update(); };
}
