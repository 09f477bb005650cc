// The characters behind the interpreter's and the game state's links: the
// current map's events by index and by id, the player and the followers.
// The adapters hold an index, not an address, and check it on every call,
// so an event list that changed since the call that handed them out never
// leads outside the list.
#include "engine/interpreter/interpreter_links.h"
#include "engine/map/game_event.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/state/state_links.h"
#include <algorithm>
#include <deque>
#include <map>

namespace {

// The address is meant for immediate use: the adapters below call this again for each access
// instead of keeping what it returned.
Game_Event* EventAtIndex(size_t i) { return i < g_MapState.events.size() ? &g_MapState.events[i] : nullptr; }
Game_Event* EventById(int id) {
    // A negative index means that no event has this id.
    const int32_t i = g_MapState.FindEventIndex(id);
    return i >= 0 ? &g_MapState.events[size_t(i)] : nullptr;
}
// 0 the player, 1-5 the followers.
Game_Character* PartyAt(int n) {
    if (n == 0) return &g_Player;
    // Follower n sits at place n - 1, so 1 gives followers[0]; with two followers, 3 gives null,
    // as does a negative n.
    if (n >= 1 && size_t(n) <= g_Player.followers.size()) return &g_Player.followers[size_t(n - 1)];
    return nullptr;
}

// Bound to a place in the list, not to an event: if the list is replaced, the same link speaks for
// whichever event now has that index. Past the end of the list its getters give neutral answers
// and its setters do nothing.
class EventLink final : public InterpreterEvent {
public:
    explicit EventLink(size_t index) : index_(index) {}
    bool RouteActive() const override { return Get() && Get()->routeActive; }
    int Id() const override { return Get() ? int(Get()->id) : -1; }
    int TriggerKind() const override { return Get() ? Get()->trigger : 0; }
    bool StartRequested() const override { return Get() && Get()->startRequested; }
    void SetStartRequested(bool on) override {
        if (Get()) Get()->startRequested = on;
    }
    // A missing event reads as -1, the value fadeFrames also has while no erase is under way.
    int EraseCountdown() const override { return Get() ? Get()->fadeFrames : -1; }
    // Points at the event's own working copy, whose contents RefreshPage replaces when another
    // page becomes active. PageCommands points into source instead, which a refresh leaves alone.
    const std::vector<EventCommand>* CurrentPageCommands() const override { return Get() ? &Get()->commands : nullptr; }
    int PageCount() const override { return Get() ? int(Get()->source.pages.size()) : 0; }
    const std::vector<EventCommand>* PageCommands(int page) const override {
        if (!Get() || page < 0 || size_t(page) >= Get()->source.pages.size()) return nullptr;
        return &Get()->source.pages[size_t(page)].commands;
    }
    void RefreshPage() override {
        // Flag 0 allows the active page to change, and with it the trigger, commands and
        // interpreters, not just the look.
        if (Get()) Get()->RefreshPage(0);
    }
    bool TurnedForEvent() const override { return Get() && Get()->turnedForEvent; }
    void SetTurnedForEvent(bool on) override {
        if (Get()) Get()->turnedForEvent = on;
    }
    int Direction() const override { return Get() ? Get()->direction : 2; }
    void SetDirection(int d) override {
        if (Get()) Get()->direction = int16_t(d);
    }
    int SavedDirection() const override { return Get() ? Get()->savedDirection : 0; }
    void SetSavedDirection(int d) override {
        if (Get()) Get()->savedDirection = d;
    }
    bool DirectionFixed() const override { return Get() && Get()->directionFixed; }
    void TurnTowardPlayer() override {
        if (Get()) Get()->TurnTowardPlayer();
    }
    // Only starts the erase; Game_Event::Update counts it down, then clears the graphic and marks
    // the event erased. From here on fadeLength is at least 0, which keeps RequestStart and the
    // event's own interpreter from starting anything.
    void Erase(int frames) override {
        Game_Event* e = Get();
        if (!e) return;
        // A negative length must not get through, since a negative fadeLength means that no erase
        // is under way.
        const int32_t f = frames < 0 ? 0 : frames;
        // Update scales from this starting value, not from the current opacity: from 200 over 20
        // frames, 5 frames left give 200 * 5 / 20 = 50.
        e->fadeOpacity = e->opacity;
        e->fadeFrames = e->fadeLength = f;
        // Without a fade the event is invisible in this very frame.
        e->opacity = int16_t(int64_t(e->opacity) * f / std::max(f, 1));
    }

private:
    Game_Event* Get() const { return EventAtIndex(index_); }
    size_t index_;
};

class PartyLink final : public InterpreterCharacter {
public:
    explicit PartyLink(int n) : n_(n) {}
    bool RouteActive() const override { return PartyAt(n_) && PartyAt(n_)->routeActive; }

private:
    int n_;
};

// A character as the variable store reads it; found again on every call.
class VariableLink final : public VariableCharacter {
public:
    explicit VariableLink(Game_Character* (*find)(int), int key) : find_(find), key_(key) {}
    int HalfX() const override { return C() ? int(C()->x) : 0; }
    // Counts half tiles. Only x changes here; fineX keeps its value, so the drawn position is not
    // moved along with it.
    void SetHalfX(int v) override {
        Game_Character* c = C();
        if (!c) return;
        // Read before x is written and passed on afterwards, the same order Update keeps when it
        // wraps x round a looping map. SetHalfY needs no such step.
        const uint64_t writes = IndexedX::writes;
        c->x = v;
        g_MapState.RefileAfterMove(*c, writes);
    }
    int HalfY() const override { return C() ? C()->y : 0; }
    void SetHalfY(int v) override {
        if (C()) C()->y = v;
    }
    int HeightOffset() const override { return C() ? C()->heightOffset : 0; }
    void SetHeightOffset(int v) override {
        if (C()) C()->heightOffset = v;
    }
    // The shadow is the first option byte, and a character without options reads as 0. For an
    // event, ApplyPage replaces the options, so a value set here lasts until a page is next
    // applied.
    int Shadow() const override { return C() && !C()->options.empty() ? C()->options[0] : 0; }
    void SetShadow(uint8_t v) override {
        if (!C()) return;
        if (C()->options.empty()) C()->options.push_back(v);
        else C()->options[0] = v;
    }
    int Direction() const override { return C() ? C()->direction : 2; }
    void SetDirection(int v) override {
        if (C()) C()->direction = int16_t(v);
    }
    bool HasEightDirections() const override { return C() && C()->eightDirectionGraphic; }
    int PixelOffsetX() const override { return C() ? C()->pixelOffsetX : 0; }
    int PixelOffsetY() const override { return C() ? C()->pixelOffsetY : 0; }
    void ShiftByPixels(int dx, int dy) override {
        if (C()) C()->ShiftByPixels(dx, dy);
    }
    std::string GraphicName() const override { return C() ? C()->graphicName : ""; }
    void SetGraphic(const std::string& name) override {
        if (C()) C()->SetGraphic(name);
    }

private:
    // The key is an event id or a party number, depending on which find function the link was
    // built with.
    Game_Character* C() const { return find_(key_); }
    Game_Character* (*find_)(int);
    int key_;
};

// Adapters live as long as the program; one per index or id asked for.
std::deque<EventLink> g_EventLinks;
// Growing a deque at its end leaves its elements in place, so links already handed out stay valid;
// a vector could move them.
std::deque<PartyLink> g_PartyLinks;
std::map<int, VariableLink> g_EventVariables;   // by event id
std::deque<VariableLink> g_PartyVariables;

}  // namespace

