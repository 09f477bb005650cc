#include "model/model_module.h"

namespace DuZiz {
namespace {
struct ModuleState {
    int modelStarted = 0;
};
ModuleState g_modules;
} // namespace

int MDL_StartUp() {
    g_modules.modelStarted = 1;
    return 0;
}

void MDL_ShutDown() { g_modules.modelStarted = 0; }

int PumpNetworkMessages() { return 1; }

void ShutDownNetwork() {}

intptr_t DispatchSocketEvent(uintptr_t, intptr_t) { return 0; }

} // namespace DuZiz
