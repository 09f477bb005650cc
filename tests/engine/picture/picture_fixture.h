// A clean picture system for each test: an empty live list and image
// cache, and a fake file layer and graphics front end behind the pictures'
// table. Files are named by their full path; each has an image size.
// Graphs are numbered from 1000; the fake records every sub-graph, filter,
// draw and deletion, and refuses a handle that was deleted.
#pragma once
#include "engine/picture/picture_graphics.h"
#include "engine/picture/picture_image_cache.h"
#include "engine/picture/picture_list.h"
#include "../state/state_fixture.h"
#include <map>
#include <set>
#include <string>
#include <vector>

namespace picture_test {

// Holds no pixels, only size and origin. A sub-graph knows its source by number, so deleting the
// source leaves the sub-graph's own entry alive.
struct FakeGraph {
    int width = 0, height = 0;
    int source = -1;       // sub-graphs: the graph cut from
    int x = 0, y = 0;      // sub-graphs: the corner in the source
    std::string path;      // loaded graphs: the file
};

struct FakeFront {
    std::map<std::string, std::pair<int, int>> files;   // path -> image size
    std::set<std::string> unreadable;                   // opens but is no image
    std::map<int, FakeGraph> graphs;                    // live graphs
    std::vector<int> deleted;
    std::vector<std::vector<int>> filters;             // graph, type, a1..a5
    std::vector<std::string> calls;                    // draw-state and movie calls
    std::vector<std::string> opened;
    // Numbers are not reused, so a deleted handle stays recognisably dead, and none can equal the
    // file handle 7.
    int nextGraph = 1000;
    // Up by one for an open, down by one for closing handle 7; 0 means no file was left open.
    int openFiles = 0;
    int otherGraphs = 0;                                // graphs in use besides `graphs`
    int movieState = 0, moviePosition = 0, movieFrames = 0;
    int64_t movieFrameTime = 0;

