/*
 * Checks how protected data files are opened, using files from the tool-side writer and one built
 * by hand. OpenDataFileBody decodes the buffer in place and fills a DataFileLayout, which
 * VerifyParsedDataFile then uses for the checksums that wait until after parsing. The twister form
 * is checked while opening instead, and Game.dat has no checksum. A BrokenFileWatch stands by to
 * record exits, renames and reports, and is given a rename routine that leaves the disk alone.
 */
#include "data/protected_data_file.h"
#include "data/aes_ctr.h"
#include "data/data_protection.h"
#include "broken_file_watch.h"
#include "writers/protected_data_writer.h"
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

using kivo_tools::Bytes;
using kivo_tools::ProtectedForm;
using kivo_tools::ProtectionSettings;
using kivo_tools::WriteProtectedDataFile;

// Claims success without touching the disk, as the buffers in these tests have no file behind
// them.
RenameResult NoDiskRename(const std::string&, const std::string&) { return RenameResult::kRenamed; }

// The factor 31 is odd, so the pattern runs through all 256 byte values before it repeats. Byte 9,
// for example, is 9 * 31 + 5 = 284, stored as 28.
Bytes Body(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 31 + 5);
    return b;
}

const char* KindName(DataFileKind kind) {
    switch (kind) {
    case DataFileKind::kGameDat: return "Game.dat";
    case DataFileKind::kCommonEvent: return "CommonEvent.dat";
    case DataFileKind::kTileSetData: return "TileSetData.dat";
    case DataFileKind::kMapFile: return "map file";
    }
    return "?";
}

const char* FormName(ProtectedForm form) {
    switch (form) {
    case ProtectedForm::kPlain: return "plain";
    case ProtectedForm::kTwister: return "twister";
    case ProtectedForm::kStepped: return "stepped";
    case ProtectedForm::kUnmarked: return "unmarked";
    }
    return "?";
}

// wantProtection is the protectionKind expected after opening: 2 for twister, 1 for stepped and 0
// for both plain and unmarked.
struct FormCase {
    DataFileKind kind;
    ProtectedForm form;
    int wantProtection;
};

// Map files appear in the plain and stepped forms alone; the other kinds have all four.
const FormCase kForms[] = {
    {DataFileKind::kGameDat, ProtectedForm::kPlain, 0},
    {DataFileKind::kGameDat, ProtectedForm::kTwister, 2},
    {DataFileKind::kGameDat, ProtectedForm::kStepped, 1},
    {DataFileKind::kGameDat, ProtectedForm::kUnmarked, 0},
    {DataFileKind::kCommonEvent, ProtectedForm::kPlain, 0},
    {DataFileKind::kCommonEvent, ProtectedForm::kTwister, 2},
    {DataFileKind::kCommonEvent, ProtectedForm::kStepped, 1},
    {DataFileKind::kCommonEvent, ProtectedForm::kUnmarked, 0},
    {DataFileKind::kTileSetData, ProtectedForm::kPlain, 0},
    {DataFileKind::kTileSetData, ProtectedForm::kTwister, 2},
    {DataFileKind::kTileSetData, ProtectedForm::kStepped, 1},
    {DataFileKind::kTileSetData, ProtectedForm::kUnmarked, 0},
    {DataFileKind::kMapFile, ProtectedForm::kPlain, 0},
    {DataFileKind::kMapFile, ProtectedForm::kStepped, 1},
};

ProtectionSettings Settings(ProtectedForm form, bool keyed, bool utf8) {
    ProtectionSettings s;
    s.form = form;
    if (keyed) {
        s.keys[0] = 0x5A;
        s.keys[1] = 0;   // a zero among the key bytes still counts as keyed
        s.keys[2] = 0xC3;
    }
    s.twisterByte7 = 0x77;
    const uint8_t prelude[5] = {0x10, 0x21, 0x32, 0x43, 0x54};
    std::copy(prelude, prelude + 5, s.prelude);
    // These lengths feed WantBodyStart: 128 bytes for the twister form and 7 for the others.
    // Changing one means changing the matching sum there.
    s.passedOver = form == ProtectedForm::kTwister ? Body(128) : Bytes{1, 2, 3, 4, 5, 6, 7};
    s.utf8 = utf8;
    return s;
}

// Twister bodies follow 10 header bytes, 5 prelude bytes and the 128 passed over, so 143. Stepped
// bodies follow 19 bytes, the last four holding a length, and the 7 passed over, so 26. Map files
// start at 20 in either form.
size_t WantBodyStart(const FormCase& c) {
    if (c.kind == DataFileKind::kMapFile) return 20;
    switch (c.form) {
    case ProtectedForm::kTwister: return 143;
    case ProtectedForm::kStepped: return 19 + 7;
    default: return 10;
    }
}

