// The system state: the per-game settings and screen state that travel with
// a save (frame-speed factor, main interpreter, screen tone and flash, two
// layers of screen filters, screen captures for pictures, message, choice,
// sound, panorama and fog settings, key settings, font slots and the
// switches behind the system variables).
// One global record for the running game; every save snapshot holds
// another. The frame step runs UpdateScreenTone once per logical step and
// the drawing calls DrawScreenTone, DrawScreenEffect and CaptureScreen.
// Counters are guarded: a tone or effect of 0 or negative frames never
// divides by zero.
// Handles: the capture soft images and graphs belong to the global record;
// copies (snapshots) carry the numbers but never delete them.
// Main thread only.
#pragma once
#include "engine/interpreter/game_event_interpreter.h"
#include "engine/state/int_range.h"
#include <cstdint>
#include <string>
#include <vector>

// One layer of screen filters: hue, saturation and brightness, and blur.
struct ScreenEffectLayer {
    int32_t hsbTarget[3] = {0, 0, 0};
    int32_t hsbStart[3] = {0, 0, 0};
    int32_t blurTarget = 0;
    int32_t blurStart = 0;
    int32_t hsbFramesLeft = 0, hsbFramesTotal = 0;
    int32_t blurFramesLeft = 0, blurFramesTotal = 0;
};

constexpr int kInputFlagsCopySize = 14 + 256 + 2;

struct Game_SystemStateData {
    float speedFactor = 1.0f;
    Game_EventInterpreter mainInterpreter;
    uint8_t spareByte1 = 0, spareByte2 = 0;
    int32_t playSeconds = 0;
    int32_t spareInt = 0;
    int32_t playMilliseconds = 0;
    int32_t bgmNumber = -1, bgsNumber = -1;
    int32_t measuredFps = 0;
    int32_t infoLineCount = 0;
    int32_t freeValue = 0;
    int32_t messageWindowX = -1, messageWindowY = -1;
    int32_t choiceWindowX = -1, choiceWindowY = -1;
    int32_t choiceDecideSe = -1, choiceCursorSe = -1, choiceCancelSe = -1;
    int32_t nextChoiceCursor = 0;
    int16_t toneCurrent[3] = {0, 0, 0};
    int16_t toneTarget[3] = {0, 0, 0};
    int16_t toneStart[3] = {0, 0, 0};
    int16_t toneFramesLeft = -1, toneFramesTotal = -1;
    int16_t flashColor[3] = {0, 0, 0};
    int16_t flashFramesLeft = -1, flashFramesTotal = -1;
    int32_t savePresent = 0;
    int32_t frameSkipMode = 0;
    int32_t messageFontSize = 22;
    int32_t panoramaNumber = -1;
    int32_t panoramaSpeedX = 0, panoramaSpeedY = 0;
    int32_t fogNumber = -1;
    int32_t fogSpeedX = 0, fogSpeedY = 0;
    int32_t fogBlendMode = 0;
    int32_t fogOpacity = 255;
    int16_t playerShadow = 0;
    int32_t keyRepeatDelay = 16, keyRepeatInterval = 5;
    int32_t lastSlot = -1;
    uint8_t movementDuringEvents = 0;
    int16_t messageCenterX = 0;
    int16_t messageBoxHeight = 0;
    uint8_t mapDisplayShown = 1;
    int16_t followerSpacing = 2;
    int32_t textInputState = 0;
    int16_t textInputX = 0, textInputY = 0;
    int32_t messageSpeed = 120;
    int32_t stringPictureSpeed = 1000000;
    int32_t messageWindowOption = 1;
    uint8_t choiceOption = 1;
    int32_t scrollLock = 0;
    int32_t taggedTextOption = 0;
    int32_t messageInputMode = 0;
    int32_t transitionSettingNumber = -1;
    int32_t transitionSettingDuration = 20;
    uint8_t transitionSettingHold = 0;
    std::vector<std::string> partyGraphicNames;
    std::vector<std::vector<std::string>> partyOverlayLists;
    std::vector<int32_t> followerShadows = std::vector<int32_t>(5, -1);
    int32_t choiceDrawMode = 0;
    int32_t panoramaParallax = 0;
    int32_t fogParallax = 0;
    int32_t keyInputSetting1 = 0, keyInputSetting2 = 0;
    int32_t keyConfig[6] = {144, 145, 146, 16, 32, 64};
    int32_t taggedTextCounter = 0;
    std::string messageString1, messageString2;
    int32_t bgmMasterVolume = 100, bgsMasterVolume = 100, seMasterVolume = 100;
    std::string currentBgmFile;
    std::string currentBgsFile;
    int32_t bgmVolume = 0, bgmValue2 = 0, bgmValue3 = 0;
    int32_t bgsVolume = 0, bgsValue2 = 0, bgsValue3 = 0;
    std::string panoramaFile, fogFile;
    std::string spareString1, spareString2, spareString3;
    uint8_t mouseCursorVisible = 1;
    uint8_t followersInFormation = 1;
    int32_t spriteDrawOption = 0;
    int32_t fontQuality = 1;
    int32_t routesWhileMoving = 0;
    int32_t textSpacing = 10;
    int32_t tileMode = 0;
    std::vector<std::string> chipImageNames;
    std::vector<int32_t> chipOffsetsX, chipOffsetsY;
    std::vector<int32_t> chipImageSizes;
    int32_t pictureOption = 0;
    int32_t smoothDrawing = 0;
    int32_t textRenderLevel = 5;
    int32_t saveWithoutTileLayers = 0;
    int32_t diagonalSpeedX = 100, diagonalSpeedY = 100;
    int32_t cameraOffsetX = 0, cameraOffsetY = 0;
    uint8_t inputSwitch1 = 1, inputSwitch2 = 1;
    std::vector<int32_t> chipFrameCounts, chipFrameSteps;
    int32_t tileRangeMode = 1;
    int32_t effectGraph = -1;
    int32_t effectsActive = 0;
    int32_t hsbMode1 = 0, hsbMode2 = 0;
    ScreenEffectLayer effectLayer1, effectLayer2;
    int32_t captureImage1 = -1, captureImage2 = -1;
    int32_t captureGraph1 = -1, captureGraph2 = -1;
    int32_t recapture1 = 0, recapture2 = 0;
    int32_t captured2ThisFrame = 0, captured1ThisFrame = 0;
    int32_t mapMaskSetting = 0;
    int32_t choiceMarginX = 14, choiceMarginY = 14;
    std::string windowTitle;
    std::vector<std::string> fontNames = std::vector<std::string>(5);
    std::string defaultFontName;
    std::vector<int32_t> fontSlots = std::vector<int32_t>(5, 0);
    int32_t messageLanguage = -1;
    uint8_t inputFlagsCopy[kInputFlagsCopySize];
    int32_t padTypeMapping = 1;
};

