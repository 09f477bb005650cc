/*
 * Draws the two lists of a test play, one of the pictures and one of the variables, over the
 * darkened game screen. Each list holds up the program while it is open: its own loop steps the
 * window messages, updates the input and ends when the player leaves or the window closes. The
 * picture list gathers its pictures once and redraws a whole page at a change, while the variable
 * list writes line after line and stops to wait whenever a page is full. Copies of the screen are
 * entered in a common register, through which they can be freed together. The texts of the lines
 * come from functions that draw nothing.
 */
#include "engine/shell/debug_screens.h"
#include "core/window.h"
#include "data/text_utils.h"
#include "engine/interpreter/game_event_interpreter.h"
#include "engine/map/game_map_state.h"
#include "engine/messages/localize.h"
#include "engine/picture/picture_commands.h"
#include "engine/picture/picture_draw.h"
#include "engine/picture/picture_list.h"
#include "engine/picture/text_codes.h"
#include "engine/picture/text_expansion.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/game_scene.h"
#include "engine/shell/input_state.h"
#include "engine/shell/key_replay.h"
#include "engine/state/game_database.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "engine/state/game_variable_store.h"
#include "font_input/font/font.h"
#include "graphics/base_image.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graphics_startup.h"
#include <algorithm>
#include <cmath>

// Kept between openings: Cancel stores the page here, and confirming past the last page puts back
// 0. The list may have shrunk since, so the next opening holds the number to the last page there
// is.
int PictureListPage = 0;

