// The engine's four kinds of data file with a header of their own.
#pragma once

enum class DataFileKind { kGameDat, kCommonEvent, kTileSetData, kMapFile };