TEST(ProtectedDataFile, EveryFormRoundTripsThroughTheWriter) {
    for (const FormCase& c : kForms) {
        for (bool keyed : {false, true}) {
            for (size_t bodySize : {size_t(0), size_t(50), size_t(500)}) {
                // Ties the text flag to the size so that both values are tried without another
                // loop.
                const bool utf8 = bodySize != 50;
                SCOPED_TRACE(std::string(KindName(c.kind)) + " " + FormName(c.form) + (keyed ? " keyed" : " no keys") +
                             " body " + std::to_string(bodySize));
                const Bytes body = Body(bodySize);
                Bytes file = WriteProtectedDataFile(c.kind, body, Settings(c.form, keyed, utf8));
                // An empty body is left out because two empty vectors compare equal, and the plain
                // form because it stores the body as it is.
                if (keyed && c.form != ProtectedForm::kPlain && bodySize > 0) {
                    EXPECT_NE(Bytes(file.end() - bodySize, file.end()), body) << "the body is stored scrambled";
                }

                BrokenFileWatch watch(NoDiskRename);
                DataFileLayout layout;
                ASSERT_TRUE(OpenDataFileBody(file.data(), file.size(), c.kind, "f.dat", layout));
                EXPECT_EQ(layout.protectionKind, c.wantProtection);
                EXPECT_EQ(layout.utf8, utf8);
                ASSERT_EQ(layout.bodyStart, WantBodyStart(c));
                // Opening has decoded the same buffer, so its tail can be compared directly with
                // the original body.
                EXPECT_EQ(Bytes(file.begin() + layout.bodyStart, file.end()), body);
                // The later check is expected with keys present, except for Game.dat and for the
                // twister form, which was already checked on opening.
                const bool wantCheck = keyed && c.kind != DataFileKind::kGameDat && c.form != ProtectedForm::kTwister;
                EXPECT_EQ(layout.verifyAfterParse, wantCheck);
                // Must also succeed for layouts that ask for no later check.
                EXPECT_TRUE(VerifyParsedDataFile(file.data(), file.size(), layout, "f.dat"));
                EXPECT_FALSE(watch.failed());
            }
        }
    }
}

// Damages one bit near the start or the end of a keyed file. Game.dat must still open without
// complaint, while for the other kinds the damage must be noticed exactly once, either on opening
// or in the later check.
TEST(ProtectedDataFile, FlippedByteFailsTheChecksumOfEveryCheckedForm) {
    for (const FormCase& c : kForms) {
        // Byte 200 lies in the enciphered head of the twister form.
        for (bool nearEnd : {false, true}) {
            Bytes file = WriteProtectedDataFile(c.kind, Body(500), Settings(c.form, true, true));
            const size_t offset = nearEnd ? file.size() - 3 : 200;
            SCOPED_TRACE(std::string(KindName(c.kind)) + " " + FormName(c.form) + " byte " + std::to_string(offset));
            file[offset] ^= 0x10;

            BrokenFileWatch watch(NoDiskRename);
            DataFileLayout layout;
            bool opened = OpenDataFileBody(file.data(), file.size(), c.kind, "Data/f.dat", layout);
            // Runs only after a successful opening, since the layout is not meaningful otherwise.
            if (opened) VerifyParsedDataFile(file.data(), file.size(), layout, "Data/f.dat");
            if (c.kind == DataFileKind::kGameDat) {
                EXPECT_TRUE(opened);
                EXPECT_FALSE(watch.failed()) << "Game.dat carries no checksum";
            } else {
                EXPECT_EQ(opened, c.form != ProtectedForm::kTwister) << "the twister form checks before the body";
                // One failure leads to one exit with code 1, one rename to the ".broken" name and
                // one report; a second entry would mean the damage was handled twice.
                EXPECT_EQ(watch.exitCodes, std::vector<int>{1});
                ASSERT_EQ(watch.renames.size(), 1u);
                EXPECT_EQ(watch.renames[0], std::make_pair(std::string("Data/f.dat"), std::string("Data/f.dat.broken")));
                EXPECT_EQ(watch.reports.size(), 1u);
            }
        }
    }
}

