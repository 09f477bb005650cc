/*
 * Writes through the log's public calls and compares the resulting file byte for byte with the
 * expected text. The fixture works on a scratch file, checks and strips the byte-order mark, and
 * turns the varying millisecond prefixes into a fixed "T:" so that whole files can be compared.
 * The enabled flag, the indent and the debug capture pointer are global, so they are reset both
 * before and after a test. Table tests call EndLogFile before a row, which makes the row's first
 * write create the file anew.
 */
#include "core/log.h"
#include "core/last_error.h"
#include "core/win_api.h"
#include "scratch_log.h"
#include "test_support.h"
#include <gtest/gtest.h>
#include <limits>
#include <regex>
#include <string>
#include <vector>

using namespace DuZiz;
using test_support::ReadWholeFile;

namespace {
std::wstring LogPath() {
    wchar_t path[1536];
    // The size is given in bytes, so 1536 wide characters of 2 bytes are passed as 3072.
    EXPECT_EQ(BuildLogFilePath(path, sizeof path), 0);
    return path;
}

// The replaced debug output function is a plain function pointer with no context argument, so it
// finds the running fixture's list through this global. While it is null, captured text is
// dropped.
std::vector<std::wstring>* g_debugTexts = nullptr;
void WINAPI CaptureDebugText(const wchar_t* text) {
    if (g_debugTexts) g_debugTexts->push_back(text);
}

// Each test starts a fresh "Log.txt" in its own folder and leaves the log
// enabled at indent 0.
class LogFile : public ::testing::Test {
protected:
    void SetUp() override {
        UpdateLogEnabledFromSetting(1);
        // Brings the indent to 0 from any depth up to 50; surplus calls do nothing because the
        // indent stops at 0.
        for (int i = 0; i < 50; ++i) DecreaseLogIndent();
        g_debugTexts = &debugTexts_;
    }
    void TearDown() override {
        g_debugTexts = nullptr;
        UpdateLogEnabledFromSetting(1);
        for (int i = 0; i < 50; ++i) DecreaseLogIndent();
    }
    // The file's bytes after the byte-order mark, which must be there.
    std::string Body() {
        EXPECT_EQ(LogPath(), scratch_.path());
        const std::string all = ReadWholeFile(LogPath());
        EXPECT_GE(all.size(), 3u);
        EXPECT_EQ(all.substr(0, 3), "\xEF\xBB\xBF");
        // A failed EXPECT does not leave the function, and substr(3) throws on a string shorter
        // than 3 bytes, so a short file gives an empty body instead.
        return all.size() >= 3 ? all.substr(3) : std::string();
    }
    // The text with every "<ms>:" prefix replaced by "T:".
    std::string BodyWithoutTimes() {
        // The line feed before the digits is captured and put back by $1, so "12:A\r\n15:B"
        // becomes "T:A\r\nT:B". A logged text with digits and a colon at the start of a line would
        // be changed as well.
        return std::regex_replace(Body(), std::regex("(^|\n)[0-9]+:"), "$1T:");
    }
    ScratchLog scratch_;
    std::vector<std::wstring> debugTexts_;
    // The comma expression runs EnsureWindowsApi before the slot is handed to the override, so the
    // slot is set up by then.
    WinApiSlotOverride<decltype(WinApi.OutputDebugStringW)> debugOutput_{
        (EnsureWindowsApi(), WinApi.OutputDebugStringW), &CaptureDebugText};
};
} // namespace

TEST_F(LogFile, LinesHaveTimeIndentAndCrLf) {
    // Written before the indent is raised, because the write that starts the log sets the indent
    // back to 0. The later lines then show two tabs, and one after the decrease. The formatted
    // line ends in CR LF although its format has no line feed: AddLogLineFormat adds it.
    AddLogLine(L"first\n");
    IncreaseLogIndent();
    IncreaseLogIndent();
    AddLogLine(L"second\n");
    DecreaseLogIndent();
    AddLogLineFormat(L"%d and %s", 42, L"more");
    const std::string body = Body();
    EXPECT_TRUE(std::regex_match(body, std::regex("[0-9]+:first\r\n[0-9]+:\t\tsecond\r\n[0-9]+:\t42 and more\r\n")))
        << body;
}

