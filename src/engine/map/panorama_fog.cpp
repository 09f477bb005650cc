#include "engine/map/panorama_fog.h"
#include "data/text_utils.h"
#include "engine/map/game_map_state.h"
#include "engine/map/map_view_graphics.h"
#include "engine/picture/text_codes.h"
#include "engine/picture/text_expansion.h"
#include "engine/messages/localize.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/error_report.h"
#include "engine/shell/game_ini.h"
#include "engine/state/game_database.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "engine/state/int_range.h"
#include "engine/state/state_links.h"
#include <algorithm>
#include <vector>

namespace {

constexpr int32_t kImageListType = 13;

struct LayerSettings {
    int32_t& number;
    std::string& file;
    int32_t& speedX;
    int32_t& speedY;
    int32_t& divisor;
    bool& byFile;
};

LayerSettings SettingsOf(bool fog) {
    Game_SystemState& s = g_SystemState;
    Game_EngineState& e = g_EngineState;
    if (fog) return {s.fogNumber, s.fogFile, s.fogSpeedX, s.fogSpeedY, s.fogParallax, e.fogByFile};
    return {s.panoramaNumber, s.panoramaFile, s.panoramaSpeedX, s.panoramaSpeedY, s.panoramaParallax, e.panoramaByFile};
}

int32_t Scale() { return ScreenScale > 0 ? ScreenScale : 1; }

// Decimal digits with an optional sign at the start of the line; values
// past the 32-bit range are held at its ends.
int32_t ReadLineNumber(const std::string& line) {
    size_t i = 0;
    bool negative = false;
    if (i < line.size() && (line[i] == '-' || line[i] == '+')) negative = line[i++] == '-';
    int64_t v = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) v = std::min<int64_t>(v * 10 + (line[i] - '0'), 1LL << 32);
    v = negative ? -v : v;
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The remainder of a by a positive n, in 0 .. n - 1.
int32_t Mod(int64_t a, int32_t n) {
    int64_t r = a % n;
    return int32_t(r < 0 ? r + n : r);
}

} // namespace

int ScrollingImageLayer::Graph() const { return imageId < 0 ? -1 : CachedGraphicHandle(imageId, 0); }

bool ScrollingImageLayer::LoadImage(const std::string& name) {
    const MapViewGraphics& g = g_MapViewGraphics;
    if (!g.loadGraphic(1, 1, 0, name)) return false;
    imageId = g.findGraphic(name);
    int w = 0, h = 0;
    g.querySize(Graph(), &w, &h);
    imageWidth = w;
    imageHeight = h;
    return true;
}

void ScrollingImageLayer::ChangeImage() {
    LayerSettings s = SettingsOf(fog_);
    scrollX = scrollY = offsetX = offsetY = 0;
    imageId = -1;
    imageWidth = imageHeight = 2;
    const int32_t number = s.number;
    if (number == -1) {
        s.file.clear();
    } else if (number == -2 && s.file.find('\n') != std::string::npos) {
        // A file text with its speed lines that the layer has not applied
        // yet (written in the frame of a transfer or of a save, so that
        // the layer is made anew before it draws): its first line names
        // the image and the others set the speeds, as the file setting
        // does; a missing image is reported once.
        ApplyFileSetting();
    } else {
        std::string name;
        if (number == -2) {
            name = ConvertTagsToTextCodes(s.file);
        } else {
            const Game_DataBase& db = g_SystemDataBase;
            name = db.GetDatabaseString(kImageListType, number, 0);
            s.speedX = db.GetDatabaseInt(kImageListType, number, 1);
            s.speedY = db.GetDatabaseInt(kImageListType, number, 2);
            if (db.types.size() > size_t(kImageListType) && db.GetFieldCount(kImageListType) >= 4)
                s.divisor = db.GetDatabaseInt(kImageListType, number, 3);
        }
        if (!name.empty()) {
            if (!LoadImage(name)) {
                const char* message = fog_ ? "フォグ画像%d番に変更されましたが、画像がありません！"
                                           : "遠景画像%d番に変更されましたが、画像がありません！";
                ReportError(true, FormatText(LocalizeText(message), number), name, "");
                s.file.clear();
                shownNumber = number;
                return;
            }
            s.file = name;
        }
    }
    shownNumber = number;
    if (number != -1 && imageId != -1) Update();
}

