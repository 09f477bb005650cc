/*
 * Turns the held direction into steps of the player, lets the followers trail behind, moves the
 * map view along and decides which events a position or a key press starts. Update drives a frame
 * in a fixed order: input step, character motion, followers, view scroll, wrap at the map's seam,
 * move routes, then event checks. Positions x and y count half tiles, while fineX, fineY and the
 * view's displayX, displayY count quarter pixels. A character at rest satisfies fine = position *
 * 2 * tile size + 4 * pixel offset, and the wrapping code uses that equation to tell that a motion
 * has ended.
 */
#include "engine/map/game_player.h"
#include "engine/map/game_event.h"
#include "engine/map/game_map_state.h"
#include "engine/shell/engine_globals.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "engine/state/state_links.h"
#include <algorithm>
#include <cstdint>

namespace {

constexpr PlayerInput kDefaultInput = {
    [] { return 0; }, [] { return 0; }, [] { return false; }, [](int32_t) { return true; }, [] { return true; },
};

int32_t Tile() { return TileSize > 0 ? TileSize : 32; }
bool EventRunning() { return !g_SystemState.mainInterpreter.IsIdle(); }
// The second modulo brings negative values into range, as C++ keeps the sign of the dividend: -1
// with size 40 gives 39. A size of 0 or less returns the value unchanged instead of dividing by
// zero.
int32_t Wrap(int32_t v, int32_t size) { return size <= 0 ? v : ((v % size) + size) % size; }
// Extra reach of an event's active page to each side, in half tiles. An event without an active
// page, or with too short an option list, has none.
int32_t ExtraWidth(const Game_Event& e) {
    return e.activePage >= 0 && e.pageCopy.options.size() > 1 ? e.pageCopy.options[1] : 0;
}
int32_t ExtraHeight(const Game_Event& e) {
    return e.activePage >= 0 && e.pageCopy.options.size() > 2 ? e.pageCopy.options[2] : 0;
}
// How far an event's position lies from a square, round the map on a
// looping axis: a square past the map's edge, or an event near the other
// side of the seam, is measured across the seam.
int32_t AcrossX(int32_t eventX, int32_t x) {
    // With a looping map 20 tiles wide, an event at 39 and a square at 0 differ by 39 but lie one
    // half tile apart, so the result is -1.
    return ShortestDistance(eventX - x, 2 * g_MapState.GetWidth(), g_MapState.loopX);
}
int32_t AcrossY(int32_t eventY, int32_t y) {
    return ShortestDistance(eventY - y, 2 * g_MapState.GetHeight(), g_MapState.loopY);
}

}  // namespace

PlayerInput g_PlayerInput = kDefaultInput;
const PlayerInput& DefaultPlayerInput() { return kDefaultInput; }
Game_Player g_Player;

void Game_Player::Construct() {
    Game_Character::Construct();
    isPlayer = 1;
    wallSliding = 1;
    // Update and the followers' code write options[0] without a size check, so the list must hold
    // at least one entry.
    options.assign(1, uint8_t(g_SystemState.playerShadow));
    loadedShadow = -1;
    moved = singleDirectionMode = 0;
    pendingDirection = 0;
    followers.assign(5, Game_Character());
    for (size_t i = 0; i < followers.size(); ++i) {
        followers[i].passThrough = 1;
        followers[i].isFollower = 1;
        // The five followers take the ids -3 to -7.
        followers[i].id = -3 - int32_t(i);
    }
}

bool Game_Player::CanStep(int32_t sx, int32_t sy, int32_t d) const {
    // The target is wrapped first, so a step over the seam of a looping map is tested on the
    // square where it comes out.
    const int32_t gx = Wrap(sx + DirectionDx(d) * stepLength, 2 * g_MapState.GetWidth());
    const int32_t gy = Wrap(sy + DirectionDy(d) * stepLength, 2 * g_MapState.GetHeight());
    return g_MapState.IsInsideMap(gx, gy, tallFootprint) && CanMove(sx, sy, d);
}

bool Game_Player::TryStep(int32_t d, bool turnFirst) {
    // Below version 326 touching is checked before every step; from 326 on, only when the step is
    // blocked. Step is called in either case. The direction 0 switches off the pixel offset
    // allowances of CheckTouchAt.
    if (GameDataVersion() < 326 || !CanStep(x, y, d))
        CheckTouchAt(x + DirectionDx(d) * stepLength, y + DirectionDy(d) * stepLength, 0);
    return Step(d, turnFirst);
}

