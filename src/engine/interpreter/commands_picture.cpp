// Command 150: shows, moves and erases numbered pictures, one number or a
// span, and cancels their delayed commands. The handler decodes the mode
// word and the arguments and hands each picture to the picture system; it
// always goes on with the next command.
#include "engine/interpreter/commands_picture.h"
#include "data/text_encoding.h"
#include "data/text_utils.h"
#include "engine/interpreter/commands_debug_text.h"
#include "engine/picture/screen_mask.h"
#include "engine/shell/debug_window.h"
#include "engine/picture/text_expansion.h"
#include "engine/interpreter/interpreter_internal.h"
#include "engine/messages/localize.h"
#include "engine/picture/picture_list.h"
#include "engine/picture/picture_range.h"
#include "engine/picture/picture_record.h"
#include "engine/picture/text_codes.h"
#include "engine/shell/error_report.h"
#include "engine/state/state_links.h"
#include "engine/state/state_report.h"
#include <algorithm>
#include <cstdlib>

namespace {

// CommandPicture decodes one command and acts through g_PictureCommandCalls, which starts as a
// copy of this table. A show hands over the whole number span in one call, while move, erase and
// delay reset walk the records already in g_PictureList and act on them one by one. ResolvedArgs
// caches the command's variable arguments in between. The entries are matched to the fields of
// PictureCommandCalls by position, so both must keep the same order.
const PictureCommandCalls kDefaultCalls = {
    [](int first, int last, const std::string& name, int divX, int divY, int x, int y, int pattern, int opacity,
       int blend, int frames, int zoomX, int zoomY, int angle, int anchor, int colour, int delay, bool relative,
       bool window) {
        ShowPictureRange(first, last, name, divX, divY, x, y, pattern, opacity, blend, frames, zoomX, zoomY, angle,
                         anchor, colour, delay, relative ? 1 : 0, window ? 1 : 0);
    },
    [](int first, int last, const std::string& name, int divX, int divY, int x0, int y0, int x1, int y1, int x2,
       int y2, int x3, int y3, int pattern, int opacity, int blend, int frames, int zoomX, int zoomY, int angle,
       int anchor, int colour, int delay, bool relative) {
        ShowDividedPictureRange(first, last, name, divX, divY, x0, y0, x1, y1, x2, y2, x3, y3, pattern, opacity,
                                blend, frames, zoomX, zoomY, angle, anchor, colour, delay, relative ? 1 : 0);
    },
    [](int first, int last, const std::string& text, int x, int y, int pattern, int opacity, int blend, int frames,
       int zoomX, int zoomY, int angle, int anchor, int colour, int delay, bool relative) {
        ShowStringPictureRange(first, last, text, x, y, pattern, opacity, blend, frames, zoomX, zoomY, angle, anchor,
                               colour, delay, relative ? 1 : 0);
    },
    [](Game_ScreenPicture& p, int x, int y, int pattern, int opacity, int blend, int frames, int zoomX, int zoomY,
       int angle, int colour, int delay, bool relative) {
        p.Move(x, y, pattern, opacity, blend, frames, zoomX, zoomY, angle, colour, delay, relative ? 1 : 0);
    },
    [](Game_ScreenPicture& p, int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3, int pattern,
       int opacity, int blend, int frames, int zoomX, int zoomY, int angle, int colour, int delay, bool relative) {
        p.MoveExtended(x0, y0, x1, y1, x2, y2, x3, y3, pattern, opacity, blend, frames, zoomX, zoomY, angle, colour,
                       delay, relative ? 1 : 0);
    },
    [](Game_ScreenPicture& p, int frames, int delay, int colour) { p.Erase(frames, delay, colour); },
    ApplyPictureRangeEffect,
    [] { g_ScreenMask.Clear(); },
    [](int value) { g_ScreenMask.Fill(value); },
    [](int x, int y, int mode, int centred, const std::string& name) {
        g_ScreenMask.DrawMaskImage(x, y, mode, centred, name);
    },
};

// Argument n read once through the interpreter's variables.
class ResolvedArgs {
public:
    explicit ResolvedArgs(Game_EventInterpreter& in) : in_(in) {}
    // The first use of an argument fixes its value for the rest of the command, so one that is
    // used twice, such as a(10) for both zooms, cannot differ between uses. An index outside the
    // table gives 0 without reading a variable.
    int32_t operator()(int n) {
        if (n < 0 || n >= kCount) return 0;
        if (!done_[n]) {
            value_[n] = in_.GetVariable(in_.Arg(n));
            done_[n] = true;
        }
        return value_[n];
    }

private:
    // Indexes 0 to 25 reach the last corner argument, a(25). An argument added beyond it would
    // read as 0 until this count grows.
    static constexpr int kCount = 26;
    Game_EventInterpreter& in_;
    int32_t value_[kCount] = {};
    bool done_[kCount] = {};
};

const char* OperationText(int operation) {
    switch (operation) {
    case 0: return "New";
    case 1: return "Move";
    case 2: return "Delete";
    default: return "Delay Reset";
    }
}

} // namespace

