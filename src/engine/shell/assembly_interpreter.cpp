// The interpreter's links in the program: the map state's event refresh
// and scroll, the input state's Escape and simulated Enter, the main
// window's title, and the string command's queries of pictures,
// characters and sound files. The map's events and the party are put
// behind the links by the map (InstallCharacterLinks, through
// InstallMapStateLinks). The entries left at their defaults are the real
// services already: the text-input handles, the text codes (plain and the
// message command's form), the key input's wait, the clock, the message
// step and wait, the text input's opening, map-event and tileset names.
#include "core/handle_manager.h"
#include "data/path_utils.h"
#include "engine/interpreter/interpreter_links.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/picture/picture_list.h"
#include "engine/shell/input_state.h"
#include "engine/shell/program_assembly.h"
#include "sound_movie/sound_create.h"
#include "sound_movie/sound_playback.h"
#include "core/window.h"
#include <climits>

namespace {

// An erased picture keeps its record until the next picture update (or
// while it has delayed commands queued), but it is no longer shown.
std::string PictureFileName(int number) {
    const Game_PictureList& list = g_PictureList;
    const int i = list.FindIndex(number);
    if (i < 0 || size_t(i) >= list.pictures.size()) return {};
    const Game_ScreenPicture& p = list.pictures[size_t(i)];
    if (p.number != number || p.erased) return {};
    return p.sourceName;
}

// -2 the player, -3 to -7 the followers, 0 and above a map event by id.
const Game_Character* CharacterOf(int id) {
    if (id == -2) return &g_Player;
    if (id >= -7 && id <= -3) {
        const size_t n = size_t(-3 - id);
        return n < g_Player.followers.size() ? &g_Player.followers[n] : nullptr;
    }
    if (id < 0) return nullptr;
    for (const Game_Event& e : g_MapState.events)
        if (e.id == id) return &e;
    return nullptr;
}

std::string CharacterGraphicText(int id) {
    const Game_Character* c = CharacterOf(id);
    if (!c) return {};
    if (c->tileGraphic >= 0) return "<TILE>" + std::to_string(int64_t(c->tileGraphic) + 32);
    std::string text = c->graphicName;
    for (const std::string& overlay : c->overlayNames) text += "\n" + overlay;
    return text;
}

// Loaded, measured and released again; names outside the game folder are
// not opened.
int SoundLengthMs(const std::string& path) {
    if (!IsSafeRelativePath(path, 1)) return -1;
    const int handle = DuZiz::LoadSoundFileAutoType(path.c_str());
    if (handle == -1) return -1;
    const int64_t ms = DuZiz::GetSoundLengthMs(handle);
    DuZiz::DeleteHandle(handle, 0, 0);
    return ms < 0 ? -1 : int(std::min<int64_t>(ms, INT_MAX));
}

} // namespace

void AssembleInterpreterLinks() {
    InterpreterLinks& l = g_InterpreterLinks;
    l.refreshRequested = [] { return g_MapState.refreshRequested; };
    l.requestRefresh = [] { g_MapState.refreshRequested = true; };
    l.refreshEvents = [] { g_MapState.RefreshEvents(); };
    l.scrolling = [] { return g_MapState.scrollRemainX > 0 || g_MapState.scrollRemainY > 0; };
    l.escapePressed = [] { return g_InputState.EscapePressed != 0; };
    l.simulatedEnter = [] { return g_InputState.ForcedEnterCopy != 0; };
    l.setWindowTitle = [](const std::string& text) { DuZiz::SetWindowTitleText(text.c_str()); };
    l.pictureFileName = &PictureFileName;
    l.characterGraphicText = &CharacterGraphicText;
    l.soundLengthMs = &SoundLengthMs;
}
