/*
 * Draws the loading screen, composes the window title and keeps the frame-rate information line,
 * with a debug overlay in test play. During start-up the caller steps through title stages with
 * UpdateWindowTitle and drives the loading screen with one integer that serves both as a command
 * and as a position. Once frames run, UpdateInfoDisplay counts them, decides from the information
 * line mode whether the title needs a new text, and draws the overlay last. Three file-level
 * objects carry the state between calls, and ResetInfoDisplay puts them back to their starting
 * values. Title templates, image names and positions come from the basic game data by index.
 */
#include "engine/shell/info_display.h"
#include "core/window.h"
#include "data/data_read_stream.h"
#include "data/game_dat.h"
#include "data/path_utils.h"
#include "data/text_utils.h"
#include "engine/interpreter/game_event_interpreter.h"
#include "engine/map/game_map_state.h"
#include "engine/messages/localize.h"
#include "engine/picture/graphic_cache.h"
#include "engine/picture/picture_image_cache.h"
#include "engine/picture/picture_list.h"
#include "engine/shell/debug_screens.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/frame_rate_meter.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/game_scene.h"
#include "engine/shell/input_state.h"
#include "engine/shell/key_replay.h"
#include "engine/shell/sound_manager.h"
#include "engine/state/game_database.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "font_input/font/font.h"
#include "font_input/input/input.h"
#include "graphics/base_image.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include <algorithm>
#include <cstdlib>
#include <windows.h>