// A separate, writable copy: replacing an entry here leaves kDefaultCalls intact, so the defaults
// can be put back from DefaultPictureCommandCalls.
PictureCommandCalls g_PictureCommandCalls = kDefaultCalls;

bool RefusePictureSpan(int32_t first, int32_t last) {
    // The subtraction is done in 64 bits because the ends come from game variables: -2000000000 to
    // 2000000000 is a distance of 4000000000, which would overflow 32 bits. The ends must already
    // be in ascending order.
    if (int64_t(last) - first < kLargestPictureSpan) return false;
    // So many pictures at once would exhaust the picture list.
    ReportStateError(true,
                     LocalizeText("[ピクチャ表示] 10000枚以上のピクチャを同時表示しようとしています！　"
                                  "クラッシュの危険性があります！"),
                     std::string(IntToText(first)) + " - " + IntToText(last), GetEventLocationText());
    return true;
}
const PictureCommandCalls& DefaultPictureCommandCalls() { return kDefaultCalls; }

// The mode word is split into fields of four bits (operation, source, blend, anchor, relative,
// zoom, from the lowest up) and single flags from bit 24 on. For example 0x01000010 is operation
// 0, source 1, with a span of numbers. Each path returns true, even when nothing is shown.
bool Game_EventInterpreter::CommandPicture() {
    const int32_t mode = Arg(1);
    const int operation = mode & 15;
    if (operation > 3) return true;
    const size_t count = currentCommand->arguments.size();
    const PictureCommandCalls& calls = g_PictureCommandCalls;
    ResolvedArgs a(*this);

    int32_t colour = kNeutralColour, delay = 0, zoomX = 100, zoomY = 100;
    if (operation <= 1) {
        // Later arguments are optional; a shorter list keeps the neutral colour and a delay of 0.
        if (count >= 14) {
            colour = Arg(13);
            // Bit 25 marks a colour given as three separate percentages. Holding each to 200 keeps
            // it within its own byte when packed; 100, 100, 100 gives 6579300, the neutral colour.
            if (colour & (1 << 25)) {
                auto pct = [&](int n) { return std::clamp(a(n), 0, 200); };
                colour = pct(16) * 65536 + pct(17) * 256 + pct(18);
            }
        }
        if (count >= 15) delay = a(14);
        // Modes 1 and 2 set one axis and leave the other at 100; mode 3 takes the height from its
        // own argument, 19.
        switch ((mode >> 20) & 15) {
        case 0: zoomX = zoomY = a(10); break;
        case 1: zoomY = a(10); break;
        case 2: zoomX = a(10); break;
        case 3: zoomX = a(10), zoomY = a(19); break;
        case 4: zoomX = zoomY = kKeepValue; break;
        default: break;
        }
    } else if (operation == 2) {
        if (count >= 5) delay = a(4);
        colour = kKeepColour;
    }

    int32_t first = a(2), last = first;
    if (mode & (1 << 24)) {
        // The end number sits at a different place for each operation. If the list is too short to
        // hold it, the command acts on the first number alone.
        const int endArg = operation <= 1 ? 15 : operation == 2 ? 6 : 3;
        if (count >= size_t(endArg) + 1) {
            const int32_t end = a(endArg);
            first = std::min(first, end);
            // Uses a(2) again because first may just have been lowered: with 8 and 3, first
            // becomes 3 and last must still become 8.
            last = std::max(a(2), end);
        }
    }

    std::string kind = LocalizeText(OperationText(operation));
    if (operation <= 2 && delay >= 1) kind += "(" + std::string(LocalizeText("D")) + IntToText(delay) + ")";
    // Logged before the span check, so a refused show appears in the watch too.
    LogPictureWatch(first, last, kind);

    const bool relative = ((mode >> 16) & 15) == 1;
    const int blend = (mode >> 8) & 15;
    const bool fourCorners = (mode & (1 << 26)) != 0;
    if (operation == 0) {
        if (RefusePictureSpan(first, last)) return true;
        const int source = (mode >> 4) & 15;
        const int anchor = (mode >> 12) & 15;
        // Bit 27 takes precedence over bit 25. The blend itself is at most 15, so the added 256 or
        // 512 does not disturb it. Moves pass the plain blend.
        const int showBlend = blend + ((mode & (1 << 27)) ? 512 : (mode & (1 << 25)) ? 256 : 0);
        std::string name;
        switch (source) {
        case 0:
        case 3: name = CommandString(*currentCommand, 0); break;
        case 1: name = ConvertTagsAndEscapeNewlines(GetStringVariable(Arg(12))); break;
        case 4: name = ConvertTagsToTextCodes(GetStringVariable(Arg(12))); break;
        default: break;
        }
        // Only sources 0 and 1 have a four-corner form. It passes kKeepValue for zoom and angle,
        // so the zoom decoded above has no effect here.
        if ((source == 0 || source == 1) && fourCorners) {
            calls.showFreeTransformRange(first, last, name, a(4), a(5), a(8), a(9), a(20), a(21), a(22), a(23), a(24),
                                         a(25), a(6), a(7), showBlend, a(3), kKeepValue, kKeepValue, kKeepValue,
                                         anchor, colour, delay, relative);
        } else if (source == 2) {
            const std::string text = g_InterpreterLinks.expandText(CommandString(*currentCommand, 0), this);
            calls.showStringRange(first, last, text, a(8), a(9), a(6), a(7), showBlend, a(3), zoomX, zoomY, a(11),
                                  anchor, colour, delay, relative);
        } else if (source <= 4) {
            // Sources 3 and 4 set the window flag; sources above 4 show nothing.
            calls.showRange(first, last, name, a(4), a(5), a(8), a(9), a(6), a(7), showBlend, a(3), zoomX, zoomY,
                            a(11), anchor, colour, delay, relative, source >= 3);
        }
        return true;
    }

    Game_PictureList& list = g_PictureList;
    // Relies on the list being in ascending number order: the walk stops at the first number past
    // last. A negative index from FindIndex starts it at the front, and lower numbers are skipped.
    // Numbers without a record are passed over.
    for (size_t i = size_t(std::max(0, list.FindIndex(first))); i < list.pictures.size(); ++i) {
        Game_ScreenPicture& p = list.pictures[i];
        if (p.number < first) continue;
        if (p.number > last) break;
        switch (operation) {
        case 1:
            if (fourCorners)
                calls.moveExtended(p, a(8), a(9), a(20), a(21), a(22), a(23), a(24), a(25), a(6), a(7), blend, a(3),
                                   kKeepValue, kKeepValue, kKeepValue, colour, delay, relative);
            else
                calls.move(p, a(8), a(9), a(6), a(7), blend, a(3), zoomX, zoomY, a(11), colour, delay, relative);
            // The record is fetched again by index, after a bounds check, instead of through p, so
            // the write stays inside the list even if the call changed it.
            if (i < list.pictures.size()) {
                int32_t* origin = list.pictures[i].commandOrigin;
                origin[0] = g_StateLinks.currentMapId();
                origin[1] = RunningEventId;
                origin[2] = RunningCommonEventId;
                origin[3] = RunningLine;
            }
            break;
        case 2: calls.erase(p, a(3), delay, kKeepColour); break;
        default:
            // Only operation 3 gets here, as higher values returned at the top. The picture itself
            // stays in the list.
            p.delayedInts.clear();
            p.delayedStrings.clear();
            break;
        }
    }
    return true;
}
