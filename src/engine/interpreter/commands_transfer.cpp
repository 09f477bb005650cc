// Transfer, move-route and party commands: placing a character or asking
// the frame step to move the player to another map (130), handing a
// character a move route with its variable references resolved (201),
// movement of characters while an event runs (230, 231), and the six party
// members with the party-wide settings (270).
// A character that does not exist makes a command do nothing; a player
// transfer is never dropped: while one is pending or a transition runs the
// command answers false and runs again next frame. Party member numbers
// outside 1 to 6 are reported and change nothing.
#include "data/game_dat.h"
#include "data/text_utils.h"
#include "engine/interpreter/commands_screen.h"
#include "engine/interpreter/commands_variable.h"
#include "engine/interpreter/interpreter_internal.h"
#include "engine/map/game_event.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/messages/localize.h"
#include "engine/shell/error_report.h"
#include "engine/state/game_database.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "engine/state/game_variable_store.h"
#include "engine/state/state_links.h"
#include "engine/state/state_report.h"
#include <vector>

namespace {

// The first three codes are compared with the raw Arg(1) of the transfer command, before it goes
// through GetVariable. kNoCharacterBelow is compared with the resolved value, and -1000 itself
// already counts as no character.
constexpr int32_t kTransferPlayer = -1;
constexpr int32_t kTransferThisEvent = -2;
constexpr int32_t kTransferToSavedPlace = -10001;
constexpr int32_t kNoCharacterBelow = -1000;

// A position in tiles (factor 2) or half tiles (factor 1) as half tiles: a
// value past what an int holds in half tiles stays at the value limit, so
// that the placement reports it outside the map instead of a wrapped one.
int32_t HalfTiles(int32_t value, int32_t factor) { return ClampToValueLimit(int64_t(value) * factor); }
constexpr int32_t kPlaceType = 7;             // system database: transfer places
constexpr int kPartySize = 6;

bool In(int32_t v, int32_t first, int32_t last) { return v >= first && v <= last; }

// Searches by id, not by position in the list; the first match wins. The pointer leads into
// g_MapState.events, so it must not be kept across a change of that list.
Game_Event* EventWithId(int32_t id) {
    for (Game_Event& e : g_MapState.events)
        if (e.id == id) return &e;
    return nullptr;
}

// Party member 1-6: the player, then the followers.
Game_Character* Member(int m) {
    // Member 2 is followers[0], so member 6 exists only with five followers. A missing member
    // gives nullptr, which callers have to test.
    if (m == 1) return &g_Player;
    if (m >= 2 && size_t(m - 2) < g_Player.followers.size()) return &g_Player.followers[size_t(m - 2)];
    return nullptr;
}

size_t IntegerCount(const Game_EventInterpreter& in) {
    return in.currentCommand ? in.currentCommand->arguments.size() : 0;
}

// A graphic name and no overlays.
void GiveLook(Game_Character& c, const std::string& name) {
    c.SetGraphic(name);
    c.SetOverlayGraphic("", -1);
}

// The plain look is set first, so overlays of the former look in slots beyond the new list do not
// stay behind. Overlay slots count from 1: overlays[0] goes to slot 1.
void GiveLook(Game_Character& c, const std::string& name, const std::vector<std::string>& overlays) {
    GiveLook(c, name);
    for (size_t i = 0; i < overlays.size(); ++i) c.SetOverlayGraphic(overlays[i], int32_t(i + 1));
}

void CopyLook(Game_Character& to, const Game_Character& from) {
    // Name and overlays are copied before anything is written, because GiveLook clears the target
    // first and would wipe its own source if both were one character.
    const std::string name = from.graphicName;
    const std::vector<std::string> overlays = from.overlayNames;
    GiveLook(to, name, overlays);
}

void PartyWide(int sub) {
    Game_SystemState& s = g_SystemState;
    switch (sub) {
    // Closes gaps while keeping the order. With looks A, none, B, member 1 stays, B is copied to
    // member 2 and member 3 is cleared. `next` never runs ahead of m, so no look is overwritten
    // before it has been moved.
    case 0: {
        int withGraphic = 0;
        for (int m = 1; m <= kPartySize; ++m)
            if (Member(m) && !Member(m)->graphicName.empty()) ++withGraphic;
        if (withGraphic == 0) return;
        int next = 1;
        for (int m = 1; m <= kPartySize; ++m) {
            Game_Character* c = Member(m);
            if (!c || c->graphicName.empty()) continue;
            if (m != next && Member(next)) {
                CopyLook(*Member(next), *c);
                GiveLook(*c, "");
            }
            ++next;
        }
        for (int m = withGraphic + 2; m <= kPartySize; ++m)
            if (Member(m)) GiveLook(*Member(m), "");
        return;
    }
    case 1:
        for (int m = 1; m <= kPartySize; ++m)
            if (Member(m)) GiveLook(*Member(m), "");
        return;
    case 2: g_Player.GatherFollowers(); return;
    case 3:
    case 4:
        g_Player.singleDirectionMode = sub == 3 ? 1 : 0;
        g_Player.pendingDirection = 0;
        return;
    case 5:
    case 6:
        for (int m = 1; m <= kPartySize; ++m)
            if (Member(m)) Member(m)->opacity = sub == 5 ? 0 : 255;
        return;
    case 7:
        // Both lists are reset to six entries first, so a missing member is stored with an empty
        // look and nothing of an earlier store remains.
        s.partyGraphicNames.assign(kPartySize, std::string());
        s.partyOverlayLists.assign(kPartySize, {});
        for (int i = 0; i < kPartySize; ++i)
            if (Game_Character* c = Member(i + 1)) {
                s.partyGraphicNames[size_t(i)] = c->graphicName;
                s.partyOverlayLists[size_t(i)] = c->overlayNames;
            }
        return;
    case 8:
        for (int i = 0; i < kPartySize; ++i) {
            Game_Character* c = Member(i + 1);
            if (!c) continue;
            // The lists are shorter than six when nothing was stored before. Members without a
            // stored name then lose their look, and a missing overlay list counts as no overlays.
            if (size_t(i) < s.partyGraphicNames.size()) {
                static const std::vector<std::string> kNone;
                const auto& overlays =
                    size_t(i) < s.partyOverlayLists.size() ? s.partyOverlayLists[size_t(i)] : kNone;
                GiveLook(*c, s.partyGraphicNames[size_t(i)], overlays);
            } else {
                GiveLook(*c, "");
            }
        }
        return;
    case 9: s.followersInFormation = 1; return;
    case 10: s.followersInFormation = 0; return;
    default: return;
    }
}

// The route's argument references resolved with the character `target`
// standing in as this map event.
MoveRoute ResolveRoute(Game_EventInterpreter& in, const MoveRoute& route, int32_t target) {
    // Works on a copy, so the command keeps its references and resolves them afresh each time it
    // runs.
    MoveRoute out = route;
    const int32_t savedEvent = in.eventId;
    // The interpreter poses as the target event while references are read. The old id must be put
    // back before leaving, so an early return inside the loops would leave the interpreter with
    // the wrong event.
    in.eventId = target;
    const bool current = GameDataVersion() >= 325;
    for (MoveCommand& command : out.commands) {
        for (size_t j = 0; j < command.arguments.size(); ++j) {
            // The first argument of these two codes is handed on as it stands, even when it lies
            // in a reference range.
            if (j == 0 && (command.code == 28 || command.code == 55)) continue;
            int32_t& v = command.arguments[j];
            // With data older than 325 every value from 1000000 up is read at once; from 325 on,
            // some ranges stay references in the route.
            if (!current) {
                if (v >= 1000000) v = in.GetVariable(v);
                continue;
            }
            if (v < 1000000 || In(v, 1000000, 1099999) || In(v, 2000000, 2999999)) continue;
            if (In(v, 1100000, 1199999)) {
                // Turns a reference relative to the event into one naming the target: with target
                // 12, 1100003 becomes 1000000 + 120 + 3 = 1000123. It is not read here, and a
                // negative target leaves it unchanged.
                if (target >= 0) v = 1000000 + target * 10 + (v - 1100000);
                continue;
            }
            VariableId id = v;
            // Both ranges are mapped to a full variable id and then read. With pageOrCommonEvent
            // 5, 1600007 becomes 15000507; with target 12, 9190003 becomes 9100123.
            if (In(v, 1600000, 1699999)) id = 15000000 + in.pageOrCommonEvent * 100 + v % 100;
            else if (In(v, 9190000, 9199999)) id = 9100000 + target * 10 + v % 10;
            in.MapSelfVariableMap();
            v = ::GetVariable(id);
        }
    }
    in.eventId = savedEvent;
    return out;
}

} // namespace

