/*
 * Takes the message text held in the engine state, types it out over successive updates and closes
 * on a key, a click, a close request or a finished choice. Update is the frame step: it opens on a
 * non-empty text, waits out OpenDelay, lets AdvanceTyping go on with the text and ends in Reset,
 * which clears the engine state's message words and frees the waiting interpreter. Draw paints
 * from the same fields. CreateTextWindows has to run before g_MessageWindow is used.
 */
#include "engine/picture/message_window.h"
#include "engine/interpreter/game_event_interpreter.h"
#include "engine/picture/graphic_cache.h"
#include "engine/picture/picture_graphics.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/input_state.h"
#include "engine/state/game_database.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_variable_store.h"
#include "engine/state/state_links.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_state.h"
#include <algorithm>

MessageWindow* g_MessageWindow = nullptr;

namespace {

// Sv(9) reads variable 9000009.
int Sv(int n) { return GetVariable(9000000 + n); }
int Scale() { return std::max(1, ScreenScale); }

bool KeyOrClick() {
    const Game_InputState& in = g_InputState;
    return in.ConfirmPressed || in.CancelPressed || (Sv(73) == 1 && in.MouseLeftPressed);
}

} // namespace

// Can run again on a live window: the old image is closed first. Unlike Reset, it leaves the
// engine state's message words alone.
void MessageWindow::LoadCursorImage() {
    if (CursorHandle != -1) g_PictureGraphics.closeHandle(CursorHandle);
    CursorHandle = -1;
    IsOpen = CursorVisible = false;
    WasShown = 0;
    OpenDelay = 0;
    const std::string name = g_SystemDataBase.GetDatabaseString(10, 0, 0);
    CursorFrames = std::max(1, g_SystemDataBase.GetDatabaseInt(10, 0, 1));
    CursorHandle = LoadDividedGraphic(1, 1, nullptr, false, name);
    CursorLoaded = CursorHandle != -1;
    ColourTableDirty = 1;
    CursorWidth = CursorHeight = 0;
    if (CursorLoaded) g_PictureGraphics.graphSize(CursorHandle, &CursorWidth, &CursorHeight);
    CursorCounter = 0;
}

void MessageWindow::Reset() {
    Game_EngineState& e = g_EngineState;
    CursorVisible = false;
    SourceText.clear();
    IsOpen = false;
    // The waiter must be freed before messageRequest and messageWaiter are overwritten below;
    // after that nothing tells which interpreter waits.
    if (e.messageRequest == 1 && e.messageWaiter) e.messageWaiter->waitingForWindow = false;
    e.messageText.clear();
    e.messageCloseRequest = false;
    e.messageRequest = -1;
    e.messageWaiter = nullptr;
    e.windowOpen = false;
    e.choicesFollow = 0;
    e.choiceDone = false;
    // The mark is down already; left at 1, the next step would take it
    // from choices that open meanwhile.
    WasShown = 0;
}

void MessageWindow::PlaceText() {
    const int s = Scale();
    // A setting of -1 picks the default place: a screen of 640 x 480 gives x = 320 / 20 = 16 and y
    // = 304.
    const int x = Sv(1) == -1 ? (ScreenWidth / 2) / 20 : Sv(1) * s;
    const int y = Sv(2) == -1 ? int(ScreenHeight * 9.5 / 15) : Sv(2) * s;
    OriginX = float(x);
    OriginY = float(y);
    WasShown = 1;
}

