// Stand-in until the movie graphs and the picture show and erase commands land; the lead removes this file at merge.
// The library functions the pictures call by their own names, declared
// here until their modules exist. The member functions Show, ShowDivided,
// ShowString and EraseNow of Game_ScreenPicture get their stand-in bodies
// in picture_standin.cpp.
#pragma once

#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_state.h"
#include "graphics/filter/graph_filter.h"

namespace DuZiz {
int PlayMovieGraph(int graph);
int PauseMovieGraph(int graph);
int SeekMovieGraph(int graph, int milliseconds);
int SetMovieGraphPlaySpeed(int graph, double rate);
int SetMovieGraphVolume(int volume, int graph);
} // namespace DuZiz
