#include "data/game_dat.h"
#include "engine/interpreter/commands_download.h"
#include "interpreter_fixture.h"
#include <gtest/gtest.h>

namespace interpreter_test {
namespace {

struct Recorded {
    std::string url, target, postText;
    bool noFile = false, post = false, convert = false;
    int variable = 0;
    int32_t* busy = nullptr;
};

struct DownloadWorld {
    std::vector<Recorded> starts;
    std::vector<std::string> opened;
    bool accept = true;
    int origin[3] = {-1, -1, -1};   // the downloader's: whose event gets the response
};
DownloadWorld* g_dl = nullptr;

class DownloadCommandTest : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        g_dl = &dl_;
        saved_ = g_DownloadCommandLinks;
        g_DownloadCommandLinks.startDownload = [](const std::string& url, const std::string& target, bool noFile,
                                                  int variable, int32_t* busy, bool post, const std::string& postText,
                                                  bool convert) {
            if (!g_dl->accept) return false;
            Recorded r;
            r.url = url, r.target = target, r.noFile = noFile, r.variable = variable, r.busy = busy;
            r.post = post, r.postText = postText, r.convert = convert;
            if (busy) *busy = 1;
            g_dl->starts.push_back(r);
            return true;
        };
        g_DownloadCommandLinks.setOrigin = [](int e, int c, int m) {
            g_dl->origin[0] = e, g_dl->origin[1] = c, g_dl->origin[2] = m;
        };
        g_DownloadCommandLinks.openInBrowser = [](const std::string& url) { g_dl->opened.push_back(url); };
        savedUtf8_ = g_BasicGameData.utf8;
        g_BasicGameData.utf8 = 1;
        savedSet_ = GameCharacterSet;
        GameCharacterSet = 1;
    }
    void TearDown() override {
        g_DownloadCommandLinks = saved_;
        g_BasicGameData.utf8 = savedUtf8_;
        GameCharacterSet = savedSet_;
        g_dl = nullptr;
        InterpreterTest::TearDown();
    }
    // Runs one command 260 (then a variable write) in an interpreter of
    // common event 7; returns the interpreter after one frame.
    Game_EventInterpreter& RunOne(std::vector<int32_t> args, std::vector<std::string> strings) {
        list_ = Commands({Cmd(260, args, 0, strings), Set(0, 1)});
        in_.Setup(&list_, -1, 7);
        Frame(in_);
        return in_;
    }
    DownloadWorld dl_;
    DownloadCommandLinks saved_{};
    int savedUtf8_ = -1, savedSet_ = 1;
    std::vector<EventCommand> list_;
    Game_EventInterpreter in_;
};