TEST(ProtectedDataFile, TwisterHeadUsesTheDerivedKeyAndCounter) {
    // Byte 7 = 1 and prelude bytes 11-14 = 0 1 3 2 give the derivation
    // parameters (1 + 3*0, 3 ^ 1, 1 ^ 2, 1 + 3 - 0) = (1, 2, 3, 4), whose
    // first output is the key and second the counter.
    const uint8_t key[16] = {0x62, 0x50, 0x33, 0x46, 0xca, 0xfc, 0x6f, 0xb3,
                             0x49, 0x1a, 0xa3, 0x56, 0xd1, 0x0f, 0xfe, 0x60};
    const uint8_t counter[16] = {0x92, 0x90, 0xe4, 0xfa, 0xfd, 0xc0, 0xf8, 0x65,
                                 0x98, 0xea, 0x92, 0x7c, 0xbc, 0x7b, 0xe8, 0xa8};
    uint8_t parameters[4];
    const uint8_t prelude[4] = {0, 1, 3, 2};
    TwisterKeyParameters(1, prelude, parameters);
    EXPECT_EQ(std::vector<uint8_t>(parameters, parameters + 4), (std::vector<uint8_t>{1, 2, 3, 4}));

    // A 400-byte CommonEvent.dat built by hand: header, prelude, then plain
    // bytes; encipher bytes 20..345, sum, then the twister XOR.
    const uint8_t keys[3] = {11, 22, 33};
    Bytes plain(400);
    for (size_t i = 10; i < plain.size(); ++i) plain[i] = uint8_t(i ^ 0x5C);
    // The three key bytes lie scattered in the header at offsets 0, 3 and 9.
    plain[0] = keys[0]; plain[3] = keys[1]; plain[9] = keys[2];
    plain[1] = 'P'; plain[5] = 'U'; plain[6] = 'U'; plain[7] = 1;
    plain[10] = 0xEE; plain[11] = 0; plain[12] = 1; plain[13] = 3; plain[14] = 2;
    Bytes file = plain;
    AesCtrContext context;
    InitAesCtr(context, key, counter);
    AesCtrCrypt(context, file.data() + 20, 326);
    uint32_t sum = 0;
    for (size_t i = 10; i < file.size(); ++i) sum += file[i];
    // Byte 2 keeps the low 8 bits of the sum. It lies before offset 10, where the sum starts, so
    // storing it does not change what was summed.
    file[2] = uint8_t(sum);
    // Copied so that the comparison of the whole file below also holds for the header.
    plain[2] = file[2];
    // XOR undoes itself, so the decoding routine serves here to scramble. It has to come last: the
    // reader removes the XOR first, then checks the sum over the still enciphered bytes, then
    // deciphers the head.
    DecodeProtectedData(file.data(), 10, file.size(), 3, keys, 0, nullptr, kProtectionTwister, "");

    BrokenFileWatch watch(NoDiskRename);
    DataFileLayout layout;
    ASSERT_TRUE(OpenDataFileBody(file.data(), file.size(), DataFileKind::kCommonEvent, "c.dat", layout));
    EXPECT_FALSE(watch.failed());
    EXPECT_EQ(file, plain);
    EXPECT_EQ(layout.bodyStart, 143u);
}

TEST(ProtectedDataFile, TwisterHeadCoversAtMost326BytesFromByte20) {
    struct Row { const char* name; size_t size; size_t firstUntouched; };
    const Row rows[] = {
        {"20 bytes: nothing", 20, 20},
        {"21 bytes: byte 20 only", 21, 21},
        {"400 bytes: bytes 20 to 345", 400, 346},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes file(row.size, 0);
        // One non-zero derivation byte in an otherwise zero file. The enciphered range holds
        // zeros, so afterwards it shows the keystream itself.
        file[7] = 9;
        const Bytes before = file;
        CryptTwisterHead(file.data(), file.size());
        size_t changed = 0;
        for (size_t i = 0; i < file.size(); ++i) {
            if (file[i] == before[i]) continue;
            ++changed;
            EXPECT_TRUE(i >= 20 && i < row.firstUntouched) << "byte " << i << " changed";
        }
        // A keystream byte is 0 now and then, so allow a few unchanged.
        EXPECT_GE(changed + 8, row.firstUntouched - 20);
    }
}

TEST(ProtectedDataFile, ShortAndDamagedFilesFailCleanly) {
    BrokenFileWatch watch(NoDiskRename);
    for (const FormCase& c : kForms) {
        SCOPED_TRACE(std::string(KindName(c.kind)) + " " + FormName(c.form));
        const Bytes whole = WriteProtectedDataFile(c.kind, Body(40), Settings(c.form, true, true));
        for (size_t n = 0; n < whole.size(); ++n) {
            // A copy of exactly n bytes, so reading beyond n leaves the buffer instead of finding
            // the rest of the whole file.
            Bytes prefix(whole.begin(), whole.begin() + n);
            DataFileLayout layout;
            if (OpenDataFileBody(prefix.data(), n, c.kind, "f.dat", layout)) {
                // A cut file may still open, but its body must not start past its end, and the
                // fixed header must be present.
                ASSERT_LE(layout.bodyStart, n) << n;
                ASSERT_GE(n, c.kind == DataFileKind::kMapFile ? 20u : 10u) << n;
            }
        }
    }
    {
        SCOPED_TRACE("stepped length past the end");
        Bytes file = WriteProtectedDataFile(DataFileKind::kTileSetData, Body(40),
                                            Settings(ProtectedForm::kStepped, false, true));
        // The first length would wrap in 32 bits: 19 + 0xFFFFFFF0 gives 3, which looks like a
        // valid offset. The second is one too long: the file has 66 bytes, so the length is 48 and
        // 19 + 48 = 67.
        for (uint32_t length : {0xFFFFFFF0u, uint32_t(file.size() - 19 + 1)}) {
            // The length is stored with its low byte first, in bytes 15 to 18.
            file[15] = uint8_t(length); file[16] = uint8_t(length >> 8);
            file[17] = uint8_t(length >> 16); file[18] = uint8_t(length >> 24);
            DataFileLayout layout;
            EXPECT_FALSE(OpenDataFileBody(file.data(), file.size(), DataFileKind::kTileSetData, "f.dat", layout));
        }
    }
}

} // namespace
