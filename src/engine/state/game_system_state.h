// The system state record: the values of the running game that save data
// carries (speed factor first).
#pragma once

struct Game_SystemState {
    float SpeedFactor = 1.0f;     // 1.0, 0.5 or 0.25 by FrameSkipMode
    int MeasuredFps = 0;          // frames in the last second or so
    int RunningSeconds = 0;       // play time in whole seconds
    int MillisIntoSecond = 0;
    int FrameSkipMode = 0;        // 0 draw every frame, 1 every second, 2 every fourth
};

extern Game_SystemState g_SystemState;
