/*
 * Checks the archive cipher from its single steps up to whole archives. The first tests compare
 * the version switch, the XOR by position, the header scramble, the key store file and the cipher
 * tables with values worked out here or with each other. The later ones build archives with the
 * project's writer, load them from memory, from disk or from an encrypted image, and compare what
 * is read back with what was put in. The cipher version, archive settings and cache are
 * process-wide, so CipherScope and EngineArchiveTest reset them after a test. The version is set
 * before an archive is opened or loaded.
 */
#include "data/archive_cipher.h"
#include "data/archive_cache.h"
#include "data/archive_format.h"
#include "data/archive_probe.h"
#include "data/archive_reader.h"
#include "data/archive_entry_stream.h"
#include "core/win_api.h"
#include "archive_test_support.h"
#include "core/scratch_log.h"
#include "test_support.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace DuZiz;
using archive_test::Bytes;

namespace {

// The run-time library's generator, written out for expected values.
struct Lcg {
    // The state wraps at 32 bits, and a draw is its bits 16 to 30, so it lies between 0 and
    // 32,767. From state 1 the next state is 2,745,024 and the draw is 41.
    uint32_t state;
    int Next() {
        state = state * 214013u + 2531011u;
        return int((state >> 16) & 0x7FFF);
    }
};

// Fills three tables of 256 bytes laid end to end. Each multiplier is odd, so a table holds every
// byte value once and a lookup at a wrong index in one table shows up as a wrong mask.
void HandTables(uint8_t t[kArchiveCipherTablesSize]) {
    for (int i = 0; i < 256; ++i) {
        t[i] = uint8_t(i * 7 + 1);
        t[256 + i] = uint8_t(i * 13 + 5);
        t[512 + i] = uint8_t(i * 29 + 11);
    }
}

// The expected mask for position p: its low three bytes each pick from their own table. With the
// HandTables values, position 0x10000 gives 1 ^ 5 ^ 40 = 44. Higher bits of p are ignored, so
// 0x1000000 gives the same mask as 0.
uint8_t MaskAt(const uint8_t* t, uint64_t p) {
    return uint8_t(t[p & 255] ^ t[256 + ((p >> 8) & 255)] ^ t[512 + ((p >> 16) & 255)]);
}

// Resets the cipher version and the wide XOR switch in its destructor, so the next test starts
// from the defaults even when a failed ASSERT leaves the test early.
struct CipherScope {
    ~CipherScope() {
        SetArchiveCipherVersion(0, nullptr);
        AllowWideArchiveXor(true);
    }
};

} // namespace

// The rows sit on both sides of each limit: the mode is on from 331 to 999, off from 1000 to 1009,
// and on again from 1010.
TEST(ArchiveCipher, EngineModeFollowsTheVersion) {
    struct Row { int version; bool on; } rows[] = {{0, false},   {10, false},   {330, false}, {331, true},
                                                   {999, true},  {1000, false}, {1009, false}, {1010, true},
                                                   {5000, true}};
    CipherScope scope;
    // The setting carries over from row to row, so the order matters: 1000 directly after 999 also
    // checks that switching to an unsuited version takes the hook away again.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.version);
        EXPECT_EQ(IsEngineCipherVersion(r.version), r.on);
        SetArchiveCipherVersion(r.version, nullptr);
        EXPECT_EQ(GetEngineCipherMode(), r.on);
        EXPECT_EQ(GetArchiveCipherHook() != nullptr, r.on);
    }
}

