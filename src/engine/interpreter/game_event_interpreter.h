// The event interpreter: one running command list (a map-event page or a
// common event) with where it stands, what it waits for, the branch slot of
// each indent, the loop stacks, an open text input and the events it called
// (its children, the first one runs). Every command handler is a method of
// this record that reads `currentCommand`.
// Interpreters live in the system state (the main one), in the parallel
// common-event run list, in map events and as children of other
// interpreters. Run gives one interpreter its share of a frame; the frame
// step calls it (the main interpreter first, then the parallel common
// events through RunParallelCommonEvents).
// Bad data never reads outside a list or a table: a missing argument reads
// 0, an indent that is out of range uses no branch slot, a list that does
// not end with code -1 ends at its last command, and a call from an
// interpreter more than 500 calls deep is refused (map events as well as
// common events). A copy never keeps a
// pointer into the storage of its source, and a common event's list is
// looked up by its index, so the common-event list may grow while it runs.
// Main thread only.
#pragma once
#include "data/common_event_file.h"
#include "data/event_command.h"
#include <cstdint>
#include <list>
#include <string>
#include <vector>

using VariableId = int32_t;
class InterpreterCharacter;

constexpr int kBranchSlotCount = 500;
constexpr int32_t kFrameCommandBudget = 5000000;
constexpr int32_t kMaxCallDepth = 500;          // calls from a depth above it are refused
constexpr int32_t kEndlessLoopCount = 2000000000;
constexpr int32_t kNoRouteWait = -1000;

struct Game_EventInterpreter {
    bool isMain = false;
    int32_t callDepth = 0;
    int32_t commandIndex = 0;
    bool waitingForWindow = false;
    bool waitingForRoutes = false;
    bool waitingForKey = false;
    int32_t mapId = 0;
    int32_t eventId = -1;
    int32_t pageOrCommonEvent = -1;
    int32_t waitFrames = 0;
    std::list<Game_EventInterpreter> children;    // nodes keep their place when others go
    Game_EventInterpreter* parent = nullptr;
    int32_t branchSlots[kBranchSlotCount] = {};
    // The list being run: `ownedCommands`, a common event of the global
    // list (by index, see listCommonEvent) or a list owned elsewhere.
    const std::vector<EventCommand>* commandList = nullptr;
    std::vector<EventCommand> ownedCommands;
    std::vector<CommonEvent> autoStartEvents;
    std::vector<int32_t> loopIndents;
    std::vector<int32_t> loopCounts;
    int32_t keyboardKeyState = 0;
    int32_t padKeyState = 0;
    int32_t textInputHandle = 0;
    int32_t textInputTarget = 0;
    int32_t textInputMaxLength = 0;
    std::string textInputOriginal;
    int32_t textInputNoCancel = 0;
    int32_t keyInputDevice = 0;
    int32_t downloadWait = 0;
    int32_t routeWaitTarget = kNoRouteWait;
    int32_t isParallel = 0;
    const EventCommand* currentCommand = nullptr;
    int32_t resultTarget = 0;
    int32_t resultSource = 0;
    bool waitingForScroll = false;
    // Index of the global common event whose list runs, -1 otherwise.
    int32_t listCommonEvent = -1;
    // Index of `currentCommand` in the list, -1 when there is none.
    int32_t currentCommandIndex = -1;

    Game_EventInterpreter() = default;
    Game_EventInterpreter(const Game_EventInterpreter& other);
    Game_EventInterpreter(Game_EventInterpreter&& other) noexcept;
    Game_EventInterpreter& operator=(const Game_EventInterpreter& other);
    Game_EventInterpreter& operator=(Game_EventInterpreter&& other) noexcept;
    ~Game_EventInterpreter();

    void Reset(bool main);
    void Clear();
    // `list` may be &ownedCommands, a list in CommonEventList (then run by
    // its index) or a list that outlives the run.
    void Setup(const std::vector<EventCommand>* list, int32_t event, int32_t pageOrCommon);
    void SetupCommonEvent(int32_t index, int32_t event);

    // The list being run (null when idle); looked up afresh for common events.
    const std::vector<EventCommand>* List() const;
    bool IsIdle() const { return List() == nullptr; }

    // The context accessors: interpreter-relative IDs mapped, then the store.
    void SetVariable(VariableId id, int32_t value);
    void SetStringVariable(VariableId id, const std::string& text);
    int32_t GetVariable(VariableId id);
    std::string GetStringVariable(VariableId id);
    InterpreterCharacter* GetTargetCharacter(VariableId id);

    // Run loop.
    void Run();
    bool ExecuteCommands();

    // Triggers.
    void StartTriggeredEvent();
    void FinishEvent();

    // Argument n of the current command; 0 when the command has fewer.
    int32_t Arg(int n) const {
        const EventCommand* c = currentCommand;
        return c && n >= 0 && size_t(n) < c->arguments.size() ? c->arguments[size_t(n)] : 0;
    }
    // The branch slot of the current command's indent (null beyond the table).
    int32_t* CurrentSlot();

