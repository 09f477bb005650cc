// The picture commands over a span of numbers: the three range shows
// (creating a picture for every number that has none, in place, so the
// live list stays sorted and unique), the range effect of the effect
// command (effects, copy and move onto a span, the mask switch) and the
// start of one effect on one picture.
// A span is first ... last inclusive; last below first covers nothing
// (except for the copy, which counts |last - first| + 1 copies upward from
// first). A span whose ends differ by 10000 or more is warned about and
// then carried out.
// Effect codes: 0 flash, 1 tint, 2 shift, 3 shake, 4 scaling about a
// point, 5 and 6 blink, 7 zoom pulse, 8-10 pattern animation, 11 local
// shift, 12 extra zoom, 13 extra angle, 14 extra opacity, 15 copy, 16 move,
// 17 flash in and out, 18 movie speed, 19 movie seek, 20 movie volume,
// 21-24 and 26 image filters, 25 effect reset, 27 filter removal, 28
// draw-order key; 1001 and 1002 switch drawing through the mask screen on
// and off. Unknown codes do nothing.
// Main thread only.
#pragma once
#include <cstdint>
#include <string>

void ShowPictureRange(int first, int last, const std::string& name, int divX, int divY, int x, int y, int pattern,
                      int opacity, int option, int frames, int zoomX, int zoomY, int angle, int anchor, int colour,
                      int delay, uint8_t relative, int shapeFlag);
void ShowDividedPictureRange(int first, int last, const std::string& name, int divX, int divY, int x0, int y0,
                             int x1, int y1, int x2, int y2, int x3, int y3, int pattern, int opacity, int option,
                             int frames, int zoomX, int zoomY, int angle, int anchor, int colour, int delay,
                             uint8_t relative);
void ShowStringPictureRange(int first, int last, const std::string& text, int x, int y, int pattern, int opacity,
                            int option, int frames, int zoomX, int zoomY, int angle, int anchor, int colour,
                            int delay, uint8_t relative);

void ApplyPictureRangeEffect(int first, int last, int code, int a1, int a2, int a3, int frames);
void CopyPictureToRange(int first, int last, int source, int moveFlag);

// The colour word of an effect: each value v becomes
// clamp(trunc(v / 2) + 100, 0, 200), packed R * 65536 + G * 256 + B.
int32_t PackEffectColour(int r, int g, int b);