namespace {

// Indexes into the string, short and byte lists of g_BasicGameData. The three accessors below
// check them against the list size, so data with shorter lists reads as empty text or 0.
constexpr int kTitleString = 0, kTitlePlusString = 8;
constexpr int kBackgroundString = 9, kGaugeString = 10;
constexpr int kStartupTemplateString = 11, kFinalTemplateString = 12;
constexpr int kGaugeXShort = 19, kGaugeYShort = 20;
constexpr int kGameWidthShort = 16, kGameHeightShort = 17;
constexpr int kFadeByte = 33;          // bit 0 fade in, bit 1 fade out
constexpr int kFrameSkipKeyByte = 23;  // F5 allowed
constexpr int kMissingImageWaitMs = 1500;
constexpr int kBarMarkLimit = 20;

// Returns a reference, so the fallback for a bad index is a static empty string that outlives the
// call. A caller must not keep the reference across a change of the string list.
const std::string& BasicString(int i) {
    static const std::string empty;
    const auto& s = g_BasicGameData.strings;
    return i >= 0 && size_t(i) < s.size() ? s[size_t(i)] : empty;
}
int BasicByte(int i) {
    const auto& b = g_BasicGameData.bytes;
    return i >= 0 && size_t(i) < b.size() ? b[size_t(i)] : 0;
}
int BasicShort(int i) {
    const auto& s = g_BasicGameData.shorts;
    return i >= 0 && size_t(i) < s.size() ? s[size_t(i)] : 0;
}

// <TITLE_PLUS> is replaced first, so a <TITLE> inside the additional text is expanded too; a
// <TITLE_PLUS> inside the title itself stays as it is.
std::string ReplaceTitleTags(std::string text) {
    text = ReplaceAll(text, "<TITLE_PLUS>", BasicString(kTitlePlusString));
    return ReplaceAll(text, "<TITLE>", BasicString(kTitleString));
}

// Zero or negative `times` gives an empty string, which StartupTitleText gets for one half of the
// gauge at stages 0 and 4.
std::string Repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Set once a start-up title contains the gauge tag, or the default title is used; it stays set for
// later stages until ResetInfoDisplay.
bool g_gaugeSwitch = false;

// ---- Loading screen ----

struct LoadingImage {
    // -1 means no image is held; the drawing and release code tests this before using the handle
    // or the size.
    int graph = -1;
    int width = 0, height = 0;
    // 1 while the image could not be looked up yet; DrawLoadingFrame tries again once
    // ArchivesMounted is 1.
    int deferred = 0;
};

// `random` picks the background among numbered files. It is kept here rather than drawn at load
// time, so a deferred image that is tried again resolves to the same file name.
struct LoadingScreen {
    bool randomDrawn = false;
    int random = 0;
    bool gaugeAdditive = false;
    LoadingImage background, gauge;
};
LoadingScreen g_loading;

// Loads one image unless the archives that may hold it are not mounted yet.
void LoadLoadingImage(LoadingImage& image, const std::string& path, const std::string& shownName,
                      std::string& errors) {
    // A result below 1 postpones the load without adding an error, so the player sees no "not
    // found" notice for an image that may still turn up in an archive.
    if (IsPathInDataFolder(DataMode, ArchivesMounted, path) < 1) {
        image.deferred = 1;
        return;
    }
    CheckPathLength(path);
    image.graph = DuZiz::LoadImageAsGraph(path.c_str());
    image.deferred = 0;
    // A failed load adds a line to the caller's text instead of showing it at once, so both images
    // share one notice and one wait.
    if (image.graph == -1) {
        errors += FormatText(LocalizeText("%s が見つかりません"), shownName.c_str());
        errors += "\r\n\r\n";
        image.width = image.height = 0;
    } else {
        DuZiz::QueryGraphSize(image.graph, &image.width, &image.height);
    }
}

// Loads the background and the gauge where a name is set; an empty name is skipped silently. A
// missing image holds the caller for kMissingImageWaitMs, after which the loading goes on without
// it.
void LoadLoadingImages() {
    LoadingScreen& s = g_loading;
    std::string errors;
    const std::string& backgroundName = BasicString(kBackgroundString);
    if (!backgroundName.empty())
        LoadLoadingImage(s.background, ExpandRandomTags(DataFolder + backgroundName, s.random), backgroundName, errors);
    const std::string& gaugeName = BasicString(kGaugeString);
    if (!gaugeName.empty()) {
        std::string path = DataFolder + gaugeName;
        // <LIGHT> is a marker, not part of the file name: it is cut from the path and makes the
        // gauge draw with additive blending.
        if (path.find("<LIGHT>") != std::string::npos) {
            path = ReplaceAll(path, "<LIGHT>", "");
            s.gaugeAdditive = true;
        }
        LoadLoadingImage(s.gauge, path, gaugeName, errors);
    }
    if (!errors.empty()) {
        DuZiz::SetDefaultFontSize(14);
        DuZiz::DrawStringDefaultFont(10, 120, errors.c_str(), DuZiz::PackScreenColor(255, 255, 255), 0);
        // The draw target is the back screen: the notice is shown for the
        // wait, not drawn behind it.
        g_EngineHooks.present();
        g_EngineHooks.waitMs(kMissingImageWaitMs);
    }
}

// Frees both images and already draws the random number for the next load, so a later loading
// screen can show another background. Resetting the handles to -1 makes a second release harmless
// and lets frames be drawn without images.
void ReleaseLoadingImages() {
    LoadingScreen& s = g_loading;
    srand(GetTickCount());
    s.random = rand();
    if (s.background.graph != -1) {
        DuZiz::DeleteGraph(s.background.graph);
        s.background.graph = -1;
    }
    if (s.gauge.graph != -1) {
        DuZiz::DeleteGraph(s.gauge.graph);
        s.gauge.graph = -1;
        s.gauge.width = s.gauge.height = 0;
    }
}

// The fade covers the game's resolution at the screen's scale, as the
// images it fades are drawn.
void FadeBox(int alpha) {
    const int scale = ScreenScale;
    DuZiz::SetDrawBlend(DuZiz::kBlendAlpha, alpha);
    DuZiz::DrawBoxFront(0, 0, BasicShort(kGameWidthShort) * scale, BasicShort(kGameHeightShort) * scale,
                        DuZiz::PackScreenColor(0, 0, 0), 1);
}

// `p` is the position of the whole sequence: -100 to -1 fades in without a gauge, 0 to 100 fills
// the gauge, 101 to 199 fades out with the gauge full. The frame is rebuilt from a cleared target
// and presented each time.
void DrawLoadingFrame(int p) {
    LoadingScreen& s = g_loading;
    // Comes before the clear because loading may draw and present its own notice, which must not
    // end up in this frame.
    if ((s.background.deferred || s.gauge.deferred) && ArchivesMounted == 1) LoadLoadingImages();
    DuZiz::ClearDrawTarget();
    DuZiz::SetDrawBlend(DuZiz::kBlendAlpha, 255);
    const int scale = ScreenScale;
    if (s.background.graph != -1)
        DuZiz::DrawGraphStretched(0, 0, s.background.width * scale, s.background.height * scale, s.background.graph, 1);
    if (p >= 0 && s.gauge.graph != -1) {
        DuZiz::SetDrawBlend(s.gaugeAdditive ? DuZiz::kBlendAdd : DuZiz::kBlendAlpha, 255);
        // The fade-out values above 100 keep the gauge full: the source
        // rectangle never reaches past the image.
        const int shown = s.gauge.width * std::min(p, 100) / 100;
        const int x = BasicShort(kGaugeXShort), y = BasicShort(kGaugeYShort);
        // Integer division can give no width at all: a gauge 50 wide at p = 1 has 50 * 1 / 100 =
        // 0. At p = 37 a gauge 200 wide shows its left 74 pixels.
        if (shown > 0)
            DuZiz::DrawGraphRectStretched(x * scale, y * scale, (x + shown) * scale, (y + s.gauge.height) * scale, 0, 0,
                                          shown, s.gauge.height, s.gauge.graph, 1);
    }
    // The black box gets lighter as p nears 0: p = -100 gives alpha 255, p = -50 gives 127. The
    // fade-out mirrors it, with p = 150 giving 127 and p = 199 giving 252. Each direction needs
    // its own bit in the fade byte.
    if (p < 0 && (BasicByte(kFadeByte) & 1)) FadeBox(-p * 255 / 100);
    if (p > 100 && (BasicByte(kFadeByte) & 2)) FadeBox((p - 100) * 255 / 100);
    g_EngineHooks.present();
}

// ---- Information line ----

struct InfoLine {
    bool started = false;
    // Frames counted since secondStartMs; it also paces the test-play title, which is renewed at
    // multiples of five.
    int frameCount = 0;
    int secondStartMs = 0;
    int drawingFps = 0;
    // -1 matches no real mode, so the first update in mode 0 counts as a change and sets the
    // normal title.
    int lastMode = -1;
    // The values last written into the title outside test play; the title is written again only
    // when one of them differs.
    int lastDrawingFps = 60, lastMeasuredFps = 60, lastFrameSkipMode = -1;
    // Ring of the command counts taken at the last five test-play titles. The title shows the
    // highest, so a short peak stays readable for a few refreshes.
    int commandSamples[5] = {};
    int nextSample = 0;
};
InfoLine g_info;

const char* FrameSkipText(int mode) {
    return mode == 0 ? LocalizeText("高スペック用/なめらか")
         : mode == 1 ? LocalizeText("中スペック用/ノーマル")
                     : LocalizeText("低スペック用/ガクガク");
}

std::string TestPlayTitle(int mouseX, int mouseY) {
    InfoLine& in = g_info;
    const Game_EngineState& e = g_EngineState;
    // The timer is in thousandths of a millisecond: 16670 is shown as 16 and 670 / 100 = 6, that
    // is "16.6ms", cut off rather than rounded.
    const int64_t d = e.frameTimers[5];
    const int skip = g_SystemState.frameSkipMode;
    UpdateFrameRateMeter(0);
    // Turns screen pixels into game coordinates; the lower limit of 1 also keeps a scale of 0 out
    // of the division.
    const int divisor = ScreenScale >= 2 ? ScreenScale : 1;
    in.commandSamples[in.nextSample] = e.commandsThisFrame;
    in.nextSample = (in.nextSample + 1) % 5;
    int k = 0;
    for (int c : in.commandSamples) k = std::max(k, c);
    // The message table's format takes 64-bit values; the values shown fit
    // an int, which every runtime's formatter reads alike.
    const std::string format = ReplaceAll(
        LocalizeText("FPS[描画%d=%I64d.%I64dms<%s>/内部%d]ﾏｳｽX%d Y%d/ｽﾌﾟﾗｲﾄ%d枚 [(%d.%dk)Ev処理]=%s"), "%I64d", "%d");
    int64_t t = 0;
    // Takes the longest of timers 0 to 4 for the bar at the end of the title; starting from 0
    // keeps a negative timer from being shown.
    for (int i = 0; i < 5; ++i) t = std::max(t, i == 0 ? std::max<int64_t>(e.frameTimers[0], 0) : e.frameTimers[i]);
    // The arguments must follow the format's order and types, in every translation of it too. The
    // command peak is shown in thousands with one cut-off decimal: 2350 gives "2.3k".
    return FormatText(format.c_str(), in.drawingFps, int(d / 1000), int(d % 1000 / 100),
                      skip == 0 ? "NoSkip" : skip == 1 ? "Skipx2" : "Skipx3", g_SystemState.measuredFps,
                      mouseX / divisor, mouseY / divisor, DuZiz::GetGraphHandleCount(), k / 1000, k % 1000 / 100,
                      StepTimeText(t).c_str());
}

// Which sounds of one kind the sound manager holds, by data number.
bool HoldsSound(int kind, int32_t number) {
    // A number without an entry and one whose entry is 0 both count as not held.
    const auto& slots = g_SoundManager.slots[kind];
    auto it = slots.find(number);
    return it != slots.end() && it->second != 0;
}

// The debug-data overlay of test play while F8 is held.
void DrawDebugOverlay() {
    const uint32_t white = DuZiz::PackScreenColor(255, 255, 255);
    const uint32_t heading = DuZiz::PackScreenColor(255, 120, 120);
    const uint32_t black = DuZiz::PackScreenColor(0, 0, 0);
    DuZiz::SetDrawColorScale(255, 255, 255);
    DuZiz::SetDrawBlend(DuZiz::kBlendAlpha, 180);
    DuZiz::DrawBoxFront(0, 0, ScreenWidth, ScreenHeight, black, 1);
    DuZiz::SetDrawBlend(DuZiz::kBlendNone, 255);
    double fx = 1.0, fy = 1.0;
    // On a wide screen shown in a smaller window the text is enlarged to stay legible. A window
    // scale of 0.5 gives a factor of 2; a window scale above 1 keeps 1. The cap is an integer
    // division, so a width of 1600 allows at most 2 and 1920 at most 3.
    if (ScreenWidth > 1280) {
        double kx = 1.0, ky = 1.0;
        DuZiz::GetWindowScale(&kx, &ky);
        const double cap = ScreenWidth / 640;
        fx = std::min(std::max(1.0, 1.0 / kx), cap);
        fy = std::min(std::max(1.0, 1.0 / ky), cap);
    }
    SetDebugScreenFont(fx);
    // Positions below are given for an unscaled screen and scaled here, matching the font size set
    // from the same factor.
    auto text = [&](int x, int y, const std::string& s, uint32_t colour) {
        DuZiz::DrawStringDefaultFont(int(x * fx), int(y * fy), s.c_str(), colour, 0);
    };

    const Game_DataBase& sys = g_SystemDataBase;
    // Sound kinds 0 to 2 belong to types 1 to 3 of the system database. Entries outside that
    // type's data range, or with a 0 value, are not counted.
    int sounds = 0;
    for (int kind = 0; kind < 3; ++kind)
        for (const auto& slot : g_SoundManager.slots[kind])
            if (slot.second != 0 && slot.first >= 0 && slot.first < sys.GetDataCount(kind + 1)) ++sounds;
    text(0, 0,
         FormatText(LocalizeText("[デバッグデータ]　　[ピクチャ %d(画像数%d)] ｽﾌﾟﾗｲﾄ数 %d / [音声数 %d]/ 現在マップ %d"),
                    int(g_PictureList.pictures.size()), int(PictureImageCache.size()), DuZiz::GetGraphHandleCount(),
                    sounds, g_MapState.mapId),
         white);

    text(0, 22, LocalizeText("[実行中並列コモン]"), heading);
    int y = 22, x = MessageLanguage == 1 ? 160 : 120;
    // Shows each running common event with the command index of its first interpreter. Entries
    // without an interpreter take no space.
    for (const CommonEventRunEntry& entry : g_MapState.commonEventRuns.entries) {
        if (!entry.interpreters.empty()) {
            text(x, y, FormatText("%d(%d),", entry.commonEvent, entry.interpreters.front().commandIndex), white);
            x += 60;
        }
        if (x > ScreenWidth - 50) {
            x = 0;
            y += 12;
        }
    }

    y += 15;
    text(0, y, LocalizeText("[実行中イベント]"), heading);
    x = 120;
    // Without a command list no event is running in the main interpreter, and the heading stands
    // alone.
    if (g_SystemState.mainInterpreter.commandList) {
        const std::vector<std::string> lines = RunningEventLines(g_SystemState.mainInterpreter);
        for (size_t n = 0; n < lines.size(); ++n) {
            // The first line stands beside the heading; further ones start below it, near the left
            // edge.
            if (n > 0) {
                x = 10;
                y += 12;
            }
            text(x, y, lines[n], white);
        }
    }

    y += 22;
    text(0, y, LocalizeText("[読込ピクチャ]"), heading);
    y += 12;
    for (const PictureImageEntry& entry : PictureImageCache) {
        text(0, y, entry.name, white);
        y += 12;
    }
    y += 12;
    text(0, y, LocalizeText("[読込サウンド]"), heading);
    y += 12;
    for (int kind = 0; kind < 3; ++kind) {
        const int spare = g_EngineState.databaseSoundCounts[kind];
        for (int32_t j = 0; j < spare; ++j) {
            if (!HoldsSound(kind, j)) continue;
            text(0, y, sys.GetDatabaseString(kind + 1, j, 0), white);
            y += 12;
        }
    }
    for (int cache = 0; cache < 2; ++cache) {
        for (const auto& entry : SoundFileCache(cache)) {
            text(0, y, entry.first, white);
            y += 12;
        }
    }

    // Second column with its own start, independent of how far the lists on the left have run
    // down.
    text(320, 62, LocalizeText("[読込スプライト]"), heading);
    y = 76;
    for (const auto& entry : g_GraphicCache.nameIndex) {
        text(320, y, entry.first, white);
        y += 12;
    }

    // Darkens the lower part once more, over any list that reached it, so the picture numbers
    // drawn next stand out.
    DuZiz::SetDrawBlend(DuZiz::kBlendAlpha, 120);
    DuZiz::DrawBoxFront(0, int(300 * fy), ScreenWidth, ScreenHeight, black, 1);
    DuZiz::SetDrawBlend(DuZiz::kBlendNone, 255);
    x = 0;
    y = 322;
    for (size_t i = 0; i < g_PictureList.pictures.size(); ++i) {
        text(x, y, FormatText("%d,", g_PictureList.pictures[i].number), white);
        x += 60;
        if (i > 0 && i % 10 == 0) {
            y += 12;
            x = 0;
        }
    }
}

} // namespace

