// The sound command (140): plays, preloads and releases BGM, BGS and SE by
// data number or by file name through the sound manager; and the
// synthesized-voice command (141), which is no longer supported and only
// reports so. Both always let the event go on.
#include "engine/interpreter/game_event_interpreter.h"
#include "engine/interpreter/interpreter_internal.h"
#include "engine/messages/localize.h"
#include "engine/picture/text_codes.h"
#include "engine/shell/error_report.h"
#include "engine/shell/sound_manager.h"
#include "engine/state/state_links.h"
#include "engine/state/state_report.h"

namespace {

constexpr int32_t kNumberFromMode = 0;
constexpr int32_t kNumberFromArgument = 1;
constexpr int32_t kNumberFromFile = 2;

enum SoundOperation : int32_t { kOpPlay = 0, kOpPreload = 1, kOpRelease = 2, kOpReleaseIdle = 3 };

} // namespace

bool Game_EventInterpreter::CommandSound() {
    const EventCommand& c = *currentCommand;
    const size_t argumentCount = c.arguments.size();
    const int32_t mode = Arg(1);
    const int32_t operation = mode & 0xF;
    const int kind = (mode >> 4) & 0xF;
    const int32_t source = (mode >> 24) & 0xF;
    int32_t number = -1;
    int32_t start = 0;
    if (source == kNumberFromMode) number = (mode >> 8) & 0xFFFF;
    if (argumentCount >= 5) start = GetVariable(Arg(4));
    if (source == kNumberFromArgument) {
        number = GetVariable(Arg(3));
        if (operation == kOpRelease && number == -1) return true;
    }
    const int32_t frames = GetVariable(Arg(2));
    const int32_t a7 = GetVariable(Arg(7));
    if (source == kNumberFromFile) {
        // A file name: value codes only, read with the current map.
        const int32_t savedMap = mapId;
        mapId = g_StateLinks.currentMapId();
        const std::string name = ConvertTagsToTextCodes(g_InterpreterLinks.expandFileText(CommandString(c, 0), this));
        mapId = savedMap;
        const int32_t a5 = GetVariable(Arg(5));
        const int32_t a6 = GetVariable(Arg(6));
        const int32_t third = kind == kSoundSe ? 0 : a7;
        number = g_SoundManager.PlayFile(kind, frames, third, a5 == 0 ? 100 : a5, a6 == 0 ? 100 : a6, start, name);
        if (number == -10) return true;
    }
    switch (operation) {
    case kOpPlay:
        if (number != -2) {
            const int32_t option = kind == kSoundSe && argumentCount >= 8 ? a7 : 0;
            g_SoundManager.Play(kind, number, frames, start, option);
        }
        break;
    case kOpPreload:
        if (number != -2) g_SoundManager.LoadSystemSound(kind, number);
        break;
    case kOpRelease: g_SoundManager.ReleaseSound(kind, number); break;
    case kOpReleaseIdle: g_SoundManager.ReleaseIdleSounds(false); break;
    default: break;
    }
    return true;
}

bool Game_EventInterpreter::CommandVoice() {
    ReportStateError(true, LocalizeText("【合成音声】＜エラー＞ TessikVer2.00より、合成音声機能は使用できなくなりました。"),
                LocalizeText("この処理は実行されません。"), GetEventLocationText());
    return true;
}
