// The show commands (Show, ShowDivided, ShowString), the figure names and
// the cut prefix they read, and the helpers that the move, erase, update,
// drawing and property code share with them (picture_commands.h).
#include "engine/picture/picture_commands.h"
#include "engine/interpreter/game_event_interpreter.h"
#include "engine/messages/localize.h"
#include "engine/picture/picture_graphics.h"
#include "engine/picture/picture_image_cache.h"
#include "engine/interpreter/commands_debug_text.h"
#include "engine/picture/text_layout.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/error_report.h"
#include "engine/state/game_system_state.h"
#include "engine/state/state_links.h"
#include "engine/state/state_report.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <climits>

// ---- Shared helpers ---------------------------------------------------------

int ColourPercentToOffset(int percent) { return int((double(percent) - 100.0) * 2.55); }

// The word holds three percentages, one per byte from the highest down, and 100 means no change.
// The fraction of each product is cut toward zero: 0x649664 splits into 100, 150 and 100 and gives
// 0, 127 and 0.
void ColourWordToOffsets(int word, int32_t out[3]) {
    out[0] = ColourPercentToOffset(word / 65536);
    out[1] = ColourPercentToOffset(word % 65536 / 256);
    out[2] = ColourPercentToOffset(word % 256);
}

// Turns an anchor into its pixel distance from the top left corner of a w by h box. Halves are
// integer halves, so anchor 5 on a 101 by 50 box gives 50 and 0.
void AnchorOffset(int anchor, int w, int h, int* dx, int* dy) {
    double fx = 0, fy = 0;
    AnchorFractions(anchor, &fx, &fy);
    *dx = fx == 0 ? 0 : fx == 1 ? w : w / 2;
    *dy = fy == 0 ? 0 : fy == 1 ? h : h / 2;
}

// The codes run 0 top left, 1 centre, 2 bottom left, 3 top right, 4 bottom right, 5 top middle, 6
// bottom middle. A code outside 0 to 6 falls back to the top left.
void AnchorFractions(int anchor, double* fx, double* fy) {
    static const double kX[7] = {0, 0.5, 0, 1, 1, 0.5, 0.5};
    static const double kY[7] = {0, 0.5, 1, 0, 1, 0, 1};
    const bool known = anchor >= 0 && anchor <= 6;
    *fx = known ? kX[anchor] : 0;
    *fy = known ? kY[anchor] : 0;
}

// The result stops at -1, so a picture that is shown again and again after its movement ended does
// not count down without end.
int StepMoveCountdown(int left) { return int(std::max<int64_t>(int64_t(left) - FrameFactor(), -1)); }

// `left` counts frames still to go: left == total gives `from`, 0 gives `target`. With target 100,
// from 0, left 3 and total 10 the result is 70. The product is formed in 64 bits, and a total of 0
// or less counts as 1 to avoid a division by zero.
int LerpInt(int target, int from, int left, int total) {
    return int(target + (int64_t(from) - target) * left / std::max(total, 1));
}

// The same course as LerpInt without the cut to whole numbers; the zooms use it so that their
// fractions survive a restart.
double LerpDouble(double target, double from, int left, int total) {
    return target + (from - target) * left / std::max(total, 1);
}

// Rewrites the start values to the point a running movement has reached, so that a new movement
// begins there and does not jump back to the old start. It reads the old targets, so it must run
// before these are replaced. Pattern and blend mode are left alone, and opacity is brought along
// only on request.
void BringFromToNow(Game_ScreenPicture& p, int left, int total, bool positions, bool corners, bool withOpacity) {
    // Positions and corners lose their fractions before they are interpolated, so a start of 10.9
    // counts as 10.
    auto now = [&](double target, double from) { return double(LerpInt(int(target), int(from), left, total)); };
    if (positions) {
        p.xFrom = now(p.x, p.xFrom);
        p.yFrom = now(p.y, p.yFrom);
    }
    if (corners)
        for (int i = 0; i < 4; ++i) {
            p.cornerXFrom[i] = now(p.cornerX[i], p.cornerXFrom[i]);
            p.cornerYFrom[i] = now(p.cornerY[i], p.cornerYFrom[i]);
        }
    p.zoomXFrom = LerpDouble(p.zoomX, p.zoomXFrom, left, total);
    p.zoomYFrom = LerpDouble(p.zoomY, p.zoomYFrom, left, total);
    // The remaining part of the turn is cut to a whole number first and then added to the target
    // angle.
    p.angleFrom = p.angle + int((double(p.angleFrom) - p.angle) * left / std::max(total, 1));
    for (int c = 0; c < 3; ++c) p.colorOffsetFrom[c] = LerpInt(p.colorOffset[c], p.colorOffsetFrom[c], left, total);
    if (withOpacity) p.opacityFrom = LerpInt(p.opacity, p.opacityFrom, left, total);
}

