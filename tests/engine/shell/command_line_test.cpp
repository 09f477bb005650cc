/*
 * Runs tables of raw command lines through the splitter and the option parser. The parser takes
 * tokens, not raw text, so its cases pass through SplitCommandLine first and a splitting fault can
 * show in both tests. The check on basic folders stands apart: it takes wide text and is called
 * directly, not through the parser.
 */
#include "engine/shell/command_line.h"
#include <gtest/gtest.h>

namespace {

// The token list is compared whole, so order, count and bytes must all match.
struct SplitCase {
    const char* name;
    const char* raw;
    std::vector<std::string> tokens;
};

TEST(CommandLine, SplitsAtBlanksOutsideQuotes) {
    const SplitCase cases[] = {
        {"empty", "", {}},
        {"runs of blanks give no empty tokens", "  a   b  ", {"a", "b"}},
        {"quoted folder keeps its blank", "-f \"My Data\"", {"-f", "My Data"}},
        {"quote inside a token toggles and is dropped", "ab\"c d\"e f", {"abc de", "f"}},
        {"unclosed quote runs to the end", "\"a b", {"a b"}},
        {"empty quotes give no token", "\"\" x", {"x"}},
        {"Japanese bytes pass through", "-f \"\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf\"", {"-f", "\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SplitCommandLine(c.raw), c.tokens);
    }
}

// An empty folder string means the option was absent or had no value; a folder that was given is
// expected with its added slash.
struct ParseCase {
    const char* name;
    const char* raw;
    bool testPlay, debugWindow;
    const char* dataFolder;
    const char* basic1;
    const char* basic2;
};

TEST(CommandLine, TakesTheOptions) {
    const ParseCase cases[] = {
        {"nothing", "", false, false, "", "", ""},
        {"test play", "Test_Of_Main", true, false, "", "", ""},
        {"debug window", "Use_Debug_Window", false, true, "", "", ""},
        {"options are exact", "test_of_main -F x Use_Debug_Window2", false, false, "", "", ""},
        {"quoted data folder", "-f \"My Data\" Test_Of_Main", true, false, "My Data/", "", ""},
        {"-f last is ignored", "Test_Of_Main -f", true, false, "", "", ""},
        {"a slash is always appended", "-basic Extra/ -basic2 More", false, false, "", "Extra//", "More/"},
        {"folder token is consumed", "-f Test_Of_Main", false, false, "Test_Of_Main/", "", ""},
        {"later option wins", "-f A -f B", false, false, "B/", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // For -f "My Data" Test_Of_Main the splitter yields three tokens: -f takes the second as
        // its folder, and the third still sets testPlay.
        CommandLineOptions o = ParseCommandLineTokens(SplitCommandLine(c.raw));
        EXPECT_EQ(o.testPlay, c.testPlay);
        EXPECT_EQ(o.debugWindow, c.debugWindow);
        EXPECT_EQ(o.dataFolder, c.dataFolder);
        EXPECT_EQ(o.basicFolder1, c.basic1);
        EXPECT_EQ(o.basicFolder2, c.basic2);
    }
}

TEST(CommandLine, RefusesDotsAndColonsInBasicFolders) {
    EXPECT_TRUE(IsAllowedBasicFolder(L"Extra/"));
    // One dot inside a name passes; two in a row, or a colon, get the folder refused.
    EXPECT_TRUE(IsAllowedBasicFolder(L"a.b/"));
    EXPECT_FALSE(IsAllowedBasicFolder(L"../Other/"));
    EXPECT_FALSE(IsAllowedBasicFolder(L"a..b/"));
    EXPECT_FALSE(IsAllowedBasicFolder(L"C:/Games/"));
}

} // namespace
