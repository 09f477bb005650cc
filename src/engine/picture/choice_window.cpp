/*
 * Runs the window in which the player picks one of several choices. Update, called once per frame,
 * opens it when the engine state holds choice text, turns input into a selection and closes it.
 * Open lays out the text and finds the content size, from which Update then places the box. Reset
 * hands the answer to the waiting event and clears the shared engine state. Draw paints frame,
 * cursor and text from what Update left. Box sizes are in game pixels and are multiplied by the
 * screen scale only for drawing.
 */
#include "engine/interpreter/game_event_interpreter.h"
#include "engine/messages/localize.h"
#include "engine/picture/graphic_cache.h"
#include "engine/picture/message_window.h"
#include "engine/picture/picture_graphics.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/input_state.h"
#include "engine/shell/sound_manager.h"
#include "engine/state/game_database.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_variable_store.h"
#include "engine/state/state_links.h"
#include "engine/state/state_report.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_state.h"
#include <algorithm>
#include <cstdlib>

ChoiceWindow* g_ChoiceWindow = nullptr;
void (*ChoiceWindowSound)(int32_t number) = PlaySystemSe;

namespace {

// Data below this version gets fixed offsets chosen by tile size; from it on, the margins come
// from variables 9000026 and 9000027.
constexpr int kOldLayoutVersion = 230;

int Sv(int n) { return GetVariable(9000000 + n); }
// At least 1, because the layout divides by it.
int Scale() { return std::max(1, ScreenScale); }
void Sound(int n) { ChoiceWindowSound(Sv(n)); }

// An index outside the list reads as 0, so a line that was never laid out counts as empty.
int At(const std::vector<int>& v, int i) { return i >= 0 && size_t(i) < v.size() ? v[size_t(i)] : 0; }

// Nine pieces (list elements first..first+8) stretched over the box with
// corners of pw x ph, all in game pixels: every corner of every piece is
// multiplied by the magnification s, so the skin shows at the size the
// window takes.
void DrawNineSlice(const std::vector<int>& handles, size_t first, int L, int T0, int R, int B, int pw, int ph,
                   int s) {
    // Element 0 is the whole image, so callers start at 1 or later; a list too short for nine
    // pieces draws nothing.
    if (first + 9 > handles.size()) return;
    auto piece = [&](size_t k, int x1, int y1, int x2, int y2) {
        const int h = handles[first + k];
        if (h != -1) DuZiz::DrawGraphStretched(x1 * s, y1 * s, x2 * s, y2 * s, h, 1);
    };
    // Corners keep their size, edges stretch one way and the centre both: a box from 0 to 100 with
    // pw 10 has its middle column from 10 to 90.
    piece(0, L, T0, L + pw, T0 + ph);
    piece(2, R - pw, T0, R, T0 + ph);
    piece(1, L + pw, T0, R - pw, T0 + ph);
    piece(3, L, T0 + ph, L + pw, B - ph);
    piece(5, R - pw, T0 + ph, R, B - ph);
    piece(4, L + pw, T0 + ph, R - pw, B - ph);
    piece(6, L, B - ph, L + pw, B);
    piece(8, R - pw, B - ph, R, B);
    piece(7, L + pw, B - ph, R - pw, B);
}

} // namespace

ChoiceWindow::ChoiceWindow() { ChoiceMode = 1; }

// Closes the handles but leaves the lists filled, so a caller must refill or clear them before the
// next release.
void ChoiceWindow::ReleaseImages() {
    const PictureGraphics& g = g_PictureGraphics;
    if (CursorLoaded) {
        g.closeHandle(CursorHandle);
        CursorLoaded = false;
    }
    // The whole cursor image heads its list and went above.
    for (int h : FrameHandles) g.closeHandle(h);
    for (size_t i = 1; i < CursorHandles.size(); ++i) g.closeHandle(CursorHandles[i]);
}

