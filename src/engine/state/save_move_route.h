// Move routes in save data: the same layout as in the data files
// (data/move_route.h), read from and written to a save-data stream.
// Bad input fails the read and sets the cursor's failure flag before
// anything is allocated for a count the data cannot hold.
// Main thread.
#pragma once
#include "data/move_route.h"

struct SaveDataStream;

bool ReadMoveRoute(SaveDataStream& cursor, MoveRoute& route);
bool ReadMoveCommand(SaveDataStream& cursor, MoveCommand& command);
// Appends the route to the cursor (in its sizing pass only the position
// advances).
void WriteMoveRoute(SaveDataStream& cursor, const MoveRoute& route);
