// First version: the defaults stand; nothing is read or written yet.
#include "engine/shell/game_ini.h"

GameIniSettings g_GameIni;

void ReadGameIni(int* start, int* softMode, int* windowMode, int* seAndBgm, int* frameSkip) {
    if (start) *start = 0;
    if (softMode) *softMode = g_GameIni.SoftModeFlag;
    if (windowMode) *windowMode = g_GameIni.WindowModeFlag;
    if (seAndBgm) *seAndBgm = g_GameIni.SEandBGM;
    if (frameSkip) *frameSkip = g_GameIni.FrameSkip;
}

void WriteGameIni(int, int) {}