void Game_Player::Update(bool control, bool move) {
    const bool wasMoving = IsMoving();
    const int32_t oldX = x, oldY = y;
    const Game_EngineState& es = g_EngineState;
    // Decided once, before the step below begins. The confirm key at the end of the frame uses the
    // same answer, so it still counts in the frame in which a step starts.
    const bool inputAllowed = !IsMoving() && !EventRunning() && !routeActive && !es.windowOpen &&
                              !(es.transitionRunning && (es.transitionHold || es.transferTransition));
    if (control && inputAllowed) {
        const bool turnFirst = !directionFixed;
        const PlayerInput& in = g_PlayerInput;
        if (g_CharacterSettings.movementDirections == 8) {
            const int32_t d = in.heldDirection8();
            if (d == 2 || d == 4 || d == 6 || d == 8) {
                if (in.directionUsable(d)) TryStep(d, turnFirst);
            } else if (d == 1 || d == 3 || d == 7 || d == 9) {
                // Splits a diagonal into its two keys: 7 gives 8 and 4, 3 gives 2 and 6. If one of
                // them is locked the player goes straight along the other; if both are locked it
                // stays.
                const int32_t v = d <= 3 ? 2 : 8, h = (d == 1 || d == 7) ? 4 : 6;
                const bool vOk = in.directionUsable(v), hOk = in.directionUsable(h);
                if (!vOk && hOk) TryStep(h, turnFirst);
                else if (!hOk && vOk) TryStep(v, turnFirst);
                else if (vOk && hOk) {
                    if (GameDataVersion() < 326 || !CanStep(x, y, d))
                        CheckTouchAt(x + DirectionDx(d) * stepLength, y + DirectionDy(d) * stepLength, 0);
                    Step(d, turnFirst);
                }
            }
        } else if (g_CharacterSettings.movementDirections == 4) {
            const int32_t d = in.heldDirection4();
            if ((d == 2 || d == 4 || d == 6 || d == 8) && in.directionUsable(d)) TryStep(d, turnFirst);
        }
    }
    if (move) {
        if (loadedShadow != g_SystemState.playerShadow) options[0] = uint8_t(g_SystemState.playerShadow);
        // Remembers a change of square until the trigger check below uses it, as the motion may
        // take several frames.
        if (x != oldX || y != oldY) moved = 1;
        // Taken before the character update, because the scrolling needs the way covered in this
        // frame.
        const int32_t oldFineX = fineX, oldFineY = fineY;
        Game_Character::Update();
        UpdateFollowerTrail(pixelDeltaX, pixelDeltaY);
        UpdateFollowers();
        const int32_t t = Tile(), w = g_MapState.GetWidth(), h = g_MapState.GetHeight();
        const int32_t w2 = 2 * w, h2 = 2 * h, t2 = 2 * t;
        if (!g_SystemState.scrollLock) {
            // The player's place relative to the view, in 64 bits because positions can be very
            // large. On a looping axis whole map lengths are added to a negative value: the player
            // may have passed the seam while the view has not.
            int64_t px = int64_t(fineX) - g_MapState.displayX, py = int64_t(fineY) - g_MapState.displayY;
            if (g_MapState.loopX && w > 0) px = RaiseByLaps(px, int64_t(4) * t * w, 0);
            if (g_MapState.loopY && h > 0) py = RaiseByLaps(py, int64_t(4) * t * h, 0);
            ScrollAlongPlayer(oldFineX, oldFineY, fineX, fineY, int32_t(std::clamp<int64_t>(px, INT32_MIN, INT32_MAX)),
                              int32_t(std::clamp<int64_t>(py, INT32_MIN, INT32_MAX)));
        }
        // Loop wrap: without the scroll lock the view moves with the player
        // by whole map sizes, so the picture does not jump. A player that
        // stands with a pixel offset has arrived where the offset puts it.
        auto wrapAxis = [&](auto& pos, int32_t& fine, int32_t offset, int32_t& display, int32_t size2, int32_t size) {
            // Wraps only a player that is off the map and has finished its motion; wrapping in
            // mid-step would break the link between the position and its fine value. Example with
            // 20 tiles of 32 pixels: position -1 has fine -64, becomes 39, and the shift of 2560
            // gives fine 2496, which is 39 * 64. The view moves by the same 2560.
            if (size2 <= 0 || (pos >= 0 && pos < size2) || fine != int64_t(pos) * t2 + 4 * offset) return;
            if (g_SystemState.scrollLock) {
                pos = Wrap(pos, size2);
                fine = pos * t2 + 4 * offset;
                return;
            }
            // Whole laps at once: a variable may have put the player billions
            // of half tiles away.
            const int64_t to = pos < 0 ? RaiseByLaps(pos, size2, 0) : LowerByLaps(pos, size2, size2 - 1);
            const int64_t shift = (to - pos) / size2 * (int64_t(4) * t * size);
            pos = int32_t(to);
            fine = int32_t(std::clamp<int64_t>(fine + shift, INT32_MIN, INT32_MAX));
            display = int32_t(std::clamp<int64_t>(display + shift, INT32_MIN, INT32_MAX));
        };
        if (g_MapState.loopX) wrapAxis(x, fineX, pixelOffsetX, g_MapState.displayX, w2, w);
        if (g_MapState.loopY) wrapAxis(y, fineY, pixelOffsetY, g_MapState.displayY, h2, h);
        // Autonomous movement of type 1 waits out its period and, unless movement during events is
        // on, pauses while an event runs. A forced route, below, has neither condition.
        if ((g_SystemState.movementDuringEvents || !EventRunning()) &&
            HasStoodItsPeriod() && moveType == 1)
            RunMoveRoute();
        if (routeActive) RunMoveRoute();
        if (pixelMoveTotalX || pixelMoveTotalY) {
            const int32_t sx = pixelMoveTotalX > 0 ? 1 : pixelMoveTotalX < 0 ? -1 : 0;
            const int32_t sy = pixelMoveTotalY > 0 ? 1 : pixelMoveTotalY < 0 ? -1 : 0;
            // A positive pixel offset means the player already stands partly on the next square.
            // Moving left from there, the square it enters first is x itself, not x - 1; the same
            // holds for moving up.
            const int32_t tx = x + (sx > 0 ? 1 : sx < 0 ? -1 + (pixelOffsetX > 0 ? 1 : 0) : 0);
            const int32_t ty = y + (sy > 0 ? 1 : sy < 0 ? -1 + (pixelOffsetY > 0 ? 1 : 0) : 0);
            static const int32_t kDirection[3][3] = {{7, 8, 9}, {4, 5, 6}, {1, 2, 3}};   // [sy + 1][sx + 1]
            CheckTouchAt(tx, ty, kDirection[sy + 1][sx + 1]);
            FaceAngle(pixelMoveTotalX, pixelMoveTotalY);
        }
        // The mask is indexed by trigger number. Trigger 4 is checked in every frame the player
        // stands or crosses a half tile, trigger 3 only on arrival, so an event with trigger 3
        // does not restart while the player merely stands on it.
        if (!IsMoving() || crossedHalfTile) {
            TriggerMask mask = {false, false, false, false, true};
            if (wasMoving || moved || crossedHalfTile) mask[3] = true, moved = 0;
            CheckTriggersHere(mask);
        }
        // Cleared last, since the touch and trigger checks above still read these values.
        pixelMoving = crossedHalfTile = 0;
        pixelMoveTotalX = pixelMoveTotalY = pixelDeltaX = pixelDeltaY = 0;
    }
    // Runs after the movement, so the checks use the square the player now occupies. Both checks
    // run, whatever the first one finds.
    if (control && inputAllowed && g_PlayerInput.confirmUsable() && g_PlayerInput.confirmPressed()) {
        CheckTriggersHere({true, false, false, false, false});
        CheckTriggersAhead({true, false, false, false, false});
    }
}

