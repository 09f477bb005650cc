// Stand-in until the movie graphs land; the lead removes this file at merge.
// The library's movie controls of a graph, declared here until their
// module exists.
#pragma once

#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_state.h"
#include "graphics/filter/graph_filter.h"
#include <cstdint>

namespace DuZiz {
int PlayMovieGraph(int graph);
int PauseMovieGraph(int graph);
int SeekMovieGraph(int graph, int milliseconds);
int SetMovieGraphPlaySpeed(int graph, double rate);
int SetMovieGraphVolume(int volume, int graph);
int GetMovieGraphState(int graph);
int GetMovieGraphPosition(int graph);
int GetMovieGraphTotalFrames(int graph);
int64_t GetMovieGraphFrameTime(int graph);
} // namespace DuZiz
