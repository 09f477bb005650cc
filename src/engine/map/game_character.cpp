/*
 * Moves, turns and animates the characters of a map, and says where on the screen each one stands.
 * A step or jump first asks CanMove and then sets x and y, counted in half tiles, at once; fineX
 * and fineY, counted in quarter pixels, follow over the next calls of Update, and the screen
 * positions are read from them. ShiftByPixels moves both together and keeps the rest below a half
 * tile in the pixel offsets. Directions follow a number pad: 2 is down, 4 left, 6 right, 8 up and
 * the odd numbers the diagonals. Steps, jumps and pixel shifts call RefileAfterMove after they
 * change x, because the collision tests look events up by column.
 */
#include "engine/map/game_character.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "data/game_dat.h"
#include "data/text_utils.h"
#include "engine/messages/localize.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/error_report.h"
#include "engine/shell/engine_random.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "engine/state/state_links.h"
#include "engine/state/int_range.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

CharacterSettings g_CharacterSettings;
// Indexed by animationSpeed; the pattern changes once animationTime has passed the entry. All
// characters share this table.
int32_t g_AnimationIntervals[7] = {0, 6, 10, 16, 24, 60, 84};

namespace {

// The table above is scaled in place, so without this flag every update of every character would
// shrink it again.
bool g_IntervalsAdjusted = false;

// Never 0, since it is used as a divisor.
int32_t Tile() { return TileSize > 0 ? TileSize : 32; }
// Brings a position into 0 to size - 1: with a size of 40, -1 becomes 39. A size of 0 or less
// returns the value as it is, which avoids a division by zero.
int32_t Wrap(int32_t v, int32_t size) {
    if (size <= 0) return v;
    v %= size;
    return v < 0 ? v + size : v;
}
// Map sizes in half tiles, the unit of x and y.
int32_t MapW2() { return 2 * g_MapState.GetWidth(); }
int32_t MapH2() { return 2 * g_MapState.GetHeight(); }

}  // namespace

void LoadCharacterSettings(const BasicGameData& data) {
    // Filled apart and assigned in one go at the end, so nothing from earlier data is left in the
    // settings.
    CharacterSettings c;   // the defaults for anything the data lacks
    auto byte = [&](size_t i, int32_t& out) {
        if (i < data.bytes.size()) out = data.bytes[i];
    };
    byte(1, c.characterDirections);
    byte(2, c.movementDirections);
    byte(5, c.shadows);
    byte(7, c.patternCount);
    byte(8, c.movementUnit);
    byte(9, c.tallFootprint);
    byte(34, c.cyclicAnimation);
    for (size_t speed = 0; speed < 7; ++speed)
        for (size_t k = 0; k < 2; ++k) {
            // Two numbers per speed, starting at index 1: speed 3 reads shorts 7 and 8.
            // UpdateMotion takes the first for party members and the second for everyone else.
            const size_t i = 2 * speed + 1 + k;
            if (i < data.shorts.size()) c.speeds[speed][k] = std::max<int32_t>(0, data.shorts[i]);
        }
    g_CharacterSettings = c;
}

// Directions 0 and 5 give no movement on either axis.
int32_t DirectionDx(int32_t d) { return (d == 3 || d == 6 || d == 9) ? 1 : (d == 1 || d == 4 || d == 7) ? -1 : 0; }
int32_t DirectionDy(int32_t d) { return (d >= 1 && d <= 3) ? 1 : (d >= 7 && d <= 9) ? -1 : 0; }

// On a looping map the way across the edge may be shorter: 35 on a lap of 40 becomes -5. An exact
// half, such as 20, keeps its sign. Just one lap each way is tried, so the distance should not be
// longer than that.
int32_t ShortestDistance(int32_t d, int32_t size, bool loops) {
    if (!loops || size <= 0) return d;
    int32_t best = d;
    for (int32_t c : {d - size, d + size})
        if (std::abs(c) < std::abs(best)) best = c;
    return best;
}

void Game_Character::Construct() {
    graphicName.clear();
    id = -2;
    x = y = fineX = fineY = 0;
    tileGraphic = -1;
    opacity = 255, blendMode = 0, direction = 2, pageDirection = 2, graphicKind = 0;
    pattern = g_CharacterSettings.patternCount == 5 ? 2 : 1;
    routeActive = passThrough = isPlayer = 0;
    eightDirectionGraphic = g_CharacterSettings.characterDirections == 8;
    moveType = 0, moveSpeed = 3, animationSpeed = 2, moveFrequency = 6, animationCounter = 0;
    standingFrames = jumpFrames = jumpHalf = routeWait = savedDirection = 0;
    route = MoveRoute{}, savedRoute = MoveRoute{};
    routeIndex = savedRouteIndex = 0;
    walkingAnimation = 1, steppingAnimation = directionFixed = alwaysOnTop = turnedForEvent = 0;
    wallSliding = wallSlidingNow = 0;
    loadedShadow = -1;
    erased = isFollower = stepRecorded = moving = movingOneFrameAgo = movingTwoFramesAgo = 0;
    heightOffset = 0;
    numbers.clear();
    lastStepDirection = pixelMotionGrace = 0;
    options.assign(1, 0);
    stepHistory.clear();
    overlayNames.clear();
    overlaysChanged = animateAsMoving = 0;
    pixelOffsetX = pixelOffsetY = pixelMoving = crossedHalfTile = 0;
    deltaXOneFrameAgo = deltaXTwoFramesAgo = deltaYOneFrameAgo = deltaYTwoFramesAgo = 0;
    pixelMoveTotalX = pixelMoveTotalY = pixelDeltaX = pixelDeltaY = 0;
    trailX.clear(), trailY.clear();
    trailMoved = 0;
    animationTime = 0;
    flashColor = flashFrames = 0, flashLength = 1;
    shakeAmplitudeX = shakeAmplitudeY = shakeSwings = shakeFrames = shakeOffsetX = shakeOffsetY = 0;
    shakeHalfPeriod = 1;
    blinkColor = blinkPeriod = blinkPhase = blinkMode = 0;
    opacityChangeTarget = opacityChangeStart = opacityChangeFrames = opacityChangeLength = 0;
    forcedPattern = 0;
    maskMode = 0;
    // Has to come after erased is cleared, because SetGraphic turns away an erased character that
    // is not in the party.
    SetGraphic("");
    ApplyMovementSettings();
}

void Game_Character::ApplyMovementSettings() {
    tallFootprint = g_CharacterSettings.tallFootprint == 1;
    // In half tiles: a movement unit of 1 makes each step a whole tile, any other a half.
    stepLength = g_CharacterSettings.movementUnit == 1 ? 2 : 1;
    // With a pattern count other than 3 or 5, the base and rest patterns keep the values they had.
    if (g_CharacterSettings.patternCount == 3) basePattern = restPattern = 1;
    if (g_CharacterSettings.patternCount == 5) basePattern = restPattern = 2;
}

