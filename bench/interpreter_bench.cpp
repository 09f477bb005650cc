// Commands per second of a prepared common-event loop (variable arithmetic
// and a conditional jump out of an endless loop), against a plain C++
// switch loop doing the same work on the same data in the same run.
#include "data/common_event_file.h"
#include "engine/interpreter/common_event_prepass.h"
#include "engine/interpreter/game_event_interpreter.h"
#include "engine/interpreter/interpreter_links.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_variable_store.h"
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// Passes of the loop per run: five commands each, all within one frame's
// budget of 5,000,000 commands.
constexpr int32_t kIterations = 900000;
constexpr int kRuns = 5;
constexpr int32_t V(int n) { return 2000000 + n; }

// The command code goes in as argument 0, so the values in args start at index 1.
EventCommand Cmd(int32_t code, std::vector<int32_t> args, int indent) {
    EventCommand c;
    c.arguments = {code};
    c.arguments.insert(c.arguments.end(), args.begin(), args.end());
    c.indent = uint8_t(indent);
    return c;
}

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Callers compute in 64 bits and clamp here, so no sum or product overflows int32_t first. V2
// grows by 3, 6, 9 and so on, and reaches the 2000000000 ceiling in pass 36515, staying there
// until the loop ends.
int32_t Saturate(int64_t v) { return int32_t(v > 2000000000 ? 2000000000 : v < -2000000000 ? -2000000000 : v); }

// The same five operations per pass as the prepared list.
struct Op {
    int code;   // 0 add, 1 mul-assign, 2 branch, 3 jump
    int a, b, c;
};

// Runs ops from the top until a branch finds its variable at or above limit, and returns the count
// including that branch. The list needs such a branch and a jump before its end, since pc is not
// range-checked. With five ops and a limit of 900000 the last pass skips the jump: 900000 x 5 - 1
// = 4499999.
int64_t RunSwitchLoop(std::vector<int32_t>& vars, const std::vector<Op>& ops, int32_t limit) {
    int64_t executed = 0;
    size_t pc = 0;
    for (;;) {
        const Op& op = ops[pc];
        ++executed;
        switch (op.code) {
        // The inner sum is clamped before it is added to the target, so the addition saturates in
        // two steps.
        case 0: vars[size_t(op.a)] = Saturate(int64_t(vars[size_t(op.a)]) + Saturate(int64_t(vars[size_t(op.b)]) + op.c)); ++pc; break;
        case 1: vars[size_t(op.a)] = Saturate(int64_t(vars[size_t(op.b)]) * op.c); ++pc; break;
        case 2:
            if (vars[size_t(op.a)] >= limit) return executed;
            ++pc;
            break;
        default: pc = 0; break;
        }
    }
}

} // namespace

int main() {
    g_InterpreterLinks.messageStep = [] { return 0; };
    g_EngineState.SceneState = 1;
    CommonEventList.resize(1);
    CommonEventList[0].commands = {
        Cmd(170, {}, 0),
        Cmd(121, {V(0), 1, 0, 1 << 8}, 1),          // V0 += 1
        Cmd(121, {V(1), V(0), 3, 2 << 12}, 1),      // V1 = V0 x 3
        Cmd(121, {V(2), V(1), 0, 1 << 8}, 1),       // V2 += V1
        Cmd(111, {1, V(0), kIterations, 1 | 16}, 1),   // V0 >= limit
        Cmd(401, {1}, 1),
        Cmd(171, {}, 2),
        Cmd(499, {}, 1),
        Cmd(498, {}, 0),
        Cmd(-1, {}, 0),
    };
    g_VariableStore.Reset();
    g_VariableStore.variableBlocks[0].assign(10, 0);
    // Comes after the command list is filled, since this pass works on the commands already in
    // CommonEventList.
    PrecompileCommonEvents();

    int64_t executed = 0;
    auto start = std::chrono::steady_clock::now();
    for (int run = 0; run < kRuns; ++run) {
        // Each run starts from zero so that V0 counts up to the limit again. The size stays ten,
        // so the vector keeps its storage.
        g_VariableStore.variableBlocks[0].assign(10, 0);
        Game_EventInterpreter in;
        in.SetupCommonEvent(0, -1);
        // Cleared per run, so every run has the whole frame budget and the value added below
        // covers that run alone.
        g_EngineState.commandsThisFrame = 0;
        in.Run();
        executed += g_EngineState.commandsThisFrame;
        // A single Run call has to finish the event; if it is still busy, the count would cover
        // only part of the loop, so the program exits with 2.
        if (!in.IsIdle()) return 2;
    }
    double interpreterSeconds = Seconds(start);
    int32_t check = g_VariableStore.variableBlocks[0][2];

    std::vector<int32_t> vars;
    // Slot 9 stays zero, so the first op is V0 += 0 + 1. Pass 1 leaves V0 = 1, V1 = 3, V2 = 3;
    // pass 2 leaves 2, 6, 9.
    std::vector<Op> ops = {{0, 0, 9, 1}, {1, 1, 0, 3}, {0, 2, 1, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}};
    int64_t switchExecuted = 0;
    start = std::chrono::steady_clock::now();
    for (int run = 0; run < kRuns; ++run) {
        vars.assign(10, 0);
        switchExecuted += RunSwitchLoop(vars, ops, kIterations);
    }
    double switchSeconds = Seconds(start);

    double interpreterRate = double(executed) / interpreterSeconds;
    double switchRate = double(switchExecuted) / switchSeconds;
    std::printf("prepared common-event loop: %lld commands in %.3f s = %.1f M commands/s (V2 = %d)\n",
                (long long)executed, interpreterSeconds, interpreterRate / 1e6, int(check));
    std::printf("plain C++ switch loop:      %lld operations in %.3f s = %.1f M operations/s (V2 = %d)\n",
                (long long)switchExecuted, switchSeconds, switchRate / 1e6, int(vars[2]));
    std::printf("interpreter / switch: %.2f\n", interpreterRate / switchRate);
    // Both loops must end with the same V2 for exit code 0; a difference gives 1.
    return check == vars[2] ? 0 : 1;
}
