// The debug screens of test play, each drawn over a darkened copy of the
// current screen and held in its own loop until the tester leaves it (the
// game does not advance meanwhile):
// - F7, the picture list: every picture (or, with Shift or the middle
//   button held as it opens, those under the mouse) with its place, size,
//   source, state and the events that last touched it, a page at a time;
//   the page is kept for the next opening when the list is cancelled.
// - F9, the variable list: the normal variables of every block, the string
//   variables, the system variables and the system strings with their
//   names from the system database, in columns, page after page.
// Both return at once outside test play. When the window closes during a
// wait, SceneState becomes -1 and the screen returns.
// Also the font these screens and the error box draw with, and the copy of
// the screen they draw over.
// Main thread only.
#pragma once
#include "graphics/base_image.h"
#include <cstdint>
#include <string>
#include <vector>

struct Game_ScreenPicture;

void SetDebugScreenFont(double scale);

// The draw screen (ScreenWidth x ScreenHeight) as it was at Keep, kept in
// memory: a copy on the device would lose its pixels with the device (a
// device lost, or the screen mode changed, while a screen waits) and come
// back black. Nothing is kept when the copy fails; Draw then draws nothing.
class KeptScreen {
public:
    KeptScreen() = default;
    KeptScreen(const KeptScreen&) = delete;
    KeptScreen& operator=(const KeptScreen&) = delete;
    ~KeptScreen() { Release(); }
    void Keep();
    bool kept() const { return kept_; }
    // At the top-left corner, with the draw blend in force.
    void Draw() const;
    void Release();

private:
    DuZiz::BaseImage image_{};
    bool kept_ = false;
};
// Releases every copy still kept. The window's close ends the program
// from inside a message step, where a screen kept further up the stack
// (the error box's, waiting for its confirmation) never reaches its
// destructor: shut-down releases them before the library ends.
void ReleaseKeptScreens();
void ShowPictureListScreen();
void ShowVariableListScreen();
// The progress bar along the bottom edge; a total of 0 or less counts as 1.
void DrawDebugPageBar(int from, int to, int total);

extern int PictureListPage;

// The picture list's line height and pictures per page (at least 1) for
// the current screen at scale sy.
struct PictureListLayout {
    int lineHeight;
    int perPage;
};
PictureListLayout GetPictureListLayout(double sy);
// "■■■■  shown / n ■■■■" for a page.
std::string PictureListFooter(int page, int perPage, int count);
// The pictures the picture list shows: all, or those under the mouse
// cursor by the picture's own mouse-over property.
std::vector<Game_ScreenPicture*> PicturesForList(bool underMouseOnly);
// The source part of a picture's line: the file name, a figure picture's
// (window's) name, or a string picture's text (display codes as tags, or
// plain text), its first 150 bytes with every line break shown as "\n".
std::string PictureListSourceText(const Game_ScreenPicture& p, bool plain);
// A picture's first line: number, place, anchor, size and source, or for a
// free-transform picture its four corners and source; values as they
// stand in the running move.
std::string PictureListHeadLine(const Game_ScreenPicture& p, bool plain);
// A picture's second line: opacity, angle, zoom, the frames left of its
// move and its delay, as they stand in the running move.
std::string PictureListStateLine(const Game_ScreenPicture& p);
// A string entry of the variable list: the first 32 bytes of the string
// variable `id` with its display codes as codes, then the row name in
// brackets, cut to 40 columns.
std::string VariableListStringText(int32_t id, const std::string& name);
// The entries of the variable list's page bar.
int VariableListTotal();
