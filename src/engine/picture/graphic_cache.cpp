/*
 * Loads image files into graphs, cuts them into grids of pieces and keeps the results by name.
 * LoadGraphic opens and decodes a file, then stores the whole image and its pieces in
 * g_GraphicCache, where nameIndex gives the position shared by entries, xCounts and yCounts.
 * ReLoadGraphic walks the same names to refresh them, CachedGraphic looks one up, and
 * ReleaseCachedGraphics empties everything. LoadDividedGraphic uses the same opening and cutting
 * steps but bypasses the cache, so its caller owns the handles.
 */
#include "engine/picture/graphic_cache.h"
#include "data/path_utils.h"
#include "engine/messages/localize.h"
#include "engine/picture/picture_graphics.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/error_report.h"
#include "engine/state/state_report.h"
#include "data/data_globals.h"
#include "data/data_read_stream.h"
#include <algorithm>
#include <cstdint>

GraphicCache g_GraphicCache;

namespace {

// A grid of more pieces than this (from a bad division count) is not cut.
constexpr int64_t kMaxPieces = 65536;

const char kNotFoundTitle[] = "■LoadGraphic error:以下のファイルが見つかりません";
const char kFatalRisk[] = "ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります";

void Report(const std::string& a, const std::string& b, const std::string& c) { ReportStateError(true, a, b, c); }

// printf-style fill of a localized format with text arguments (%s) and
// numbers (%d), in order.
std::string Format(const char* japanese, const std::vector<std::string>& args) {
    // %s and %d are filled alike, so numbers are passed as text and a translated format must keep
    // the order of its placeholders. Placeholders beyond the arguments vanish. Inserted text is
    // not scanned again, so a % in a file name stays as it is.
    const std::string format = LocalizeText(japanese);
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'd')) {
            if (next < args.size()) out += args[next++];
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

std::string UpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

bool EndsWith(const std::string& text, const char* tail) {
    const std::string t(tail);
    // The length test comes first, as the subtraction would wrap around for a text shorter than
    // the tail.
    return text.size() >= t.size() && text.compare(text.size() - t.size(), t.size(), t) == 0;
}

// Opens a name of the data folder; 0 when it cannot be opened or the name
// would leave the folder.
int OpenDataFile(const std::string& name, const std::string& path) {
    if (!IsSafeRelativePath(name, 1)) return 0;
    CheckPathLength(path);
    return g_PictureGraphics.openFile(path);
}

// Reads the opened file whole and makes a graph of it; -1 when it is no
// image (or too large to read). Closes the file.
int GraphFromOpenFile(int file, const std::string& path) {
    const int graph = GraphFromWholeFile(file, path);
    // Done whether or not a graph was made, so callers must not close the file again.
    g_PictureGraphics.closeHandle(file);
    return graph;
}

// The pieces of `whole` (W x H) in X x Y, row by row.
void AppendPieces(std::vector<int>& list, int whole, int X, int Y) {
    // Multiplied in 64 bits, since counts such as 50000 x 50000 would overflow an int.
    if (X <= 0 || Y <= 0 || int64_t(X) * Y > kMaxPieces) return;
    int W = 0, H = 0;
    g_PictureGraphics.graphSize(whole, &W, &H);
    // Whole-pixel division: a width of 100 in 3 columns gives pieces 33 wide and leaves the last
    // pixel column out.
    const int pw = W / X, ph = H / Y;
    // With the whole image already at index 0, piece (x, y) lands at 1 + y * X + x; in a grid 4
    // wide, column 2 of row 1 is entry 7.
    for (int y = 0; y < Y; ++y)
        for (int x = 0; x < X; ++x) list.push_back(g_PictureGraphics.createSubGraph(x * pw, y * ph, pw, ph, whole));
}

void DeleteAll(const std::vector<int>& handles) {
    for (int h : handles) g_PictureGraphics.closeHandle(h);
}

} // namespace

// Loads, cuts and stores one image. Each failure returns before the cache is touched, so a later
// call with the same name tries again.
bool LoadGraphic(int first, int second, int sizeInPixels, const std::string& name) {
    GraphicCache& c = g_GraphicCache;
    // A cached name keeps the grid of its first load, even if other counts are passed now.
    if (c.nameIndex.count(name)) return true;
    if (name.empty()) return false;
    const std::string path = DataFolderPath + name;
    const int file = OpenDataFile(name, path);
    if (file == 0) {
        Report(LocalizeText(kNotFoundTitle), Format("■エラー:「%s」が見つかりません\n", {name}),
               LocalizeText(kFatalRisk));
        return false;
    }
    const int whole = GraphFromOpenFile(file, path);
    if (whole == -1) {
        // The extension only chooses which report to show, as a movie file has a message of its
        // own.
        const std::string upper = UpperAscii(name);
        if (EndsWith(upper, ".MP4") || EndsWith(upper, ".OGV") || EndsWith(upper, ".MPG") || EndsWith(upper, ".AVI"))
            Report(LocalizeText("■LoadGraphic error:動画ファイルは読み込めません"), name, "");
        else
            Report(LocalizeText("【アクセスエラー】ファイルにアクセスできませんでした。 "),
                   LocalizeText("WindowsVistaの場合「管理者として実行」でゲームを起動することで問題が解消されます。"),
                   name);
        return false;
    }
    int X = first, Y = second;
    // Sizes are turned into counts: a 320-pixel width with pieces of 32 gives 10 columns. The
    // counts are what is stored, so a mode 1 reload cuts the same number of pieces.
    if (sizeInPixels == 1) {
        int W = 0, H = 0;
        g_PictureGraphics.graphSize(whole, &W, &H);
        // A piece size of 0 or less gives no pieces.
        X = first > 0 ? W / first : 0;
        Y = second > 0 ? H / second : 0;
    }
    // The index is taken before the entry is added, and the three lists must grow together,
    // because ReLoadGraphic uses one index for all of them.
    c.nameIndex[name] = int(c.entries.size());
    c.xCounts.push_back(X);
    c.yCounts.push_back(Y);
    c.entries.push_back({whole});
    AppendPieces(c.entries.back(), whole, X, Y);
    return true;
}

