// The wrappers over the text-taking Windows functions: the wide path passes
// through, the narrow path converts texts both ways and fills the wide
// records.
#include "core/win_wrappers.h"
#include "data/text_encoding.h"
#include "test_support.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>

using namespace DuZiz;

namespace {

// Takes the narrow path for the lifetime of the object.
struct NarrowPath {
    // Binding comes first because it fills the table and settles useWideApi; reading the flag from
    // an unbound table would save, and later restore, the wrong value.
    NarrowPath() {
        EnsureWindowsApi();
        saved = WinApi.useWideApi;
        WinApi.useWideApi = 0;
    }
    // Runs on each way out of a test, including the early return of a failed ASSERT, so the forced
    // path does not leak into later tests.
    ~NarrowPath() { WinApi.useWideApi = saved; }
    int saved;
};

// The arguments the fake received. The name is copied into a string because the caller's buffer
// need not outlive the call, and the two pointers are kept only as whether they were set.
struct CreateCall {
    std::string name;
    DWORD access, share, disposition, flags;
    bool security, hasTemplate;
};
CreateCall g_create;
// Opens nothing: the handle is a made-up number that the test compares and must not close.
HANDLE WINAPI FakeCreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                              DWORD flags, HANDLE templ) {
    g_create = {name, access, share, disposition, flags, sa != nullptr, templ != nullptr};
    return reinterpret_cast<HANDLE>(0x1234);
}

