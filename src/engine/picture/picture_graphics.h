// What the picture images reach of the file layer and the 2D graphics
// front end, in one table: opening and reading files, making, cutting,
// measuring, filtering and deleting graphs, copying a graph by drawing, and
// the movie controls of a graph. The defaults call the library; tests
// install fakes. Handles are ints; -1 none.
// Main thread only.
#pragma once
#include <cstdint>
#include <string>

struct PictureGraphics {
    // Files (UTF-8 paths). openFile: a File handle, 0 when it cannot be opened.
    int (*openFile)(const std::string& path);
    int64_t (*fileSize)(const std::string& path);                 // -1 when it cannot be opened
    int64_t (*readFile)(void* buffer, size_t size, int handle);
    int (*closeHandle)(int handle);                               // any library handle

    // Graphs.
    int (*graphFromMemory)(const void* data, int size);           // -1: not an image
    int (*loadGraph)(const std::string& path);                    // -1 on failure
    void (*reloadGraph)(const std::string& path, int graph);      // into the existing graph
    int (*graphFromSoftImage)(int softImage);
    int (*createRenderTarget)(int width, int height, int alpha);
    int (*createSubGraph)(int x, int y, int width, int height, int source);
    int (*graphSize)(int graph, int* width, int* height);         // 0, or -1 for a bad handle
    int (*graphHandleCount)();                                    // graphs in use
    // FilterGraphImage with the type's arguments (unused ones ignored).
    void (*filterGraph)(int graph, int type, int a1, int a2, int a3, int a4, int a5);

    // Draw state and drawing, for the filtered copy.
    int (*getDrawTarget)();
    void (*setDrawTarget)(int target);
    void (*setDrawBlend)(int mode, int parameter);
    void (*setDrawColorScale)(int red, int green, int blue);
    void (*drawGraphAt)(int x, int y, int graph, int transparent);

    // Movies in graphs.
    int (*playMovie)(int graph);                                   // -1: not a valid graph
    void (*pauseMovie)(int graph);
    int (*seekMovie)(int graph, int milliseconds);
    void (*setMovieSpeed)(int graph, double rate);
    void (*setMovieVolume)(int volume, int graph);                 // 0-10000
    int (*movieState)(int graph);                                  // 1 playing, 0 stopped or paused
    int (*moviePosition)(int graph);                               // milliseconds
    int (*movieTotalFrames)(int graph);
    int64_t (*movieFrameTime)(int graph);                          // microseconds
};

extern PictureGraphics g_PictureGraphics;
const PictureGraphics& DefaultPictureGraphics();

// Reads the opened file `file` (of `path`) whole through the table and makes
// a graph of its bytes; -1 when it is empty, 1 GiB or larger, cannot be held
// in memory, reads short or is no image. The file stays open.
int GraphFromWholeFile(int file, const std::string& path);