void ScrollingImageLayer::ApplyFileSetting() {
    LayerSettings s = SettingsOf(fog_);
    s.byFile = false;
    std::string name;
    if (s.file.find('\n') == std::string::npos) {
        name = ConvertTagsToTextCodes(s.file);
    } else {
        std::string text = s.file;
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        std::vector<std::string> lines;
        size_t start = 0;
        while (lines.size() < 4) {
            const size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        name = ConvertTagsToTextCodes(lines[0]);
        s.file = name;
        if (lines.size() > 1) s.speedX = ReadLineNumber(lines[1]);
        if (lines.size() > 2) s.speedY = ReadLineNumber(lines[2]);
        if (lines.size() > 3) s.divisor = std::clamp(ReadLineNumber(lines[3]), -999, 999);
    }
    if (name.empty()) {
        s.number = -1;
        return;
    }
    if (!LoadImage(name)) {
        const char* message = fog_ ? "フォグ画像が変更されましたが、以下の画像はありません！"
                                   : "遠景画像が変更されましたが、以下の画像はありません！";
        ReportError(true, LocalizeText(message), name, "");
        imageId = -1;
        return;
    }
    const int32_t sw = ScreenWidth / Scale(), sh = ScreenHeight / Scale();
    if (imageWidth < sw || imageHeight < sh) {
        const char* message =
            fog_ ? "変更されたフォグ画像が、１画面以上のサイズになっていません！ > 横%d 縦%d (必須 %dx%d以上)"
                 : "変更された遠景画像が、１画面以上のサイズになっていません！ > 横%d 縦%d (必須 %dx%d以上)";
        ReportError(true, FormatText(LocalizeText(message), imageWidth, imageHeight, sw, sh), name,
                    LocalizeText("このままでは正常に表示されません、画像のサイズを１画面分に増やしてください"));
    }
    scrollX = scrollY = offsetX = offsetY = 0;
    s.number = shownNumber = -2;
}

void ScrollingImageLayer::Update() {
    LayerSettings s = SettingsOf(fog_);
    if (s.number == -1 || imageId == -1) return;
    const Game_MapState& m = g_MapState;
    const int32_t n = FrameFactor();
    const int32_t w8 = 8 * std::max(1, imageWidth), h8 = 8 * std::max(1, imageHeight);
    // Both layers move N x speed eighth pixels a frame, so the fog keeps
    // its speed at 30 frames per second as the panorama does.
    // In 64 bits: a speed of more than one image a frame to the left or
    // up would otherwise carry the scroll past the 32-bit range, and the
    // layer would jump where it wraps.
    int64_t sx = int64_t(scrollX) + int64_t(n) * s.speedX + w8;
    int64_t sy = int64_t(scrollY) + int64_t(n) * s.speedY + h8;
    // The parallax too: a view scrolled past a quarter of the range on a
    // looping map would overflow twice its position, and with divisor -1
    // a view at 2^30 quarter pixels would divide the lowest int by -1.
    const int64_t px = s.divisor != 0 ? (-2 * int64_t(m.displayX)) / s.divisor : 0;
    const int64_t py = s.divisor != 0 ? (-2 * int64_t(m.displayY)) / s.divisor : 0;
    const int64_t x = sx + px + m.shakeOffsetX + w8;
    const int64_t y = sy + py + m.shakeOffsetY + h8;
    // Whole laps are taken off the scroll, which leaves the offset as it
    // is; a scroll that fell below the lap is brought back as well.
    if (x > w8 || x < 0) sx += Mod(x, w8) - x;
    if (y > h8 || y < 0) sy += Mod(y, h8) - y;
    // Against such a parallax the scroll may leave the 32-bit range; its
    // place within the lap is all the offset takes from it.
    if (sx != int32_t(sx)) sx = Mod(sx, w8);
    if (sy != int32_t(sy)) sy = Mod(sy, h8);
    scrollX = int32_t(sx);
    scrollY = int32_t(sy);
    offsetX = Mod(x, w8);
    offsetY = Mod(y, h8);
}

void ScrollingImageLayer::Draw(bool hidden) {
    const MapViewGraphics& g = g_MapViewGraphics;
    LayerSettings s = SettingsOf(fog_);
    if (shownNumber != s.number) ChangeImage();
    if (s.byFile) ApplyFileSetting();
    const int graph = Graph();
    if (s.number == -1 || imageId == -1 || graph == -1) return;
    const int soft = g_GameIni.SoftModeFlag;
    int transparent = 0;
    if (fog_) {
        const int a = std::max(0, std::min(g_SystemState.fogOpacity, 255 - soft));
        const int mode = g_SystemState.fogBlendMode;
        g.setDrawBlend(mode <= 0 ? 1 : mode == 1 ? 2 : mode == 2 ? 3 : 4, a);
        transparent = 1;
    } else if (soft == 0) {
        g.setDrawBlend(0, 255);
    } else if (soft == 1) {
        g.setDrawBlend(1, 254);
    }
    const int32_t w = imageWidth, h = imageHeight, sc = Scale();
    const ZoomState& zoom = g_MapState.zoom;
    const int32_t z = zoom.currentPercent;
    int32_t ox = offsetX / 8, oy = offsetY / 8;
    if (int64_t(z) * sc == 100) {
        if (hidden) return;
        g.drawRect(ox, oy, 0, 0, w - ox, h - oy, graph, transparent);
        g.drawRect(0, 0, w - ox, h - oy, ox, oy, graph, transparent);
        g.drawRect(0, oy, w - ox, 0, ox, h - oy, graph, transparent);
        g.drawRect(ox, 0, 0, h - oy, w - ox, oy, graph, transparent);
        return;
    }
    if (offsetX >= 4 && offsetX <= 7) offsetX = 8;
    if (offsetY >= 4 && offsetY <= 7) offsetY = 8;
    ox = offsetX / 8;
    oy = offsetY / 8;
    // The corners are taken in doubles and held to the int range: a zoom of
    // millions of percent about a far centre goes beyond even 64 bits.
    const double zx = zoom.currentX, zy = zoom.currentY, zf = (double(z) - 100) * sc;
    auto corner = [](double unzoomed, double shift) {
        return SaturateToInt(int64_t(unzoomed) + int64_t(TruncToInt(shift / 100)));
    };
    const int32_t x0 = corner(0, (0 - zx) * zf);
    const int32_t xo = corner(double(int64_t(offsetX) * sc / 8), (ox - zx) * zf);
    const int32_t xw = corner(double(int64_t(w) * sc), (w - zx) * zf);
    const int32_t y0 = corner(0, (0 - zy) * zf);
    const int32_t yo = corner(double(int64_t(offsetY) * sc / 8), (oy - zy) * zf);
    const int32_t yh = corner(double(int64_t(h) * sc), (h - zy) * zf);
    struct Part {
        int sx, sy, sw, sh, x1, y1, x2, y2;
    };
    const Part parts[4] = {
        {0, 0, w - ox, h - oy, xo, yo, xw, yh},
        {w - ox, h - oy, ox, oy, x0, y0, xo, yo},
        {w - ox, 0, ox, h - oy, x0, yo, xo, yh},
        {0, h - oy, w - ox, oy, xo, y0, xw, yo},
    };
    if (hidden) return;
    for (const Part& p : parts) {
        if (p.sw <= 0 || p.sh <= 0) continue;
        const int sub = g.createSubGraph(p.sx, p.sy, p.sw, p.sh, graph);
        if (sub == -1) continue;
        g.drawStretched(p.x1, p.y1, p.x2, p.y2, sub, transparent);
        g.deleteGraph(sub);
    }
}