// Codes -3 to -7 are the followers, so -5 gives followers[2], which is party member 4. -2 is the
// player, -1 the event running this interpreter (none if its id is negative), and other values are
// event ids.
Game_Character* CharacterByCode(const Game_EventInterpreter& in, int32_t v) {
    if (v < -7) return nullptr;
    if (v <= -3) {
        size_t f = size_t(-3 - v);
        return f < g_Player.followers.size() ? &g_Player.followers[f] : nullptr;
    }
    if (v == -2) return &g_Player;
    if (v == -1) {
        if (in.eventId < 0) return nullptr;
        v = in.eventId;
    }
    return EventWithId(v);
}

bool Game_EventInterpreter::CommandTransfer() {
    Game_EngineState& e = g_EngineState;
    const int32_t code = Arg(1);
    const bool sixArguments = IntegerCount(*this) >= 6;
    Game_Character* character = nullptr;
    bool player = false;
    int32_t resolved = 0;
    if (code == kTransferPlayer || code == kTransferToSavedPlace) {
        player = true;
    } else if (code == kTransferThisEvent) {
        character = CharacterByCode(*this, -1);
    } else {
        // The same number means different things before and after resolving: a raw -1 is the
        // player, while a variable holding -1 names this event and one holding -2 the player.
        resolved = GetVariable(code);
        if (resolved <= kNoCharacterBelow) return true;
        if (resolved == -2) player = true;
        else character = CharacterByCode(*this, resolved);
    }
    // Recorded before the checks below, so it is also written when the command has to wait or
    // finds no character.
    e.transferOrigin[0] = g_StateLinks.currentMapId();
    e.transferOrigin[1] = RunningEventId;
    e.transferOrigin[2] = RunningCommonEventId;
    e.transferOrigin[3] = RunningLine;

    if (!player) {
        if (!character) return true;
        int32_t x = GetVariable(Arg(2)), y = GetVariable(Arg(3));
        // Unlike the player's, these coordinates are passed on unscaled, together with bit 0 of
        // Arg(5).
        character->MoveTo(x, y, sixArguments ? (Arg(5) & 1) : 0);
    } else {
        // Must come before the target is written, or a second transfer would overwrite the one
        // still pending.
        if (e.TransferPending || e.transitionRunning) return false;
        const int32_t currentMap = g_StateLinks.currentMapId();
        int32_t map = currentMap, x = 0, y = 0;
        if (code == kTransferToSavedPlace) {
            int32_t d = GetVariable(Arg(2));
            // Fields 0, 1 and 2 of the place hold map, x and y in tiles. Each goes through
            // GetVariable, so a field may itself be a variable reference.
            map = GetVariable(g_SystemDataBase.GetDatabaseInt(kPlaceType, d, 0));
            x = HalfTiles(GetVariable(g_SystemDataBase.GetDatabaseInt(kPlaceType, d, 1)), 2);
            y = HalfTiles(GetVariable(g_SystemDataBase.GetDatabaseInt(kPlaceType, d, 2)), 2);
        } else {
            // A map number of -1 keeps the current map. A player named through a variable also
            // stays on it, as Arg(4) is read only for the raw code.
            if (code == kTransferPlayer && Arg(4) != -1) map = GetVariable(Arg(4));
            // Bit 0 marks half tiles: x = 7 stays 7 with it and becomes 14 without.
            int32_t factor = sixArguments && (Arg(5) & 1) ? 1 : 2;
            x = HalfTiles(GetVariable(Arg(2)), factor);
            y = HalfTiles(GetVariable(Arg(3)), factor);
        }
        e.TransferPending = true;
        e.TransferTarget.map = map;
        e.TransferTarget.x = x;
        e.TransferTarget.y = y;
        waitFrames = 1;
    }

    if (sixArguments) {
        // Bits 4 to 7 choose the transition, for characters and the player alike: 33 (0x21) means
        // half tiles and transition 2. That one sets its flag even when an open window or a
        // running transition prevents the start.
        int transition = (Arg(5) >> 4) & 15;
        if (transition == 1 || transition == 2) {
            if (transition == 2) e.transferTransition = true;
            if (!e.windowOpen && !e.transitionRunning) StartScreenTransition();
        }
    }
    return true;
}

