/*
 * Checks how event command 150 turns its integer arguments and strings into picture calls, without
 * drawing anything. The fixture swaps the global call table for one whose entries write each call
 * into a vector; a test then runs a one-command list and compares that vector with the calls it
 * expects. Shows are recorded as one call for a whole range of numbers, while moves and erases are
 * recorded once per picture found in the global picture list, so those tests must fill the list
 * first. Delay resets and the watch log bypass the recorder and are read from the pictures and the
 * debug text instead.
 */
#include "engine/interpreter/commands_picture.h"
#include "engine/interpreter/commands_debug_text.h"
#include "engine/picture/picture_list.h"
#include "engine/picture/picture_record.h"
#include "engine/shell/error_report.h"
#include "interpreter_fixture.h"

namespace interpreter_test {
namespace {

// One recorded call of the picture system: its name, the picture (moves
// and erases), its integer arguments in order and its text.
struct Call {
    std::string what;
    std::vector<int> args;
    std::string text;
    bool operator==(const Call&) const = default;
};
// Lets a failed comparison print the call in readable form; the test library finds it by argument
// lookup, so it has to stay in the namespace of Call.
std::ostream& operator<<(std::ostream& o, const Call& c) {
    o << c.what << "(";
    for (int a : c.args) o << a << ",";
    return o << c.text << ")";
}
// The recording lambdas capture nothing, so they reach the running test's vector through this
// pointer. It is valid only between SetUp and TearDown.
std::vector<Call>* g_calls = nullptr;

// Starts from the default table, so an entry not replaced here keeps its default behaviour. The
// replacements only record: a shown picture is not added to the list, and an erased one stays in
// it.
PictureCommandCalls RecordingCalls() {
    PictureCommandCalls c = DefaultPictureCommandCalls();
    c.showRange = [](int f, int l, const std::string& name, int dx, int dy, int x, int y, int pat, int op, int blend,
                     int frames, int zx, int zy, int angle, int anchor, int colour, int delay, bool rel, bool window) {
        // The window flag is kept in the call's name rather than among the integers; the relative
        // flag is the last integer, as 0 or 1.
        g_calls->push_back({window ? "window" : "show",
                            {f, l, dx, dy, x, y, pat, op, blend, frames, zx, zy, angle, anchor, colour, delay, rel},
                            name});
    };
    c.showFreeTransformRange = [](int f, int l, const std::string& name, int dx, int dy, int x0, int y0, int x1,
                                  int y1, int x2, int y2, int x3, int y3, int pat, int op, int blend, int frames,
                                  int zx, int zy, int angle, int anchor, int colour, int delay, bool rel) {
        g_calls->push_back({"free",
                            {f, l, dx, dy, x0, y0, x1, y1, x2, y2, x3, y3, pat, op, blend, frames, zx, zy, angle,
                             anchor, colour, delay, rel},
                            name});
    };
    c.showStringRange = [](int f, int l, const std::string& text, int x, int y, int pat, int op, int blend,
                           int frames, int zx, int zy, int angle, int anchor, int colour, int delay, bool rel) {
        g_calls->push_back(
            {"string", {f, l, x, y, pat, op, blend, frames, zx, zy, angle, anchor, colour, delay, rel}, text});
    };
    c.move = [](Game_ScreenPicture& p, int x, int y, int pat, int op, int blend, int frames, int zx, int zy,
                int angle, int colour, int delay, bool rel) {
        // The picture is recorded by its number, so the expected calls don't depend on its
        // position in the list.
        g_calls->push_back({"move", {p.number, x, y, pat, op, blend, frames, zx, zy, angle, colour, delay, rel}, ""});
    };
    c.moveExtended = [](Game_ScreenPicture& p, int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3,
                        int pat, int op, int blend, int frames, int zx, int zy, int angle, int colour, int delay,
                        bool rel) {
        g_calls->push_back({"moveExtended",
                            {p.number, x0, y0, x1, y1, x2, y2, x3, y3, pat, op, blend, frames, zx, zy, angle,
                             colour, delay, rel},
                            ""});
    };
    c.erase = [](Game_ScreenPicture& p, int frames, int delay, int colour) {
        g_calls->push_back({"erase", {p.number, frames, delay, colour}, ""});
    };
    return c;
}

// Mode word of command 150.
constexpr int32_t Mode(int op, int source = 0, int blend = 0, int anchor = 0, int zoomMode = 0) {
    // Four bits each for operation, source, blend and anchor, with the zoom mode from bit 20. Bits
    // 16 and 24 to 27 are left for the flags below, so a zoom mode above 15 would run into kSpan.
    // Mode(0, 0, 2, 1) is 0x1200.
    return op | source << 4 | blend << 8 | anchor << 12 | zoomMode << 20;
}
constexpr int32_t kRelative = 1 << 16, kSpan = 1 << 24, kMap = 1 << 25, kFourCorners = 1 << 26, kSecond = 1 << 27;
// Expected in place of a zoom or angle that the command leaves as it is.
constexpr int K = -1000000;

// Integer arguments 1..n: the mode, then 2.. as given, the rest 0.
std::vector<int32_t> Args(int32_t mode, std::vector<int32_t> from2, size_t count) {
    // The count includes argument 0, the command code that Cmd puts in front, hence count - 1
    // here. Argument n comes from from2[n - 2]. The resize also cuts, so a count that is too small
    // silently drops trailing arguments.
    std::vector<int32_t> a = {mode};
    a.insert(a.end(), from2.begin(), from2.end());
    a.resize(count - 1, 0);
    return a;
}

class PictureCommandTest : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        g_calls = &calls_;
        saved_ = g_PictureCommandCalls;
        g_PictureCommandCalls = RecordingCalls();
        g_PictureList.pictures.clear();
        g_PictureList.RebuildIndex();
    }
    void TearDown() override {
        // The saved table goes back before g_calls becomes null, so no recorder is left installed
        // with nowhere to write.
        g_PictureCommandCalls = saved_;
        g_PictureList.pictures.clear();
        g_PictureList.RebuildIndex();
        PictureWatchSet.clear();
        DebugLogText.clear();
        g_calls = nullptr;
        InterpreterTest::TearDown();
    }
    void Run(std::vector<int32_t> args, std::vector<std::string> strings = {"pic"}) {
        std::vector<EventCommand> list = Commands({Cmd(150, std::move(args), 0, std::move(strings))});
        // A failed ASSERT leaves only this helper; the calling test goes on with its own checks.
        ASSERT_EQ(RunToEnd(list), 1);
    }
    void AddPictures(std::initializer_list<int> numbers) {
        for (int n : numbers) {
            Game_ScreenPicture p;
            p.number = n;
            // Both queues start with an entry so that a delay reset has something visible to
            // remove.
            p.delayedInts = {{1, 2}};
            p.delayedStrings = {{"x"}};
            g_PictureList.pictures.push_back(p);
        }
        g_PictureList.RebuildIndex();
    }
    std::vector<Call> calls_;
    PictureCommandCalls saved_{};
};