void ScrollToEndOfPlayerMotion(Game_MapState& map, const Game_Player& player) {
    if (g_SystemState.scrollLock) return;
    const int64_t t2 = 2 * int64_t(Tile());
    auto fine = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    const int32_t toX = fine(player.x * t2 + 4 * int64_t(player.pixelOffsetX));
    const int32_t toY = fine(player.y * t2 + 4 * int64_t(player.pixelOffsetY));
    // At rest there is no motion left to follow, and the view stays as it is.
    if (toX == player.fineX && toY == player.fineY) return;
    const int32_t w = map.GetWidth(), h = map.GetHeight();
    int64_t px = int64_t(toX) - map.displayX, py = int64_t(toY) - map.displayY;
    if (map.loopX && w > 0) px = RaiseByLaps(px, 2 * t2 * w, 0);
    if (map.loopY && h > 0) py = RaiseByLaps(py, 2 * t2 * h, 0);
    ScrollAlongPlayer(map, player.fineX, player.fineY, toX, toY, fine(px), fine(py));
}

// Requests every matching event, not just the first. Events in mid-jump are passed over.
bool Game_Player::CheckTriggersHere(const TriggerMask& mask) {
    if (EventRunning()) return false;
    const int32_t t = tallFootprint ? 1 : 0;
    bool started = false;
    for (size_t i = 0; i < g_MapState.events.size(); ++i) {
        Game_Event& e = g_MapState.events[i];
        if (e.trigger < 0 || e.trigger > 4 || !mask[size_t(e.trigger)]) continue;
        const int32_t w = ExtraWidth(e), h = ExtraHeight(e), dx = AcrossX(e.x, x), dy = AcrossY(e.y, y);
        // A tall character also covers the half tile above its position. So a tall player reaches
        // an event at dy = -1, and a tall event one half tile below the player, at dy = 1, reaches
        // the player.
        const bool vertical = dy >= -h - t && (dy <= h || (e.tallFootprint && dy <= h + 1));
        // Trigger 4 also answers half a tile to either side, where the two overlap by half.
        const int32_t reach = e.trigger == 4 ? w + 1 : w;
        if (vertical && dx >= -reach && dx <= reach && e.jumpFrames <= 0) {
            e.RequestStart();
            started = true;
        }
    }
    return started;
}

