/*
 * Checks how a path is made absolute against a base or the current directory, and how one is split
 * into folder, name and extension. Each table row goes through a single call and is named in a
 * failure message. Buffer sizes are passed in bytes, not in wchar_t units. Joining refuses a
 * result that does not fit, while splitting off the file name cuts it.
 */
#include "data/full_path.h"
#include "data/stream_function_table.h"
#include <gtest/gtest.h>
#include <string>

using namespace DuZiz;

namespace {

// Calls MakeFullPathW and hands the text back as a string. On a refusal the text is empty, because
// the call ends the buffer at its first unit; `result`, if given, receives the return code that
// tells the two outcomes apart.
std::wstring Full(const wchar_t* path, const wchar_t* base, int* result = nullptr) {
    wchar_t out[2048];
    int r = MakeFullPathW(path, out, sizeof out, base);
    if (result) *result = r;
    return out;
}

TEST(MakeFullPath, Cases) {
    struct Row { const char* name; const wchar_t* path; const wchar_t* base; const wchar_t* want; };
    // In these rows "." and ".." are resolved only when a separator follows, so a trailing one
    // stays as a name. Slashes turn into backslashes in the path but not in the base, and ".."
    // cannot climb above the drive or the two leading backslashes.
    const Row rows[] = {
        {"dot and dot-dot resolve", L"a/./b/../c.txt", L"C:\\x", L"C:\\x\\a\\c.txt"},
        {"leading separator takes the drive", L"\\y.txt", L"C:\\x", L"C:\\y.txt"},
        {"drive without separator", L"D:z", L"C:\\x", L"D:\\z"},
        {"drive with separator", L"D:\\z\\w", L"C:\\x", L"D:\\z\\w"},
        {"dot-dot stops at the drive", L"..\\..\\..\\q", L"C:\\x", L"C:\\q"},
        {"network path keeps both backslashes", L"\\\\server\\share\\f", L"C:\\x", L"\\\\server\\share\\f"},
        {"network path of one component", L"\\\\server", L"C:\\x", L"\\\\server"},
        {"network path with slashes", L"//server/f", L"C:\\x", L"\\\\server\\f"},
        {"dot-dot stops at the network root", L"\\\\server\\..\\..\\f", L"C:\\x", L"\\\\f"},
        {"trailing dot-dot is a name", L"a\\..", L"C:\\x", L"C:\\x\\a\\.."},
        {"trailing dot is a name", L"a\\.", L"C:\\x", L"C:\\x\\a\\."},
        {"base trailing separator dropped", L"f", L"C:\\x\\", L"C:\\x\\f"},
        {"base at the drive root", L"f", L"C:\\", L"C:\\f"},
        {"empty components skipped", L"a//b\\\\c", L"C:\\x", L"C:\\x\\a\\b\\c"},
        {"slashes become backslashes", L"a/b/", L"C:\\x", L"C:\\x\\a\\b"},
        {"base separators kept", L"f", L"C:/x/y", L"C:/x/y\\f"},
        {"empty path gives the base", L"", L"C:\\x", L"C:\\x"},
        {"japanese names", L"\u30C7\u30FC\u30BF\\\u5730\u56F3.dat", L"C:\\x", L"C:\\x\\\u30C7\u30FC\u30BF\\\u5730\u56F3.dat"},
        {"surrogate pair drive name", L"\xD83D\xDE00:f", L"C:\\x", L"\xD83D\xDE00:\\f"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        int result = -1;
        EXPECT_EQ(Full(r.path, r.base, &result), r.want);
        EXPECT_EQ(result, 0);
    }
}

TEST(MakeFullPath, WithoutBaseUsesCurrentDirectory) {
    wchar_t current[1024];
    FileStreamGetDir(current, sizeof current);
    std::wstring want = current;
    // Windows gives a trailing backslash only when the current directory is a drive root.
    if (want.back() != L'\\') want += L'\\';
    EXPECT_EQ(Full(L"sub\\f.txt", nullptr), want + L"sub\\f.txt");
    EXPECT_EQ(Full(nullptr, nullptr), std::wstring(current));

    char narrow[1024];
    ASSERT_EQ(MakeFullPath("\xE3\x81\x82\\b", narrow, sizeof narrow), 0);   // "あ\b"
    std::wstring wide = Full(L"\u3042\\b", nullptr);
    // The sizes differ by just these two when the current directory itself is plain ASCII.
    EXPECT_EQ(std::string(narrow).size(), wide.size() + 2);   // あ is three bytes in UTF-8
    EXPECT_EQ(std::string(narrow).substr(std::string(narrow).size() - 5), "\xE3\x81\x82\\b");
}

TEST(MakeFullPath, RefusesWhatDoesNotFit) {
    std::wstring longComponent(kMaxPathComponentUnits + 1, L'a');
    int result = 0;
    EXPECT_EQ(Full(longComponent.c_str(), L"C:\\x", &result), L"");
    EXPECT_EQ(result, -1);
    std::wstring fits(kMaxPathComponentUnits, L'a');
    EXPECT_EQ(Full(fits.c_str(), L"C:\\x", &result), L"C:\\x\\" + fits);
    EXPECT_EQ(result, 0);

    // The joined path needs 4 + 1 + 8 units and a terminator, 14 in all, and there are 8. The 'z'
    // proves that the refusal itself writes the terminator.
    wchar_t small[8] = {L'z'};
    EXPECT_EQ(MakeFullPathW(L"abcdefgh", small, sizeof small, L"C:\\x"), -1);
    EXPECT_EQ(small[0], 0);
}

TEST(SplitFileName, Cases) {
    struct Row { const char* name; const wchar_t* path; const wchar_t* file; const wchar_t* folder; };
    const Row rows[] = {
        {"backslash", L"C:\\a\\b.txt", L"b.txt", L"C:\\a"},
        {"slash", L"a/b/c.png", L"c.png", L"a/b"},
        {"drive only", L"C:x.txt", L"x.txt", L"C"},
        {"no folder", L"x.txt", L"x.txt", L""},
        {"folder only", L"a\\", L"", L"a"},
        {"surrogate pair in name", L"a\\\xD83D\xDE00.png", L"\xD83D\xDE00.png", L"a"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        wchar_t file[64], folder[64];
        SplitFileNameW(r.path, file, sizeof file, folder, sizeof folder);
        EXPECT_STREQ(file, r.file);
        EXPECT_STREQ(folder, r.folder);
    }
    // A null folder with size 0 asks for the name alone. Three units and the terminator fill tiny,
    // so "file" is cut to "fil".
    wchar_t tiny[4];
    SplitFileNameW(L"folder\\file", tiny, sizeof tiny, nullptr, 0);
    EXPECT_STREQ(tiny, L"fil");
}

TEST(SplitExtension, Cases) {
    struct Row { const char* name; const wchar_t* path; const wchar_t* base; const wchar_t* ext; };
    // The folder is dropped from the base, and only a dot after the last separator counts. "f."
    // and "noext" both give an empty extension, so the result does not show whether there was a
    // dot.
    const Row rows[] = {
        {"simple", L"a.png", L"a", L"png"},
        {"last dot", L"a.b.ogg", L"a.b", L"ogg"},
        {"no dot", L"noext", L"noext", L""},
        {"dot in folder only", L"d.x\\name", L"name", L""},
        {"trailing dot", L"f.", L"f", L""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        wchar_t base[512], ext[128];
        SplitExtensionW(r.path, base, ext);
        EXPECT_STREQ(base, r.base);
        EXPECT_STREQ(ext, r.ext);
    }
}

} // namespace