// The starts are chosen for the places where a table index changes. From 250 the second index
// steps after 6 bytes, and from 0xFFFF80 all three indexes return to 0 after 128 bytes.
TEST(ArchiveCipher, XorFollowsThePositionRuleOnBothPaths) {
    CipherScope scope;
    uint8_t t[kArchiveCipherTablesSize];
    HandTables(t);
    struct Row { const char* name; uint64_t start; size_t length; } rows[] = {
        {"short", 5, 10},
        {"unaligned long", 250, 1000},
        {"aligned blocks", 0x10000, 768},
        {"across the 24-bit wrap", 0xFFFF80, 600},
    };
    // Both settings must give the same bytes, because data enciphered under one has to be readable
    // under the other.
    for (bool wide : {true, false}) {
        AllowWideArchiveXor(wide);
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(r.name) + (wide ? " wide" : " narrow"));
            std::vector<uint8_t> data(r.length);
            // The data is not all zero, so a path that writes the mask over the bytes instead of
            // XORing it in fails.
            for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 31);
            std::vector<uint8_t> got = data;
            // With the flag set, the pointer addresses the byte at the start position, so got[0]
            // takes the mask of r.start and not that of position 0.
            ArchiveCipherXor(got.data(), t, r.start, r.start + r.length, true);
            for (size_t i = 0; i < data.size(); ++i)
                ASSERT_EQ(got[i], uint8_t(data[i] ^ MaskAt(t, r.start + i))) << i;
        }
    }
    // Positions 16 MiB apart share their mask; a clear flag addresses position 0.
    std::vector<uint8_t> a(300, 0), b(300, 0);
    ArchiveCipherXor(a.data(), t, 0, 300, true);
    ArchiveCipherXor(b.data(), t, 0x1000000, 0x1000000 + 300, true);
    EXPECT_EQ(a, b);
    std::vector<uint8_t> c(20, 0);
    // Here the pointer stands for position 0 and the range 10 to 20 picks the bytes inside the
    // buffer. c[9] stays untouched and c[10] becomes 71 ^ 5 ^ 11 = 73.
    ArchiveCipherXor(c.data(), t, 10, 20, false);
    EXPECT_EQ(c[9], 0);
    EXPECT_EQ(c[10], MaskAt(t, 10));
}

// Direction 1 scrambles and -1 restores. The header is filled with generator bytes from three
// different seeds, so the seed taken from bytes 56 and 63 varies too.
TEST(ArchiveCipher, HeaderScrambleRoundTripsAndKeepsBytes8To15) {
    for (uint32_t start : {1u, 77u, 4000u}) {
        SCOPED_TRACE(start);
        uint8_t h[64];
        Lcg g{start};
        for (uint8_t& b : h) b = uint8_t(g.Next());
        h[0] = 'D';
        uint8_t original[64];
        std::memcpy(original, h, 64);
        // Starts at a value the function is not expected to report, so that the 1 and the later 0
        // are known to be written by the calls.
        int state = -5;
        ScrambleArchiveHeader(h, 1, 1, &state);
        EXPECT_EQ(state, 1);
        EXPECT_EQ(h[0], 127);
        EXPECT_EQ(0, std::memcmp(h + 8, original + 8, 8));
        // Byte 1 by hand: srand(c * d + 163), first draw.
        Lcg r{uint32_t(original[63]) * original[56] + 163};
        EXPECT_EQ(h[1], uint8_t(original[1] ^ (r.Next() % 256)));
        // Bytes 56 and 63 supply the seed, so they are masked with constants: restoring can
        // recover them first and then repeat the generator run for the rest.
        EXPECT_EQ(h[56], uint8_t(original[56] ^ 0x91));
        EXPECT_EQ(h[63], uint8_t(original[63] ^ 0x51));
        ScrambleArchiveHeader(h, 1, 1, nullptr);   // already scrambled: nothing
        EXPECT_EQ(h[0], 127);
        // Restoring does not bring back the first byte: it becomes 'b' where the original had 'D'.
        // The comparison below therefore starts at byte 1.
        ScrambleArchiveHeader(h, -1, 1, &state);
        EXPECT_EQ(state, 0);
        EXPECT_EQ(h[0], 'b');
        EXPECT_EQ(0, std::memcmp(h + 1, original + 1, 63));
    }
    uint8_t plain[64] = {'D', 'X', 8};
    uint8_t copy[64];
    std::memcpy(copy, plain, 64);
    ScrambleArchiveHeader(plain, -1, 1, nullptr);
    EXPECT_EQ(0, std::memcmp(plain, copy, 64)) << "a plain header is left alone";
    ScrambleArchiveHeader(plain, 1, 0, nullptr);
    EXPECT_EQ(0, std::memcmp(plain, copy, 64)) << "a closed gate changes nothing";
}

