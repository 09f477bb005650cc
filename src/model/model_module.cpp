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


} // namespace DuZiz