struct Game_SystemState : Game_SystemStateData {
    // Every member as initialised above, then Reset.
    Game_SystemState();
    Game_SystemState(const Game_SystemState&) = default;
    // Member by member; the global record first deletes the capture
    // handles that the source does not share.
    Game_SystemState& operator=(const Game_SystemState& other);
    // The global record deletes its capture soft images.
    ~Game_SystemState();
    // Takes every member of `loaded` but the main interpreter, which stays
    // where it is (its running command may be on it); `loaded` is left
    // emptied. Moves only, so it cannot fail. The global
    // record first deletes the capture handles that `loaded` does not share.
    void TakeKeepingInterpreter(Game_SystemState& loaded) noexcept;

    void Reset();

    // The saved members (never the main interpreter, the captures, the
    // effect graph, the chip-image tables or the font slots) on
    // g_SaveDataStream, in the order of the current format revision. The
    // reader takes later members only from the revision that introduced
    // them and returns false when the data ends early (readFailed set).
    // With applyEffects the reader also shows or hides the mouse cursor,
    // creates the effect graph and sets the message language as a load into
    // the running game does.
    bool WriteToSaveData();
    bool ReadFromSaveData(bool applyEffects = false);

    void UpdateScreenTone();
    void DrawScreenTone(bool additive, int* brightnessOut = nullptr) const;
    void StartScreenEffect(int kind, int p1, int p2, int p3, int frames);
    void DrawScreenEffect(int stage);
    void EnsureEffectGraph();
    int CaptureScreen(int which);

private:
    void ReleaseCaptures(const Game_SystemState* keepSharedWith);
};

extern Game_SystemState g_SystemState;

// Starts a change of the global screen tone to (r, g, b) over `frames`.
void StartScreenToneChange(int r, int g, int b, int frames);
