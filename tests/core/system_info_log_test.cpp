/*
 * Checks how facts about Windows turn into a version name, a code and a build number, and how the
 * system information reaches the log. The first test hands made-up facts to
 * DescribeWindowsVersion, so its results do not depend on the machine. The second runs
 * LogSystemInfo on the real system and compares the log text and g_WindowState with what Windows
 * reports.
 */
#include "core/system_info_log.h"
#include "core/log.h"
#include "core/window.h"
#include "scratch_log.h"
#include "windows_version_code.h"
#include "test_support.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <regex>
#include <string>

using namespace DuZiz;

TEST(SystemInfoLog, WindowsVersionNames) {
    struct Row {
        const char* name;
        WindowsVersionFacts facts;
        const wchar_t* want;
        int code;
        int build;
    };
    WindowsVersionFacts base{};
    base.servicePack = L"";
    base.rtlServicePack = L"";
    auto with = [&](int platform, int major, int minor, const wchar_t* sp = L"") {
        WindowsVersionFacts f = base;
        f.platform = platform;
        f.major = major;
        f.minor = minor;
        f.build = 1234;
        f.servicePack = sp;
        return f;
    };
    // The facts start as 6.2 build 1234, and the RtlGetVersion values must win over them: rtl(6,
    // 3, 9600) gives Windows8.1 and build 9600. Windows 10 and 11 both report 10.0, so the build
    // tells them apart: 19045 gives code 268 and 22000 gives 269.
    auto rtl = [&](int major, int minor, int build) {
        WindowsVersionFacts f = with(2, 6, 2);
        f.hasRtlGetVersion = 1;
        f.rtlMajor = major;
        f.rtlMinor = minor;
        f.rtlBuild = build;
        f.rtlServicePack = L"SP9";
        return f;
    };
    // The highest flag that is set decides: with atLeast64 and atLeast63 both set, the name is
    // Windows10, not Windows8.1. These answers carry no build or service pack, so the 1234 and the
    // "old" put in here must come out as 0 and empty text.
    auto verify = [&](int above10, int atLeast10, int atLeast64, int atLeast63) {
        WindowsVersionFacts f = with(2, 6, 2, L"old");
        f.hasVersionVerify = 1;
        f.above10 = above10;
        f.atLeast10 = atLeast10;
        f.atLeast64 = atLeast64;
        f.atLeast63 = atLeast63;
        return f;
    };
    const Row rows[] = {
        {"3.1", with(0, 3, 10), L"Windows3.1", 0, 1234},
        {"95", with(1, 4, 0), L"Windows95", 1, 1234},
        {"95 OSR2", with(1, 4, 0, L"C"), L"Windows95OSR2", 1, 1234},
        {"98", with(1, 4, 10), L"Windows98", 2, 1234},
        {"98 SE", with(1, 4, 10, L"A "), L"Windows98SE", 2, 1234},
        {"Me", with(1, 4, 90), L"WindowsMe", 3, 1234},
        {"NT 3.51", with(2, 3, 51), L"WindowsNT 3.51", 260, 1234},
        {"NT 4.0", with(2, 4, 0), L"Windows4.0", 261, 1234},
        {"2000", with(2, 5, 0), L"Windows2000", 262, 1234},
        {"XP", with(2, 5, 1), L"WindowsXP", 263, 1234},
        {"Vista", with(2, 6, 0), L"WindowsVista", 264, 1234},
        {"7", with(2, 6, 1), L"Windows7", 265, 1234},
        {"8 without helpers", with(2, 6, 2), L"Windows8", 266, 1234},
        {"unknown NT", with(2, 5, 7), L"Windows", -1, 1234},
        {"rtl 8.1", rtl(6, 3, 9600), L"Windows8.1", 267, 9600},
        {"rtl 10", rtl(10, 0, 19045), L"Windows10", 268, 19045},
        {"rtl 11", rtl(10, 0, 22000), L"Windows11", 269, 22000},
        {"rtl unknown", rtl(11, 0, 30000), L"Windows", -1, 30000},
        {"verify above 10", verify(1, 1, 1, 1), L"Windows10 After", 268, 0},
        {"verify 10", verify(0, 1, 1, 1), L"Windows10", 268, 0},
        {"verify 6.4", verify(0, 0, 1, 1), L"Windows10", 268, 0},
        {"verify 8.1", verify(0, 0, 0, 1), L"Windows8.1", 267, 0},
        {"verify 8", verify(0, 0, 0, 0), L"Windows8", 266, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WindowsVersionName out{};
        DescribeWindowsVersion(row.facts, &out);
        EXPECT_STREQ(out.name, row.want);
        EXPECT_EQ(out.code, row.code);
        EXPECT_EQ(out.build, row.build);
    }
    WindowsVersionName out{};
    DescribeWindowsVersion(rtl(10, 0, 19045), &out);
    EXPECT_STREQ(out.servicePack, L"SP9") << "RtlGetVersion's service-pack text replaces the old one";
    DescribeWindowsVersion(verify(0, 1, 1, 1), &out);
    EXPECT_STREQ(out.servicePack, L"");
}

TEST(SystemInfoLog, WritesTheIndentedBlockAndStoresWhatItFound) {
    // The scratch log must exist before the first line is added, since it moves the current folder
    // and ends any log already open.
    ScratchLog scratch;
    // Both fields get values that LogSystemInfo must replace; otherwise a result left by an
    // earlier test could pass for a fresh one.
    g_WindowState.osVersion = -5;   // neither a version code nor the one expected
    g_WindowState.processorCount = 0;
    AddLogLine(L"before\n");
    LogSystemInfo();
    AddLogLine(L"after\n");
    // The first three bytes, the length of a UTF-8 byte order mark, come before the first line's
    // number and are cut off so that the pattern can start with digits.
    const std::string body = test_support::ReadWholeFile(scratch.path()).substr(3);
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    EXPECT_EQ(GetLogicalProcessorCount(), int(info.dwNumberOfProcessors));
    // What the window start and the window procedure go by.
    EXPECT_EQ(g_WindowState.processorCount, int(info.dwNumberOfProcessors));
    const int expected = test_version::ExpectedWindowsVersionCode();
    // -1 is also the code for an unknown version, so without this check two failures to recognise
    // the system would count as agreement.
    ASSERT_NE(expected, -1) << "the system under test reports a known version";
    EXPECT_EQ(g_WindowState.osVersion, expected);
    // regex_match has to cover the whole body, so the lines before and after must adjoin the block
    // and no further line may slip in. The numbers in front of the colons vary from run to run and
    // are matched as digits only.
    const std::string pattern =
        "[0-9]+:before\r\n"
        "[0-9]+:システムの情報を出力します\r\n"
        "[0-9]+:\tDAvarer Ver1\\.02a\r\n"
        "[0-9]+:\t論理プロセッサの数 : " + std::to_string(info.dwNumberOfProcessors) + "\r\n"
        "[0-9]+:\tＯＳ  Windows[^\r\n]+\r\n"
        "[0-9]+:after\r\n";
    EXPECT_TRUE(std::regex_match(body, std::regex(pattern))) << body;
}