// The second argument selects the action: 1 stores the text, 0 and 10 read it back. Failures are
// reported in the returned string, as an empty text for a read and a message for a store.
TEST(ArchiveCipher, KeyStoreStoresOneTextAndRefusesDamagedFiles) {
    test_support::ScratchFolder folder;
    EXPECT_EQ(AccessKeyStoreFile(folder.path(), 0, ""), "") << "missing";
    EXPECT_EQ(AccessKeyStoreFile(folder.path(), 1, "pass-text"), "FILE CAN'T OPEN.") << "no Data folder yet";
    ASSERT_TRUE(CreateDirectoryW((folder / L"Data").c_str(), nullptr));
    EXPECT_EQ(AccessKeyStoreFile(folder.path(), 1, "pass-text"), "OK");
    std::wstring file = folder / L"Data\\TgagYqic.pswh";
    // The raw file is kept in `bytes` so that damaged versions can be made from it below.
    std::string bytes = test_support::ReadWholeFile(file);
    ASSERT_EQ(bytes.size(), kKeyStoreFileSize);
    EXPECT_EQ(uint8_t(bytes.back()), kKeyStoreMarker);
    EXPECT_EQ(bytes.find("pass-text"), std::string::npos) << "stored scrambled";
    EXPECT_EQ(AccessKeyStoreFile(folder.path(), 0, ""), "pass-text");
    EXPECT_EQ(AccessKeyStoreFile(folder.path(), 10, ""), "pass-text");
    EXPECT_EQ(GetArchivePassString(folder.path(), 1010), "pass-text");
    // A version of -1 gives an empty text although the stored file is still intact at this point.
    EXPECT_EQ(GetArchivePassString(folder.path(), -1), "");
    // Only the last byte changes, so the size is still right and the marker alone has to cause the
    // refusal.
    bytes.back() = 0;
    ASSERT_TRUE(test_support::WriteWholeFile(file, bytes));
    EXPECT_EQ(AccessKeyStoreFile(folder.path(), 0, ""), "") << "bad marker";
    // The opposite case: 101 bytes ending in the right marker, so only the size can cause the
    // refusal.
    ASSERT_TRUE(test_support::WriteWholeFile(file, bytes.substr(0, 100) + char(kKeyStoreMarker)));
    EXPECT_EQ(AccessKeyStoreFile(folder.path(), 0, ""), "") << "short file";
}

// Builds one base set of tables, then changes the pass text, the version or the last parameter
// byte one at a time and expects other tables. The key block is the same throughout.
TEST(ArchiveCipher, TablesDependOnEveryInput) {
    uint8_t p[15] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    uint8_t kb[kArchiveKeyBlockSize];
    BuildArchiveKeyBlock(nullptr, kb);
    uint8_t base[kArchiveCipherTablesSize], other[kArchiveCipherTablesSize];
    BuildArchiveCipherTables(p, 1010, nullptr, kb, base);
    BuildArchiveCipherTables(p, 1010, kArchiveDefaultPassString, kb, other);
    EXPECT_EQ(0, std::memcmp(base, other, sizeof base)) << "no pass text means the built-in one";
    BuildArchiveCipherTables(p, 1010, "other", kb, other);
    EXPECT_NE(0, std::memcmp(base, other, sizeof base));
    BuildArchiveCipherTables(p, 331, nullptr, kb, other);
    EXPECT_NE(0, std::memcmp(base, other, sizeof base));
    // Changes one bit of the last parameter, 15 to 14, which shows that the parameters are used up
    // to their end.
    p[14] ^= 1;
    BuildArchiveCipherTables(p, 1010, nullptr, kb, other);
    EXPECT_NE(0, std::memcmp(base, other, sizeof base));
}

// ---- archives of the engine cipher and encrypted data images ----

