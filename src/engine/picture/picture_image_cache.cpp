#include "engine/picture/picture_image_cache.h"
#include "data/data_read_stream.h"
#include "data/game_dat.h"
#include "data/path_utils.h"
#include "engine/interpreter/game_event_interpreter.h"
#include "engine/messages/localize.h"
#include "engine/picture/picture_commands.h"
#include "engine/picture/picture_graphics.h"
#include "engine/picture/picture_list.h"
#include "engine/picture/screen_mask.h"
#include "engine/picture/text_expansion.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/error_report.h"
#include "engine/state/game_system_state.h"
#include "engine/state/state_links.h"
#include "engine/state/state_report.h"
#include <algorithm>
#include <cstdio>

std::vector<PictureImageEntry> PictureImageCache;
std::set<std::string> KnownPictureFiles;
std::set<std::string> UnusedImageNames;
std::map<std::string, int32_t> UnusedImageOwners;

namespace {

const char kLoadError[] = "【ピクチャ表示】ファイル読み込みエラー";

bool IsCaptureName(const std::string& name) { return name == "<SCREENSHOT>" || name == "<MAP_SCREENSHOT>"; }

std::string First250(const std::string& text) { return text.substr(0, 250); }

std::string Fill(const char* japanese, const std::string& value) {
    std::string text = LocalizeText(japanese);
    const size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, value);
    return text;
}

void ReportNotFound(const std::string& path) {
    ReportStateError(true, LocalizeText(kLoadError), Fill("%s が見つかりません", path), GetEventLocationText());
}

void ReportSpecialName(const std::string& name) {
    ReportStateError(true, LocalizeText(kLoadError),
                     Fill("\\s[?]や\\cself[?]などの代入特殊文字を使って<～>が付くコマンド指定はできません！ %s",
                          First250(name)),
                     GetEventLocationText());
}

std::string GameTitle() { return g_BasicGameData.strings.empty() ? std::string() : g_BasicGameData.strings[0]; }

std::string Expand(const std::string& text) {
    return ExpandSpecialCharacters(text, RunningEventId, RunningCommonEventId, g_StateLinks.currentMapId(), true,
                                   false, nullptr, nullptr, false);
}

// Opens the file of `name` at `path` and closes it again; a name that
// would leave the game folder is not looked for.
bool FileExists(const std::string& path, const std::string& name) {
    if (!IsSafeRelativePath(name, 0)) return false;
    CheckPathLength(path);
    const int file = g_PictureGraphics.openFile(path);
    if (file == 0) return false;
    g_PictureGraphics.closeHandle(file);
    return true;
}

bool EndsWithMovieExtension(const std::string& path) {
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return tail == ".MP4" || tail == ".OGV" || tail == ".MPG" || tail == ".AVI";
}

std::string UpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

void DeleteEntryHandles(const PictureImageEntry& e) {
    for (int32_t cell : e.cells) g_PictureGraphics.closeHandle(cell);
    // The capture graphs belong to the system state, which deletes them
    // when it captures anew.
    if (!IsCaptureName(e.name)) g_PictureGraphics.closeHandle(e.graph);
}

void DeleteHandles(const std::vector<int32_t>& handles) {
    for (int32_t h : handles) g_PictureGraphics.closeHandle(h);
}

// The mask screen, which a device reset or a mode switch loses, follows
// the pictures; a game that never used it has none to rebuild.
void RebuildScreenMask() {
    if (g_ScreenMask.MaskState == 1) g_ScreenMask.Rebuild();
}

} // namespace

// ---- Shared with the filters' private load --------------------------------

std::string FormPictureImagePath(std::string& name) {
    if (name.size() >= 2 && name.compare(0, 2, "<<") == 0) {
        const std::string title = GameTitle();
        const std::string folder = ResolveMyGamesPath(name, title, 1);
        name = ResolveMyGamesPath(name, title, 2);
        return folder + name;
    }
    return DataFolderPath + name;
}

// Opens `path` (expanding its value codes when the name as written is not
// found), makes its graph and closes the file. `path` and `name` become
// the forms that were found. -1 after a report, or silently for an empty
// name and "<<ERROR>>".
int OpenPictureImageGraph(std::string& path, std::string& name) {
    const PictureGraphics& g = g_PictureGraphics;
    auto open = [&]() -> int {
        if (!IsSafeRelativePath(name, 0)) return 0;
        CheckPathLength(path);
        return g.openFile(path);
    };
    int file = open();
    if (file == 0) {
        path = Expand(path);
        name = Expand(name);
        file = open();
    }
    if (file == 0) {
        if (!name.empty() && name[0] == '<') ReportSpecialName(name);
        else if (!name.empty() && name != "<<ERROR>>") ReportNotFound(First250(path));
        return -1;
    }
    int graph = -1;
    if (TestPlay == 1 && !EndsWithMovieExtension(path)) {
        graph = GraphFromWholeFile(file, path);
    } else {
        CheckPathLength(path);
        graph = g.loadGraph(path);
    }
    g.closeHandle(file);
    if (graph == -1)
        ReportStateError(true, LocalizeText(kLoadError),
                         Fill("%s を読み込みましたが画像データにできませんでした。メモリ不足の疑いがあります。",
                              First250(path)),
                         GetEventLocationText());
    return graph;
}

