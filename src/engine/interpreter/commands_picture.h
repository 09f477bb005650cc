// What the picture and effect commands call of the picture system and the
// screen mask, in one table so that tests can record the calls. The
// defaults call the picture system.
// Main thread only.
#pragma once
#include <cstdint>
#include <string>

struct Game_ScreenPicture;

struct PictureCommandCalls {
    void (*showRange)(int first, int last, const std::string& name, int divX, int divY, int x, int y, int pattern,
                      int opacity, int blend, int frames, int zoomX, int zoomY, int angle, int anchor, int colour,
                      int delay, bool relative, bool window);
    void (*showFreeTransformRange)(int first, int last, const std::string& name, int divX, int divY, int x0, int y0,
                                   int x1, int y1, int x2, int y2, int x3, int y3, int pattern, int opacity,
                                   int blend, int frames, int zoomX, int zoomY, int angle, int anchor, int colour,
                                   int delay, bool relative);
    void (*showStringRange)(int first, int last, const std::string& text, int x, int y, int pattern, int opacity,
                            int blend, int frames, int zoomX, int zoomY, int angle, int anchor, int colour,
                            int delay, bool relative);
    void (*move)(Game_ScreenPicture& picture, int x, int y, int pattern, int opacity, int blend, int frames,
                 int zoomX, int zoomY, int angle, int colour, int delay, bool relative);
    void (*moveExtended)(Game_ScreenPicture& picture, int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3,
                         int pattern, int opacity, int blend, int frames, int zoomX, int zoomY, int angle,
                         int colour, int delay, bool relative);
    void (*erase)(Game_ScreenPicture& picture, int frames, int delay, int colour);
    void (*rangeEffect)(int first, int last, int code, int a1, int a2, int a3, int frames);
    void (*maskClear)();
    void (*maskFill)(int value);
    void (*maskLoadImage)(int x, int y, int mode, int centred, const std::string& name);
};

extern PictureCommandCalls g_PictureCommandCalls;
const PictureCommandCalls& DefaultPictureCommandCalls();

// Colour words of pictures: R x 65536 + G x 256 + B, percentages 0-200.
constexpr int32_t kNeutralColour = 6579300;     // 100, 100, 100
constexpr int32_t kKeepColour = 16777216;       // bit 24 alone: the colour stays
constexpr int32_t kKeepValue = -1000000;
// Shows, copies and moves onto a span covering this many numbers or more
// are refused.
constexpr int64_t kLargestPictureSpan = 10000;
// True, after reporting it, when first ... last is such a span.
bool RefusePictureSpan(int32_t first, int32_t last);