bool Game_EventInterpreter::CommandMoveRoute() {
    Game_Character* c = CharacterByCode(*this, GetVariable(Arg(1)));
    if (!c || !currentCommand) return true;
    if (c->id >= 0 && GameDataVersion() >= 317) c->RefreshPage(1);   // changes the page, not the event list
    MoveRoute route = currentCommand->moveRoutes.empty() ? MoveRoute() : currentCommand->moveRoutes[0];
    // Stores the unresolved Arg(1), not the character found, so a reader has to resolve it again.
    if (route.flags[5] & 4) routeWaitTarget = Arg(1);
    if (GameDataVersion() >= 230) route = ResolveRoute(*this, route, c->id);
    c->ForceMoveRoute(std::move(route));
    if (g_SystemState.routesWhileMoving) c->RunMoveRoute();
    return true;
}

// Without a matching character the interpreter's own event stands in. Unlike CommandMoveRoute,
// this resolves for every data version.
MoveRoute Game_EventInterpreter::ResolveMoveRouteArguments(const MoveRoute& route) {
    Game_Character* target = CharacterByCode(*this, GetVariable(Arg(1)));
    return ResolveRoute(*this, route, target ? int32_t(target->id) : eventId);
}

bool Game_EventInterpreter::CommandEnableMovementDuringEvents() {
    g_SystemState.movementDuringEvents = 1;
    return true;
}

