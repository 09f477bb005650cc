// Globals of the engine shell that many parts of the engine read.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "data/data_globals.h"   // folders, version, message language

extern int DataMode;               // -1 no archive, 1 archives, 2 encrypted images
extern int TestPlay;
extern int DebugWindowRequested;
extern std::string CommandLineText;
extern std::string ArchiveExtension;
extern std::wstring BasicDataFolderW;
extern std::vector<std::wstring> BasicFolderList;
extern std::string ProgramFolderPath;
extern int TestPlayFlags;
extern std::string IconFolder;
extern std::string SystemLanguageName;
extern std::string StartupClipboardText;
extern int TileSize;
extern int ScreenScale;
extern int ScreenWidth, ScreenHeight;
extern int FrameInterval;          // frame length in 1/60 s ticks
extern int MidiAvailable;
extern void* MainWindowHandle;
extern std::vector<std::wstring> PrivateFontList;
extern int MonitorRect[4];
extern int ArchivesMounted;
extern int LibraryEnded;
extern int WindowMaximized;
extern int LogSetting;             // 0 switches the library's log output off

// Per-frame words of the game scene, cleared by every title step.
extern int StepFrameCounter;         // steps, wrapping at 10,000,000
extern uint8_t MapHidden;            // the transfer command hides the map until it draws again
extern uint8_t DrawingSuppressed;    // transfer and transition commands: no drawing
extern uint8_t TileReloadRequested;  // the current map's tiles are read again after a reload
extern uint8_t EventDataReloadRequested;   // the test-play reload key: the edited data is read again
extern int ScreenTextureFilter;      // byte 18 of the basic game data
extern int RunInBackgroundSetting;   // byte 19 of the basic game data, applied by the title step