// Empty outside software mode, so putting it in place of <SOFT> simply removes the tag.
std::string SoftModeNotice() {
    return g_GameIni.SoftModeFlag >= 1 ? LocalizeText("【ソフトウェアモード】") : "";
}

// Builds the title for a start-up stage from the custom template, or from the default text when
// custom titles are off or the template comes out empty. The tag is spelled <GUAGE> in templates
// as well; changing it here would leave their gauges unexpanded.
std::string StartupTitleText(int stage) {
    std::string title;
    bool useDefault = true;
    if (g_BasicGameData.customTitle == 1) {
        title = ReplaceTitleTags(BasicString(kStartupTemplateString));
        title = ReplaceAll(title, "<SOFT>", SoftModeNotice());
        if (title.find("<GUAGE>") != std::string::npos) g_gaugeSwitch = true;
        useDefault = title.empty();
    }
    if (useDefault) {
        title = std::string(LocalizeText("起動中です、初期化処理を行っています")) + " <GUAGE>" + "  <SOFT>";
        g_gaugeSwitch = true;
    }
    if (g_gaugeSwitch) {
        // Always four marks for stages 0 to 4: stage 3 gives three filled and one empty.
        // UpdateWindowTitle lets no other stage through.
        const std::string gauge = Repeat(LocalizeText("■ "), stage) + Repeat(LocalizeText("□ "), 4 - stage);
        title = ReplaceAll(title, "<GUAGE>", gauge);
        title = ReplaceAll(title, "<SOFT>", SoftModeNotice());
    }
    return title;
}

