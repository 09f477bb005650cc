/*
 * Connects the modules by running their installers in one fixed pass: library tables first, then
 * the engine modules' own links, then state, interpreter and map hooks.
 */
#include "engine/shell/program_assembly.h"
#include "engine/map/game_map_state.h"
#include "engine/picture/picture_list.h"
#include "engine/picture/text_expansion.h"
#include "engine/shell/error_report.h"
#include "engine/shell/http_download.h"
#include "engine/shell/input_state.h"
#include "engine/shell/key_replay.h"
#include "engine/shell/sound_manager.h"

// No step hands back a result, so a seam whose installer is dropped here just keeps its default.
void AssembleProgram() {
    AssembleLibraryModules();
    AssembleLibraryEngineLinks();
    AssembleMediaSeams();
    InstallDataReportLinks();
    InstallKeyReplaySaveWriter();
    InstallMapStateLinks();
    InstallPlayerInput();
    InstallSoundManagerLinks();
    InstallDownloadLinks();
    // "\pic[n]" reads the live picture list.
    SetPictureTextLookup(&LookUpPictureCodeText);
    AssembleStateLinks();
    AssembleInterpreterLinks();
    AssembleMapHooks();
}