// More divisions than pixels: reported, and one cell of the whole image.
void CheckPictureDivisions(int& dx, int& dy, int width, int height) {
    if (dx <= width && dy <= height) return;
    char text[512];
    std::snprintf(text, sizeof text, LocalizeText("分割数が画像サイズより大きすぎます！ 横%d分割 縦%d分割  サイズX=%d Y=%d"),
                  dx, dy, width, height);
    ReportStateError(true, text, GetEventLocationText(), "");
    dx = dy = 1;
}

// dy rows of dx cells of w x h cut from `graph`. The cells stop at the
// first one the front end refuses (out of handles), so a damaged save's
// huge counts cannot run on for millions of failed cuts.
std::vector<int32_t> CutPictureCells(int graph, int dx, int dy, int w, int h) {
    std::vector<int32_t> cells;
    for (int r = 0; r < dy; ++r)
        for (int c = 0; c < dx; ++c) {
            const int cell = g_PictureGraphics.createSubGraph(c * w, r * h, w, h, graph);
            if (cell == -1) return cells;
            cells.push_back(cell);
        }
    return cells;
}

// ---- The cache ------------------------------------------------------------

void ClearPictureImageCache() {
    for (const PictureImageEntry& e : PictureImageCache) DeleteEntryHandles(e);
    PictureImageCache.clear();
}

bool ResolvePictureFileName(std::string& name) {
    if (KnownPictureFiles.count(name)) return true;
    std::string w = name;
    std::string path = FormPictureImagePath(w);
    if (!w.empty() && w[0] == '<') return true;
    if (FileExists(path, w)) {
        KnownPictureFiles.insert(w);
        return true;
    }
    path = Expand(path);
    w = Expand(w);
    name = Expand(name);
    if (FileExists(path, w)) {
        KnownPictureFiles.insert(w);
        return true;
    }
    if (!w.empty() && w[0] == '<') {
        ReportSpecialName(w);
        return false;
    }
    if (!w.empty() && w != "<<ERROR>>") ReportNotFound(path);
    return false;
}

std::string ExpandedPictureFileName(const std::string& name) {
    if (name.empty() || KnownPictureFiles.count(name)) return name;
    for (const PictureImageEntry& e : PictureImageCache)
        if (e.name == name) return name;
    auto found = [](std::string n) {
        const std::string path = FormPictureImagePath(n);
        if (!n.empty() && n[0] == '<') return true;
        if (!IsSafeRelativePath(n, 0)) return false;
        const int file = g_PictureGraphics.openFile(path);
        if (file == 0) return false;
        g_PictureGraphics.closeHandle(file);
        return true;
    };
    if (found(name)) return name;
    const std::string expanded = Expand(name);
    return expanded != name && found(expanded) ? expanded : name;
}

bool Game_ScreenPicture::LoadImage(int dx, int dy, std::string name) {
    const PictureGraphics& g = g_PictureGraphics;
    std::string path = FormPictureImagePath(name);
    const PictureImageEntry* entry = nullptr;
    for (const PictureImageEntry& e : PictureImageCache)
        if (e.name == name && e.divisionsX == dx && e.divisionsY == dy) {
            entry = &e;
            break;
        }
    if (!entry) {
        int graph = -1;
        if (!name.empty() && name[0] == '<') {
            // Only the two capture names are sources; a capture not taken
            // yet has no image.
            if (name == "<SCREENSHOT>") graph = g_SystemState.captureGraph2;
            else if (name == "<MAP_SCREENSHOT>") graph = g_SystemState.captureGraph1;
            if (graph == -1) return false;
        } else {
            graph = OpenPictureImageGraph(path, name);
            if (graph == -1) return false;
        }
        PictureImageCache.emplace_back();
        PictureImageEntry& e = PictureImageCache.back();
        e.graph = graph;
        e.name = name;
        if (!IsCaptureName(name)) e.path = path;
        e.divisionsX = dx;
        e.divisionsY = dy;

        isMovie = IsMovieFileName(path) ? 1 : 0;
        if (g.playMovie(graph) != -1) {
            const int64_t v = std::clamp<int64_t>(100 - int64_t(g_SystemState.bgmMasterVolume), -100, 100);
            g.setMovieVolume(int(10000 - v * v * v / 100), graph);
            movieLoop = path.find("_loop.") != std::string::npos || path.find("_LOOP.") != std::string::npos ? 1 : 0;
            movieSeek = 0;
            moviePlaying = 1;
            movieVolume = 100;
            movieSpeed = 100;
        }
        e.flags = (isMovie == 1 ? 1 : 0) + (movieLoop == 1 ? 2 : 0);
        int w = 0, h = 0;
        g.graphSize(graph, &w, &h);
        e.imageWidth = w;
        e.imageHeight = h;
        CheckPictureDivisions(dx, dy, w, h);
        e.cellWidth = w / std::max(dx, 1);
        e.cellHeight = h / std::max(dy, 1);
        e.cells = CutPictureCells(graph, dx, dy, e.cellWidth, e.cellHeight);
        entry = &e;
    }
    graphHandle = entry->graph;
    cellHandles[1] = cellHandles[0];
    cellHandles[0] = entry->cells;
    cellWidthFrom = cellWidth;
    cellHeightFrom = cellHeight;
    imageWidth = entry->imageWidth;
    imageHeight = entry->imageHeight;
    cellWidth = entry->cellWidth;
    cellHeight = entry->cellHeight;
    isMovie = entry->flags & 1;
    movieLoop = entry->flags >> 1 & 1;
    shapeKind = -1;
    shapeFilled = 1;
    divisionsX = dx;
    divisionsY = dy;
    return true;
}