// The counterpart of BringFromToNow for a movement that has ended: start and target become equal,
// so nothing moves until new targets are set. Cell size and anchor are not covered; the show
// commands set their start values themselves.
void SetFromToTargets(Game_ScreenPicture& p) {
    p.xFrom = p.x;
    p.yFrom = p.y;
    for (int i = 0; i < 4; ++i) {
        p.cornerXFrom[i] = p.cornerX[i];
        p.cornerYFrom[i] = p.cornerY[i];
    }
    p.patternFrom = p.pattern;
    p.opacityFrom = p.opacity;
    p.blendModeFrom = p.blendMode;
    p.zoomXFrom = p.zoomX;
    p.zoomYFrom = p.zoomY;
    p.angleFrom = p.angle;
    for (int c = 0; c < 3; ++c) p.colorOffsetFrom[c] = p.colorOffset[c];
}

// Fills a localized message by hand with only %d, "% d" and %s understood. Numbers are used up in
// order, while `text` goes into each %s. Once the numbers run out, a further %d stays in the
// message as written.
std::string FormatPictureMessage(const char* japanese, std::initializer_list<int> values, const std::string& text) {
    const std::string format = LocalizeText(japanese);
    std::string out;
    auto next = values.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%') {
            size_t j = i + 1;
            if (j < format.size() && format[j] == ' ') ++j;
            if (j < format.size() && format[j] == 'd' && next != values.end()) {
                // The blank flag puts a blank before a number without a sign.
                if (j > i + 1 && *next >= 0) out += ' ';
                out += std::to_string(*next++);
                i = j;
                continue;
            }
            if (j == i + 1 && j < format.size() && format[j] == 's') {
                out += text;
                i = j;
                continue;
            }
        }
        // A percent sign that starts no known form is copied alone and the scan goes on behind it,
        // so "%%" comes out as two signs.
        out += format[i];
    }
    return out;
}

// Fits the cut rectangle into the cell and then makes the cell as large as the cut. A second call
// for the same load would measure against the already narrowed cell, so it belongs once after each
// load.
void ClampPictureCut(Game_ScreenPicture& p) {
    if (!p.cutEnabled) return;
    const int w = p.cellWidth, h = p.cellHeight;
    // The origin is limited before the size, because the room left depends on it. In a cell 100
    // wide, a cut at 80 with width 40 shrinks to 20, and the cell width becomes 20.
    p.cutX = std::min(p.cutX, w - 1);
    p.cutY = std::min(p.cutY, h - 1);
    p.cutWidth = std::min(p.cutWidth, std::max(w - p.cutX, 1));
    p.cutHeight = std::min(p.cutHeight, std::max(h - p.cutY, 1));
    p.cellWidth = std::min(w, p.cutWidth);
    p.cellHeight = std::min(h, p.cutHeight);
}

// Strings and figures pass, as does a picture without any cell handles. Otherwise the pattern may
// be as high as the number of handles: with 12 of them, 12 passes and 13 is reported. The shows
// stop on false before they set their new countdown.
bool CheckPicturePattern(const Game_ScreenPicture& p) {
    if (p.isString || p.isShape) return true;
    const int n = int(p.cellHandles[0].size());
    if (n <= 0 || p.pattern <= n) return true;
    ReportStateError(true,
                     FormatPictureMessage("ｴﾗｰ【ピクチャ】パターン番号が大きすぎます！ >ID%d パターン%d(Max%d)",
                                          {p.number, p.pattern, n}),
                     LocalizeText("※ディレイが設定されていた場合は、↓の位置とは異なります"),
                     GetEventLocationText());
    return false;
}

// Gives an empty string unless the debug window is open and the picture's number is in the watch
// set. `operation` picks the word, 0 for New up to 2 for Delete; another value leaves the part
// before the slash blank.
std::string LogPictureWatch(const Game_ScreenPicture& p, int operation) {
    if (!g_StateLinks.debugWindowOpen() || PictureWatchSet.empty() || !PictureWatchSet.count(p.number)) return {};
    static const char* const kWords[3] = {"New", "Move", "Delete"};
    std::string word = operation >= 0 && operation <= 2 ? LocalizeText(kWords[operation]) : "";
    word += "/";
    word += LocalizeText("D");
    return PictureWatchLine(p.number, word);
}

