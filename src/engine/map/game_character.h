// Every figure on the map: map events, the player and its followers.
// A character stands on a grid of half tiles (x, y) and covers 2 x 2 of
// them; its drawn (fine) position counts quarter pixels and glides toward
// x·2T, y·2T a little every frame (T the tile size). Every per-frame amount
// advances by the frame factor N so speeds do not depend on the frame rate.
// Movement: the passability probe (map and every other character), steps in
// eight directions with wall sliding, jumps, turns, approach; move routes
// run one movement or turn command per frame (instant commands cost no
// time). The movement probes walk the map's event list by index and read
// its size on every pass, so events added or removed during a frame are
// seen as they are; a route index never reads past the route's end.
// Main thread only.
#pragma once
#include "data/move_route.h"
#include <cstdint>
#include <string>
#include <vector>

class CharacterSprite;
class Game_MapState;

// The basic data's character settings. The title step fills them from the
// basic data (LoadCharacterSettings); the defaults are a four-direction,
// three-pattern game.
struct CharacterSettings {
    int32_t characterDirections = 4;   // 8: graphics with eight directions
    int32_t movementDirections = 4;    // 4 or 8: random and approach movement
    int32_t patternCount = 3;          // 3 or 5
    int32_t movementUnit = 0;          // 1: a step is a whole tile
    int32_t tallFootprint = 0;         // 1: half a tile higher for collisions
    int32_t cyclicAnimation = 0;
    int32_t shadows = 0;               // 1: characters are drawn with shadows
    // Quarter pixels per frame at N = 1: [speed][0 player and followers, 1 events].
    int32_t speeds[7][2] = {{2, 2}, {4, 4}, {8, 8}, {16, 16}, {24, 24}, {32, 32}, {64, 64}};
};
extern CharacterSettings g_CharacterSettings;

struct BasicGameData;
// Takes the character settings from the basic data: byte 1 character
// directions, byte 2 movement directions, byte 5 shadows, byte 7 pattern
// count, byte 8 movement unit, byte 9 tall footprint, byte 34 cyclic
// animation, 16-bit values 1-14 the speed table (speed i: values 2i + 1
// for the player and followers, 2i + 2 for map events). Missing entries
// keep the defaults; speeds are held to 0..32767.
void LoadCharacterSettings(const BasicGameData& data);

// Frames of animation time per pattern change by animation speed 0-6.
extern int32_t g_AnimationIntervals[7];

// A character's x or id: the fields the map files its events by (the
// map's event index, game_map_state.h). A new field, or a write that
// changes the value, counts in `writes` (one count for the x fields, one
// for the ids); the index knows from that count whether a field changed
// behind it (a variable moving an event, a loaded save, a new event list)
// and is built anew then. Reads and writes are those of an int32_t; the
// address is not handed out, so no write escapes the count.
template <class Field>
class IndexedInt32 {
public:
    static inline uint64_t writes = 0;

    IndexedInt32(int32_t v = 0) : v_(v) { ++writes; }
    IndexedInt32(const IndexedInt32& o) : v_(o.v_) { ++writes; }
    IndexedInt32& operator=(const IndexedInt32& o) { return *this = o.v_; }
    IndexedInt32& operator=(int32_t v) {
        if (v != v_) v_ = v, ++writes;
        return *this;
    }
    IndexedInt32& operator+=(int32_t d) { return *this = v_ + d; }
    IndexedInt32& operator-=(int32_t d) { return *this = v_ - d; }
    IndexedInt32& operator++() { return *this = v_ + 1; }
    IndexedInt32& operator--() { return *this = v_ - 1; }
    operator int32_t() const { return v_; }

private:
    int32_t v_;
};
using IndexedX = IndexedInt32<struct IndexedXField>;
using IndexedId = IndexedInt32<struct IndexedIdField>;