// ---- Release and reload ---------------------------------------------------

void MarkPictureImageUse(int mode, int number, const std::string& name) {
    if (name.empty()) return;
    if (mode == -1) {
        UnusedImageNames.erase(name);
        return;
    }
    UnusedImageNames.insert(name);
    if (mode == 0) UnusedImageOwners[name] = number;
}

namespace {

bool HasPlaceholder(const std::string& name) { return name.size() >= 2 && name.compare(0, 2, "<<") == 0; }

// The name under which the cache keeps the image of a picture's name: a
// leading "<<MYGAMES>>" is left out, as the loader leaves it out.
std::string StoredImageName(const std::string& name) {
    if (!HasPlaceholder(name)) return name;
    std::string stored = name;
    FormPictureImagePath(stored);
    return stored;
}

} // namespace

void ReleaseUnusedPictureImages() {
    for (const std::string& n : UnusedImageNames) {
        const auto owner = UnusedImageOwners.find(n);
        // Names are compared as the cache keeps them, so that a picture
        // that shows an entry under either name keeps it.
        const std::string stored = StoredImageName(n);
        bool used = false;
        for (const Game_ScreenPicture& p : g_PictureList.pictures) {
            const bool shows = p.sourceName == n || (HasPlaceholder(p.sourceName) ? StoredImageName(p.sourceName) == stored
                                                                                   : p.sourceName == stored);
            if (!shows) continue;
            if (owner != UnusedImageOwners.end() && p.number == owner->second && p.erased) continue;
            used = true;
            break;
        }
        if (used) continue;
        auto& cache = PictureImageCache;
        for (auto it = cache.begin(); it != cache.end();) {
            if (it->name == stored) {
                DeleteEntryHandles(*it);
                it = cache.erase(it);
            } else {
                ++it;
            }
        }
    }
    UnusedImageNames.clear();
    UnusedImageOwners.clear();
}

namespace {

// Loads a picture's image again under its own name (a figure's frame image
// in 3 x 3 cells, its figure size kept; a cut picture keeps the size of
// its cut, as its show made it).
void LoadAgain(Game_ScreenPicture& p) {
    if (p.isShape) {
        const int32_t w = p.divisionsX, h = p.divisionsY;
        p.LoadImage(3, 3, p.sourceName);
        p.divisionsX = w, p.divisionsY = h;
    } else if (p.LoadImage(p.divisionsX, p.divisionsY, p.sourceName)) {
        ClampPictureCut(p);
    }
}

void DropFilterImage(Game_ScreenPicture& p) {
    DeleteHandles(p.cellHandles[0]);
    g_PictureGraphics.closeHandle(p.filterGraph);
    p.filterGraph = -1;
}

void ReapplyFilters(Game_ScreenPicture& p) {
    p.filterGraph = -1;
    for (const auto& op : p.filterOps) p.ApplyFilter(op);
}

} // namespace