void InstallCharacterLinks() {
    InstallCharacterHooks();
    g_InterpreterLinks.eventCount = [] { return int(g_MapState.events.size()); };
    g_InterpreterLinks.eventAt = [](int index) -> InterpreterEvent* {
        // Tested before the cast, as a negative index would turn into a huge size. It also limits
        // how far the loop below can grow the deque: asking for index 5 first creates links 0 to
        // 5, each at the place it stands for.
        if (index < 0 || size_t(index) >= g_MapState.events.size()) return nullptr;
        while (g_EventLinks.size() <= size_t(index)) g_EventLinks.emplace_back(g_EventLinks.size());
        return &g_EventLinks[size_t(index)];
    };
    g_InterpreterLinks.findEventIndex = [](int id) { return int(g_MapState.FindEventIndex(id)); };
    g_InterpreterLinks.partyMember = [](int n) -> InterpreterCharacter* {
        // Rules out negative numbers and absent followers before n is used as a size.
        if (!PartyAt(n)) return nullptr;
        while (g_PartyLinks.size() <= size_t(n)) g_PartyLinks.emplace_back(int(g_PartyLinks.size()));
        return &g_PartyLinks[size_t(n)];
    };
    g_StateLinks.mapEvent = [](int id) -> VariableCharacter* {
        if (!EventById(id)) return nullptr;
        // Kept by id, so unlike the links of eventAt this one follows its event to another place
        // in the list. Inserting into a map does not move the links already there.
        auto it = g_EventVariables.find(id);
        if (it == g_EventVariables.end())
            it = g_EventVariables.emplace(id, VariableLink([](int key) -> Game_Character* { return EventById(key); }, id))
                     .first;
        return &it->second;
    };
    g_StateLinks.partyMember = [](int n) -> VariableCharacter* {
        if (!PartyAt(n)) return nullptr;
        // Fills the gaps too, so that place and party number stay equal.
        while (g_PartyVariables.size() <= size_t(n))
            g_PartyVariables.emplace_back([](int key) { return PartyAt(key); }, int(g_PartyVariables.size()));
        return &g_PartyVariables[size_t(n)];
    };
    g_StateLinks.refreshEventPage = [](int id) {
        // Flag 1 updates only the look: trigger, commands and activePage stay as they are, and a
        // later refresh with flag 0 can still activate the page.
        if (Game_Event* e = EventById(id)) e->RefreshPage(1);
    };
    g_StateLinks.playerMoving = [] { return g_Player.IsMoving(); };
}