TEST_F(PictureCommandTest, ShowsDecodeTheModeWordAndArguments) {
    // Arguments 2-12: number, frames, divisions across and down, pattern,
    // opacity, x, y, zoom, angle, string variable.
    const std::vector<int32_t> base = {5, 30, 2, 3, 1, 200, V(1), 40, 150, 90, 0};
    // Returns a copy of base with argument number at replaced, growing it with zeros when needed.
    // with(14, 3) writes index 12, so the 11 values become 13 and argument 13, the colour, turns
    // into 0.
    auto with = [&](size_t at, int32_t v) {
        std::vector<int32_t> b = base;
        if (b.size() <= at - 2) b.resize(at - 1, 0);
        b[at - 2] = v;
        return b;
    };
    // With 14 or more arguments the colour is argument 13 (0 below unless set).
    std::vector<int32_t> coloured = base;
    coloured.resize(17, 0);       // through argument 18
    // With this value in argument 13 the three colour parts come from arguments 16 to 18, each
    // limited to 0..200: -5, 250 and 100 become 0, 200 and 100, which gives 51300.
    coloured[11] = 1 << 25;       // argument 13
    coloured[14] = -5, coloured[15] = 250, coloured[16] = 100;
    std::vector<int32_t> corners = base;
    corners.resize(24, 0);        // through argument 25
    // Fills arguments 20 to 25 with the second to fourth corners. The first corner is the ordinary
    // x and y in arguments 8 and 9, and argument 19 stays free for the second zoom.
    for (int i = 0; i < 6; ++i) corners[size_t(18 + i)] = 100 + i;
    struct Case {
        const char* name;
        std::vector<int32_t> args;
        std::vector<std::string> strings;
        Call want;
    } cases[] = {
        {"image, anchor 1, blend 2",
         Args(Mode(0, 0, 2, 1), base, 13), {"pic"},
         {"show", {5, 5, 2, 3, 111, 40, 1, 200, 2, 30, 150, 150, 90, 1, 6579300, 0, 0}, "pic"}},
        {"zoom mode 1: 100 across, 150 down",
         Args(Mode(0, 0, 0, 0, 1), base, 13), {"pic"},
         {"show", {5, 5, 2, 3, 111, 40, 1, 200, 0, 30, 100, 150, 90, 0, 6579300, 0, 0}, "pic"}},
        {"zoom mode 3: second zoom in argument 19",
         Args(Mode(0, 0, 0, 0, 3), with(19, 70), 20), {"pic"},
         {"show", {5, 5, 2, 3, 111, 40, 1, 200, 0, 30, 150, 70, 90, 0, 0, 0, 0}, "pic"}},
        {"zoom mode 7 shows at 100",
         Args(Mode(0, 0, 0, 0, 7), base, 13), {"pic"},
         {"show", {5, 5, 2, 3, 111, 40, 1, 200, 0, 30, 100, 100, 90, 0, 6579300, 0, 0}, "pic"}},
        {"relative, map placement, colour, delay",
         Args(Mode(0) | kRelative | kMap, with(14, 3), 15), {"pic"},
         {"show", {5, 5, 2, 3, 111, 40, 1, 200, 256, 30, 150, 150, 90, 0, 0, 3, 1}, "pic"}},
        {"both placement flags give 512 only",
         Args(Mode(0, 0, 15) | kMap | kSecond, base, 13), {"pic"},
         {"show", {5, 5, 2, 3, 111, 40, 1, 200, 15 + 512, 30, 150, 150, 90, 0, 6579300, 0, 0}, "pic"}},
        {"colour from variables, clamped",
         Args(Mode(0), coloured, 19), {"pic"},
         {"show", {5, 5, 2, 3, 111, 40, 1, 200, 0, 30, 150, 150, 90, 0, 0 * 65536 + 200 * 256 + 100, 0, 0}, "pic"}},
        {"a span written backwards",
         Args(Mode(0) | kSpan, with(15, 2), 16), {"pic"},
         {"show", {2, 5, 2, 3, 111, 40, 1, 200, 0, 30, 150, 150, 90, 0, 0, 0, 0}, "pic"}},
        {"a span end needs argument 15",
         Args(Mode(0) | kSpan, base, 15), {"pic"},
         {"show", {5, 5, 2, 3, 111, 40, 1, 200, 0, 30, 150, 150, 90, 0, 0, 0, 0}, "pic"}},
        {"name from a string variable",
         Args(Mode(0, 1), with(12, 3000000), 13), {"pic"},
         {"show", {5, 5, 2, 3, 111, 40, 1, 200, 0, 30, 150, 150, 90, 0, 6579300, 0, 0}, "var.png"}},
        {"window picture",
         Args(Mode(0, 3), base, 13), {"win"},
         {"window", {5, 5, 2, 3, 111, 40, 1, 200, 0, 30, 150, 150, 90, 0, 6579300, 0, 0}, "win"}},
        {"window picture named by a string variable, its tags as codes",
         Args(Mode(0, 4), with(12, 3000001), 13), {"win"},
         {"window", {5, 5, 2, 3, 111, 40, 1, 200, 0, 30, 150, 150, 90, 0, 6579300, 0, 0}, "Win\\a.png"}},
        {"string picture",
         Args(Mode(0, 2), base, 13), {"text"},
         {"string", {5, 5, 111, 40, 1, 200, 0, 30, 150, 150, 90, 0, 6579300, 0, 0}, "text"}},
        {"four corners",
         Args(Mode(0) | kFourCorners, corners, 26), {"pic"},
         {"free", {5, 5, 2, 3, 111, 40, 100, 101, 102, 103, 104, 105, 1, 200, 0, 30, K, K, K, 0, 0, 0, 0},
          "pic"}},
    };
    // The cases hold a reference to variable 1, not its value, so setting it here is early enough
    // for x to arrive as 111.
    SetVar(1, 111);
    // The control bytes are a separate literal because a hex escape takes every hex digit that
    // follows: written together, \x01a would be read as one character. The explicit length keeps
    // exactly three bytes.
    g_VariableStore.stringVariables = {"var.png", "Win" + std::string("\x01\x02\x01", 3) + "a.png"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls_.clear();
        Run(c.args, c.strings);
        // Stops the test before calls_[0] is read from an empty vector.
        ASSERT_EQ(calls_.size(), 1u);
        EXPECT_EQ(calls_[0], c.want);
    }
}

