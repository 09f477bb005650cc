// Variable access by ID against direct access to the same storage, in one
// run: 10,000,000 reads and writes of normal variables through
// GetVariable/SetVariable, through a VariableSlot bound once (as the
// common-event pre-pass binds operands), and straight through a pointer
// into the block; the same for a number cell of the changeable database.
// The IDs walk 1,000 variables (and 1,000 rows) so the decoding is not a
// single predicted path.
#include "engine/state/game_database.h"
#include "engine/state/game_variable_store.h"
#include <windows.h>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kOperations = 10000000;
constexpr int kVariables = 1000;

double Seconds() {
    static LARGE_INTEGER frequency = [] { LARGE_INTEGER f; QueryPerformanceFrequency(&f); return f; }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / double(frequency.QuadPart);
}

template <class F>
double NanosecondsPerOperation(F body) {
    double start = Seconds();
    int64_t sink = 0;
    for (int i = 0; i < kOperations; ++i) sink += body(i);
    double ns = (Seconds() - start) * 1e9 / kOperations;
    if (sink == 42) std::printf(" ");   // keeps the loop
    return ns;
}

} // namespace

int main() {
    // Ten system types would size the blocks; fill block 0 and a database
    // type directly instead.
    g_VariableStore.variableBlocks.assign(10, {});
    g_VariableStore.variableBlocks[0].assign(kVariables, 1);
    DatabaseRowGroup group;
    group.fieldCodes = {1000};
    group.rows.assign(kVariables, DatabaseRowRecord{{1}, {}});
    g_ChangeableDataBase.types = {group};
    g_ChangeableDataBase.definitions.resize(1);

    std::vector<VariableSlot> slots, cells;
    for (int i = 0; i < kVariables; ++i) {
        slots.push_back(ResolveVariableSlot(2000000 + i, -1));
        cells.push_back(ResolveVariableSlot(1100000000 + i * 100, -1));
    }
    int32_t* block = g_VariableStore.variableBlocks[0].data();

    std::printf("variable access, ns per operation (%d operations each)\n", kOperations);
    double byId = NanosecondsPerOperation([](int i) {
        VariableId id = 2000000 + i % kVariables;
        SetVariable(id, i);
        return GetVariable(id);
    });
    double bySlot = NanosecondsPerOperation([&](int i) {
        int32_t* c = slots[size_t(i % kVariables)].Cell();
        *c = i;
        return *c;
    });
    double direct = NanosecondsPerOperation([&](int i) {
        int32_t* c = block + i % kVariables;
        *c = i;
        return *c;
    });
    std::printf("  normal variables:  by ID %.2f, bound slot %.2f, raw pointer (reference) %.2f\n", byId, bySlot, direct);

    double dbById = NanosecondsPerOperation([](int i) {
        VariableId id = 1100000000 + (i % kVariables) * 100;
        SetVariable(id, i);
        return GetVariable(id);
    });
    double dbSlot = NanosecondsPerOperation([&](int i) {
        int32_t* c = cells[size_t(i % kVariables)].Cell();
        *c = i;
        return *c;
    });
    double dbDirect = NanosecondsPerOperation([&](int i) {
        int32_t* c = &g_ChangeableDataBase.types[0].rows[size_t(i % kVariables)].numbers[0];
        *c = i;
        return *c;
    });
    std::printf("  changeable cells:  by ID %.2f, bound slot %.2f, raw pointer (reference) %.2f\n", dbById, dbSlot,
                dbDirect);
    return 0;
}