void ChoiceWindow::LoadCursorImage() {
    ReleaseImages();
    // The text colours are taken from the system database again at the
    // next drawing, as the message window takes them.
    ColourTableDirty = 1;
    const Game_DataBase& db = g_SystemDataBase;
    const std::string frameName = db.GetDatabaseString(10, 1, 0);
    const std::string cursorName = db.GetDatabaseString(10, 2, 0);
    CursorFrames = std::max(1, db.GetDatabaseInt(10, 2, 1));
    const int frame = LoadDividedGraphic(3, 3, &FrameHandles, false, frameName);
    FrameLoaded = frame != -1;
    FramePieceWidth = FramePieceHeight = 0;
    if (FrameLoaded) {
        int w = 0, h = 0;
        g_PictureGraphics.graphSize(frame, &w, &h);
        FramePieceWidth = w / 3, FramePieceHeight = h / 3;
    } else {
        FrameHandles.clear();
    }
    // Three piece rows per animation frame, so 4 frames give 12 rows. The 64-bit product and the
    // cap keep a huge frame count from overflowing int.
    const int rows = int(std::min<int64_t>(int64_t(3) * CursorFrames, 1 << 30));
    CursorHandle = LoadDividedGraphic(3, rows, &CursorHandles, false, cursorName);
    CursorLoaded = CursorHandle != -1;
    CursorPieceWidth = CursorPieceHeight = 0;
    if (CursorLoaded) {
        int w = 0, h = 0;
        g_PictureGraphics.graphSize(CursorHandle, &w, &h);
        CursorPieceWidth = w / 3, CursorPieceHeight = h / rows;
        // Integer division gives 0 when the image has fewer pixel rows than pieces, such as 10 /
        // 12. This is only reported; the cursor stays loaded.
        if (CursorPieceHeight == 0)
            ReportStateError(true, LocalizeText("システムデータベース タイプ10「ウィンドウ画像」、データ2の"),
                             LocalizeText("選択肢カーソル指定の「縦分割数」が[画像サイズ/3]を超えています！"),
                             LocalizeText("「縦分割数」を減らしてください。一部環境でゲームが強制終了する可能性があります。"));
    } else {
        CursorHandles.clear();
    }
}

// Ends the choice with Selected as the answer, so a special answer must be set before the call.
void ChoiceWindow::Reset() {
    Game_EngineState& e = g_EngineState;
    SourceText.clear();
    IsOpen = false;
    IsActive = 0;
    // A choice at an indent outside the slots (a command whose indent byte
    // reads -1) has nowhere to put its answer, but its event goes on.
    if (e.choiceWaiter) {
        // Stored two higher than selected: choice 0 gives 2, and the special answer 98 gives 100.
        if (e.choiceIndent >= 0 && e.choiceIndent < kBranchSlotCount)
            e.choiceWaiter->branchSlots[e.choiceIndent] = Selected + 2;
        e.choiceWaiter->waitingForWindow = false;
    }
    e.choiceText.clear();
    e.choiceIndent = -1;
    // With the waiter gone, a second Reset in the same frame leaves the stored answer alone.
    e.choiceWaiter = nullptr;
    e.windowOpen = false;
    e.choiceCloseRequest = false;
    e.messageCloseRequest = false;
    FrameAlpha = 0;
    e.choiceDone = e.choicesFollow != 0;
}

void ChoiceWindow::Open() {
    Game_EngineState& e = g_EngineState;
    Selected = Sv(7);
    // Cleared so that a preset start position serves one choice only.
    SetVariable(9000007, 0);
    // The lower limit comes second, so a count of 0 ends at 0 and not at -1.
    if (Selected >= e.choiceCount) Selected = e.choiceCount - 1;
    if (Selected < 0) Selected = 0;
    if (e.choicesFollow) OpenDelay = Sv(10);
    if (!e.choiceText.empty()) {
        StartedText.clear();
        SourceText = e.choiceText;
    }
    // The line tables read below come from this layout pass; ShowAll is set for it alone and then
    // put back.
    const uint8_t showAll = ShowAll;
    ShowAll = 1;
    DrawTaggedText(*this, false, 0.0, 1.0, 1.0);
    ShowAll = showAll;
    if (LineTops.empty()) {
        Selected = e.choiceCancelCase;
        Reset();
        e.choiceCursor = Selected;
        return;
    }
    const int count = std::max(0, e.choiceCount);
    // Moves past choices of zero height: with heights 0, 0, 24 a start at 0 ends at 2. Bounded by
    // count, so it ends even if all are empty.
    for (int i = 0; i < count && At(LineHeights, Selected) == 0; ++i) Selected = (Selected + 1) % count;
    ContentWidth = LineWidths.empty() ? -1 : *std::max_element(LineWidths.begin(), LineWidths.end());
    // The last laid-out line: the choice list's empty lines after it grow
    // LineHeights alone, so its height is the entry beside its top.
    ContentHeight = LineTops.back() + At(LineHeights, int(LineTops.size()) - 1);
    if (GameDataVersion() < kOldLayoutVersion) ContentWidth += 26, ContentHeight += 26;
}