TEST_F(DownloadCommandTest, BrowserOpensOnlyHttpAndHttpsInSmallLetters) {
    struct Case {
        int variable;
        const char* url;
        bool opens;
    } cases[] = {
        {-1, "http://example.com/a", true}, {-4, "https://example.com/", true}, {-4, "HTTP://EXAMPLE.COM/", false},
        {-1, "ftp://example.com/", false},  {-1, " http://x/", false},          {-4, "javascript:alert(1)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        dl_.opened.clear();
        Game_EventInterpreter& in = RunOne({2, c.variable, 0}, {c.url, "x.txt"});
        EXPECT_EQ(dl_.opened, c.opens ? std::vector<std::string>{c.url} : std::vector<std::string>{});
        EXPECT_TRUE(dl_.starts.empty());
        EXPECT_EQ(in.downloadWait, 0);
        EXPECT_EQ(Var(0), 1);   // the command never holds the event
        std::vector<std::string> m = TakeReports();
        ASSERT_EQ(m.size(), c.opens ? 0u : 1u);
        if (!c.opens) { EXPECT_NE(m[0].find("http://"), std::string::npos); }
        SetVar(0, 0);
    }
}

TEST_F(DownloadCommandTest, DownloadHandsOverTheRequestAndWaitsWhenAsked) {
    RunOne({3, 1600005, 0x10 | 0x40 | 0x20, 0}, {"http://h/dl/a.zip?q=1", "sub/a.zip", "a b&c=\xE6\x97\xA5"});
    ASSERT_EQ(dl_.starts.size(), 1u);
    const Recorded& r = dl_.starts[0];
    EXPECT_EQ(r.url, "http://h/dl/a.zip?q=1");
    EXPECT_EQ(r.target, "sub/a.zip");
    EXPECT_TRUE(r.noFile);
    EXPECT_EQ(r.variable, 15000000 + 7 * 100 + 5);   // this common event's self string 5
    EXPECT_TRUE(r.post);
    EXPECT_EQ(r.postText, "a+b&c=%E6%97%A5");          // kept in UTF-8, then percent-encoded
    EXPECT_TRUE(r.convert);
    EXPECT_EQ(r.busy, &in_.downloadWait);
    EXPECT_EQ(dl_.origin[1], 7);
    // The run loop holds the event while the download runs.
    Frame(in_);
    EXPECT_EQ(Var(0), 0);
    in_.downloadWait = 0;
    Frame(in_);
    EXPECT_EQ(Var(0), 1);
}

// The target file and the POST text leave the tag world: a backslash that
// reached them as a tag is a backslash again.
TEST_F(DownloadCommandTest, TheTargetAndThePostTextTurnTheirTagsBackIntoCodes) {
    const std::string tag("\x01\x02\x01", 3);
    RunOne({0, 3000001, 0x10 | 0x2 | 0x20, 0}, {"http://h/a", "sub" + tag + "a.txt", "x" + tag + "y"});
    ASSERT_EQ(dl_.starts.size(), 1u);
    EXPECT_EQ(dl_.starts[0].target, "sub\\a.txt");
    EXPECT_EQ(dl_.starts[0].postText, "x\\y");
}

TEST_F(DownloadCommandTest, TextsAreConvertedBeforeTheQueryIsEncoded) {
    const std::string url = "http://h/\xE6\x97\xA5?k=\xE6\x9C\xAC?z";   // 日 ... 本
    // No option word: converted to code page 932, no encoding, no POST.
    RunOne({0, 3000001}, {url, "f.txt", "post"});
    ASSERT_EQ(dl_.starts.size(), 1u);
    EXPECT_EQ(dl_.starts[0].url, "http://h/\x93\xFA?k=\x96\x7B?z");
    EXPECT_FALSE(dl_.starts[0].post);
    EXPECT_EQ(dl_.starts[0].busy, nullptr);
    EXPECT_TRUE(dl_.starts[0].convert);
    // Query encoded after the conversion: the percent codes are those of
    // the code-page bytes, and only the first "?" splits.
    RunOne({0, 3000001, 0x4}, {url, "f.txt"});
    EXPECT_EQ(dl_.starts[1].url, "http://h/\x93\xFA?k=%96%7B%3Fz");
    // Kept in UTF-8 and received raw with the new format...
    RunOne({0, 3000001, 0x2 | 0x100}, {url, "f.txt"});
    EXPECT_EQ(dl_.starts[2].url, url);
    EXPECT_FALSE(dl_.starts[2].convert);
    // ... but not for a game of the older format.
    g_BasicGameData.utf8 = 0;
    RunOne({0, 3000001, 0x2 | 0x100}, {url, "f.txt"});
    EXPECT_EQ(dl_.starts[3].url, "http://h/\x93\xFA?k=\x96\x7B?z");
    EXPECT_TRUE(dl_.starts[3].convert);
}

TEST_F(DownloadCommandTest, RefusedTargetsAndABusyDownloaderAreReported) {
    for (const char* target : {"../x.txt", "C:\\x.txt", "/abs.txt", "a/../../b", "nul"}) {
        SCOPED_TRACE(target);
        Game_EventInterpreter& in = RunOne({2, 3000001, 0}, {"http://h/x", target});
        EXPECT_TRUE(dl_.starts.empty());
        EXPECT_EQ(in.downloadWait, 0);
        ASSERT_EQ(world_.reports.size(), 1u);
        EXPECT_EQ(world_.reports[0].location, target);
        world_.reports.clear();
    }
    dl_.accept = false;
    Game_EventInterpreter& in = RunOne({2, 3000001, 0}, {"http://h/\\v[1]", "ok.txt"});
    EXPECT_EQ(in.downloadWait, 0);
    EXPECT_EQ(Var(0), 1);
    ASSERT_EQ(world_.reports.size(), 1u);
    EXPECT_EQ(world_.reports[0].location, "http://h/\\v[1]");   // as written in the command
    EXPECT_EQ(world_.reports[0].detail, "");
}

// A refused second request leaves the running download's event in place:
// the response text of the first is expanded for the event that asked.
TEST_F(DownloadCommandTest, ARefusedRequestKeepsTheRunningDownloadsEvent) {
    RunOne({0, 3000001, 0}, {"http://h/a.txt", "a.txt"});
    ASSERT_EQ(dl_.starts.size(), 1u);
    ASSERT_EQ(dl_.origin[1], 7);
    dl_.accept = false;
    std::vector<EventCommand> other = Commands({Cmd(260, {0, 3000002, 0}, 0, {"http://h/b.txt", "b.txt"})});
    Game_EventInterpreter second;
    second.Setup(&other, -1, 8);
    Frame(second);
    EXPECT_EQ(dl_.starts.size(), 1u);
    EXPECT_EQ(world_.reports.size(), 1u);
    EXPECT_EQ(dl_.origin[1], 7);
}

} // namespace
} // namespace interpreter_test
