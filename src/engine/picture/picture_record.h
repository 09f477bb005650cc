// One numbered screen picture as a plain value record: what it shows (an
// image, its cells, a figure or a text), where and how it is drawn, the
// targets and "from" values of its running move and effects, its filters,
// movie settings and delayed-command queue.
// The record owns no graph handle except its filtered image (filterGraph
// and, while a filter is applied, the first cell vector): the shared
// graphs belong to the picture image cache (picture_image_cache.h), so
// copying or destroying a picture never deletes or duplicates a handle.
// Members that the commands set before they are ever read are zeroed at
// construction all the same, so no stray bytes can reach a save file.
// Main thread only.
#pragma once
#include "engine/picture/text_layout.h"
#include <cstdint>
#include <string>
#include <vector>

// The most filter operations one picture keeps. A loaded picture applies
// each of its operations again at once, so the bound keeps a load (and a
// screen-mode switch) from running a filter pass without end; an effect
// beyond it still filters the picture but is not kept, and save data
// holding more is damaged.
constexpr size_t kMaxPictureFilters = 128;

struct Game_ScreenPicture {
    int32_t graphHandle = 0;
    int32_t previousGraphHandle = 0;
    TextDrawState textState;
    // [0] the cells drawn, row by row; [1] the cells of the image shown before.
    std::vector<int32_t> cellHandles[2];
    std::string imageName;
    std::string sourceName;
    double x = 0.0, xFrom = 0.0;
    double y = 0.0, yFrom = 0.0;
    int32_t pattern = 1, patternFrom = 1;
    int32_t opacity = 0, opacityFrom = 0;
    int32_t blendMode = 0, blendModeFrom = 0;
    int32_t moveFramesLeft = 0;
    int32_t moveFrames = 0;
    int32_t angle = 0, angleFrom = 0;            // tenths of a degree
    int32_t cellWidth = 0, cellWidthFrom = 0;
    int32_t cellHeight = 0, cellHeightFrom = 0;
    double zoomX = 100.0, zoomXFrom = 100.0;      // percent
    double zoomY = 100.0, zoomYFrom = 100.0;
    int32_t colorOffset[3] = {0, 0, 0};           // -255..255 per channel, 0 neutral
    int32_t colorOffsetFrom[3] = {0, 0, 0};
    int32_t wrapShiftX = 0, wrapShiftY = 0;
    double cornerX[4] = {0.0, 0.0, 0.0, 0.0};
    double cornerXFrom[4] = {0.0, 0.0, 0.0, 0.0};
    double cornerY[4] = {0.0, 0.0, 0.0, 0.0};
    double cornerYFrom[4] = {0.0, 0.0, 0.0, 0.0};
    uint8_t freeTransform = 0;
    // The delayed-command queue: one string list and one integer list per
    // entry; the two vectors always have the same length.
    std::vector<std::vector<std::string>> delayedStrings;
    std::vector<std::vector<int32_t>> delayedInts;
    uint8_t isString = 0;
    uint8_t isShape = 0;
    uint8_t followsMapScroll = 0;
    uint8_t tileFrameEdges = 0;
    int16_t anchor = 0, anchorFrom = 0;
    int32_t number = -1;
    int32_t divisionsX = 1;   // figure pictures: the figure's width in pixels
    int32_t divisionsY = 1;
    uint8_t erasing = 0;
    uint8_t erased = 0;
    uint8_t hidden = 1;
    double screenRect[4] = {-100.0, -100.0, -100.0, -100.0};   // left, right, top, bottom
    double screenCorners[8] = {};                              // four x, then four y
    // Effects (effect codes in picture_range.h).
    int32_t flashColor = 0, flashFrames = 0, flashFramesLeft = 0;
    int32_t flashInOutColor = 0, flashInOutFrames = 0, flashInOutFramesLeft = 0;
    int32_t tint = 0x646464, tintFrom = 0x646464, tintFrames = 0, tintFramesLeft = 0;
    int32_t shiftX = 0, shiftXFrom = 0, shiftY = 0, shiftYFrom = 0, shiftFrames = 0, shiftFramesLeft = 0;
    int32_t shakeX = 0, shakeY = 0;
    int32_t shakeCount = 0, shakeHalfPeriod = 0, shakePhase = 0;
    int32_t scaleCenterX = 0, scaleCenterXFrom = 0, scaleCenterY = 0, scaleCenterYFrom = 0;
    int32_t scalePercent = 100, scalePercentFrom = 100, scaleFrames = 0, scaleFramesLeft = 0;
    int32_t blinkColor = 0, blinkFrames = 0, blinkCounter = 0, blinkVariant = 0;
    int32_t pulseZoomX = 0, pulseZoomY = 0, pulseTimer = 0, pulseFrames = 0, pulsePause = 0;
    int32_t animFirst = 0, animLast = 0, animTimer = 0, animStepFrames = 0, animMode = 0, animCurrent = 0;
    int32_t localShiftX = 0, localShiftXFrom = 0, localShiftY = 0, localShiftYFrom = 0;
    int32_t localShiftFrames = 0, localShiftFramesLeft = 0;
    int32_t extraZoomX = 100, extraZoomXFrom = 100, extraZoomY = 100, extraZoomYFrom = 100;
    int32_t extraZoomFrames = 0, extraZoomFramesLeft = 0;
    int32_t extraAngle = 0, extraAngleFrom = 0, extraAngleFrames = 0, extraAngleFramesLeft = 0;
    int32_t extraOpacity = 0, extraOpacityFrom = 0, extraOpacityFrames = 0, extraOpacityFramesLeft = 0;
    // Map, map event, common event and command line; -1 none.
    int32_t showOrigin[4] = {-1, -1, -1, -1};
    int32_t commandOrigin[4] = {-1, -1, -1, -1};
    int32_t effectOrigin[4] = {-1, -1, -1, -1};
    int32_t shapeKind = -1;   // 0 square, 1 line, 2 circle, 3 triangle, 4/5 gradients
    int32_t shapeParam = -1;
    int32_t shapeFilled = 1;
    int32_t pixelSampling = 0;
    int32_t movieSeek = -1;
    int32_t moviePlaying = -1;
    int32_t movieLoop = 0;
    int32_t movieVolume = 0;
    int32_t movieSpeed = 0;
    int32_t movieApplyPending = 0;
    uint8_t extraZoomActive = 0, extraAngleOpacityActive = 0, localShiftActive = 0;
    // Each entry: filter kind, three values, frame count; at most
    // kMaxPictureFilters entries.
    std::vector<std::vector<int32_t>> filterOps;
    int32_t filterGraph = -1;
    int32_t savedGraphHandle = -1;
    std::vector<int32_t> savedCellHandles;
    int32_t maskMode = 0;
    int32_t captureSource = 0;   // 2 "<SCREENSHOT>", 1 map capture (save data only), -1 other, 0 not shown
    int32_t cutEnabled = 0, cutX = 0, cutWidth = 0, cutY = 0, cutHeight = 0;
    int32_t imageWidth = 0, imageHeight = 0;
    int32_t isMovie = 0;
    int32_t drawnOpacity = -1;
    int32_t drawOrderKey = 0;
    int32_t lineWidth = 1;