void ChoiceWindow::FrameRect(int& left, int& top, int& right, int& bottom) const {
    const int T = TileSize;
    if (GameDataVersion() >= kOldLayoutVersion) {
        const int p26 = Sv(26), p27 = Sv(27);
        // The height takes p27 twice because the text starts p27 below BoxY.
        left = BoxX - p26, right = BoxX + ContentWidth + p26;
        top = BoxY, bottom = BoxY + ContentHeight + 2 * p27;
        return;
    }
    const int k = T == 48 ? 3 : T == 40 ? 2 : T == 32 ? 1 : 0;
    // These flags act as 0 or 1 in the sums. For tile size 40 the right edge is BoxX +
    // ContentWidth + 13; for 48 it is 16 past.
    const int k0 = k == 0, k2 = k >= 2, k3 = k == 3;
    const int version = GameDataVersion();
    left = BoxX - k0;
    right = BoxX + ContentWidth + 3 - 11 * k0 + 10 * k2 + 3 * k3;
    top = BoxY;
    bottom = BoxY + ContentHeight + 2 - 12 * k0 + 10 * k3 + ((k == 2 && (version == 228 || version == 229)) ? 6 : 0);
}

// Returns false, with the outputs untouched, for a line that has no layout. Serves both drawing
// and the mouse test, so the two agree.
bool ChoiceWindow::CursorRect(int line, int& left, int& top, int& right, int& bottom) const {
    if (line < 0 || size_t(line) >= LineTops.size() || size_t(line) >= LineHeights.size()) return false;
    const int T = TileSize, s = Scale();
    const int lineTop = LineTops[size_t(line)], lineHeight = LineHeights[size_t(line)];
    if (GameDataVersion() >= kOldLayoutVersion) {
        const int p26 = Sv(26), p27 = Sv(27);
        // Divided by the scale because drawing multiplies again: at scale 2, t is 1 and shows as 2
        // screen pixels.
        const int m = std::min(p26, 4) / s, t = 3 / s;
        left = BoxX - m, right = BoxX + ContentWidth + m;
        top = BoxY + p27 + lineTop - t, bottom = BoxY + p27 + lineTop + lineHeight + t;
        return true;
    }
    const int k = T == 48 ? 3 : T == 40 ? 2 : T == 32 ? 1 : 0;
    const int k0 = k == 0, k2 = k >= 2, k3 = k == 3;
    // Whole-number tenths of a tile: size 32 gives 12 and 6, which puts left at BoxX + 10 and
    // right at BoxX + ContentWidth - 9.
    const int d4 = (4 * T) / 10, d2 = (2 * T) / 10;
    left = BoxX - 9 + 5 * k0 + 1 - 5 * k3 + d2 + d4;
    right = BoxX + ContentWidth + 3 - 12 * k0 + 10 * k2 + 8 * k3 - d4;
    top = BoxY + lineTop + d4 + k0;
    bottom = BoxY + lineTop + lineHeight + 3 + d4;
    return true;
}