bool Game_Player::CheckTriggersAhead(const TriggerMask& mask) {
    if (EventRunning()) return false;
    const int32_t d = direction, s = stepLength, t = tallFootprint ? 1 : 0;
    // With a positive pixel offset the square ahead on the left is one half tile nearer, as the
    // player has not fully reached x yet.
    int32_t cx = x + DirectionDx(d) * s + ((d == 1 || d == 4 || d == 7) && pixelOffsetX > 0 ? 1 : 0);
    // Facing up, a tall player looks at the square two half tiles above
    // it, whichever its step length: the square whose event blocks its step.
    int32_t cy = y + (d >= 1 && d <= 3 ? s : d >= 7 && d <= 9 ? (t ? -2 : -s) : 0) +
                 (d >= 7 && d <= 9 && pixelOffsetY > 0 ? 1 : 0);
    const int32_t w2 = 2 * g_MapState.GetWidth(), h2 = 2 * g_MapState.GetHeight();
    // The square ahead comes back into a looping map by a whole lap, as
    // every position does.
    if (g_MapState.loopX) cx = cx >= w2 ? cx - w2 : cx < 0 ? cx + w2 : cx;
    if (g_MapState.loopY) cy = cy >= h2 ? cy - h2 : cy < 0 ? cy + h2 : cy;
    // These allowances widen the search across the facing direction: tv for the upper half of a
    // tall player facing sideways, v and u for the extra row or column that a pixel offset makes
    // it overlap.
    const int32_t tv = (d == 4 || d == 5 || d == 6) ? t : 0;
    const int32_t v = (d == 4 || d == 6) && pixelOffsetY > 0 ? 1 : 0, u = (d == 2 || d == 8) && pixelOffsetX > 0 ? 1 : 0;
    auto startAt = [&](int32_t sx, int32_t sy, int32_t tPad, int32_t vPad, int32_t uPad) {
        for (size_t i = 0; i < g_MapState.events.size(); ++i) {
            Game_Event& e = g_MapState.events[i];
            if (e.trigger < 0 || e.trigger > 4 || !mask[size_t(e.trigger)]) continue;
            const int32_t w = ExtraWidth(e), h = ExtraHeight(e), dx = AcrossX(e.x, sx), dy = AcrossY(e.y, sy);
            const bool vertical = dy >= -h - tPad && (dy <= h + vPad || (e.tallFootprint && dy <= h + vPad + 1));
            const bool horizontal = dx >= -w - 1 && dx <= w + 1 + uPad;
            // Stops at the first match in event order, so one key press requests one event here.
            // Events that can be walked on are left to CheckTriggersHere.
            if (vertical && horizontal && e.jumpFrames <= 0 && !e.CanBeWalkedOn()) {
                e.RequestStart();
                return true;
            }
        }
        return false;
    };
    if (startAt(cx, cy, tv, v, u)) return true;
    // Across a counter: the square two half tiles further on.
    if (!g_MapState.IsCounterAt(cx, cy)) return false;
    return startAt(cx + 2 * DirectionDx(d), cy + 2 * DirectionDy(d), 0, 0, 0);
}