TEST_F(PictureCommandTest, UnknownOperationsAndSourcesShowNothing) {
    const std::vector<int32_t> base = {5, 30, 1, 1, 1, 255, 0, 0, 100, 0, 0};
    // Two operations past 3, then two sources past 4 with a valid operation. The calls are not
    // cleared in between, so a stray one would also fail the later modes.
    for (int32_t mode : {Mode(4), Mode(15), Mode(0, 5), Mode(0, 15)}) {
        Run(Args(mode, base, 13));
        EXPECT_TRUE(calls_.empty()) << mode;
    }
}

TEST_F(PictureCommandTest, ShowsOfTenThousandNumbersOrMoreAreRefused) {
    // The last value is argument 15, the end of the span. The limit applies to last minus first:
    // 10000 - 0 is refused with one report, while 10000 - 1 = 9999 passes as a single show.
    std::vector<int32_t> wide = {0, 30, 1, 1, 1, 255, 0, 0, 100, 0, 0, 0, 0, 10000};
    Run(Args(Mode(0) | kSpan, wide, 16));
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(TakeReports().size(), 1u);
    wide[0] = 1;   // 1..10000 covers 10,000 numbers
    Run(Args(Mode(0) | kSpan, wide, 16));
    EXPECT_EQ(calls_.size(), 1u);
    EXPECT_TRUE(TakeReports().empty());
}

