/*
 * Puts a picture record into its resting state and orders records for drawing. Construction runs
 * Reset, which in turn runs ClearEffects; effect code 25 runs ClearEffects without Reset, so the
 * picture keeps its image, position and number. Neither touches strings or vectors, nor frees a
 * graph.
 */
#include "engine/picture/picture_record.h"
#include <algorithm>

Game_ScreenPicture::Game_ScreenPicture() {
    Reset();
    number = -1;
}

// Targets and start values are set alike with zero countdowns, so an effect begun later starts
// from the neutral value. The three active flags are left alone: Reset and effect code 25 clear
// them themselves.
void Game_ScreenPicture::ClearEffects() {
    flashColor = flashFrames = flashFramesLeft = 0;
    flashInOutColor = flashInOutFrames = flashInOutFramesLeft = 0;
    // 100 in each channel is neutral: PackEffectColour(0, 0, 0) gives 0 / 2 + 100 three times.
    tint = tintFrom = 0x646464;
    tintFrames = tintFramesLeft = 0;
    shiftX = shiftXFrom = shiftY = shiftYFrom = shiftFrames = shiftFramesLeft = 0;
    shakeX = shakeY = shakeCount = shakeHalfPeriod = shakePhase = 0;
    scaleCenterX = scaleCenterXFrom = scaleCenterY = scaleCenterYFrom = 0;
    scalePercent = scalePercentFrom = 100;
    scaleFrames = scaleFramesLeft = 0;
    blinkColor = blinkFrames = blinkCounter = blinkVariant = 0;
    pulseZoomX = pulseZoomY = pulseTimer = pulseFrames = pulsePause = 0;
    animFirst = animLast = animTimer = animStepFrames = animMode = animCurrent = 0;
    localShiftX = localShiftXFrom = localShiftY = localShiftYFrom = 0;
    localShiftFrames = localShiftFramesLeft = 0;
    extraZoomX = extraZoomXFrom = extraZoomY = extraZoomYFrom = 100;
    extraZoomFrames = extraZoomFramesLeft = 0;
    extraAngle = extraAngleFrom = extraAngleFrames = extraAngleFramesLeft = 0;
    extraOpacity = extraOpacityFrom = extraOpacityFrames = extraOpacityFramesLeft = 0;
}

void Game_ScreenPicture::Reset() {
    // Kept: the corner start values, the last drawn corners, the movie
    // volume and speed (the commands set them before they are read).
    graphHandle = previousGraphHandle = 0;
    x = xFrom = y = yFrom = 0.0;
    pattern = patternFrom = 1;
    opacity = opacityFrom = 0;
    blendMode = blendModeFrom = 0;
    moveFramesLeft = moveFrames = 0;
    angle = angleFrom = 0;
    cellWidth = cellWidthFrom = cellHeight = cellHeightFrom = 0;
    zoomX = zoomXFrom = zoomY = zoomYFrom = 100.0;
    std::fill_n(colorOffset, 3, 0);
    std::fill_n(colorOffsetFrom, 3, 0);
    wrapShiftX = wrapShiftY = 0;
    std::fill_n(cornerX, 4, 0.0);
    std::fill_n(cornerY, 4, 0.0);
    freeTransform = 0;
    isString = isShape = followsMapScroll = tileFrameEdges = 0;
    anchor = anchorFrom = 0;
    number = -1;
    divisionsX = divisionsY = 1;
    erasing = erased = 0;
    hidden = 1;
    std::fill_n(screenRect, 4, -100.0);
    ClearEffects();
    std::fill_n(showOrigin, 4, -1);
    std::fill_n(commandOrigin, 4, -1);
    std::fill_n(effectOrigin, 4, -1);
    shapeKind = shapeParam = -1;
    shapeFilled = 1;
    pixelSampling = 0;
    movieSeek = moviePlaying = -1;
    movieLoop = 0;
    movieApplyPending = 0;
    extraZoomActive = extraAngleOpacityActive = localShiftActive = 0;
    // -1 means no filter is applied. The handle is only forgotten here, so a filtered image has to
    // go through RemoveFilters first.
    filterGraph = savedGraphHandle = -1;
    maskMode = 0;
    captureSource = 0;
    cutEnabled = cutX = cutWidth = cutY = cutHeight = 0;
    imageWidth = imageHeight = 0;
    isMovie = 0;
    drawnOpacity = -1;
    drawOrderKey = 0;
    lineWidth = 1;
}

// The key outranks the number: key 0, number 7 sorts before key 1, number 2. Numbers are unique in
// the live list, so no two of its pictures tie.
bool ComparePictureDrawOrder(const Game_ScreenPicture& a, const Game_ScreenPicture& b) {
    return a.drawOrderKey < b.drawOrderKey || (a.drawOrderKey == b.drawOrderKey && a.number < b.number);
}
