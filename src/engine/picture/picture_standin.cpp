// Stand-in until the movie graphs and the picture show and erase commands land; the lead removes this file at merge.
#include "engine/picture/picture_standin.h"
#include "core/library_modules.h"
#include "engine/picture/picture_image_cache.h"
#include "engine/picture/picture_record.h"
#include "graphics/graph/graph_handle.h"

namespace DuZiz {

// No graph holds a movie yet: valid graphs ignore the controls.
int PlayMovieGraph(int graph) { return IsGraphHandleValid(graph) ? 0 : -1; }
int PauseMovieGraph(int graph) { return IsGraphHandleValid(graph) ? 0 : -1; }
int SeekMovieGraph(int graph, int) { return IsGraphHandleValid(graph) ? 0 : -1; }
int SetMovieGraphPlaySpeed(int graph, double) { return IsGraphHandleValid(graph) ? 0 : -1; }
int SetMovieGraphVolume(int, int graph) { return IsGraphHandleValid(graph) ? 0 : -1; }

} // namespace DuZiz

// The show commands: the source is taken and the picture shown, nothing
// loaded or moved.
void Game_ScreenPicture::Show(int divX, int divY, int, int, int, int, int, int, int, int, int, int, int, int,
                              uint8_t, int variant, std::string name) {
    erasing = 0;
    erased = 0;
    hidden = 0;
    isString = 0;
    isShape = variant == 4 ? 1 : 0;
    divisionsX = divX;
    divisionsY = divY;
    sourceName = std::move(name);
}

void Game_ScreenPicture::ShowDivided(int divX, int divY, int, int, int, int, int, int, int, int, int, int, int,
                                     int, int, int, int, int, int, int, uint8_t, int, std::string name) {
    erasing = 0;
    erased = 0;
    hidden = 0;
    isString = 0;
    freeTransform = 1;
    divisionsX = divX;
    divisionsY = divY;
    sourceName = std::move(name);
}

void Game_ScreenPicture::ShowString(int, int, int, int, int, int, int, int, int, int, int, int, uint8_t,
                                    std::string text) {
    erasing = 0;
    erased = 0;
    hidden = 0;
    isString = 1;
    textState.SourceText = std::move(text);
}

// The erase at once as the erase commands will do it.
void Game_ScreenPicture::EraseNow() {
    MarkPictureImageUse(0, number, sourceName);
    RemoveFilters();
    erased = hidden = 1;
    graphHandle = previousGraphHandle = 0;
}