bool Game_Character::IsMoving() {
    int32_t t2 = 2 * Tile();
    // A half tile is 2 * Tile() quarter pixels. The pixel offset is taken off first, so a
    // character resting between squares does not count as moving. The result is also stored, for
    // the history that Update keeps.
    moving = fineX - 4 * pixelOffsetX != x * t2 || fineY - 4 * pixelOffsetY != y * t2;
    return moving;
}

// A parabola over the jump, 0 at both ends and negative, which is up, in between. With a tile size
// of 32 div is 5, so a jump with a half length of 10 peaks at (0 - 100) * 3 / 5 = -60 pixels.
int32_t Game_Character::JumpHeight() const {
    // A jump across a looping map may be tens of thousands of squares
    // long: the squares pass the int range, so they are taken in 64 bits
    // and the height is held well inside it for the sums that place it.
    const int64_t j = std::abs(int64_t(jumpFrames) - jumpHalf), l = jumpHalf;
    const int32_t div = 160 / Tile();
    if (!div) return 0;
    return int32_t(std::clamp<int64_t>((j * j - l * l) * 3 / div, INT32_MIN / 2, INT32_MAX / 2));
}

// Gives 0 or a negative number, below which the loop corrections for screen rows do not let a
// position fall.
int32_t ScreenLowerBound() {
    if (g_SystemState.tileRangeMode < 1) return 0;
    const int32_t firstRow = g_EngineState.visibleRange[2];
    if (firstRow == -99999) return 0;
    return std::min(0, 4 * Tile() * (firstRow + 1));
}

namespace {

// Quarter pixels to whole pixels, rounded up on both sides of zero: 5 gives 2 and -5 gives -1.
int32_t CeilQuarter(int64_t q) { return int32_t(q >= 0 ? (q + 3) / 4 : q / 4); }

int32_t ScreenHeightPixels() { return ScreenHeight / (ScreenScale > 0 ? ScreenScale : 1); }

// v moved by whole laps (lap > 0) into the window (last - lap, last].
int64_t IntoLapEndingAt(int64_t v, int64_t lap, int64_t last) {
    // For a lap of 100 ending at 80, a v of 150 gives a remainder of -70, raised to 30, and so the
    // result 50. The correction is needed because % keeps the sign of its left side.
    const int64_t behind = (last - v) % lap;
    return last - (behind < 0 ? behind + lap : behind);
}

} // namespace

int64_t RaiseByLaps(int64_t v, int64_t lap, int64_t low) {
    if (lap <= 0 || v >= low) return v;
    // Finds the number of laps by one rounded-up division instead of a loop: -250 with a lap of
    // 100 and a low of 0 needs 3 laps and gives 50.
    return v + (low - v + lap - 1) / lap * lap;
}

int64_t LowerByLaps(int64_t v, int64_t lap, int64_t high) {
    if (lap <= 0 || v <= high) return v;
    // The mirror of RaiseByLaps: the result is the highest copy that is not above high.
    return v - (v - high + lap - 1) / lap * lap;
}

// Centres one lap on the screen. With a screen of 320, a lap of 200 gives the window from just
// above 60 to 260, and a lap of 640 the one from just above -160 to 480.
int32_t LoopIntoScreenWindow(int32_t v, int32_t lap, int32_t screen) {
    if (lap <= 0) return v;
    return int32_t(IntoLapEndingAt(v, lap, screen + (lap - screen) / 2));
}

int32_t Game_Character::GetScreenX(bool wrap) const {
    const int32_t t = Tile(), w = g_MapState.GetWidth() * t;
    const int32_t screen = ScreenWidth / (ScreenScale > 0 ? ScreenScale : 1);
    // The middle of the character: with a tile size of 32, a fineX of 256 and the view at 0, this
    // is 64 + 16 = 80.
    int32_t sx = CeilQuarter(int64_t(fineX) - g_MapState.displayX) + t / 2;
    if (g_MapState.loopX && w > 0) {
        // On a map narrower than the screen its columns show more than
        // once; the character is drawn on the copy where the view centres
        // it, whichever lap the view's position is counted in.
        if (wrap) sx = LoopIntoScreenWindow(sx, w, screen);
        else if (sx > screen + (w - screen) / 2) sx -= w;
    }
    return sx + shakeOffsetX;
}

int32_t Game_Character::GetScreenY(bool wrap) const {
    const int32_t t = Tile(), h = g_MapState.GetHeight() * t, bound = ScreenLowerBound();
    // The bottom edge of the character's square. JumpHeight is negative during a jump and so
    // raises the sprite.
    const int32_t feet = CeilQuarter(int64_t(fineY) - g_MapState.displayY) + t;
    int32_t sy = JumpHeight() + feet - heightOffset;
    if (g_MapState.loopY && h > 0) {
        // A map lower than the screen shows its rows more than once: the
        // copy is chosen as across, by where the character stands (a jump
        // or a lift does not move it to another copy), and the draw order
        // sorts it there too.
        const int32_t screen = ScreenHeightPixels();
        if (h < screen) {
            if (wrap) sy += LoopIntoScreenWindow(feet, h, screen) - feet;
            else if (sy > screen + (h - screen) / 2) sy -= h;
            return sy + shakeOffsetY;
        }
        if (wrap) sy = int32_t(RaiseByLaps(sy, h, bound));
        // One lap too low is taken back, unless that would put the character at or above the
        // bound.
        if (sy > h) {
            sy -= h;
            if (sy <= bound) sy += h;
        }
    }
    return sy + shakeOffsetY;
}

// The ground line under the character. The jump height and the lift are left out, so the shadow
// drawn there does not rise with them.
int32_t Game_Character::GetScreenBaseY() const {
    const int32_t t = Tile(), h = g_MapState.GetHeight() * t, bound = ScreenLowerBound();
    int32_t sy = CeilQuarter(int64_t(fineY) - g_MapState.displayY) + t;
    if (g_MapState.loopY && h > 0) {
        if (h < ScreenHeightPixels()) return LoopIntoScreenWindow(sy, h, ScreenHeightPixels()) + shakeOffsetY;
        sy = int32_t(RaiseByLaps(sy, h, bound));
        if (sy > h - g_MapState.displayY / 4) sy -= h;
        if (sy <= bound) sy += h;
        if (sy > h) sy -= h;
    }
    return sy + shakeOffsetY;
}

// Returns 0 when the change is refused and -1 when it is taken.
int32_t Game_Character::SetGraphic(const std::string& name) {
    if (erased && !IsPartyMember()) return 0;
    graphicName = name;
    // The end of the name chooses the sheet layout that the sprite loads: "T.png" is kind 1,
    // "TX.png" kind 2 and "$.png" a single image, kind -1. Other names are kind 0.
    graphicKind = 0;
    if (name.find("T.png") != std::string::npos || name.find("T.PNG") != std::string::npos) graphicKind = 1;
    if (name.find("TX.png") != std::string::npos || name.find("TX.PNG") != std::string::npos) graphicKind = 2;
    if (name.find("$.png") != std::string::npos || name.find("$.PNG") != std::string::npos) graphicKind = -1;
    g_EngineState.graphicReload = true;
    return -1;
}

