/*
 * Binds the table through which the picture code reaches files, graphs, drawing and movies to the
 * library's own functions. Callers go through the global table, so replacing an entry there
 * redirects them without touching their code. The whole-file loader uses the same table for size,
 * read and decoding, so it follows replaced entries too.
 */
#include "engine/picture/picture_graphics.h"
#include <memory>
#include <new>
#include "core/handle_manager.h"
#include "core/library_modules.h"
#include "data/file_layer.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_state.h"
#include "graphics/filter/graph_filter.h"
#include "graphics/graph/movie_graph.h"
#include "engine/state/state_links.h"
#include "graphics/graph/graph_blank.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"

namespace {

using namespace DuZiz;

// The file layer closes File handles; graphs and masks go straight to the
// handle manager, which refuses a handle that is no longer valid.
int CloseAnyHandle(int handle) {
    if (handle == -1 || handle == 0) return -1;
    // A result of 0 means the file layer took the handle, so the handle manager is asked only
    // about the rest.
    if (CloseFileHandle(handle) == 0) return 0;
    return DeleteHandle(handle, 0, 0);
}

// Passes on just the arguments each type takes; other types leave the graph unchanged.
void Filter(int graph, int type, int a1, int a2, int a3, int a4, int a5) {
    switch (type) {
    case 1: FilterGraphImage(graph, 1, a1, a2); break;
    case 5: FilterGraphImage(graph, 5, a1, a2, a3, a4); break;
    case 6: FilterGraphImage(graph, 6); break;
    case 7: FilterGraphImage(graph, 7, a1, a2, a3, a4, a5); break;
    default: break;
    }
}

// Entries bind by position, so their order must match the struct's fields. Swapping two of the
// same signature, such as playMovie and movieState, would still compile.
const PictureGraphics kDefaults = {
    [](const std::string& path) { return OpenFileHandle(path.c_str()); },
    [](const std::string& path) { return GetFileSizeByPath(path.c_str()); },
    [](void* buffer, size_t size, int handle) { return ReadFileHandle(buffer, size, handle); },
    &CloseAnyHandle,
    [](const void* data, int size) { return MakeGraphFromMemoryImage(data, size); },
    [](const std::string& path) { return LoadImageAsGraph(path.c_str()); },
    [](const std::string& path, int graph) { ReloadGraphFromFileChar(path.c_str(), graph); },
    [](int softImage) { return g_StateGraphics.graphFromSoftImage(softImage); },
    [](int w, int h, int alpha) { return CreateRenderTargetGraph(w, h, alpha); },
    [](int x, int y, int w, int h, int source) { return CreateSubGraph(x, y, w, h, source); },
    [](int graph, int* w, int* h) { return QueryGraphSize(graph, w, h); },
    [] { return GetGraphHandleCount(); },
    &Filter,
    [] { return GetDrawTarget(); },
    [](int target) { LibraryModules.SetDrawTarget(target); },
    [](int mode, int parameter) { SetDrawBlend(mode, parameter); },
    [](int r, int g, int b) { SetDrawColorScale(r, g, b); },
    [](int x, int y, int graph, int transparent) { DrawGraphAt(x, y, graph, transparent); },
    [](int graph) { return PlayMovieGraph(graph); },
    [](int graph) { PauseMovieGraph(graph); },
    [](int graph, int ms) { return SeekMovieGraph(graph, ms); },
    [](int graph, double rate) { SetMovieGraphPlaySpeed(graph, rate); },
    [](int volume, int graph) { SetMovieGraphVolume(volume, graph); },
    [](int graph) { return GetMovieGraphState(graph); },
    [](int graph) { return GetMovieGraphPosition(graph); },
    [](int graph) { return GetMovieGraphTotalFrames(graph); },
    [](int graph) { return GetMovieGraphFrameTime(graph); },
};

} // namespace

// A copy, so installing other functions leaves the defaults intact for restoring.
PictureGraphics g_PictureGraphics = kDefaults;
const PictureGraphics& DefaultPictureGraphics() { return kDefaults; }

int GraphFromWholeFile(int file, const std::string& path) {
    constexpr int64_t kMaxImageFileBytes = int64_t(1) << 30;
    const PictureGraphics& g = g_PictureGraphics;
    // The size comes from the path but the bytes from the handle, so both must mean the same file.
    const int64_t size = g.fileSize(path);
    // Also catches the -1 of an unopenable file. The cap of 1073741824 keeps the later cast to int
    // lossless.
    if (size <= 0 || size >= kMaxImageFileBytes) return -1;
    // A large file may not fit the address space: that is a failed load.
    std::unique_ptr<char[]> bytes(new (std::nothrow) char[size_t(size)]);
    if (!bytes || g.readFile(bytes.get(), size_t(size), file) != size) return -1;
    // The buffer is freed on return, so graphFromMemory must not keep the pointer.
    return g.graphFromMemory(bytes.get(), int(size));
}
