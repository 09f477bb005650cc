// What the interpreter reaches of its neighbours: the current map's events
// and the party (start requests, pages, directions, routes, erasing), the
// map state's refresh and scroll, input and text-input handles, the text
// codes, the window title and the string command's queries. One table of
// functions. The program fills it once, in its assembly
// (AssembleInterpreterLinks and the map's InstallCharacterLinks); the
// defaults answer as a game without a map, input, window or sounds would
// (no events, no party, no scroll, no keys), except the entries whose
// default is already the real service (text-input handles, text codes,
// clock, message step, the text input's opening, map-event and tileset
// names). Tests install fakes. Main thread only.
#pragma once
#include "data/event_command.h"
#include <cstdint>
#include <string>
#include <vector>

struct Game_EventInterpreter;

// A character as the interpreter sees it (player, follower or map event).
class InterpreterCharacter {
public:
    virtual ~InterpreterCharacter() = default;
    virtual bool RouteActive() const = 0;
};

// A map event of the current map.
class InterpreterEvent : public InterpreterCharacter {
public:
    virtual int Id() const = 0;
    virtual int TriggerKind() const = 0;            // of the active page; 1 auto start
    virtual bool StartRequested() const = 0;
    virtual void SetStartRequested(bool on) = 0;
    virtual int EraseCountdown() const = 0;         // -1 while not erased
    // The active page's list (null or empty when it has none).
    virtual const std::vector<EventCommand>* CurrentPageCommands() const = 0;
    virtual int PageCount() const = 0;
    virtual const std::vector<EventCommand>* PageCommands(int page) const = 0;
    virtual void RefreshPage() = 0;                 // page selection again (flag 0)
    virtual bool TurnedForEvent() const = 0;
    virtual void SetTurnedForEvent(bool on) = 0;
    virtual int Direction() const = 0;
    virtual void SetDirection(int direction) = 0;
    virtual int SavedDirection() const = 0;
    virtual void SetSavedDirection(int direction) = 0;
    virtual bool DirectionFixed() const = 0;
    virtual void TurnTowardPlayer() = 0;
    // Starts fading the event out over `frames` (0: gone at once).
    virtual void Erase(int frames) = 0;
};

struct InterpreterLinks {
    // The current map's live events in map order.
    int (*eventCount)();
    InterpreterEvent* (*eventAt)(int index);
    // Index of the first event with that id in the map data, -1 when none.
    int (*findEventIndex)(int id);
    // 0 the player, 1-5 the followers; null beyond.
    InterpreterCharacter* (*partyMember)(int n);
    bool (*refreshRequested)();
    void (*requestRefresh)();
    void (*refreshEvents)();                        // pages and parallel common events again
    bool (*scrolling)();                            // scroll remaining on either axis

    // Input for the text input of the string command.
    bool (*escapePressed)();
    bool (*simulatedEnter)();
    int (*textInputState)(int handle);              // 0 typing, 1 accepted, 2 cancelled
    std::string (*textInputText)(int handle);
    void (*deleteTextInput)(int handle);

    // Text codes expanded in the interpreter's context.
    std::string (*expandText)(const std::string& text, Game_EventInterpreter* context);
    // The same for the message command: a leading "@n" line stores n into
    // system variable 0 and goes, and the text is wrapped in system strings
    // 26 and 27.
    std::string (*expandMessageText)(const std::string& text, Game_EventInterpreter* context);
    // The same for a text that names a file, a URL or a program's options:
    // value codes only, so display codes and backslashes stay as written
    // ("SE\Jump.ogg" keeps its backslash).
    std::string (*expandFileText)(const std::string& text, Game_EventInterpreter* context);
    // The key-input command's wait (called every frame while waiting;
    // the default evaluates the command).
    void (*readKeyInput)(Game_EventInterpreter* interpreter);
    // Clock in microseconds, as the frame start is measured.
    int64_t (*nowUs)();
    // Window title and library message step of the pre-pass.
    void (*setWindowTitle)(const std::string& text);
    int (*messageStep)();
    void (*waitMs)(int ms);

    // The string command's text input: opens a text input of that length
    // (cancel allowed or not) with the message font, overflow refused and
    // the input method on, activates it and returns its handle (-1 none).
    int (*openTextInput)(int maxLength, bool cancel, const std::string& initial);
    // Queries of the string command. Names: "" when there is none.
    std::string (*mapEventName)(int index);          // event at that index of the live list
    std::string (*pictureFileName)(int number);      // "" when the picture is not shown
    std::string (*tilesetImageName)(int n);          // image n (0-31) of the map's tileset
    // Character graphic text: file name and overlays, or "<TILE>" and the
    // chip; "" when the character does not exist.
    std::string (*characterGraphicText)(int id);
    int (*soundLengthMs)(const std::string& path);  // -1 when it cannot be loaded
};

extern InterpreterLinks g_InterpreterLinks;
const InterpreterLinks& DefaultInterpreterLinks();

