#include "engine/shell/frame_rate_meter.h"
#include "engine/shell/game_scene.h"
#include "data/game_dat.h"
#include "engine/shell/game_ini.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"

namespace {
struct FrameRateMeter {
    bool started = false;
    int frameCount = 0;
    int buckets[2] = {0, 0};
    int bucketIndex = 0;
    int bucketStart = 0;
    int secondStartMs = 0;
};
FrameRateMeter g_meter;

constexpr int kBucketMs = 500;
constexpr int kFirstVersionWithoutInactiveTime = 334;   // data version
} // namespace

void ResetFrameRateMeter() { g_meter = FrameRateMeter(); }

int UpdateFrameRateMeter(int countFrame) {
    FrameRateMeter& m = g_meter;
    int now = g_EngineHooks.nowMs();
    const BasicGameData& g = g_BasicGameData;
    int inactive = (g.shorts.size() > 15 && g.shorts[15] >= kFirstVersionWithoutInactiveTime)
                       ? g_EngineState.pausedTime : 0;
    if (!m.started) {
        m.started = true;
        m.bucketStart = now;
        // The running second lies on the clock less the inactive time, which
        // may already hold a spell away while the game loaded.
        m.secondStartMs = MillisecondsAfter(now, -inactive);
    }
    if (countFrame) {
        ++m.frameCount;
        if (MillisecondsBetween(now, m.bucketStart) >= kBucketMs) {
            m.buckets[m.bucketIndex] = m.frameCount;
            m.bucketIndex = (m.bucketIndex + 1) % 2;
            m.frameCount = 0;
            m.bucketStart = now;
        }
    }
    // Inactive time that arrives after its seconds were counted would take
    // seconds back; play time never runs backwards, so those seconds are
    // skipped instead while the clock catches up. The seconds are measured
    // on the clock less the inactive time only: the plain clock is as far
    // ahead as the window was ever inactive, which after days in the
    // background lies beyond the reach of a clock difference.
    const int s = MillisecondsBetween(MillisecondsAfter(now, -inactive), m.secondStartMs) / 1000;
    if (s > 0) {
        g_SystemState.playSeconds += s;
        m.secondStartMs = MillisecondsAfter(m.secondStartMs, s * 1000);
    }
    g_EngineState.secondReference = m.secondStartMs;
    g_SystemState.playMilliseconds = MillisecondsBetween(MillisecondsAfter(now, -inactive), m.secondStartMs);
    g_SystemState.measuredFps = m.buckets[0] + m.buckets[1];
    return g_SystemState.measuredFps;
}

void SetFrameSkipMode(int mode) {
    int m = mode < 0 ? 0 : mode > 2 ? 2 : mode;
    g_SystemState.frameSkipMode = m;
    g_GameIni.FrameSkip = m;
    static const float kSpeed[3] = {1.0f, 0.5f, 0.25f};
    g_SystemState.speedFactor = kSpeed[m];
}
