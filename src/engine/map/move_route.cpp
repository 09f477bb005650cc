#include "engine/map/move_route.h"
#include "engine/map/game_character.h"
#include "engine/map/game_event.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/messages/localize.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/engine_random.h"
#include "engine/shell/error_report.h"
#include "engine/state/game_database.h"
#include "engine/state/game_system_state.h"
#include "engine/state/game_variable_store.h"
#include "engine/state/state_links.h"
#include <algorithm>

void (*g_RouteSoundEffect)(int32_t) = [](int32_t) {};

namespace {

const char kCommonSelfError[] = "[動作指定]ではコモンセルフ変数を利用できません。";
const char kPartySelfError[] = "[動作指定]主人公あるいは仲間に対してはセルフ変数を利用できません。";
const char kFollowerSpeedError[] =
    "[動作指定]ﾃｽﾄ専用ｴﾗｰ(初回のみ): 隊列ON時に仲間に対して「移動速度の設定」はできません(主人公の速度が使われます)。";
constexpr uint8_t kSetMoveSpeed = 29;

// The test-play hint about a follower's speed is shown once per run.
bool g_FollowerSpeedHintPending = true;

enum CommandKind { kMovement, kTurn, kOther };

CommandKind KindOf(int32_t code) {
    if (code <= 7 || (code >= 16 && code <= 21) || code == 53 || code == 54) return kMovement;
    if (code <= 15 || (code >= 22 && code <= 27)) return kTurn;
    return kOther;
}

bool IsCallerSelf(int32_t v) { return v >= 1100000 && v <= 1199999; }
bool IsCommonSelf(int32_t v) { return v >= 1600000 && v <= 1699999; }

std::vector<int32_t> Resolve(const std::vector<int32_t>& in, const Game_Character& c, bool custom) {
    std::vector<int32_t> out(in);
    for (int32_t& v : out) {
        const int32_t n = v % 10;
        if (IsCallerSelf(v)) v = (!custom && c.IsPartyMember()) ? 0 : 1000000 + c.id * 10 + n;
        else if (v >= 9190000 && v <= 9199999) v = 9100000 + c.id * 10 + n;
        else if (IsCommonSelf(v)) {
            if (custom) ReportError(true, LocalizeText(kCommonSelfError), "", GetEventLocationText());
            v = 0;
        }
    }
    return out;
}

int32_t Arg(const std::vector<int32_t>& a, size_t i) { return i < a.size() ? a[i] : 0; }
int32_t Value(const std::vector<int32_t>& a, size_t i) { return GetVariable(Arg(a, i)); }

// The four facing commands: the character stands afresh even when it
// already faced that way (its next custom-route command waits the whole
// move frequency), unless its direction is fixed.
void FaceAndStand(Game_Character& c, int32_t d) {
    c.Face(d);
    if (!c.directionFixed) c.standingFrames = 0;
}

void SetRestPattern(Game_Character& c, int16_t p) {
    c.restPattern = p;
    if (GameDataVersion() >= 306) c.pattern = p;
}

}  // namespace

void Game_Character::ForceMoveRoute(MoveRoute r) {
    if (savedRoute.commands.empty()) savedRoute = route, savedRouteIndex = routeIndex;
    route = std::move(r);
    routeActive = 1;
    routeIndex = 0;
    savedDirection = 0;
    routeWait = 0;
    ValidateMoveRoute();
    RunMoveRoute();
}

void Game_Character::ValidateMoveRoute() {
    for (const MoveCommand& c : route.commands) {
        // In formation the followers walk at the player's speed.
        if (c.code == kSetMoveSpeed && isFollower && g_SystemState.followersInFormation && TestPlay == 1 &&
            g_FollowerSpeedHintPending) {
            g_FollowerSpeedHintPending = false;
            ReportError(true, LocalizeText(kFollowerSpeedError), "", GetEventLocationText());
        }
        for (int32_t v : c.arguments) {
            if (IsCallerSelf(v) && IsPartyMember())
                ReportError(true, LocalizeText(kPartySelfError), "", GetEventLocationText());
            int32_t mapped = (v >= 9190000 && v <= 9199999) ? 9100000 + id * 10 + v % 10 : v;
            if (IsCommonSelf(mapped)) ReportError(true, LocalizeText(kCommonSelfError), "", GetEventLocationText());
        }
    }
}

void Game_Character::RunMoveRoute() { RunRoute(false); }

void Game_Event::RunCustomRoute() { RunRoute(true); }

void Game_Character::RunRoute(bool custom) {
    if ((custom || !g_SystemState.routesWhileMoving) && (jumpFrames > 0 || IsMoving())) return;
    int replaced = 0;
    for (;;) {
        const int32_t count = int32_t(route.commands.size());
        if (routeIndex < 0 || routeIndex > count || routeWait > 0) return;
        if (routeIndex == count) {
            if (route.flags[5] & 1) {
                routeIndex = 0;
            } else {
                if (routeActive) {
                    routeActive = 0;
                    route = savedRoute;
                    routeIndex = savedRouteIndex;
                    savedRoute.commands.clear();
                }
                standingFrames = 0;
            }
            return;
        }
        const MoveCommand& command = route.commands[size_t(routeIndex)];
        const std::vector<int32_t> a = Resolve(command.arguments, *this, custom);
        const int32_t code = command.code;
        int kind = KindOf(code);
        const uint32_t pageRoutesBefore = pageRoutes;
        const bool done = CarryOut(command, a, custom, kind);
        if (pageRoutes != pageRoutesBefore) {
            // The new route starts at its first command. One that puts a
            // route in place again (two pages whose routes switch to each
            // other) waits for the next run, or the step would never end.
            if (++replaced > 1) return;
            continue;
        }
        if (kind == kMovement) {
            if ((route.flags[5] & 2) || IsMoving() || done) ++routeIndex;
            return;
        }
        ++routeIndex;
        if (kind == kTurn) return;
    }
}