// The title at the end of start-up. Unlike RestoredTitleText it uses the custom template only when
// customTitle is 1, ignores a title set by the game, and drops <SOFT> without showing the notice.
std::string FinalTitleText() {
    const std::string& custom = BasicString(kFinalTemplateString);
    std::string title = g_BasicGameData.customTitle == 1 && !custom.empty()
                            ? custom
                            : std::string(LocalizeText("<TITLE><TITLE_PLUS>　 <SOFT>　 F4:画面変更 / F8:情報変更"));
    return ReplaceAll(ReplaceTitleTags(title), "<SOFT>", "");
}

// The title for leaving the information line. One stored in the system state wins and is returned
// as it stands, without tag replacement.
std::string RestoredTitleText() {
    if (!g_SystemState.windowTitle.empty()) return g_SystemState.windowTitle;
    const std::string& custom = BasicString(kFinalTemplateString);
    std::string title =
        !custom.empty() ? custom : std::string(LocalizeText("<TITLE><TITLE_PLUS>　 <SOFT>　 F4:画面変更 / F8:情報変更"));
    return ReplaceAll(ReplaceTitleTags(title), "<SOFT>", SoftModeNotice());
}

// Writes a time given in thousandths of a millisecond, followed by a bar that grows more slowly
// the longer the time. The first ten milliseconds give one stroke each, then indexes 12, 15, 18,
// 21 and 24 a square, then 30, 35 and so on a star. For 16700 the result is "16.7ms", ten strokes
// and two squares. The loop stops after 21 marks, so a huge value neither floods the title nor
// runs long.
std::string StepTimeText(int64_t t) {
    std::string text = FormatText("%d.%d", int(t / 1000), int(t % 1000 / 100)) + "ms";
    int marks = 0;
    for (int64_t i = 0; i < t / 1000 && marks <= kBarMarkLimit; ++i) {
        if (i < 10) {
            text += "|";
            ++marks;
        } else if (i <= 25 && i % 3 == 0) {
            text += LocalizeText("■");
            ++marks;
        } else if (i > 25 && i % 5 == 0) {
            text += LocalizeText("★");
            ++marks;
        }
    }
    return text;
}