TEST(WinWrappers, CreateFileNarrowPathConvertsNamesOfAnyLength) {
    NarrowPath narrow;
    WinApiSlotOverride fake(WinApi.CreateFileA, &FakeCreateFileA);
    struct Row { const char* name; std::wstring file; };
    // The 82 and 83 unit rows sit on either side of the change of buffer, where an error in the
    // length would show. The last row has 302 UTF-16 units, the emoji being two, and becomes 304
    // bytes.
    const Row rows[] = {
        {"short", L"save.dat"},
        {"non-ASCII", L"Save/\u65E5\u672C\u00E9.dat"},
        {"last length in the stack buffer", std::wstring(82, L'a')},
        {"first length on the heap", std::wstring(83, L'b')},
        {"long with a surrogate pair", std::wstring(300, L'c') + L"\U0001F600"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Cleared for each row, so that a wrapper that never reached the fake cannot pass on the
        // values of the row before.
        g_create = {};
        EXPECT_EQ(WinCreateFile(row.file.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING),
                  reinterpret_cast<HANDLE>(0x1234));
        EXPECT_EQ(g_create.name, WideToUtf8(row.file));
        EXPECT_EQ(g_create.access, DWORD(GENERIC_READ));
        EXPECT_EQ(g_create.share, DWORD(FILE_SHARE_READ));
        EXPECT_EQ(g_create.disposition, DWORD(OPEN_EXISTING));
        // The call above gives only four arguments; the normal attribute and the null security and
        // template pointers are what the wrapper fills in.
        EXPECT_EQ(g_create.flags, DWORD(FILE_ATTRIBUTE_NORMAL));
        EXPECT_FALSE(g_create.security);
        EXPECT_FALSE(g_create.hasTemplate);
    }
}

TEST(WinWrappers, WidePathWorksOnRealFiles) {
    EnsureWindowsApi();
    ASSERT_EQ(WinApi.useWideApi, 1);
    test_support::ScratchFolder scratch;
    std::wstring name = scratch / L"\u30C6\u30B9\u30C8.txt";
    HANDLE file = WinCreateFile(name.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The file was opened with no sharing, so it could not be deleted at the end while this handle
    // is open.
    CloseHandle(file);
    WIN32_FIND_DATAW found = {};
    HANDLE find = WinFindFirstFile((scratch / L"*.txt").c_str(), &found);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(found.cFileName, L"\u30C6\u30B9\u30C8.txt");
    // The folder holds a single .txt file, so the search ends after the first match.
    EXPECT_FALSE(WinFindNextFile(find, &found));
    FindClose(find);
    wchar_t temp[MAX_PATH];
    ASSERT_NE(WinGetTempFileName(scratch.path().c_str(), temp), 0u);
    // rfind with position 0 matches only at the start, which makes this a prefix test.
    EXPECT_EQ(std::wstring(temp).rfind(scratch.path() + L"tmp", 0), 0u) << test_support::Narrow(temp);
    EXPECT_NE(GetFileAttributesW(temp), INVALID_FILE_ATTRIBUTES);   // created empty
    EXPECT_TRUE(WinDeleteFile(temp));
    EXPECT_TRUE(WinDeleteFile(name.c_str()));
}

const char* g_directory = "";
// Follows the contract of the real function: a text that fits returns its length without the
// terminator, one that does not returns the size needed with it and leaves the buffer alone. For
// 10 bytes, a size of 11 returns 10 and a size of 10 returns 11.
DWORD WINAPI FakeGetCurrentDirectoryA(DWORD size, LPSTR buffer) {
    DWORD n = DWORD(std::strlen(g_directory));
    if (n + 1 > size) return n + 1;
    std::memcpy(buffer, g_directory, n + 1);
    return n;
}

TEST(WinWrappers, GetCurrentDirectoryNarrowPath) {
    NarrowPath narrow;
    WinApiSlotOverride fake(WinApi.GetCurrentDirectoryA, &FakeGetCurrentDirectoryA);
    g_directory = "C:\\Spiel\xC3\xA4";   // 10 bytes, 9 characters
    wchar_t buffer[64];
    // The result comes from the 10 narrow bytes, not the 9 characters written, so it is no length
    // of the wide text. It is the same below, where the text is cut.
    EXPECT_EQ(WinGetCurrentDirectory(64, buffer), 20u);   // twice the narrow length
    EXPECT_STREQ(buffer, L"C:\\Spiel\u00E4");
    EXPECT_EQ(WinGetCurrentDirectory(4, buffer), 20u);
    EXPECT_STREQ(buffer, L"C:\\");                       // bounded by the size, terminated
    std::string tooLong(2000, 'x');
    g_directory = tooLong.c_str();
    // The marker shows that the wrapper itself writes the empty text and does not merely leave the
    // buffer as it was.
    buffer[0] = L'?';
    WinGetCurrentDirectory(64, buffer);
    EXPECT_STREQ(buffer, L"");                           // never a half-filled buffer
}

HANDLE WINAPI FakeFindFirstFileA(LPCSTR, LPWIN32_FIND_DATAA data) {
    *data = {};
    data->dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
    data->nFileSizeLow = 5;
    data->nFileSizeHigh = 1;
    data->ftLastWriteTime.dwLowDateTime = 77;
    std::strcpy(data->cFileName, "\xE6\x97\xA5.txt");
    std::strcpy(data->cAlternateFileName, "X~1.TXT");
    return reinterpret_cast<HANDLE>(0x42);
}

TEST(WinWrappers, FindFileNarrowPathFillsTheWideRecord) {
    NarrowPath narrow;
    WinApiSlotOverride fake(WinApi.FindFirstFileA, &FakeFindFirstFileA);
    WIN32_FIND_DATAW data;
    // Filled with junk so that a field the wrapper forgets to set fails its comparison instead of
    // passing as zero.
    std::memset(&data, 0xCC, sizeof data);
    EXPECT_EQ(WinFindFirstFile(L"*.txt", &data), reinterpret_cast<HANDLE>(0x42));
    EXPECT_STREQ(data.cFileName, L"\u65E5.txt");
    EXPECT_STREQ(data.cAlternateFileName, L"X~1.TXT");
    EXPECT_EQ(data.dwFileAttributes, DWORD(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.nFileSizeHigh, 1u);
    EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, 77u);
}

TEST(WinWrappers, StringFunctionsAgreeOnBothPaths) {
    EnsureWindowsApi();
    std::wstring longText(200, L'q');
    for (int wide : {1, 0}) {
        SCOPED_TRACE(wide ? "wide" : "narrow");
        // Saved and restored by hand because the loop needs both paths. The checks in between are
        // all EXPECT, which do not return, so the restore at the end is reached.
        int saved = WinApi.useWideApi;
        WinApi.useWideApi = wide;
        EXPECT_EQ(WinStringLength(L"\u65E5\u672Cabc"), 5);
        EXPECT_EQ(WinCompareString(L"abc", L"abc"), 0);
        EXPECT_LT(WinCompareString(L"abc", L"abd"), 0);
        EXPECT_GT(WinCompareString(L"abd", L"abc"), 0);
        wchar_t buffer[256];
        EXPECT_EQ(WinCopyString(buffer, L"copy me"), buffer);
        EXPECT_STREQ(buffer, L"copy me");
        // The fill makes a write past the 128 units visible: 127 letters and the terminator end at
        // index 127, and index 128 must keep its mark.
        std::wmemset(buffer, L'#', 256);
        WinCopyStringBounded(buffer, longText.c_str());
        EXPECT_EQ(std::wstring(buffer), std::wstring(127, L'q'));   // 128 with the terminator
        EXPECT_EQ(buffer[128], L'#');
        WinApi.useWideApi = saved;
    }
}

TEST(WinWrappers, NarrowOnlyDifferences) {
    NarrowPath narrow;
    wchar_t text[] = L"ABcD!";
    // Only the first three characters are in the count, so the D at index 3 stays a capital.
    EXPECT_EQ(WinCharLowerBuff(text, 3), 3u);
    EXPECT_STREQ(text, L"abcD!");
    EXPECT_EQ(WinEnumFontFamiliesEx(nullptr, nullptr, nullptr, 0, 0), -1);
    EXPECT_EQ(WinGetCharacterPlacement(nullptr, L"x", 1, nullptr), 0u);
}

UINT g_glyph;
DWORD WINAPI FakeGetGlyphOutlineA(HDC, UINT c, UINT, LPGLYPHMETRICS, DWORD, LPVOID, const MAT2*) {
    g_glyph = c;
    return 1;
}

TEST(WinWrappers, GlyphOutlineNarrowPathPassesTheNarrowCharacter) {
    NarrowPath narrow;
    WinApiSlotOverride fake(WinApi.GetGlyphOutlineA, &FakeGetGlyphOutlineA);
    struct Row { const char* name; UINT wide; UINT narrow; };
    // The UTF-8 bytes are packed into one number with the first byte highest: U+00E9 is C3 A9 and
    // arrives as 0xC3A9. The expected values all differ, so a value left from an earlier row
    // cannot pass.
    const Row rows[] = {{"ASCII", 'A', 0x41}, {"two bytes", 0xE9, 0xC3A9}, {"three bytes", 0x3042, 0xE38182}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WinGetGlyphOutline(nullptr, row.wide, GGO_METRICS, nullptr, 0, nullptr, nullptr);
        EXPECT_EQ(g_glyph, row.narrow);
    }
}

TEST(WinWrappers, TextConversionsStayInTheirBuffers) {
    struct Row { const char* name; std::wstring wide; std::string narrow; };
    const Row rows[] = {
        {"ASCII", L"abc", "abc"},
        {"two and three bytes", L"\u00E9\u65E5", "\xC3\xA9\xE6\x97\xA5"},
        {"surrogate pair", L"\U0001F600", "\xF0\x9F\x98\x80"},
    };
    // Both directions return a count without the terminator, even when the input length is -1. The
    // surrogate pair gives 4 bytes one way and 2 units the other.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        char narrow[32];
        wchar_t wide[32];
        EXPECT_EQ(WideToNarrowText(row.wide.c_str(), -1, narrow, 32), int(row.narrow.size()));
        EXPECT_EQ(std::string(narrow), row.narrow);
        EXPECT_EQ(NarrowToWideText(row.narrow.c_str(), -1, wide, 32), int(row.wide.size()));
        EXPECT_EQ(std::wstring(wide), row.wide);
    }
    char narrow[4];
    // The second character needs three bytes; with the a and the terminator that makes five, one
    // more than the buffer holds, so it is dropped whole.
    EXPECT_EQ(WideToNarrowText(L"a\u65E5", -1, narrow, 4), 1);   // never splits a character
    EXPECT_STREQ(narrow, "a");
    wchar_t wide[8];
    // The literal is in two pieces because the b would otherwise be read as another hex digit of
    // the escape. The cut-off sequence at the end gives one replacement character, not one for
    // each byte, hence 4.
    EXPECT_EQ(NarrowToWideText("a\xFF" "b\xE6\x97", -1, wide, 8), 4);   // bad bytes become U+FFFD
    EXPECT_EQ(std::wstring(wide), L"a\uFFFDb\uFFFD");
    // U+FFFD takes three bytes, which with the terminator fill the buffer, so the x no longer
    // fits.
    EXPECT_EQ(WideToNarrowText(L"\xD800x", -1, narrow, 4), 3);        // a lone surrogate too
    EXPECT_EQ(NarrowToWideText("abcdef", 3, wide, 8), 3);             // a counted text
    EXPECT_STREQ(wide, L"abc");
}

} // namespace