    // Flow control.
    bool CommandBranchNumber();
    bool CommandBranchString();
    bool CommandBranchCase();
    bool CommandBranchCaseEnd();
    bool CommandBranchEnd();
    bool CommandLoop();
    bool CommandBreakLoop();
    bool CommandEndEvent();
    bool CommandEraseEvent();
    bool CommandReturnToTitle();
    bool CommandEndGame();
    bool CommandContinueLoop();
    bool CommandLoopTimes();
    bool CommandWait();
    bool CommandWaitForRoutes();
    bool CommandJumpToLabel();
    bool CommandLoopEnd();
    void SkipBranch();
    void ReturnToLoopHead();
    void SkipPastLoopEnd();

    // Event calls.
    bool CommandCallEvent();
    bool CommandReserveEvent();
    bool CommandCallByName();

    // Variable and string commands.
    bool CommandVariableOperation();
    bool CommandVariableOperationPlus();
    bool CommandStringOperation();

    // Transfer, move-route and party commands.
    bool CommandTransfer();
    bool CommandMoveRoute();
    bool CommandEnableMovementDuringEvents();
    bool CommandDisableMovementDuringEvents();
    bool CommandParty();
    // A copy of `route` whose argument references are resolved with the
    // character of the current command's argument 1 standing in as this
    // map event.
    MoveRoute ResolveMoveRouteArguments(const MoveRoute& route);

    // Save and load commands.
    bool CommandSaveLoad();
    bool CommandReadSaveSlotVariable();
    bool CommandWriteSaveSlotVariable();

    // Map chip and tileset commands.
    bool CommandMapChip();
    bool CommandChangeTileset();
    bool CommandMapChipRange();

    // Database commands.
    bool CommandDatabase();
    bool CommandDatabaseInsertRemove();
    // Database rows to and from a CSV file (commands_database_csv.cpp).
    bool CommandDatabaseCsv();
    // Sound commands.
    bool CommandSound();
    bool CommandVoice();
    // The download command (commands_download.cpp).
    bool CommandDownload();

    // Message, choice and window-close commands (commands_message.cpp).
    bool CommandMessage();
    bool CommandChoices();
    bool CommandChoiceFlag();
    bool CommandMessageFlag();
    void SetMessageWaiter(const std::string& text);
    bool PrepareChoices(const EventCommand& command);
    // Key input, input simulation and key lock (commands_key_input.cpp).
    bool CommandKeyInput();
    void ReadKeyInput();
    bool CommandKeyInputSetup();
    bool CommandKeyLock();
    // The picture command (commands_picture.cpp).
    bool CommandPicture();
    // Screen commands (commands_screen.cpp).
    bool CommandScreenTone();
    bool CommandScreenTransitionSetting();
    bool CommandPrepareTransition();
    bool CommandExecuteTransition();
    bool CommandHideMapDisplay();
    bool CommandShowMapDisplay();
    bool CommandShake();
    bool CommandScroll();
    // The effect command (commands_effect.cpp).
    bool CommandEffect();
    // Debug texts (commands_debug_text.cpp).
    bool CommandDebugText();
    bool CommandClearDebugText();
    // File operations, restart and the extended system command
    // (commands_system.cpp).
    bool CommandFileOperation();
    bool CommandRestartProgram();
    bool CommandSystemExtended();

    // The store's self-variable map for this interpreter's next access.
    void MapSelfVariableMap();
    // The relative ranges that strings share with numbers (common-event
    // self variables, this map event's data) mapped to plain IDs.
    VariableId MapStringId(VariableId id) const;

private:
    void CopyFrom(const Game_EventInterpreter& other);
    void MoveFrom(Game_EventInterpreter& other);
    void AdoptChildren();
    void EndTextInput();
    void StoreTextInputTarget(const std::string& text);
    bool FinishTextInput();   // false while still typing
    void PassArguments(int32_t commonEvent, int n, int m);
    void CallCommonEvent(int32_t commonEvent, int n, int m);
    int ChainLength() const;   // this interpreter and its callers
    void ExecuteFastCode(int32_t code, const EventCommand& c);
    void ExecuteFastDatabase(int32_t code, const EventCommand& c);
    int32_t ReadOperand(int32_t argument, bool constant);
    void AssignText(VariableId target);
    bool AnswerQuery(const std::string& s, std::string& answer);
    void SaveTextFile(const std::string& name, const std::string& content);
    bool ownsTextInput_ = true;
};

// The error-location words, the running interpreter (the shell's
// GetEventLocationText reads them).
extern Game_EventInterpreter* RunningInterpreter;
extern int RunningEventId;
extern int RunningCommonEventId;
extern int RunningLine;

// Set by a load that replaced the live game; every interpreter stops at
// its next test until the frame step takes the loaded state over.
extern uint8_t LoadAbortFlag;

// Integer comparison of branches and start conditions (operators 0-6;
// 7-15 never hold).
bool CompareNumbers(int32_t op, int32_t left, int32_t right);
// A common event's start condition (trigger byte's high four bits over
// its condition variable; relative self variables mapped to `index`).
bool CommonEventConditionHolds(const CommonEvent& event, int32_t index);

// The parallel common events of the current map: one entry per common
// event whose trigger kind is 2 or 3, with its interpreter while it runs.
struct CommonEventRunEntry {
    int32_t commonEvent = 0;
    std::list<Game_EventInterpreter> interpreters;   // empty, or one while it runs
};
struct CommonEventRunList {
    std::vector<CommonEventRunEntry> entries;
    static void ApplyStartRule(CommonEventRunEntry& entry);
};
// Each running entry in list order: set up with its list when idle, then run.
void RunParallelCommonEvents(CommonEventRunList& list);
