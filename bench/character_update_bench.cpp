// One map update with N randomly walking map events (N = 100, 250, 500,
// 1,000, 2,000) on a 200 x 200 map: every step's passability probe looks
// for events in the squares it steps to (the map's event index), so the
// cost should grow with N, not N². Printed per frame against the frame
// length of 16.7 ms, with the update of the same events without the event
// probe (every event pass-through) as the reference of the run.
#include "engine/map/game_event.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/shell/engine_globals.h"
#include <windows.h>
#include <cstdio>

namespace {

double Seconds() {
    static LARGE_INTEGER frequency = [] { LARGE_INTEGER f; QueryPerformanceFrequency(&f); return f; }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / double(frequency.QuadPart);
}

void BuildMap(int events, bool passThrough) {
    g_MapState = Game_MapState();
    g_MapState.mapId = 1;
    g_MapState.mapData.info.width = 200;
    g_MapState.mapData.info.height = 200;
    SizeMapLayers(g_MapState.mapData);
    g_MapState.chipFlags.assign(40, 0);
    g_MapState.chipTags.assign(40, 0);
    g_MapState.events.reserve(size_t(events));
    for (int i = 0; i < events; ++i) {
        MapEvent e;
        e.id = i;
        e.x = 5 + (i * 7) % 190;
        e.y = 5 + (i * 13) % 190;
        EventPage& p = e.pages[0];
        p.graphicName = "walker.png";
        p.route.flags[0] = 2;   // random movement
        p.route.flags[2] = 5;   // fast
        p.route.flags[3] = 0;   // no pause between steps
        p.route.flags[4] = uint8_t(0x02 | (passThrough ? 0x08 : 0));
        g_MapState.events.emplace_back(1, e);
    }
}

double MsPerFrame(int events, bool passThrough) {
    BuildMap(events, passThrough);
    const int frames = 200;
    for (int i = 0; i < 20; ++i) g_MapState.Update();
    double start = Seconds();
    for (int i = 0; i < frames; ++i) g_MapState.Update();
    return (Seconds() - start) * 1000.0 / frames;
}

}  // namespace

int main() {
    TileSize = 32;
    FrameInterval = 1;
    std::printf("map update with randomly walking events, ms per frame (frame length 16.7 ms)\n");
    std::printf("%8s %14s %22s\n", "events", "solid events", "pass-through (no scan)");
    double first = 0;
    for (int n : {100, 250, 500, 1000, 2000}) {
        double solid = MsPerFrame(n, false), free = MsPerFrame(n, true);
        if (n == 100) first = solid;
        std::printf("%8d %14.3f %22.3f   (x%.1f of 100 events)\n", n, solid, free, first > 0 ? solid / first : 0.0);
    }
    g_MapState = Game_MapState();
    return 0;
}