// Follows the chain from the main interpreter through the first child of each, and ends at the one
// without children. There is always at least one line. Four interpreters fill a line, so a chain
// of five leaves a trailing arrow on the first line and the fifth on the next.
std::vector<std::string> RunningEventLines(const Game_EventInterpreter& main) {
    std::vector<std::string> lines(1);
    int count = 0;
    for (const Game_EventInterpreter* i = &main;;) {
        const bool map = i->eventId != -1, common = i->pageOrCommonEvent != -1;
        const bool child = !i->children.empty();
        // An interpreter with a child shows its index less one; the innermost shows it unchanged.
        // An id of -1 leaves out its part of the text.
        lines.back() += FormatText(LocalizeText("<%s%s%s%s %d行>"), map ? "Ev" : "", map ? IntToText(i->eventId) : "",
                                   common ? LocalizeText(" ｺﾓﾝ") : "", common ? IntToText(i->pageOrCommonEvent) : "",
                                   child ? i->commandIndex - 1 : i->commandIndex);
        if (!child) return lines;
        lines.back() += " -> ";
        if (++count == 4) {
            lines.emplace_back();
            count = 0;
        }
        i = &i->children.front();
    }
}

// Replaces each "<RANDn>" by a number from 1 to n: with "<RAND3>" and a random value of 7 the
// result is 7 % 3 + 1 = 2. Equal tags get the same number, since all copies are replaced at once.
// The unsigned conversion keeps a negative random value from giving a choice below 1.
std::string ExpandRandomTags(std::string path, int randomValue) {
    for (;;) {
        const size_t at = path.find("<RAND");
        if (at == std::string::npos) return path;
        const size_t close = path.find('>', at);
        // Without a closing ">" the tag reaches to the end of the path and everything after it is
        // replaced too. This also guarantees that each pass removes a tag and the loop ends.
        const std::string tag = path.substr(at, close == std::string::npos ? std::string::npos : close - at + 1);
        long n = std::strtol(path.c_str() + at + 5, nullptr, 10);
        if (n < 1) n = 1;   // a missing or zero count has one choice
        const long choice = long(unsigned(randomValue) % unsigned(n)) + 1;
        path = ReplaceAll(path, tag, std::to_string(choice));
    }
}

