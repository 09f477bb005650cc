// What the game state reaches of its neighbours: the map and its
// characters, the sound manager, input and key configuration, downloads,
// fonts, the window, the clipboard and the 2D drawing functions. Two
// tables of functions, one for the world and one for drawing; the records
// of this folder call their neighbours only through them.
// Where an answer needs a module above this folder (the map, the
// characters, the interpreter, the sound manager, downloads, the mouse
// and the graphics interface) the default answers "nothing there" (no
// map, no characters, no event running) or does nothing; the program's
// assembly installs the modules' functions, tests install fakes.
// Main thread only.
#pragma once
#include <cstdint>
#include <string>

// One character as the variable store reads and writes it (a map event, the
// player or a follower). Positions count half tiles.
class VariableCharacter {
public:
    virtual ~VariableCharacter() = default;
    virtual int HalfX() const = 0;
    virtual void SetHalfX(int value) = 0;
    virtual int HalfY() const = 0;
    virtual void SetHalfY(int value) = 0;
    virtual int HeightOffset() const = 0;
    virtual void SetHeightOffset(int value) = 0;
    // Options byte 0 (the shadow number); 0 when the option list is empty.
    virtual int Shadow() const = 0;
    // Writes options byte 0; an empty option list gets its first entry.
    virtual void SetShadow(uint8_t value) = 0;
    virtual int Direction() const = 0;
    virtual void SetDirection(int value) = 0;
    virtual bool HasEightDirections() const = 0;
    virtual int PixelOffsetX() const = 0;
    virtual int PixelOffsetY() const = 0;
    virtual void ShiftByPixels(int dx, int dy) = 0;
    virtual std::string GraphicName() const = 0;
    virtual void SetGraphic(const std::string& name) = 0;
};

// The current map's scroll as system variables 104 and 105 see it.
struct MapScrollView {
    int scrollX = 0, scrollY = 0;        // quarter pixels
    int widthTiles = 0, heightTiles = 0;
    bool loopsX = false, loopsY = false;
};

struct StateLinks {
    // Map and characters.
    int (*currentMapId)();                          // -1: no map loaded
    VariableCharacter* (*mapEvent)(int eventId);    // null: not on the current map
    void (*refreshEventPage)(int eventId);          // page refresh with flag 1
    VariableCharacter* (*partyMember)(int member);  // 0 the player, n follower n; null beyond
    bool (*playerMoving)();
    bool (*eventRunning)();                         // the main interpreter has a command list
    bool (*mapScroll)(MapScrollView* out);          // false: no map
    void (*setMapScroll)(int axis, int quarterPixels);   // axis 0 x, 1 y
    void (*changePanoramaImage)(void* layer);
    void (*changeFogImage)(void* layer);

    // Sound manager. Kind 0 BGM, 1 BGS.
    void (*jumpVolume)(int kind, int volume);       // the playing volume jumps there, ending a fade
    void (*applyMasterVolume)(int kind, int volume);
    int (*bgmTempo)();
    void (*setBgmTempo)(int tempo);                 // also the MIDI player's tempo
    int (*bgmFrequency)();
    void (*setBgmFrequency)(int percent);           // also the playing handle's frequency

    // Input and keys.
    int (*mouseX)();
    int (*mouseY)();
    int (*mouseWord)();                             // below 0: no mouse in use
    void (*setMousePosition)(int x, int y);         // game pixels; also the input state's words
    int (*padButtonCode)(int slot, bool pad);
    void (*setKeyConfig)(int code, int slot, bool pad, void* systemState);
    std::string (*keyConfigName)(int slot, bool pad);
    int (*joypadCount)();
    int (*joypad1Type)();
    std::string (*joypadDeviceName)();

    // Downloads.
    int (*downloadWord)(int index);                 // 0-4 progress, 5 status
    void (*abortDownload)();

    // Fonts and pictures.
    void (*setEngineFontName)(int slot, const std::string& name);
    void (*resetFontHandleCache)();

    // Program values and the platform.
    bool (*testPlay)();
    bool (*debugWindowOpen)();
    bool (*windowActive)();
    bool (*fullScreen)();
    bool (*windowMaximized)();
    void (*setWindowMode)(int mode, int cursorVisible);   // system variable 138's switch
    void (*setWindowScaleFromSystemVariable)(int perMille, bool percent);
    double (*windowScaleX)();
    void (*setMouseCursorVisible)(int value);
    void (*clipCursor)(bool confine, int left, int top, int right, int bottom);
    bool (*clientOrigin)(int* x, int* y);           // the game screen's top-left on the desktop
    std::string (*clipboardText)();                 // UTF-8
    bool (*setClipboardText)(const std::string& text);
    int (*askYesNo)(const wchar_t* text, const wchar_t* caption);   // 1 yes, 0 no
    int (*nowMs)();
    int64_t (*unixTimeNow)();                       // seconds, UTC
    int (*random)(int mode, int value);             // GetRandom
    bool (*hardwareAccelerated)();
};

// 2D drawing as the screen tone, the effects, the captures and the
// transitions use it. Graph and soft-image handles are ints; -1 none.
struct StateGraphics {
    void (*setDrawBlend)(int mode, int parameter);
    void (*setDrawColorScale)(int r, int g, int b);
    void (*drawFilledBox)(int x1, int y1, int x2, int y2, int r, int g, int b);
    void (*setDrawTarget)(int target);              // -2 the back screen
    int (*createRenderTarget)(int width, int height);
    int (*createEmptyGraph)(int width, int height);
    // A transition image as a blend graph: its red channel orders the wipe.
    int (*loadTransitionGraph)(const std::string& path);   // -1 on failure
    void (*deleteGraph)(int graph);
    void (*filterHsb)(int graph, int mode, int h, int s, int b);
    void (*filterGauss)(int graph, int width, int strength);
    void (*drawGraph)(int x, int y, int graph);
    void (*drawGraphWipe)(int graph, int blendGraph, int border);
    void (*copyScreenToGraph)(int width, int height, int graph);
    int (*createSoftImage)(int width, int height);
    void (*captureScreenToSoftImage)(int softImage);
    int (*graphFromSoftImage)(int softImage);
    void (*removeSoftImage)(int softImage);
    // The soft image's pixels written into the graph at (0, 0).
    void (*softImageToGraph)(int softImage, int graph);
};

extern StateLinks g_StateLinks;
extern StateGraphics g_StateGraphics;
const StateLinks& DefaultStateLinks();
const StateGraphics& DefaultStateGraphics();

// The game data's version word (the defaults' 10000 before Game.dat is read).
int GameDataVersion();
// The frame factor N: 1 at 60 frames per second, 2 at 30.
int FrameFactor();