void Game_Character::SetOverlayGraphic(const std::string& name, int32_t slot) {
    if (erased && !IsPartyMember()) return;
    if (slot < 0) {
        // The sprite takes the removal as any other overlay change, or it
        // would go on drawing the old overlays over a new graphic.
        overlayNames.clear();
        overlaysChanged = 1;
        return;
    }
    // Slots count from 1, so a slot of 0 is treated as the first one.
    slot = std::clamp(slot, 1, 5);
    // Slots skipped over become empty names: setting slot 3 first leaves two empty ones before it.
    // The loop at the end trims empty names from the back, so clearing slot 3 again empties the
    // list.
    if (overlayNames.size() < size_t(slot)) overlayNames.resize(size_t(slot));
    overlayNames[size_t(slot - 1)] = name;
    overlaysChanged = 1;
    while (!overlayNames.empty() && overlayNames.back().empty()) overlayNames.pop_back();
}

// --- per-frame update ---

void Game_Character::Update() {
    // The order matters: the position is moved first, then effects and pattern follow from it,
    // then the route may start the next step, and the history is written last. n is the number of
    // frames this update stands for.
    const int32_t n = FrameFactor();
    if (g_CharacterSettings.patternCount == 5 && !g_IntervalsAdjusted) {
        g_IntervalsAdjusted = true;
        // For five patterns the intervals 6, 10, 16, 24, 60 and 84 become 3, 5, 8, 12, 40 and 63.
        for (int i = 1; i <= 4; ++i) g_AnimationIntervals[i] /= 2;
        g_AnimationIntervals[5] = 2 * g_AnimationIntervals[5] / 3;
        g_AnimationIntervals[6] = 3 * g_AnimationIntervals[6] / 4;
    }
    if (jumpFrames > 0) {
        // The glide covers the share of the way left that the frames of
        // this update take of the jump: one frame at 60 frames a second,
        // two at 30, so the jump passes the same points at the same times
        // at both rates instead of lagging and leaping onto its square in
        // the last frame.
        const int32_t t = std::max(0, jumpFrames - n), k = jumpFrames - t, t2 = 2 * Tile();
        jumpFrames = t;
        int64_t tx = int64_t(x) * t2 + 4 * pixelOffsetX, ty = int64_t(y) * t2 + 4 * pixelOffsetY;
        // With 20 frames left and n = 1 the weights are 19 and 1, so a twentieth of the remaining
        // way is covered. In the last frame t is 0 and the position lands exactly on the target.
        fineX = int32_t((int64_t(fineX) * t + tx * k) / (t + k));
        fineY = int32_t((int64_t(fineY) * t + ty * k) / (t + k));
    } else if (IsMoving() || pixelMoving) {
        UpdateMotion();
    } else {
        UpdateStanding();
    }
    if (flashFrames > 0) --flashFrames;
    if (blinkPeriod > 0) {
        // A cycle of two periods may pass the int range.
        if (blinkMode == 0) blinkPhase = int32_t((int64_t(blinkPhase) + 1) % (2 * int64_t(blinkPeriod)));
        else if (blinkMode == 1) blinkPhase = int32_t((int64_t(blinkPhase) + 1) % blinkPeriod);
    }
    UpdateShake();
    if (opacityChangeFrames > 0) --opacityChangeFrames;
    Animate();
    // The route goes on in the first update that finds the wait used up, not in the one that uses
    // it up. The player's own route is left out here.
    if (routeWait > 0) routeWait -= n;
    else if (!isPlayer && routeActive) RunMoveRoute();
    // The older entry is copied first, or both would end up holding the newest value.
    movingTwoFramesAgo = movingOneFrameAgo;
    movingOneFrameAgo = moving;
    deltaXTwoFramesAgo = deltaXOneFrameAgo;
    deltaYTwoFramesAgo = deltaYOneFrameAgo;
    deltaXOneFrameAgo = pixelDeltaX;
    deltaYOneFrameAgo = pixelDeltaY;
    if (GameDataVersion() >= 331) {
        // Set to 4 by an update with pixel movement and counted down afterwards. Animate waits
        // that much longer before it returns to the rest pattern, so small pauses between shifts
        // do not stop the walk.
        pixelMotionGrace = std::max(0, pixelMotionGrace - 1);
        if (pixelDeltaX || pixelDeltaY) pixelMotionGrace = 4;
    }
}

// One swing of the character's shake: the amplitude rises over the first
// half period and falls over the second; odd swings go one way, even ones
// the other.
void Game_Character::UpdateShake() {
    if (shakeSwings > 0) {
        const int64_t h = std::max(1, shakeHalfPeriod), o = shakeFrames;
        // shakeFrames counts down from 2 * h. With an amplitude of 8 and h = 4, the values at 8, 4
        // and 2 frames left are 0, 8 and 4.
        auto current = [&](int64_t a) { return int32_t(o < h ? a * o / h : a - a * (o - h) / h); };
        const int32_t sign = (shakeSwings & 1) ? 1 : -1;
        shakeOffsetX = sign * current(shakeAmplitudeX);
        shakeOffsetY = sign * current(shakeAmplitudeY);
        if (--shakeFrames <= 0) {
            // A count of 100000 or more shakes without end: 100001 goes down to 100000 and from
            // there up again, so the direction still alternates.
            if (shakeSwings >= 100000 && shakeSwings % 2 == 0) ++shakeSwings;
            else --shakeSwings;
            shakeFrames = int32_t(2 * h);
        }
    } else {
        shakeOffsetX = shakeOffsetY = 0;
    }
}

void Game_Character::UpdateMotion() {
    const int32_t n = FrameFactor(), t2 = 2 * Tile();
    // A speed of 0 in the basic data's table moves one quarter pixel a
    // frame, as a diagonal axis does: at no speed at all a character that
    // stepped would stay between its squares for good, and the player's
    // keys, its routes and every event waiting for them with it.
    int32_t v = std::max(1, g_CharacterSettings.speeds[std::clamp<int>(moveSpeed, 0, 6)][IsPartyMember() ? 0 : 1]);
    // The way for this update, in quarter pixels.
    int32_t e = v * n;
    int32_t px = g_SystemState.diagonalSpeedX, py = g_SystemState.diagonalSpeedY;
    // A variable may set a square billions of half tiles away: its fine
    // position is taken in 64 bits and held at the end of the int range.
    const int32_t tx = SaturateToInt(int64_t(x) * t2 + 4 * pixelOffsetX);
    const int32_t ty = SaturateToInt(int64_t(y) * t2 + 4 * pixelOffsetY);
    // An axis that moves alone takes the full e. While the other axis still has a way to go, it
    // takes its percentage: with e = 16 and py = 70 that is 11. At least 1 is moved, and the limit
    // at the target keeps it from being overshot.
    if (fineY < ty) fineY = fineX == tx ? std::min(fineY + e, ty) : std::min(fineY + std::max(1, e * py / 100), ty);
    if (tx < fineX) fineX = fineY == ty ? std::max(tx, fineX - e) : std::max(tx, fineX - std::max(1, e * px / 100));
    bool skipUp = false;
    if (fineX < tx) {
        if (fineY == ty) fineX = std::min(fineX + e, tx), skipUp = true;
        else fineX = std::min(tx, fineX + std::max(1, e * px / 100));
    }
    if (!skipUp && ty < fineY)
        fineY = fineX == tx ? std::max(ty, fineY - e) : std::max(ty, fineY - std::max(1, e * py / 100));
    if (int64_t(x) * t2 < int64_t(fineX) - 4 * pixelOffsetX && int64_t(y) * t2 == int64_t(fineY) - 4 * pixelOffsetY)
        wallSlidingNow = 0;
    // Counting starts in the very update that arrives, so the count is n at that point; Animate
    // allows for this.
    if (fineX == tx && fineY == ty) standingFrames += n;
    if (walkingAnimation) animationTime += n;
    else if (steppingAnimation) animationTime += 0.75 * n;
}