TEST_F(PictureCommandTest, MovesErasesAndDelayResetsActOnExistingPicturesOfTheSpan) {
    AddPictures({3, 5, 8, 12});
    // Move 4..9 (written 9..4) to (10, 20), pattern 2, opacity 128, blend 15,
    // 45 frames, zoom mode 4 (kept), angle 30, delay 6.
    std::vector<int32_t> move = {9, 45, 0, 0, 2, 128, 10, 20, 0, 30, 0, 6579300, 6, 4};
    Run(Args(Mode(1, 0, 15, 0, 4) | kSpan, move, 16));
    EXPECT_EQ(calls_, (std::vector<Call>{{"move", {5, 10, 20, 2, 128, 15, 45, K, K, 30, 6579300, 6, 0}, ""},
                                         {"move", {8, 10, 20, 2, 128, 15, 45, K, K, 30, 6579300, 6, 0}, ""}}));
    // Index 1 is picture 5, inside the span; index 0 is picture 3, outside it, whose origin
    // remains -1.
    EXPECT_EQ(g_PictureList.pictures[1].commandOrigin[3], 0);    // the running line
    EXPECT_EQ(g_PictureList.pictures[0].commandOrigin[3], -1);
    calls_.clear();
    // Erase 5..12 over 20 frames with a delay of 3 from argument 4.
    Run(Args(Mode(2) | kSpan, {5, 20, 3, 0, 12}, 7));
    EXPECT_EQ(calls_, (std::vector<Call>{{"erase", {5, 20, 3, 16777216}, ""},
                                         {"erase", {8, 20, 3, 16777216}, ""},
                                         {"erase", {12, 20, 3, 16777216}, ""}}));
    // Delay reset of 1..5: pictures 3 and 5 lose their queues.
    Run(Args(Mode(3) | kSpan, {1, 5}, 4));
    const auto& p = g_PictureList.pictures;
    EXPECT_TRUE(p[0].delayedInts.empty() && p[0].delayedStrings.empty());
    EXPECT_TRUE(p[1].delayedInts.empty() && p[1].delayedStrings.empty());
    // Index 2 is picture 8, beyond 1..5. It must still hold both queues; either one being empty
    // fails the check.
    EXPECT_FALSE(p[2].delayedInts.empty() || p[2].delayedStrings.empty());
}

TEST_F(PictureCommandTest, FourCornerMovesKeepZoomAndAngle) {
    AddPictures({7});
    std::vector<int32_t> args = {7, 10, 0, 0, 1, 255, 1, 2, 100, 0, 0};
    args.resize(24, 0);
    for (int i = 0; i < 6; ++i) args[size_t(18 + i)] = 3 + i;
    // Arguments 8 and 9 give the first corner (1, 2) and arguments 20 to 25 the rest, 3 to 8. The
    // zoom of 100 and angle of 0 passed here are not used; the call gets K for all three values.
    Run(Args(Mode(1, 0, 3) | kFourCorners, args, 26));
    EXPECT_EQ(calls_, (std::vector<Call>{{"moveExtended",
                                          {7, 1, 2, 3, 4, 5, 6, 7, 8, 1, 255, 3, 10, K, K, K, 0, 0, 0}, ""}}));
}

TEST_F(PictureCommandTest, WatchedPicturesAreLoggedWhileTheDebugWindowIsOpen) {
    // The show below covers 4..9, so 4 and 6 are logged one by one although the show is a single
    // range call, and 20 is left out. The 2 in D2 is the delay from argument 14.
    PictureWatchSet = {4, 6, 20};
    std::vector<int32_t> show = {4, 30, 1, 1, 1, 255, 0, 0, 100, 0, 0, 6579300, 2, 9};
    world_.debugWindow = false;
    Run(Args(Mode(0) | kSpan, show, 16));
    EXPECT_TRUE(DebugLogText.empty());
    world_.debugWindow = true;
    Run(Args(Mode(0) | kSpan, show, 16));
    EXPECT_EQ(DebugLogText, L"# PictureWatch=> 4 <New(D2)>\r\n     -->[0行]\r\n"
                            L"# PictureWatch=> 6 <New(D2)>\r\n     -->[0行]\r\n");
}

} // namespace
} // namespace interpreter_test