namespace {

constexpr int kMouseOverProperty = 8;   // the picture property: the mouse is over it

// A held key turns the page by itself only after more than this many passes of the wait loop: on
// the 13th pass for pictures, first on the 31st for variables.
constexpr int kHeldPassesPictures = 12;
constexpr int kHeldPassesVariables = 30;
constexpr int kDownCode = 2, kUpCode = 8;
constexpr int kColumnWidth = 320, kVariableLine = 10;
constexpr int kFirstBlockType = 14;
constexpr int kStringType = 4, kSystemStringType = 5, kSystemVariableType = 6;
// The variable IDs have room for ten blocks of 100,000 variables, 1,000,000
// string variables and 100,000 system variables and system strings; rows of
// the system database beyond these have no variable of their own to show.
constexpr size_t kListedBlocks = 10;
constexpr int kBlockRows = 100000, kStringRows = 1000000, kSystemRows = 100000;

uint32_t Rgb(int r, int g, int b) { return DuZiz::PackScreenColor(r, g, b); }

// A UTF-8 text cut to at most `bytes` bytes, never inside a character.
std::string FirstBytes(const std::string& text, size_t bytes) {
    if (text.size() <= bytes) return text;
    // text[n] is the first byte left out. While it continues a character (10xxxxxx), the cut lies
    // inside that character and moves back: the bytes 61 E3 81 82 cut at 2 step from 81 to E3 and
    // keep only 61.
    size_t n = bytes;
    while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

// What both screens share: the captured screen, the scale and the font.
struct DebugScreen {
    KeptScreen capture;
    double sx = 1.0, sy = 1.0;

    // On a screen wider than 1280 a window scale below 1 enlarges the text by its reciprocal, so
    // 0.5 asks for factor 2. The cap divides whole numbers: a width of 1920 allows 2 with a
    // widthCap of 800 and 3 with 640.
    explicit DebugScreen(int widthCap) {
        capture.Keep();
        DuZiz::SetDrawColorScale(255, 255, 255);
        if (ScreenWidth > 1280) {
            double kx = 1.0, ky = 1.0;
            DuZiz::GetWindowScale(&kx, &ky);
            const double cap = ScreenWidth / widthCap;
            sx = std::min(std::max(1.0, 1.0 / kx), cap);
            sy = std::min(std::max(1.0, 1.0 / ky), cap);
        }
        SetDebugScreenFont(sx);
    }
    void Leave() {
        capture.Release();
        DuZiz::SetDefaultFontSize(g_SystemState.messageFontSize);
    }
    void Text(double x, double y, const std::string& s, uint32_t colour) const {
        DuZiz::DrawStringDefaultFont(int(x * sx), int(y * sy), s.c_str(), colour, 0);
    }
    // The blend stays at alpha 190 afterwards, so each caller sets its own before it writes.
    // Without the copy, whatever the draw screen holds at that moment is darkened.
    void Darken(bool withCapture) const {
        if (withCapture) capture.Draw();
        DuZiz::SetDrawBlend(DuZiz::kBlendAlpha, 190);
        DuZiz::DrawBoxFront(0, 0, ScreenWidth, ScreenHeight, Rgb(0, 0, 0), 1);
    }
};

// One message step; false (and the game ends) when the window is closing.
bool KeepWindowAlive() {
    if (g_EngineHooks.messageStep() == 0) return true;
    g_EngineState.SceneState = -1;
    return false;
}

// ---- Picture list ----

// A value in its running move, as the game itself reads it: whole values
// (opacity, angle) through 64 bits, so a long spin cannot overflow, and
// positions and zooms truncated and held to the int range.
int CurrentValue(int end, int start, int framesLeft, int frames) {
    return LerpInt(end, start, std::max(framesLeft, 0), frames);
}
int CurrentPosition(double end, double start, int framesLeft, int frames) {
    return TruncToInt(LerpDouble(end, start, std::max(framesLeft, 0), frames));
}

const char* AnchorName(int anchor) {
    static const char* const kNames[] = {"左上", "中心", "左下", "右上", "右下", "中央上", "中央下"};
    return anchor >= 0 && anchor <= 6 ? LocalizeText(kNames[anchor]) : "";
}

// An entry of -1 leaves its part out, and the map number appears only along with an event. Before
// translation, origin {3, 7, -1, 12} with the label " Ev" gives " Map3 Ev7 / 12行 ".
std::string OriginText(const int32_t origin[4], const char* eventLabel) {
    const int map = origin[0], event = origin[1], common = origin[2], line = origin[3];
    const bool hasEvent = event != -1;
    return FormatText("%s%s%s%s%s%s%s%s%s", hasEvent ? " Map" : "", hasEvent ? IntToText(map) : "",
                      hasEvent ? eventLabel : "", hasEvent ? IntToText(event) : "",
                      common != -1 ? LocalizeText(" コモン") : "", common != -1 ? IntToText(common) : "", " / ",
                      line != -1 ? IntToText(line) : "", line != -1 ? LocalizeText("行 ") : "");
}

} // namespace

std::string PictureListSourceText(const Game_ScreenPicture& p, bool plain) {
    // A figure picture (a window frame or a shape) is listed by the name it
    // was shown with.
    if (p.isShape) return std::string(LocalizeText("ウィンドウ:")) + p.sourceName;
    if (!p.isString) return std::string(LocalizeText("ファイル:")) + p.imageName;
    // A string picture keeps its text in its text state only.
    const std::string& source = p.textState.SourceText;
    // Only as much of a long text is converted as the line shows.
    constexpr size_t kShown = 150;
    std::string text = plain ? CodedTextToPlain(source, kShown) : ConvertTagsToTextCodesLeading(source, kShown);
    // The cut comes before line feeds are written out as two characters, so a full text of 150
    // bytes with three of them ends at 153. The search then steps past both characters it has just
    // written.
    text = FirstBytes(text, kShown);
    // Line breaks as "\n"; a line feed inside a tag's parameters stays.
    for (int at = FindInCodedText(text, "\n", 0); at >= 0; at = FindInCodedText(text, "\n", at + 2))
        text.replace(size_t(at), 1, "\\n");
    return std::string(LocalizeText("文字列:")) + text;
}

std::vector<Game_ScreenPicture*> PicturesForList(bool underMouseOnly) {
    std::vector<Game_ScreenPicture*> listed;
    Game_InputState& in = g_InputState;
    const int openX = in.MouseX, openY = in.MouseY;
    for (Game_ScreenPicture& p : g_PictureList.pictures) {
        if (underMouseOnly) {
            // The picture's own test, turned and free-transformed pictures
            // included, at the place the mouse had when the list opened.
            const int x = in.MouseX, y = in.MouseY;
            in.MouseX = openX, in.MouseY = openY;
            const bool over = GetPictureProperty(p, kMouseOverProperty) == 1;
            in.MouseX = x, in.MouseY = y;
            if (!over) continue;
        }
        listed.push_back(&p);
    }
    return listed;
}

std::string PictureListHeadLine(const Game_ScreenPicture& p, bool plain) {
    const int r = p.moveFramesLeft, D = p.moveFrames;
    const std::string source = PictureListSourceText(p, plain);
    if (p.freeTransform) {
        int c[8];
        // Corners are kept as upper left, upper right, lower left, lower right, so corner 2 fills
        // c[4] and c[5].
        for (int i = 0; i < 4; ++i) {
            c[2 * i] = CurrentPosition(p.cornerX[i], p.cornerXFrom[i], r, D);
            c[2 * i + 1] = CurrentPosition(p.cornerY[i], p.cornerYFrom[i], r, D);
        }
        return FormatText(LocalizeText("■ID: %d / 左上[%d,%d] 右上[%d,%d] 左下[%d,%d] 右下[%d,%d] / %s%s"), p.number, c[0],
                          c[1], c[2], c[3], c[4], c[5], c[6], c[7], LocalizeText("自由変形:"), source.c_str());
    }
    // Held in 64 bits because the scroll and the wrap shift are applied to values that may already
    // lie at the edge of the int range; TruncToInt brings the result back at the end.
    int64_t x = CurrentPosition(p.x, p.xFrom, r, D), y = CurrentPosition(p.y, p.yFrom, r, D);
    if (p.followsMapScroll) {
        // The map scroll is in quarter pixels: a displayX of 640 moves a picture at x 200 to 40.
        x -= g_MapState.displayX / 4;
        y -= g_MapState.displayY / 4;
    }
    // Where the picture is shown: a map-linked picture carried round a
    // looping map by its drawing is listed at the place it is drawn.
    x += p.wrapShiftX;
    y += p.wrapShiftY;
    // A figure's size is the width and height it was shown with (held in
    // the division counts), as zoomed now; other pictures show their cell.
    int width = p.cellWidth, height = p.cellHeight;
    if (p.isShape) {
        // f is the share of the move still to run, from 1 at its start to 0 at its end; a move of
        // no frames divides by 1. A width of 200 going from zoom 100 to 50 with 5 of 10 frames
        // left stands at zoom 75 and is listed as 150.
        const double f = std::max(r, 0) / double(std::max(D, 1));
        width = TruncToInt(p.divisionsX * (p.zoomX + (p.zoomXFrom - p.zoomX) * f) / 100);
        height = TruncToInt(p.divisionsY * (p.zoomY + (p.zoomYFrom - p.zoomY) * f) / 100);
    }
    const std::string z = p.drawOrderKey != 0 ? FormatText(" Z:%d ", p.drawOrderKey) : std::string();
    return FormatText(LocalizeText("■ID: %d %s/ X:%d Y:%d [%s] サイズ=X:%d Y:%d / %s%s"), p.number, z.c_str(),
                      TruncToInt(double(x)), TruncToInt(double(y)),
                      AnchorName(p.anchor), width, height, "", source.c_str());
}

std::string PictureListStateLine(const Game_ScreenPicture& p) {
    const int r = p.moveFramesLeft, D = p.moveFrames;
    const int delay = p.delayedInts.size() >= 2 && !p.delayedInts[0].empty() ? p.delayedInts[0][0] : 0;
    return FormatText(LocalizeText("　不透明度:%d / 角度:%d / 拡大率 横%d％ 縦%d％ /動作フレーム:残%d(ディレイ:%d)"),
                      CurrentValue(p.opacity, p.opacityFrom, r, D), CurrentValue(p.angle, p.angleFrom, r, D),
                      CurrentPosition(p.zoomX, p.zoomXFrom, r, D), CurrentPosition(p.zoomY, p.zoomYFrom, r, D),
                      std::max(r, 0), delay);
}

namespace {

// One miniature pixel stands for d picture units, chosen so that the screen's height fills about
// 30: at 480 high and scale 1, d is 16 and a width of 640 becomes 40. A height of 960 at scale 2
// gives the same 16.
void DrawMiniature(const DebugScreen& s, const Game_ScreenPicture& p, int y) {
    const int scale = ScreenScale > 0 ? ScreenScale : 1;
    const double d = std::max(1, ScreenHeight / 30 / scale);
    const uint32_t frame = Rgb(155, 155, 155), edge = Rgb(255, 105, 105);
    if (!p.freeTransform) {
        const int x0 = ScreenWidth > 800 ? 630 : 500;
        const int right = x0 + 1 + 30 * ScreenWidth / std::max(ScreenHeight, 1);
        DuZiz::DrawBoxFront(x0 - 1, y - 1, right, y + 31, frame, 0);
        if (s.sx != 1.0) DuZiz::DrawBoxFront(x0, y, right - 1, y + 30, frame, 0);
        // The x edges are entries 0 and 1 and the y edges 2 and 3, taken in either order. With d
        // 16, x0 500 and y 20, edges of 160 to 320 and 120 to 240 become a box from (510, 27) to
        // (521, 36).
        const double l = std::min(p.screenRect[0], p.screenRect[1]) / d, r = std::max(p.screenRect[0], p.screenRect[1]) / d;
        const double t = std::min(p.screenRect[2], p.screenRect[3]) / d, b = std::max(p.screenRect[2], p.screenRect[3]) / d;
        DuZiz::SetDrawBlend(DuZiz::kBlendAlpha, 120);
        DuZiz::DrawBoxFront(int(x0 + l), int(y + t), int(x0 + 1 + r), int(y + 1 + b), Rgb(205, 105, 105), 1);
        DuZiz::SetDrawBlend(DuZiz::kBlendNone, 255);
        DuZiz::DrawBoxFront(int(x0 + l), int(y + t), int(x0 + 1 + r), int(y + 1 + b), edge, 0);
        return;
    }
    DuZiz::DrawBoxFront(549, y - 1, 591, y + 31, frame, 0);
    const int di = int(d);
    int cx[4], cy[4];
    for (int i = 0; i < 4; ++i) {
        cx[i] = 550 + CurrentPosition(p.cornerX[i], p.cornerXFrom[i], p.moveFramesLeft, p.moveFrames) / di;
        cy[i] = y + CurrentPosition(p.cornerY[i], p.cornerYFrom[i], p.moveFramesLeft, p.moveFrames) / di;
    }
    DuZiz::SetDrawBlend(DuZiz::kBlendAlpha, 255);
    const uint32_t fill = Rgb(105, 55, 55);
    DuZiz::DrawTriangleFront(cx[0], cy[0], cx[1], cy[1], cx[2], cy[2], fill, 1);
    DuZiz::DrawTriangleFront(cx[3], cy[3], cx[1], cy[1], cx[2], cy[2], fill, 1);
    DuZiz::SetDrawBlend(DuZiz::kBlendNone, 255);
    // Goes round the outline. In the stored order the line from corner 1 to corner 2 would cut
    // across the shape; that diagonal is the edge the two filled triangles share.
    const int order[5] = {0, 1, 3, 2, 0};
    for (int i = 0; i < 4; ++i)
        DuZiz::DrawLineFront(cx[order[i]], cy[order[i]], cx[order[i + 1]], cy[order[i + 1]], edge, 1);
}

// y comes back four line heights lower, ready for the next entry. GetPictureListLayout reckons
// with five, so nine entries with lines of 10 take 360 of the 450 allotted.
void DrawPictureEntry(const DebugScreen& s, const Game_ScreenPicture& p, int& y, int L, bool plain) {
    DrawMiniature(s, p, y);
    const uint32_t white = Rgb(255, 255, 255), grey = Rgb(220, 220, 220);
    s.Text(0, y, PictureListHeadLine(p, plain), white);
    s.Text(0, y + L, PictureListStateLine(p), grey);
    y += 2 * L;
    s.Text(0, y,
           FormatText(LocalizeText("　最終[表示]Ev 【%s】 / 最終[移動]Ev 【%s】"), OriginText(p.showOrigin, " Ev").c_str(),
                      OriginText(p.commandOrigin, " MapEv").c_str()),
           grey);
    y += L;
    s.Text(0, y, FormatText(LocalizeText("　最終[ｴﾌｪｸﾄ]Ev 【%s】"), OriginText(p.effectOrigin, " MapEv").c_str()), grey);
    const uint32_t line = Rgb(127, 127, 255);
    const int lineEnd = std::min(ScreenWidth - 30, 770);
    DuZiz::DrawLineFront(0, int((y + 4) * s.sy), int(lineEnd * s.sx), int((y + 4) * s.sy), line, 1);
    if (s.sx > 1.0) DuZiz::DrawLineFront(0, int((y + 4) * s.sy) + 1, int(lineEnd * s.sx), int((y + 4) * s.sy) + 1, line, 1);
    y += L;
}

void DrawPicturePage(const DebugScreen& s, const std::vector<const Game_ScreenPicture*>& listed, int page,
                     const PictureListLayout& layout, bool plain) {
    const int L = layout.lineHeight, perPage = layout.perPage, n = int(listed.size());
    s.Darken(true);
    DuZiz::SetDrawBlend(DuZiz::kBlendNone, 255);
    const uint32_t yellow = Rgb(255, 255, 111);
    s.Text(0, 0, LocalizeText("■ピクチャ詳細一覧 (上下キー・ホイールでページ切り替え / キャンセルで抜ける / Ctrl:特殊文字消去）"),
           yellow);
    int y = 2 * L;
    const int first = page * perPage, last = std::min(first + perPage, n);
    for (int i = first; i < last; ++i) DrawPictureEntry(s, *listed[size_t(i)], y, L, plain);
    DuZiz::DrawStringDefaultFont(0, int(std::min(ScreenHeight - L * s.sy, y * s.sy)),
                                 PictureListFooter(page, perPage, n).c_str(), yellow, 0);
    DuZiz::SetDrawBlend(DuZiz::kBlendAlpha, 190);
    // An empty list counts as 1 here, since the bar divides by it. On a 640 wide screen with 20
    // pictures, nine to a page, page 1 covers entries 9 to 18 and fills the bar from 216 to 428.
    const int total = std::max(n, 1);
    const uint32_t outline = Rgb(225, 225, 255), fill = Rgb(125, 125, 255);
    if (ScreenWidth <= 640) {
        DuZiz::DrawBoxFront(620, 5, 636, 475, outline, 0);
        DuZiz::DrawBoxFront(620, 5 + 470 * first / total, 636, 5 + 470 * last / total, fill, 1);
    } else if (ScreenWidth >= 800) {
        const int x1 = int((ScreenWidth - 20) * s.sx), x2 = int((ScreenWidth - 4) * s.sx);
        const int span = ScreenHeight - 10, top = int(5 * s.sy);
        DuZiz::DrawBoxFront(x1, top, x2, ScreenHeight - 5, outline, 0);
        DuZiz::DrawBoxFront(x1, top + span * first / total, x2, top + span * last / total, fill, 1);
    }
    DuZiz::SetDrawBlend(DuZiz::kBlendNone, 255);
    g_EngineHooks.present();
}

// ---- Variable list ----

class VariablePages {
public:
    // The area is a whole number of columns, at least one, and the 20 lets a slightly narrower
    // screen keep its last column: 620 and 640 both give 640. The step in Line is scaled, so an
    // area of 1920 holds six columns at factor 1 and three at factor 2.
    VariablePages(DebugScreen& s, int total) : s_(s), total_(total) {
        const int scale = ScreenScale > 0 ? ScreenScale : 1;
        area_ = std::max(kColumnWidth, (ScreenWidth / scale * scale + 20) / kColumnWidth * kColumnWidth);
    }
    bool quit = false;
    // While true, a new page darkens what the draw screen already holds; once false, the kept copy
    // of the game's screen is drawn first.
    bool normalSection = true;

