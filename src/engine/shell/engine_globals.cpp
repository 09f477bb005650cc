/*
 * Defines the shell's shared variables and the two game state objects, with the values they start
 * from; there is no logic here.
 */
#include "engine/shell/engine_globals.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"

// 0 is none of the modes the header lists (-1, 1 and 2).
int DataMode = 0;
int TestPlay = 0;
int DebugWindowRequested = 0;
std::string CommandLineText;
std::string ArchiveExtension = ".nusk";
std::wstring BasicDataFolderW = L"BasicData/";
std::vector<std::wstring> BasicFolderList;
std::string ProgramFolderPath;
int TestPlayFlags = 0;
std::string IconFolder;
std::string SystemLanguageName;
std::string StartupClipboardText;
int TileSize = 32;
int ScreenScale = 1;
int ScreenWidth = 640, ScreenHeight = 480;
// With 1, the frame loop works out a normal frame of int(16.6 + 0.5) = 17 ms.
int FrameInterval = 1;
int MidiAvailable = 0;
int LogSetting = 1;
void* MainWindowHandle = nullptr;
std::vector<std::wstring> PrivateFontList;
int MonitorRect[4] = {0, 0, 0, 0};
int ArchivesMounted = 0;
int LibraryEnded = 0;
int WindowMaximized = 0;

Game_EngineState g_EngineState;
Game_SystemState g_SystemState;

int StepFrameCounter = 0;
uint8_t MapHidden = 0;
uint8_t DrawingSuppressed = 0;
uint8_t TileReloadRequested = 0;
uint8_t EventDataReloadRequested = 0;
int ScreenTextureFilter = 0;
int RunInBackgroundSetting = 1;
