// The message window and the choice window: the text of the message command
// typed out over the frames with a wait cursor, and the choice list with its
// window-skin frame, blinking cursor and answers written back into the
// waiting interpreter's branch slot. Both meet the interpreter's commands in
// the engine state's message and choice words.
// The scene updates the choice window before the message window every frame
// and draws the message window before the choice window. The two live for
// the run behind g_MessageWindow and g_ChoiceWindow (CreateTextWindows).
// Piece lists are indexed with checks, so a cursor image with too many or
// too few frames draws nothing wrong; a branch slot outside the table is not
// written, and the waiting interpreter is always released.
// Main thread only.
#pragma once
#include "engine/picture/text_layout.h"
#include <cstdint>
#include <vector>

struct MessageWindow : TextDrawState {
    bool IsOpen = false;
    bool CursorVisible = false;
    int CursorHandle = -1;
    int WasShown = 0;
    int OpenDelay = 0;
    int CursorCounter = 0;
    int CursorFrames = 1;
    int CursorWidth = 0, CursorHeight = 0;
    bool CursorLoaded = false;

    void LoadCursorImage();
    void Reset();
    void PlaceText();
    void Update();
    void Draw();
    void Destroy();
};

struct ChoiceWindow : TextDrawState {
    int FadeIn = 0;
    bool IsOpen = false;
    std::vector<int> FrameHandles;
    std::vector<int> CursorHandles;
    int FramePieceWidth = 0, FramePieceHeight = 0;
    int CursorPieceWidth = 0, CursorPieceHeight = 0;
    int CursorFrames = 1;
    int CursorCounter = 0;
    int CursorHandle = 0;
    int FrameAlpha = 0;
    int BlinkPhase = 0;
    int BlinkAlpha = 0;
    int Selected = 0;
    int IsActive = 0;
    int BoxX = 0, BoxY = 0;
    int ContentWidth = 0, ContentHeight = 0;
    int OpenDelay = 0;
    bool FrameLoaded = false, CursorLoaded = false;

    ChoiceWindow();
    void LoadCursorImage();
    void ReleaseImages();
    void Open();
    void Reset();
    void Update();
    void Draw();
    void Destroy();

    // Game pixels: the frame, and the cursor of line i (false without a line).
    void FrameRect(int& left, int& top, int& right, int& bottom) const;
    bool CursorRect(int line, int& left, int& top, int& right, int& bottom) const;
};

extern MessageWindow* g_MessageWindow;
extern ChoiceWindow* g_ChoiceWindow;
// Makes both windows once (the engine's state must exist) and loads their
// images.
void CreateTextWindows();
// Releases both windows' images and deletes the windows (at shut-down,
// before the library ends).
void DestroyTextWindows();

// The system sound the choice window plays (system database type 3, row n);
// tests replace it.
extern void (*ChoiceWindowSound)(int32_t number);