// While the character stands, the animation time also runs if the pattern is not the rest pattern.
// Without that, Animate would not get as far as putting it back.
void Game_Character::UpdateStanding() {
    const int32_t n = FrameFactor();
    if (animateAsMoving == 1 && walkingAnimation) animationTime += n;
    else if (steppingAnimation) animationTime += 0.75 * n;
    else if (pattern != restPattern) animationTime += n;
    standingFrames += n;
}

void Game_Character::Animate() {
    const int32_t n = FrameFactor();
    if (animationTime <= g_AnimationIntervals[std::clamp<int>(animationSpeed, 0, 6)]) return;
    const int32_t count = g_CharacterSettings.patternCount;
    // A character that has just arrived has standingFrames equal to n and passes this test, so
    // steps taken one after another keep their walk instead of falling back to the rest pattern
    // between squares.
    if (!steppingAnimation && standingFrames > pixelMotionGrace + n && animateAsMoving == 0) {
        pattern = restPattern;
        animationCounter = 0;
    } else if (g_CharacterSettings.cyclicAnimation && count > 0) {
        animationCounter = int16_t((animationCounter + 1) % count);
        // With three patterns and a base of 1 the order is 2, 0, 1.
        pattern = int16_t((basePattern + animationCounter) % count);
    } else if (count == 3) {
        animationCounter = int16_t((animationCounter + 1) % 4);
        // Swings out and back around the base of 1: 2, 1, 0, 1.
        pattern = int16_t(animationCounter <= 1 ? basePattern + animationCounter : basePattern - animationCounter + 2);
    } else if (count == 5) {
        animationCounter = int16_t((animationCounter + 1) % 8);
        // The same swing over five patterns with a base of 2: 3, 4, 3, 2, 1, 0, 1, 2.
        pattern = int16_t(animationCounter <= 4 ? basePattern + 2 - std::abs(2 - animationCounter)
                                                : basePattern - 2 + std::abs(6 - animationCounter));
    }
    animationTime = 0;
}

// --- movement ---

bool Game_Character::CanMoveRound(int32_t sx, int32_t sy, int32_t d) const {
    const Game_MapState& map = g_MapState;
    // Tests one step from (sx, sy), in the order map edge, passability, events, player. With
    // direction 0 the target is the start square itself, which is how Jump tests its landing.
    const int32_t s = stepLength, w2 = MapW2(), h2 = MapH2();
    int32_t gx = sx + DirectionDx(d) * s;
    int32_t gy = sy + ((d >= 1 && d <= 3) ? s : (d >= 7 && d <= 13) ? -s : 0);
    // A character is two half tiles wide, so the last column it may stand in is w2 - 2: on a map
    // of 20 tiles 38 is allowed and 39 is not.
    if (!map.loopX && (gx < 0 || gx >= w2 - 1)) return false;
    if (!map.loopY && (gy < (tallFootprint ? -1 : 0) || gy >= h2 - 1)) return false;
    if (map.loopX) gx = Wrap(gx, w2);
    if (map.loopY) gy = Wrap(gy, h2);
    // Comes after the edge tests: passing through ignores ground and characters, but does not lead
    // off the map.
    if (passThrough) return true;
    // Both squares must agree: the one left in direction d, and the one entered from the opposite
    // side, 10 - d. A step right (6) is tested there as 4.
    if (!map.IsPassable(sx, sy, d, s, tallFootprint) || !map.IsPassable(gx, gy, 10 - d, s, tallFootprint))
        return false;
    // Every step of every moving character scans the whole event list: the
    // squares it compares with are wrapped once here, and a position that
    // lies on the map already (nearly all) needs no remainder.
    auto wrapped = [](int32_t v, int32_t size) { return uint32_t(v) < uint32_t(size) ? v : Wrap(v, size); };
    // An event two half tiles wide overlaps this character when it stands in the same column or in
    // one next to it.
    const int32_t left = Wrap(gx - 1, w2), centre = Wrap(gx, w2), right = Wrap(gx + 1, w2);
    const int32_t row = Wrap(gy, h2), rowBelow = Wrap(gy + 1, h2), rowAbove = Wrap(gy - 1, h2);
    const bool reachesRowAbove = s == 2 && tallFootprint;
    auto overlapsX = [&](int32_t ex) {
        ex = wrapped(ex, w2);
        return ex == left || ex == centre || ex == right;
    };
    const bool partyMember = IsPartyMember();
    auto blocks = [&](const Game_Event& e) {
        if (e.passThrough || !overlapsX(e.x)) return false;
        // Party members walk through events that show no graphic. For anyone else such an event
        // still blocks, and just the character itself is left out.
        if (partyMember ? !e.ShowsGraphic() : e.id == id) return false;
        const int32_t ey = wrapped(e.y, h2);
        return e.tallFootprint ? (ey == row || ey == rowBelow || (reachesRowAbove && ey == rowAbove)) : ey == row;
    };
    // Only the events filed under the three columns can overlap; the index
    // is read before the loops, and nothing the probe does changes the list.
    if (const EventIndex* ix = map.IndexedEvents()) {
        const std::vector<uint32_t>* seen[3] = {};
        int n = 0;
        for (int32_t column : {left, centre, right}) {
            const std::vector<uint32_t>* bucket = &ix->Bucket(column);
            // On a very narrow map the three columns may lead to the same bucket, which then needs
            // just one pass.
            if (std::find(seen, seen + n, bucket) != seen + n) continue;
            seen[n++] = bucket;
            for (uint32_t i : *bucket)
                if (blocks(map.events[i])) return false;
        }
    } else {
        for (const Game_Event& e : map.events)
            if (blocks(e)) return false;
    }
    // The player blocks other characters only while visible and solid. The followers are not
    // tested here.
    if (!isPlayer) {
        const Game_Player& p = g_Player;
        if (!p.passThrough && p.ShowsGraphic() && overlapsX(p.x) &&
            (Wrap(p.y, h2) == Wrap(gy, h2) || (p.tallFootprint && Wrap(gy, h2) == Wrap(p.y - 1, h2))))
            return false;
    }
    return true;
}