bool ReloadImagesOfFile(const std::string& name) {
    // The file command names a file of the data folder by its path in the
    // game folder ("Data/Picture/a.png"), the pictures by its path in the
    // data folder ("Picture/a.png"): either form reloads it. A file of the
    // documents folder ("<<MYGAMES>>a.png") is matched as the cache keeps
    // it, without the placeholder; since a picture of the data folder's
    // file of that name may share its entry, every picture whose name the
    // cache keeps so loads again.
    const bool myGames = HasPlaceholder(name);
    const std::string key = UpperAscii(StoredImageName(name)), folder = UpperAscii(DataFolder);
    const std::string inDataFolder = !myGames && key.size() > folder.size() && key.compare(0, folder.size(), folder) == 0
                                         ? key.substr(folder.size())
                                         : key;
    auto named = [&](const std::string& n) {
        const std::string u = UpperAscii(n);
        return u == key || u == inDataFolder;
    };
    auto& cache = PictureImageCache;
    for (auto it = cache.begin(); it != cache.end();) {
        if (named(it->name)) {
            DeleteEntryHandles(*it);
            it = cache.erase(it);
        } else {
            ++it;
        }
    }
    for (Game_ScreenPicture& p : g_PictureList.pictures) {
        if (!named(p.sourceName) && !(HasPlaceholder(p.sourceName) && named(StoredImageName(p.sourceName)))) continue;
        const bool filtered = p.filterGraph != -1;
        if (filtered) DropFilterImage(p);
        LoadAgain(p);
        if (filtered) ReapplyFilters(p);
    }
    return true;
}

void ReloadPictureImages(int mode) {
    const PictureGraphics& g = g_PictureGraphics;
    for (PictureImageEntry& e : PictureImageCache) {
        // Capture entries have no file; they follow the new capture graphs below.
        if (IsCaptureName(e.name)) continue;
        // An image of the documents folder, kept under the name of a
        // data-folder file, comes from the file it was loaded from.
        const std::string path = e.path.empty() ? DataFolderPath + e.name : e.path;
        if (mode == 0) {
            g.reloadGraph(path, e.graph);
            continue;
        }
        DeleteHandles(e.cells);
        g.closeHandle(e.graph);
        CheckPathLength(path);
        e.graph = g.loadGraph(path);
        int w = 0, h = 0;
        g.graphSize(e.graph, &w, &h);
        e.cells.clear();
        // Counts above the image's size gave the entry one whole cell when
        // it was loaded; it keeps that one cell.
        if (e.divisionsX > w || e.divisionsY > h)
            e.cells = CutPictureCells(e.graph, 1, 1, w, h);
        else if (e.divisionsX > 0 && e.divisionsY > 0)
            e.cells = CutPictureCells(e.graph, e.divisionsX, e.divisionsY, w / e.divisionsX, h / e.divisionsY);
    }
    for (Game_ScreenPicture& p : g_PictureList.pictures)
        if (p.movieSeek >= 0) p.movieApplyPending = 1;
    // Each capture gets a new graph of its soft image in place of the one
    // it had, which is deleted as a new capture deletes it: a device
    // restore keeps every graph, and each one would otherwise keep a
    // screen-sized graph that nothing draws. The capture entries and
    // pictures move to the new graph below.
    Game_SystemState& s = g_SystemState;
    auto renew = [&](int32_t image, int32_t& graph) {
        if (image == -1) return;
        if (graph != -1) g.closeHandle(graph);
        graph = g.graphFromSoftImage(image);
    };
    renew(s.captureImage1, s.captureGraph1);
    renew(s.captureImage2, s.captureGraph2);
    for (PictureImageEntry& e : PictureImageCache) {
        if (!IsCaptureName(e.name)) continue;
        const int32_t graph = e.name == "<SCREENSHOT>" ? s.captureGraph2 : s.captureGraph1;
        if (graph == e.graph) continue;
        DeleteHandles(e.cells);
        e.graph = graph;
        // Counts above the capture's size gave the entry one whole cell
        // when it was made; it keeps that one cell.
        const bool oneCell = e.divisionsX > e.imageWidth || e.divisionsY > e.imageHeight;
        e.cells = CutPictureCells(graph, oneCell ? 1 : e.divisionsX, oneCell ? 1 : e.divisionsY, e.cellWidth,
                                  e.cellHeight);
    }
    for (Game_ScreenPicture& p : g_PictureList.pictures) {
        // After a device restore only the pictures of the renewed capture
        // entries load again: the cells they drew were deleted above.
        if (mode != 1 && !IsCaptureName(p.sourceName)) continue;
        if (p.filterGraph != -1) DropFilterImage(p);
        if (!p.sourceName.empty() &&
            (p.sourceName[0] != '<' || HasPlaceholder(p.sourceName) || IsCaptureName(p.sourceName)))
            LoadAgain(p);
        // A picture showing a capture by its own name took the renewed
        // capture entry above; the others are pointed at the new graph.
        if ((p.captureSource == 1 || p.captureSource == 2) && !IsCaptureName(p.sourceName)) {
            p.graphHandle = p.captureSource == 1 ? s.captureGraph1 : s.captureGraph2;
            p.cellHandles[0] = CutPictureCells(p.graphHandle, p.divisionsX, p.divisionsY, p.cellWidth, p.cellHeight);
        }
        if (!p.filterOps.empty()) ReapplyFilters(p);
    }
    RebuildScreenMask();
}
