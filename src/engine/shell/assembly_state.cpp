// The game state's links that the program fills: the system variables that
// read the main interpreter, the mouse and the graphics interface, the
// panorama and fog layers behind system variables 61 and 66, and the text
// converter of the save readers.
#include "engine/shell/program_assembly.h"
#include "core/window.h"
#include "engine/map/panorama_fog.h"
#include "engine/picture/text_codes.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/input_state.h"
#include "engine/state/game_system_state.h"
#include "engine/state/save_file.h"
#include "engine/state/state_links.h"
#include "font_input/input/input.h"
#include "graphics/graph/graphics_startup.h"
#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

namespace {

int PixelScale() { return ScreenScale > 0 ? ScreenScale : 1; }

// The position in screen pixels, taken in 64 bits and held to the int range
// so that a far position keeps its side of the screen.
int ScaledMouseWord(int v) {
    return int(std::clamp<int64_t>(int64_t(v) * PixelScale(), INT_MIN, INT_MAX));
}

// The cursor goes to (x, y) in game pixels; the input state takes the new
// position at once as its current and its previous one, so the jump counts
// as no mouse movement. The system's cursor moves only while the window is
// active: a game running in the background (one placing the mouse every
// frame) would otherwise take it from the program in front.
void SetMousePositionInGame(int x, int y) {
    if (DuZiz::IsWindowActive()) DuZiz::SetMousePosition(ScaledMouseWord(x), ScaledMouseWord(y));
    Game_InputState& in = g_InputState;
    in.MouseX = in.PrevMouseX = x;
    in.MouseY = in.PrevMouseY = y;
}

void ChangeLayerImage(void* layer) {
    if (layer) static_cast<ScrollingImageLayer*>(layer)->ChangeImage();
}

std::string ConvertSavedTextTags(const std::string& text) { return ConvertOldTextTags(text); }

} // namespace

void AssembleStateLinks() {
    StateLinks& l = g_StateLinks;
    l.eventRunning = [] { return !g_SystemState.mainInterpreter.IsIdle(); };
    // The unclamped mouse y: below 0 while the cursor is above the game's
    // screen (over the title bar), where the cursor stays visible.
    l.mouseWord = [] { return int(g_InputState.RawMouseY); };
    l.setMousePosition = &SetMousePositionInGame;
    l.hardwareAccelerated = [] { return DuZiz::IsHardwareAccelerated() == 1; };
    l.changePanoramaImage = &ChangeLayerImage;
    l.changeFogImage = &ChangeLayerImage;
    SetOldSaveTextTagConverter(&ConvertSavedTextTags);
}