// The two lists run in parallel, so each command must add exactly one entry to both. The second
// string exists only in test play with the debug window open; a reader must not count on it.
void QueuePictureCommand(Game_ScreenPicture& p, std::vector<int32_t> ints, std::string first, int operation) {
    std::vector<std::string> strings{std::move(first)};
    if (g_StateLinks.testPlay() && g_StateLinks.debugWindowOpen()) strings.push_back(LogPictureWatch(p, operation));
    p.delayedInts.push_back(std::move(ints));
    p.delayedStrings.push_back(std::move(strings));
}

// ---- Show commands ----------------------------------------------------------

namespace {

// A decimal number at `at`: blanks skipped, an optional sign, digits.
int NumberAt(const std::string& s, size_t at) {
    // A position behind the end, or a place without digits, gives 0, which lets the callers read
    // incomplete names without checks of their own.
    if (at >= s.size()) return 0;
    size_t i = at;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    int64_t v = 0;
    // The value is capped after each digit, so a long row of digits ends at INT32_MAX and does not
    // overflow. Reading stops at the first other character: "12-30" gives 12.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = std::min<int64_t>(v * 10 + (s[i] - '0'), INT32_MAX);
    return int(negative ? -v : v);
}

// compare clips the range to the string's length, so a string shorter than the prefix simply
// differs, even an empty one.
bool StartsWith(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

// The figure names of figure mode; false (after the report) for a name
// that is no figure.
bool ReadFigureName(Game_ScreenPicture& p, const std::string& name) {
    // The word may stand anywhere in the name, as in "<SQUARE>FRAME". It switches off the fill
    // that Show turned on beforehand; lines and gradients ignore it.
    const bool frame = name.find("FRAME") != std::string::npos;
    if (StartsWith(name, "<SQUARE>")) {
        p.shapeKind = 0;
        if (frame) p.shapeFilled = 0;
    } else if (StartsWith(name, "<LINE>")) {
        p.shapeKind = 1;
        p.lineWidth = 1;
    } else if (StartsWith(name, "<LINE-")) {
        p.shapeKind = 1;
        // The width starts at index 6, right behind "<LINE-": "<LINE-5>" gives 5, and a missing or
        // negative number gives 1.
        p.lineWidth = std::max(NumberAt(name, 6), 1);
    } else if (StartsWith(name, "<CIRCLE>")) {
        p.shapeKind = 2;
        if (frame) p.shapeFilled = 0;
    } else if (StartsWith(name, "<TRI-")) {
        p.shapeKind = 3;
        // What remains is the direction with its closing bracket, so "<TRI-LEFT>" leaves "LEFT>"
        // and sets shapeParam to 2.
        const std::string rest = name.substr(5);
        if (StartsWith(rest, "DOWN>")) p.shapeParam = 1;
        else if (StartsWith(rest, "LEFT>")) p.shapeParam = 2;
        else if (StartsWith(rest, "RIGHT>")) p.shapeParam = 3;
        else if (StartsWith(rest, "UP>")) p.shapeParam = 4;
        else
            ReportStateError(true,
                             LocalizeText("[ピクチャ表示] <TRI-?\?\?>で入力可能な?\?\?は DOWN,LEFT,RIGHT,UP のみです"),
                             name, GetEventLocationText());
        if (frame) p.shapeFilled = 0;
    } else if ((StartsWith(name, "<GRADX-") || StartsWith(name, "<GRADY-")) && name.size() == 15) {
        p.shapeKind = name[5] == 'X' ? 4 : 5;
        // The length check of 15 makes these fixed positions valid. The two groups of three digits
        // are joined into one number: "<GRADX-999-000>" gives 999000, and "<GRADX-000-050>" gives
        // 50, so a reader has to count the digits from the right.
        const std::string digits = name.substr(7, 3) + name.substr(11, 3);
        p.shapeParam = NumberAt(digits, 0);
    } else {
        ReportStateError(true, std::string(LocalizeText("[ピクチャ表示]対応する図形モードがありません　＞　")) + "FileName",
                         LocalizeText("選択例一覧=>[<SQUARE><LINE><TRI-\?\?>(\?\?=UP/DOWN/LEFT/RIGHT) "
                                      "<CIRCLE><GRADX-999-000><GRADY-911-119>]"),
                         GetEventLocationText());
        return false;
    }
    return true;
}

// The cut prefix "<CUT/X" x0 "-" x1 "/Y" y0 "-" y1 ">": the rectangle into
// the picture, the name rewritten to the rest.
void ReadCutPrefix(Game_ScreenPicture& p, std::string& name) {
    // "<CUT/X10-50/Y20-60>face.png" gives cutX 10, cutWidth 40, cutY 20, cutHeight 40 and the name
    // "face.png". The second number of each pair is an end position, so the start is subtracted to
    // get the size.
    if (!StartsWith(name, "<CUT/X") || name.size() < 14) return;
    const size_t dash1 = name.find('-', 6);
    p.cutX = NumberAt(name, 6);
    // Each mark is searched only behind the one before it. If one is missing, the later ones count
    // as missing too and their numbers are read as 0.
    const size_t slashY = dash1 == std::string::npos ? std::string::npos : name.find("/Y", dash1 + 1);
    p.cutWidth = (dash1 == std::string::npos ? 0 : NumberAt(name, dash1 + 1)) - p.cutX;
    const size_t dash2 = slashY == std::string::npos ? std::string::npos : name.find('-', slashY + 2);
    p.cutY = slashY == std::string::npos ? 0 : NumberAt(name, slashY + 2);
    const size_t close = dash2 == std::string::npos ? std::string::npos : name.find('>', dash2 + 1);
    p.cutHeight = (dash2 == std::string::npos ? 0 : NumberAt(name, dash2 + 1)) - p.cutY;
    p.cutEnabled = 1;
    // Without a closing bracket the name keeps its prefix, though the cut is already switched on.
    if (close != std::string::npos) name = name.substr(close + 1);
}

// The division checks of image shows; false when the show must end.
bool CheckDivisions(Game_ScreenPicture& p, int& divX, int& divY) {
    // The report appears in test play only, but the counts are raised to 1 in either case. They
    // are references, so the caller loads the image with the corrected values.
    if (divX < 1 || divY < 1) {
        if (g_StateLinks.testPlay())
            ReportStateError(true,
                             FormatPictureMessage("[ﾃｽﾄ時専用ｴﾗｰ] ﾋﾟｸﾁｬ %d が分割数(ｻｲｽﾞ)0以下です！ > 横%d 縦%d",
                                                  {p.number, divX, divY}),
                             LocalizeText("ディレイを使用していた場合は↓と位置が変わることがあります"),
                             GetEventLocationText());
        divX = std::max(divX, 1);
        divY = std::max(divY, 1);
    }
    // The product is formed in 64 bits so that two large counts cannot wrap around and slip under
    // the limit. 99 by 101 gives 9999 and passes; 100 by 100 is refused.
    const int64_t cells = int64_t(divX) * divY;
    if (cells >= 10000) {
        ReportStateError(true,
                         FormatPictureMessage("【エラー】ﾋﾟｸﾁｬ %d の分割数が10000個以上です！ > 横%d 縦%d",
                                              {p.number, divX, divY}),
                         LocalizeText("このピクチャは表示されません。分割数は1万個以内にしてください！"),
                         GetEventLocationText());
        p.erased = 1;
        return false;
    }
    // The new cells are added to the handles already in use, so a division that is fine alone can
    // still be refused. As above, the picture is marked erased.
    if (cells + g_PictureGraphics.graphHandleCount() >= 32000) {
        ReportStateError(true,
                         LocalizeText("総スプライト数が32000を超えました！　これ以上は正常に表示されません。"
                                      "表示中のピクチャや、ピクチャの分割数を減らしてください"),
                         GetEventLocationText(), "");
        p.erased = 1;
        return false;
    }
    return true;
}

// The map-scroll option of a show applied to one point.
void FollowMapScroll(Game_ScreenPicture& p, int option, bool relative, int* xs, int* ys, int count) {
    // If no map scroll can be had, a default view takes its place.
    MapScrollView v;
    if (!g_StateLinks.mapScroll(&v)) v = MapScrollView();
    const int sx = v.scrollX / 4, sy = v.scrollY / 4;
    if (option & 0x100) {
        // Switching the option on turns screen points into map points: with scrollX 400, a px of
        // 50 becomes 150. A relative offset on a picture that already follows the scroll stays as
        // it is, because the start point it is added to contains the scroll already.
        if (!(relative && p.followsMapScroll))
            for (int i = 0; i < count; ++i) xs[i] += sx, ys[i] += sy;
        p.followsMapScroll = 1;
    } else if (p.followsMapScroll) {
        p.followsMapScroll = 0;
        // The start point still contains the scroll when following ends, so a relative offset has
        // to take it out again. An absolute point replaces the start and needs no correction.
        if (relative)
            for (int i = 0; i < count; ++i) xs[i] -= sx, ys[i] -= sy;
    }
}

// Steps shared by the shows after the content: the transition stepped, the
// from-values brought to the moment (L > 0) or to the targets.
int StepTransition(Game_ScreenPicture& p, bool corners, bool stringPicture) {
    // The countdown is stepped first, because the interpolation below must use the frames left at
    // this moment.
    p.moveFramesLeft = StepMoveCountdown(p.moveFramesLeft);
    const int left = p.moveFramesLeft;
    if (left > 0) {
        BringFromToNow(p, left, p.moveFrames, true, corners, false);
    } else {
        SetFromToTargets(p);
        if (stringPicture) p.opacityFrom = 0;
    }
    return left;
}

// The re-expression of the start point for a new anchor.
void ShiftForAnchor(Game_ScreenPicture& p, int newAnchor) {
    // Moves the start point so that the picture stays in place when its anchor changes. From top
    // left to centre, with a 100 by 100 cell at zoom 100, both differences are -50 and the start
    // moves by +50. anchorFrom must still hold the old anchor here.
    int fx = 0, fy = 0, nx = 0, ny = 0;
    AnchorOffset(p.anchorFrom, p.cellWidth, p.cellHeight, &fx, &fy);
    AnchorOffset(newAnchor, p.cellWidth, p.cellHeight, &nx, &ny);
    const int dx = int(float(double(fx - nx) * p.zoomXFrom / 100.0));
    const int dy = int(float(double(fy - ny) * p.zoomYFrom / 100.0));
    p.xFrom -= dx;
    p.yFrom -= dy;
}

// Targets of step 12: pattern, opacity, zooms (each alone), angle, blend,
// anchor, colour.
void SetShowTargets(Game_ScreenPicture& p, int pattern, int opacity, int zoomX, int zoomY, int angle, int blend,
                    int anchor, int colour) {
    // Each value that equals kPictureKeep leaves its target untouched, independently of the
    // others. The anchor has no such value and is taken over on each call.
    if (pattern != kPictureKeep) p.pattern = pattern;
    if (opacity != kPictureKeep) p.opacity = opacity;
    if (zoomX != kPictureKeep) p.zoomX = zoomX;
    if (zoomY != kPictureKeep) p.zoomY = zoomY;
    if (angle != kPictureKeep) p.angle = angle;
    // 15 is the highest value the four blend bits of the option can hold and means that the blend
    // mode stays.
    if (blend != 15) p.blendMode = blend;
    p.anchor = int16_t(anchor);
    // The bit above the three colour bytes means that the colour stays.
    if (!(colour & 0x1000000)) ColourWordToOffsets(colour, p.colorOffset);
}

// The first-show start values common to the three shows.
void SetFirstShowValues(Game_ScreenPicture& p, int pattern, int blend, int colour) {
    // Only the opacity starts away from its target, at 0, so a first show fades in without growing
    // or changing colour. It copies the zooms, anchor and colour from the targets, so
    // SetShowTargets has to run before it.
    p.patternFrom = pattern;
    p.opacityFrom = 0;
    p.blendModeFrom = blend;
    p.zoomXFrom = p.zoomX;
    p.zoomYFrom = p.zoomY;
    p.cellWidthFrom = p.cellWidth;
    p.cellHeightFrom = p.cellHeight;
    p.anchorFrom = p.anchor;
    if (!(colour & 0x1000000))
        for (int c = 0; c < 3; ++c) p.colorOffsetFrom[c] = p.colorOffset[c];
}

// Installs the image of an image show (after the cut prefix); false when
// the show must end.
bool AcquireImage(Game_ScreenPicture& p, int divX, int divY, std::string& name) {
    // The prefix has to go before the name is expanded, since it is no part of the file name.
    // `name` is a reference, so the caller goes on with the rewritten name and stores that one.
    ReadCutPrefix(p, name);
    name = ExpandedPictureFileName(name);
    if (name == "<SCREENSHOT>") {
        p.captureSource = 2;
        g_SystemState.recapture2 = 1;
        // The screen is captured, and the images of that name reloaded, before LoadImage asks for
        // it.
        if (g_SystemState.CaptureScreen(2) == 1) ReloadImagesOfFile(name);
        p.LoadImage(divX, divY, name);
    } else if (!p.LoadImage(divX, divY, name)) {
        p.erased = 1;
        return false;
    }
    ClampPictureCut(p);
    return true;
}

// Both names are equal afterwards. Show and ShowDivided compare sourceName with the new name and
// read the old imageName first, so this call has to come after that.
void TakeName(Game_ScreenPicture& p, const std::string& name) {
    p.sourceName = name;
    p.imageName = p.sourceName;
    MarkPictureImageUse(-1, p.number, p.sourceName);
}

// ReadCutPrefix only ever switches the cut on, so it has to be cleared here or a picture without a
// prefix would inherit the previous one's cut.
void ResetDisplayState(Game_ScreenPicture& p) {
    p.erased = p.hidden = p.erasing = 0;
    p.captureSource = -1;
    p.cutEnabled = 0;
}

} // namespace

// A delay of 1 or more only queues the command. Otherwise the content is installed first, then the
// running movement is brought to the present, then the new targets are set. Whether the picture
// had a graph handle before decides between a fade in on the spot and a movement from where it
// stands.
void Game_ScreenPicture::Show(int divX, int divY, int px, int py, int pat, int opa, int option, int frames, int zx,
                              int zy, int ang, int anc, int colour, int delay, uint8_t relative, int variant,
                              std::string name) {
    if (delay >= 1) {
        // The name is resolved when the command is given, and nothing is queued if that fails.
        if (!ResolvePictureFileName(name)) return;
        // The second number tells the queued shows apart: the variant here, 5 from ShowDivided, 1
        // from ShowString.
        QueuePictureCommand(*this,
                            {delay, variant, divX, divY, px, py, pat, opa, option, frames, zx, zy, ang, anc, colour,
                             relative ? 1 : 0},
                            std::move(name), 0);
        return;
    }
    ResetDisplayState(*this);
    isString = 0;
    isShape = variant == 4 ? 1 : 0;
    shapeFilled = 1;
    RemoveFilters();
    pixelSampling = g_SystemState.pictureOption;
    if (variant != 4 && !CheckDivisions(*this, divX, divY)) return;
    FollowMapScroll(*this, option, relative, &px, &py, 1);
    // The option word is packed: bits 0 to 3 hold the blend mode, 0x100 the map scroll and 0x200
    // this flag.
    tileFrameEdges = uint8_t(option >> 9 & 1);
    const int blend = option & 15;
    // Has to be saved before the new content is loaded; 0 marks a first show in the steps below.
    previousGraphHandle = graphHandle;

    if (variant == 4) {
        // A name starting with "<" is drawn as a figure, any other is loaded as an image in a
        // fixed 3 by 3 division. The requested divisions are stored only after that load.
        if (!name.empty() && name[0] == '<') {
            if (!ReadFigureName(*this, name)) {
                erased = 1;
                return;
            }
        } else if (!LoadImage(3, 3, name)) {
            erased = 1;
            return;
        }
        divisionsX = divX;
        divisionsY = divY;
    } else if (!AcquireImage(*this, divX, divY, name)) {
        return;
    }

    const PictureGraphics& g = g_PictureGraphics;
    // Any answer but -1 means that the handle plays as a movie, which is then rewound so that each
    // show starts it from the beginning.
    if (g.playMovie(graphHandle) != -1) {
        g.seekMovie(graphHandle, 0);
        g.playMovie(graphHandle);
    }

    // A different image ends the free transform. The corners are brought to the present and their
    // average becomes the new position: x values of 0, 100, 0 and 100 give 50. x and xFrom are set
    // alike, so the step below does not move the point.
    if (sourceName != name) {
        MarkPictureImageUse(0, number, imageName);
        if (freeTransform) {
            freeTransform = 0;
            if (moveFramesLeft > 0) {
                for (int i = 0; i < 4; ++i) {
                    cornerXFrom[i] =
                        LerpInt(TruncToInt(cornerX[i]), TruncToInt(cornerXFrom[i]), moveFramesLeft, moveFrames);
                    cornerYFrom[i] =
                        LerpInt(TruncToInt(cornerY[i]), TruncToInt(cornerYFrom[i]), moveFramesLeft, moveFrames);
                }
            } else {
                for (int i = 0; i < 4; ++i) cornerXFrom[i] = cornerX[i], cornerYFrom[i] = cornerY[i];
            }
            x = xFrom = (cornerXFrom[0] + cornerXFrom[1] + cornerXFrom[2] + cornerXFrom[3]) * 0.25;
            y = yFrom = (cornerYFrom[0] + cornerYFrom[1] + cornerYFrom[2] + cornerYFrom[3]) * 0.25;
        }
    }
    TakeName(*this, name);

    StepTransition(*this, true, false);
    if (!freeTransform) {
        anchorFrom = anchor;
        // A relative show adds to the point reached so far: xFrom 100 and px 20 give 120. This
        // comes before ShiftForAnchor, which changes xFrom.
        x = relative ? px + xFrom : px;
        y = relative ? py + yFrom : py;
        if (previousGraphHandle != 0) ShiftForAnchor(*this, anc);
    } else {
        // The way to the target may cross more than the int range.
        const int64_t cx = TruncToInt(0.25 * (cornerXFrom[0] + cornerXFrom[1] + cornerXFrom[2] + cornerXFrom[3]));
        const int64_t cy = TruncToInt(0.25 * (cornerYFrom[0] + cornerYFrom[1] + cornerYFrom[2] + cornerYFrom[3]));
        // All corners move by the same amount, so the distorted shape is kept. An absolute show
        // brings their centre to px, py: with the centre at 50 and px 200, each corner moves by
        // 150.
        for (int i = 0; i < 4; ++i) {
            cornerX[i] = cornerXFrom[i] + double(relative ? px : px - cx);
            cornerY[i] = cornerYFrom[i] + double(relative ? py : py - cy);
        }
    }
    SetShowTargets(*this, pat, opa, zx, zy, ang, blend, anc, colour);
    if (previousGraphHandle == 0) {
        xFrom = px;
        yFrom = py;
        angleFrom = angle;
        SetFirstShowValues(*this, pat, blend, colour);
    } else {
        anchorFrom = anchor;
        cellWidthFrom = cellWidth;
        cellHeightFrom = cellHeight;
    }
    // Leaving here keeps the old countdown, although the targets have already changed.
    if (!CheckPicturePattern(*this)) return;
    wrapShiftX = wrapShiftY = 0;
    // Equal values put the movement at its very start; with 0 frames the targets apply at once.
    moveFramesLeft = moveFrames = frames;
}

// Places the image by its four corners, in the order top left, top right, bottom left, bottom
// right. Except for the corners it follows the same order as Show, and it leaves freeTransform
// set, which makes a later Show of the same image move the corners as a whole.
void Game_ScreenPicture::ShowDivided(int divX, int divY, int x0, int y0, int x1, int y1, int x2, int y2, int x3,
                                     int y3, int pat, int opa, int option, int frames, int zx, int zy, int ang,
                                     int anc, int colour, int delay, uint8_t relative, int variant,
                                     std::string name) {
    if (delay >= 1) {
        if (!ResolvePictureFileName(name)) return;
        QueuePictureCommand(*this,
                            {delay, 5, divX, divY, x0, y0, x1, y1, x2, y2, x3, y3, pat, opa, option, frames, zx, zy,
                             ang, anc, colour, relative ? 1 : 0},
                            std::move(name), 0);
        return;
    }
    (void)variant;
    ResetDisplayState(*this);
    isString = isShape = 0;
    shapeKind = -1;
    pixelSampling = g_SystemState.pictureOption;
    if (!freeTransform) {
        // The corners start on the box that was drawn last.
        const double left = screenRect[0], right = screenRect[1], top = screenRect[2], bottom = screenRect[3];
        cornerX[0] = left, cornerY[0] = top;
        cornerX[1] = right, cornerY[1] = top;
        cornerX[2] = left, cornerY[2] = bottom;
        cornerX[3] = right, cornerY[3] = bottom;
    }
    if (!CheckDivisions(*this, divX, divY)) return;
    int xs[4] = {x0, x1, x2, x3}, ys[4] = {y0, y1, y2, y3};
    // All four corners are shifted by the same scroll, so the shape does not change.
    FollowMapScroll(*this, option, relative, xs, ys, 4);
    const int blend = option & 15;
    previousGraphHandle = graphHandle;
    RemoveFilters();
    if (!AcquireImage(*this, divX, divY, name)) return;
    if (sourceName != name) MarkPictureImageUse(0, number, imageName);
    TakeName(*this, name);

    // Unlike StepTransition, this brings only the corners to the present and leaves xFrom and
    // yFrom out while a movement is running.
    moveFramesLeft = StepMoveCountdown(moveFramesLeft);
    if (moveFramesLeft > 0) BringFromToNow(*this, moveFramesLeft, moveFrames, false, true, false);
    else SetFromToTargets(*this);
    anchorFrom = anchor;
    for (int i = 0; i < 4; ++i) {
        cornerX[i] = relative ? cornerXFrom[i] + xs[i] : xs[i];
        cornerY[i] = relative ? cornerYFrom[i] + ys[i] : ys[i];
    }
    if (previousGraphHandle != 0) ShiftForAnchor(*this, anc);

    // From data version 312 on the corners alone decide size and direction, so zoom and angle are
    // fixed at 100 and 0. Older data keeps the values it passes.
    if (GameDataVersion() >= 312) {
        SetShowTargets(*this, pat, opa, 100, 100, 0, blend, anc, colour);
    } else {
        SetShowTargets(*this, pat, opa, zx, zy, ang, blend, anc, colour);
    }
    // On a first show there is no earlier place to come from, so start and target corners are both
    // set to the given points and the picture fades in there.
    if (previousGraphHandle == 0) {
        for (int i = 0; i < 4; ++i) {
            cornerX[i] = cornerXFrom[i] = xs[i];
            cornerY[i] = cornerYFrom[i] = ys[i];
        }
        angleFrom = ang == kPictureKeep ? 0 : ang;
        SetFirstShowValues(*this, pat, blend, colour);
    } else {
        anchorFrom = anchor;
        cellWidthFrom = cellWidth;
        cellHeightFrom = cellHeight;
    }
    if (!CheckPicturePattern(*this)) return;
    wrapShiftX = wrapShiftY = 0;
    moveFramesLeft = moveFrames = frames;
    // Set last, so that a show which stops early does not switch the picture over to corners.
    freeTransform = 1;
}

// Shows text in place of an image, so there is no name to resolve and no division to check. Each
// call uses the first-show start values, which means that a new text fades in at its place even if
// the picture was visible before.
void Game_ScreenPicture::ShowString(int px, int py, int pat, int opa, int option, int frames, int zx, int zy,
                                    int ang, int anc, int colour, int delay, uint8_t relative, std::string text) {
    if (delay >= 1) {
        QueuePictureCommand(*this,
                            {delay, 1, px, py, pat, opa, option, frames, zx, zy, ang, anc, colour, relative ? 1 : 0},
                            std::move(text), 0);
        return;
    }
    ResetDisplayState(*this);
    isString = 1;
    isShape = 0;
    shapeKind = -1;
    shapeFilled = 1;
    RemoveFilters();
    pixelSampling = g_SystemState.pictureOption;
    FollowMapScroll(*this, option, relative, &px, &py, 1);
    const int blend = option & 15;

    textState.ShowAll = 0;
    textState.SourceText = std::move(text);
    textState.StartedText.clear();
    textState.NearestFilter = pixelSampling;
    textState.OriginMapEvent = RunningEventId;
    textState.OriginCommonEvent = RunningCommonEventId;
    textState.OriginLine = RunningLine;

    // The old image's use is reported while its name is still there; the next lines clear it.
    if (!imageName.empty()) MarkPictureImageUse(1, -1, imageName);
    imageName.clear();
    sourceName.clear();
    // With no handle left, the next image show on this picture counts as a first show.
    graphHandle = previousGraphHandle = 0;

    // Still needed although the start values are replaced below, because a relative position is
    // added to the point reached by now.
    StepTransition(*this, false, true);
    anchorFrom = anchor;
    x = relative ? px + xFrom : px;
    y = relative ? py + yFrom : py;
    SetShowTargets(*this, pat, opa, zx, zy, ang, blend, anc, colour);
    // Must follow the calculation of x and y, which read the old start point.
    xFrom = px;
    yFrom = py;
    angleFrom = angle;
    SetFirstShowValues(*this, pat, blend, colour);

    moveFramesLeft = moveFrames = frames;
    textState.OriginX = float(xFrom);
    textState.OriginY = float(yFrom);
    textState.TypingSpeed = g_SystemState.stringPictureSpeed;
    int w = 0, h = 0;
    // Measured last, when the text state is filled in. The size goes into both the current and the
    // start fields, replacing the old cell size that SetFirstShowValues copied.
    MeasureTaggedText(textState, &w, &h);
    cellWidth = cellWidthFrom = w;
    cellHeight = cellHeightFrom = h;
    wrapShiftX = wrapShiftY = 0;
}
