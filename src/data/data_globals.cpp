/*
 * Defines the shared settings with the values they hold until start-up changes them.
 */
#include "data/data_globals.h"

int ProgramVersion = 0;
int MessageLanguage = 1;
std::string DataFolder = "Data/";
std::string BasicDataFolder = "BasicData/";
std::string DataFolderPath;