// Requests every event with trigger 3 or 4 that stands in the way at the given square. The
// direction only selects the pixel offset allowances, so 0 means a plain square test.
bool Game_Player::CheckTouchAt(int32_t tx, int32_t ty, int32_t d) {
    if (EventRunning()) return false;
    const int32_t t = tallFootprint ? 1 : 0;
    const int32_t v = (d == 4 || d == 6) && pixelOffsetY > 0 ? 1 : 0, u = (d == 2 || d == 8) && pixelOffsetX > 0 ? 1 : 0;
    bool started = false;
    for (size_t i = 0; i < g_MapState.events.size(); ++i) {
        Game_Event& e = g_MapState.events[i];
        if (e.trigger != 3 && e.trigger != 4) continue;
        const int32_t w = ExtraWidth(e), h = ExtraHeight(e), dx = AcrossX(e.x, tx), dy = AcrossY(e.y, ty);
        const bool vertical = dy >= -h - t && (dy <= h + v || (e.tallFootprint && dy <= h + v + 1));
        const bool horizontal = dx >= -w - 1 && dx <= w + 1 + u;
        if (vertical && horizontal && e.jumpFrames <= 0 && !e.CanBeWalkedOn()) {
            e.RequestStart();
            started = true;
        }
    }
    return started;
}

void Game_Player::RecordStep(int32_t d) {
    if (singleDirectionMode) pendingDirection = d;
    else stepHistory.insert(stepHistory.begin(), d);
    stepRecorded = 1;
}

void Game_Player::UpdateFollowerTrail(int32_t dx, int32_t dy) {
    trailMoved = 0;
    // Frames without pixel movement leave no entry, so the followers stop when the player stops.
    if (!dx && !dy) return;
    trailX.insert(trailX.begin(), dx);
    trailY.insert(trailY.begin(), dy);
    trailMoved = 1;
}