void MessageWindow::Update() {
    Game_EngineState& e = g_EngineState;
    e.messageComplete = false;
    e.messageDisplayState = IsOpen ? 1 : 0;
    // Each cursor frame lasts 5 updates: with 3 frames the counter runs from 0 to 14.
    CursorCounter = (CursorCounter + 1) % (std::max(1, CursorFrames) * 5);
    // Nothing is typed and no key is read during the delay. With a delay of 3, the third update
    // after opening places the text and the fourth starts typing.
    if (OpenDelay > 0) {
        if (--OpenDelay == 0) PlaceText();
        return;
    }
    AdvanceTyping();
    if (IsOpen) {
        if (!e.choicesFollow && e.messageCloseRequest) {
            Reset();
            return;
        }
        // The return keeps the key that ends this wait from also closing the window in the same
        // update.
        if (KeyWait) {
            CursorVisible = true;
            if (KeyOrClick()) KeyWait = 0;
            return;
        }
        // Summed in 64 bits so that a huge progress cannot wrap round and look unfinished.
        if (int64_t(TypingProgress) + HiddenCount >= int64_t(Text.size())) {
            e.messageComplete = true;
            CursorVisible = true;
            if (!e.choicesFollow) {
                if (KeyOrClick()) Reset();
                if (CloseRequested) Reset();
            } else {
                CursorVisible = false;
                if (e.choiceDone) Reset();
            }
        }
        return;
    }
    if (!e.messageText.empty()) {
        IsOpen = true;
        // A speed of 0 or below would never type the text: the window would
        // stay empty and no key could close it. Like a speed code in the
        // text, the setting types at least one unit per 30 frames.
        TypingSpeed = BaseTypingSpeed = std::max(1, Sv(9));
        e.windowOpen = true;
        StartedText.clear();
        SourceText = e.messageText;
        OpenDelay = GameDataVersion() >= 315 ? e.messageOptionCopy : Sv(10);
        DrawTaggedText(*this, false, 0.0, 1.0, 1.0);
        PlaceText();
        WasShown = 1;
    } else if (WasShown == 1) {
        WasShown = 0;
        e.windowOpen = false;
    }
}

void MessageWindow::Draw() {
    if (CursorLoaded && CursorVisible && CursorHandle != -1) {
        DuZiz::SetDrawBlend(g_GameIni.SoftModeFlag ? 1 : 0, g_GameIni.SoftModeFlag ? 254 : 255);
        const int s = Scale();
        const int frames = std::max(1, CursorFrames);
        // Frames are stacked downwards: an image 64 high with 4 frames has fh = 16, and counter 7
        // shows the frame at sy = 16.
        const int w = CursorWidth, fh = CursorHeight / frames, sy = (CursorCounter / 5) * fh;
        const int cx = int16_t(Sv(5)), left = cx - w / 2;
        const bool fixedY = Sv(2) == -1;
        const int top = fixedY ? int(ScreenHeight * 14.2 / 15)
                               : std::max(0, std::min(int(ScreenHeight * 14.5 / 15), Sv(2) + int16_t(Sv(6))));
        if (s == 1) {
            DuZiz::DrawGraphRect(left, top, 0, sy, w, fh, CursorHandle, 1);
        } else if (fh > 0 && w > 0) {
            const int sub = g_PictureGraphics.createSubGraph(0, sy, w, fh, CursorHandle);
            if (sub != -1) {
                const int x1 = left * s, x2 = (cx + w - w / 2) * s;
                // In this case top comes from ScreenHeight and is in window pixels already, so it
                // is not multiplied by s as x is.
                if (fixedY)
                    DuZiz::DrawGraphStretched(x1, top, x2, (fh + int(14.2 * TileSize)) * s, sub, 1);
                else
                    DuZiz::DrawGraphStretched(x1, top * s, x2, top * s + (CursorHeight * s) / frames, sub, 1);
                g_PictureGraphics.closeHandle(sub);
            }
        }
    }
    if (OpenDelay <= 0) {
        DuZiz::SetDrawBlend(0, 255);
        DrawTaggedText(*this, true, 0.0, 1.0, 1.0);
    }
}

void MessageWindow::Destroy() {
    if (CursorHandle != -1) g_PictureGraphics.closeHandle(CursorHandle);
    CursorHandle = -1;
    CursorLoaded = false;
}

void CreateTextWindows() {
    if (!g_MessageWindow) g_MessageWindow = new MessageWindow();
    if (!g_ChoiceWindow) g_ChoiceWindow = new ChoiceWindow();
    g_MessageWindow->LoadCursorImage();
    g_ChoiceWindow->LoadCursorImage();
}

void DestroyTextWindows() {
    // The images are plain int handles that deleting a window does not close, so Destroy has to
    // come first.
    if (g_MessageWindow) g_MessageWindow->Destroy();
    if (g_ChoiceWindow) g_ChoiceWindow->Destroy();
    delete g_MessageWindow;
    delete g_ChoiceWindow;
    g_MessageWindow = nullptr;
    g_ChoiceWindow = nullptr;
}
