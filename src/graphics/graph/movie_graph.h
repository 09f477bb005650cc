// Movie graphs: a graph whose shared image shows a movie. A load that finds
// a source which exists but does not decode as an image opens it as a
// movie and makes a graph of the movie's frame size (half the width when
// each frame carries its alpha in its right half); the movie module then
// calls UpdateGraphFromMovieFrame with the graph handle whenever a frame is
// due, which refills the graph from the decoded frame. The engine controls
// such a movie through its graph handle with the operations below.
//
// Every control first checks the graph (a live graph handle, waiting for
// its pending load): a bad graph gives -1, a graph without a movie 0 and
// nothing happens. Frames in YUV form go through the GPU image filter when
// the GPU path draws, and fall back to the software RGB frame when that
// filter cannot run. Main thread only.
#pragma once
#include <cstdint>
#include "graphics/graph/texture_format.h"

namespace DuZiz {

struct MovieHandle;

// 0, or -1 with a log line; the graph's image then owns the movie.
int SetupGraphFromMovie(const GraphCreateSettings* settings, int graph, const wchar_t* fileName,
                        const void* memory, int size, int async);
// The movie's frame callback (user value: the graph handle).
int UpdateGraphFromMovieFrame(MovieHandle* movie, int graph);

int PlayMovieGraph(int graph);
int PauseMovieGraph(int graph);
int SeekMovieGraph(int graph, int milliseconds);
int SetMovieGraphPlaySpeed(int graph, double rate);
// volume 0-10000.
int SetMovieGraphVolume(int volume, int graph);
int GetMovieGraphState(int graph);
int GetMovieGraphTotalFrames(int graph);
int GetMovieGraphPosition(int graph);
int64_t GetMovieGraphFrameTime(int graph);

// Advances the movie of every graph bound to a user shader texture slot;
// slots that are empty or hold a dead graph are skipped. Always 0.
int UpdateAllMovieGraphs();

} // namespace DuZiz
