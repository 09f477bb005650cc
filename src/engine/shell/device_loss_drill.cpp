/*
 * Lets another process rehearse a lost Direct3D 9 device by window message, once an environment
 * variable has switched the drill on.
 */
#include "engine/shell/device_loss_drill.h"
#include "core/log.h"
#include "graphics/d3d9/d3d9_api.h"
#include <windows.h>

namespace {
UINT g_drillMessage = 0;

void LostDeviceReleased(unsigned long referencesLeft) {
    DuZiz::AddLogLineFormat(L"Device loss drill: the lost device was released, %lu references left", referencesLeft);
}
} // namespace

void UseDeviceLossDrillFromEnvironment() {
    // Without a buffer the call returns the size needed, terminator included, so an empty value
    // still counts as set.
    if (GetEnvironmentVariableW(L"KIVO_DEVICE_LOSS_DRILL", nullptr, 0) == 0) return;
    g_drillMessage = RegisterWindowMessageW(L"KivoDeviceLossDrill");
}

bool HandleDeviceLossDrillMessage(unsigned message) {
    // Zero means not registered; unchecked, WM_NULL (0) would match it.
    if (g_drillMessage == 0 || message != g_drillMessage) return false;
    if (DuZiz::SimulateD3D9DeviceLoss(&LostDeviceReleased) < 0)
        DuZiz::AddLogLine(L"Device loss drill: there is no Direct3D 9 device\n");
    else
        DuZiz::AddLogLine(L"Device loss drill: the device is lost\n");
    return true;
}
