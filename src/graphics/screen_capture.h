// Saving what is on screen: a rectangle of the current draw target as a
// JPEG file (the event commands' screen images) and a rectangle of a graph
// as a PNG file (screenshots, which the engine copies into a graph first).
// Both take the rectangle from the top-left corner and refuse sizes outside
// the screen or the graph with -1 before touching a file.
//
// The draw-target and graph locks belong to the screen and graph code;
// they are reached through ScreenCaptureNeighbours. Until the graph handles
// start (they fill the lock and graph entries) the defaults refuse every
// lock (so every save returns -1) and report no live graph; the game
// screen's size is the screen settings' size until the program's assembly
// puts the engine's own there. Tests swap entries
// (ScreenCaptureNeighboursOverride restores the table at exit). Main
// thread only.
#pragma once
#include "graphics/base_image.h"

namespace DuZiz {

struct ScreenCaptureNeighbourTable {
    // The rectangle (right and bottom exclusive) of the current draw
    // target as a base image that stays valid until UnlockDrawTarget; 0 or -1.
    int (*LockDrawTargetToBaseImage)(int left, int top, int right, int bottom, BaseImage* image);
    int (*UnlockDrawTarget)();
    // 1 when the handle names a live graph.
    int (*IsGraphLive)(int graph);
    // Waits for a pending load of the graph; -1 when it failed or the graph vanished.
    int (*WaitGraphLoad)(int graph);
    int (*GetGraphSize)(int graph, int* width, int* height);
    int (*LockGraphToBaseImage)(int graph, int left, int top, int right, int bottom, int mipLevel, int surface,
                                BaseImage* image);
    int (*UnlockGraph)(int graph);
    // The game screen's size that the engine keeps (its basic-data screen size).
    int (*GetGameScreenSize)(int* width, int* height);
};

extern ScreenCaptureNeighbourTable ScreenCaptureNeighbours;

class ScreenCaptureNeighboursOverride {
public:
    ScreenCaptureNeighboursOverride() : saved_(ScreenCaptureNeighbours) {}
    ~ScreenCaptureNeighboursOverride() { ScreenCaptureNeighbours = saved_; }
    ScreenCaptureNeighboursOverride(const ScreenCaptureNeighboursOverride&) = delete;
    ScreenCaptureNeighboursOverride& operator=(const ScreenCaptureNeighboursOverride&) = delete;

private:
    ScreenCaptureNeighbourTable saved_;
};

// 0, or -1 for a size outside 1..screen size, a failed lock or a failed write.
int SaveScreenRectToJpegFile(int width, int height, const wchar_t* fileName, int quality);
int SaveScreenRectToJpegFileChar(int width, int height, const char* fileName, int quality);
int SaveScreenToJpegFile(const char* fileName, int quality);
// 0, or -1 for a dead graph, a failed load, a size outside the graph, a
// failed lock or a failed write. Compression level 6.
int SaveGraphRectToPngFile(int graph, int width, int height, const wchar_t* fileName);
int SaveGraphRectToPngFileChar(int graph, int width, int height, const char* fileName);
int SaveGraphToPngFile(int graph, const char* fileName);

} // namespace DuZiz