    // The defaults above, then Reset, number -1.
    Game_ScreenPicture();

    // Every member that is neither the text state, a string nor a vector
    // back to its default, except the corner start values, the last drawn
    // corners, the movie volume and speed.
    void Reset();
    // Every running effect (flash, tint, shift, shake, scale, blink, pulse,
    // animation, local shift, extra zoom, angle and opacity) back to rest.
    void ClearEffects();

    // Starts one effect (frame count in sixtieths of a second).
    void ApplyEffect(int code, int a1, int a2, int a3, int frames);

    // The save-data record at the save cursor (save_sections).
    void WriteToSaveData() const;
    bool ReadFromSaveData(bool loadImages);

    // Installs the image of `name` cut into divisionsX x divisionsY cells
    // through the picture image cache; false (picture unchanged) when no
    // image could be made.
    bool LoadImage(int divisionsX, int divisionsY, std::string name);

    // Filters: a private copy of the image, filtered in place.
    void ApplyFilter(const std::vector<int32_t>& op);
    void MakeFilterImage();
    void RemoveFilters();
    bool LoadPrivateImage(int divisionsX, int divisionsY, std::string name);

    // The show commands (picture_show.cpp). A delay of 1 or more queues
    // the command instead (delayedInts / delayedStrings).
    void Show(int divX, int divY, int x, int y, int pattern, int opacity, int option, int frames, int zoomX,
              int zoomY, int angle, int anchor, int colour, int delay, uint8_t relative, int variant,
              std::string name);
    void ShowDivided(int divX, int divY, int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3,
                     int pattern, int opacity, int option, int frames, int zoomX, int zoomY, int angle,
                     int anchor, int colour, int delay, uint8_t relative, int variant, std::string name);
    void ShowString(int x, int y, int pattern, int opacity, int option, int frames, int zoomX, int zoomY,
                    int angle, int anchor, int colour, int delay, uint8_t relative, std::string text);
    // The move and erase commands (picture_move.cpp), delayed the same way.
    void Move(int x, int y, int pattern, int opacity, int blend, int frames, int zoomX, int zoomY, int angle,
              int colour, int delay, uint8_t relative);
    void MoveExtended(int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3, int pattern, int opacity,
                      int blend, int frames, int zoomX, int zoomY, int angle, int colour, int delay,
                      uint8_t relative);
    void Erase(int frames, int delay, int colour);
    void EraseNow();

    // One frame of this picture: due delayed commands, typing, effect
    // counters, animation, movie settings and the move countdown
    // (picture_update.cpp).
    void UpdateDelayedCommands();
};

// The draw order: by draw-order key, then by number.
bool ComparePictureDrawOrder(const Game_ScreenPicture& a, const Game_ScreenPicture& b);
