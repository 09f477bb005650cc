// Stand-in until engine image loading and the screen mask land; the lead removes this file at merge.
#include "engine/map/mapview_standin.h"
#include "data/data_globals.h"
#include "engine/messages/localize.h"
#include "engine/shell/error_report.h"
#include "data/text_utils.h"
#include "graphics/draw/mask_screen.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"

// The index stored under a name selects the same image in entries, xCounts and yCounts, so the
// three lists must grow together.
GraphicCacheRecord GraphicCache;

bool LoadGraphic(int first, int second, int sizeInPixels, const std::string& name) {
    GraphicCacheRecord& c = GraphicCache;
    // A cached name keeps the division of its first load; other piece arguments are ignored from
    // then on.
    if (c.nameIndex.count(name)) return true;
    if (name.empty()) return false;
    // A path with a drive, such as C:\, is used as it stands; others are taken from the data
    // folder.
    const bool absolute = name.size() >= 3 && name[1] == ':' && name[2] == '\\';
    const std::string path = absolute ? name : DataFolderPath + name;
    const int graph = DuZiz::LoadImageAsGraph(path.c_str());
    if (graph == -1) {
        ReportError(true, LocalizeText("■LoadGraphic error:以下のファイルが見つかりません"),
                    FormatText(LocalizeText("■エラー:「%s」が見つかりません\n"), name.c_str()),
                    LocalizeText("ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります"));
        // Nothing has been stored yet, so a later call for this name tries the file again.
        return false;
    }
    int w = 0, h = 0;
    DuZiz::QueryGraphSize(graph, &w, &h);
    int xs = first, ys = second;
    if (sizeInPixels == 1) {
        // A 320 pixel wide image with 32 pixel pieces gives 10 across. A count of 0 leaves the
        // entry with the whole image alone.
        xs = first > 0 ? w / first : 0;
        ys = second > 0 ? h / second : 0;
    }
    c.nameIndex[name] = int(c.entries.size());
    c.xCounts.push_back(xs);
    c.yCounts.push_back(ys);
    // Piece (x, y) lands at 1 + y * xs + x: with 4 across, x = 2 and y = 1 is handle 7.
    std::vector<int> handles{graph};
    if (xs > 0 && ys > 0) {
        const int pw = w / xs, ph = h / ys;
        for (int y = 0; y < ys; ++y)
            for (int x = 0; x < xs; ++x) handles.push_back(DuZiz::CreateSubGraph(x * pw, y * ph, pw, ph, graph));
    }
    c.entries.push_back(std::move(handles));
    return true;
}

// Indices and handles obtained earlier are void afterwards; the names are forgotten as well, so
// the next LoadGraphic reads the file again.
bool ReleaseCachedGraphics() {
    for (const std::vector<int>& e : GraphicCache.entries)
        for (int h : e)
            if (h != -1) DuZiz::DeleteGraph(h);
    GraphicCache = GraphicCacheRecord();
    return true;
}

namespace ScreenMask {
void SetEnabled(int mode) {
    if (!InUse()) return;
    if (mode == -1 || mode == 0) DuZiz::EnableMaskScreen(0);
    else if (mode == 1) DuZiz::EnableMaskScreen(1);
}
int InUse() { return 0; }
} // namespace ScreenMask

std::string ConvertTextCodesToTags(std::string text) { return text; }
