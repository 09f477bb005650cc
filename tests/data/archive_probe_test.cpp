/*
 * Checks two quick looks at archives on disk: the code that the version probe returns for a file,
 * and whether a folder holds a data archive. Each case writes real files into a scratch folder and
 * asks about their paths. The probe reads header fields and answers with a number, negative for
 * refusals, so the rows pair a made-up header with its code. The folder test goes by file names,
 * since its files hold a single letter.
 */
#include "data/archive_probe.h"
#include "data/archive_format.h"
#include "test_support.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <string>

using namespace DuZiz;

namespace {

// The size guards let a row ask for a file shorter than a header: at 40 bytes the version is
// written but the generation, in the high half of the word at byte 44, is not.
std::string Header(const char magic[2], uint16_t version, uint16_t generation, size_t size = 64) {
    std::string h(size, '\0');
    h[0] = magic[0];
    h[1] = magic[1];
    if (size >= 4) StoreLe16(reinterpret_cast<uint8_t*>(&h[2]), version);
    if (size >= 48) StoreLe32(reinterpret_cast<uint8_t*>(&h[44]), uint32_t(generation) << 16 | 1u);
    return h;
}

} // namespace

TEST(ArchiveProbe, ReturnsEachCodeForItsHeader) {
    test_support::ScratchFolder folder;
    // The version is judged before the generation, so version 9 gives 9 even with generation 331.
    // The disguised image sums to 0xF5, which IsArchiveHeaderAccepted takes, yet the probe wants
    // the letters DX and answers -2.
    struct Row { const char* name; std::string bytes; int code; } rows[] = {
        {"generation 0", Header("DX", 8, 0), 10},
        {"generation 300", Header("DX", 8, 300), 11},
        {"generation 314", Header("DX", 8, 314), 12},
        {"generation 331", Header("DX", 8, 331), 13},
        {"generation 1000", Header("DX", 8, 1000), 1000},
        {"generation 1010", Header("DX", 8, 1010), 1010},
        {"longer file", Header("DX", 8, 1010, 5000), 1010},
        {"older version", Header("DX", 6, 0), 9},
        {"newer version", Header("DX", 9, 331), 9},
        {"unknown generation", Header("DX", 8, 332), -3},
        {"generation 1", Header("DX", 8, 1), -3},
        {"other magic", Header("PK", 8, 0), -2},
        {"disguised image", std::string("b\x10\x20") + char(0xF5 - 'b' - 0x10 - 0x20) + Header("DX", 8, 0).substr(4), -2},
        {"shorter than a header", Header("DX", 8, 0, 40), -2},
        {"empty file", std::string(), -2},
    };
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::wstring path = folder / (L"a" + std::to_wstring(n++) + L".nusk");
        ASSERT_TRUE(test_support::WriteWholeFile(path, r.bytes));
        EXPECT_EQ(ProbeArchiveVersion(path), r.code);
        // The narrow overload takes UTF-8 and must agree with the wide one.
        EXPECT_EQ(ProbeArchiveVersion(test_support::Narrow(path)), r.code) << "UTF-8 form";
    }
    // No file: a folder of the name without the extension, or nothing.
    ASSERT_TRUE(CreateDirectoryW((folder / L"Data").c_str(), nullptr));
    EXPECT_EQ(ProbeArchiveVersion(folder / L"Data.nusk"), 0);
    EXPECT_EQ(ProbeArchiveVersion(folder / L"Other.nusk"), -1);
    EXPECT_EQ(ProbeArchiveVersion(folder / L"Data"), 0) << "a folder is no file; without a dot the path stays";
}

TEST(ArchiveProbe, FolderTestKnowsTheEightExtensionsExactly) {
    // The extension must match in case and stand at the end of the name. RPG.res does not count by
    // itself, but it does not hide an archive beside it either.
    struct Row { const char* name; std::vector<std::wstring> files; bool found; } rows[] = {
        {"empty", {}, false},
        {"only RPG.res", {L"RPG.res"}, false},
        {"upper-case extension", {L"x.RES"}, false},
        {"no extension", {L"nusk"}, false},
        {"extension inside the name", {L"a.nusk.txt"}, false},
        {"a.nusk", {L"a.nusk"}, true},
        {"RPG.res beside b.resource", {L"RPG.res", L"b.resource"}, true},
        {"each other extension", {L"q.data"}, true},
        {"pak", {L"q.pak"}, true},
        {"bin", {L"q.bin"}, true},
        {"assets", {L"q.assets"}, true},
        {"content", {L"q.content"}, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row gets a folder of its own, since a file left by an earlier row could turn a
        // false result true.
        test_support::ScratchFolder folder;
        for (const std::wstring& f : r.files) ASSERT_TRUE(test_support::WriteWholeFile(folder / f, "x"));
        EXPECT_EQ(FolderHasDataArchive(folder.path()), r.found);
    }
    test_support::ScratchFolder folder;
    ASSERT_TRUE(CreateDirectoryW((folder / L"Data.nusk").c_str(), nullptr));
    EXPECT_FALSE(FolderHasDataArchive(folder.path())) << "folders are skipped";
    EXPECT_FALSE(FolderHasDataArchive(folder / L"missing"));
}