    int NewGraph(FakeGraph g) {
        graphs[nextGraph] = g;
        return nextGraph++;
    }
};

// The callbacks below capture nothing and reach the running test's fake through this pointer. It
// is null outside a test, so the fake table must not be called then.
inline FakeFront* g_front = nullptr;

// Starts from the default table, so an entry not replaced below keeps its default behaviour.
inline PictureGraphics FakePictureGraphics() {
    PictureGraphics g = DefaultPictureGraphics();
    // The path is noted before the check, so `opened` also lists failed attempts. An unreadable
    // file still opens; it fails only when made into a graph.
    g.openFile = [](const std::string& path) {
        g_front->opened.push_back(path);
        if (!g_front->files.count(path)) return 0;
        ++g_front->openFiles;
        return 7;
    };
    g.fileSize = [](const std::string& path) -> int64_t { return g_front->files.count(path) ? 16 : -1; };
    // The zeros do no harm, because graphFromMemory goes by path and ignores the buffer.
    g.readFile = [](void* buffer, size_t size, int) -> int64_t {
        std::fill_n(static_cast<char*>(buffer), size, 0);
        return int64_t(size);
    };
    // Closes files and graphs alike; 7 is the one file handle, and graph numbers start at 1000.
    g.closeHandle = [](int h) {
        if (h == 7) {
            --g_front->openFiles;
            return 0;
        }
        // A second deletion of the same graph finds nothing, returns -1 and is not added to
        // `deleted`.
        if (!g_front->graphs.erase(h)) return -1;
        g_front->deleted.push_back(h);
        return 0;
    };
    auto load = [](const std::string& path) {
        auto it = g_front->files.find(path);
        if (it == g_front->files.end() || g_front->unreadable.count(path)) return -1;
        return g_front->NewGraph({it->second.first, it->second.second, -1, 0, 0, path});
    };
    g.loadGraph = load;
    // Depends on openFile having been called first for the same image; closing the file in between
    // does not matter. With nothing opened yet it gives -1.
    g.graphFromMemory = [](const void*, int) {
        // The path of the last file opened stands for the memory image.
        return g_front->opened.empty() ? -1
                                       : [](const std::string& p) {
                                             auto it = g_front->files.find(p);
                                             if (it == g_front->files.end() || g_front->unreadable.count(p)) return -1;
                                             return g_front->NewGraph({it->second.first, it->second.second, -1, 0, 0, p});
                                         }(g_front->opened.back());
    };
    // Only recorded: the graph keeps its number and its old size, even if the file's size was
    // changed since.
    g.reloadGraph = [](const std::string& path, int graph) {
        g_front->calls.push_back("reload " + path + " " + std::to_string(graph));
    };
    // The soft image handle is ignored, so each call makes a new 640 x 480 graph.
    g.graphFromSoftImage = [](int soft) { return g_front->NewGraph({640, 480, -1, 0, 0, "soft"}); };
    g.createRenderTarget = [](int w, int h, int alpha) {
        g_front->calls.push_back("renderTarget " + std::to_string(w) + "x" + std::to_string(h) + " " +
                                 std::to_string(alpha));
        return g_front->NewGraph({w, h, -1, 0, 0, "target"});
    };
    // Refuses a source that is no longer live, but does not check the rectangle against the
    // source's size.
    g.createSubGraph = [](int x, int y, int w, int h, int source) {
        if (!g_front->graphs.count(source)) return -1;
        return g_front->NewGraph({w, h, source, x, y, ""});
    };
    // On an unknown graph the outputs are left as they were, so callers must look at the result.
    g.graphSize = [](int graph, int* w, int* h) {
        auto it = g_front->graphs.find(graph);
        if (it == g_front->graphs.end()) return -1;
        *w = it->second.width, *h = it->second.height;
        return 0;
    };
    // Sub-graphs count too: an image cut into two cells adds three.
    g.graphHandleCount = [] { return int(g_front->graphs.size()) + g_front->otherGraphs; };
    g.filterGraph = [](int graph, int type, int a1, int a2, int a3, int a4, int a5) {
        g_front->filters.push_back({graph, type, a1, a2, a3, a4, a5});
    };
    // A value no graph has, so "target -2" in `calls` shows that the earlier target was put back.
    g.getDrawTarget = [] { return -2; };
    g.setDrawTarget = [](int t) { g_front->calls.push_back("target " + std::to_string(t)); };
    g.setDrawBlend = [](int m, int p) { g_front->calls.push_back("blend " + std::to_string(m) + " " + std::to_string(p)); };
    g.setDrawColorScale = [](int r, int gr, int b) {
        g_front->calls.push_back("scale " + std::to_string(r) + " " + std::to_string(gr) + " " + std::to_string(b));
    };
    g.drawGraphAt = [](int x, int y, int graph, int t) {
        g_front->calls.push_back("draw " + std::to_string(graph) + " at " + std::to_string(x) + "," +
                                 std::to_string(y) + " " + std::to_string(t));
    };
    // Recorded before the check, so a refused play appears in `calls` as well.
    g.playMovie = [](int graph) {
        g_front->calls.push_back("play " + std::to_string(graph));
        return g_front->graphs.count(graph) ? 0 : -1;
    };
    g.pauseMovie = [](int graph) { g_front->calls.push_back("pause " + std::to_string(graph)); };
    g.seekMovie = [](int graph, int ms) {
        g_front->calls.push_back("seek " + std::to_string(graph) + " " + std::to_string(ms));
        return 0;
    };
    // The rate is kept in whole thousandths, cut toward zero: 0.5 becomes "500".
    g.setMovieSpeed = [](int graph, double rate) {
        g_front->calls.push_back("speed " + std::to_string(graph) + " " + std::to_string(int(rate * 1000)));
    };
    g.setMovieVolume = [](int volume, int graph) {
        g_front->calls.push_back("volume " + std::to_string(volume) + " " + std::to_string(graph));
    };
    // These four getters ignore the handle, so every movie in a test shares one state.
    g.movieState = [](int) { return g_front->movieState; };
    g.moviePosition = [](int) { return g_front->moviePosition; };
    g.movieTotalFrames = [](int) { return g_front->movieFrames; };
    g.movieFrameTime = [](int) { return g_front->movieFrameTime; };
    return g;
}

class PictureTest : public state_test::StateTest {
protected:
    // The globals are saved before they are replaced, and g_front is set before the fake table
    // goes in, since its callbacks need it.
    void SetUp() override {
        StateTest::SetUp();
        g_front = &front_;
        savedGraphics_ = g_PictureGraphics;
        g_PictureGraphics = FakePictureGraphics();
        savedFolder_ = DataFolderPath;
        // Ends in a slash because AddFile simply joins the strings: "a.png" becomes
        // "D:/game/Data/a.png".
        DataFolderPath = "D:/game/Data/";
        savedTestPlay_ = TestPlay;
        TestPlay = 0;
        ResetPictures();
    }
    // Clears the pictures while the fake is still in place, and drops g_front only after the real
    // table is back.
    void TearDown() override {
        ResetPictures();
        g_PictureGraphics = savedGraphics_;
        DataFolderPath = savedFolder_;
        TestPlay = savedTestPlay_;
        g_front = nullptr;
        StateTest::TearDown();
    }
    // Also called in the middle of tests to start over. It leaves `front_` alone, so files,
    // recorded calls and the graph numbering carry on.
    static void ResetPictures() {
        g_PictureList = Game_PictureList();
        PictureImageCache.clear();
        KnownPictureFiles.clear();
        UnusedImageNames.clear();
        UnusedImageOwners.clear();
        pictureListChanged = 0;
        drawOrderKeyed = 0;
        drawOrderList.clear();
    }
    // A file of the data folder with an image of w x h pixels.
    void AddFile(const std::string& name, int w, int h) { front_.files[DataFolderPath + name] = {w, h}; }
    // The numbers of the live list, in order.
    static std::vector<int> Numbers(const Game_PictureList& list = g_PictureList) {
        std::vector<int> n;
        for (const auto& p : list.pictures) n.push_back(p.number);
        return n;
    }
    // A live picture numbered n inserted at its place (index rebuilt).
    static Game_ScreenPicture& Insert(int n) {
        Game_PictureList& l = g_PictureList;
        const int i = l.FindIndex(n);
        // The index may be one past the end, so the bound is tested first. A picture already there
        // is returned as it is, not reset.
        if (i < int(l.pictures.size()) && l.pictures[size_t(i)].number == n) return l.pictures[size_t(i)];
        Game_ScreenPicture p;
        p.number = n;
        l.pictures.insert(l.pictures.begin() + i, p);
        l.RebuildIndex();
        // The reference points into the list; inserting or erasing another picture can invalidate
        // it, so look the picture up again with Find.
        return l.pictures[size_t(l.FindIndex(n))];
    }
    static Game_ScreenPicture* Find(int n) {
        Game_PictureList& l = g_PictureList;
        const int i = l.FindIndex(n);
        return i < int(l.pictures.size()) && l.pictures[size_t(i)].number == n ? &l.pictures[size_t(i)] : nullptr;
    }
    // Belongs to the fixture object, which GoogleTest creates anew for each test, so graph numbers
    // start at 1000 again.
    FakeFront front_;

private:
    PictureGraphics savedGraphics_{};
    std::string savedFolder_;
    int savedTestPlay_ = 0;
};

} // namespace picture_test