void Game_Player::UpdateFollowers() {
    const Game_SystemState& ss = g_SystemState;
    const int32_t spacing = std::max(1, int32_t(ss.followerSpacing));
    const int32_t w2 = 2 * g_MapState.GetWidth(), h2 = 2 * g_MapState.GetHeight(), t2 = 2 * Tile();
    for (size_t k = 0; k < followers.size(); ++k) {
        Game_Character& f = followers[k];
        const size_t i = k + 1;
        if (ss.followersInFormation) f.moveSpeed = moveSpeed;
        const int32_t shadow = k < ss.followerShadows.size() ? ss.followerShadows[k] : -1;
        f.options[0] = uint8_t(shadow == -1 ? ss.playerShadow : shadow < -1 ? 255 : shadow);
        if (ss.followersInFormation) {
            if (stepRecorded) {
                // With a spacing of 2, follower 1 reads entry 2 and follower 5 entry 10. An index
                // past the history gives 0, which means no step.
                const size_t at = i * size_t(spacing);
                const int32_t d = singleDirectionMode ? pendingDirection : at < stepHistory.size() ? stepHistory[at] : 0;
                if (d >= 1 && d <= 9 && d != 5) f.Step(d, true);
            }
            if (trailMoved) {
                int32_t dx = 0, dy = 0;
                // Pixel movement is recorded per frame rather than per step, so the lag is three
                // entries for each step of spacing: follower 2 at spacing 2 reads entry 12.
                const size_t at = i * size_t(std::max(1, 3 * spacing));
                if (singleDirectionMode) {
                    if (trailX.size() >= 2) dx = trailX[0], dy = trailY[0];
                } else if (at < trailX.size() && at < trailY.size()) {
                    dx = trailX[at], dy = trailY[at];
                }
                f.ShiftByPixels(dx, dy);
                f.FaceAngle(dx, dy);
            }
        }
        f.Update();
        // A follower's pixel moves of this frame end with its update.
        f.pixelMoving = f.crossedHalfTile = 0;
        f.pixelMoveTotalX = f.pixelMoveTotalY = f.pixelDeltaX = f.pixelDeltaY = 0;
        // Same rule as for the player: only a follower at rest is wrapped. The view is not
        // touched, as it belongs to the player.
        if (g_MapState.loopX && w2 > 0 && (f.x < 0 || f.x >= w2) && f.fineX == f.x * t2 + 4 * f.pixelOffsetX)
            f.x = Wrap(f.x, w2), f.fineX = f.x * t2 + 4 * f.pixelOffsetX;
        if (g_MapState.loopY && h2 > 0 && (f.y < 0 || f.y >= h2) && f.fineY == f.y * t2 + 4 * f.pixelOffsetY)
            f.y = Wrap(f.y, h2), f.fineY = f.y * t2 + 4 * f.pixelOffsetY;
    }
    // Done after the loop, so each follower reads the same history. One entry in and one out keeps
    // the length that GatherFollowers or a loaded save gave it.
    if (stepRecorded && !singleDirectionMode && !stepHistory.empty()) stepHistory.pop_back();
    // Step-copy mode reads only the newest trail entry; the trail keeps the
    // formation's length there too, or it would grow by an entry every
    // frame of pixel movement for as long as the mode stays on.
    if (trailMoved && trailX.size() > size_t(18 * spacing)) trailX.pop_back(), trailY.pop_back();
    // Marks the step and the pixel movement as used; otherwise the followers would repeat them in
    // the next frame.
    stepRecorded = trailMoved = 0;
}

void Game_Player::GatherFollowers() {
    for (Game_Character& f : followers) {
        // The fine position is copied too, so the followers stand on the player at once instead of
        // gliding there.
        f.x = x, f.y = y, f.fineX = fineX, f.fineY = fineY;
        f.pixelOffsetX = pixelOffsetX, f.pixelOffsetY = pixelOffsetY;
    }
    // Zeros are no direction, so the followers wait on the player until real steps reach their
    // index: with a spacing of 2, follower 1 sets off at the player's third step.
    stepHistory.assign(100, 0);
    trailX.clear(), trailY.clear();
    // A step the player took before the gathering (a route step in the
    // frame of a transfer) is not the followers' to repeat any more: in
    // step-copy mode they would walk off the player at once.
    stepRecorded = 0;
}

void Game_Player::ResetMoveState() {
    if (walkingAnimation || steppingAnimation) pattern = restPattern;
    animationCounter = 0;
    animationTime = 0.0;
    lastStepDirection = -1;
}

void CenterMapDisplayOn(int32_t x, int32_t y) {
    const int32_t t = Tile();
    const int32_t scale = ScreenScale > 0 ? ScreenScale : 1;
    const int32_t sw = ScreenWidth / scale, sh = ScreenHeight / scale;
    const Game_SystemState& s = g_SystemState;
    // In quarter pixels: a half tile is 2 * t, and the added 2 is one more half tile, to the
    // middle of the full tile. Half the screen is 2 * sw. With x = 20, t = 32, sw = 640 and no
    // camera offset the view starts at 1344 - 1280 = 64.
    int32_t sx = (2 * x + 2) * t - 2 * sw - 4 * s.cameraOffsetX;
    int32_t sy = (2 * y + 2) * t - 2 * sh - 4 * s.cameraOffsetY;
    auto limit = [](int32_t v, int32_t tiles, int32_t tile, int32_t screen) {
        // The lower bound is applied last, so a map smaller than the screen, whose upper bound is
        // negative, is shown from 0. The camera offset is already included and cannot push the
        // view past the edge.
        return std::max(0, std::min(v, 4 * (tiles * tile - screen)));
    };
    if (!g_MapState.loopX) sx = limit(sx, g_MapState.GetWidth(), t, sw);
    if (!g_MapState.loopY) sy = limit(sy, g_MapState.GetHeight(), t, sh);
    g_MapState.displayX = sx;
    g_MapState.displayY = sy;
}