    void Start() {
        s_.Darken(false);
        DuZiz::SetDrawBlend(DuZiz::kBlendAlpha, 255);
        const Game_EventInterpreter& main = g_SystemState.mainInterpreter;
        s_.Text(0, 0, FormatText(LocalizeText("Ev%d CommonEv%d %d行"), main.eventId, main.pageOrCommonEvent, main.commandIndex),
                Rgb(255, 255, 255));
        y_ = kVariableLine;
    }
    void Title(const char* text) { Line(LocalizeText(text), Rgb(255, 255, 111), true); }
    // Counted only after Line returns: Line may first show the full page, whose bar has to end at
    // the entry before this one. An entry dropped by a closing window is not counted.
    void Entry(const std::string& text) {
        Line(text, Rgb(255, 255, 255), false);
        if (!quit) ++entries_;
    }
    // The last page: its bar, then the wait that leaves the screen.
    void Finish() {
        if (!quit) ShowPageAndWait();
    }

private:
    void Line(const std::string& text, uint32_t colour, bool title) {
        if (quit) return;
        // On an unscaled screen 480 high an entry may start as low as y 450 and a title as low as
        // 470; anything lower opens the next column, or shows the page when the columns are used
        // up.
        if (y_ * s_.sy >= ScreenHeight - (title ? 8 : 28)) {
            y_ = 0;
            x_ += kColumnWidth;
            if (x_ * s_.sx >= area_) {
                ShowPageAndWait();
                if (quit) return;
                x_ = 0;
                s_.Darken(!normalSection);
                DuZiz::SetDrawBlend(DuZiz::kBlendAlpha, 255);
            }
        }
        s_.Text(x_, y_, text, colour);
        y_ += kVariableLine;
    }
    void ShowPageAndWait() {
        DuZiz::SetDrawBlend(DuZiz::kBlendAlpha, 190);
        DrawDebugPageBar(pageStart_, entries_, total_);
        DuZiz::SetDrawBlend(DuZiz::kBlendAlpha, 255);
        g_EngineHooks.present();
        pageStart_ = entries_;
        for (;;) {
            if (!KeepWindowAlive()) {
                quit = true;
                return;
            }
            g_InputState.Update();
            const Game_InputState& in = g_InputState;
            if (in.ConfirmPressed || in.MouseLeftPressed) return;
            if (in.ConfirmHeld || in.MouseLeftHeld) {
                // held_ is not reset when a page turns: once the limit is passed, each later page
                // turns at its first pass until the keys are let go. At 16 ms a pass, the hold
                // needs about half a second to begin.
                if (++held_ > kHeldPassesVariables) return;
            } else {
                held_ = 0;
            }
            g_EngineHooks.waitMs(16);
        }
    }