namespace {

int g_creates;
// Hands the context back as the object pointer, which lets the test see that the argument came
// through. It is only a number and must not be used or released as an object.
HRESULT WINAPI FakeCoCreateInstance(REFCLSID, LPUNKNOWN, DWORD context, REFIID, LPVOID* out) {
    ++g_creates;
    *out = reinterpret_cast<void*>(uintptr_t(context));
    return S_OK;
}

TEST(WinWrappers, CoCreateInstanceRunsHereOrAsksTheMainThread) {
    EnsureWindowsApi();
    WinApiSlotOverride fake(WinApi.CoCreateInstance, &FakeCoCreateInstance);
    g_creates = 0;
    void* object = nullptr;
    EXPECT_EQ(WinCoCreateInstance(CLSID_NULL, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object, 0), S_OK);
    EXPECT_EQ(object, reinterpret_cast<void*>(uintptr_t(CLSCTX_INPROC_SERVER)));
    // Marked as a loading thread but not one: the main thread refuses it.
    object = nullptr;
    EXPECT_TRUE(FAILED(WinCoCreateInstance(CLSID_NULL, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object, 1)));
    // Still 1 from the first call: the refused request never reached the creating function.
    EXPECT_EQ(g_creates, 1);
    EXPECT_EQ(object, nullptr);
}

} // namespace