namespace {

// Options for an archive of the given cipher version. The parameters are 17 * i + version cut to a
// byte, so for version 331 they run from 75 to 57 and differ from those of the other versions used
// here.
kivo_tools::ArchiveWriterOptions EngineOptions(int version, const std::string& pass) {
    kivo_tools::ArchiveWriterOptions o;
    o.engineCipherVersion = version;
    o.flagsGeneration = uint16_t(version);
    o.passString = pass;
    for (int i = 0; i < 15; ++i) o.cipherParameters[i] = uint8_t(17 * i + version);
    return o;
}

// Starts each test with an empty cache and known settings. Cached archives may refer to a test's
// own buffers, so tests release them while the buffer still exists.
class EngineArchiveTest : public ::testing::Test {
protected:
    // The cache is ended before it is set up, so nothing an earlier test left behind can answer a
    // read. With archives preferred, a path such as V331\a.txt is looked up in V331.nusk first.
    void SetUp() override {
        TermArchiveCache();
        InitArchiveCache();
        ResetArchiveSettings();
        SetArchiveExtension(L"nusk");
        PreferArchiveOverFolder();
    }
    // Runs before the members below are destroyed, so the cache is ended while the scratch folder
    // still exists.
    void TearDown() override {
        TermArchiveCache();
        ResetArchiveSettings();
        SetArchiveCipherVersion(0, nullptr);
    }
    // Every file of the sample tree read back below `folder`.
    void ExpectSample(const std::wstring& folder) {
        // A failed ASSERT in this helper leaves only the helper, not the test that called it. The
        // traces name the folder and the file at fault.
        SCOPED_TRACE(test_support::Narrow(folder));
        for (const auto& f : archive_test::SampleTree()) {
            SCOPED_TRACE(f.path);
            std::wstring path = folder + test_support::Widen(f.path);
            for (wchar_t& c : path) if (c == L'/') c = L'\\';
            // The spare byte gives a read that returns too much room to show in its count, and
            // keeps the buffer from being empty for a file of no bytes.
            std::vector<uint8_t> got(f.data.size() + 1);
            ASSERT_EQ(ReadWholeFileArchiveAware(path.c_str(), got.data(), got.size()), f.data.size());
            got.resize(f.data.size());
            EXPECT_TRUE(got == f.data);
        }
    }
    ScratchLog log;
    test_support::ScratchFolder disk;
};

} // namespace

TEST_F(EngineArchiveTest, EngineCipherArchivesRoundTripThroughTheWriter) {
    for (int version : {331, 500, 1010, 2000}) {
        SCOPED_TRACE(version);
        // The pass text changes with the version, so tables kept from the round before would not
        // decipher this archive.
        const std::string pass = "k" + std::to_string(version);
        const char* passPointer = pass.c_str();
        Bytes image = archive_test::BuildSample(EngineOptions(version, pass));
        const Bytes written = image;   // the cache deciphers `image` in place
        // With the no-key flag set the data would be stored in plain and the round trip would
        // prove nothing about the cipher.
        EXPECT_EQ(LoadLe32(&image[44]) & kArchiveFlagNoKey, 0u);
        SetArchiveCipherVersion(version, &passPointer);
        std::wstring name = L"V" + std::to_wstring(version);
        std::string archivePath = test_support::Narrow(disk / (name + L".nusk"));
        ASSERT_EQ(LoadArchiveImageToCache(image.data(), image.size(), archivePath.c_str()), 0);
        ExpectSample(disk / (name + L"\\"));
        // The same archive from disk, streamed.
        std::wstring onDisk = disk / (L"S" + name + L".nusk");
        ASSERT_TRUE(test_support::WriteWholeFile(onDisk, std::string(written.begin(), written.end())));
        ExpectSample(disk / (L"S" + name + L"\\"));
        // Done before the end of the round, where `image` is destroyed.
        ReleaseArchiveByPath(archivePath.c_str());
    }
}

