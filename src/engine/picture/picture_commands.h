// What the picture show, move and erase commands share with the frame
// update, the drawing and the property reader: the colour word, the anchor
// table, the value of a moving quantity at the current moment, the watch
// line of test play and the queuing of a delayed command.
// Every division by a frame count takes a count below 1 as 1.
// Main thread only.
#pragma once
#include "engine/picture/picture_record.h"
#include "engine/state/int_range.h"
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// The keep value of pattern, opacity, zoom and angle arguments.
constexpr int kPictureKeep = -1000000;

// trunc((percent - 100) x 2.55) in doubles: 0 -> -254, 200 -> 254.
int ColourPercentToOffset(int percent);
// The three offsets (R, G, B) of a colour word; bit 24 is not looked at.
void ColourWordToOffsets(int word, int32_t out[3]);

// The anchor point's offset from the box's top-left corner for a box of
// w x h: (0, 0), (w/2, h/2), (0, h), (w, 0), (w, h), (w/2, 0), (w/2, h) for
// anchors 0-6, integer halves; (0, 0) for any other anchor.
void AnchorOffset(int anchor, int w, int h, int* dx, int* dy);
// The anchor's fractions (0, 0.5 or 1) of the box.
void AnchorFractions(int anchor, double* fx, double* fy);

// The move countdown one frame on: `left` less the frame-length factor,
// resting at -1. A countdown that a length of -2^31 started ends there
// too instead of wrapping round to 2^31 - 1.
int StepMoveCountdown(int left);

// target + (from - target) x left / total in integers, truncating.
int LerpInt(int target, int from, int left, int total);
// The same in doubles.
double LerpDouble(double target, double from, int left, int total);

// The from-values become the values of the moment `left` frames before the
// end of a move of `total` frames: positions (and corners when `corners`),
// zoom, angle and colour, and with `withOpacity` the opacity too.
void BringFromToNow(Game_ScreenPicture& p, int left, int total, bool positions, bool corners, bool withOpacity);
// Every from-value set to its target (positions and corners, pattern,
// opacity, blend mode, zoom, angle, colour).
void SetFromToTargets(Game_ScreenPicture& p);

// The watch line of test play for operation 0 "New", 1 "Move" or
// 2 "Delete"; empty when the picture is not watched or no debug window is
// open.
std::string LogPictureWatch(const Game_ScreenPicture& p, int operation);
// Appends one delayed entry (integers and the first string), with the
// watch line of `operation` in test play while the debug window is open.
void QueuePictureCommand(Game_ScreenPicture& p, std::vector<int32_t> ints, std::string first, int operation);

// The localised text of `japanese` with each "%d" (or "% d") filled from
// `values` in turn and each "%s" from `text`.
std::string FormatPictureMessage(const char* japanese, std::initializer_list<int> values,
                                 const std::string& text = std::string());
// A cut rectangle limited to the cells of the image just installed, and
// the cell size limited to the cut; nothing without a cut.
void ClampPictureCut(Game_ScreenPicture& p);
// The pattern check of the shows and moves: reports a pattern beyond the
// cells and answers false then.
bool CheckPicturePattern(const Game_ScreenPicture& p);

struct Game_PictureList;
// The draw order of the list: by draw-order key, then number; clears
// pictureListChanged and sets drawOrderKeyed when some key is not 0.
void RebuildDrawOrder(Game_PictureList& list);
