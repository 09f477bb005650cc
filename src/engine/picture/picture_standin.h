// Stand-in until the image filters, the draw state and drawing, the movie graphs and the picture show and erase commands land; the lead removes this file at merge.
// The library functions the pictures call by their own names, declared
// here until their modules exist. The member functions Show, ShowDivided,
// ShowString and EraseNow of Game_ScreenPicture get their stand-in bodies
// in picture_standin.cpp.
#pragma once

namespace DuZiz {
int FilterGraphImage(int graph, int filterType, ...);
int GetDrawTarget();
int SetDrawBlend(int mode, int parameter);
int SetDrawColorScale(int red, int green, int blue);
int DrawGraphAt(int x, int y, int graph, int transparent);
int PlayMovieGraph(int graph);
int PauseMovieGraph(int graph);
int SeekMovieGraph(int graph, int milliseconds);
int SetMovieGraphPlaySpeed(int graph, double rate);
int SetMovieGraphVolume(int volume, int graph);
} // namespace DuZiz
