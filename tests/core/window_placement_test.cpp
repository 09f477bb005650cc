// Where the main window goes when centred: on the display, clear of a
// taskbar along any of its four sides.
#include "core/window.h"
#include <gtest/gtest.h>
#include <windows.h>

using namespace DuZiz;

namespace {

TEST(CentreWindowPosition, LeavesRoomForTheTaskbar) {
    const int display[4] = {0, 0, 1000, 800};
    const int current[2] = {-7, -30};
    struct Row { const char* name; bool tray; int taskbar[4]; int left, top; };
    // A 400 x 300 window; taskbars 40 pixels thick.
    const Row rows[] = {
        {"no taskbar", false, {}, 300, 250},
        {"bottom", true, {0, 760, 1000, 800}, 300, 230},
        {"top", true, {0, 0, 1000, 40}, 300, 40 + 230},
        {"right", true, {960, 0, 1000, 800}, 280, 250},
        {"left", true, {0, 0, 40, 800}, 40 + 280, 250},
        {"elsewhere keeps the position", true, {100, 100, 300, 140}, -7, -30},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int left = 0, top = 0;
        CentreWindowPosition(display, row.tray ? row.taskbar : nullptr, 400, 300, current, &left, &top);
        EXPECT_EQ(left, row.left);
        EXPECT_EQ(top, row.top);
    }
    // A display that does not start at the origin shifts the window.
    const int second[4] = {1000, 0, 2000, 800};
    int left = 0, top = 0;
    CentreWindowPosition(second, nullptr, 400, 300, current, &left, &top);
    EXPECT_EQ(left, 1300);
    EXPECT_EQ(top, 250);
}

TEST(ApplyAspectResize, CornersChooseTheLargerChangeAndLeftTopEdgesMove) {
    // Screen 640 x 480, frame 16 x 39, window at (100, 100).
    struct Row { const char* name; int edge; int proposed[4]; int want[4]; double scale; };
    const Row rows[] = {
        {"top-left, height larger", WMSZ_TOPLEFT, {90, 0, 756, 619}, {-33, 0, 756, 619}, 580.0 / 480},
        {"bottom-left, width larger", WMSZ_BOTTOMLEFT, {-300, 100, 756, 619}, {-300, 100, 756, 919}, 1040.0 / 640},
        {"top-right cut to the display", WMSZ_TOPRIGHT, {100, -5000, 756, 619}, {100, 619 - 900 - 39, 1316, 619},
         900.0 / 480},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int r[4] = {row.proposed[0], row.proposed[1], row.proposed[2], row.proposed[3]};
        double scale = ApplyAspectResize(row.edge, r, 16, 39, 640, 480, 1904, 900);
        EXPECT_EQ(r[0], row.want[0]);
        EXPECT_EQ(r[1], row.want[1]);
        EXPECT_EQ(r[2], row.want[2]);
        EXPECT_EQ(r[3], row.want[3]);
        EXPECT_DOUBLE_EQ(scale, row.scale);
    }
}

} // namespace
