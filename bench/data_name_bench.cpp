// The name of a database row (what a "\cdb[t:d]" text code shows) asked
// for one at a time, in one run: a type at the end of a run of 10,000 types
// named as the type before them (naming mode 2), with the targets the name
// index rebuild keeps and with them dropped (each call walks back over the
// run), beside the name of a type that lists its names (the reference).
#include "engine/state/game_database.h"
#include <windows.h>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr int kTypes = 10000;
constexpr int kCalls = 20000;

double Seconds() {
    static LARGE_INTEGER frequency = [] { LARGE_INTEGER f; QueryPerformanceFrequency(&f); return f; }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / double(frequency.QuadPart);
}

double MicrosecondsPerCall(int type) {
    const double start = Seconds();
    size_t sink = 0;
    for (int i = 0; i < kCalls; ++i) sink += g_UserDataBase.GetDataName(type, 0).size();
    const double us = (Seconds() - start) * 1e6 / kCalls;
    if (sink == 42) std::printf(" ");   // keeps the loop
    return us;
}

} // namespace

int main() {
    Game_DataBase& db = g_UserDataBase;
    db.kind = 0;
    db.SetTypeCount(kTypes);
    db.definitions[0].dataNames = {"potion"};
    for (int t = 1; t < kTypes; ++t) db.types[size_t(t)].namingMode = 2;
    RebuildDatabaseNameIndex();

    std::printf("row names, microseconds per call (%d calls each)\n", kCalls);
    const double listed = MicrosecondsPerCall(0);
    const double kept = MicrosecondsPerCall(kTypes - 1);
    db.namingTargets.clear();
    const double walked = MicrosecondsPerCall(kTypes - 1);
    std::printf("  end of a run of %d mode-2 types: kept targets %.3f, walked %.3f; listed name (reference) %.3f\n",
                kTypes - 1, kept, walked, listed);
    return 0;
}