// Entries handled before a file that cannot be opened keep their refreshed state when it returns
// false.
bool ReLoadGraphic(int mode) {
    GraphicCache& c = g_GraphicCache;
    const PictureGraphics& g = g_PictureGraphics;
    for (const auto& [name, index] : c.nameIndex) {
        if (name.empty() || index < 0 || size_t(index) >= c.entries.size()) continue;
        const std::string path = DataFolderPath + name;
        const int file = OpenDataFile(name, path);
        if (file == 0) {
            Report(Format("■ReLoadGraphic error:ファイル %s が見つかりません\n%s", {path, name}),
                   LocalizeText("ファイル読み込みエラー"), "");
            return false;
        }
        std::vector<int>& entry = c.entries[size_t(index)];
        // Mode 1 replaces the handle numbers, so ones fetched earlier must be looked up again. A
        // failed decode leaves -1 as the entry's first element, without pieces, and the loop goes
        // on.
        if (mode == 1) {
            DeleteAll(entry);
            entry.clear();
            const int whole = GraphFromOpenFile(file, path);
            entry.push_back(whole);
            if (whole != -1) AppendPieces(entry, whole, c.xCounts[size_t(index)], c.yCounts[size_t(index)]);
        } else {
            // Here the file was opened only to check that it is there; reloadGraph reads it by
            // path into the existing whole-image handle.
            g.closeHandle(file);
            if (!entry.empty()) g.reloadGraph(path, entry[0]);
        }
    }
    return true;
}

// The index map and the lists are cleared together, as a name left behind would point at an entry
// that is gone.
bool ReleaseCachedGraphics() {
    GraphicCache& c = g_GraphicCache;
    for (const std::vector<int>& entry : c.entries) DeleteAll(entry);
    c.entries.clear();
    c.nameIndex.clear();
    c.xCounts.clear();
    c.yCounts.clear();
    return true;
}

int LoadDividedGraphic(int xCount, int yCount, std::vector<int>* handles, bool quiet, const std::string& name) {
    if (name.empty()) return -1;
    const PictureGraphics& g = g_PictureGraphics;
    const std::string path = DataFolderPath + name;
    const int file = OpenDataFile(name, path);
    if (file == 0) {
        if (!quiet)
            Report(Format("■ファイル %s (分割 %d,%d)が見つかりません\n",
                          {path, std::to_string(xCount), std::to_string(yCount)}),
                   LocalizeText("ファイル読み込みエラー"), "");
        return -1;
    }
    int whole = -1;
    // In test play the graph comes from the file already open, which GraphFromOpenFile closes.
    // Otherwise loadGraph reads by path and the open handle is closed here.
    if (TestPlay == 1) {
        whole = GraphFromOpenFile(file, path);
    } else {
        whole = g.loadGraph(path);
        g.closeHandle(file);
    }
    // Reported even when quiet is set, which silences only the missing-file report.
    if (whole == -1)
        Report(Format("【ERROR】 ファイル[ %s ]が正常に読み込めませんでした。", {name}), "", GetEventLocationText());
    // For a single piece, or when the file could not be opened, the caller's list is left
    // untouched.
    if (handles && (xCount > 1 || yCount > 1)) {
        handles->clear();
        if (whole == -1) {
            const int64_t n = int64_t(std::max(xCount, 0)) * std::max(yCount, 0);
            // A failed 3 x 4 load gives 13 entries of -1, the length a successful one has, so
            // indexing by piece still works. Negative counts become 0, leaving one entry.
            handles->assign(size_t(std::min(n, kMaxPieces) + 1), -1);
        } else {
            handles->push_back(whole);
            AppendPieces(*handles, whole, xCount, yCount);
        }
    }
    return whole;
}

// Gives -1, not 0, for a name whose mode 1 reload could not make a graph, so callers should test
// for both.
int CachedGraphic(const std::string& name) {
    const GraphicCache& c = g_GraphicCache;
    auto it = c.nameIndex.find(name);
    if (it == c.nameIndex.end() || it->second < 0 || size_t(it->second) >= c.entries.size()) return 0;
    const std::vector<int>& entry = c.entries[size_t(it->second)];
    return entry.empty() ? 0 : entry[0];
}
