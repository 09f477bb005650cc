/*
 * Exercises the path, folder, error log, write time and clipboard helpers on the real Windows file
 * system and clipboard. Tests that touch files work in a ScratchFolder and read attributes or
 * contents back, so a helper's return value is checked against what is on disk. The placeholder
 * tests feed ResolveMyGamesPath results into CreateFoldersForPath, where mode 2 supplies the
 * relative part and mode 1 the base folder. The current directory, the Documents folder and the
 * clipboard are state shared by the whole process, so their values matter to whatever test runs
 * next.
 */
#include "data/path_utils.h"
#include "data/text_encoding.h"
#include "engine/shell/engine_globals.h"
#include "test_support.h"
#include <gtest/gtest.h>
#include <windows.h>

using namespace test_support;

namespace {

// The second argument varies between rows, but paths with a ".." component are refused even when
// it is 0. Device names are matched on the part before the extension and in any folder of the
// path, so "save/con.txt" and "COM1/x" fail while "console.txt" and "COM10.txt" pass. The
// "<<MYGAMES>>" prefix is accepted, yet what follows it is still checked, as its NUL row shows.
TEST(PathUtils, SafeRelativePaths) {
    struct Case { const char* name; const char* path; int refuseParent; bool safe; };
    const Case cases[] = {
        {"plain relative path", "Save/SaveData01.sav", 0, true},
        {"backslash separators", "Save\\Sub\\a.txt", 1, true},
        {"mixed separators", "Save\\Sub/a.txt", 0, true},
        {"name starting with two dots", "..abc", 0, true},
        {"Japanese name", "\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf/a.txt", 0, true},
        {"trailing dot on the last name", "dir/abc.", 0, true},
        {"double slash start", "//server/share", 0, false},
        {"double backslash start", "\\\\server\\share", 0, false},
        {"rooted slash", "/etc/passwd", 0, false},
        {"rooted backslash", "\\Windows\\x.txt", 0, false},
        {"drive letter", "C:x.txt", 0, false},
        {"drive path", "C:\\x.txt", 0, false},
        {"parent inside", "a/../b", 0, false},
        {"parent at start", "../x", 0, false},
        {"parent at start with backslash", "..\\x", 0, false},
        {"parent with trailing blank", ".. /x", 0, false},
        {"parent alone", "..", 0, false},
        {"dot slash", "./x", 0, false},
        {"dot backslash", "a\\.\\x", 0, false},
        {"percent", "%APPDATA%/x", 0, false},
        {"device name", "NUL", 0, false},
        {"device name with extension", "save/con.txt", 0, false},
        {"device name in a folder", "COM1/x", 0, false},
        {"device name with trailing dot", "aux.", 0, false},
        {"not a device", "COM10.txt", 0, true},
        {"not a device either", "console.txt", 0, true},
        {"documents folder", "<<MYGAMES>>Save/a.sav", 1, true},
        {"device name in the documents folder", "<<MYGAMES>>NUL", 1, false},
        {"device name with extension there", "<<MYGAMES>>com1.txt", 1, false},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message; EXPECT_EQ then goes on, so one run reports all
        // failing rows.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsSafeRelativePath(c.path, c.refuseParent), c.safe);
    }
}

// The ending is compared without regard to case and needs its dot: ".avi" passes with nothing
// before the dot, while a bare "avi" does not. "a.mp4x" shows that a longer extension is not
// accepted for its beginning.
TEST(PathUtils, MovieFileNames) {
    EXPECT_TRUE(IsMovieFileName("op.ogv"));
    EXPECT_TRUE(IsMovieFileName("OP.MpG"));
    EXPECT_TRUE(IsMovieFileName(".avi"));
    EXPECT_FALSE(IsMovieFileName("avi"));
    EXPECT_FALSE(IsMovieFileName("a.ogg"));
    EXPECT_FALSE(IsMovieFileName("a.mp4x"));
}

// The helper makes the folders of the first argument below base and returns the bare file name. An
// empty result marks a refused path, which is why a path without folders returns its own name
// instead.
TEST(PathUtils, CreateFoldersForPath) {
    ScratchFolder scratch;
    // The base is handed over with its trailing separator, as ResolveMyGamesPath also returns its
    // folders.
    std::string base = Narrow(scratch.path()) + "/";
    EXPECT_EQ(CreateFoldersForPath("Folder\\Sub/file.txt", base), "file.txt");
    DWORD a = GetFileAttributesW((scratch / L"Folder\\Sub").c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included, so the next check
    // alone would also pass for a missing folder.
    EXPECT_NE(a, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(a & FILE_ATTRIBUTE_DIRECTORY);
    // ".." is dropped, never followed upwards.
    EXPECT_EQ(CreateFoldersForPath("../Up/x.txt", base), "x.txt");
    // "Up" has to appear inside the scratch folder, which proves that ".." did not lead to its
    // parent.
    EXPECT_NE(GetFileAttributesW((scratch / L"Up").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(CreateFoldersForPath("C:\\evil\\x.txt", base), "");
    EXPECT_EQ(CreateFoldersForPath("plain.txt", base), "plain.txt");
    // The program folder is current again.
    wchar_t cwd[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, cwd);
    // GetCurrentDirectoryW gives no trailing backslash for an ordinary folder while
    // GetProgramFolderW does, so one is added before comparing.
    EXPECT_EQ(std::wstring(cwd) + L"\\", GetProgramFolderW());
}

// The root of a path with a "\\?\" or "\\.\" prefix opens as no folder, as
// the server of a network path does not; the folders below it are made.
TEST(PathUtils, MakeParentFoldersBelowAPrefixedRoot) {
    for (const wchar_t* prefix : {L"\\\\?\\", L"\\\\.\\"}) {
        SCOPED_TRACE(Narrow(prefix));
        // Made anew for each prefix, so the second pass does not depend on folders the first one
        // created.
        ScratchFolder scratch;
        // The last component is taken as a file name: "a" and "a\b" must be made, in that order,
        // since neither exists yet.
        EXPECT_TRUE(MakeParentFolders(prefix + (scratch / L"a\\b\\file.txt")));
        const DWORD a = GetFileAttributesW((scratch / L"a\\b").c_str());
        ASSERT_NE(a, INVALID_FILE_ATTRIBUTES);
        EXPECT_TRUE(a & FILE_ATTRIBUTE_DIRECTORY);
    }
}

// Moves into a destination that already exists: the "old" a.txt is replaced, while "sub" is
// missing there and has to be made. The result is 1 for a finished move and 0 for a refused one.
TEST(PathUtils, MoveFolderTree) {
    ScratchFolder scratch;
    std::wstring src = scratch / L"src", dst = scratch / L"dst";
    // CreateDirectoryW makes just the last component, so a parent has to be created before its
    // sub-folder.
    CreateDirectoryW(src.c_str(), nullptr);
    CreateDirectoryW((src + L"\\sub").c_str(), nullptr);
    ASSERT_TRUE(WriteWholeFile(src + L"\\a.txt", "A"));
    ASSERT_TRUE(WriteWholeFile(src + L"\\sub\\b.txt", "B"));
    ASSERT_TRUE(WriteWholeFile(src + L"\\.hidden", "H"));
    CreateDirectoryW(dst.c_str(), nullptr);
    ASSERT_TRUE(WriteWholeFile(dst + L"\\a.txt", "old"));
    EXPECT_EQ(MoveFolderTree(Narrow(src).c_str(), Narrow(dst).c_str()), 1);
    EXPECT_EQ(ReadWholeFile(dst + L"\\a.txt"), "A");
    EXPECT_EQ(ReadWholeFile(dst + L"\\sub\\b.txt"), "B");
    EXPECT_EQ(GetFileAttributesW((src + L"\\a.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(ReadWholeFile(src + L"\\.hidden"), "H");   // names starting with "." stay
    // A folder moved onto itself, a missing source and a null source are all refused with 0.
    EXPECT_EQ(MoveFolderTree(Narrow(src).c_str(), Narrow(src).c_str()), 0);
    EXPECT_EQ(MoveFolderTree(Narrow(scratch / L"missing").c_str(), Narrow(dst).c_str()), 0);
    EXPECT_EQ(MoveFolderTree(nullptr, "x"), 0);
}

// A sub-folder that keeps an entry named with a leading "." (".DS_Store" of
// a zip packed on a Mac) cannot be removed once its other entries moved;
// the folders after it are still moved.
TEST(PathUtils, MoveFolderTreeGoesOnPastSubFoldersThatKeepDotEntries) {
    ScratchFolder scratch;
    const std::wstring src = scratch / L"src", dst = scratch / L"dst";
    CreateDirectoryW(src.c_str(), nullptr);
    // With three such folders, two still follow whichever one is listed first, so stopping at the
    // first that cannot be removed would leave files behind.
    const wchar_t* folders[] = {L"\\Map", L"\\Picture", L"\\Sound"};
    for (const wchar_t* f : folders) {
        CreateDirectoryW((src + f).c_str(), nullptr);
        ASSERT_TRUE(WriteWholeFile(src + f + L"\\.DS_Store", "mac"));
        // Each a.dat holds the name of its own folder, so a file that landed in the wrong folder
        // would be noticed.
        ASSERT_TRUE(WriteWholeFile(src + f + L"\\a.dat", Narrow(f)));
    }
    // The destination does not exist yet, and the result is 1 although the source folders remain
    // with their dot entries.
    EXPECT_EQ(MoveFolderTree(Narrow(src).c_str(), Narrow(dst).c_str()), 1);
    for (const wchar_t* f : folders) {
        SCOPED_TRACE(Narrow(f));
        EXPECT_EQ(ReadWholeFile(dst + f + L"\\a.dat"), Narrow(f));
        EXPECT_EQ(ReadWholeFile(src + f + L"\\.DS_Store"), "mac");
    }
}

TEST(PathUtils, MoveFolderTreeMovesJapaneseNames) {
    // A zip that a download extracted is written by UTF-16 names, which the
    // system code page may not hold; and in code page 932 the last byte of
    // "表" and of "ソ" is 0x5C, the byte of a backslash.
    ScratchFolder scratch;
    const std::wstring src = scratch / L"src", dst = scratch / L"dst";
    // Both names begin with a backslash so that they can be appended directly to src, dst or each
    // other.
    const std::wstring folder = L"\\\u6a5f\u80fd\u8868", file = L"\\\u30bd.txt";   // 機能表, ソ.txt
    CreateDirectoryW(src.c_str(), nullptr);
    CreateDirectoryW((src + folder).c_str(), nullptr);
    ASSERT_TRUE(WriteWholeFile(src + folder + file, "in the folder"));
    ASSERT_TRUE(WriteWholeFile(src + file, "at the top"));
    EXPECT_EQ(MoveFolderTree(Narrow(src).c_str(), Narrow(dst).c_str()), 1);
    EXPECT_EQ(ReadWholeFile(dst + folder + file), "in the folder");
    EXPECT_EQ(ReadWholeFile(dst + file), "at the top");
    // The emptied sub-folder itself must be gone from the source, not just the file in it.
    EXPECT_EQ(GetFileAttributesW((src + folder).c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW((src + file).c_str()), INVALID_FILE_ATTRIBUTES);
}

// The last argument chooses what comes back. For a path with the placeholder, 0 gives the full
// path, 1 the game's folder with a trailing backslash, 2 the part after the placeholder, and 4 the
// text "1". Without the placeholder, 0 returns the path unchanged, 1 the program folder and 4 an
// empty string. The slash in the title "My/Game" is dropped, which gives the folder "MyGame".
TEST(PathUtils, MyGamesPlaceholder) {
    std::string folder = ResolveMyGamesPath("<<MYGAMES>>x", "My/Game", 1);
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.find("\\My Games\\MyGame\\"), std::string::npos) << folder;
    EXPECT_EQ(folder.back(), '\\');
    EXPECT_EQ(ResolveMyGamesPath("<<MYGAMES>>Save/a.sav", "My/Game", 0), folder + "Save/a.sav");
    EXPECT_EQ(ResolveMyGamesPath("<<MYGAMES>>Save/a.sav", "My/Game", 2), "Save/a.sav");
    EXPECT_EQ(ResolveMyGamesPath("<<MYGAMES>>Save/a.sav", "", 4), "1");
    EXPECT_EQ(ResolveMyGamesPath("<<MYGAMES>>Save/a.sav", "", 3), "");
    // A placeholder that is not at the start is not resolved.
    EXPECT_EQ(ResolveMyGamesPath("Save/<<MYGAMES>>a.sav", "T", 0), "Save/<<MYGAMES>>a.sav");
    EXPECT_EQ(ResolveMyGamesPath("Save/a.sav", "T", 1), GetProgramFolder());
    EXPECT_EQ(ResolveMyGamesPath("Save/a.sav", "T", 4), "");
}

// A user name outside ASCII puts such characters into the Documents folder;
// the placeholder must still give a path the engine's UTF-8 file calls open.
TEST(PathUtils, MyGamesPlaceholderKeepsADocumentsFolderOutsideAscii) {
    ScratchFolder scratch;
    const std::wstring documents = scratch / L"Dok\u00fcmente \u30c7\u30fc\u30bf";
    ASSERT_TRUE(CreateDirectoryW(documents.c_str(), nullptr));
    // Declared after scratch, so it is destroyed before the folder it points to.
    DocumentsFolderOverride override(documents);
    const std::string folder = WideToUtf8(documents) + "\\My Games\\T\\";
    EXPECT_EQ(ResolveMyGamesPath("<<MYGAMES>>Save/a.sav", "T", 1), folder);
    EXPECT_EQ(ResolveMyGamesPath("<<MYGAMES>>Save/a.sav", "T", 0), folder + "Save/a.sav");
}

// The title names one folder below "My Games"; one that names none of
// its own leaves the game's files in "My Games" rather than above it.
TEST(PathUtils, MyGamesTitleNamingNoFolderStaysInMyGames) {
    ScratchFolder scratch;
    const std::wstring documents = scratch / L"Documents";
    ASSERT_TRUE(CreateDirectoryW(documents.c_str(), nullptr));
    DocumentsFolderOverride override(documents);
    const std::string myGames = WideToUtf8(documents) + "\\My Games\\";
    struct Case {
        const char* title;
        std::string want;
    };
    const Case cases[] = {
        {"..", myGames}, {".", myGames}, {"...", myGames}, {". .", myGames}, {"/../", myGames},
        {"??", myGames}, {"..Game", myGames + "..Game\\"}, {"My.Game", myGames + "My.Game\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(ResolveMyGamesPath("<<MYGAMES>>Save/a.sav", c.title, 1), c.want);
        EXPECT_EQ(ResolveMyGamesPath("<<MYGAMES>>Save/a.sav", c.title, 0), c.want + "Save/a.sav");
    }
}

// On a player's first run neither "My Games" nor the game's folder in it
// exists yet; the folders of a path below it are still made.
TEST(PathUtils, CreateFoldersForPathMakesAMissingBaseFolder) {
    ScratchFolder scratch;
    const std::wstring documents = scratch / L"Documents";
    ASSERT_TRUE(CreateDirectoryW(documents.c_str(), nullptr));
    DocumentsFolderOverride override(documents);
    const std::string name = "<<MYGAMES>>Shots/a.jpg";
    // Mode 2 yields "Shots/a.jpg" and mode 1 the base ending in "My Games\T\", so three missing
    // levels are needed below Documents.
    EXPECT_EQ(CreateFoldersForPath(ResolveMyGamesPath(name, "T", 2), ResolveMyGamesPath(name, "T", 1)), "a.jpg");
    const DWORD a = GetFileAttributesW((documents + L"\\My Games\\T\\Shots").c_str());
    ASSERT_NE(a, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(a & FILE_ATTRIBUTE_DIRECTORY);
    wchar_t cwd[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, cwd);
    // The program folder must be current again even when the base folder had to be made first.
    EXPECT_EQ(std::wstring(cwd) + L"\\", GetProgramFolderW());
}

// A title names one folder: characters that no folder name may hold are
// left out, as separators are, so that its files can be written.
TEST(PathUtils, MyGamesFolderOfATitleWithCharactersNoNameHolds) {
    ScratchFolder scratch;
    const std::wstring documents = scratch / L"Documents";
    ASSERT_TRUE(CreateDirectoryW(documents.c_str(), nullptr));
    DocumentsFolderOverride override(documents);
    const std::string name = "<<MYGAMES>>Shots/a.jpg";
    // The escape \x01 ends before "Z", which is no hexadecimal digit, so the last title holds a
    // control character followed by a letter.
    for (const char* title : {"Quest: Part 2", "Who am I?", "A*<\"|>\x01Z"}) {
        SCOPED_TRACE(title);
        const std::string folder = ResolveMyGamesPath(name, title, 1);
        // The search starts at index 2 to pass over the colon of the drive letter, which is the
        // one place where a colon belongs.
        EXPECT_EQ(folder.find_first_of(":?*<>\"|\x01", 2), std::string::npos) << folder;
        CreateFoldersForPath(ResolveMyGamesPath(name, title, 2), folder);
        const DWORD a = GetFileAttributesW(Utf8ToWide(folder + "Shots").c_str());
        ASSERT_NE(a, INVALID_FILE_ATTRIBUTES) << folder;
        EXPECT_TRUE(a & FILE_ATTRIBUTE_DIRECTORY);
    }
    // Only the question mark goes; the blanks inside the title stay.
    EXPECT_EQ(ResolveMyGamesPath(name, "Who am I?", 1), WideToUtf8(documents) + "\\My Games\\Who am I\\");
}

// A first argument of 1 or a second of 1 settles the answer as 1 whatever the path. Otherwise the
// full path decides: files directly in Data or in its BasicData folder count, with case and
// separator style ignored, but Data/Picture and a relative name do not. The negative answer is -1,
// which is true in a plain condition, so callers have to compare the value.
TEST(PathUtils, PathInDataFolder) {
    std::string program = GetProgramFolder();
    EXPECT_EQ(IsPathInDataFolder(1, 0, "anything"), 1);
    EXPECT_EQ(IsPathInDataFolder(2, 1, "anything"), 1);
    EXPECT_EQ(IsPathInDataFolder(2, 0, program + "Data/a.png"), 1);
    EXPECT_EQ(IsPathInDataFolder(2, 0, program + "data\\BASICDATA\\a.png"), 1);
    EXPECT_EQ(IsPathInDataFolder(2, 0, program + "Data/Picture/a.png"), -1);
    EXPECT_EQ(IsPathInDataFolder(2, 0, "a.png"), -1);
}

TEST(PathUtils, ErrorLogEntriesEndInCrCrLf) {
    ScratchFolder scratch;
    wchar_t old[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, old);
    // The log is written to the current directory, so it is redirected to the scratch folder for
    // this test.
    SetCurrentDirectoryW(scratch.path().c_str());
    EXPECT_TRUE(AppendErrorLog("one"));
    EXPECT_TRUE(AppendErrorLog("two"));
    EXPECT_EQ(ReadWholeFile(scratch / L"Game_ErrorLog.txt"), "one\r\r\ntwo\r\r\n");
    EXPECT_TRUE(DeleteErrorLog());
    EXPECT_EQ(GetFileAttributesW((scratch / L"Game_ErrorLog.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    // Windows cannot remove a folder that is a process's current directory, so this has to come
    // before scratch is destroyed. The checks above are EXPECTs, so a failure does not skip this
    // line.
    SetCurrentDirectoryW(old);
}

TEST(PathUtils, FileWriteTime) {
    ScratchFolder scratch;
    ASSERT_TRUE(WriteWholeFile(scratch / L"t.txt", "x"));
    // A time of 0 stands for a missing file, so an existing one must give more than that.
    EXPECT_GT(GetFileWriteTime(scratch / L"t.txt"), 0u);
    EXPECT_EQ(GetFileWriteTime(scratch / L"missing.txt"), 0u);
}

TEST(PathUtils, ClipboardRoundTrip) {
    const std::string text = "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88 text";
    ASSERT_TRUE(SetClipboardText(text));
    EXPECT_EQ(GetClipboardText(), text);
    // An empty text is refused, so it cannot serve to clear the clipboard; the test empties it
    // through the Windows calls below.
    EXPECT_FALSE(SetClipboardText(""));
    // EmptyClipboard needs the clipboard open, and it must be closed again before other windows
    // can use it.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    EXPECT_EQ(GetClipboardText(), "");
}

} // namespace