// Follows an encrypted image from the writer through LoadEncryptedFileImage into the cache. Bytes
// 0 to 7 and 40 to 63 stay plain, while the four 8-byte fields from 8 to 39 are masked.
TEST_F(EngineArchiveTest, EncryptedDataImagesLoad) {
    for (int version : {331, 500, 1010, 1011}) {
        SCOPED_TRACE(version);
        const std::string pass = "image-pass";
        const char* passPointer = pass.c_str();
        Bytes plain = archive_test::BuildSample(EngineOptions(version, pass));
        Bytes image = plain;
        kivo_tools::EncryptArchiveImage(image, version, pass);
        EXPECT_EQ(0, std::memcmp(image.data(), plain.data(), 8)) << "magic, version and sizes field stay";
        EXPECT_EQ(0, std::memcmp(&image[40], &plain[40], 24)) << "code page, flags and parameters stay plain";
        EXPECT_NE(0, std::memcmp(&image[8], &plain[8], 32)) << "the four fields are masked";
        EXPECT_EQ(ProbeArchiveVersion(test_support::Narrow(disk.path()) + "missing"), -1);

        std::wstring file = disk / (L"E" + std::to_wstring(version) + L".nusk");
        ASSERT_TRUE(test_support::WriteWholeFile(file, std::string(image.begin(), image.end())));
        std::string file8 = test_support::Narrow(file);
        uint8_t keyBlock[kArchiveKeyBlockSize];
        BuildArchiveKeyBlock(passPointer, keyBlock);
        // The number of extra bytes in which the loader may shift the image. The buffer must hold
        // the image and this room together.
        const size_t room = ArchiveImageRoom(keyBlock);
        std::vector<uint8_t> buffer(image.size() + room);
        EXPECT_EQ(LoadEncryptedFileImage(image.size() + 1, passPointer, keyBlock, room, file8, buffer.data(), version),
                  nullptr)
            << "size other than expected";
        uint8_t* loaded =
            LoadEncryptedFileImage(image.size(), passPointer, keyBlock, room, file8, buffer.data(), version);
        ASSERT_NE(loaded, nullptr);
        ASSERT_LE(loaded + image.size(), buffer.data() + buffer.size());
        // The magic is replaced by four bytes that start with 'b' and add up to 0xF5 modulo 256.
        // As 'b' is 98, the other three add up to 147 modulo 256.
        EXPECT_EQ(loaded[0], 'b');
        EXPECT_EQ(uint8_t(loaded[0] + loaded[1] + loaded[2] + loaded[3]), 0xF5);
        // Past the disguised magic, the plain archive.
        EXPECT_EQ(0, std::memcmp(loaded + 4, plain.data() + 4, plain.size() - 4));

        SetArchiveCipherVersion(version, &passPointer);
        // The encrypted file was written with an E in front, and no file exists under this M name,
        // so the reads must come from the loaded image.
        std::string archivePath = test_support::Narrow(disk / (L"M" + std::to_wstring(version) + L".nusk"));
        ASSERT_EQ(LoadArchiveImageToCache(loaded, image.size(), archivePath.c_str()), 0);
        // Scrambles the header inside the buffer the cache works on. The sample must still read
        // back, so reads may not return to these 64 bytes once the archive is loaded.
        ScrambleArchiveHeader(loaded, 1, 1, nullptr);
        EXPECT_EQ(loaded[0], 127);
        ExpectSample(disk / (L"M" + std::to_wstring(version) + L"\\"));
        // Has to come before the next load, which writes over the same buffer.
        ReleaseArchiveByImage(loaded);

        // Another pass text gives another image.
        uint8_t* wrong = LoadEncryptedFileImage(image.size(), "wrong", keyBlock, 0, file8, buffer.data(), version);
        ASSERT_EQ(wrong, buffer.data()) << "room 0 puts the image first";
        EXPECT_NE(0, std::memcmp(wrong + 64, plain.data() + 64, plain.size() - 64));
    }
}

