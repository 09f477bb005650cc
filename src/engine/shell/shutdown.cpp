// Every way out of the program ends here: release what the engine holds,
// store Game.ini, end the library and exit.
#include "core/library.h"
#include "data/text_encoding.h"
#include "engine/shell/archive_mount.h"
#include "engine/shell/debug_screens.h"
#include "engine/shell/debug_window.h"
#include "engine/shell/device_loss_drill.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/game_scene.h"
#include "engine/shell/http_download.h"
#include "engine/shell/midi_bridge.h"
#include "engine/picture/message_window.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/save_manager.h"
#include "engine/shell/shell.h"
#include "engine/shell/sound_manager.h"
#include "font_input/font/font.h"
#include "graphics/draw/mask_screen.h"
#include "graphics/draw/soft_image.h"
#include "graphics/graph/graph_handle.h"
#include <windows.h>

void ReleaseEngineHoldings() {
    FlushPendingSaveWrites();
    DestroyDebugWindow();
    if (MidiAvailable == 1) {
        StopMidiPlayer();
        Sleep(100);
    }
    AbortDownload();
    ReleaseMountedArchives();
    // The text windows hold graphs: they go while the library still runs.
    DestroyTextWindows();
    ReleaseKeptScreens();
    DuZiz::TeardownMaskScreen();
    DuZiz::DeleteAllGraphs();
    DuZiz::DeleteAllSoftImages();
    DuZiz::ReinitializeFontsWithDefault();
    g_SoundLibrary.deleteAll();
}

void ShutDownGame() {
    ReleaseEngineHoldings();
    // The mode in use: SetFrameSkipMode keeps it in both places; before the
    // title step applied it (a failed library start) that is the player's
    // own setting, which must not come back as 0.
    WriteGameIniAtExit(g_GameIni.FrameSkip);
    Sleep(100);
    SetCurrentDirectoryW(Utf8ToWide(ProgramFolderPath).c_str());
    for (const std::wstring& font : PrivateFontList) RemoveFontResourceExW(font.c_str(), FR_PRIVATE, nullptr);
    LibraryEnded = 1;
    DuZiz::LockedTerminateLibrary();
    // The cache let go of the images above; their buffers outlive the library.
    FreeArchiveBuffers();
    ExitProcess(0);
}

int EngineWindowHook(void* window, unsigned message, uintptr_t wparam, intptr_t) {
    if (HandleDeviceLossDrillMessage(message)) return 0;
    if (message == WM_CLOSE) {
        if (LibraryEnded == 0) {
            DestroyWindow(static_cast<HWND>(window));
            ShutDownGame();
        }
    } else if (message == WM_ACTIVATEAPP && wparam == 0) {
        // Another program took the focus: the inactive spell starts here,
        // inside whichever message step sees it first. Without the window's
        // running in the background the game pauses in the next one, which
        // may come before any of the frame's own checks.
        g_EngineState.paused = 1;
        g_EngineState.pauseStart = g_EngineHooks.nowMs();
    } else if (message == WM_SYSCOMMAND) {
        if ((wparam & 0xFFF0) == SC_RESTORE) {
            // A window minimised from the maximised state comes back
            // maximised (a click on its taskbar button restores it): it
            // stays maximised for F4 and F11.
            HWND hwnd = static_cast<HWND>(window);
            WINDOWPLACEMENT placement = {};
            placement.length = sizeof placement;
            const bool backToMaximised = IsIconic(hwnd) && GetWindowPlacement(hwnd, &placement) &&
                                         (placement.flags & WPF_RESTORETOMAXIMIZED);
            WindowMaximized = backToMaximised ? 1 : 0;
        } else if ((wparam & 0xFFF0) == SC_MAXIMIZE) {
            WindowMaximized = 1;
        }
    } else if (message == WM_SIZE) {
        // A window maximised or restored by the window manager (snapped to
        // the top of the display, dragged off it, Win+Up or Win+Down) gets
        // no system command, only its new size. A minimised window keeps
        // the state that it comes back to.
        if (wparam == SIZE_MAXIMIZED) WindowMaximized = 1;
        else if (wparam == SIZE_RESTORED) WindowMaximized = 0;
    }
    return 0;
}
