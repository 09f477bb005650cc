// The player's settings file "Game.ini" beside the program.
#pragma once
#include <string>

struct GameIniSettings {
    int SoftModeFlag = 0;
    int WindowModeFlag = 1;
    int SEandBGM = 3;
    int FrameSkip = 0;
    int Display_Number = 0;
    int Old_DirectX_Use = 0;
    int StartWindowScale = -1;
    std::string NextBoot_BasicFolder;
};
extern GameIniSettings g_GameIni;

// Null places leave those five keys out of the globals they point to.
void ReadGameIni(int* start, int* softMode, int* windowMode, int* seAndBgm, int* frameSkip);
void WriteGameIni(int start, int frameSkip);