TEST_F(EngineArchiveTest, SmallImageWhoseAesRangesOverlapLoads) {
    // Version 331 deciphers up to 1024 bytes from 64 and then everything
    // from NameTableStart: in a small archive the two ranges overlap.
    for (int version : {331, 1010}) {
        SCOPED_TRACE(version);
        kivo_tools::ArchiveWriter w(EngineOptions(version, ""));
        w.AddFile("a.txt", Bytes{'s', 'm', 'a', 'l', 'l'});
        Bytes plain = w.Finish();
        // 1,088 is the 64-byte header plus 1,024. An image shorter than that, with its name table
        // inside it, is sure to have the overlap.
        ASSERT_LT(plain.size(), 1088u);
        ASSERT_LT(LoadLe64(&plain[16]), plain.size());
        Bytes image = plain;
        // Bytes in the overlap belong to both ranges, so the loader has to undo the two passes in
        // the reverse of the order in which they were applied here.
        kivo_tools::EncryptArchiveImage(image, version, "");
        std::wstring file = disk / L"small.nusk";
        ASSERT_TRUE(test_support::WriteWholeFile(file, std::string(image.begin(), image.end())));
        // Exactly the size of the image: with a room of 0 the loader has no bytes to spare before
        // or after it.
        std::vector<uint8_t> buffer(image.size());
        uint8_t keyBlock[kArchiveKeyBlockSize];
        BuildArchiveKeyBlock(nullptr, keyBlock);
        uint8_t* loaded = LoadEncryptedFileImage(image.size(), nullptr, keyBlock, 0,
                                                 test_support::Narrow(file), buffer.data(), version);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(0, std::memcmp(loaded + 4, plain.data() + 4, plain.size() - 4));
    }
}

// Encrypted images made from the format by the project's writer: the
// header mask is the generator's run (checked by hand here), and the loader
// gives back the picture's pixels, with the AES ranges ending before the
// name table, overlapping it, or absent.
TEST_F(EngineArchiveTest, EncryptedImagesOfKnownBytesGiveTheirPixels) {
    // The side of the picture sets where the name table falls. 24 gives 24 * 24 * 4 = 2,304 bytes
    // of pixels, which push it past 1,088, and 4 gives only 64 bytes.
    struct Row { const char* name; int version; int side; };
    const Row rows[] = {
        {"331, name table past the first 1,024 bytes", 331, 24},
        {"331, name table inside them", 331, 4},
        {"1010, name table past the first 1,024 bytes", 1010, 24},
        {"1010, name table inside them", 1010, 4},
        {"1011, no AES layer", 1011, 24},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes pixels;   // a side x side picture, four bytes a pixel
        // The bytes depend on both coordinates, so rows or pixels in the wrong place are noticed.
        // The pixel at x = 2, y = 3 is 18, 21, 1, 255.
        for (int y = 0; y < row.side; ++y)
            for (int x = 0; x < row.side; ++x)
                for (int c : {x * 9, y * 7, x ^ y, 255}) pixels.push_back(uint8_t(c));
        kivo_tools::ArchiveWriterOptions options = EngineOptions(row.version, "");
        // Packing would shrink the pixels and could move the name table to the other side of the
        // limit.
        options.lz = options.huffman = kivo_tools::PackChoice::Never;
        kivo_tools::ArchiveWriter w(options);
        w.AddFile("picture.bin", pixels);
        const Bytes plain = w.Finish();
        ASSERT_EQ(LoadLe64(&plain[16]) < 1088, row.side == 4);
        Bytes image = plain;
        kivo_tools::EncryptArchiveImage(image, row.version, "");
        // The fifteen parameter bytes fill the header from 49 to 63. They are not encrypted, so
        // the seed of the mask can be taken from them.
        const uint8_t* p = &plain[49];
        Lcg mask{uint32_t(p[12]) * p[7] + p[0]};
        for (int field = 8; field <= 32; field += 8) {
            uint64_t m = 0;
            // Four draws make one mask, the first ending up highest: draws 1, 2, 3, 4 would give
            // 0x0001000200030004. The run goes on from field to field without a new seed.
            for (int k = 0; k < 4; ++k) m = m << 16 | uint64_t(mask.Next());
            EXPECT_EQ(LoadLe64(&image[size_t(field)]) ^ LoadLe64(&plain[size_t(field)]), m) << "field " << field;
        }

        // The side is part of the name because two rows share the versions 331 and 1010.
        const std::wstring name = L"K" + std::to_wstring(row.version) + L"_" + std::to_wstring(row.side);
        const std::wstring file = disk / (name + L".nusk");
        ASSERT_TRUE(test_support::WriteWholeFile(file, std::string(image.begin(), image.end())));
        uint8_t keyBlock[kArchiveKeyBlockSize];
        BuildArchiveKeyBlock(nullptr, keyBlock);
        std::vector<uint8_t> buffer(image.size());
        uint8_t* loaded = LoadEncryptedFileImage(image.size(), nullptr, keyBlock, 0, test_support::Narrow(file),
                                                 buffer.data(), row.version);
        ASSERT_NE(loaded, nullptr);
        SetArchiveCipherVersion(row.version, nullptr);
        // Again a name without a file, so the picture has to come from the cached image.
        const std::string archivePath = test_support::Narrow(disk / (L"M" + name + L".nusk"));
        ASSERT_EQ(LoadArchiveImageToCache(loaded, image.size(), archivePath.c_str()), 0);
        Bytes got(pixels.size() + 1);
        const std::wstring picture = disk / (L"M" + name + L"\\picture.bin");
        EXPECT_EQ(ReadWholeFileArchiveAware(picture.c_str(), got.data(), got.size()), pixels.size());
        got.resize(pixels.size());
        EXPECT_TRUE(got == pixels);
        ReleaseArchiveByImage(loaded);
    }
}