bool Game_Character::CanMove(int32_t sx, int32_t sy, int32_t d) const {
    if (!CanMoveRound(sx, sy, d)) return false;
    // A tall character that moves by half tiles must also find the way free one half tile higher
    // up.
    if (stepLength == 1 && tallFootprint) return CanMoveRound(sx, sy - 1, d);
    return true;
}

// Tests a single half-tile point, not a whole character. Events that can be passed through or show
// no graphic do not count.
bool IsEventFreeAt(int32_t px, int32_t py) {
    const int32_t w2 = MapW2(), h2 = MapH2();
    auto covers = [&](const Game_Event& e) {
        if (e.passThrough || !e.ShowsGraphic()) return false;
        bool inX = Wrap(px, w2) == Wrap(e.x, w2) || Wrap(px, w2) == Wrap(e.x + 1, w2);
        bool inY = Wrap(py, h2) == Wrap(e.y, h2) || (e.tallFootprint && Wrap(py, h2) == Wrap(e.y + 1, h2));
        return inX && inY;
    };
    // An event covers its own column and the next: only those filed under
    // the point's column and the one before it can cover the point.
    if (const EventIndex* ix = g_MapState.IndexedEvents()) {
        const int32_t column = Wrap(px, w2);
        const std::vector<uint32_t>& here = ix->Bucket(column);
        const std::vector<uint32_t>& before = ix->Bucket(column == 0 ? w2 - 1 : column - 1);
        for (const std::vector<uint32_t>* bucket : {&here, &before}) {
            for (uint32_t i : *bucket)
                if (covers(g_MapState.events[i])) return false;
            if (&before == &here) break;
        }
        return true;
    }
    for (const Game_Event& e : g_MapState.events)
        if (covers(e)) return false;
    return true;
}

// With halfTiles 0 the position is given in tiles and doubled, so 5 becomes x = 10; with 1 it is
// in half tiles already and stays 5.
void Game_Character::MoveTo(int32_t nx, int32_t ny, int32_t halfTiles) {
    const int32_t f = halfTiles + 1, w = g_MapState.GetWidth(), h = g_MapState.GetHeight();
    if (w >= 1 && h >= 1 && (nx / f >= w || ny / f >= h)) {
        ReportError(true,
                    FormatText(LocalizeText("エラー：キャラクター%dをマップ外[X%d Y%d](Map%d)に場所移動させようとしました"), id,
                               nx, ny, g_MapState.mapId),
                    FormatText(LocalizeText("強制的にマップ内におさめます、このマップ最大位置は[%d,%d]です"), w - 1, h - 1),
                    GetEventLocationText());
        // Held at the last tile: on a map 20 wide, 25 in tiles becomes 19, and 45 in half tiles
        // becomes 38.
        nx = std::min(nx, (w - 1) * f);
        ny = std::min(ny, (h - 1) * f);
    }
    if (w >= 1) nx = (nx % (2 * w)) * (2 - halfTiles);
    if (h >= 1) ny = (ny % (2 * h)) * (2 - halfTiles);
    x = nx, y = ny;
    pixelOffsetX = pixelOffsetY = savedDirection = 0;
    // The fine position is set along with the square, so the character appears there without
    // gliding.
    fineX = x * 2 * Tile();
    fineY = y * 2 * Tile();
}

// Only the square changes here; the fine position stays behind, and that gap is what UpdateMotion
// closes. The write count has to be read before x is changed, because RefileAfterMove is given the
// count from before the move.
void Game_Character::Advance(int32_t d) {
    const uint64_t writes = IndexedX::writes;
    x += DirectionDx(d) * stepLength;
    g_MapState.RefileAfterMove(*this, writes);
    y += DirectionDy(d) * stepLength;
    standingFrames = 0;
    lastStepDirection = d;
    if (isPlayer) RecordStep(d);
}

// Directions other than the eight on the number pad take no step and return false.
bool Game_Character::Step(int32_t d, bool turnFirst) {
    if (d == 2 || d == 4 || d == 6 || d == 8) return StepStraight(d, turnFirst);
    if (d == 1 || d == 3 || d == 7 || d == 9) return StepDiagonal(d, turnFirst);
    return false;
}

bool Game_Character::StepStraight(int32_t d, bool turnFirst) {
    // With turnFirst the character faces the way even if the step then turns out to be blocked.
    if (turnFirst && !directionFixed) direction = int16_t(d), standingFrames = 0;
    if (!CanMove(x, y, d)) {
        // Pixel offsets point right and down. Against an obstacle to the left or above, dropping
        // the offset moves the character flush against it.
        if (d == 4) pixelOffsetX = 0;
        if (d == 8) pixelOffsetY = 0;
        return false;
    }
    if (!directionFixed) direction = int16_t(d);
    Advance(d);
    // With an offset left over, the character reaches into the next square as well. If that one is
    // blocked, the offset has to go, or the character would stand partly inside the obstacle.
    if (d == 2 && pixelOffsetY > 0 && !CanMove(x, y, 2)) pixelOffsetY = 0;
    if (d == 6 && pixelOffsetX > 0 && !CanMove(x, y, 6)) pixelOffsetX = 0;
    return true;
}

bool Game_Character::StepDiagonal(int32_t d, bool turnFirst) {
    const int32_t v = d <= 3 ? 2 : 8, h = (d == 1 || d == 7) ? 4 : 6, s = stepLength;
    if (turnFirst) FaceDiagonal(d);
    int32_t vx = x, vy = y + DirectionDy(v) * s, hx = x + DirectionDx(h) * s, hy = y;
    int32_t taken = 0;
    // Both ways round the corner must be free, first vertical and first horizontal, so a diagonal
    // step does not cut past a blocked square.
    if (CanMove(x, y, v) && CanMove(vx, vy, h) && CanMove(x, y, h) && CanMove(hx, hy, v)) {
        taken = d;
    } else {
        bool sliding = wallSliding || wallSlidingNow;
        // Along a wall one axis of the step is taken alone. Vertical comes first unless the last
        // step was vertical, so the two axes alternate where both are open.
        if (sliding && lastStepDirection != v && CanMove(x, y, v)) taken = v;
        else if (sliding && CanMove(x, y, h)) taken = h;
        else if (sliding && CanMove(x, y, v)) taken = v;
        else return false;
    }
    lastStepDirection = taken;
    // Faces the direction asked for, even if the step only slides along one axis.
    FaceDiagonal(d);
    const uint64_t writes = IndexedX::writes;
    x += DirectionDx(taken) * s;
    g_MapState.RefileAfterMove(*this, writes);
    y += DirectionDy(taken) * s;
    standingFrames = 0;
    lastStepDirection = taken;
    if (isPlayer) RecordStep(taken);
    if (d != 3) {
        if (taken == v) pixelOffsetX = 0;
        if (taken == h) pixelOffsetY = 0;
    }
    if ((d == 1 || d == 3) && (taken == d || taken == 2) && pixelOffsetY > 0 && !CanMove(x, y, 2)) pixelOffsetY = 0;
    if ((d == 3 || d == 9) && (taken == d || taken == 6) && pixelOffsetX > 0 && !CanMove(x, y, 6)) pixelOffsetX = 0;
    return true;
}

