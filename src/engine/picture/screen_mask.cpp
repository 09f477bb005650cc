/*
 * Draws and fills create the mask screen on first use, turn image names into cached handles and
 * log what reached the screen in pixel coordinates. Rebuild replays that log in order, and both
 * clears reduce it to a single fill with 0. Enabling only acts once a draw, a fill or a rebuild
 * has created the screen.
 */
#include "engine/picture/screen_mask.h"
#include "data/data_globals.h"
#include "data/data_read_stream.h"
#include "data/game_dat.h"
#include "data/path_utils.h"
#include "engine/messages/localize.h"
#include "engine/picture/picture_graphics.h"
#include "engine/shell/engine_globals.h"
#include "engine/state/state_report.h"
#include "graphics/draw/mask_screen.h"
#include <algorithm>

ScreenMask g_ScreenMask;

namespace {

// The mark sits in the x field of an operation, so image draws are kept at -9998 or above and
// cannot be taken for a fill.
constexpr int kFillMark = -9999;
constexpr int kLowestX = -9998;

const ScreenMaskCalls kDefaults = {
    [] { DuZiz::SetupMaskScreen(); },
    [] { DuZiz::TeardownMaskScreen(); },
    [] { DuZiz::DeleteAllMasks(); },
    [](const std::string& path) { return DuZiz::LoadMaskImageChar(path.c_str()); },
    [](int mask, int* w, int* h) { DuZiz::QueryMaskSize(w, h, mask); },
    [](int x, int y, int mask, int mode) { DuZiz::DrawMaskToMaskScreen(x, y, mask, mode); },
    [](int value) { DuZiz::FillWholeMaskScreen(value); },
    [](int flag) { DuZiz::EnableMaskScreen(flag); },
    [](int mask) { g_PictureGraphics.closeHandle(mask); },
};

std::string GameTitle() { return g_BasicGameData.strings.empty() ? std::string() : g_BasicGameData.strings[0]; }

} // namespace

ScreenMaskCalls g_ScreenMaskCalls = kDefaults;
const ScreenMaskCalls& DefaultScreenMaskCalls() { return kDefaults; }

// For op 1, a, b and c are x, y and mode. For op -1 only c, the fill value, is used: Fill(128)
// leaves the single entry {-9999, -1, 128}. Both lists change together, because Rebuild pairs them
// by index.
void ScreenMask::RecordOperation(int op, int a, int b, int c, const std::string& name) {
    if (MaskRecording <= 0) return;
    if (op == 1) {
        MaskOperations.push_back({a, b, c});
        MaskOperationNames.push_back(name);
    } else if (op == -1) {
        MaskOperations.clear();
        MaskOperationNames.clear();
        MaskOperations.push_back({kFillMark, -1, c});
        MaskOperationNames.push_back("");
    }
}

void ScreenMask::CreateOnDemand() {
    if (MaskState != 0) return;
    g_ScreenMaskCalls.setup();
    MaskState = 1;
    // A new screen starts the list with a fill of 0, so a replay has a defined base under the
    // first image.
    RecordOperation(-1, 0, 0, 0, "");
}

// The mask of `name`, loaded (and reported when missing) on first use.
int ScreenMask::LoadByName(const std::string& name) {
    auto found = MaskImages.find(name);
    if (found != MaskImages.end()) return found->second;
    std::string path;
    bool safe = false;
    if (name.size() >= 2 && name.compare(0, 2, "<<") == 0) {
        // The path from mode 0 is the one loaded, while the path from mode 2 is the one checked.
        path = ResolveMyGamesPath(name, GameTitle(), 0);
        safe = IsSafeRelativePath(ResolveMyGamesPath(name, GameTitle(), 2), 1);
    } else {
        path = DataFolderPath + name;
        safe = IsSafeRelativePath(name, 1);
    }
    int mask = -1;
    if (safe) {
        CheckPathLength(path);
        mask = g_ScreenMaskCalls.load(path);
    }
    // A failure is cached as -1 too, so a missing image is reported once and not on each draw,
    // until the cache is emptied.
    MaskImages[name] = mask;
    if (mask == -1)
        ReportStateError(true, LocalizeText("■LoadGraphic error:以下のファイルが見つかりません"), name,
                         LocalizeText("ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります"));
    return mask;
}

void ScreenMask::Clear() {
    for (const auto& [name, mask] : MaskImages)
        if (mask != -1) g_ScreenMaskCalls.remove(mask);
    MaskImages.clear();
    if (MaskState == 1) {
        g_ScreenMaskCalls.fill(0);
        RecordOperation(-1, 0, 0, 0, "");
    }
}

void ScreenMask::DrawMaskImage(int x, int y, int mode, int centred, const std::string& name) {
    CreateOnDemand();
    const int mask = LoadByName(name);
    const int s = std::max(1, ScreenScale);
    // Only the position is scaled, not the image size: x 100 at scale 2 with a centred mask 50
    // wide gives 200 - 25 = 175.
    int X = x * s, Y = y * s;
    if (centred == 1 && mask != -1) {
        int w = 0, h = 0;
        g_ScreenMaskCalls.size(mask, &w, &h);
        X -= w / 2;
        Y -= h / 2;
    }
    if (X < kLowestX) X = kLowestX;
    // Any other mode ends here with nothing drawn or recorded, though the screen and the cache
    // entry already exist.
    if (mode != 0 && mode != 1) return;
    if (mask != -1) g_ScreenMaskCalls.draw(X, Y, mask, mode);
    // A draw whose image failed to load is recorded as well, so Rebuild tries that file again. The
    // stored position is already scaled and centred.
    RecordOperation(1, X, Y, mode, name);
}

void ScreenMask::Fill(int value) {
    CreateOnDemand();
    g_ScreenMaskCalls.fill(value);
    RecordOperation(-1, 0, 0, value, "");
}

void ScreenMask::SetEnabled(int mode) {
    if (MaskState != 1) return;
    if (mode == -1 || mode == 0) g_ScreenMaskCalls.enable(0);
    else if (mode == 1) g_ScreenMaskCalls.enable(1);
}

void ScreenMask::Rebuild() {
    MaskRecording = 0;
    // The old handles are forgotten without single removal, since deleteAll follows; the replay
    // then loads each name afresh.
    MaskImages.clear();
    g_ScreenMaskCalls.teardown();
    g_ScreenMaskCalls.deleteAll();
    g_ScreenMaskCalls.setup();
    MaskState = 1;
    for (size_t i = 0; i < MaskOperations.size(); ++i) {
        const Operation& op = MaskOperations[i];
        if (op.x == kFillMark) {
            g_ScreenMaskCalls.fill(op.mode);
            continue;
        }
        const int mask = LoadByName(i < MaskOperationNames.size() ? MaskOperationNames[i] : std::string());
        if (mask != -1) g_ScreenMaskCalls.draw(op.x, op.y, mask, op.mode);
    }
    MaskRecording = 1;
}

void ScreenMask::ClearForTitle() {
    for (const auto& [name, mask] : MaskImages)
        if (mask != -1) g_ScreenMaskCalls.remove(mask);
    MaskImages.clear();
    if (MaskState != 1) return;
    g_ScreenMaskCalls.fill(0);
    // The -1 arguments are ignored for a fill, so the entry equals the one Clear records.
    RecordOperation(-1, -1, -1, 0, "");
}