namespace {

// Kept in globals because RecordBox is called through a plain function pointer and can carry no
// state of its own.
int g_boxes = 0;
std::wstring g_boxText, g_boxCaption;
// Takes the place of the message box, so no window waits for a user. A null caption is recorded as
// "(null)" to tell it from an empty one.
int WINAPI RecordBox(HWND, LPCWSTR text, LPCWSTR caption, UINT) {
    ++g_boxes;
    g_boxText = text ? text : L"";
    g_boxCaption = caption ? caption : L"(null)";
    return IDOK;
}

} // namespace

TEST_F(EngineArchiveTest, InterleavedReadsOfTwoStreamedArchivesUseTheirOwnTables) {
    // Two archives of one version whose parameters differ; their entries are
    // stored as they are, so every read deciphers from the archive file.
    const std::string pass = "two-archives";
    const char* passPointer = pass.c_str();
    kivo_tools::ArchiveWriterOptions a = EngineOptions(331, pass), b = EngineOptions(331, pass);
    for (auto* o : {&a, &b}) o->lz = o->huffman = kivo_tools::PackChoice::Never;
    // The version and pass text are equal, so this byte alone makes the tables differ: parameter 3
    // goes from 0x7E to 0x24.
    b.cipherParameters[3] ^= 0x5A;
    SetArchiveCipherVersion(331, &passPointer);
    archive_test::MemoryArchiveFiles files;
    files.Put(L"C:\\G\\A.nusk", archive_test::BuildSample(a));
    files.Put(L"C:\\G\\B.nusk", archive_test::BuildSample(b));
    ArchiveRecord ra, rb;
    InitArchiveRecord(ra);
    InitArchiveRecord(rb);
    ASSERT_EQ(OpenArchiveFileStreaming(ra, L"C:\\G\\A.nusk", nullptr), 0);
    ASSERT_EQ(OpenArchiveFileStreaming(rb, L"C:\\G\\B.nusk", nullptr), 0);
    Bytes expected;
    for (const auto& f : archive_test::SampleTree())
        if (f.path == "Sub/random.bin") expected = f.data;
    ArchiveEntryStream sa, sb;
    // The entry was added as Sub/random.bin; the lookup accepts backslashes and another case.
    ASSERT_EQ(OpenArchiveEntryStream(sa, ra, "SUB\\RANDOM.BIN", false), 0);
    ASSERT_EQ(OpenArchiveEntryStream(sb, rb, "SUB\\RANDOM.BIN", false), 0);
    Bytes gotA(expected.size()), gotB(expected.size());
    // The reads take turns at the same offsets. Tables shared by the two archives, or kept from
    // the one opened or read last, would spoil at least one of the results.
    for (size_t at = 0; at < expected.size(); at += 1000) {
        size_t n = std::min<size_t>(1000, expected.size() - at);
        ASSERT_EQ(ReadArchiveEntryStream(sa, gotA.data() + at, n), n);
        ASSERT_EQ(ReadArchiveEntryStream(sb, gotB.data() + at, n), n);
    }
    EXPECT_TRUE(gotA == expected);
    EXPECT_TRUE(gotB == expected);
    // The streams are closed before the records they were opened from.
    CloseArchiveEntryStream(sa);
    CloseArchiveEntryStream(sb);
    CloseArchive(ra);
    CloseArchive(rb);
}

