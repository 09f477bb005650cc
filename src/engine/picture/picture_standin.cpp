// Stand-in until the movie graphs land; the lead removes this file at merge.
#include "engine/picture/picture_standin.h"
#include "graphics/graph/graph_handle.h"

namespace DuZiz {

// No graph holds a movie yet: valid graphs ignore the controls and report
// a stopped movie of no length.
int PlayMovieGraph(int graph) { return IsGraphHandleValid(graph) ? 0 : -1; }
int PauseMovieGraph(int graph) { return IsGraphHandleValid(graph) ? 0 : -1; }
int SeekMovieGraph(int graph, int) { return IsGraphHandleValid(graph) ? 0 : -1; }
int SetMovieGraphPlaySpeed(int graph, double) { return IsGraphHandleValid(graph) ? 0 : -1; }
int SetMovieGraphVolume(int, int graph) { return IsGraphHandleValid(graph) ? 0 : -1; }
int GetMovieGraphState(int graph) { return IsGraphHandleValid(graph) ? 0 : -1; }
int GetMovieGraphPosition(int graph) { return IsGraphHandleValid(graph) ? 0 : -1; }
int GetMovieGraphTotalFrames(int graph) { return IsGraphHandleValid(graph) ? 0 : -1; }
int64_t GetMovieGraphFrameTime(int graph) { return IsGraphHandleValid(graph) ? 0 : -1; }

} // namespace DuZiz