bool Game_Character::StepBackward() {
    // The opposite direction, 10 - d; 0 and 5 have none, and the method then returns false.
    static const int32_t kBack[10] = {0, 9, 8, 7, 6, 0, 4, 3, 2, 1};
    int32_t d = direction >= 0 && direction <= 9 ? kBack[direction] : 0;
    if (!d) return false;
    uint8_t fixed = directionFixed;
    // Keeps the step from turning the character round. The old value is put back whether or not
    // the step succeeded.
    directionFixed = 1;
    bool ok = Step(d, false);
    directionFixed = fixed;
    return ok;
}

bool Game_Character::Jump(int32_t dx, int32_t dy) {
    // The distance is given in steps, so it is turned into half tiles first.
    dx *= stepLength, dy *= stepLength;
    if ((dx || dy) && !directionFixed) {
        standingFrames = 0;
        direction = int16_t(std::abs(dx) <= std::abs(dy) ? (dy < 0 ? 8 : 2) : (dx < 0 ? 4 : 6));
    }
    // Only the landing place is tested, so a jump passes over obstacles. A jump on the spot is not
    // tested at all.
    if ((dx || dy) && !CanMove(x + dx, y + dy, 0)) return false;
    if (walkingAnimation || steppingAnimation) pattern = restPattern;
    animationTime = 0;
    savedDirection = 0;
    const uint64_t writes = IndexedX::writes;
    x += dx, y += dy;
    g_MapState.RefileAfterMove(*this, writes);
    standingFrames = 0;
    // Longer jumps take more frames and faster characters fewer: 4 half tiles at speed 3 give (4 -
    // 3 + 15) / 2 = 8, so a jump of 16 frames.
    int32_t l = (int32_t(std::sqrt(double(dx) * dx + double(dy) * dy)) - moveSpeed + 15) / 2;
    jumpHalf = l;
    jumpFrames = 2 * l;
    return true;
}

void Game_Character::Face(int32_t d) {
    if (directionFixed) return;
    // Turning to a new direction starts the standing time again; facing the same way leaves it
    // running.
    if (direction != d) standingFrames = 0;
    direction = int16_t(d);
}

// A sheet with four directions has to show a diagonal as a straight one. It shows the vertical
// part, unless the character is looking the opposite way sideways: for down-left (1) that is left
// when it faces right, and otherwise down.
void Game_Character::FaceDiagonal(int32_t d) {
    if (eightDirectionGraphic) return Face(d);
    switch (d) {
    case 1: return Face(direction == 6 ? 4 : 2);
    case 7: return Face(direction == 6 ? 4 : 8);
    case 9: return Face(direction == 4 ? 6 : 8);
    case 3: return Face(direction == 4 ? 6 : 2);
    }
}

void Game_Character::TurnRight() {
    if (eightDirectionGraphic) {
        // Clockwise in eighths: 8, 9, 6, 3, 2, 1, 4, 7 and back to 8.
        static const int32_t kNext[10] = {0, 4, 1, 2, 7, 0, 3, 8, 9, 6};
        int32_t d = direction >= 0 && direction <= 9 ? kNext[direction] : 0;
        if (d == 1 || d == 3 || d == 7 || d == 9) FaceDiagonal(d);
        else if (d) Face(d);
        return;
    }
    // Clockwise in quarters: 8, 6, 2, 4. The zeros under diagonal directions mean no turn.
    static const int32_t kNext4[10] = {0, 0, 4, 0, 8, 0, 2, 0, 6, 0};
    if (direction >= 0 && direction <= 9 && kNext4[direction]) Face(kNext4[direction]);
}

void Game_Character::TurnLeft() {
    if (eightDirectionGraphic) {
        // The same circles as in TurnRight, run the other way.
        static const int32_t kPrev[10] = {0, 2, 3, 6, 1, 0, 9, 4, 7, 8};
        int32_t d = direction >= 0 && direction <= 9 ? kPrev[direction] : 0;
        if (d == 1 || d == 3 || d == 7 || d == 9) FaceDiagonal(d);
        else if (d) Face(d);
        return;
    }
    static const int32_t kPrev4[10] = {0, 0, 6, 0, 2, 0, 8, 0, 4, 0};
    if (direction >= 0 && direction <= 9 && kPrev4[direction]) Face(kPrev4[direction]);
}

void Game_Character::TurnRightOrLeft() {
    if (GetRandom(0) & 1) TurnLeft();
    else TurnRight();
}

void Game_Character::FaceRandomDirection() {
    const int32_t m = g_CharacterSettings.movementDirections;
    // The straight directions come first, so the remainder by 4 stays among them and the remainder
    // by 8 reaches the diagonals too.
    static const int32_t kFace[8] = {8, 6, 4, 2, 1, 3, 7, 9};
    if (m != 8 && m != 4) return;
    const int32_t d = kFace[GetRandom(0) % uint32_t(m)];
    if (d == 1 || d == 3 || d == 7 || d == 9) FaceDiagonal(d);
    else Face(d);
}

void Game_Character::FaceAngle(int32_t dx, int32_t dy) {
    if (!dx && !dy) return;
    const double a = std::atan2(double(dx), -double(dy));
    // The angle runs clockwise from up, in tenths of a degree, and half a sector is added for
    // rounding. Straight right is 900, and (900 + 225) / 450 = 2, which the table turns into 6.
    // Sectors 0 and 8 are both up.
    const int32_t s = (int32_t(std::trunc(a * 1800.0 / 3.1415926535 + 3600.0)) % 3600 + 225) / 450;
    if (eightDirectionGraphic) {
        static const int32_t kSector[9] = {8, 9, 6, 3, 2, 1, 4, 7, 8};
        const int32_t d = kSector[s];
        if (d == 1 || d == 3 || d == 7 || d == 9) FaceDiagonal(d);
        else Face(d);
    } else if (GameDataVersion() >= 331) {
        // Four directions: the three lower sectors all face down, and the upper ones all face up.
        // With older game data such a character does not turn.
        Face(s == 2 ? 6 : (s >= 3 && s <= 5) ? 2 : s == 6 ? 4 : 8);
    }
}