void ChoiceWindow::Update() {
    Game_EngineState& e = g_EngineState;
    const Game_InputState& in = g_InputState;
    BlinkPhase = (BlinkPhase + 3) % 140;
    // Swings between 255 at phase 0 and 185 at phase 70.
    BlinkAlpha = 185 + std::abs(BlinkPhase - 70);
    // Each cursor frame lasts five updates.
    CursorCounter = (CursorCounter + 1) % (std::max(1, CursorFrames) * 5);
    // Choices that follow a message wait until it is complete; choices on their own run only while
    // messageComplete is false.
    if ((e.choicesFollow != 0) != e.messageComplete) {
        e.choiceCursor = -1;
        return;
    }
    if (OpenDelay > 0) {
        --OpenDelay;
        return;
    }
    AdvanceTyping();
    // Opening takes four frames: 64, 128, 192, 255. Without FadeIn the alpha falls to 0 and the
    // frame is not drawn.
    FrameAlpha = IsActive && FadeIn ? std::min(255, FrameAlpha + 64) : std::max(0, FrameAlpha - 60);
    const int s = Scale(), T = TileSize;
    if (IsOpen) {
        // No input or close request is handled until the whole text has been typed out.
        if (int64_t(TypingProgress) + HiddenCount < int64_t(Text.size())) return;
        if (e.choiceCloseRequest) {
            if (e.choiceOptions & 4) Selected = 100;
            Reset();
            return;
        }
        const int count = e.choiceCount;
        auto step = [&](int direction) {
            // The second modulo keeps the result from going negative: from 0 back by one with
            // count 3 gives 2. Count must be above 0, which the callers check.
            Selected = ((Selected + direction) % count + count) % count;
            for (int i = 0; i < count && At(LineHeights, Selected) == 0; ++i)
                Selected = ((Selected + direction) % count + count) % count;
            Sound(18);
        };
        if (count > 0 && in.FourWayRepeatCode == 8) step(-1);
        else if (count > 0 && in.FourWayRepeatCode == 2) step(1);
        // The checks below still run after a Reset, but the first one to close the window settles
        // the stored answer, so their order is their priority.
        if (in.ConfirmPressed) {
            Reset();
            Sound(17);
        }
        if (e.choiceCancelCase != -1 && in.CancelPressed) {
            Selected = e.choiceCancelCase;
            Reset();
            Sound(19);
        }
        if ((e.choiceOptions & 1) && in.LeftPressed) {
            Selected = 98;
            Reset();
            Sound(19);
        }
        if ((e.choiceOptions & 2) && in.RightPressed) {
            Selected = 99;
            Reset();
            Sound(19);
        }
        if (Sv(73) == 1) {
            // Choices only: a line laid out past the count is none.
            for (int i = 0; i < count && size_t(i) < LineHeights.size(); ++i) {
                int l = 0, t = 0, r = 0, b = 0;
                if (At(LineHeights, i) == 0 || !CursorRect(i, l, t, r, b)) continue;
                if (in.MouseX > l && in.MouseX < r && in.MouseY > t && in.MouseY < b) {
                    Selected = i;
                    break;
                }
            }
            // A click takes the current selection, wherever the pointer is.
            if (in.MouseLeftPressed) {
                Reset();
                Sound(17);
            } else if (in.MouseRightPressed && e.choiceCancelCase != -1) {
                Selected = e.choiceCancelCase;
                Reset();
                Sound(19);
            }
        }
        e.choiceCursor = Selected;
        return;
    }
    if (!e.choiceText.empty()) {
        IsOpen = true;
        e.windowOpen = true;
        // Set before Open, which may replace it with variable 9000010.
        OpenDelay = 4;
        IsActive = 1;
        Open();
        const int frame = Sv(14);
        if (frame == 0) FadeIn = 0, FrameAlpha = 0;
        else if (frame == 1) FadeIn = 1;
        // -1 centres the box on ten tiles; any other value is the centre itself, whereas a given
        // Sv(4) is the top edge.
        BoxX = (Sv(3) == -1 ? 10 * T : Sv(3)) - ContentWidth / 2;
        BoxY = Sv(4) == -1 ? 170 / s - ContentHeight / 2 : Sv(4);
        if (GameDataVersion() >= kOldLayoutVersion) {
            OriginX = float(BoxX * s);
            OriginY = float((BoxY + Sv(27)) * s);
        } else {
            const int d = (4 * T) / 10;
            OriginX = float((BoxX + 2 + d) * s);
            OriginY = float((BoxY + 2 + d) * s);
        }
        IsActive = 1;
        return;
    }
    // Also lowers the flag raised again above when Open found no lines and had already reset.
    if (IsActive) {
        IsActive = 0;
        e.windowOpen = false;
    }
    e.choiceCursor = -1;
}

void ChoiceWindow::Draw() {
    if (!IsActive) return;
    const int s = Scale();
    if (FrameAlpha != 0 && FrameLoaded) {
        if (FrameAlpha < 255) DuZiz::SetDrawBlend(1, FrameAlpha);
        else DuZiz::SetDrawBlend(0, 255);
        int l = 0, t = 0, r = 0, b = 0;
        FrameRect(l, t, r, b);
        DrawNineSlice(FrameHandles, 1, l, t, r, b, FramePieceWidth, FramePieceHeight, s);
    }
    // With a fade the cursor waits for the full frame; without one it shows at once.
    if ((FadeIn == 0 || FrameAlpha == 255) && Selected >= 0 && CursorLoaded) {
        DuZiz::SetDrawBlend(Sv(22) + 1, BlinkAlpha);
        int l = 0, t = 0, r = 0, b = 0;
        // Each animation frame owns nine pieces after element 0: counter 7 is frame 1, which
        // starts at element 10.
        if (CursorRect(Selected, l, t, r, b))
            DrawNineSlice(CursorHandles, size_t(9 * (CursorCounter / 5) + 1), l, t, r, b, CursorPieceWidth,
                          CursorPieceHeight, s);
    }
    // Restores plain drawing so that the text does not blink with the cursor.
    DuZiz::SetDrawBlend(0, 255);
    if (OpenDelay <= 0) DrawTaggedText(*this, true, 0.0, 1.0, 1.0);
}

// Clearing the lists keeps a later release from closing the same handles twice.
void ChoiceWindow::Destroy() {
    ReleaseImages();
    FrameHandles.clear();
    CursorHandles.clear();
}
