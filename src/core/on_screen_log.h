// The on-screen log: log lines shown over the frame (80 lines of 255
// characters with colour runs, its own size-16 font made on first draw).
// Nothing in this program switches it on, so the flag stays 0, no line is
// stored and nothing is drawn; start-up clears it and shut-down releases
// its font. Main thread.
#pragma once

namespace DuZiz {

int InitOnScreenLog();
int TermOnScreenLog();
int GetOnScreenLogFlag();
// Draws the stored lines while the flag is set; 0.
int DrawOnScreenLog();

} // namespace DuZiz