void Game_Character::ShiftByPixels(int32_t dx, int32_t dy) {
    // Adds up what was asked for, while pixelDeltaX and pixelDeltaY below add up what was really
    // covered.
    pixelMoveTotalX = SaturateToInt(int64_t(pixelMoveTotalX) + dx);
    pixelMoveTotalY = SaturateToInt(int64_t(pixelMoveTotalY) + dy);
    if (dx || dy) pixelMoving = 1;
    // Pixels in a half tile; the offsets are the remainder below this.
    const int32_t g = std::max(1, Tile() / 2);
    // One lap of the map at most: a longer request would probe every half
    // tile it passes on a looping map.
    const int32_t lapX = (MapW2() + 1) * g, lapY = (MapH2() + 1) * g;
    dx = std::clamp(dx, -lapX, lapX);
    dy = std::clamp(dy, -lapY, lapY);
    const int32_t savedStep = stepLength, oldFineX = fineX, oldFineY = fineY;
    // The probes must go by half tiles, whatever the character's usual step is. The old length is
    // put back after both axes are done.
    stepLength = 1;
    // The forward and backward moves of one axis; `pos`, `offset`, `fine`
    // are that axis's members, (fwd, back) its directions, `side` the probe
    // across the other axis when that axis has an offset.
    auto forward = [&](int32_t d, auto& pos, int32_t& offset, int32_t& fine, int32_t dir, int32_t otherOffset,
                       int32_t sideDir, int32_t sideX, int32_t sideY) {
        for (;;) {
            // An offset on the other axis makes the character cover one more row or column, so
            // that side has to be free too.
            if (!CanMove(x, y, dir) || (otherOffset > 0 && !CanMove(x + sideX, y + sideY, sideDir))) {
                // Blocked: the offset is given up, which leaves the character exactly on its
                // square.
                fine -= 4 * offset;
                offset = 0;
                return;
            }
            if (d + offset < g) {
                offset += d;
                fine += 4 * d;
                return;
            }
            // Crosses into the next half tile and carries the rest on. With g = 16, an offset of
            // 10 and a shift of 10, the square goes up by 1 and d becomes -6; the next round
            // leaves an offset of 4. The fine position changes by 64 - 24 = 40 quarter pixels,
            // which is the 10 asked for.
            const uint64_t writes = IndexedX::writes;
            ++pos;
            g_MapState.RefileAfterMove(*this, writes);
            crossedHalfTile = 1;
            fine += 4 * g;
            if (d == g) return;
            d -= g;
        }
    };
    auto backward = [&](int32_t d, auto& pos, int32_t& offset, int32_t& fine, int32_t dir, int32_t otherOffset,
                        int32_t sideDir, int32_t sideX, int32_t sideY) {
        while (d != 0) {
            if (!CanMove(x, y, dir) || (otherOffset > 0 && !CanMove(x + sideX, y + sideY, sideDir))) {
                // Blocked on the way back: the offset can still be used up, but no more. With an
                // offset of 5 and a shift of -8, the character moves by -5.
                const int32_t m = std::max(d, -offset);
                fine += 4 * m;
                offset += m;
                return;
            }
            if (d + offset >= 0) {
                offset += d;
                fine += 4 * d;
                return;
            }
            // With g = 16, an offset of 3 and a shift of -5, the square goes down by 1 and d
            // becomes 11, so the offset ends at 14. The fine position changes by -64 + 44 = -20
            // quarter pixels.
            const uint64_t writes = IndexedX::writes;
            --pos;
            g_MapState.RefileAfterMove(*this, writes);
            crossedHalfTile = 1;
            fine -= 4 * g;
            d += g;
        }
    };
    // The axes are moved one after the other, so the vertical probes start from the new column.
    if (dx > 0) forward(dx, x, pixelOffsetX, fineX, 6, pixelOffsetY, 2, 1, 0);
    else if (dx < 0) backward(dx, x, pixelOffsetX, fineX, 4, pixelOffsetY, 2, -1, 0);
    if (dy > 0) forward(dy, y, pixelOffsetY, fineY, 2, pixelOffsetX, 6, 0, 1);
    else if (dy < 0) backward(dy, y, pixelOffsetY, fineY, 8, pixelOffsetX, 6, 0, -1);
    pixelDeltaX += (fineX - oldFineX) / 4;
    pixelDeltaY += (fineY - oldFineY) / 4;
    stepLength = savedStep;
    if (isPlayer && !g_SystemState.scrollLock) {
        const int32_t t = Tile();
        // The player's place in the view, in pixels; on a looping map it is raised by whole laps
        // until it is not negative.
        int32_t px = fineX / 4 - g_MapState.displayX / 4, py = fineY / 4 - g_MapState.displayY / 4;
        if (g_MapState.loopX && g_MapState.GetWidth() > 0)
            px = int32_t(RaiseByLaps(px, int64_t(g_MapState.GetWidth()) * t, 0));
        if (g_MapState.loopY && g_MapState.GetHeight() > 0)
            py = int32_t(RaiseByLaps(py, int64_t(g_MapState.GetHeight()) * t, 0));
        ScrollAlongPlayer(oldFineX, oldFineY, fineX, fineY, 4 * px, 4 * py);
    }
}

void ScrollAlongPlayer(int32_t oldX, int32_t oldY, int32_t newX, int32_t newY, int32_t px, int32_t py) {
    ScrollAlongPlayer(g_MapState, oldX, oldY, newX, newY, px, py);
}

