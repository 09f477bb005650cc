// The player's settings file "Game.ini" beside the program: one line per
// key under "[DEFAULT]". The reader searches each key in the whole text,
// so unknown keys and other sections are ignored. Main thread only.
#pragma once
#include <string>

struct GameIniSettings {
    int SoftModeFlag = 0;
    int WindowModeFlag = 1;
    int SEandBGM = 3;
    int FrameSkip = 0;
    std::string Proxy;
    std::string ProxyPort;
    int ScreenShotFlag = 0;
    int F12_Reset = 0;
    int Display_Number = 0;
    int Old_DirectX_Use = 0;
    int ClipBoard_Use = 0;
    int MainText_to_ClipBoard = 0;
    int SelectedText_to_ClipBoard_F2 = 0;
    int DebugWindow_Width = 0;
    int DebugWindow_Height = 0;
    int StartWindowScale = -1;     // thousandths; -1 or 0: the game's own
    std::string NextBoot_BasicFolder;
};
extern GameIniSettings g_GameIni;

// Reads Game.ini beside the program into g_GameIni. The five places
// receive the values start-up keeps privately (null: not wanted); every
// other key always goes to its global. A missing or empty file gives the
// defaults. Returns 1.
int ReadGameIni(int* start, int* softMode, int* windowMode, int* seAndBgm, int* frameSkip);
// Parses the file's text (the reader's work without the file).
void ParseGameIniText(const std::string& text, int* start, int* softMode, int* windowMode,
                      int* seAndBgm, int* frameSkip);

// Writes the whole file from the globals with `start` and `frameSkip`.
// False (after a message box) when the file cannot be written.
bool WriteGameIni(int start, int frameSkip);
// Shut-down's write: Start=0 and the frame-skip mode in use, but only once
// start-up has read the file in full (MarkGameIniReadInFull); a start that
// stopped earlier leaves the player's file as it was. True when written.
bool WriteGameIniAtExit(int frameSkipMode);
void MarkGameIniReadInFull();
bool IsGameIniReadInFull();
// The file's text as WriteGameIni composes it (before text-mode line ends).
std::string ComposeGameIniText(int start, int frameSkip);