std::string FrameRateTitleText(int drawingFps, int measuredFps, int frameSkipMode) {
    const char* f5 = BasicByte(kFrameSkipKeyByte) >= 1 ? LocalizeText("(F5で変更)") : "";
    const Game_EngineState& e = g_EngineState;
    if (e.mouseClipAllowed == 1)
        return FormatText(LocalizeText("[描画FPS%d/内部FPS%d] [%s%s]　 F8:情報変更 / F9:カーソルロック[%s]"), drawingFps,
                          measuredFps, FrameSkipText(frameSkipMode), f5, e.mouseClip == 1 ? "ON" : "OFF");
    return FormatText(LocalizeText("[描画FPS%d/内部FPS%d] [%s%s]　 F8:情報変更"), drawingFps, measuredFps,
                      FrameSkipText(frameSkipMode), f5);
}

// Stage -1 sets the final title, 0 to 4 a start-up title; other values leave the title alone.
// Start-up stages also run a message step, so the window can handle its messages between them.
void UpdateWindowTitle(int stage) {
    if (stage == -1) {
        DuZiz::SetWindowTitleText(FinalTitleText().c_str());
        return;
    }
    if (stage < 0 || stage > 4) return;
    DuZiz::SetWindowTitleText(StartupTitleText(stage).c_str());
    g_EngineHooks.messageStep();
}

