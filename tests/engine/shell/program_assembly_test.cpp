// The program's assembly, entry by entry: after AssembleProgram (the call
// the start-up makes first) no entry of any seam table may still hold its
// do-nothing or constant default, except the entries named below.
#include "engine/shell/program_assembly.h"
#include "core/library_modules.h"
#include "core/window_neighbours.h"
#include "data/archive_file_ops.h"
#include "data/broken_data_file.h"
#include "data/data_report.h"
#include "engine/interpreter/commands_debug_text.h"
#include "engine/interpreter/commands_download.h"
#include "engine/interpreter/commands_picture.h"
#include "engine/interpreter/commands_system.h"
#include "engine/interpreter/interpreter_links.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/map/map_view_graphics.h"
#include "engine/map/move_route.h"
#include "engine/picture/engine_fonts.h"
#include "engine/picture/message_window.h"
#include "engine/picture/picture_graphics.h"
#include "engine/picture/screen_mask.h"
#include "engine/picture/text_expansion.h"
#include "engine/picture/text_layout.h"
#include "engine/picture/text_renderer.h"
#include "engine/shell/debug_window.h"
#include "engine/shell/engine_random.h"
#include "engine/shell/game_scene.h"
#include "engine/shell/http_download_platform.h"
#include "engine/shell/input_state.h"
#include "engine/shell/message_box.h"
#include "engine/shell/scene_modules.h"
#include "engine/shell/sound_manager.h"
#include "engine/shell/system_keys.h"
#include "engine/state/database_files.h"
#include "engine/state/save_file.h"
#include "engine/state/save_manager.h"
#include "engine/state/state_links.h"
#include "engine/state/state_report.h"
#include "font_input/input/text_input.h"
#include "graphics/base_image_neighbours.h"
#include "graphics/d3d9/d3d9_lifecycle.h"
#include "graphics/d3d9/d3d9_shader.h"
#include "graphics/d3d9/d3d9_upload.h"
#include "graphics/gpu/d3d11_hardware.h"
#include "graphics/gpu/d3d11_texture.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/graph/graph_device.h"
#include "graphics/screen_capture.h"
#include "model/live2d_module.h"
#include "model/model_d3d9_buffers.h"
#include "sound_movie/sound_handle.h"
#include "test_support.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

using namespace DuZiz;