bool Game_EventInterpreter::CommandDisableMovementDuringEvents() {
    g_SystemState.movementDuringEvents = 0;
    return true;
}

bool Game_EventInterpreter::CommandParty() {
    for (Game_Character& f : g_Player.followers) {
        f.loadedShadow = -1;
        // options[0] is written next, so an empty list needs an entry first. This loop runs for
        // every party command, even one refused below.
        if (f.options.empty()) f.options.push_back(0);
        f.options[0] = uint8_t(g_SystemState.playerShadow);
    }
    const int32_t mode = Arg(1);
    // The mode packs three things: bits 0 to 3 the operation, bits 4 to 7 the party-wide setting,
    // bit 8 the source of the name. 0x102 is operation 2 with its name from a string variable;
    // 0x74 stores the party's looks.
    const int op = mode & 15;
    int32_t n = 0;
    if (op <= 2) {
        n = GetVariable(Arg(2));
        if (n <= 0) {
            ReportStateError(true, LocalizeText("キャラ操作エラー：「0」人目以下の値が指定されました"),
                             LocalizeText("この指定は「1」人目以上でなければなりません"), GetEventLocationText());
            return true;
        }
        if (n > kPartySize) {
            ReportStateError(true, LocalizeText("キャラ操作エラー：「7」人目以上の値が指定されました"),
                             LocalizeText("この指定は「6」人目以下でなければなりません"), GetEventLocationText());
            return true;
        }
    }
    std::string name;
    if (op >= 1 && op <= 3) {
        if (mode & 0x100) {
            name = GetStringVariable(Arg(3));
            // When the argument is no string variable itself, it is read as a variable holding the
            // number of one.
            if (name == "<<ERROR>>") name = GetStringVariable(GetVariable(Arg(3)));
        } else {
            name = CommandString(*currentCommand, 0);
        }
        name = PlainName(name);
    }
    switch (op) {
    case 0:
        if (Member(n)) GiveLook(*Member(n), "");
        break;
    case 1:
        // Inserting moves looks back from the end, so each is copied before it is overwritten.
        // With n = 3, 5 goes to 6, 4 to 5 and 3 to 4; the look of member 6 is lost.
        for (int k = kPartySize - 1; k >= n; --k)
            if (Member(k) && Member(k + 1)) CopyLook(*Member(k + 1), *Member(k));
        if (Member(n)) GiveLook(*Member(n), name);
        break;
    case 2:
        if (Member(n)) GiveLook(*Member(n), name);
        break;
    case 3:
        for (int m = 1; m <= kPartySize; ++m) {
            Game_Character* c = Member(m);
            if (!c) continue;
            if (c->graphicName == name) c->SetGraphic("");
            // Slots are collected first, so that clearing an overlay cannot disturb the list while
            // it is being scanned.
            std::vector<int32_t> slots;
            for (size_t i = 0; i < c->overlayNames.size(); ++i)
                if (c->overlayNames[i] == name) slots.push_back(int32_t(i + 1));
            for (int32_t slot : slots) c->SetOverlayGraphic("", slot);
        }
        break;
    case 4: PartyWide((mode >> 4) & 15); break;
    default: break;
    }
    return true;
}