// -1000 loads the images, -999 releases them, and -100 to 199 draws a frame; other values draw
// nothing. Load before the first frame, or the frames have no images to show.
void ShowLoadingScreen(int p) {
    LoadingScreen& s = g_loading;
    // The random number must exist before the first load, which uses it to choose the background
    // file.
    if (!s.randomDrawn) {
        s.randomDrawn = true;
        s.random = rand();
    }
    if (p == -999) ReleaseLoadingImages();
    else if (p == -1000) LoadLoadingImages();
    else if (p >= -100 && p <= 199) DrawLoadingFrame(p);
}

void UpdateInfoDisplay() {
    InfoLine& in = g_info;
    Game_EngineState& e = g_EngineState;
    const int now = g_EngineHooks.nowMs();
    if (!in.started) {
        in.started = true;
        in.secondStartMs = now;
    }
    ++in.frameCount;
    // The rate is the plain frame count of a span of at least 1000 ms; it is not scaled when a
    // late call makes the span longer.
    if (MillisecondsBetween(now, in.secondStartMs) >= 1000) {
        in.drawingFps = in.frameCount;
        in.frameCount = 0;
        in.secondStartMs = now;
    }

    if (g_KeyReplayState.playing) {
        const int f = g_KeyReplay.PlayedFrames;
        // Counts 60 frames to a second, so 3600 to a minute and 216000 to an hour: frame 5000
        // shows as 00:01:23.
        const std::string clock = FormatText("%.2i:%.2i:%.2i", f / 216000, f % 216000 / 3600, f % 3600 / 60);
        DuZiz::DrawStringDefaultFont(530, 460, clock.c_str(), DuZiz::PackScreenColor(235, 235, 255), 0);
    }

    // 0 is off and 1 is on, while -10 and -11 ask for off and on even when the mode has not
    // changed. The mode is copied first because the branches may overwrite it.
    const int m = e.infoLineMode;
    if (m == -10 || (m == 0 && in.lastMode != 0)) {
        DuZiz::SetWindowTitleText(RestoredTitleText().c_str());
        e.infoLineMode = 0;
    } else if ((m == 1 || m == -11) && TestPlay) {
        e.infoLineMode = 1;
        // The cursor is asked for only when the title shows it: every ask
        // is a trip to the window system.
        if (in.frameCount % 5 == 0) {
            int mouseX = 0, mouseY = 0;
            DuZiz::GetMousePosition(&mouseX, &mouseY);
            DuZiz::SetWindowTitleText(TestPlayTitle(mouseX, mouseY).c_str());
        }
    } else if (m == 1 || m == -11) {
        UpdateFrameRateMeter(0);
        const int measured = g_SystemState.measuredFps, skip = g_SystemState.frameSkipMode;
        // Setting a window title every frame is avoided by comparing with what was last written; a
        // change of mode forces a write even when the numbers are equal.
        if (m != in.lastMode || in.drawingFps != in.lastDrawingFps || measured != in.lastMeasuredFps ||
            skip != in.lastFrameSkipMode) {
            DuZiz::SetWindowTitleText(FrameRateTitleText(in.drawingFps, measured, skip).c_str());
            in.lastDrawingFps = in.drawingFps;
            in.lastMeasuredFps = measured;
            in.lastFrameSkipMode = skip;
        }
    }

    // Drawn after the replay clock, so the overlay covers it.
    if (TestPlay && g_InputState.F8Held) DrawDebugOverlay();

    g_SystemState.infoLineCount = in.drawingFps;
    // Takes the mode as the branches left it, not `m`: a handled -10 is remembered as 0, so the
    // next frame does not restore the title again.
    in.lastMode = e.infoLineMode;
}

// Forgets image handles without deleting them; loaded images have to be released with
// ShowLoadingScreen(-999) beforehand.
void ResetInfoDisplay() {
    g_info = InfoLine();
    g_loading = LoadingScreen();
    g_gaugeSwitch = false;
}