    DebugScreen& s_;
    int total_;
    int area_ = kColumnWidth;
    int x_ = 0, y_ = 0;
    int entries_ = 0, pageStart_ = 0;
    int held_ = 0;
};

std::string RowName(int type, int row) { return g_SystemDataBase.GetDataName(type, row); }

// The blocks the list shows: a save may hold more than the IDs address.
size_t ListedBlocks() { return std::min(g_VariableStore.variableBlocks.size(), kListedBlocks); }

// The rows the list shows of a type: its rows in the system database (-1
// for a missing type), at most `limit`.
int ListedRows(int type, int limit) { return std::min(g_SystemDataBase.GetDataCount(type), limit); }

} // namespace

namespace {
std::vector<KeptScreen*> g_keptScreens;   // every KeptScreen holding a copy
} // namespace

// kept_ is true exactly while image_ is owned and this object stands in the register. An earlier
// copy is released first, and if the image cannot be made or filled, nothing is held and Draw does
// nothing.
void KeptScreen::Keep() {
    Release();
    // Room is made before the image exists, so push_back cannot fail for want of memory once there
    // is an image to free.
    g_keptScreens.reserve(g_keptScreens.size() + 1);
    if (DuZiz::AllocBaseImageXRGB8(ScreenWidth, ScreenHeight, &image_) < 0) return;
    kept_ = DuZiz::CopyDrawScreenRectToBaseImage(ScreenWidth, ScreenHeight, &image_) == 0;
    if (!kept_) DuZiz::FreeBaseImageCore(&image_);
    else g_keptScreens.push_back(this);
}

void KeptScreen::Draw() const {
    if (kept_) DuZiz::DrawBaseImageAt(0, 0, &image_);
}

void KeptScreen::Release() {
    if (!kept_) return;
    DuZiz::FreeBaseImageCore(&image_);
    kept_ = false;
    g_keptScreens.erase(std::remove(g_keptScreens.begin(), g_keptScreens.end(), this), g_keptScreens.end());
}

// Each Release takes its own entry out of the register, which is what ends the loop and why it
// asks for the last entry anew instead of walking with an iterator. The owners stay usable, but
// draw no copy.
void ReleaseKeptScreens() {
    while (!g_keptScreens.empty()) g_keptScreens.back()->Release();
}

void SetDebugScreenFont(double scale) {
    DuZiz::SetDefaultFontFace(LocalizeText("Meiryo"), -1);
    DuZiz::SetDefaultFontSize(int(11 * scale));
    DuZiz::SetDefaultFontType(DuZiz::ZO_ZAZEVERU_ANTIALIASING);
    DuZiz::SetDefaultFontThickness(scale == 1.0 ? 5 : 8);
}

// The filled part runs from entry `from` to entry `to` of the total: at a width of 640, entries 90
// to 180 of 360 fill x 162 to 320. A total of 0 is read as 1 for the division.
void DrawDebugPageBar(int from, int to, int total) {
    const int t = total > 0 ? total : 1;
    DuZiz::DrawBoxFront(5, ScreenHeight - 10, ScreenWidth - 5, ScreenHeight, Rgb(225, 225, 255), 0);
    DuZiz::DrawBoxFront(5 + (ScreenWidth - 10) * from / t, ScreenHeight - 10, 5 + (ScreenWidth - 10) * to / t,
                        ScreenHeight, Rgb(125, 125, 255), 1);
}

// Two lines are set aside for the head, then five go to each picture: 480 high with lines of 10
// gives 460 / 50, so 9. At least 1 is returned, because the page count is divided by it.
PictureListLayout GetPictureListLayout(double sx) {
    PictureListLayout l;
    l.lineHeight = TileSize == 16 && ScreenScale == 1 ? 9 : 10;
    l.perPage = std::max(1, int((ScreenHeight - 2 * l.lineHeight * sx) / (5 * l.lineHeight * sx)));
    return l;
}

std::string PictureListFooter(int page, int perPage, int count) {
    return FormatText(LocalizeText("■■■■  %d / %d ■■■■"), std::min((page + 1) * perPage, count), count);
}

std::string VariableListStringText(int32_t id, const std::string& name) {
    // A string keeps the display codes of its text as tags: shown as the
    // codes they came from, and cut after they are, never inside a tag.
    constexpr size_t kShown = 32;
    const std::string text = FirstBytes(ConvertTagsToTextCodesLeading(GetStringVariable(id), kShown), kShown);
    return CutTextToWidth(text + "(" + name + ")", 40, true);
}

// Must count the same rows under the same limits as the loops of ShowVariableListScreen, or the
// page bar would not end at its right edge on the last page. Titles are left out, as they are no
// entries.
int VariableListTotal() {
    int total = 0;
    for (size_t b = 0; b < ListedBlocks(); ++b) total += ListedRows(kFirstBlockType + int(b), kBlockRows);
    total += ListedRows(kStringType, kStringRows);
    total += ListedRows(kSystemStringType, kSystemRows) + ListedRows(kSystemVariableType, kSystemRows);
    return total;
}

void ShowPictureListScreen() {
    if (!TestPlay) return;
    // A wait outside the game's frames: its input updates take no key
    // replay frames, and during a playback the tester's keys answer it.
    KeyReplayWaitOutsideFrames outsideFrames;
    DebugScreen s(800);
    const Game_InputState& in = g_InputState;
    std::vector<const Game_ScreenPicture*> listed;
    for (Game_ScreenPicture* p : PicturesForList(in.ShiftHeld || in.MouseMiddleHeld)) listed.push_back(p);
    const PictureListLayout layout = GetPictureListLayout(s.sx);
    const int n = int(listed.size());
    // With nine to a page, 18 pictures end at page 1 and 19 at page 2; the - 1 keeps a full last
    // page from being followed by an empty one.
    const int lastPage = n > 0 ? (n - 1) / layout.perPage : 0;
    int page = std::min(PictureListPage, lastPage);
    bool plain = in.CtrlHeld != 0;
    DrawPicturePage(s, listed, page, layout, plain);
    int heldForward = 0, heldBack = 0;
    auto redraw = [&] {
        DrawPicturePage(s, listed, page, layout, plain);
        heldForward = heldBack = 0;
    };
    for (;;) {
        if (!KeepWindowAlive()) return;
        g_InputState.Update();
        const bool confirm = in.ConfirmPressed || in.MouseLeftPressed;
        const bool down = in.NewDirectionCode == kDownCode || in.Wheel < 0;
        const bool up = in.NewDirectionCode == kUpCode || in.Wheel > 0;
        const bool forwardHeld = in.ConfirmHeld || in.MouseLeftHeld || in.DownHeld;
        heldForward = forwardHeld ? heldForward + 1 : 0;
        heldBack = in.UpHeld ? heldBack + 1 : 0;
        if (confirm || down || heldForward > kHeldPassesPictures) {
            // Confirm and Down both go forward but part at the last page: confirming there closes
            // the list, while Down leaves it open. When neither was newly pressed, the key being
            // held decides.
            const bool byConfirm = confirm || (!down && (in.ConfirmHeld || in.MouseLeftHeld));
            if (page < lastPage) {
                ++page;
                redraw();
            } else if (byConfirm) {
                PictureListPage = 0;
                break;
            }
        } else if (up || heldBack > kHeldPassesPictures) {
            if (page > 0) {
                --page;
                redraw();
            }
        } else if (in.CancelHeld || in.MouseRightHeld) {
            PictureListPage = page;
            break;
        } else if ((!plain && in.CtrlPressed) || (plain && !in.CtrlPressed)) {
            plain = in.CtrlHeld != 0;
            redraw();
        } else {
            g_EngineHooks.waitMs(16);
        }
    }
    s.Leave();
}

void ShowVariableListScreen() {
    if (!TestPlay) return;
    KeyReplayWaitOutsideFrames outsideFrames;
    DebugScreen s(640);
    VariablePages pages(s, VariableListTotal());
    pages.Start();
    pages.Title("■通常変数-----");
    for (size_t b = 0; b < ListedBlocks() && !pages.quit; ++b) {
        const int type = kFirstBlockType + int(b);
        // The row limit keeps the IDs apart: block 0 row 100000 would have ID 2100000, which is
        // row 0 of block 1. Row 5 of block 1 reads 2100005 and is shown as V1-05.
        for (int i = 0; i < ListedRows(type, kBlockRows) && !pages.quit; ++i)
            pages.Entry(FormatText(LocalizeText("■V%d-%.2i:%5d(%s)"), int(b), i, GetVariable(2000000 + 100000 * int(b) + i),
                                   CutTextToWidth(RowName(type, i), 36, true).c_str()));
    }
    // Set before the title, since writing the title may itself turn the page.
    pages.normalSection = false;
    pages.Title("■文字列変数---");
    for (int i = 0; i < ListedRows(kStringType, kStringRows) && !pages.quit; ++i)
        pages.Entry(FormatText(LocalizeText("●S%.2i:%s"), i,
                               VariableListStringText(3000000 + i, RowName(kStringType, i)).c_str()));
    pages.Title("■ｼｽﾃﾑ変数-----");
    for (int i = 0; i < ListedRows(kSystemVariableType, kSystemRows) && !pages.quit; ++i)
        pages.Entry(FormatText(LocalizeText("★Sys%.2i:%5d(%s)"), i, GetVariable(9000000 + i),
                               CutTextToWidth(RowName(kSystemVariableType, i), 36, true).c_str()));
    pages.Title("■ｼｽﾃﾑ文字列(読み取り専用)---");
    for (int i = 0; i < ListedRows(kSystemStringType, kSystemRows) && !pages.quit; ++i)
        pages.Entry(FormatText(LocalizeText("※SysS%.2i:%s"), i,
                               VariableListStringText(9900000 + i, RowName(kSystemStringType, i)).c_str()));
    // The last page is seldom full, so Line has not shown it yet; without this call its entries
    // would never be presented.
    pages.Finish();
    if (pages.quit) return;
    s.Leave();
}