void ScrollAlongPlayer(Game_MapState& map, int32_t oldX, int32_t oldY, int32_t newX, int32_t newY, int32_t px,
                       int32_t py) {
    const int32_t t = Tile(), scale = ScreenScale > 0 ? ScreenScale : 1;
    const int32_t sw = ScreenWidth / scale, sh = ScreenHeight / scale;
    const int32_t ox = g_SystemState.cameraOffsetX, oy = g_SystemState.cameraOffsetY;
    // The centre position in quarter pixels. With a screen width of 320, a tile size of 32 and no
    // camera offset it is 2 * 288 = 576, or 144 pixels.
    const int32_t cx = 2 * (sw + 2 * ox - t), cy = 2 * (sh + 2 * oy - t);
    // A looping map smaller than the screen shows the player more than once,
    // and the offset the callers raise above 0 may count a copy other than
    // the one the view centres (scrolling left or up wraps the view's
    // position into the map), so the player seemed to stand on the wrong
    // side of the centre and the view stopped following. There the copy
    // within half a lap of the centre counts; larger maps keep the offset.
    auto nearCentre = [](int32_t p, bool loops, int32_t tiles, int32_t centre) {
        // One lap of the map in quarter pixels.
        const int64_t lap = int64_t(4) * Tile() * tiles;
        if (!loops || lap <= 0 || 2 * int64_t(centre) <= lap) return p;
        const int64_t v = IntoLapEndingAt(p, lap, int64_t(centre) - lap / 2 + lap - 1);
        return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    px = nearCentre(px, map.loopX, map.GetWidth(), cx);
    py = nearCentre(py, map.loopY, map.GetHeight(), cy);
    // The view follows only a player who moves away from the centre on that side. One coming back
    // from a map edge first walks up to the centre while the view stands still.
    if (newY > oldY && py > cy) map.ScrollDown(newY - oldY);
    if (newX < oldX && px < cx) map.ScrollLeft(oldX - newX);
    if (newX > oldX && px > cx) map.ScrollRight(newX - oldX);
    if (newY < oldY && py < cy) map.ScrollUp(oldY - newY);
}

void Game_Character::TurnTowardPlayer() {
    const Game_Player& p = g_Player;
    // The differences are this character's position minus the player's, so a positive dx means the
    // player is to the left. A pixel offset of at least half a half tile counts as the next
    // square.
    int32_t dx = ShortestDistance(x - (p.x + (p.pixelOffsetX >= Tile() / 4 ? 1 : 0)), MapW2(), g_MapState.loopX);
    int32_t dy = ShortestDistance(y - (p.y + (p.pixelOffsetY >= Tile() / 4 ? 1 : 0)), MapH2(), g_MapState.loopY);
    if (!dx && !dy) return;
    // Counts as diagonal while neither distance is more than three times the other: 2 and 5 do, 1
    // and 4 do not.
    if (dx && dy && 3 * std::abs(dx) >= std::abs(dy) && 3 * std::abs(dy) >= std::abs(dx))
        FaceDiagonal(dx <= 0 ? (dy <= 0 ? 3 : 9) : (dy <= 0 ? 1 : 7));
    else if (std::abs(dy) >= std::abs(dx)) Face(dy > 0 ? 8 : 2);
    else Face(dx <= 0 ? 6 : 4);
}

// dx and dy are the distances from the target to this character, so negative values lead right and
// down. With eight directions a diagonal step is tried while both differ, with sliding along walls
// switched on. With four the longer axis goes first.
void Game_Character::StepTowardDistance(int32_t dx, int32_t dy) {
    if (!dx && !dy) return;
    if (g_CharacterSettings.movementDirections == 8) {
        wallSlidingNow = 1;
        if (dx == 0) RouteStep(dy <= 0 ? 2 : 8, true);
        else if (dy == 0) RouteStep(dx <= 0 ? 6 : 4, true);
        else RouteStep(dx <= 0 ? (dy <= 0 ? 3 : 9) : (dy <= 0 ? 1 : 7), true);
        return;
    }
    if (g_CharacterSettings.movementDirections != 4) return;
    int32_t ax = std::abs(dx), ay = std::abs(dy);
    // Equal distances are decided by chance, so the character does not always prefer the same
    // axis.
    if (ax == ay) ((GetRandom(0) & 1) == 0 ? ax : ay) += 1;
    const int32_t hd = dx <= 0 ? 6 : 4, vd = dy <= 0 ? 2 : 8;
    if (ax > ay) {
        RouteStep(hd, true);
        // A step that was taken puts x or y ahead of the fine position, so IsMoving tells whether
        // the first try failed and the other axis should be tried.
        if (!IsMoving() && dy) RouteStep(vd, true);
    } else {
        RouteStep(vd, true);
        if (!IsMoving() && dx) RouteStep(hd, true);
    }
}

void Game_Character::MoveTowardPlayer() {
    const Game_Player& p = g_Player;
    StepTowardDistance(ShortestDistance(x - p.x, MapW2(), g_MapState.loopX),
                       ShortestDistance(y - p.y, MapH2(), g_MapState.loopY));
}

// A character target is -2 for the player, -3 to -7 for the followers and 0 or more for an event
// id. Returns false when there is no such target or it is already reached. True means that a step
// was tried, not that it succeeded.
bool Game_Character::MoveToward(bool byCharacter, int32_t target, int32_t ty) {
    int32_t gx, gy;
    if (byCharacter) {
        const Game_Character* c = nullptr;
        if (target == -2) c = &g_Player;
        else if (target <= -3 && target >= -7) {
            // A save holds its own follower count, which may be below five.
            const size_t f = size_t(-3 - target);
            if (f < g_Player.followers.size()) c = &g_Player.followers[f];
        }
        else if (target >= 0) {
            const int32_t i = g_MapState.FindEventIndex(target);
            if (i >= 0) c = &g_MapState.events[size_t(i)];
        }
        if (!c) return false;
        gx = c->x + (c->pixelOffsetX >= Tile() / 4 ? 1 : 0);
        gy = c->y + (c->pixelOffsetY >= Tile() / 4 ? 1 : 0);
    } else {
        // Plain positions are given in tiles and doubled into half tiles.
        gx = 2 * target, gy = 2 * ty;
    }
    int32_t dx = ShortestDistance(x - gx, MapW2(), g_MapState.loopX);
    int32_t dy = ShortestDistance(y - gy, MapH2(), g_MapState.loopY);
    if (!dx && !dy) return false;
    StepTowardDistance(dx, dy);
    return true;
}

// The mirror of StepTowardDistance, but with eight directions a diagonal is taken only while
// neither distance is more than three times the other. On the player's own square there is no
// direction away, so nothing happens.
void Game_Character::MoveAwayFromPlayer() {
    const Game_Player& p = g_Player;
    const int32_t dx = ShortestDistance(x - p.x, MapW2(), g_MapState.loopX);
    const int32_t dy = ShortestDistance(y - p.y, MapH2(), g_MapState.loopY);
    if (!dx && !dy) return;
    const int32_t hd = dx <= 0 ? 4 : 6, vd = dy <= 0 ? 8 : 2;
    if (g_CharacterSettings.movementDirections == 8 && GameDataVersion() >= 220) {
        wallSlidingNow = 1;
        if (dx == 0) RouteStep(dy <= 0 ? 8 : 2, true);
        else if (dy && 3 * std::abs(dx) >= std::abs(dy) && 3 * std::abs(dy) >= std::abs(dx))
            RouteStep(dx <= 0 ? (dy <= 0 ? 7 : 1) : (dy <= 0 ? 9 : 3), true);
        else if (std::abs(dy) >= std::abs(dx)) RouteStep(vd, true);
        else RouteStep(hd, true);
        return;
    }
    int32_t ax = std::abs(dx), ay = std::abs(dy);
    if (ax == ay) ((GetRandom(0) & 1) ? ay : ax) += 1;
    if (ay < ax) {
        RouteStep(hd, true);
        // As when approaching, the second axis is tried only if the first step did not happen and
        // there is a distance along it.
        if (!IsMoving() && dy) RouteStep(vd, true);
    } else {
        RouteStep(vd, true);
        if (!IsMoving() && dx) RouteStep(hd, true);
    }
}

// Uses the same rounding of the player's offset as TurnTowardPlayer, with the directions reversed.
void Game_Character::TurnAwayFromPlayer() {
    const Game_Player& p = g_Player;
    const int32_t dx = ShortestDistance(x - (p.x + (p.pixelOffsetX >= Tile() / 4 ? 1 : 0)), MapW2(), g_MapState.loopX);
    const int32_t dy = ShortestDistance(y - (p.y + (p.pixelOffsetY >= Tile() / 4 ? 1 : 0)), MapH2(), g_MapState.loopY);
    if (!dx && !dy) return;
    if (g_CharacterSettings.movementDirections == 8 && GameDataVersion() >= 220) {
        if (dx && dy && 3 * std::abs(dx) >= std::abs(dy) && 3 * std::abs(dy) >= std::abs(dx))
            FaceDiagonal(dx <= 0 ? (dy <= 0 ? 7 : 1) : (dy <= 0 ? 9 : 3));
        else if (std::abs(dy) < std::abs(dx)) Face(dx <= 0 ? 4 : 6);
        else Face(dy <= 0 ? 8 : 2);
        return;
    }
    // With four directions, equal distances turn the character vertically.
    if (std::abs(dy) >= std::abs(dx)) Face(dy <= 0 ? 8 : 2);
    else Face(dx <= 0 ? 4 : 6);
}