class Game_Character {
public:
    std::string graphicName;
    IndexedId id = -2;
    IndexedX x = 0;
    int32_t y = 0;
    int32_t fineX = 0, fineY = 0;
    int32_t tileGraphic = -1;
    int16_t opacity = 255, blendMode = 0, direction = 2, pattern = 1, restPattern = 1, pageDirection = 2;
    int16_t graphicKind = 0;
    uint8_t routeActive = 0, passThrough = 0, isPlayer = 0, eightDirectionGraphic = 0;
    int16_t moveType = 0, moveSpeed = 3, animationSpeed = 2, moveFrequency = 6;
    int16_t animationCounter = 0, basePattern = 1;
    int32_t standingFrames = 0, jumpFrames = 0, jumpHalf = 0, routeWait = 0, savedDirection = 0;
    MoveRoute route, savedRoute;
    // Saved in 16 bits, and read back as unsigned there: a route may hold
    // up to 65,536 commands, and a signed 16-bit index wrapped negative
    // past command 32,767, where the route stopped without ever ending.
    int32_t routeIndex = 0, savedRouteIndex = 0;
    // Counts the routes that an event page put in place, so that a route
    // replaced by its own command (a write to its event's fields refreshes
    // the page at once) starts at its first command.
    uint32_t pageRoutes = 0;
    uint8_t walkingAnimation = 1, steppingAnimation = 0, directionFixed = 0, alwaysOnTop = 0, turnedForEvent = 0;
    int32_t stepLength = 1;
    uint8_t tallFootprint = 0, wallSliding = 0, wallSlidingNow = 0;
    int16_t loadedShadow = -1;
    uint8_t erased = 0, isFollower = 0, stepRecorded = 0, moving = 0, movingOneFrameAgo = 0;
    int32_t heightOffset = 0;
    std::vector<int32_t> numbers;
    int32_t lastStepDirection = 0;
    uint8_t movingTwoFramesAgo = 0;
    int32_t pixelMotionGrace = 0;
    std::vector<uint8_t> options = std::vector<uint8_t>(1, 0);
    std::vector<int32_t> stepHistory;
    std::vector<std::string> overlayNames;
    int32_t overlaysChanged = 0;
    int32_t animateAsMoving = 0;
    int32_t pixelOffsetX = 0, pixelOffsetY = 0;
    int32_t pixelMoving = 0;
    int32_t crossedHalfTile = 0;
    int32_t pixelMoveTotalX = 0, pixelMoveTotalY = 0, pixelDeltaX = 0, pixelDeltaY = 0;
    int32_t deltaXOneFrameAgo = 0, deltaXTwoFramesAgo = 0, deltaYOneFrameAgo = 0, deltaYTwoFramesAgo = 0;
    std::vector<int32_t> trailX, trailY;
    uint8_t trailMoved = 0;
    double animationTime = 0;
    // Written by the sprite when it loads the graphic.
    int32_t cellWidth = 0, cellHeight = 0;
    // Effects of the effect command. Colours pack R, G, B each as value +
    // 100 in one byte; frames count down by 1 per frame.
    int32_t flashColor = 0, flashLength = 1, flashFrames = 0;
    int32_t shakeAmplitudeX = 0, shakeAmplitudeY = 0;
    int32_t shakeSwings = 0;                 // half swings left; 100,000 and above endless
    int32_t shakeHalfPeriod = 1, shakeFrames = 0;
    int32_t shakeOffsetX = 0, shakeOffsetY = 0;
    int32_t blinkColor = 0, blinkPeriod = 0, blinkPhase = 0, blinkMode = 0;
    int32_t opacityChangeTarget = 0, opacityChangeStart = 0, opacityChangeFrames = 0, opacityChangeLength = 0;
    int32_t forcedPattern = 0;
    uint8_t maskMode = 0;
    CharacterSprite* sprite = nullptr;   // not owned

    Game_Character() { Construct(); }
    void Construct();
    // The character's save section at the save cursor (map_save_data.cpp).
    void WriteToSaveData() const;
    bool ReadFromSaveData();
    void ApplyMovementSettings();
    virtual void RefreshPage(int /*flag*/) {}
    // The player records its steps for the followers.
    virtual void RecordStep(int32_t /*direction*/) {}

    bool IsMoving();
    bool IsBusy() const { return moving || movingOneFrameAgo || movingTwoFramesAgo || pixelMotionGrace > 0; }
    bool ShowsGraphic() const { return !graphicName.empty() || tileGraphic != -1; }
    bool IsPartyMember() const { return isPlayer || isFollower; }
    // Whether the character has stood longer than its move frequency asks
    // (20 x frequency² frames) before it moves on its own again. A route
    // may set any 16-bit frequency, so the product is taken in 64 bits.
    bool HasStoodItsPeriod() const { return standingFrames > 20 * int64_t(moveFrequency) * moveFrequency; }
    // Screen pixels against the map's display position: the horizontal
    // centre, the feet with the jump and height offset, the feet without
    // them. `wrap` picks the copy of a looping map that lies on screen.
    // The character's own shake is included; the map's shake is not (the
    // sprites add it).
    int32_t GetScreenX(bool wrap) const;
    int32_t GetScreenY(bool wrap) const;
    int32_t GetScreenBaseY() const;
    int32_t JumpHeight() const;