// With the engine cipher on but no tables in the record, XorArchiveData must report the error once
// and not touch the data.
TEST_F(EngineArchiveTest, MissingTablesShowTheConvertErrorAndLeaveTheBytes) {
    const char* passPointer = "any";
    SetArchiveCipherVersion(331, &passPointer);
    EnsureWindowsApi();
    WinApiSlotOverride box(WinApi.MessageBoxW, &RecordBox);
    // The count is a global and would otherwise carry over when the test is repeated in one
    // process.
    g_boxes = 0;
    ArchiveRecord r;
    InitArchiveRecord(r);   // no archive was opened: no tables were made
    const Bytes original = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    Bytes data = original;
    XorArchiveData(r, data.data(), data.size(), 0, ArchiveKey{});
    EXPECT_EQ(data, original);
    EXPECT_EQ(g_boxes, 1);
    EXPECT_EQ(g_boxText, L"File Convert Error!");
    EXPECT_EQ(g_boxCaption, L"");
}

// The random bytes around a loaded data image come from one generator run,
// seeded from the parameters: the bytes before the image (a draw of 29,490
// or more as 0xFF), then the bytes after it, which go on from the same run
// and are drawn before the header mask and the disguise seed the generator
// again (the disguise from the clock).
TEST_F(EngineArchiveTest, EncryptedDataImagePaddingContinuesOneGeneratorRun) {
    const int version = 1010;
    const std::string pass = "image-pass";
    Bytes image = archive_test::BuildSample(EngineOptions(version, pass));
    kivo_tools::EncryptArchiveImage(image, version, pass);
    std::wstring file = disk / L"Padded.nusk";
    ASSERT_TRUE(test_support::WriteWholeFile(file, std::string(image.begin(), image.end())));
    uint8_t keyBlock[kArchiveKeyBlockSize];
    BuildArchiveKeyBlock(pass.c_str(), keyBlock);
    const size_t room = ArchiveImageRoom(keyBlock);
    ASSERT_GT(room, 0u);

    const uint8_t* P = &image[49];   // the parameters lie in plain
    // Repeats the loader's draws in their order: the first gives the offset, and the following
    // ones fill the buffer. All are taken before the load, which seeds the same generator.
    std::srand(unsigned(P[7]) * P[3] + P[4]);
    const size_t offset = size_t(std::rand()) % room;
    // The part where the image will lie stays zero and is not compared.
    Bytes expected(image.size() + room, 0);
    for (size_t i = 0; i < offset; ++i) {
        const int v = std::rand();
        // For example, a draw of 29,489 gives 49, and 29,490 gives 0xFF. The bytes after the image
        // have no such limit.
        expected[i] = v >= 29490 ? 0xFF : uint8_t(v % 256);
    }
    for (size_t i = offset + image.size(); i < expected.size(); ++i) expected[i] = uint8_t(std::rand() % 256);
    // The offset is a remainder of `room` and so at most room - 1, which leaves at least one byte
    // here.
    ASSERT_GT(expected.size() - offset - image.size(), 0u) << "the fixture leaves bytes after the image";

    // The filler makes bytes the loader did not write stand out against the expected ones.
    std::vector<uint8_t> buffer(image.size() + room, 0x5A);
    uint8_t* loaded = LoadEncryptedFileImage(image.size(), pass.c_str(), keyBlock, room, test_support::Narrow(file),
                                             buffer.data(), version);
    ASSERT_EQ(loaded, buffer.data() + offset);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + offset, expected.begin())) << "before the image";
    EXPECT_TRUE(std::equal(buffer.begin() + offset + image.size(), buffer.end(),
                           expected.begin() + offset + image.size()))
        << "after the image";
}
