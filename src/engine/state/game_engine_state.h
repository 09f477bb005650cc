// The engine state: the run-time words that belong to no saved record —
// the scene state the main loop dispatches on, the message and choice
// requests between the interpreters and the windows, the pending map
// transfer, the screen transition with its capture graphs, the mouse clip,
// clock settings, per-frame counters and timers, and flags that one part of
// the engine sets and another consumes. Never saved.
// One global record, replaced by a fresh one (MoveAssign) at every start
// from the title. The frame step calls UpdateTransition once per logical
// step and DrawScreenTransition after the pictures and windows.
// Every division by a transition's duration is guarded.
// Main thread only.
#pragma once
#include <cstdint>
#include <string>

struct Game_EventInterpreter;

// The operating system's version record (the 148-byte form).
struct OsVersionRecord {
    uint32_t size = 148;
    uint32_t major = 0, minor = 0, build = 0, platformId = 0;
    char servicePack[128] = {};
};

// Where a map transfer goes: the map and the position in half tiles.
struct TransferPoint {
    int32_t map = 0, x = 0, y = 0;
};

struct Game_EngineState {
    int32_t SceneState = 0;              // -1 quit, 0 title, 1 in game
    std::string messageText;
    std::string transitionFile;
    std::string choiceText;
    int32_t messageRequest = -1;
    int32_t choiceRequest = 99;
    int32_t choiceCount = 0;
    int32_t choiceCancelCase = 0;
    int32_t choiceOptions = 0;
    int32_t choiceIndent = -1;
    int32_t reservedCommonEvent = -1;
    bool windowOpen = false;
    bool TransferPending = false;
    bool transitionRunning = false;
    TransferPoint TransferTarget;
    int32_t transferDirection = 0;
    Game_EventInterpreter* messageWaiter = nullptr;
    Game_EventInterpreter* choiceWaiter = nullptr;
    int16_t choicesFollow = 0;
    bool choiceDone = false;             // the choices that came with the message were answered
    bool screenCaptured = false;
    bool transitionHold = false;
    bool transitionKind = true;          // false an image transition, true a plain fade
    int32_t transitionCounter = 20;
    int32_t transitionDuration = 20;
    int32_t transitionImage = 0;         // graph; 0 or -1 none
    int32_t transitionCapture = 0;       // graph
    bool transferTransition = false;
    bool halted = false;                 // the live game is being reset, rebuilt or loaded
    int32_t frozenScreen = 0;            // graph
    // The pixels of the last captures into the two buffers, kept in memory
    // (soft images, -1 none): a rebuild of the graphics takes the graphs'.
    int32_t transitionCaptureCopy = -1;
    int32_t frozenScreenCopy = -1;
    int32_t messageDisplayState = 0;
    bool messageComplete = false;
    bool messageCloseRequest = false;
    int32_t infoLineMode = 0;            // -10 rebuilds the title bar
    int32_t choiceCursor = -1;
    bool choiceCloseRequest = false;
    int32_t frameLoopWord = 0;
    bool tilesetChanged = false;
    int64_t frameTimers[10] = {};        // microseconds; 0 the current frame's start
    OsVersionRecord osVersion;
    std::string lastMessage;
    bool graphicReload = false;
    std::string choiceTexts[10];
    int32_t textInputOpen = 0;
    int32_t soundWord = -1;
    bool soundFlag = false;
    int32_t clockInUtc = 0;
    int32_t clockOffset = 0;             // seconds
    int32_t databaseSoundCounts[3] = {0, 0, 0};
    int32_t fileSoundCounts[3] = {0, 0, 0};
    bool panoramaByFile = false, fogByFile = false;
    int32_t bgmVolumePercent = 0, bgsVolumePercent = 0;
    int32_t commandsThisFrame = 0;
    int32_t oldTextLayout = 0;
    int32_t oldTextSpare = 0;
    int32_t soundFileWord = 0;
    int32_t mouseClip = 1;
    int32_t mouseClipAllowed = 0;
    int32_t downloadHttpStatus = 0;
    bool layersNotSaved = false;
    std::string lastErrorText;
    bool emptyRunRebuild = true;
    Game_EventInterpreter* currentInterpreter = nullptr;
    int32_t viewLink = 0;
    int32_t waitDebt = 0;                // milliseconds the frame loop still owes
    int32_t visibleRange[6] = {-99999, -99999, -99999, -99999, -99999, -99999};
    int32_t secondReference = 0;
    int32_t runningKind = -1;
    int32_t runningImage = -1;
    int32_t runningCounter = -1;
    int32_t runningDuration = -1;
    int32_t redrawRequest = 0;
    void* panoramaLayer = nullptr;
    void* fogLayer = nullptr;
    int32_t messageOptionCopy = 0;
    int32_t transferOrigin[4] = {-1, -1, -1, -1};
    int32_t paused = 0;
    int32_t pauseStart = 0;
    int32_t pausedTime = 0;              // milliseconds

    // Every member as initialised above; the old text layout by the data
    // version; the operating system's version.
    Game_EngineState();
    Game_EngineState(const Game_EngineState&) = default;
    Game_EngineState& operator=(const Game_EngineState&) = default;
    // Strings move (the source's become empty); everything else is copied.
    Game_EngineState(Game_EngineState&&) = default;
    Game_EngineState& operator=(Game_EngineState&&) = default;

    // Makes both buffers anew, blank, and drops the kept copies of the
    // captures and a reserved common event. With `keepInUseCapture`, a
    // transition capture that a running transition draws from, or that
    // command 161 took for the next start, is kept with its copy rather
    // than made anew.
    void CreateScreenBuffers(bool keepInUseCapture = false);
    // After a rebuild of the graphics: the buffers are made again for the
    // new device, the frozen map display and a transition capture in use
    // or prepared get their pixels back from the copies, and a reserved
    // common event stays reserved.
    void RestoreScreenBuffers();
    // Copies the draw screen into the frozen map display (frozen) or the
    // transition capture, and keeps its pixels in memory for a rebuild.
    void CaptureScreenInto(bool frozen);
    void ClipMouseCursor(int mode);
    void LoadTransitionImage(int number, int duration, bool hold);
    void UpdateTransition();
    void DrawScreenTransition();
    // Command 162 and transfers with a transition start one here.
    void StartTransition();

private:
    void MakeScreenBuffers(bool keepTransitionCapture);
};

extern Game_EngineState g_EngineState;