    void Update();
    int32_t SetGraphic(const std::string& name);
    void SetOverlayGraphic(const std::string& name, int32_t slot);
    // Moves the character by pixels with the passability probes: its pixel
    // offset and, past a half tile, its position (crossed half tile set).
    // A blocked axis drops its offset. The player scrolls the map along
    // unless the scroll lock is on. Requests longer than one lap of the
    // map are cut to one lap.
    void ShiftByPixels(int32_t dx, int32_t dy);

    // Movement.
    bool CanMove(int32_t x, int32_t y, int32_t d) const;
    void MoveTo(int32_t x, int32_t y, int32_t halfTiles);
    bool Step(int32_t d, bool turnFirst);   // 1-4, 6-9
    bool StepDown(bool t) { return Step(2, t); }
    bool StepLeft(bool t) { return Step(4, t); }
    bool StepRight(bool t) { return Step(6, t); }
    bool StepUp(bool t) { return Step(8, t); }
    bool StepBackward();
    bool Jump(int32_t dx, int32_t dy);
    void MoveTowardPlayer();
    void MoveAwayFromPlayer();
    bool MoveToward(bool byCharacter, int32_t target, int32_t ty);
    void Face(int32_t d);
    void FaceDiagonal(int32_t d);
    void TurnRight();
    void TurnLeft();
    void TurnRightOrLeft();
    void FaceRandomDirection();
    // Faces the direction of the vector (dx, dy) (eight sectors of 45
    // degrees; four-direction graphics only with data version 331 and
    // above). A zero vector leaves the direction.
    void FaceAngle(int32_t dx, int32_t dy);
    void TurnTowardPlayer();
    void TurnAwayFromPlayer();

    // Routes.
    void ForceMoveRoute(MoveRoute r);
    void RunMoveRoute();
    void ValidateMoveRoute();

protected:
    // The steps of the movement operations. A map event tests its touch
    // triggers first (its step wrappers), except while `plainSteps` is set:
    // forced routes, and the commands of custom routes that the wrappers
    // do not serve, step as every character does.
    virtual bool RouteStep(int32_t d, bool turnFirst) { return Step(d, turnFirst); }
    bool plainSteps = false;
    void RunRoute(bool custom);
    // Steps toward (dx, dy) away from this character's position as
    // MoveTowardPlayer does; dx, dy are this position minus the goal.
    void StepTowardDistance(int32_t dx, int32_t dy);

private:
    bool CanMoveRound(int32_t x, int32_t y, int32_t d) const;
    bool StepStraight(int32_t d, bool turnFirst);
    bool StepDiagonal(int32_t d, bool turnFirst);
    void Advance(int32_t d);
    void UpdateMotion();
    void UpdateStanding();
    void UpdateShake();
    void Animate();
    bool CarryOut(const MoveCommand& c, const std::vector<int32_t>& a, bool custom, int& kind);
};

// The step offsets of a keypad direction.
int32_t DirectionDx(int32_t d);
int32_t DirectionDy(int32_t d);
// Scrolls the map after the player's fine position moved from (oldX, oldY)
// to (newX, newY); (px, py) is its position on the screen in quarter pixels.
void ScrollAlongPlayer(int32_t oldX, int32_t oldY, int32_t newX, int32_t newY, int32_t px, int32_t py);
// The same for the view of `map`, a copy of the current map's state.
void ScrollAlongPlayer(Game_MapState& map, int32_t oldX, int32_t oldY, int32_t newX, int32_t newY, int32_t px,
                       int32_t py);

// Shortest signed distance on an axis of `size` half tiles (looping).
int32_t ShortestDistance(int32_t d, int32_t size, bool loops);

// A screen position on a looping axis brought onto the copy of the map
// that lies within half a lap (`lap` pixels) of the middle of a screen
// `screen` pixels long: the window ends at screen + (lap - screen) / 2.
int32_t LoopIntoScreenWindow(int32_t v, int32_t lap, int32_t screen);

// `v` moved by whole laps (lap > 0) to at least `low` (up) or at most
// `high` (down), by as few laps as that takes; a `v` already there stays.
// Division, not a lap a step: a view scrolled far round a looping map is
// billions of pixels away.
int64_t RaiseByLaps(int64_t v, int64_t lap, int64_t low);
int64_t LowerByLaps(int64_t v, int64_t lap, int64_t high);

// The lower bound of a character's screen y on a looping map: 0, or with
// the tile range mode the top of the first row the tile view drew (above
// the screen when the view is zoomed out).
int32_t ScreenLowerBound();

bool IsEventFreeAt(int32_t x, int32_t y);