// Time and indent are written at the start of a line. "A" leaves its line open, so "B\n" is joined
// to it without a prefix, and "C\n" gets a new one.
TEST_F(LogFile, TextWithoutLineFeedContinuesTheLine) {
    AddLogLine(L"A");
    AddLogLine(L"B\n");
    AddLogLine(L"C\n");
    EXPECT_EQ(BodyWithoutTimes(), "T:AB\r\nT:C\r\n");
}

TEST_F(LogFile, LineFeedConversion) {
    struct Row { const char* name; const wchar_t* text; const char* want; };
    // The prefix belongs to the call, not to the line, so three lines in one text get one time. In
    // the third row the first bare line feed becomes CR LF, but from the existing CR LF on the
    // text is copied as it is, which leaves the one after c bare.
    const Row rows[] = {
        {"leading line feed", L"\nX\n", "T:\r\nX\r\n"},
        {"several lines get one prefix", L"a\nb\nc\n", "T:a\r\nb\r\nc\r\n"},
        {"conversion stops at the first CR LF", L"a\nb\r\nc\nd", "T:a\r\nb\r\nc\nd"},
        {"text without line feed", L"plain", "T:plain"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EndLogFile();
        AddLogLine(row.text);
        EXPECT_EQ(BodyWithoutTimes(), row.want);
    }
}

TEST_F(LogFile, JapaneseSurvivesByteForByte) {
    // The last character lies outside the basic plane: two UTF-16 units and four UTF-8 bytes, so
    // the conversion has to join both units. The same text goes in once as wide text and once as
    // UTF-8, and must give the same bytes.
    const std::string utf8 = "DAvarerの初期化処理開始 ＯＳ  日本語テキスト𠮷";
    AddLogLine((test_support::Widen(utf8) + L"\n").c_str());
    AddLogTextChar((utf8 + "\n").c_str());
    // Code page 932 bytes of 日本 (93 FA 96 7B).
    AddLogTextCp932("\x93\xFA\x96\x7B\n");
    AddLogLineFormatCp932("%s%d", "\x93\xFA\x96\x7B", 7);
    EXPECT_EQ(BodyWithoutTimes(), "T:" + utf8 + "\r\nT:" + utf8 + "\r\nT:日本\r\nT:日本7\r\n");
}

TEST_F(LogFile, LongTextIsWrittenWhole) {
    std::wstring text;
    // Two runs of 3000 characters are far beyond the 1022 at which a formatted line is cut; plain
    // text has no such limit. The tab shows up before the first run but not the second, since both
    // are in one call.
    for (int i = 0; i < 3000; ++i) text += wchar_t(L'a' + i % 26);
    std::wstring withLines = text + L"\n" + text + L"\n";
    AddLogLine(L"start\n");
    IncreaseLogIndent();
    AddLogLine(withLines.c_str());
    const std::string narrow = test_support::Narrow(text);
    EXPECT_EQ(BodyWithoutTimes(), "T:start\r\nT:\t" + narrow + "\r\n" + narrow + "\r\n");
}

TEST_F(LogFile, ElapsedTimeGrows) {
    AddLogLine(L"x\n");
    // Sleeping 120 ms but asking for a difference of 100 leaves room for coarse timer steps. The
    // first stamp is small because time counts from the start of the log.
    Sleep(120);
    AddLogLine(L"y\n");
    std::smatch m;
    const std::string body = Body();
    ASSERT_TRUE(std::regex_match(body, m, std::regex("([0-9]+):x\r\n([0-9]+):y\r\n")));
    const int first = std::stoi(m[1]), second = std::stoi(m[2]);
    EXPECT_LT(first, 100);
    EXPECT_GE(second - first, 100);
}

TEST_F(LogFile, EachWriteGoesToTheDebuggerOutput) {
    AddLogLine(L"A");
    AddLogLine(L"B\n");
    // One debugger text per write, holding what went to the file: prefix included, line feed
    // already converted.
    ASSERT_EQ(debugTexts_.size(), 2u);
    EXPECT_TRUE(std::regex_match(test_support::Narrow(debugTexts_[0]), std::regex("[0-9]+:A")));
    EXPECT_EQ(debugTexts_[1], L"B\r\n");
}

TEST_F(LogFile, DisabledLogWritesNothingButRecordsErrors) {
    // The file is closed and deleted first, so any write made while the log is disabled would show
    // by bringing it back. The error call still returns -1 and stores its code and text.
    EndLogFile();
    DeleteFileW(LogPath().c_str());
    UpdateLogEnabledFromSetting(0);
    EXPECT_EQ(AddLogLine(L"hidden\n"), 0);
    EXPECT_EQ(AddErrorLogLine(0x01010004, L"failed start"), -1);
    EXPECT_EQ(GetFileAttributesW(LogPath().c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(debugTexts_.empty());
    EXPECT_EQ(GetLastErrorCode(), 0x01010004);
    EXPECT_STREQ(GetLastErrorText(), L"failed start");
}

TEST_F(LogFile, ErrorLinesAndResults) {
    // Code 0 logs the text and returns 0; another code returns -1 and is stored. The formatted
    // call stores its text with the line feed it added, while AddErrorLogLine stores the text as
    // given.
    EXPECT_EQ(AddErrorLogLine(0, L"fine\n"), 0);
    EXPECT_EQ(AddErrorLogLineFormat(0x01010003, L"code %08X", 0x01010003), -1);
    EXPECT_EQ(GetLastErrorCode(), 0x01010003);
    EXPECT_STREQ(GetLastErrorText(), L"code 01010003\n");
    EXPECT_EQ(AddLogTextCharError("narrow\n"), -1);
    EXPECT_EQ(AddLogLineFormatNative(L"native %s", L"text"), 0);
    EXPECT_EQ(AddLogTextNative(L"end\n"), 0);
    EXPECT_EQ(BodyWithoutTimes(), "T:fine\r\nT:code 01010003\r\nT:narrow\r\nT:native text\r\nT:end\r\n");
}

// Formatted lines come from the library's own engine, not the C runtime:
// its rounding, its texts for infinities, its %S (narrow UTF-8) and its
// negative * width.
TEST_F(LogFile, FormattedLinesFollowTheLibraryEngine) {
    struct Row { const char* name; void (*write)(); const char* want; };
    // The values are exact in binary, so the ties are real. 0.375 is the telling one: rounding
    // half to even would give 0.38, while the others (0.25 to 0.2, 0.125 to 0.12) come out the
    // same under both rules. A star width of -4 means left-aligned in 4 columns.
    const Row rows[] = {
        {"an exact half rounds down", [] { AddLogLineFormat(L"%.2f", 0.375); }, "T:0.37\r\n"},
        {"infinity", [] { AddLogLineFormat(L"%f", std::numeric_limits<double>::infinity()); }, "T:1.#INF00\r\n"},
        {"three exponent digits", [] { AddLogLineFormat(L"%e", 1500.0); }, "T:1.500000e+003\r\n"},
        {"narrow UTF-8 argument", [] { AddLogLineFormat(L"[%S]", "\xE6\x97\xA5\xE6\x9C\xAC"); }, "T:[日本]\r\n"},
        {"negative star width", [] { AddLogLineFormat(L"%*d|", -4, 7); }, "T:7   |\r\n"},
        {"error line", [] { AddErrorLogLineFormat(0, L"%.1f", 0.25); }, "T:0.2\r\n"},
        {"native line", [] { AddLogLineFormatNative(L"%.3f", 0.0625); }, "T:0.062\r\n"},
        {"code page 932 line", [] { AddLogLineFormatCp932("%.2f%s", 0.125, "\x93\xFA"); }, "T:0.12日\r\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EndLogFile();
        row.write();
        EXPECT_EQ(BodyWithoutTimes(), row.want);
    }
}

// A line is cut to what its buffer holds and still ends with its line feed.
TEST_F(LogFile, LongFormattedLineIsCutAndEnded) {
    // Of 3000 characters 1022 remain, and the line feed is added after the cut, so it is not lost
    // with the tail.
    std::wstring text(3000, L'x');
    AddLogLineFormat(L"%s", text.c_str());
    EXPECT_EQ(BodyWithoutTimes(), "T:" + std::string(1022, 'x') + "\r\n");
}

// A line cut between the two halves of a character of two units drops
// the first half rather than writing a replacement character.
TEST_F(LogFile, LongWideLineIsCutBetweenCharacters) {
    struct Row { const char* name; void (*write)(const wchar_t*); int room; };
    const Row rows[] = {
        {"line", [](const wchar_t* text) { AddLogLineFormat(L"%s", text); }, 1022},
        {"native line", [](const wchar_t* text) { AddLogLineFormatNative(L"%s", text); }, 2046},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EndLogFile();
        // Places the pair across the limit. With room 1022 there are 1021 x's, the first half
        // would be unit 1022 and the second no longer fits, so 1021 x's remain.
        const std::wstring text = std::wstring(size_t(row.room - 1), L'x') + L"\U0001F600";
        row.write(text.c_str());
        EXPECT_EQ(BodyWithoutTimes(), "T:" + std::string(size_t(row.room - 1), 'x') + "\r\n");
    }
}

// A code-page 932 line cut inside a double-byte character drops the half
// character and still ends, so the next line starts on its own.
TEST_F(LogFile, LongCodePage932LineIsCutBetweenCharactersAndEnded) {
    struct Row { const char* name; const char* lead; int wholeChars; };
    // The room is 2046 bytes. Without a lead, 1023 characters of 2 bytes fill it exactly. With
    // "a", 1 + 1022 * 2 = 2045 bytes are used, and the one byte left could hold just half a
    // character.
    const Row rows[] = {{"cut falls between characters", "", 1023}, {"cut falls inside one", "a", 1022}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EndLogFile();
        std::string text = row.lead;
        for (int i = 0; i < 1500; ++i) text += "\x93\xFA";
        AddLogLineFormatCp932("%s", text.c_str());
        AddLogLine(L"next\n");
        std::string want = std::string("T:") + row.lead;
        for (int i = 0; i < row.wholeChars; ++i) want += "\xE6\x97\xA5";
        EXPECT_EQ(BodyWithoutTimes(), want + "\r\nT:next\r\n");
    }
}

// Starting the log (here by its first write) resets the indent to 0.
TEST_F(LogFile, IndentNeverGoesBelowZero) {
    IncreaseLogIndent();
    AddLogLine(L"start\n");
    // Three decreases from 0 followed by one increase must give one tab. Were the count allowed to
    // reach -3, the increase would leave -2 and no tab.
    DecreaseLogIndent();
    DecreaseLogIndent();
    DecreaseLogIndent();
    IncreaseLogIndent();
    AddLogLine(L"one tab\n");
    EXPECT_EQ(BodyWithoutTimes(), "T:start\r\nT:\tone tab\r\n");
}

TEST_F(LogFile, WriteAfterEndCreatesTheFileAgain) {
    AddLogLine(L"old run\n");
    EndLogFile();
    // The file is created over the old one, not appended to, so "old run" is gone.
    AddLogLine(L"new run\n");
    EXPECT_EQ(BodyWithoutTimes(), "T:new run\r\n");
}

namespace {
// The thread number travels in the pointer value itself, so no argument has to outlive the loop
// that creates the threads. The second write puts two lines in one call, which another writer
// could split if calls were not kept apart.
DWORD WINAPI WriteNumberedLines(void* parameter) {
    const int thread = int(reinterpret_cast<intptr_t>(parameter));
    for (int i = 0; i < 50; ++i) {
        AddLogLineFormat(L"thread %d line %d", thread, i);
        AddLogLine(L"two\nlines\n");
    }
    return 0;
}
} // namespace

// Writers on several threads, the first of them starting the log: every
// write lands whole, and the file is created once.
TEST_F(LogFile, ConcurrentWritersKeepTheirTextsWhole) {
    HANDLE threads[4];
    for (int t = 0; t < 4; ++t)
        threads[t] = CreateThread(nullptr, 0, &WriteNumberedLines, reinterpret_cast<void*>(intptr_t(t)), 0, nullptr);
    WaitForMultipleObjects(4, threads, TRUE, INFINITE);
    for (auto t : threads) CloseHandle(t);
    const std::string body = BodyWithoutTimes();
    int lines = 0, numbered = 0;
    for (size_t at = 0; (at = body.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
    for (size_t at = 0; (at = body.find("T:thread ", at)) != std::string::npos; ++at) ++numbered;
    EXPECT_EQ(numbered, 4 * 50);
    // A round writes one formatted line and one text of two lines, so 4 threads * 50 rounds * 3 =
    // 600 line ends. Had a second thread created the file again, earlier lines would be missing
    // and the counts too low.
    EXPECT_EQ(lines, 4 * 50 * 3);
    int whole = 0;
    for (size_t at = 0; (at = body.find("T:two\r\nlines\r\n", at)) != std::string::npos; ++at) ++whole;
    EXPECT_EQ(whole, 4 * 50) << "a text was split by another";
}
