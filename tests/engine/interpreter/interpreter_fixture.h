// The interpreter's tests: a clean game state (the state fixture), a fake
// map of events and party behind the interpreter's links, command lists
// written with the event-command writer and read back, and a frame driver
// that resets the command budget as the map update does.
#pragma once
#include "data/data_read_stream.h"
#include "engine/interpreter/common_event_prepass.h"
#include "engine/interpreter/game_event_interpreter.h"
#include "engine/interpreter/interpreter_links.h"
#include "engine/state/state_fixture.h"
#include "writers/event_command_writer.h"
#include <functional>
#include <initializer_list>

namespace interpreter_test {

struct FakeEvent : InterpreterEvent {
    int id = 0, trigger = 0, erase = -1, direction = 2, saved = 0, pages = 1;
    bool start = false, turned = false, fixed = false, routeActive = false;
    std::vector<std::vector<EventCommand>> pageLists{{}};
    int current = 0;
    std::vector<std::string>* log = nullptr;
    bool RouteActive() const override { return routeActive; }
    int Id() const override { return id; }
    int TriggerKind() const override { return trigger; }
    bool StartRequested() const override { return start; }
    void SetStartRequested(bool on) override { start = on; }
    int EraseCountdown() const override { return erase; }
    const std::vector<EventCommand>* CurrentPageCommands() const override {
        return current >= 0 && size_t(current) < pageLists.size() ? &pageLists[size_t(current)] : nullptr;
    }
    int PageCount() const override { return int(pageLists.size()); }
    const std::vector<EventCommand>* PageCommands(int page) const override {
        return page >= 0 && size_t(page) < pageLists.size() ? &pageLists[size_t(page)] : nullptr;
    }
    void RefreshPage() override {
        if (log) log->push_back("refresh " + std::to_string(id));
    }
    bool TurnedForEvent() const override { return turned; }
    void SetTurnedForEvent(bool on) override { turned = on; }
    int Direction() const override { return direction; }
    void SetDirection(int d) override { direction = d; }
    int SavedDirection() const override { return saved; }
    void SetSavedDirection(int d) override { saved = d; }
    bool DirectionFixed() const override { return fixed; }
    void TurnTowardPlayer() override { direction = 8; }
    void Erase(int frames) override {
        erase = frames;
        if (log) log->push_back("erase " + std::to_string(id) + " " + std::to_string(frames));
    }
};

struct FakeCharacter : InterpreterCharacter {
    bool active = false;
    bool RouteActive() const override { return active; }
};

struct FakeMap {
    std::vector<FakeEvent> events;
    FakeCharacter party[6];
    bool refreshRequested = false;
    int refreshes = 0;
    bool scrolling = false;
    std::vector<std::string> log;
    int64_t nowUs = 0;
    int messageSteps = 0;
    std::string title;
};

inline FakeMap* g_map = nullptr;

inline InterpreterLinks FakeInterpreterLinks() {
    InterpreterLinks l = DefaultInterpreterLinks();
    l.eventCount = [] { return int(g_map->events.size()); };
    l.eventAt = [](int i) -> InterpreterEvent* {
        return i >= 0 && size_t(i) < g_map->events.size() ? &g_map->events[size_t(i)] : nullptr;
    };
    l.findEventIndex = [](int id) {
        for (size_t i = 0; i < g_map->events.size(); ++i)
            if (g_map->events[i].id == id) return int(i);
        return -1;
    };
    l.partyMember = [](int n) -> InterpreterCharacter* { return n >= 0 && n < 6 ? &g_map->party[n] : nullptr; };
    l.refreshRequested = [] { return g_map->refreshRequested; };
    l.requestRefresh = [] { g_map->refreshRequested = true; };
    l.refreshEvents = [] {
        g_map->refreshRequested = false;
        ++g_map->refreshes;
    };
    l.scrolling = [] { return g_map->scrolling; };
    l.textInputState = [](int) { return 0; };
    l.textInputText = [](int) { return std::string(); };
    l.deleteTextInput = [](int) {};
    // Texts reach the commands as written; the expansion has its own tests.
    l.expandText = [](const std::string& t, Game_EventInterpreter*) { return t; };
    l.expandMessageText = l.expandText;
    l.expandFileText = l.expandText;
    l.nowUs = [] { return g_map->nowUs; };
    l.setWindowTitle = [](const std::string& t) { g_map->title = t; };
    l.messageStep = [] { return ++g_map->messageSteps, 0; };
    l.waitMs = [](int) {};
    return l;
}

// One command: code, further integer arguments, indent, strings.
inline EventCommand Cmd(int32_t code, std::vector<int32_t> args = {}, int indent = 0,
                        std::vector<std::string> strings = {}) {
    EventCommand c;
    c.arguments = {code};
    c.arguments.insert(c.arguments.end(), args.begin(), args.end());
    c.indent = uint8_t(indent);
    c.strings = std::move(strings);
    return c;
}

// The list as the data files hold it: written with the event-command
// writer and read back, with the end command appended.
inline std::vector<EventCommand> Commands(std::vector<EventCommand> commands) {
    commands.push_back(Cmd(-1));
    kivo_tools::Bytes bytes;
    for (const EventCommand& c : commands) kivo_tools::PutEventCommand(bytes, c, true);
    DataReadStream stream;
    stream.Assign(bytes.data(), bytes.size());
    stream.utf8 = 1;
    std::vector<EventCommand> out(commands.size());
    for (EventCommand& c : out) EXPECT_TRUE(ReadEventCommand(stream, c));
    return out;
}

constexpr int32_t V(int n) { return 2000000 + n; }   // normal variable n

// Variable commands of the plain form: V(n) := value, V(n) += value.
inline EventCommand Set(int n, int32_t value, int indent = 0) { return Cmd(121, {V(n), value, 0, 0}, indent); }
inline EventCommand Add(int n, int32_t value, int indent = 0) { return Cmd(121, {V(n), value, 0, 0x100}, indent); }
// A one-condition number branch on V(n) with a literal right side.
inline EventCommand If(int n, int op, int32_t value, int indent = 0) {
    return Cmd(111, {1, V(n), value, op | 16}, indent);
}

// Branch condition flags: operator, right side literal.
constexpr int32_t kLiteral = 16;

class InterpreterTest : public state_test::StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        g_map = &map_;
        savedLinks_ = g_InterpreterLinks;
        g_InterpreterLinks = FakeInterpreterLinks();
        g_EngineState.SceneState = 1;
        LoadAbortFlag = 0;
        CommonEventList.clear();
        CommonEventList.resize(10);
        for (size_t i = 0; i < CommonEventList.size(); ++i) CommonEventList[i].id = int32_t(i);
        ResetStore();
        FrameInterval = 1;
    }
    void TearDown() override {
        g_InterpreterLinks = savedLinks_;
        g_map = nullptr;
        RunningInterpreter = nullptr;
        RunningEventId = RunningCommonEventId = -1;
        StateTest::TearDown();
    }
    static void ResetStore() {
        g_VariableStore.Reset();
        g_VariableStore.variableBlocks[0].assign(100, 0);
    }
    static int32_t Var(int n) { return g_VariableStore.variableBlocks[0][size_t(n)]; }
    static void SetVar(int n, int32_t v) { g_VariableStore.variableBlocks[0][size_t(n)] = v; }
    // One frame of one interpreter, budget reset first.
    static void Frame(Game_EventInterpreter& in) {
        g_EngineState.commandsThisFrame = 0;
        in.Run();
    }
    static void Frames(Game_EventInterpreter& in, int n) {
        for (int i = 0; i < n; ++i) Frame(in);
    }
    // Runs a list in a fresh non-main interpreter until it ends (at most
    // `frames` frames); returns the frames it took.
    static int RunToEnd(std::vector<EventCommand>& list, int frames = 50, int32_t commonEvent = -1) {
        Game_EventInterpreter in;
        in.Setup(&list, -1, commonEvent);
        for (int f = 1; f <= frames; ++f) {
            Frame(in);
            if (in.IsIdle()) return f;
        }
        return -1;
    }
    FakeMap map_;

private:
    InterpreterLinks savedLinks_{};
};

} // namespace interpreter_test