// Carries out one command; for 53 and 54 the result tells that the target
// was reached or is missing (the command is done at once), for 21 that the
// jump was started. A jump in place leaves the character where it was, and
// at move speed 14 or more it lasts no frame, or starts again over a jump
// that runs while routes run during moves: the jump itself is what counts.
bool Game_Character::CarryOut(const MoveCommand& c, const std::vector<int32_t>& a, bool custom, int& /*kind*/) {
    static const int32_t kRandom[8] = {2, 4, 6, 8, 1, 3, 7, 9};
    // Only a custom route's steps, random steps, steps toward the player
    // and steps forward go through the event's touch-testing wrappers.
    struct PlainSteps {
        bool& flag;
        const bool kept;
        PlainSteps(bool& f, bool plain) : flag(f), kept(f) { flag = plain; }
        ~PlainSteps() { flag = kept; }
    } plain(plainSteps, !(custom && (c.code <= 7 || c.code == 16 || c.code == 17 || c.code == 19)));
    switch (c.code) {
    case 0: RouteStep(2, true); break;
    case 1: RouteStep(4, true); break;
    case 2: RouteStep(6, true); break;
    case 3: RouteStep(8, true); break;
    case 4: RouteStep(1, true); break;
    case 5: RouteStep(3, true); break;
    case 6: RouteStep(7, true); break;
    case 7: RouteStep(9, true); break;
    case 8: FaceAndStand(*this, 2); break;
    case 9: FaceAndStand(*this, 4); break;
    case 10: FaceAndStand(*this, 6); break;
    case 11: FaceAndStand(*this, 8); break;
    case 12: FaceDiagonal(1); break;
    case 13: FaceDiagonal(3); break;
    case 14: FaceDiagonal(7); break;
    case 15: FaceDiagonal(9); break;
    case 16: {
        const int32_t m = g_CharacterSettings.movementDirections;
        if (m == 8 || m == 4) RouteStep(kRandom[GetRandom(0) % uint32_t(m)], false);
        break;
    }
    case 17: MoveTowardPlayer(); break;
    case 18: MoveAwayFromPlayer(); break;
    case 19:
        if (direction >= 1 && direction <= 9 && direction != 5) RouteStep(direction, false);
        break;
    case 20: StepBackward(); break;
    case 21: return Jump(Value(a, 0), Value(a, 1));
    case 22: TurnRight(); break;
    case 23: TurnLeft(); break;
    case 24: TurnRightOrLeft(); break;
    case 25: FaceRandomDirection(); break;
    case 26: TurnTowardPlayer(); break;
    case 27: TurnAwayFromPlayer(); break;
    case 28:
        SetVariable(Arg(a, 0), Value(a, 1));
        g_MapState.refreshRequested = true;
        break;
    case 29: moveSpeed = int16_t(Arg(a, 0)); break;
    case 30: moveFrequency = int16_t(Arg(a, 0)); break;
    case 31: animationSpeed = int16_t(Arg(a, 0)); break;
    case 32: steppingAnimation = 1; break;
    case 33: steppingAnimation = 0; break;
    case 34: walkingAnimation = 1; break;
    case 35: walkingAnimation = 0; break;
    case 36: directionFixed = 1; break;
    case 37: directionFixed = 0; break;
    case 38: passThrough = 1; break;
    case 39: passThrough = 0; break;
    case 40: alwaysOnTop = 1; break;
    case 41: alwaysOnTop = 0; break;
    case 44: SetGraphic(g_SystemDataBase.GetDatabaseString(8, Value(a, 0), 0)); break;
    case 45: opacity = int16_t(std::clamp(Value(a, 0), 0, 255)); break;
    case 46: g_RouteSoundEffect(Value(a, 0)); break;
    case 47: routeWait = Value(a, 0); break;
    case 48: stepLength = 1; break;
    case 49: stepLength = 2; break;
    case 50: SetRestPattern(*this, 0); break;
    case 51: SetRestPattern(*this, 1); break;
    case 52: SetRestPattern(*this, 2); break;
    case 53: return !MoveToward(true, Value(a, 0), 0);
    case 54: return !MoveToward(false, Value(a, 0), Value(a, 1));
    case 55:
        SetVariable(Arg(a, 0), Value(a, 0) + Value(a, 1));
        g_MapState.refreshRequested = true;
        break;
    case 56: SetRestPattern(*this, 3); break;
    case 57: SetRestPattern(*this, 4); break;
    case 58: heightOffset = Value(a, 0); break;
    default: break;
    }
    return false;
}