namespace {

// Entries whose default is the real function in the program, one a line:
// "Table.entry", and why.
struct Reason {
    // The full key of an entry, spelled exactly as Compare builds it: table label, a dot, field
    // name. The label is the one that Survey passes, which is not always the type name:
    // SoundLibraryCalls is surveyed as "SoundLibrary", ScreenCaptureNeighbourTable as
    // "ScreenCaptureNeighbours", and the single function pointers share the label "Seams". A key
    // that matches no surveyed entry fails the first test.
    const char* entry;
    // Printed nowhere, but the first test demands a non-null, non-empty text here, so an exception
    // cannot be added without saying why it is one.
    const char* why;
};
// The list is checked in both directions: an entry named here must still hold its default after
// AssembleProgram, and an entry not named here (nor in kNotYetWired) must not. Wiring an entry in
// the program therefore means deleting its line, and adding a seam that keeps its default means
// adding one. The order of the lines does not matter, since the test loads them into a set, but a
// repeated line fails.
const Reason kStaysDefault[] = {
    // The library's module table: the core's own entries.
    {"LibraryModules.AddLogLine", "the core's log"},
    {"LibraryModules.AddErrorLogLine", "the core's log"},
    {"LibraryModules.IncreaseLogIndent", "the core's log"},
    {"LibraryModules.DecreaseLogIndent", "the core's log"},
    {"LibraryModules.StartLogFile", "the core's log"},
    {"LibraryModules.EndLogFile", "the core's log"},
    {"LibraryModules.LogSystemInfo", "the core's system information log"},
    {"LibraryModules.InitOnScreenLog", "the core's on-screen log"},
    {"LibraryModules.TermOnScreenLog", "the core's on-screen log"},
    {"LibraryModules.InitCharCodeLayer", "the core's character codes"},
    {"LibraryModules.BuildSineTable", "the core's sine table"},
    {"LibraryModules.SetupCharCodeFromSystem", "the core's character codes"},
    {"LibraryModules.StartMainWindow", "the core's main window"},
    {"LibraryModules.EndMainWindow", "the core's main window"},
    {"LibraryModules.BringMainWindowToFront", "the core's main window"},
    {"LibraryModules.FullScreenCursorUpkeep", "the core's main window"},
    {"LibraryModules.DrainActivationEvents", "the core's main window"},
    {"LibraryModules.UpdateTrackedHeapTime", "the core's tracked memory"},
    {"LibraryModules.DumpTrackedAllocs", "the core's tracked memory"},
    {"LibraryModules.ReleaseTrackedHeaps", "the core's tracked memory"},
    {"LibraryModules.ProcessDeferredHandleDeletes", "the core's handle manager"},
    {"LibraryModules.GetAsyncLoadRequestCount", "the core's asynchronous loading"},
    {"LibraryModules.ProcessMainThreadCalls", "the core's asynchronous loading"},
    // The engine's and the library's tables whose defaults call the real
    // module (the tables let tests put fakes in).
    {"InterpreterLinks.textInputState", "the library's text input, below the interpreter"},
    {"InterpreterLinks.textInputText", "the library's text input, below the interpreter"},
    {"InterpreterLinks.deleteTextInput", "the library's text input, below the interpreter"},
    {"InterpreterLinks.expandText", "the text codes, below the interpreter"},
    {"InterpreterLinks.expandMessageText", "the text codes, below the interpreter"},
    {"InterpreterLinks.expandFileText", "the text codes, below the interpreter"},
    {"InterpreterLinks.readKeyInput", "the interpreter's own key-input wait"},
    {"InterpreterLinks.nowUs", "the engine hooks' clock"},
    {"InterpreterLinks.messageStep", "the engine hooks' message step"},
    {"InterpreterLinks.waitMs", "the engine hooks' wait"},
    {"InterpreterLinks.openTextInput", "the library's text input, below the interpreter"},
    {"InterpreterLinks.mapEventName", "reads the map state's events"},
    {"InterpreterLinks.tilesetImageName", "reads the map state's tileset"},
    {"StateLinks.mouseX", "reads the input state"},
    {"StateLinks.mouseY", "reads the input state"},
    {"StateLinks.padButtonCode", "the input state's key configuration"},
    {"StateLinks.setKeyConfig", "the input state's key configuration"},
    {"StateLinks.keyConfigName", "the input state's key configuration"},
    {"StateLinks.joypadCount", "the library's input"},
    {"StateLinks.joypad1Type", "the library's input"},
    {"StateLinks.joypadDeviceName", "the library's input"},
    {"StateLinks.setEngineFontName", "the engine's font table"},
    {"StateLinks.resetFontHandleCache", "the engine's font table"},
    {"StateLinks.testPlay", "the engine's globals"},
    {"StateLinks.debugWindowOpen", "the engine's globals"},
    {"StateLinks.windowActive", "the library's window"},
    {"StateLinks.fullScreen", "the library's window"},
    {"StateLinks.windowMaximized", "the engine's globals"},
    {"StateLinks.setWindowMode", "the library's window"},
    {"StateLinks.setWindowScaleFromSystemVariable", "the library's window"},
    {"StateLinks.windowScaleX", "the library's window"},
    {"StateLinks.setMouseCursorVisible", "the library's window"},
    {"StateLinks.clipCursor", "the system's cursor clip"},
    {"StateLinks.clientOrigin", "the library's window"},
    {"StateLinks.clipboardText", "the library's clipboard"},
    {"StateLinks.setClipboardText", "the library's clipboard"},
    {"StateLinks.askYesNo", "the engine's message box"},
    {"StateLinks.nowMs", "the library's clock"},
    {"StateLinks.unixTimeNow", "the C library's clock"},
    {"StateLinks.random", "the engine's random numbers"},
    {"StateGraphics.setDrawBlend", "the library's drawing functions; tests replace them"},
    {"StateGraphics.setDrawColorScale", "the library's drawing functions; tests replace them"},
    {"StateGraphics.drawFilledBox", "the library's drawing functions; tests replace them"},
    {"StateGraphics.setDrawTarget", "the library's drawing functions; tests replace them"},
    {"StateGraphics.createRenderTarget", "the library's drawing functions; tests replace them"},
    {"StateGraphics.createEmptyGraph", "the library's drawing functions; tests replace them"},
    {"StateGraphics.loadTransitionGraph", "the library's drawing functions; tests replace them"},
    {"StateGraphics.deleteGraph", "the library's drawing functions; tests replace them"},
    {"StateGraphics.filterHsb", "the library's drawing functions; tests replace them"},
    {"StateGraphics.filterGauss", "the library's drawing functions; tests replace them"},
    {"StateGraphics.drawGraph", "the library's drawing functions; tests replace them"},
    {"StateGraphics.drawGraphWipe", "the library's drawing functions; tests replace them"},
    {"StateGraphics.copyScreenToGraph", "the library's drawing functions; tests replace them"},
    {"StateGraphics.createSoftImage", "the library's drawing functions; tests replace them"},
    {"StateGraphics.captureScreenToSoftImage", "the library's drawing functions; tests replace them"},
    {"StateGraphics.graphFromSoftImage", "the library's drawing functions; tests replace them"},
    {"StateGraphics.removeSoftImage", "the library's drawing functions; tests replace them"},
    {"StateGraphics.softImageToGraph", "the library's drawing functions; tests replace them"},
    {"EngineHooks.nowMs", "the library's clock, message step and presentation; tests replace them"},
    {"EngineHooks.nowUs", "the library's clock, message step and presentation; tests replace them"},
    {"EngineHooks.waitMs", "the library's clock, message step and presentation; tests replace them"},
    {"EngineHooks.messageStep", "the library's clock, message step and presentation; tests replace them"},
    {"EngineHooks.present", "the library's clock, message step and presentation; tests replace them"},
    {"EngineHooks.windowActive", "the library's clock, message step and presentation; tests replace them"},
    {"EngineHooks.isForeground", "the library's clock, message step and presentation; tests replace them"},
    {"EngineHooks.stepFrame", "the library's clock, message step and presentation; tests replace them"},
    {"EngineHooks.systemKeys", "the library's clock, message step and presentation; tests replace them"},
    {"EngineHooks.sleepUntilUs", "the library's clock, message step and presentation; tests replace them"},
    {"SoundLibrary.setLoadDataType", "the library's sound functions; tests replace them"},
    {"SoundLibrary.setIgnoreLoopInfo", "the library's sound functions; tests replace them"},
    {"SoundLibrary.createFromImage", "the library's sound functions; tests replace them"},
    {"SoundLibrary.play", "the library's sound functions; tests replace them"},
    {"SoundLibrary.stop", "the library's sound functions; tests replace them"},
    {"SoundLibrary.isPlaying", "the library's sound functions; tests replace them"},
    {"SoundLibrary.setVolume", "the library's sound functions; tests replace them"},
    {"SoundLibrary.setFrequency", "the library's sound functions; tests replace them"},
    {"SoundLibrary.getFrequency", "the library's sound functions; tests replace them"},
    {"SoundLibrary.setPositionMs", "the library's sound functions; tests replace them"},
    {"SoundLibrary.setLoopStartMs", "the library's sound functions; tests replace them"},
    {"SoundLibrary.setLoopStartSample", "the library's sound functions; tests replace them"},
    {"SoundLibrary.setLoopEndSample", "the library's sound functions; tests replace them"},
    {"SoundLibrary.duplicate", "the library's sound functions; tests replace them"},
    {"SoundLibrary.deleteHandle", "the library's sound functions; tests replace them"},
    {"SoundLibrary.deleteAll", "the library's sound functions; tests replace them"},
    {"SoundLibrary.probeDevice", "the library's sound functions; tests replace them"},
    {"PictureCommandCalls.showRange", "the picture list's functions; tests replace them"},
    {"PictureCommandCalls.showFreeTransformRange", "the picture list's functions; tests replace them"},
    {"PictureCommandCalls.showStringRange", "the picture list's functions; tests replace them"},
    {"PictureCommandCalls.move", "the picture list's functions; tests replace them"},
    {"PictureCommandCalls.moveExtended", "the picture list's functions; tests replace them"},
    {"PictureCommandCalls.erase", "the picture list's functions; tests replace them"},
    {"PictureCommandCalls.rangeEffect", "the picture list's functions; tests replace them"},
    {"PictureCommandCalls.maskClear", "the picture list's functions; tests replace them"},
    {"PictureCommandCalls.maskFill", "the picture list's functions; tests replace them"},
    {"PictureCommandCalls.maskLoadImage", "the picture list's functions; tests replace them"},
    {"DownloadCommandLinks.startDownload", "the download module's functions; tests replace them"},
    {"DownloadCommandLinks.setOrigin", "the download module's functions; tests replace them"},
    {"DownloadCommandLinks.openInBrowser", "the download module's functions; tests replace them"},
    {"RestartLinks.shutDown", "the real shut-down, launch and exit; tests replace them"},
    {"RestartLinks.launch", "the real shut-down, launch and exit; tests replace them"},
    {"RestartLinks.exitProcess", "the real shut-down, launch and exit; tests replace them"},
    {"EngineFontCalls.faceExists", "the library's font functions; tests replace them"},
    {"EngineFontCalls.createFont", "the library's font functions; tests replace them"},
    {"EngineFontCalls.reinitialize", "the library's font functions; tests replace them"},
    {"EngineFontCalls.setDefaultFace", "the library's font functions; tests replace them"},
    {"EngineFontCalls.setDefaultSize", "the library's font functions; tests replace them"},
    {"EngineFontCalls.setDefaultThickness", "the library's font functions; tests replace them"},
    {"EngineFontCalls.setDefaultType", "the library's font functions; tests replace them"},
    {"EngineFontCalls.setCacheCount170", "the library's font functions; tests replace them"},
    {"EngineFontCalls.findFiles", "the library's font functions; tests replace them"},
    {"ScreenMaskCalls.setup", "the library's mask screen; tests replace it"},
    {"ScreenMaskCalls.teardown", "the library's mask screen; tests replace it"},
    {"ScreenMaskCalls.deleteAll", "the library's mask screen; tests replace it"},
    {"ScreenMaskCalls.load", "the library's mask screen; tests replace it"},
    {"ScreenMaskCalls.size", "the library's mask screen; tests replace it"},
    {"ScreenMaskCalls.draw", "the library's mask screen; tests replace it"},
    {"ScreenMaskCalls.fill", "the library's mask screen; tests replace it"},
    {"ScreenMaskCalls.enable", "the library's mask screen; tests replace it"},
    {"ScreenMaskCalls.remove", "the library's mask screen; tests replace it"},
    {"SceneModules.loadMap", "the scene's module, called directly"},
    {"SceneModules.updateMap", "the scene's module, called directly"},
    {"SceneModules.runMainInterpreter", "the scene's module, called directly"},
    {"SceneModules.runParallelCommonEvents", "the scene's module, called directly"},
    {"SceneModules.reloadCommonEvents", "the scene's module, called directly"},
    {"SceneModules.updatePlayer", "the scene's module, called directly"},
    {"SceneModules.placePlayer", "the scene's module, called directly"},
    {"SceneModules.gatherFollowers", "the scene's module, called directly"},
    {"SceneModules.gatherDrawCharacters", "the scene's module, called directly"},
    {"SceneModules.drawCharacterSprite", "the scene's module, called directly"},
    {"SceneModules.refreshChipFlags", "the scene's module, called directly"},
    {"SceneModules.resetPlayerMoveState", "the scene's module, called directly"},
    {"SceneModules.closeWindows", "the scene's module, called directly"},
    {"SceneModules.captureMapScreen", "the scene's module, called directly"},
    {"SceneModules.reloadImagesOfFile", "the scene's module, called directly"},
    {"SceneModules.disableMaskScreen", "the scene's module, called directly"},
    {"SceneModules.updatePanoramaAndFog", "the scene's module, called directly"},
    {"SceneModules.drawPanorama", "the scene's module, called directly"},
    {"SceneModules.firstTilePassHides", "the scene's module, called directly"},
    {"SceneModules.drawFog", "the scene's module, called directly"},
    {"SceneModules.drawTileLayers", "the scene's module, called directly"},
    {"SceneModules.updateChoiceWindow", "the scene's module, called directly"},
    {"SceneModules.updateMessageWindow", "the scene's module, called directly"},
    {"SceneModules.updatePictures", "the scene's module, called directly"},
    {"SceneModules.drawPictureBand", "the scene's module, called directly"},
    {"SceneModules.drawMessageWindow", "the scene's module, called directly"},
    {"SceneModules.drawChoiceWindow", "the scene's module, called directly"},
    {"SceneModules.drawTextInputBoxes", "the scene's module, called directly"},
    {"SceneModules.releaseCachedGraphics", "the scene's module, called directly"},
    {"SceneModules.resetWindows", "the scene's module, called directly"},
    {"SceneModules.updateSound", "the scene's module, called directly"},
    {"SceneModules.releaseIdleSounds", "the scene's module, called directly"},
    {"SceneModules.playMapBgmAndBgs", "the scene's module, called directly"},
    {"SceneModules.replaySoundsAfterReload", "the scene's module, called directly"},
    {"SceneModules.updateTransition", "the scene's module, called directly"},
    {"SceneModules.updateScreenTone", "the scene's module, called directly"},
    {"SceneModules.drawScreenTone", "the scene's module, called directly"},
    {"SceneModules.drawScreenTransition", "the scene's module, called directly"},
    {"SceneModules.drawScreenEffect", "the scene's module, called directly"},
    {"SceneModules.pollDownload", "the scene's module, called directly"},
    {"SceneModules.flushSaveWrites", "the scene's module, called directly"},
    {"SceneModules.drawInfoLine", "the scene's module, called directly"},
    {"SceneModules.clearDrawTarget", "the scene's module, called directly"},
    {"SceneModules.setDrawColorScale", "the scene's module, called directly"},
    {"SceneModules.setTextureFilter", "the scene's module, called directly"},
    {"SceneModules.setDrawBlend", "the scene's module, called directly"},
    {"SceneModules.drawBox", "the scene's module, called directly"},
    {"SceneModules.drawCapturedScreen", "the scene's module, called directly"},
    {"InputDevices.getAllKeyStates", "the library's input; tests replace it"},
    {"InputDevices.padInputBits", "the library's input; tests replace it"},
    {"InputDevices.padDirectInput", "the library's input; tests replace it"},
    {"InputDevices.padXInput", "the library's input; tests replace it"},
    {"InputDevices.padType", "the library's input; tests replace it"},
    {"InputDevices.setPadDeadZone", "the library's input; tests replace it"},
    {"InputDevices.mousePosition", "the library's input; tests replace it"},
    {"InputDevices.mouseButtons", "the library's input; tests replace it"},
    {"InputDevices.mouseWheel", "the library's input; tests replace it"},
    {"InputDevices.setCursorVisible", "the library's input; tests replace it"},
    {"SystemKeyPlatform.displaySize", "the system's display, window, key and clock; tests replace them"},
    {"SystemKeyPlatform.restoreWindow", "the system's display, window, key and clock; tests replace them"},
    {"SystemKeyPlatform.maximiseWindow", "the system's display, window, key and clock; tests replace them"},
    {"SystemKeyPlatform.printScreenDown", "the system's display, window, key and clock; tests replace them"},
    {"SystemKeyPlatform.localTime", "the system's display, window, key and clock; tests replace them"},
    {"TextInputDrawOps.defaultFont", "the library's own font drawing; tests replace it"},
    {"TextInputDrawOps.fontSize", "the library's own font drawing; tests replace it"},
    {"TextInputDrawOps.wideWidth", "the library's own font drawing; tests replace it"},
    {"TextInputDrawOps.drawWide", "the library's own font drawing; tests replace it"},
    {"TextInputDrawOps.fillBox", "the library's own font drawing; tests replace it"},
    {"TextInputDrawOps.outlineBox", "the library's own font drawing; tests replace it"},
    {"TextInputDrawOps.getClipRect", "the library's own font drawing; tests replace it"},
    {"TextInputDrawOps.setClipRect", "the library's own font drawing; tests replace it"},
    {"TextInputDrawOps.packColor", "the library's own font drawing; tests replace it"},
    {"MapViewGraphics.loadGraphic", "the graphic cache and the library's drawing; tests replace them"},
    {"MapViewGraphics.findGraphic", "the graphic cache and the library's drawing; tests replace them"},
    {"MapViewGraphics.graphicEntry", "the graphic cache and the library's drawing; tests replace them"},
    {"MapViewGraphics.graphicCount", "the graphic cache and the library's drawing; tests replace them"},
    {"MapViewGraphics.maskInUse", "the graphic cache and the library's drawing; tests replace them"},
    {"MapViewGraphics.setMaskEnabled", "the graphic cache and the library's drawing; tests replace them"},
    {"MapViewGraphics.querySize", "the graphic cache and the library's drawing; tests replace them"},
    {"MapViewGraphics.createSubGraph", "the graphic cache and the library's drawing; tests replace them"},
    {"MapViewGraphics.deleteGraph", "the graphic cache and the library's drawing; tests replace them"},
    {"MapViewGraphics.drawAt", "the graphic cache and the library's drawing; tests replace them"},
    {"MapViewGraphics.drawStretched", "the graphic cache and the library's drawing; tests replace them"},
    {"MapViewGraphics.drawStretchedFloat", "the graphic cache and the library's drawing; tests replace them"},
    {"MapViewGraphics.drawRect", "the graphic cache and the library's drawing; tests replace them"},
    {"MapViewGraphics.setDrawBlend", "the graphic cache and the library's drawing; tests replace them"},
    {"MapViewGraphics.getDrawBlend", "the graphic cache and the library's drawing; tests replace them"},
    {"MapViewGraphics.drawArea", "the graphic cache and the library's drawing; tests replace them"},
    {"MapViewGraphics.setDrawColorScale", "the graphic cache and the library's drawing; tests replace them"},
    {"MapViewGraphics.restoreToneBrightness", "the graphic cache and the library's drawing; tests replace them"},
    {"MapViewGraphics.drawCoverage", "the graphic cache and the library's drawing; tests replace them"},
    {"MapViewGraphics.pixelStamp", "the graphic cache and the library's drawing; tests replace them"},
    {"MapViewGraphics.keepDrawArea", "the graphic cache and the library's drawing; tests replace them"},
    {"MapViewGraphics.putBackDrawArea", "the graphic cache and the library's drawing; tests replace them"},
    {"PictureGraphics.openFile", "the library's file, graph and movie functions; tests replace them"},
    {"PictureGraphics.fileSize", "the library's file, graph and movie functions; tests replace them"},
    {"PictureGraphics.readFile", "the library's file, graph and movie functions; tests replace them"},
    {"PictureGraphics.closeHandle", "the library's file, graph and movie functions; tests replace them"},
    {"PictureGraphics.graphFromMemory", "the library's file, graph and movie functions; tests replace them"},
    {"PictureGraphics.loadGraph", "the library's file, graph and movie functions; tests replace them"},
    {"PictureGraphics.reloadGraph", "the library's file, graph and movie functions; tests replace them"},
    {"PictureGraphics.graphFromSoftImage", "the library's file, graph and movie functions; tests replace them"},
    {"PictureGraphics.createRenderTarget", "the library's file, graph and movie functions; tests replace them"},
    {"PictureGraphics.createSubGraph", "the library's file, graph and movie functions; tests replace them"},
    {"PictureGraphics.graphSize", "the library's file, graph and movie functions; tests replace them"},
    {"PictureGraphics.graphHandleCount", "the library's file, graph and movie functions; tests replace them"},
    {"PictureGraphics.filterGraph", "the library's file, graph and movie functions; tests replace them"},
    {"PictureGraphics.getDrawTarget", "the library's file, graph and movie functions; tests replace them"},
    {"PictureGraphics.setDrawTarget", "the library's file, graph and movie functions; tests replace them"},
    {"PictureGraphics.setDrawBlend", "the library's file, graph and movie functions; tests replace them"},
    {"PictureGraphics.setDrawColorScale", "the library's file, graph and movie functions; tests replace them"},
    {"PictureGraphics.drawGraphAt", "the library's file, graph and movie functions; tests replace them"},
    {"PictureGraphics.playMovie", "the library's file, graph and movie functions; tests replace them"},
    {"PictureGraphics.pauseMovie", "the library's file, graph and movie functions; tests replace them"},
    {"PictureGraphics.seekMovie", "the library's file, graph and movie functions; tests replace them"},
    {"PictureGraphics.setMovieSpeed", "the library's file, graph and movie functions; tests replace them"},
    {"PictureGraphics.setMovieVolume", "the library's file, graph and movie functions; tests replace them"},
    {"PictureGraphics.movieState", "the library's file, graph and movie functions; tests replace them"},
    {"PictureGraphics.moviePosition", "the library's file, graph and movie functions; tests replace them"},
    {"PictureGraphics.movieTotalFrames", "the library's file, graph and movie functions; tests replace them"},
    {"PictureGraphics.movieFrameTime", "the library's file, graph and movie functions; tests replace them"},
    {"SaveFileIo.createFile", "the real file functions; tests replace them"},
    {"SaveFileIo.writeBytes", "the real file functions; tests replace them"},
    {"SaveFileIo.closeFile", "the real file functions; tests replace them"},
    {"SaveFileIo.replaceFile", "the real file functions; tests replace them"},
    {"SaveFileIo.removeFile", "the real file functions; tests replace them"},
    {"SaveFileIo.renameFile", "the real file functions; tests replace them"},
    {"SaveFileIo.freeBytes", "the real file functions; tests replace them"},
    {"SaveFileIo.readFile", "the real file functions; tests replace them"},
    {"SaveManagerLinks.gameFolder", "the program folder, game title and clock; tests replace them"},
    {"SaveManagerLinks.gameTitle", "the program folder, game title and clock; tests replace them"},
    {"SaveManagerLinks.secondStamp", "the program folder, game title and clock; tests replace them"},
    {"BrokenDataFileServices.rename", "the real rename, report and exit; tests replace them"},
    {"BrokenDataFileServices.report", "the real rename, report and exit; tests replace them"},
    {"BrokenDataFileServices.endProgram", "the real rename, report and exit; tests replace them"},
    {"ScreenCaptureNeighbours.LockDrawTargetToBaseImage", "the graph handles put theirs in when they start (InitializeGraphHandles)"},
    {"ScreenCaptureNeighbours.UnlockDrawTarget", "the graph handles put theirs in when they start (InitializeGraphHandles)"},
    {"ScreenCaptureNeighbours.IsGraphLive", "the graph handles put theirs in when they start (InitializeGraphHandles)"},
    {"ScreenCaptureNeighbours.WaitGraphLoad", "the graph handles put theirs in when they start (InitializeGraphHandles)"},
    {"ScreenCaptureNeighbours.GetGraphSize", "the graph handles put theirs in when they start (InitializeGraphHandles)"},
    {"ScreenCaptureNeighbours.LockGraphToBaseImage", "the graph handles put theirs in when they start (InitializeGraphHandles)"},
    {"ScreenCaptureNeighbours.UnlockGraph", "the graph handles put theirs in when they start (InitializeGraphHandles)"},
    {"BaseImageNeighbours.CreateWicFactory", "the imaging component and block decoder beside the base images"},
    {"BaseImageNeighbours.ReleaseWicFactory", "the imaging component and block decoder beside the base images"},
    {"BaseImageNeighbours.DecompressBaseImage", "the imaging component and block decoder beside the base images"},
    {"ArchiveFileOps.open", "the plain file functions; tests replace them"},
    {"ArchiveFileOps.close", "the plain file functions; tests replace them"},
    {"ArchiveFileOps.size", "the plain file functions; tests replace them"},
    {"ArchiveFileOps.readAt", "the plain file functions; tests replace them"},
    {"ArchiveFileOps.openThreaded", "the plain file functions; tests replace them"},
    {"ArchiveFileOps.startRead", "the plain file functions; tests replace them"},
    {"ArchiveFileOps.idle", "the plain file functions; tests replace them"},
    {"ModelD3D9BufferOps.CreateVertexBuffer", "the back end's buffer wrappers; tests replace them"},
    {"ModelD3D9BufferOps.CreateIndexBuffer", "the back end's buffer wrappers; tests replace them"},
    {"ModelD3D9BufferOps.Lock", "the back end's buffer wrappers; tests replace them"},
    {"ModelD3D9BufferOps.Unlock", "the back end's buffer wrappers; tests replace them"},
    {"ModelD3D9BufferOps.Release", "the back end's buffer wrappers; tests replace them"},
    {"BackEndD3D11.CheckDeviceLost", "called for Direct3D 9 only: Direct3D 11 reports a lost device at presentation"},
    {"BackEndD3D11.ReleaseIdleUploads", "called for Direct3D 9 only: its upload pool"},
    {"BackEndD3D11.SetDialogBoxMode", "Direct3D 9's dialog-box mode; nothing on Direct3D 11"},
    {"BackEndD3D11.UpdateDeviceRenderTargetFlags", "Direct3D 9's alpha-target switch; nothing on Direct3D 11"},
    {"BackEndD3D11.ResetDeviceDepthBuffer", "does nothing on Direct3D 11"},
    {"BackEndD3D11.CopyGraphSurfaceToRenderTarget", "does nothing on Direct3D 11"},
    {"BackEndD3D11.ReleaseDeviceUploadPools", "does nothing on Direct3D 11"},
    {"BackEndD3D11.ApplyDeviceShadowMapState", "does nothing on Direct3D 11"},
    {"Seams.ChoiceWindowSound", "plays the system sound; tests replace it"},
    {"Seams.g_DebugMessageBox", "the system's message box; tests replace it"},
    {"Seams.g_DebugLogOpener", "the shell's open; tests replace it"},
    {"Seams.g_D3D9UploadClock", "the library's clock; tests replace it"},
    {"Seams.g_D3D9ShaderFileLookup", "the base shader archive; tests replace it"},
    {"Seams.g_D3D9ShaderSourceOpen", "the built-in shader sources; tests replace it"},
    {"Seams.g_CloseStreamDecoder", "the stream decoders' close; tests replace it"},
    {"Seams.MessageBoxRoutine", "none: the system's message box; tests put a file in its place"},
    {"Seams.StateErrorRoutine", "none: the engine's error report; tests replace it"},
    {"Seams.DatabaseReload", "reads the databases again; tests replace it"},
    {"Seams.DatabaseFatalRoutine", "ends the program; tests replace it"},
    {"Seams.TickSource", "the system's tick count; tests replace it"},
};

// Entries the program does not wire yet, one a line: "Table.entry".
const std::vector<const char*> kNotYetWired = {
};

// ---------------------------------------------------------------------------
// The tables. Every table is a plain run of function pointers; its entry
// names are listed in declaration order, and the size check fails when an
// entry is added or removed without the list.

using Slot = void (*)();

// Pastes the type name into an array name, so SEAM_FIELDS(PlayerInput, ...) defines
// kPlayerInputFields, which Survey hands to Compare. The assertion compares sizes alone:
// DownloadCommandLinks with three names must be 24 bytes with 8-byte pointers. Two swapped names
// keep the size and still compile, yet Compare would then report one entry under the other's name,
// so the names have to follow the declaration order. The macro leaves off the last semicolon,
// which each use supplies.
#define SEAM_FIELDS(Type, ...)                                                                         \
    const char* const k##Type##Fields[] = {__VA_ARGS__};                                             \
    static_assert(sizeof(Type) == std::size(k##Type##Fields) * sizeof(Slot), #Type " changed: update its entry list")

// Thirteen of these 27 names are in kStaysDefault, mostly text input, text expansion and timing.
// The other fourteen, such as eventCount, refreshEvents, setWindowTitle and soundLengthMs, have to
// be replaced by AssembleProgram or the first test fails.
SEAM_FIELDS(InterpreterLinks, "eventCount", "eventAt", "findEventIndex", "partyMember", "refreshRequested",
            "requestRefresh", "refreshEvents", "scrolling", "escapePressed", "simulatedEnter", "textInputState",
            "textInputText", "deleteTextInput", "expandText", "expandMessageText", "expandFileText", "readKeyInput", "nowUs", "setWindowTitle",
            "messageStep", "waitMs", "openTextInput", "mapEventName", "pictureFileName", "tilesetImageName",
            "characterGraphicText", "soundLengthMs");
// The entries that reach up into the map, the events, the sound and the downloads (currentMapId to
// setBgmFrequency, mouseWord, setMousePosition, downloadWord, abortDownload) and
// hardwareAccelerated are not in kStaysDefault, so the assembly must supply them. The rest keep
// their defaults.
SEAM_FIELDS(StateLinks, "currentMapId", "mapEvent", "refreshEventPage", "partyMember", "playerMoving", "eventRunning",
            "mapScroll", "setMapScroll", "changePanoramaImage", "changeFogImage", "jumpVolume", "applyMasterVolume",
            "bgmTempo", "setBgmTempo", "bgmFrequency", "setBgmFrequency", "mouseX", "mouseY", "mouseWord",
            "setMousePosition", "padButtonCode", "setKeyConfig", "keyConfigName", "joypadCount", "joypad1Type",
            "joypadDeviceName", "downloadWord", "abortDownload", "setEngineFontName", "resetFontHandleCache",
            "testPlay", "debugWindowOpen", "windowActive", "fullScreen", "windowMaximized", "setWindowMode",
            "setWindowScaleFromSystemVariable", "windowScaleX", "setMouseCursorVisible", "clipCursor", "clientOrigin",
            "clipboardText", "setClipboardText", "askYesNo", "nowMs", "unixTimeNow", "random", "hardwareAccelerated");
SEAM_FIELDS(StateGraphics, "setDrawBlend", "setDrawColorScale", "drawFilledBox", "setDrawTarget", "createRenderTarget",
            "createEmptyGraph", "loadTransitionGraph", "deleteGraph", "filterHsb", "filterGauss", "drawGraph", "drawGraphWipe",
            "copyScreenToGraph", "createSoftImage", "captureScreenToSoftImage", "graphFromSoftImage",
            "removeSoftImage", "softImageToGraph");
// None of these five names is in kStaysDefault, so the assembly has to replace the whole table. A
// hook added here needs either wiring in AssembleProgram or a line with a reason in that list.
SEAM_FIELDS(MapStateHooks, "resetCommandCounter", "refreshEventPage", "updateEvent", "loadAborted", "wholeTileSteps");
SEAM_FIELDS(EngineHooks, "nowMs", "nowUs", "waitMs", "messageStep", "present", "windowActive", "isForeground",
            "stepFrame", "systemKeys", "sleepUntilUs");
// The array is named after the type, kSoundLibraryCallsFields, while Survey labels the table
// "SoundLibrary". Keys in kStaysDefault have to use the label.
SEAM_FIELDS(SoundLibraryCalls, "setLoadDataType", "setIgnoreLoopInfo", "createFromImage", "play", "stop", "isPlaying",
            "setVolume", "setFrequency", "getFrequency", "setPositionMs", "setLoopStartMs", "setLoopStartSample",
            "setLoopEndSample", "duplicate", "deleteHandle", "deleteAll", "probeDevice");
SEAM_FIELDS(PictureCommandCalls, "showRange", "showFreeTransformRange", "showStringRange", "move", "moveExtended",
            "erase", "rangeEffect", "maskClear", "maskFill", "maskLoadImage");
SEAM_FIELDS(DownloadCommandLinks, "startDownload", "setOrigin", "openInBrowser");
SEAM_FIELDS(RestartLinks, "shutDown", "launch", "exitProcess");
SEAM_FIELDS(EngineFontCalls, "faceExists", "createFont", "reinitialize", "setDefaultFace", "setDefaultSize",
            "setDefaultThickness", "setDefaultType", "setCacheCount170", "findFiles");
SEAM_FIELDS(ScreenMaskCalls, "setup", "teardown", "deleteAll", "load", "size", "draw", "fill", "enable", "remove");
// Every name here also has a line in kStaysDefault, because the scene's defaults already call the
// real modules. The two lists are in different orders. That is harmless, since this one is read by
// position and the other is looked up by name.
SEAM_FIELDS(SceneModules, "loadMap", "updateMap", "runMainInterpreter", "runParallelCommonEvents",
            "reloadCommonEvents", "updatePlayer", "placePlayer", "resetPlayerMoveState", "gatherFollowers",
            "gatherDrawCharacters", "drawCharacterSprite", "updatePanoramaAndFog", "drawPanorama", "firstTilePassHides", "drawFog",
            "drawTileLayers", "refreshChipFlags", "updateChoiceWindow", "updateMessageWindow", "updatePictures", "drawPictureBand",
            "drawMessageWindow", "drawChoiceWindow", "drawTextInputBoxes", "releaseCachedGraphics", "closeWindows", "resetWindows",
            "updateSound", "releaseIdleSounds", "playMapBgmAndBgs", "replaySoundsAfterReload", "updateTransition",
            "updateScreenTone", "drawScreenTone", "drawScreenTransition", "drawScreenEffect", "captureMapScreen", "reloadImagesOfFile", "disableMaskScreen", "pollDownload",
            "flushSaveWrites", "drawInfoLine", "clearDrawTarget", "setDrawColorScale", "setTextureFilter",
            "setDrawBlend", "drawBox", "drawCapturedScreen");
SEAM_FIELDS(InputDevices, "getAllKeyStates", "padInputBits", "padDirectInput", "padXInput", "padType",
            "setPadDeadZone", "mousePosition", "mouseButtons", "mouseWheel", "setCursorVisible");
SEAM_FIELDS(SystemKeyPlatform, "displaySize", "restoreWindow", "maximiseWindow", "printScreenDown", "localTime");
SEAM_FIELDS(TextInputDrawOps, "defaultFont", "fontSize", "wideWidth", "drawWide", "fillBox", "outlineBox",
            "getClipRect", "setClipRect", "packColor");
// All five entries must be supplied by the assembly, as none of them appears in kStaysDefault.
SEAM_FIELDS(PlayerInput, "heldDirection8", "heldDirection4", "confirmPressed", "directionUsable", "confirmUsable");
SEAM_FIELDS(MapViewGraphics, "loadGraphic", "findGraphic", "graphicEntry", "graphicCount", "maskInUse",
            "setMaskEnabled", "querySize", "createSubGraph", "deleteGraph", "drawAt", "drawStretched",
            "drawStretchedFloat", "drawRect", "setDrawBlend", "getDrawBlend", "drawArea", "setDrawColorScale",
            "restoreToneBrightness", "drawCoverage", "pixelStamp", "keepDrawArea", "putBackDrawArea");
SEAM_FIELDS(PictureGraphics, "openFile", "fileSize", "readFile", "closeHandle", "graphFromMemory", "loadGraph",
            "reloadGraph", "graphFromSoftImage", "createRenderTarget", "createSubGraph", "graphSize",
            "graphHandleCount", "filterGraph", "getDrawTarget", "setDrawTarget", "setDrawBlend", "setDrawColorScale",
            "drawGraphAt", "playMovie", "pauseMovie", "seekMovie", "setMovieSpeed", "setMovieVolume", "movieState",
            "moviePosition", "movieTotalFrames", "movieFrameTime");
SEAM_FIELDS(SaveFileIo, "createFile", "writeBytes", "closeFile", "replaceFile", "removeFile", "renameFile",
            "freeBytes", "readFile");
SEAM_FIELDS(SaveManagerLinks, "gameFolder", "gameTitle", "secondStamp");
// The defaults for this table come from FallbackDataReportRoutines, and no entry is excused in
// kStaysDefault, so the assembly has to install all six routines.
SEAM_FIELDS(DataReportRoutines, "localize", "localizeWide", "reportError", "reportDataFileError", "eventLocationText",
            "showMessageBox");
SEAM_FIELDS(BrokenDataFileServices, "rename", "report", "endProgram");
// A table with a single entry still goes through the macro, so that a second entry added to the
// type stops the build until it is named here and thereby surveyed.
SEAM_FIELDS(Live2DGraphicsLink, "GetGraphicsApiType");
SEAM_FIELDS(WindowDisplayLink, "QueryChosenDisplay");
// These names are used twice in Survey, once with the label "GraphDeviceD3D11" and once with
// "GraphDeviceD3D9", because each back end fills the same dispatch table with its own functions.
// An entry added here must be filled by both.
SEAM_FIELDS(GraphDeviceTable, "CreateImageTextures", "ReleaseImageTextures", "ReleaseWorkTextures",
            "QueryTransferConversion", "TransferBaseImage", "ClearGraph", "CopyDrawTargetRect");
// Seven of the eight entries are excused in kStaysDefault, since the graph handles fill them when
// they start. GetGameScreenSize is the one the assembly itself has to provide.
SEAM_FIELDS(ScreenCaptureNeighbourTable, "LockDrawTargetToBaseImage", "UnlockDrawTarget", "IsGraphLive",
            "WaitGraphLoad", "GetGraphSize", "LockGraphToBaseImage", "UnlockGraph", "GetGameScreenSize");
SEAM_FIELDS(BaseImageNeighbourTable, "CreateWicFactory", "ReleaseWicFactory", "DecompressBaseImage");
// These are Windows functions held as pointers. Survey compares them with an empty table after
// binding, so a name that could not be bound shows up as an entry left at its default.
SEAM_FIELDS(DownloadPlatform, "InternetOpenA", "InternetCrackUrlA", "InternetConnectA", "HttpOpenRequestA",
            "HttpSendRequestA", "HttpQueryInfoA", "InternetReadFile", "InternetCloseHandle", "ShellExecuteA");
// This table and the next are installed by pointer and not by value, so AllSeams keeps their
// addresses, and Survey compares what those addresses point to.
SEAM_FIELDS(ArchiveFileOps, "open", "close", "size", "readAt", "openThreaded", "startRead", "idle");
SEAM_FIELDS(ModelD3D9BufferOps, "CreateVertexBuffer", "CreateIndexBuffer", "Lock", "Unlock", "Release");
#undef SEAM_FIELDS

// The text renderer: its entries, then six numbers (spacings, sampling,
// smoothing, scale) that are settings, not entries.
const char* const kTextRendererFields[] = {"glyphWidth", "drawGlyph", "glyphCacheable", "icon", "drawImage",
                                           "loadImage", "imageSize", "subImage", "deleteImage", "frameCounter",
                                           "packColour", "setSampling", "ensureFont"};
// Thirteen pointers and six four-byte numbers make 13 * 8 + 24 = 128 bytes with 8-byte pointers
// and 13 * 4 + 24 = 76 with 4-byte ones, without padding in either case. Compare starts at the
// first byte and stops after thirteen slots, so the pointers must stay in front of the numbers in
// the struct. Otherwise a number would be read as part of a function address.
static_assert(sizeof(TextRenderer) == std::size(kTextRendererFields) * sizeof(Slot) + 6 * sizeof(int),
              "TextRenderer changed: update its entry list");

// The names are produced from the module list itself: each LIBRARY_MODULE line becomes its first
// argument as a string and the parameter list is dropped. A module added to the list is therefore
// surveyed without an edit here, and it needs either a wired routine or a line in kStaysDefault.
const char* const kLibraryModuleFields[] = {
#define LIBRARY_MODULE(name, params) #name,
#include "core/library_module_list.h"
#undef LIBRARY_MODULE
};
// Ties the generated names to the struct: the table must have exactly one pointer per line of the
// list and no other member, because Compare walks it as an unbroken run of slots from offset zero.
static_assert(sizeof(LibraryModuleTable) == std::size(kLibraryModuleFields) * sizeof(Slot));

// Both kinds of line in the operation list expand to a bare name, since either kind takes one slot
// in GraphicsBackEnd. Their order in the list has to be the order of the members, as names are
// matched to slots by position.
const char* const kBackEndFields[] = {
#define DEVICE_SLOT(name, params, args) #name,
#define DEVICE_OP(name, params, args) #name,
#include "graphics/gpu/device_op_list.h"
#undef DEVICE_SLOT
#undef DEVICE_OP
};
// Unlike the other tables, this one begins with a name string, which accounts for the extra
// sizeof(const char*). CompareBackEnd passes the same amount as its offset, so a further member in
// front of the slots would need both places changed.
static_assert(sizeof(GraphicsBackEnd) == sizeof(const char*) + std::size(kBackEndFields) * sizeof(Slot));

// Single seams (one function pointer each) and their defaults.
template <class F> Slot AsSlot(F f) {
    // Copies the bits of a function pointer of whatever signature into the common Slot type, so
    // that pointers with different signatures can sit in one vector and be compared with ==. The
    // result is for comparing and for converting back with As or AsRoutine; calling through a Slot
    // would use the wrong signature. The assertion rejects anything that is not exactly as wide as
    // one pointer, for which the memcpy would lose bytes or read too many.
    static_assert(sizeof(F) == sizeof(Slot));
    Slot s;
    std::memcpy(&s, &f, sizeof s);
    return s;
}
// A setter-only seam: its current routine (set and put back).
template <class F> F Current(F (*set)(F)) {
    // There is no getter, so the value is read by exchange: installing a null routine returns the
    // one that was there, and the next call puts it back. This relies on the setter returning what
    // was installed before. Between the two calls the seam does not hold its real routine, so
    // nothing may call through it meanwhile.
    F now = set(F{});
    set(now);
    return now;
}

// One function pointer that does not live in a table, stored without its signature. The name does
// double duty: Survey puts "Seams." in front of it to form the key, and Restore and
// ResetToDefaults compare it to find out which global or setter, and which pointer type, the value
// belongs to.
struct SingleSeam {
    const char* name;
    Slot value;
};
// Reads all single seams as they are now. The order is part of the contract, because Survey pairs
// element i of a fresh call with element i of the start-up copy. A new seam needs a line here, a
// branch in SeamsRestored::Restore, and either a line in kStaysDefault or, if the assembly wires
// it, a branch in ResetToDefaults. Building the vector is not a pure read: the setter-only seams
// are exchanged and put back by Current.
std::vector<SingleSeam> SingleSeams() {
    // The first eight are plain global pointers and are read directly. The remaining eight are
    // reachable through a setter alone, hence Current.
    return {
        {"g_RouteSoundEffect", AsSlot(g_RouteSoundEffect)},
        {"ChoiceWindowSound", AsSlot(ChoiceWindowSound)},
        {"g_DebugMessageBox", AsSlot(g_DebugMessageBox)},
        {"g_DebugLogOpener", AsSlot(g_DebugLogOpener)},
        {"g_D3D9UploadClock", AsSlot(g_D3D9UploadClock)},
        {"g_D3D9ShaderFileLookup", AsSlot(g_D3D9ShaderFileLookup)},
        {"g_D3D9ShaderSourceOpen", AsSlot(g_D3D9ShaderSourceOpen)},
        {"g_CloseStreamDecoder", AsSlot(g_CloseStreamDecoder)},
        {"MessageBoxRoutine", AsSlot(Current(&SetMessageBoxRoutine))},
        {"StateErrorRoutine", AsSlot(Current(&SetStateErrorRoutine))},
        {"KeyReplayWriter", AsSlot(Current(&SetKeyReplayWriter))},
        {"OldTextTagConverter", AsSlot(Current(&SetOldSaveTextTagConverter))},
        {"DatabaseReload", AsSlot(Current(&SetLiveLoadDatabaseReload))},
        {"DatabaseFatalRoutine", AsSlot(Current(&SetDatabaseFatalRoutine))},
        {"TickSource", AsSlot(Current(&SetRandomTickSource))},
        {"PictureTextLookup", AsSlot(Current(&SetPictureTextLookup))},
    };
}

// Every table the test reads, copied whole, so that the assembly's writes
// can be put back for the other tests of this binary.
struct AllSeams {
    // The default member initialisers are what takes the copy: merely creating an AllSeams object
    // captures every live table at that moment. Both users depend on this, Pristine for the state
    // at start-up and SeamsRestored for the state when a test begins. A table added here also
    // needs its line in the destructor of SeamsRestored, or the test's changes to it would leak
    // into later tests.
    LibraryModuleTable libraryModules = LibraryModules;
    InterpreterLinks interpreterLinks = g_InterpreterLinks;
    StateLinks stateLinks = g_StateLinks;
    StateGraphics stateGraphics = g_StateGraphics;
    MapStateHooks mapStateHooks = g_MapStateHooks;
    EngineHooks engineHooks = g_EngineHooks;
    SoundLibraryCalls soundLibrary = g_SoundLibrary;
    PictureCommandCalls pictureCommandCalls = g_PictureCommandCalls;
    DownloadCommandLinks downloadCommandLinks = g_DownloadCommandLinks;
    RestartLinks restartLinks = g_RestartLinks;
    EngineFontCalls engineFontCalls = g_EngineFontCalls;
    ScreenMaskCalls screenMaskCalls = g_ScreenMaskCalls;
    SceneModules sceneModules = g_SceneModules;
    InputDevices inputDevices = g_InputDevices;
    SystemKeyPlatform systemKeyPlatform = g_SystemKeyPlatform;
    TextInputDrawOps textInputDrawOps = g_TextInputDrawOps;
    PlayerInput playerInput = g_PlayerInput;
    MapViewGraphics mapViewGraphics = g_MapViewGraphics;
    PictureGraphics pictureGraphics = g_PictureGraphics;
    // No global is used for this table, so it goes through the static Current below, which briefly
    // installs an empty table and then puts the real one back.
    SaveFileIo saveFileIo = Current(SetSaveFileIo);
    // This table and the data report routines have a function that returns the current value, so
    // they can be read without the exchange that their setter-only neighbours need.
    SaveManagerLinks saveManagerLinks = CurrentSaveManagerLinks();
    DataReportRoutines dataReport = CurrentDataReportRoutines();
    BrokenDataFileServices brokenDataFile = Current(SetBrokenDataFileServices);
    TextRenderer textRenderer = Current(SetTextRenderer);
    Live2DGraphicsLink live2DGraphics = g_Live2DGraphics;
    WindowDisplayLink windowDisplay = g_WindowDisplay;
    // Kept because Survey overwrites the live dispatch table with each back end's functions.
    // Neither AssembleProgram's comparison nor ResetToDefaults uses this copy; it serves the
    // restoring alone.
    GraphDeviceTable graphDevice = GraphDeviceDispatch;
    ScreenCaptureNeighbourTable screenCapture = ScreenCaptureNeighbours;
    BaseImageNeighbourTable baseImage = BaseImageNeighbours;
    DownloadPlatform downloadPlatform = g_DownloadPlatform;
    // The address is stored, not the contents, because SetArchiveFileOps takes a pointer. Putting
    // back a copy held in this object would leave the program pointing at memory that goes away
    // with it. The table pointed to must therefore outlive the snapshot. The same holds for
    // modelBufferOps.
    const ArchiveFileOps* archiveFileOps = &GetArchiveFileOps();
    const ModelD3D9BufferOps* modelBufferOps = &ModelD3D9Buffers();
    // Calls SingleSeams while the object is being built, so the single seams belong to the same
    // snapshot as the tables.
    std::vector<SingleSeam> singles = SingleSeams();

    // The table version of the exchange trick, for setters that take a const reference and return
    // the former table by value. T{} is an empty table with null entries, so for the moment
    // between the two calls the live table must not be used.
    template <class T> static T Current(T (*set)(const T&)) {
        // The returned value has to be kept in a local object: the setter's second call overwrites
        // the live table with it, and the same copy is then handed to the caller.
        T now = set(T{});
        set(now);
        return now;
    }
    // Inside the class the name Current finds these static members and hides the function outside.
    // This overload accepts setters that take their argument by value and passes them on. The
    // leading :: is essential, since without it the call would pick this very overload again and
    // never end.
    template <class F> static F Current(F (*set)(F)) { return ::Current(set); }
};

// The tables as the program leaves them before anything assembles them:
// taken while the test binary starts (the tables without a default of
// their own start with constant entries, and no static initialiser writes
// them; the two that the tests' common links install take their defaults
// from their owners).
const AllSeams& Pristine() {
    // The copy is made by the first call and the same object is returned from then on. What counts
    // as pristine is therefore fixed by when that first call happens, which is why kPristineTaken
    // forces it before any test can run.
    static const AllSeams seams;
    return seams;
}
// The comma expression discards the reference and yields true; the call itself is the purpose. As
// a namespace-scope constant with a run-time initialiser it is evaluated during start-up, ahead of
// the tests. If it were dropped, the first call would come from ResetToDefaults, after earlier
// tests may have changed the tables, and their leftovers would pass for defaults.
const bool kPristineTaken = (Pristine(), true);

// Puts every table back.
class SeamsRestored {
public:
    // Undoes everything the test did to the tables, in whatever way the test function is left,
    // including the early return of a failed ASSERT. The object has to be created before
    // ResetToDefaults, because its member takes the copy at construction. The order of the
    // assignments does not matter, as each one touches a table of its own. The registered graphics
    // back ends are not covered here; Survey puts those back itself.
    ~SeamsRestored() {
        const AllSeams& s = saved_;
        LibraryModules = s.libraryModules;
        g_InterpreterLinks = s.interpreterLinks;
        g_StateLinks = s.stateLinks;
        g_StateGraphics = s.stateGraphics;
        g_MapStateHooks = s.mapStateHooks;
        g_EngineHooks = s.engineHooks;
        g_SoundLibrary = s.soundLibrary;
        g_PictureCommandCalls = s.pictureCommandCalls;
        g_DownloadCommandLinks = s.downloadCommandLinks;
        g_RestartLinks = s.restartLinks;
        g_EngineFontCalls = s.engineFontCalls;
        g_ScreenMaskCalls = s.screenMaskCalls;
        g_SceneModules = s.sceneModules;
        g_InputDevices = s.inputDevices;
        g_SystemKeyPlatform = s.systemKeyPlatform;
        g_TextInputDrawOps = s.textInputDrawOps;
        g_PlayerInput = s.playerInput;
        g_MapViewGraphics = s.mapViewGraphics;
        g_PictureGraphics = s.pictureGraphics;
        // The tables from here to the text renderer are written through their setters, the
        // counterpart of how AllSeams read them. The former table that a setter returns is of no
        // use here and is dropped.
        SetSaveFileIo(s.saveFileIo);
        SetSaveManagerLinks(s.saveManagerLinks);
        SetDataReportRoutines(s.dataReport);
        SetBrokenDataFileServices(s.brokenDataFile);
        SetTextRenderer(s.textRenderer);
        g_Live2DGraphics = s.live2DGraphics;
        g_WindowDisplay = s.windowDisplay;
        GraphDeviceDispatch = s.graphDevice;
        ScreenCaptureNeighbours = s.screenCapture;
        BaseImageNeighbours = s.baseImage;
        g_DownloadPlatform = s.downloadPlatform;
        // Hands back the stored address, so the table that was installed before the test is in
        // force again, and not a copy of it.
        SetArchiveFileOps(s.archiveFileOps);
        SetModelD3D9BufferOps(s.modelBufferOps);
        // The single seams come back by name, one at a time, because each has its own pointer type
        // and its own way of being written.
        for (const SingleSeam& seam : s.singles) Restore(seam);
    }

private:
    // The reverse of AsSlot: copies the bits back into the real pointer type. F has to be the type
    // the value had when it was stored. A wrong choice would still compile and would surface as a
    // call with the wrong signature.
    template <class F> static F As(Slot s) {
        F f;
        std::memcpy(&f, &s, sizeof f);
        return f;
    }
    // Finds the owner of a stored pointer by its name and writes the value back with its real
    // type. The names must match those in SingleSeams letter for letter. One that matches no
    // branch ends in ADD_FAILURE, so a seam added to the vector alone fails the test instead of
    // silently staying changed.
    static void Restore(const SingleSeam& seam) {
        // Made a std::string so that == in the chain compares the characters. With the bare const
        // char* it would compare addresses.
        const std::string name = seam.name;
        // decltype gives the pointer type straight from the variable, so a changed signature is
        // followed without an edit here. Other branches name the type's alias instead.
        if (name == "g_RouteSoundEffect") g_RouteSoundEffect = As<decltype(g_RouteSoundEffect)>(seam.value);
        else if (name == "ChoiceWindowSound") ChoiceWindowSound = As<decltype(ChoiceWindowSound)>(seam.value);
        else if (name == "g_DebugMessageBox") g_DebugMessageBox = As<DebugMessageBox>(seam.value);
        else if (name == "g_DebugLogOpener") g_DebugLogOpener = As<DebugLogOpener>(seam.value);
        else if (name == "g_D3D9UploadClock") g_D3D9UploadClock = As<decltype(g_D3D9UploadClock)>(seam.value);
        else if (name == "g_D3D9ShaderFileLookup") g_D3D9ShaderFileLookup = As<D3D9ShaderFileLookup>(seam.value);
        else if (name == "g_D3D9ShaderSourceOpen") g_D3D9ShaderSourceOpen = As<D3D9ShaderSourceOpen>(seam.value);
        else if (name == "g_CloseStreamDecoder") g_CloseStreamDecoder = As<CloseStreamDecoderFn>(seam.value);
        else if (name == "MessageBoxRoutine") SetMessageBoxRoutine(As<MessageBoxRoutine>(seam.value));
        else if (name == "StateErrorRoutine") SetStateErrorRoutine(As<StateErrorRoutine>(seam.value));
        else if (name == "KeyReplayWriter") SetKeyReplayWriter(As<KeyReplayWriter>(seam.value));
        else if (name == "OldTextTagConverter") SetOldSaveTextTagConverter(As<OldTextTagConverter>(seam.value));
        else if (name == "DatabaseReload") SetLiveLoadDatabaseReload(As<DatabaseReload>(seam.value));
        else if (name == "DatabaseFatalRoutine") SetDatabaseFatalRoutine(As<DatabaseFatalRoutine>(seam.value));
        else if (name == "TickSource") SetRandomTickSource(As<TickSource>(seam.value));
        else if (name == "PictureTextLookup") SetPictureTextLookup(As<PictureTextLookup>(seam.value));
        else ADD_FAILURE() << "no way to restore " << name;
    }
    // Has no initialiser because AllSeams captures the live tables by itself when it is
    // default-constructed. Declaring a SeamsRestored is therefore all a test has to do.
    AllSeams saved_;
};

// Puts every table at its default, so that what the survey finds is the
// assembly's work alone and not what an earlier test or a started library
// left there.
template <class F> F AsRoutine(Slot s) {
    // Does the same as SeamsRestored::As, which is private to that class. It needs no size check
    // of its own, since the slots it receives were made by AsSlot, which already insisted on
    // pointer size.
    F f;
    std::memcpy(&f, &s, sizeof f);
    return f;
}
// Must run after a SeamsRestored has been created and before AssembleProgram. Three tables are
// left out on purpose of the comparison: Survey looks at LibraryTextRenderer() and not at the
// installed renderer, resets the graph device dispatch itself, and checks the download functions
// against an empty table after binding them.
void ResetToDefaults() {
    const AllSeams& d = Pristine();
    // The starting point for the library table is the core's own set and not an empty one. Survey
    // compares against the same set, so an entry counts as wired when the assembly replaced what
    // the core has there.
    LibraryModules = CoreLibraryModules();
    g_InterpreterLinks = DefaultInterpreterLinks();
    g_StateLinks = DefaultStateLinks();
    g_StateGraphics = DefaultStateGraphics();
    g_MapStateHooks = DefaultMapStateHooks();
    g_EngineHooks = DefaultEngineHooks();
    g_SoundLibrary = DefaultSoundLibrary();
    g_PictureCommandCalls = DefaultPictureCommandCalls();
    g_DownloadCommandLinks = DefaultDownloadCommandLinks();
    g_RestartLinks = DefaultRestartLinks();
    g_EngineFontCalls = DefaultEngineFontCalls();
    g_ScreenMaskCalls = DefaultScreenMaskCalls();
    g_SceneModules = DefaultSceneModules();
    g_InputDevices = DefaultInputDevices();
    g_SystemKeyPlatform = DefaultSystemKeyPlatform();
    g_TextInputDrawOps = DefaultTextInputDrawOps();
    g_PlayerInput = DefaultPlayerInput();
    g_MapViewGraphics = DefaultMapViewGraphics();
    g_PictureGraphics = DefaultPictureGraphics();
    SetSaveFileIo(DefaultSaveFileIo());
    // Here, and for the four tables taken from d below, the start-up copy serves as the default.
    // Survey uses the same copy as its base for them, and the two must agree: resetting to one set
    // and comparing with another would report entries as wired that nobody touched.
    SetSaveManagerLinks(d.saveManagerLinks);
    SetDataReportRoutines(FallbackDataReportRoutines());
    SetBrokenDataFileServices(DefaultBrokenDataFileServices());
    g_Live2DGraphics = d.live2DGraphics;
    g_WindowDisplay = d.windowDisplay;
    ScreenCaptureNeighbours = d.screenCapture;
    BaseImageNeighbours = d.baseImage;
    // These two seams take a pointer to a table, so the reset passes null and not a table of
    // defaults. Survey afterwards expects the entries behind GetArchiveFileOps and
    // ModelD3D9Buffers to equal those seen at start-up.
    SetArchiveFileOps(nullptr);
    SetModelD3D9BufferOps(nullptr);
    // Goes over all sixteen single seams but writes four of them, the ones that are missing from
    // kStaysDefault and so must be wired by the assembly. If an earlier test had left a real
    // routine in one of these, the survey would credit it to AssembleProgram. The other twelve
    // have no branch and keep their current value, which the test expects to equal the start-up
    // one, so tests that replace them must put them back.
    for (const SingleSeam& seam : d.singles) {
        const std::string name = seam.name;
        if (name == "g_RouteSoundEffect") g_RouteSoundEffect = AsRoutine<decltype(g_RouteSoundEffect)>(seam.value);
        else if (name == "KeyReplayWriter") SetKeyReplayWriter(AsRoutine<KeyReplayWriter>(seam.value));
        else if (name == "OldTextTagConverter") SetOldSaveTextTagConverter(AsRoutine<OldTextTagConverter>(seam.value));
        else if (name == "PictureTextLookup") SetPictureTextLookup(AsRoutine<PictureTextLookup>(seam.value));
    }
}

// Every entry of every table: its name and whether it still holds its
// default (or is empty).
struct Entry {
    // The "Table.entry" key by which the first test looks the entry up in its two lists. Names
    // have to be unique over the whole survey, because the lists cannot tell two entries with the
    // same key apart.
    std::string name;
    // True when the entry equals its default, and also when it is null, whatever the default is.
    // An assembly that clears an entry is therefore not taken for one that wires it.
    bool atDefault;
};

// Adds one Entry per name by reading both tables as rows of pointers, with name i matched to the
// slot at offset + i * sizeof(Slot). For PlayerInput with 8-byte pointers, i = 1 reads bytes 8 to
// 15 and reports "PlayerInput.heldDirection4". N is deduced from the name array, so the names
// decide how far the walk goes; the size assertions above keep it inside the table. The entries
// are compared by address and never called.
template <class T, size_t N>
void Compare(std::vector<Entry>& out, const char* table, const T& live, const T& defaults,
             const char* const (&fields)[N], size_t offset = 0) {
    // The tables are viewed as unsigned char, which may alias any object, and the slots are copied
    // out with memcpy below. Reading the differently typed members through a Slot pointer would
    // not be allowed by the language.
    const auto* a = reinterpret_cast<const unsigned char*>(&live) + offset;
    const auto* b = reinterpret_cast<const unsigned char*>(&defaults) + offset;
    for (size_t i = 0; i < N; ++i) {
        Slot x, y;
        std::memcpy(&x, a + i * sizeof(Slot), sizeof x);
        std::memcpy(&y, b + i * sizeof(Slot), sizeof y);
        // Equality with the default means that the same function address is still there. For an
        // entry to count as wired, the program must install a different function, not a second
        // route to the same one.
        out.push_back({std::string(table) + "." + fields[i], x == nullptr || x == y});
    }
}

// Each hardware back end's table: an empty slot is a default (the
// dispatcher's 0).
void CompareBackEnd(std::vector<Entry>& out, const char* table, const GraphicsBackEnd* backEnd) {
    // A missing back end is reported without ending the test, and no entries are added for it. For
    // "BackEndD3D11" this brings further failures, as its eight lines in kStaysDefault then name
    // no entry; the message here is the one that gives the cause.
    if (!backEnd) {
        ADD_FAILURE() << table << " is not registered";
        return;
    }
    // Value-initialised, so each slot is null. Compare then marks exactly the slots the back end
    // left empty, because any function differs from null.
    GraphicsBackEnd empty{};
    empty.name = backEnd->name;
    // The offset steps over the leading name string, so that slot 0 is the first operation and
    // lines up with the first name in kBackEndFields.
    Compare(out, table, *backEnd, empty, kBackEndFields, sizeof(const char*));
}

// Lists every entry with its state, and is meant to run right after AssembleProgram. It also
// changes things: it installs both graph device tables, binds the download functions and registers
// both back ends, since those parts are filled when a device or a download starts and not by the
// assembly. The caller therefore needs a SeamsRestored in place.
std::vector<Entry> Survey() {
    const AllSeams& d = Pristine();
    std::vector<Entry> e;
    // The text is the label that the keys in the exception lists begin with. Changing it orphans
    // this table's lines in kStaysDefault.
    Compare(e, "LibraryModules", LibraryModules, CoreLibraryModules(), kLibraryModuleFields);
    Compare(e, "InterpreterLinks", g_InterpreterLinks, DefaultInterpreterLinks(), kInterpreterLinksFields);
    Compare(e, "StateLinks", g_StateLinks, DefaultStateLinks(), kStateLinksFields);
    Compare(e, "StateGraphics", g_StateGraphics, DefaultStateGraphics(), kStateGraphicsFields);
    Compare(e, "MapStateHooks", g_MapStateHooks, DefaultMapStateHooks(), kMapStateHooksFields);
    Compare(e, "EngineHooks", g_EngineHooks, DefaultEngineHooks(), kEngineHooksFields);
    // The label follows the global and not the type, so the keys read "SoundLibrary.play" while
    // the names come from kSoundLibraryCallsFields.
    Compare(e, "SoundLibrary", g_SoundLibrary, DefaultSoundLibrary(), kSoundLibraryCallsFields);
    Compare(e, "PictureCommandCalls", g_PictureCommandCalls, DefaultPictureCommandCalls(), kPictureCommandCallsFields);
    Compare(e, "DownloadCommandLinks", g_DownloadCommandLinks, DefaultDownloadCommandLinks(),
            kDownloadCommandLinksFields);
    Compare(e, "RestartLinks", g_RestartLinks, DefaultRestartLinks(), kRestartLinksFields);
    Compare(e, "EngineFontCalls", g_EngineFontCalls, DefaultEngineFontCalls(), kEngineFontCallsFields);
    Compare(e, "ScreenMaskCalls", g_ScreenMaskCalls, DefaultScreenMaskCalls(), kScreenMaskCallsFields);
    Compare(e, "SceneModules", g_SceneModules, DefaultSceneModules(), kSceneModulesFields);
    Compare(e, "InputDevices", g_InputDevices, DefaultInputDevices(), kInputDevicesFields);
    Compare(e, "SystemKeyPlatform", g_SystemKeyPlatform, DefaultSystemKeyPlatform(), kSystemKeyPlatformFields);
    Compare(e, "TextInputDrawOps", g_TextInputDrawOps, DefaultTextInputDrawOps(), kTextInputDrawOpsFields);
    Compare(e, "PlayerInput", g_PlayerInput, DefaultPlayerInput(), kPlayerInputFields);
    Compare(e, "MapViewGraphics", g_MapViewGraphics, DefaultMapViewGraphics(), kMapViewGraphicsFields);
    Compare(e, "PictureGraphics", g_PictureGraphics, DefaultPictureGraphics(), kPictureGraphicsFields);
    // Read by exchange, as there is no global to look at. The temporary copy lives until the call
    // to Compare is over, which is as long as it is needed.
    Compare(e, "SaveFileIo", AllSeams::Current(SetSaveFileIo), DefaultSaveFileIo(), kSaveFileIoFields);
    // Compared with the start-up copy, the same source ResetToDefaults used for this table, and
    // not with a Default function as its neighbours are.
    Compare(e, "SaveManagerLinks", CurrentSaveManagerLinks(), d.saveManagerLinks, kSaveManagerLinksFields);
    Compare(e, "DataReportRoutines", CurrentDataReportRoutines(), FallbackDataReportRoutines(),
            kDataReportRoutinesFields);
    Compare(e, "BrokenDataFileServices", AllSeams::Current(SetBrokenDataFileServices),
            DefaultBrokenDataFileServices(), kBrokenDataFileServicesFields);
    Compare(e, "Live2DGraphicsLink", g_Live2DGraphics, d.live2DGraphics, kLive2DGraphicsLinkFields);
    Compare(e, "WindowDisplayLink", g_WindowDisplay, d.windowDisplay, kWindowDisplayLinkFields);
    Compare(e, "ScreenCaptureNeighbours", ScreenCaptureNeighbours, d.screenCapture, kScreenCaptureNeighbourTableFields);
    Compare(e, "BaseImageNeighbours", BaseImageNeighbours, d.baseImage, kBaseImageNeighbourTableFields);
    // The stored pointer is dereferenced, so the entries are compared and not the addresses of the
    // tables. A different table holding the same functions would still count as default.
    Compare(e, "ArchiveFileOps", GetArchiveFileOps(), *d.archiveFileOps, kArchiveFileOpsFields);
    Compare(e, "ModelD3D9BufferOps", ModelD3D9Buffers(), *d.modelBufferOps, kModelD3D9BufferOpsFields);

    // The text renderer the start-up installs once the library runs.
    Compare(e, "TextRenderer", LibraryTextRenderer(), DefaultTextRenderer(), kTextRendererFields);

    // Tables a library module fills when its device starts: what each
    // back end puts there.
    GraphDeviceTable noDevice = GraphDeviceDispatch;
    // The steps around this line obtain the table for "no device" without losing the live one.
    // noDevice first holds the live table, the reset puts the dispatch into its no-device state,
    // and the swap exchanges them: noDevice ends up with the reset entries and the dispatch with
    // what it had before.
    ResetGraphDeviceDispatch();
    std::swap(noDevice, GraphDeviceDispatch);
    // Calls the installer directly, so that the entries can be checked without creating a real
    // device.
    InstallD3D11GraphDevice();
    Compare(e, "GraphDeviceD3D11", GraphDeviceDispatch, noDevice, kGraphDeviceTableFields);
    // Overwrites what the Direct3D 11 installer left in the dispatch. The base of the comparison
    // is again noDevice, so the two back ends are each measured against the no-device state and
    // not against each other.
    InstallD3D9GraphDevice();
    Compare(e, "GraphDeviceD3D9", GraphDeviceDispatch, noDevice, kGraphDeviceTableFields);
    // The Windows functions of downloads, bound at the first download.
    BindDownloadPlatform();
    // The base is an empty table, so an entry passes as soon as it holds any function. The bound
    // pointers stay in g_DownloadPlatform until SeamsRestored puts the earlier table back.
    Compare(e, "DownloadPlatform", g_DownloadPlatform, DownloadPlatform{}, kDownloadPlatformFields);
    // Both back ends, as the device start registers them.
    const GraphicsBackEnd* before11 = GetGraphicsBackEnd(2);
    // Slot 2 belongs to Direct3D 11 and slot 1 to Direct3D 9. The registration that was there is
    // fetched beforehand, because this call replaces it.
    RegisterDirect3D11BackEnd();
    CompareBackEnd(e, "BackEndD3D11", GetGraphicsBackEnd(2));
    // Back-end registrations are not part of AllSeams, so they are put back here. When nothing was
    // registered earlier, there is nothing to put back and the new registration remains.
    if (before11) RegisterGraphicsBackEnd(2, before11);
    const GraphicsBackEnd* before9 = GetGraphicsBackEnd(1);
    RegisterDirect3D9BackEnd();
    // No key beginning with "BackEndD3D9" is in kStaysDefault, so every slot of this back end must
    // be filled, including those that the Direct3D 11 one may leave empty.
    CompareBackEnd(e, "BackEndD3D9", GetGraphicsBackEnd(1));
    if (before9) RegisterGraphicsBackEnd(1, before9);

    // A second reading, made by the same function as the start-up copy, so that both vectors have
    // the same length and order and can be compared index by index.
    std::vector<SingleSeam> now = SingleSeams();
    // For i = 0 this adds "Seams.g_RouteSoundEffect", at default when the pointer is null or still
    // the one from start-up. The base is the start-up copy for all of these, as no function
    // supplies their defaults.
    for (size_t i = 0; i < now.size(); ++i)
        e.push_back({std::string("Seams.") + now[i].name, now[i].value == nullptr || now[i].value == d.singles[i].value});
    return e;
}

// Resets the seams, runs the assembly, surveys the result and holds it against the two lists.
// Apart from the first assertion the checks are EXPECTs, so one run reports every wrong entry and
// every stale line of the lists together.
TEST(ProgramAssembly, NoSeamIsLeftAtItsDefault) {
    // Stops at once if the start-up copy was not taken, since each comparison with Pristine would
    // then be without a base. Reading the constant also keeps it in use.
    ASSERT_TRUE(kPristineTaken);
    // Has to stand before the reset: it captures the tables as earlier tests left them and puts
    // them back when the test function ends.
    SeamsRestored restore;
    ResetToDefaults();
    AssembleProgram();
    const std::vector<Entry> entries = Survey();

    std::set<std::string> known;
    // Collects the surveyed names first, so that a list line with a misspelled or removed entry is
    // caught below. Without this it would match nothing and quietly excuse nothing.
    for (const Entry& e : entries) known.insert(e.name);
    std::set<std::string> stays, notYet;
    for (const Reason& r : kStaysDefault) {
        EXPECT_TRUE(known.count(r.entry)) << r.entry << " in kStaysDefault names no entry";
        EXPECT_TRUE(r.why && r.why[0]) << r.entry << " in kStaysDefault needs its reason";
        // insert returns false in second when the name is already in the set, which exposes a
        // repeated line.
        EXPECT_TRUE(stays.insert(r.entry).second) << r.entry << " is in kStaysDefault twice";
    }
    // The list is empty at present, so this loop does nothing; it begins to matter as soon as a
    // name is put in. A name may stand in one of the two lists but not in both, because the chain
    // below looks at kStaysDefault first and the other line would have no effect.
    for (const char* name : kNotYetWired) {
        EXPECT_TRUE(known.count(name)) << name << " in kNotYetWired names no entry";
        EXPECT_TRUE(notYet.insert(name).second) << name << " is in kNotYetWired twice";
        EXPECT_FALSE(stays.count(name)) << name << " is in both lists";
    }
    for (const Entry& e : entries) {
        // Sorts each entry into one of three cases. "EngineHooks.present" is in the first list and
        // must still be at its default. A name in kNotYetWired must be too, for the time being.
        // Anything else, such as "PlayerInput.confirmUsable", must have been replaced.
        if (stays.count(e.name)) {
            // A listed entry that has changed is a failure as well. This keeps the list from
            // excusing an entry that was wired long ago and might later lose its wiring unnoticed.
            EXPECT_TRUE(e.atDefault) << e.name << " is assembled now: take it out of kStaysDefault";
        } else if (notYet.count(e.name)) {
            EXPECT_TRUE(e.atDefault) << e.name << " is wired now: take it out of kNotYetWired";
        } else {
            EXPECT_FALSE(e.atDefault) << e.name << " is left at its do-nothing default by AssembleProgram";
        }
    }
}

// The assembly replaces the library's module entries that the core leaves
// empty, and only those.
TEST(ProgramAssembly, TheLibraryTableKeepsTheCoreEntriesAndFillsTheRest) {
    // Both sets are looked at through const references and neither is installed as the live table,
    // so this test needs no SeamsRestored.
    const LibraryModuleTable& core = CoreLibraryModules();
    const LibraryModuleTable& program = AssembledLibraryModules();
    // Two samples of entries that must come through unchanged, followed by two that must be
    // replaced. The full check of the table is the survey in the first test; these name the
    // expectation directly.
    EXPECT_EQ(program.AddLogLine, core.AddLogLine);
    EXPECT_EQ(program.StartMainWindow, core.StartMainWindow);
    EXPECT_NE(program.InitSoundSystem, core.InitSoundSystem);
    EXPECT_NE(program.InitializeGraphics, core.InitializeGraphics);
    // Without the network module a socket event is no one's.
    EXPECT_EQ(core.HandleSocketEvent(1, 1), -1);
    // Replaced or not, the entry has to answer -1 here, so the result cannot show which function
    // ran; it shows that the program's version can be called before its module has started.
    EXPECT_EQ(program.HandleSocketEvent(1, 1), -1);   // the module is not started
    // Without the file layer no directory is saved.
    wchar_t buffer[8] = L"x";
    // The size is passed in bytes: eight wchar_t of two bytes each make 16. The call must fail and
    // still leave a valid string behind.
    EXPECT_EQ(core.FileStreamGetDir(buffer, int(sizeof buffer)), -1);
    // The buffer began with the letter x, so a zero here proves that the failing call emptied it.
    // A caller that ignores the result then finds an empty path and not leftover text.
    EXPECT_EQ(buffer[0], 0);
}

// The saved directory of the life cycle, through the file layer.
TEST(ProgramAssembly, TheLibraryTableSavesAndRestoresTheCurrentDirectory) {
    // Uses the assembled set directly, without installing it. What the test does change is the
    // current directory of the whole process, which it has to put back itself.
    const LibraryModuleTable& m = AssembledLibraryModules();
    wchar_t saved[1536];
    // An ASSERT, because the rest of the test reads this buffer and later returns to the directory
    // in it; after a failure its contents could not be relied on. The length is in bytes, 1536 * 2
    // = 3072.
    ASSERT_EQ(m.FileStreamGetDir(saved, int(sizeof saved)), 0);
    wchar_t now[1536];
    // Windows counts characters here, so the same sized buffer is given as 1536 and not as sizeof.
    // Its answer is the independent value that the saved path is held against.
    GetCurrentDirectoryW(1536, now);
    EXPECT_STREQ(saved, now);
    wchar_t tiny[2];
    EXPECT_EQ(m.FileStreamGetDir(tiny, int(sizeof tiny)), -1);   // does not fit
    EXPECT_EQ(tiny[0], 0);
    test_support::ScratchFolder scratch;
    // Moves the process elsewhere, so that the restore below has something to undo. Without it the
    // final comparison would hold even if FileStreamChangeDir did nothing.
    SetCurrentDirectoryW(scratch.path().c_str());
    // Goes back before scratch is destroyed at the end of the test. Windows does not remove a
    // directory that is the current one of a running process, so the order matters for the
    // clean-up too.
    EXPECT_EQ(m.FileStreamChangeDir(saved), 0);
    // Overwrites the earlier answer with the directory in force now, so that the comparison below
    // sees the effect of the restore and not the value read at the start.
    GetCurrentDirectoryW(1536, now);
    EXPECT_STREQ(now, saved);
    EXPECT_EQ(m.FileStreamChangeDir(L""), -1);
}

} // namespace
