// Drawing the pictures: DrawPicture places one picture (current values of
// its move and effects, anchor, rotation or corners, map scroll and wrap),
// records the placement, culls, and paints it with its blend mode,
// opacity, colour and kind; DrawPictureBand draws the pictures of one
// number band in draw order. GetPictureProperty reads one numbered
// property of a picture as the game sees it.
// Coordinates are game pixels, multiplied by the screen scale m when
// painted. Counts and cells read from save data are checked before use: a
// missing cell, a frame image without its nine cells and zero frame counts
// paint nothing or count as 1.
// Main thread only.
#pragma once
#include "engine/picture/picture_record.h"
#include <cstdint>

// Bands: -2 numbers up to -100000, -1 -99999 to -1, 0 0 to 99999, 1 from
// 100000; another band draws nothing.
void DrawPictureBand(int band);
// Whether the picture list holds a picture of the band, shown or not.
bool PictureBandHasPictures(int band);
// draw 0 stops after the placement has been recorded.
void DrawPicture(Game_ScreenPicture& p, uint8_t draw);
// Properties 0-24; any other number gives -1.
int GetPictureProperty(Game_ScreenPicture& p, int property);
