// Command 290: effects on a span of pictures, on one character, on the
// screen (zoom, hue/saturation/brightness and blur) or on the screen mask.
// The handler decodes the mode word and hands each effect to its owner;
// it always goes on with the next command.
#include "data/game_dat.h"
#include "data/path_utils.h"
#include "engine/interpreter/commands_picture.h"
#include "engine/interpreter/commands_debug_text.h"
#include "engine/interpreter/interpreter_internal.h"
#include "engine/map/character_sprite.h"
#include "engine/map/game_event.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/messages/localize.h"
#include "engine/state/game_system_state.h"
#include <algorithm>
#include <climits>

namespace {

// Three signed percentages, each clamped to -100..100, packed as value +
// 100 per byte.
int32_t PackCharacterColour(int32_t r, int32_t g, int32_t b) {
    auto byte = [](int32_t v) { return std::clamp(v, -100, 100) + 100; };
    return byte(r) * 65536 + byte(g) * 256 + byte(b);
}

} // namespace

bool Game_EventInterpreter::CommandEffect() {
    const int32_t mode = Arg(1);
    const int family = mode & 15;
    const int code = (mode >> 4) & 0xFF;
    const PictureCommandCalls& calls = g_PictureCommandCalls;
    auto a = [this](int n) { return GetVariable(Arg(n)); };

    switch (family) {
    case 0: {
        const int32_t from = a(3), to = a(4);
        const int32_t first = std::min(from, to), last = std::max(from, to);
        // A copy or move creates a picture for every number of its span.
        const bool copies = code == 15 || code == 16;
        if (!copies || !RefusePictureSpan(first, last)) calls.rangeEffect(first, last, code, a(5), a(6), a(7), a(2));
        LogPictureWatch(first, last, LocalizeText("Effect"));
        return true;
    }
    case 1: {
        Game_Character* c = CharacterByCode(*this, a(3));
        if (!c) return true;
        const int32_t raw = Arg(5);
        switch (code) {
        case 0:
            c->flashColor = PackCharacterColour(a(5), a(6), a(7));
            // A length of 0 would divide the flash's fade by zero.
            c->flashFrames = a(2);
            c->flashLength = std::max(c->flashFrames, 1);
            break;
        case 1:
            c->shakeAmplitudeX = a(5);
            c->shakeAmplitudeY = a(6);
            c->shakeSwings = a(7);
            // The swing runs over two half periods, so a half period is
            // held to half the int range, as a picture's shake is: beyond
            // it the swing's frames wrapped to a negative count, which
            // threw the character twice the amplitude the wrong way.
            c->shakeHalfPeriod = std::clamp(a(2), 1, INT32_MAX / 2);
            c->shakeFrames = 2 * c->shakeHalfPeriod;
            break;
        case 2:
        case 3:
            c->blinkColor = PackCharacterColour(a(5), a(6), a(7));
            c->blinkPeriod = a(2);
            c->blinkPhase = 0;
            c->blinkMode = code == 3 ? 1 : 0;
            break;
        case 4: {
            const int64_t target = c->opacityChangeTarget, start = c->opacityChangeStart;
            c->opacityChangeStart = int32_t(target - (target - start) * c->opacityChangeFrames /
                                                         std::max(c->opacityChangeLength, 1));
            c->opacityChangeTarget = a(5);
            c->opacityChangeFrames = a(2);
            c->opacityChangeLength = std::max(c->opacityChangeFrames, 1);
            break;
        }
        case 5: c->forcedPattern = a(5); break;
        case 6: c->heightOffset = a(5); break;
        case 7: c->ShiftByPixels(a(5), a(6)); break;
        case 8: c->animateAsMoving = std::clamp(raw, 0, 1); break;
        case 9: {
            const int32_t d = a(5);
            if (d >= 1 && d <= 9 && d != 5) c->direction = int16_t(d);
            break;
        }
        case 10: c->steppingAnimation = raw >= 1; break;
        case 11: c->walkingAnimation = raw >= 1; break;
        case 12: c->directionFixed = raw >= 1; break;
        case 13: c->passThrough = raw >= 1; break;
        case 14: c->alwaysOnTop = raw >= 1; break;
        case 15: c->moveSpeed = int16_t(std::clamp(a(5), 0, 6)); break;
        case 16: c->moveFrequency = int16_t(std::clamp(a(5), 0, 6)); break;
        case 17: c->animationSpeed = int16_t(std::clamp(a(5), 0, 6)); break;
        case 18: c->stepLength = std::clamp(int64_t(raw) + 1, int64_t(1), int64_t(2)); break;
        case 50:
        case 51: {
            if (c->id >= 0 && !c->IsPartyMember()) {
                const int32_t id = c->id;
                c->RefreshPage(1);
                // The refresh may rebuild the event; look it up again.
                c = CharacterByCode(*this, id);
                if (!c) return true;
            }
            std::string name = g_InterpreterLinks.expandText(CommandString(*currentCommand, 0), this);
            if (name.compare(0, 2, "<<") == 0) {
                const std::string title = g_BasicGameData.strings.empty() ? std::string() : g_BasicGameData.strings[0];
                name = ResolveMyGamesPath(name, title, 0);
            }
            if (code == 50) c->SetGraphic(name);
            else c->SetOverlayGraphic(name, raw);
            ReloadCharacterSprite(*c);
            break;
        }
        default: break;
        }
        return true;
    }
    case 2:
        switch (code) {
        case 0: g_MapState.StartZoom(a(5), a(6), std::max(a(7), 1), a(2)); break;
        case 10: g_SystemState.StartScreenEffect(-1, 0, 0, 0, 0); break;
        case 11:
        case 12:
        case 13:
        case 16:
        case 17:
        case 18: g_SystemState.StartScreenEffect(code - 10, a(5), a(6), a(7), a(2)); break;
        default: break;
        }
        return true;
    case 3: {
        switch (code) {
        case 0:
            calls.rangeEffect(INT_MIN + 1, INT_MAX - 1, 1002, a(5), a(6), a(7), a(2));
            calls.maskClear();
            break;
        case 1:
        case 2: {
            const int32_t from = a(3), to = a(4);
            calls.rangeEffect(std::min(from, to), std::max(from, to), code == 1 ? 1001 : 1002, a(5), a(6), a(7), a(2));
            break;
        }
        case 3: calls.maskFill(0); break;
        case 4: calls.maskFill(1); break;
        case 5:
        case 6: {
            const std::string name = g_InterpreterLinks.expandFileText(CommandString(*currentCommand, 0), this);
            calls.maskLoadImage(a(5), a(6), code - 5, Arg(7), name);
            break;
        }
        case 7:
        case 8: {
            const int32_t from = a(3), to = a(4);
            const int32_t first = std::min(from, to), last = std::max(from, to);
            const uint8_t maskMode = code == 7 ? 1 : 0;
            for (int32_t v = std::max(first, -7); v <= std::min(last, -1); ++v)
                if (Game_Character* c = CharacterByCode(*this, v)) c->maskMode = maskMode;
            for (Game_Event& e : g_MapState.events)
                if (e.id >= first && e.id <= last) e.maskMode = maskMode;
            break;
        }
        case 9: g_SystemState.mapMaskSetting = 1; break;
        case 10: g_SystemState.mapMaskSetting = 0; break;
        default: break;
        }
        return true;
    }
    default: return true;
    }
}
