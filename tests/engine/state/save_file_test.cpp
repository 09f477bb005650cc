// Save files: the check value, round trips of the variable store, system
// state and changeable database through a whole file, the header versions
// and their verification, older revisions, the refusals and renames, the
// slot names, and writes interrupted at every byte.
#include "data/data_protection.h"
#include "data/report_watch.h"
#include "data/text_encoding.h"
#include "engine/picture/text_codes.h"
#include "engine/shell/engine_random.h"
#include "engine/state/database_files.h"
#include "engine/state/save_data_stream.h"
#include "engine/state/save_file.h"
#include "state_fixture.h"
#include "test_support.h"
#include "writers/save_file_writer.h"
#include <windows.h>
#include <cstring>
#include <vector>

using namespace state_test;
using kivo_tools::Bytes;
using kivo_tools::SaveFileSettings;

namespace {

// SetUp stores this title in g_BasicGameData and Parse passes it as the expected title. A body
// written with any other title, such as "Other", must come back as kForeignGame.
const std::string kTitle = "テストゲーム";

// Adds to StateTest what the save code reads from globals: a game title, and a database fatal
// routine that does nothing. Tests that build or parse whole files use this fixture, while the
// plain TESTs need neither.
class SaveFileTest : public StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        // Index 0 is written next, so an empty list first needs one element. A list that already
        // has entries keeps them, and only its first string is replaced.
        if (g_BasicGameData.strings.empty()) g_BasicGameData.strings.resize(1);
        g_BasicGameData.strings[0] = kTitle;
        // The database section takes its definitions from the game's files,
        // which these tests do not have.
        savedFatal_ = SetDatabaseFatalRoutine([] {});
    }
    // The routine that was installed before goes back first, then the base class tears down, the
    // reverse of SetUp. Without this the empty routine would stay in place for tests that run
    // later.
    void TearDown() override {
        SetDatabaseFatalRoutine(savedFatal_);
        StateTest::TearDown();
    }
    BoxWatch boxes_;
    DatabaseFatalRoutine savedFatal_ = nullptr;
};

// A store and system state with something in every saved part.
void FillStore(Game_VariableStore& v) {
    // Empty lists appear at both levels: the first outer entry has no lists at all, and the second
    // has lists of 3, 0 and 10 numbers. A reader that loses count on a zero length would shift
    // everything after it.
    v.mapSelfVariables = {{}, {{1, 2, 3}, {}, std::vector<int32_t>(10, -7)}};
    v.variableBlocks.assign(10, {});
    // The values cover a negative number and the largest int32, so a lost sign or a narrower field
    // shows up in the comparison. Block 9 is the last of the ten; the header version test looks
    // for its 42 to prove that the body was read through correctly.
    v.variableBlocks[0] = {5, -1, 2147483647};
    v.variableBlocks[9] = {42};
    // The strings cover one character, empty text, multi-byte text with a line break, and 300
    // bytes, a length that does not fit in a single byte.
    v.stringVariables = {"a", "", "日本語\nline", std::string(300, 'z')};
    v.commonSelfNumbers.assign(3, std::vector<int32_t>(100, 0));
    // This is the last number of the last row, so a loop that stops one short, in either
    // direction, loses it. The other rows stay zero, which makes a misplaced value visible too.
    v.commonSelfNumbers[2][99] = -99;
    v.commonSelfStrings.assign(3, std::vector<std::string>(5));
    v.commonSelfStrings[1][4] = "self";
}

// Every field set here is compared in ExpectSameSystem, so a field added to one belongs in the
// other. The lengths of windowTitle, fontNames and partyOverlayLists also enter the byte count in
// SystemStateOfOlderRevisions; changing those texts means recounting there.
void FillSystem(Game_SystemState& s) {
    s.spareByte1 = 7, s.playSeconds = 3600, s.freeValue = -5, s.nextChoiceCursor = 2;
    s.toneCurrent[1] = -100, s.toneFramesTotal = 30, s.flashColor[2] = 255;
    s.fogOpacity = 128, s.playerShadow = 3, s.keyRepeatInterval = 9, s.messageBoxHeight = 77;
    s.choiceOption = 0, s.scrollLock = 1, s.messageInputMode = 4, s.transitionSettingHold = 1;
    s.partyGraphicNames = {"hero.png", "", "ally.png"};
    s.followerShadows = {1, 2, 3, 4, 5, 6};
    s.keyConfig[5] = 999, s.followerSpacing = 9, s.messageString2 = "msg";
    s.taggedTextCounter = 11, s.seMasterVolume = 50, s.currentBgmFile = "BGM/a.ogg", s.bgsValue3 = 8;
    s.fogFile = "Fog/f.png", s.mouseCursorVisible = 0, s.followersInFormation = 0;
    s.spareString1 = "one", s.spareString2 = "two", s.spareString3 = "three";
    s.spriteDrawOption = 12, s.fontQuality = 3, s.textSpacing = 4, s.tileMode = 1, s.textRenderLevel = 2;
    s.saveWithoutTileLayers = 1, s.cameraOffsetY = -16, s.inputSwitch2 = 0, s.tileRangeMode = 2;
    s.hsbMode2 = 1, s.effectLayer1.hsbTarget[2] = 40, s.effectLayer2.blurFramesTotal = 60;
    s.effectLayer2.hsbStart[0] = -30;
    s.mapMaskSetting = 1, s.choiceMarginY = 3, s.windowTitle = "窓";
    s.fontNames = {"A", "B", "", "", "E"};
    // The cast keeps the low byte, so index 36 gives 252 and index 37 gives 259 - 256 = 3.
    // Neighbouring bytes always differ, and a copy shifted by one position fails the memcmp.
    for (int i = 0; i < kInputFlagsCopySize; ++i) s.inputFlagsCopy[i] = uint8_t(i * 7);
    s.padTypeMapping = 4;
    s.partyOverlayLists = {{"x"}, {}, {"y", "z"}};
}

// Compares field by field so that a failure names the field that was lost. Of the arrays
// toneCurrent, flashColor, keyConfig, hsbTarget and hsbStart, it checks just the element
// FillSystem sets.
void ExpectSameSystem(const Game_SystemState& a, const Game_SystemState& b) {
    EXPECT_EQ(a.spareByte1, b.spareByte1);
    EXPECT_EQ(a.playSeconds, b.playSeconds);
    EXPECT_EQ(a.freeValue, b.freeValue);
    EXPECT_EQ(a.nextChoiceCursor, b.nextChoiceCursor);
    EXPECT_EQ(a.toneCurrent[1], b.toneCurrent[1]);
    EXPECT_EQ(a.toneFramesTotal, b.toneFramesTotal);
    EXPECT_EQ(a.flashColor[2], b.flashColor[2]);
    EXPECT_EQ(a.fogOpacity, b.fogOpacity);
    EXPECT_EQ(a.playerShadow, b.playerShadow);
    EXPECT_EQ(a.keyRepeatInterval, b.keyRepeatInterval);
    EXPECT_EQ(a.messageBoxHeight, b.messageBoxHeight);
    EXPECT_EQ(a.choiceOption, b.choiceOption);
    EXPECT_EQ(a.scrollLock, b.scrollLock);
    EXPECT_EQ(a.messageInputMode, b.messageInputMode);
    EXPECT_EQ(a.transitionSettingHold, b.transitionSettingHold);
    EXPECT_EQ(a.partyGraphicNames, b.partyGraphicNames);
    EXPECT_EQ(a.followerShadows, b.followerShadows);
    EXPECT_EQ(a.keyConfig[5], b.keyConfig[5]);
    EXPECT_EQ(a.followerSpacing, b.followerSpacing);
    EXPECT_EQ(a.messageString2, b.messageString2);
    EXPECT_EQ(a.taggedTextCounter, b.taggedTextCounter);
    EXPECT_EQ(a.seMasterVolume, b.seMasterVolume);
    EXPECT_EQ(a.currentBgmFile, b.currentBgmFile);
    EXPECT_EQ(a.bgsValue3, b.bgsValue3);
    EXPECT_EQ(a.fogFile, b.fogFile);
    EXPECT_EQ(a.mouseCursorVisible, b.mouseCursorVisible);
    EXPECT_EQ(a.followersInFormation, b.followersInFormation);
    EXPECT_EQ(a.spareString1, b.spareString1);
    EXPECT_EQ(a.spareString2, b.spareString2);
    EXPECT_EQ(a.spareString3, b.spareString3);
    EXPECT_EQ(a.spriteDrawOption, b.spriteDrawOption);
    EXPECT_EQ(a.fontQuality, b.fontQuality);
    EXPECT_EQ(a.textSpacing, b.textSpacing);
    EXPECT_EQ(a.tileMode, b.tileMode);
    EXPECT_EQ(a.textRenderLevel, b.textRenderLevel);
    EXPECT_EQ(a.saveWithoutTileLayers, b.saveWithoutTileLayers);
    EXPECT_EQ(a.cameraOffsetY, b.cameraOffsetY);
    EXPECT_EQ(a.inputSwitch2, b.inputSwitch2);
    EXPECT_EQ(a.tileRangeMode, b.tileRangeMode);
    EXPECT_EQ(a.hsbMode2, b.hsbMode2);
    EXPECT_EQ(a.effectLayer1.hsbTarget[2], b.effectLayer1.hsbTarget[2]);
    EXPECT_EQ(a.effectLayer2.blurFramesTotal, b.effectLayer2.blurFramesTotal);
    EXPECT_EQ(a.effectLayer2.hsbStart[0], b.effectLayer2.hsbStart[0]);
    EXPECT_EQ(a.mapMaskSetting, b.mapMaskSetting);
    EXPECT_EQ(a.choiceMarginY, b.choiceMarginY);
    EXPECT_EQ(a.windowTitle, b.windowTitle);
    EXPECT_EQ(a.fontNames, b.fontNames);
    // A plain array would decay to pointers in EXPECT_EQ and compare addresses, so the contents
    // are compared with memcmp.
    EXPECT_EQ(0, std::memcmp(a.inputFlagsCopy, b.inputFlagsCopy, kInputFlagsCopySize));
    EXPECT_EQ(a.padTypeMapping, b.padTypeMapping);
    EXPECT_EQ(a.partyOverlayLists, b.partyOverlayLists);
}

// The bytes one section writer produces.
template <class Write>
Bytes Section(Write write) {
    // The writer runs twice: the sizing pass only advances the position, which then gives the
    // exact buffer size, and the second pass stores the bytes. The writer must therefore produce
    // the same length both times.
    g_SaveDataStream.BeginSizing();
    write();
    Bytes out(g_SaveDataStream.position);
    g_SaveDataStream.BeginWrite(out.data(), uint32_t(out.size()));
    write();
    // Detaches the global stream from the buffer, which now belongs to the caller. Otherwise the
    // stream would keep a pointer to memory that is freed when the caller drops the bytes.
    g_SaveDataStream.BeginWrite(nullptr, 0);
    return out;
}

void Append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

// A whole body as the format lays it out, from given section bytes.
Bytes Body(const std::string& title, int16_t revision, const Bytes& system, const Bytes& variables,
           const Bytes& database, size_t trailing = 0) {
    // The order of the appends is the format itself: opening with title and revision, system
    // state, variables, pictures, database, key replay, end marker. The sections carry no names,
    // so swapping two of them would make the reader take one for the other.
    Bytes b = kivo_tools::SaveBodyOpening(title, revision);
    Append(b, system);
    Append(b, variables);
    kivo_tools::PutU16(b, 0);   // pictures
    Append(b, database);
    kivo_tools::PutU8(b, 0);    // no key replay
    // The end marker. The marker test changes it to 26 and expects kDamaged, then removes it and
    // expects kFailed.
    kivo_tools::PutU8(b, 25);
    // Filler after the end marker, used to test how much surplus a reader accepts.
    b.insert(b.end(), trailing, 0x33);
    return b;
}

// Builds a body from filled records. 146 is the revision the reader takes as current; 147 is
// refused as newer. With the defaults the result is a body that loads, and each argument spoils
// one aspect of it.
Bytes CurrentBody(size_t trailing = 0, const std::string& title = kTitle, int16_t revision = 146) {
    Game_SystemState s;
    FillSystem(s);
    Game_VariableStore v;
    FillStore(v);
    Game_DataBase db;
    return Body(title, revision, Section([&] { s.WriteToSaveData(); }), Section([&] { v.WriteToSaveData(); }),
                Section([&] { WriteChangeableDatabaseSection(db, g_SaveDataStream); }), trailing);
}

// Owns every record a parse fills, because SaveRecords holds only pointers. Tests can then look at
// the records after the parse has returned.
struct Parsed {
    Game_SystemState system;
    Game_VariableStore variables;
    Game_DataBase database;
    KeyReplayBlock replay;
    SaveReadInfo info;
    SaveReadResult result;
};

// The object lives on the heap because variables.systemState points at the system member of the
// same object. Returning Parsed by value could move it and leave that pointer aimed at the old
// place.
std::unique_ptr<Parsed> Parse(const Bytes& file) {
    auto p = std::make_unique<Parsed>();
    p->variables.systemState = &p->system;
    SaveRecords r{&p->system, &p->variables, &p->database, &p->replay, nullptr};
    p->result = ParseSaveFileImage(file, kTitle, r, false, false, p->info);
    return p;
}

TEST(SaveCheckValue, FollowsTheThreeFormulas) {
    // "abc": XOR 0x60. c=0: 7*(0x60)+17; c=1: ((0|0x10)^0x60^0x55)+1;
    // c=2: (150-3*0x62)^2; c=0x7F: ((7|0x7F0)^0x60^0x55)+0x7F.
    struct Case { uint8_t c; uint16_t value; } cases[] = {{0x00, 0x02B1}, {0x01, 0x0026}, {0x02, 0xFF72}, {0x7F, 0x0841}};
    // 20 header bytes followed by a 3-byte body. The header stays zero and the tool's function
    // gets only the three letters, so equal results show that the check value covers the body
    // alone.
    uint8_t image[23] = {};
    std::memcpy(image + 20, "abc", 3);
    // Worked through: 7 * 96 + 17 = 689 = 0x02B1 for c = 0. For c = 2, 150 - 3 * 98 = -144, which
    // is 0xFF70 in 16 bits, and XOR 2 makes 0xFF72. The values 1 and 0x7F share one formula, and
    // 0x7F shows the two halves of c changing places: 7 | 0x7F0.
    for (const auto& c : cases) {
        EXPECT_EQ(c.value, ComputeSaveCheckValue(image, 23, c.c)) << int(c.c);
        // The file writer used by these tests has its own calculation. It has to agree with the
        // engine's, or the files built for the header tests would be refused for the wrong reason.
        EXPECT_EQ(c.value, kivo_tools::SaveCheckValue({'a', 'b', 'c'}, c.c)) << int(c.c);
    }
    // A length of 20 leaves nothing after the header, so the XOR is 0 and 7 * 0 + 17 leaves 17.
    EXPECT_EQ(17, ComputeSaveCheckValue(image, 20, 0));   // no body: b = 0
}

TEST(SaveDataStreamText, OverlongTextIsCutBeforeAWholeCharacter) {
    // 32,765 ASCII bytes, then three-byte characters: the 32,766-byte
    // limit falls inside the first of them.
    std::string text(32765, 'a');
    for (int i = 0; i < 4; ++i) text += "\xE3\x81\x82";
    std::vector<uint8_t> buffer(40000);
    SaveDataStream c;
    c.BeginWrite(buffer.data(), uint32_t(buffer.size()));
    c.WriteString(2, text);
    // Cutting an overlong text is normal operation and must not set the failure flag. The flag
    // would otherwise be set for a buffer that had plenty of room.
    EXPECT_FALSE(c.writeFailed);
    c.BeginRead(buffer.data(), uint32_t(buffer.size()));
    std::string back;
    ASSERT_TRUE(c.ReadRawString(2, back));
    // Keeping 32,766 bytes would leave one byte of a three-byte character, so the cut moves back
    // to 32,765 and only the ASCII part returns.
    EXPECT_EQ(back, std::string(32765, 'a'));
    // A text within the limit is kept whole.
    const std::string shortText = std::string(32763, 'a') + "\xE3\x81\x82";
    // 32,763 + 3 = 32,766 bytes is exactly the limit, so here the last character must survive.
    c.BeginWrite(buffer.data(), uint32_t(buffer.size()));
    c.WriteString(2, shortText);
    c.BeginRead(buffer.data(), uint32_t(buffer.size()));
    ASSERT_TRUE(c.ReadRawString(2, back));
    EXPECT_EQ(back, shortText);
}

TEST_F(SaveFileTest, WholeFileRoundTripsTheSavedState) {
    Game_SystemState system;
    FillSystem(system);
    Game_VariableStore variables;
    FillStore(variables);
    variables.systemState = &system;
    Game_DataBase database;
    AddType(database, {1000, 2000}, 2);
    database.types[0].rows[1].numbers[0] = 31;
    database.types[0].rows[1].strings[0] = "row";
    // Mode 2 sets the random seed. The seed is written into the save, which is why 123456 is
    // expected in the parse info further down.
    GetRandom(2, 123456);
    SaveRecords records{&system, &variables, &database, nullptr, nullptr};
    Bytes a, b;
    // The same records are built twice with a different third argument. The first 20 bytes must
    // differ between the two images, yet both must load.
    ASSERT_TRUE(BuildSaveFileImage(records, kTitle, 1, a));
    ASSERT_TRUE(BuildSaveFileImage(records, kTitle, 2, b));
    EXPECT_EQ(2, a[8]);
    EXPECT_EQ('U', a[6]);
    EXPECT_NE(Bytes(a.begin(), a.begin() + 20), Bytes(b.begin(), b.begin() + 20));
    // The flag is checked in the caller's own record, not in a parsed copy: building an image must
    // leave savePresent at 1 there.
    EXPECT_EQ(1, system.savePresent);

    // Parse reads into new records, so each equal value below must have come out of the file
    // bytes.
    auto p = Parse(a);
    ASSERT_EQ(SaveReadResult::kLoaded, p->result);
    EXPECT_EQ(123456, p->info.seed);
    ExpectSameSystem(system, p->system);
    EXPECT_EQ(variables.mapSelfVariables, p->variables.mapSelfVariables);
    EXPECT_EQ(variables.variableBlocks, p->variables.variableBlocks);
    EXPECT_EQ(variables.stringVariables, p->variables.stringVariables);
    EXPECT_EQ(variables.commonSelfNumbers, p->variables.commonSelfNumbers);
    EXPECT_EQ(variables.commonSelfStrings, p->variables.commonSelfStrings);
    ASSERT_EQ(1u, p->database.types.size());
    EXPECT_EQ(31, p->database.types[0].rows[1].numbers[0]);
    EXPECT_EQ("row", p->database.types[0].rows[1].strings[0]);
    EXPECT_EQ(SaveReadResult::kLoaded, Parse(b)->result);
}

TEST_F(SaveFileTest, HeaderVersionsAndTheirChecks) {
    // The table fixes which check each version obeys. Version 0 refuses a wrong sum. Version 1
    // refuses a wrong sum unless its three keys are 0, and also a wrong check value. Version 2
    // looks at the check value and ignores the sum byte. Version 3 is refused as too new, before
    // any question of damage.
    struct Case {
        const char* name;
        // In the rows the settings begin with version, three key bytes and parameter. The last two
        // flags spoil the check value and the sum, in that order.
        SaveFileSettings settings;
        SaveReadResult result;
    } cases[] = {
        {"version 0", {0}, SaveReadResult::kLoaded},
        {"version 1", {1}, SaveReadResult::kLoaded},
        {"version 2", {2}, SaveReadResult::kLoaded},
        {"version 2, parameter 0", {2, {1, 2, 3}, 0}, SaveReadResult::kLoaded},
        {"version 0, sum wrong", {0, {1, 2, 3}, 0, true, false, true}, SaveReadResult::kDamaged},
        {"version 1, sum wrong", {1, {1, 2, 3}, 5, true, false, true}, SaveReadResult::kDamaged},
        {"version 1, keys 0: sum not checked", {1, {0, 0, 0}, 5, true, false, true}, SaveReadResult::kLoaded},
        {"version 1, check wrong", {1, {1, 2, 3}, 5, true, true}, SaveReadResult::kDamaged},
        {"version 2, check wrong", {2, {1, 2, 3}, 4, true, true}, SaveReadResult::kDamaged},
        {"version 2, sum byte ignored", {2, {1, 2, 3}, 4, true, false, true}, SaveReadResult::kLoaded},
        {"version 3", {3}, SaveReadResult::kTooNew},
    };
    const Bytes body = CurrentBody();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One body serves all rows, so a different result can only come from the header settings.
        auto p = Parse(kivo_tools::WriteSaveFileImage(body, c.settings));
        EXPECT_EQ(c.result, p->result);
        if (c.result == SaveReadResult::kLoaded) {
            // A file may be accepted and still be unscrambled wrongly. Finding 42 in the last
            // variable block shows that the body came back intact up to there.
            EXPECT_EQ(42, p->variables.variableBlocks[9][0]);
        }
    }
}

TEST_F(SaveFileTest, MarkersTitleRevisionTrailingBytesAndCuts) {
    // The results separate two kinds of trouble: kDamaged for content that is present but wrong,
    // such as a bad marker or too many surplus bytes, and kFailed when the data ends too early, as
    // with a bare 20-byte header. The surplus limit lies between 200 and 201 bytes.
    struct Case {
        const char* name;
        Bytes file;
        SaveReadResult result;
    } cases[] = {
        {"200 bytes after the end marker", kivo_tools::WriteSaveFileImage(CurrentBody(200), {}), SaveReadResult::kLoaded},
        {"201 bytes after the end marker", kivo_tools::WriteSaveFileImage(CurrentBody(201), {}), SaveReadResult::kDamaged},
        {"another game", kivo_tools::WriteSaveFileImage(CurrentBody(0, "Other"), {}), SaveReadResult::kForeignGame},
        {"revision 147", kivo_tools::WriteSaveFileImage(CurrentBody(0, kTitle, 147), {}), SaveReadResult::kNewerRevision},
        {"header only", Bytes(20, 0), SaveReadResult::kFailed},
        {"no body", kivo_tools::WriteSaveFileImage({}, {1}), SaveReadResult::kFailed},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = Parse(c.file);
        EXPECT_EQ(c.result, p->result);
        if (c.result == SaveReadResult::kForeignGame) {
            // The title found in the file is handed back even though the file is refused, because
            // the report to the player quotes it.
            EXPECT_EQ("Other", p->info.fileTitle);
        }
    }
    Bytes wrongStart = CurrentBody();
    // The first byte of the body is a marker as well, and it is checked like the one at the end.
    wrongStart[0] = 24;
    EXPECT_EQ(SaveReadResult::kDamaged, Parse(kivo_tools::WriteSaveFileImage(wrongStart, {1}))->result);
    Bytes wrongEnd = CurrentBody();
    wrongEnd.back() = 26;
    EXPECT_EQ(SaveReadResult::kDamaged, Parse(kivo_tools::WriteSaveFileImage(wrongEnd, {1}))->result);
    Bytes noEnd = CurrentBody();
    // Removes the marker itself. The reader then runs out of bytes instead of meeting a wrong one,
    // hence kFailed and not kDamaged.
    noEnd.pop_back();
    EXPECT_EQ(SaveReadResult::kFailed, Parse(kivo_tools::WriteSaveFileImage(noEnd, {1}))->result);

    // The last byte of a packed file: the block cannot be unpacked.
    Bytes packed = kivo_tools::WriteSaveFileImage(CurrentBody(), {2});
    packed.pop_back();
    EXPECT_EQ(SaveReadResult::kFailed, Parse(packed)->result);
}

TEST_F(SaveFileTest, PackedLengthsThatLieAreRefusedWithoutAllocating) {
    // With all three keys 0 the body is stored unscrambled, so the two length fields can be
    // overwritten directly in the finished file.
    const Bytes good = kivo_tools::WriteSaveFileImage(CurrentBody(), {2, {0, 0, 0}});   // unscrambled
    // The packed block starts at byte 28, after the header and two lengths, so good.size() - 28 is
    // its true size. The cases claim a block 28 bytes longer than the file holds, the largest
    // int32 as unpacked size, more than 255 times the packed size, and room for just 10 bytes.
    struct Case { const char* name; uint32_t unpacked, packed; } cases[] = {
        {"packed past the file", 100, uint32_t(good.size())},
        {"unpacked 2 GB", 0x7FFFFFFF, uint32_t(good.size() - 28)},
        {"unpacked beyond 255-fold", uint32_t(good.size() - 28) * 256 + 100, uint32_t(good.size() - 28)},
        {"unpacked smaller than the block holds", 10, uint32_t(good.size() - 28)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes f = good;
        // Bytes 20 to 23 hold the unpacked length and 24 to 27 the packed one, low byte first: 100
        // becomes 64 00 00 00 in hexadecimal.
        for (int k = 0; k < 4; ++k) f[20 + k] = uint8_t(c.unpacked >> (8 * k)), f[24 + k] = uint8_t(c.packed >> (8 * k));
        EXPECT_EQ(SaveReadResult::kFailed, Parse(f)->result);
    }
}

// ---- Older revisions ------------------------------------------------------

TEST_F(SaveFileTest, SystemStateOfOlderRevisions) {
    Game_SystemState s;
    FillSystem(s);
    const Bytes full = Section([&] { s.WriteToSaveData(); });
    // Items 29 to 48 with these values: 13 int32, 2 bytes, 16 + 96 + 16
    // bytes, the title (4 + 3 + 1), five font names (4 + 6+6+5+5+6), 272
    // flag bytes, 4, and three overlay lists (4 + (4+6) + 4 + (4+6+6)).
    const size_t tail = 52 + 2 + 16 + 96 + 16 + 8 + 32 + 272 + 4 + 34;
    // The tail adds up to 532 bytes. Cutting it off leaves a section that ends with spareString3,
    // as revision 120 stored it.
    Bytes rev120(full.begin(), full.end() - std::ptrdiff_t(tail));
    Game_VariableStore v;   // no strings: revisions below 111 have other lengths
    v.commonSelfStrings.clear();
    Game_DataBase db;
    const Bytes vars = Section([&] { v.WriteToSaveData(); });
    const Bytes dbs = Section([&] { WriteChangeableDatabaseSection(db, g_SaveDataStream); });

    auto p = Parse(kivo_tools::WriteSaveFileImage(Body(kTitle, 120, rev120, vars, dbs), {}));
    ASSERT_EQ(SaveReadResult::kLoaded, p->result);
    Game_SystemState fresh;
    // The last field before the cut must still arrive, which shows that the cut is in the right
    // place. The fields after it must equal those of a new Game_SystemState.
    EXPECT_EQ("three", p->system.spareString3);
    EXPECT_EQ(s.followerShadows, p->system.followerShadows);
    EXPECT_EQ(fresh.spriteDrawOption, p->system.spriteDrawOption);
    EXPECT_EQ(fresh.fontQuality, p->system.fontQuality);
    EXPECT_EQ(fresh.windowTitle, p->system.windowTitle);
    EXPECT_EQ(fresh.padTypeMapping, p->system.padTypeMapping);
    EXPECT_EQ(fresh.partyOverlayLists, p->system.partyOverlayLists);

    // Revision 96 holds one more int32 before the scroll lock and nothing
    // from item 14 on; revision 97 not. Items 1-12 take
    // 2 + 8 + 8 + 8 + 36 + 22 + 10 + 36 + 11 + 8 + 13 = 162 bytes.
    Bytes rev97(full.begin(), full.begin() + 162 + 4);
    Bytes rev96(full.begin(), full.begin() + 162);
    // The extra int32 has a striking value on purpose. A reader that does not skip it for revision
    // 96 would take it for the scroll lock, and the check for 1 below would fail.
    kivo_tools::PutU32(rev96, 0xDEADBEEF);
    // Bytes 162 to 165 are the scroll lock, the last item both of these revisions hold.
    Append(rev96, Bytes(full.begin() + 162, full.begin() + 166));
    for (auto [revision, section] : {std::pair{96, rev96}, std::pair{97, rev97}}) {
        SCOPED_TRACE(revision);
        auto q = Parse(kivo_tools::WriteSaveFileImage(Body(kTitle, int16_t(revision), section, vars, dbs), {}));
        ASSERT_EQ(SaveReadResult::kLoaded, q->result);
        EXPECT_EQ(1, q->system.scrollLock);
        EXPECT_EQ(fresh.messageInputMode, q->system.messageInputMode);
    }
}

// The key configuration is saved slot by slot: confirm key, confirm pad
// bit, cancel key, cancel pad bit, sub key, sub pad bit.
TEST_F(SaveFileTest, KeyConfigurationIsSavedSlotBySlot) {
    Game_SystemState s;
    Bytes b = Section([&] { s.WriteToSaveData(); });
    // The offset holds only for a default state. Text fields come earlier in the section, so names
    // as FillSystem sets them would move the key configuration.
    constexpr size_t kAt = 231;
    ASSERT_GE(b.size(), kAt + 24);
    // Copies the four bytes out because offset 231 is not aligned for an int32.
    auto at = [&](size_t i) {
        int32_t v;
        std::memcpy(&v, &b[kAt + 4 * i], 4);
        return v;
    };
    EXPECT_EQ((std::vector<int32_t>{at(0), at(1), at(2), at(3), at(4), at(5)}),
              (std::vector<int32_t>{144, 16, 145, 32, 146, 64}));
    const int32_t stored[6] = {100, 1, 101, 2, 102, 4};
    std::memcpy(&b[kAt], stored, sizeof stored);
    g_SaveDataStream.BeginRead(b.data(), uint32_t(b.size()));
    Game_SystemState r;
    ASSERT_TRUE(r.ReadFromSaveData());
    // In memory the three keys come first and then the three pad bits, while the file alternates
    // them. The stored 100, 1, 101, 2, 102, 4 must therefore land as 100, 101, 102, 1, 2, 4.
    EXPECT_EQ((std::vector<int32_t>(r.keyConfig, r.keyConfig + 6)), (std::vector<int32_t>{100, 101, 102, 1, 2, 4}));
}

TEST_F(SaveFileTest, SavedSoundNumbersOfTheLastTenRowsBecomeMinusThree) {
    AddType(g_SystemDataBase, {2000}, 1);
    AddType(g_SystemDataBase, {2000}, 30);   // type 1: R = 30
    // With 30 rows the last ten are 20 to 29. The numbers 20 and 24 fall inside and are saved as
    // -3, 19 is the last one kept, and -1 passes through unchanged.
    struct Case { int32_t number, saved; } cases[] = {{24, -3}, {20, -3}, {19, 19}, {-1, -1}};
    for (const auto& c : cases) {
        Game_SystemState s;
        s.bgmNumber = c.number;
        const Bytes b = Section([&] { s.WriteToSaveData(); });
        int32_t saved;
        // The sound number lies at byte 10 of the system section.
        std::memcpy(&saved, &b[10], 4);
        EXPECT_EQ(c.saved, saved) << c.number;
    }
}

// Stands in for the real converter and leaves a visible trace: "abc" becomes "<abc>" exactly when
// the reader calls it, once per string.
std::string MarkOldTags(const std::string& t) { return "<" + t + ">"; }

TEST_F(SaveFileTest, VariableStringsOfOlderRevisions) {
    Game_SystemState s;
    const Bytes system = Section([&] { s.WriteToSaveData(); });   // read as far as the revision asks
    // Assembles the variable section by hand, since the engine's writer produces only the current
    // layout. The string length of 4 counts "abc" and its terminating zero, and the two zeros at
    // the end are the counts of the common self tables.
    auto variablesSection = [](bool shortLengths) {
        Bytes b;
        kivo_tools::PutU32(b, 9);   // seed
        kivo_tools::PutU32(b, 0);   // maps
        kivo_tools::PutU32(b, 0);   // blocks
        kivo_tools::PutU32(b, 1);   // strings
        if (shortLengths) kivo_tools::PutU16(b, 4);
        else kivo_tools::PutU32(b, 4);
        b.insert(b.end(), {'a', 'b', 'c', 0});
        kivo_tools::PutU32(b, 0);
        kivo_tools::PutU32(b, 0);
        return b;
    };
    Game_DataBase db;
    const Bytes dbs = Section([&] { WriteChangeableDatabaseSection(db, g_SaveDataStream); });
    OldTextTagConverter old = SetOldSaveTextTagConverter(MarkOldTags);
    // Two changes are told apart here. Revision 110 has 2-byte lengths and old tags, 124 has
    // 4-byte lengths but still old tags, and 146 has 4-byte lengths and text that must not be
    // converted.
    struct Case { int16_t revision; bool shortLengths; const char* text; } cases[] = {
        {110, true, "<abc>"}, {124, false, "<abc>"}, {146, false, "abc"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.revision);
        // The system section cut to what this revision holds.
        g_SaveDataStream.BeginRead(system.data(), uint32_t(system.size()));
        g_SaveDataStream.formatRevision = c.revision;
        Game_SystemState probe;
        // This read is made for its stopping point: the stream position afterwards tells how many
        // bytes of the full section an old revision contains, and the next line cuts there.
        probe.ReadFromSaveData();
        Bytes cut(system.begin(), system.begin() + g_SaveDataStream.position);
        auto p = Parse(kivo_tools::WriteSaveFileImage(Body(kTitle, c.revision, cut, variablesSection(c.shortLengths), dbs), {}));
        ASSERT_EQ(SaveReadResult::kLoaded, p->result);
        EXPECT_EQ(c.text, p->variables.stringVariables[0]);
    }
    SetOldSaveTextTagConverter(old);
}

// Uses the real tag conversion, unlike MarkOldTags, because this test checks the converted bytes
// themselves.
std::string CurrentTagsOf(const std::string& t) { return ConvertOldTextTags(t); }

// An old save in the game's code page: each two-byte tag gets its length
// byte before the text around it is converted, so the characters after a
// tag are not taken for tag bytes and left in the code page.
TEST_F(SaveFileTest, OldTagsInCodePageStringsKeepTheTextAfterThem) {
    const int savedSet = GameCharacterSet;
    GameCharacterSet = 1;   // Japanese
    const std::string sjis = "\x82\xa0\x82\xa2\x82\xa4";       // "あいう"
    const std::string utf8 = "\xe3\x81\x82\xe3\x81\x84\xe3\x81\x86";
    // The new length byte counts itself, the tag byte and the parameters: 2 for a bare tag, 6 for
    // a tag with four parameter bytes. Tag 0x1F becomes 0x01. "ABCD" is a separate literal because
    // its letters would otherwise be read as part of the hexadecimal escape.
    struct Case { std::string stored, read; } cases[] = {
        {"\x01\x05" + sjis, std::string("\x01\x02\x05", 3) + utf8},          // a tag without parameters
        {"\x01\x0C" "ABCD" + sjis + sjis, std::string("\x01\x06\x0C", 3) + "ABCD" + utf8 + utf8},
        {sjis + "\x01\x1F" + sjis, utf8 + std::string("\x01\x02\x01", 3) + utf8},   // the backslash
    };
    const OldTextTagConverter old = SetOldSaveTextTagConverter(CurrentTagsOf);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.read);
        Bytes b;
        kivo_tools::PutU32(b, 9);   // seed
        kivo_tools::PutU32(b, 0);   // maps
        kivo_tools::PutU32(b, 0);   // blocks
        kivo_tools::PutU32(b, 1);   // strings
        // Revision 110 stores a 2-byte length, which includes the terminating zero pushed after
        // the text.
        kivo_tools::PutU16(b, uint16_t(k.stored.size() + 1));
        b.insert(b.end(), k.stored.begin(), k.stored.end());
        b.push_back(0);
        kivo_tools::PutU32(b, 0);
        kivo_tools::PutU32(b, 0);
        SaveDataStream& c = g_SaveDataStream;
        c.BeginRead(b.data(), uint32_t(b.size()));
        // The section is read directly and not through a file, so nothing else tells the stream
        // the revision and the encoding. Both are set after BeginRead and before the store reads.
        c.formatRevision = 110;
        c.isUtf8 = 0;
        Game_VariableStore v;
        ASSERT_TRUE(v.ReadFromSaveData(false));
        ASSERT_EQ(v.stringVariables.size(), 1u);
        EXPECT_EQ(v.stringVariables[0], k.read);
    }
    SetOldSaveTextTagConverter(old);
    GameCharacterSet = savedSet;
}

TEST_F(SaveFileTest, VariableSectionIntoLargerTables) {
    // There are now 25 common events while the save below holds data for 20. The read has to
    // enlarge the store to the present number.
    CommonEventList.resize(25);
    Game_VariableStore saved;
    saved.variableBlocks.assign(10, {});
    saved.variableBlocks[0] = {1, 2, 3};
    saved.stringVariables = {"1", "2", "3", "4", "5"};
    saved.commonSelfNumbers.assign(20, std::vector<int32_t>(100, 7));
    saved.commonSelfStrings.assign(20, std::vector<std::string>(5, "s"));
    const Bytes section = Section([&] { saved.WriteToSaveData(); });

    Game_VariableStore into;
    // The old contents are filled with 9 and "old" so that leftovers would be seen. Loading must
    // clear the part of a larger table that the save does not cover, not keep what was there.
    into.variableBlocks[0].assign(10, 9);
    into.stringVariables.assign(8, "old");
    g_SaveDataStream.BeginRead(section.data(), uint32_t(section.size()));
    ASSERT_TRUE(into.ReadFromSaveData(false));
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 0, 0, 0, 0, 0, 0, 0}), into.variableBlocks[0]);
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4", "5", "", "", ""}), into.stringVariables);
    ASSERT_EQ(25u, into.commonSelfNumbers.size());
    EXPECT_EQ(7, into.commonSelfNumbers[19][0]);
    // Events 20 to 24 are not in the save and start with 100 zeros and five empty strings.
    EXPECT_EQ(std::vector<int32_t>(100, 0), into.commonSelfNumbers[24]);
    ASSERT_EQ(25u, into.commonSelfStrings.size());
    EXPECT_EQ(std::vector<std::string>(5), into.commonSelfStrings[24]);

    // Cut inside a string: readFailed. A block count of 10,000: false without it.
    g_SaveDataStream.BeginRead(section.data(), 73);   // the first string is 68-73
    // With 73 bytes the reader has positions 0 to 72, so only the terminating zero of the first
    // string, at 73, is missing.
    EXPECT_FALSE(into.ReadFromSaveData(false));
    EXPECT_TRUE(g_SaveDataStream.readFailed);
    Bytes many = section;
    // The block count follows the seed and the map count, so it starts at byte 8. 10,000 is
    // 0x2710, stored low byte first. The store refuses the number itself before running out of
    // data, which is why readFailed stays false.
    many[8] = 0x10, many[9] = 0x27, many[10] = 0, many[11] = 0;   // 10000
    g_SaveDataStream.BeginRead(many.data(), uint32_t(many.size()));
    EXPECT_FALSE(into.ReadFromSaveData(false));
    EXPECT_FALSE(g_SaveDataStream.readFailed);
    // The stream still points into a local vector, so it is detached before that vector goes away.
    g_SaveDataStream.BeginRead(nullptr, 0);
}

TEST_F(SaveFileTest, SeedRestoredOnlyWhenAsked) {
    GetRandom(2, 777);
    Game_VariableStore v;
    const Bytes section = Section([&] { v.WriteToSaveData(); });
    // Drawn directly after saving, this is the number that follows the saved seed. Nothing else
    // may draw in between, or the comparison at the end would fail.
    const uint32_t next = GetRandom(0);
    GetRandom(2, 5);
    g_SaveDataStream.BeginRead(section.data(), uint32_t(section.size()));
    ASSERT_TRUE(v.ReadFromSaveData(false));
    // Mode 1 returns the seed without drawing. It must still be 5, as the store was read with
    // false.
    EXPECT_EQ(5u, GetRandom(1));
    g_SaveDataStream.BeginRead(section.data(), uint32_t(section.size()));
    ASSERT_TRUE(v.ReadFromSaveData(true));
    EXPECT_EQ(next, GetRandom(0));
    g_SaveDataStream.BeginRead(nullptr, 0);
}

TEST(SavePaths, SlotNamesAndKeys) {
    // A slot number is padded to two digits and gets ".sav", while slot 0 uses the given name as
    // it stands. A full path is not put under the base folder. A negative slot or a name that is
    // too long gives an empty path.
    EXPECT_EQ("G/Save/SaveData03.sav", ComposeSavePath(3, "Save/SaveData", "G/", "t"));
    EXPECT_EQ("G/Save/SaveData123.sav", ComposeSavePath(123, "Save/SaveData", "G/", "t"));
    EXPECT_EQ("G/Save/Mine.dat", ComposeSavePath(0, "Save/Mine.dat", "G/", "t"));
    EXPECT_EQ("C:\\x\\s.sav", ComposeSavePath(0, "C:\\x\\s.sav", "G/", "t"));
    EXPECT_EQ("", ComposeSavePath(-1, "Save/SaveData", "G/", "t"));
    EXPECT_EQ("", ComposeSavePath(1, std::string(255, 'a'), "G/", "t"));
    EXPECT_EQ("g/save/savedata03.sav", SaveCacheKey("G/Save/SaveData03.sav"));
    // Upper and lower case and both kinds of slash must lead to the same key, because they name
    // the same file on Windows.
    EXPECT_EQ("g/save/savedata03.sav", SaveCacheKey("G/Save\\SaveData03.sav"));
}

// Wine serves "\\\\server\\share\\" from "dosdevices/unc/server/share" in its
// prefix: folders made there stand in for a network share.
class WineNetworkShare {
public:
    WineNetworkShare() {
        wchar_t prefix[MAX_PATH] = {};
        const DWORD n = GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH);
        // Without the variable, or with a prefix too long for the buffer, ready() stays false and
        // the test stops there.
        if (n == 0 || n >= MAX_PATH) return;
        // Wine maps drive Z: to the root of the host's file system, so the prefix folder can be
        // reached through it.
        std::wstring folder = L"Z:" + std::wstring(prefix) + L"\\dosdevices";
        for (const wchar_t* part : {L"unc", L"kivo-test", L"share", L"Documents"}) {
            folder += L"\\";
            folder += part;
            for (wchar_t& c : folder)
                if (c == L'/') c = L'\\';
            // Only folders created here are remembered. One that already exists is used but not
            // recorded, so the destructor leaves it alone.
            if (CreateDirectoryW(folder.c_str(), nullptr)) made_.push_back(folder);
            else if (GetLastError() != ERROR_ALREADY_EXISTS) return;
        }
        ready_ = true;
    }
    ~WineNetworkShare() {
        // Goes backwards because RemoveDirectoryW removes only empty folders, and the inner ones
        // were created last.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) RemoveDirectoryW(it->c_str());
    }
    bool ready() const { return ready_; }
    static const wchar_t* documents() { return L"\\\\kivo-test\\share\\Documents"; }

private:
    std::vector<std::wstring> made_;
    bool ready_ = false;
};

// A save name under "<<MYGAMES>>" is a whole path wherever the player's
// Documents folder lies, a network share (a redirected folder) included.
TEST(SavePaths, MyGamesNameIsWholeOnANetworkShare) {
    test_support::ScratchFolder scratch;
    const std::wstring local = scratch / L"Documents";
    ASSERT_TRUE(CreateDirectoryW(local.c_str(), nullptr));
    WineNetworkShare share;
    ASSERT_TRUE(share.ready());
    for (const std::wstring& documents : {local, std::wstring(WineNetworkShare::documents())}) {
        // The rest of the name is appended unchanged, including its forward slash, and the base
        // folder "G/" must not appear in front.
        const std::string want = test_support::Narrow(documents) + "\\My Games\\t\\Save/Mine.dat";
        SCOPED_TRACE(want);
        test_support::DocumentsFolderOverride override(documents);
        EXPECT_EQ(want, ComposeSavePath(0, "<<MYGAMES>>Save/Mine.dat", "G/", "t"));
    }
}

// ---- Files on disk ----------------------------------------------------------

class SaveDiskTest : public SaveFileTest {
protected:
    void SetUp() override {
        SaveFileTest::SetUp();
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // The process number keeps test programs running at the same time out of each other's
        // folder. The final backslash is needed because the tests append file names directly.
        folder_ = WideToUtf8(temp) + "kivo_save_test_" + std::to_string(GetCurrentProcessId()) + "\\";
        // An earlier process of the same number may have left files behind.
        test_support::RemoveTree(Utf8ToWide(folder_));
        CreateDirectoryW(Utf8ToWide(folder_).c_str(), nullptr);
    }
    void TearDown() override {
        // Done here and not at the end of each test, so the real file functions return even when
        // an ASSERT leaves a test early.
        SetSaveFileIo(DefaultSaveFileIo());
        test_support::RemoveTree(Utf8ToWide(folder_));
        SaveFileTest::TearDown();
    }
    static bool Exists(const std::string& p) { return GetFileAttributesW(Utf8ToWide(p).c_str()) != INVALID_FILE_ATTRIBUTES; }
    // ASSERT_TRUE leaves only this helper when it fails. The test records the failure but carries
    // on.
    static void Put(const std::string& p, const Bytes& b) { ASSERT_TRUE(kivo_tools::WriteFileBytes(p, b)); }
    std::string folder_;
};

TEST_F(SaveDiskTest, RefusedFilesAreRenamedAndTheRecordsKept) {
    struct Case {
        const char* name;
        Bytes file;
        const char* suffix;
        const char* reportPart;
    } cases[] = {
        {"damaged", kivo_tools::WriteSaveFileImage(CurrentBody(), {1, {1, 2, 3}, 5, true, true}), ".broken", ".broken"},
        {"another game", kivo_tools::WriteSaveFileImage(CurrentBody(0, "Other"), {}), ".anotherGame", "「Other」"},
        {"newer revision", kivo_tools::WriteSaveFileImage(CurrentBody(0, kTitle, 147), {}), ".anotherGame", "新しい実行ファイル"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder_ + "SaveData01.sav";
        Put(path, c.file);
        Game_SystemState system;
        system.playSeconds = 5;
        Game_VariableStore variables;
        variables.stringVariables = {"kept"};
        SaveReadInfo info;
        // The records hold known values beforehand. After a refused load the same values must
        // still be there, so nothing from the bad file may reach them.
        SaveRecords into{&system, &variables, nullptr, nullptr, nullptr};
        EXPECT_NE(SaveReadResult::kLoaded, LoadSaveFileInto(path, kTitle, into, false, false, info));
        EXPECT_FALSE(Exists(path));
        EXPECT_TRUE(Exists(path + c.suffix));
        EXPECT_EQ(5, system.playSeconds);
        EXPECT_EQ(std::vector<std::string>{"kept"}, variables.stringVariables);
        ASSERT_EQ(1u, world_.reports.size());
        // The expected text may stand in either part of the report, so both are joined before the
        // search.
        EXPECT_NE(std::string::npos, (world_.reports[0].message + world_.reports[0].location).find(c.reportPart));
        world_.reports.clear();
        // Two of the cases use the suffix ".anotherGame". If the renamed file stayed, the second
        // would find the name taken and get a different one.
        DeleteFileW(Utf8ToWide(path + c.suffix).c_str());
    }
}

// A file of a newer header version is sound, only too new: it keeps its
// name for the newer program the report sends the player to, and the game
// ends at the end of the frame.
TEST_F(SaveDiskTest, ANewerHeaderVersionKeepsItsNameAndEndsTheGame) {
    const std::string path = folder_ + "SaveData01.sav";
    Put(path, kivo_tools::WriteSaveFileImage(CurrentBody(), {3}));
    // Starts from a running scene, so the -1 expected below must have been set by the load.
    g_EngineState.SceneState = 1;
    Game_SystemState system;
    system.playSeconds = 5;
    Game_VariableStore variables;
    SaveReadInfo info;
    EXPECT_EQ(SaveReadResult::kTooNew, LoadSaveFileInto(path, kTitle, {&system, &variables}, false, false, info));
    EXPECT_TRUE(Exists(path));
    EXPECT_FALSE(Exists(path + ".broken"));
    EXPECT_EQ(5, system.playSeconds);
    EXPECT_EQ(-1, g_EngineState.SceneState);
    ASSERT_EQ(1u, world_.reports.size());
    EXPECT_NE(std::string::npos, world_.reports[0].message.find("Kivo.exe"));
    EXPECT_NE(std::string::npos, world_.reports[0].location.find("SaveData01.sav"));
}

TEST_F(SaveDiskTest, BrokenNamesTakenGetAnX) {
    const std::string path = folder_ + "SaveData02.sav";
    // Both ".broken" and ".brokenx" are taken, so the rename has to try a third time and arrive at
    // ".brokenxx".
    Put(path + ".broken", {1});
    Put(path + ".brokenx", {1});
    Put(path, kivo_tools::WriteSaveFileImage(CurrentBody(201), {}));
    SaveReadInfo info;
    Game_VariableStore v;
    EXPECT_EQ(SaveReadResult::kDamaged, LoadSaveFileInto(path, kTitle, {nullptr, &v}, false, false, info));
    EXPECT_TRUE(Exists(path + ".brokenxx"));
    EXPECT_FALSE(Exists(path));
}

TEST_F(SaveDiskTest, MissingFileFailsSilently) {
    SaveReadInfo info;
    Game_VariableStore v;
    EXPECT_EQ(SaveReadResult::kFailed, LoadSaveFileInto(folder_ + "none.sav", kTitle, {nullptr, &v}, false, false, info));
    // A missing file is an ordinary case, such as an unused slot, so the caller gets a result but
    // no report is made.
    EXPECT_TRUE(world_.reports.empty());
}

// A write that stops after a budget of bytes, as a full disk or a crash does.
int64_t g_writeBudget = 0;
bool g_failClose = false, g_failReplace = false;
// Writes as much as the budget allows and reports success only if that was everything. With 100
// bytes left and 300 asked, 100 reach the file, the budget drops to 0 and the result is false.
bool BudgetWrite(void* file, const uint8_t* data, uint32_t count) {
    const uint32_t n = uint32_t(std::min<int64_t>(count, std::max<int64_t>(g_writeBudget, 0)));
    g_writeBudget -= n;
    return DefaultSaveFileIo().writeBytes(file, data, n) && n == count;
}
// Closes the real handle even when it is to report failure. An open handle would stop the
// temporary file from being removed.
bool FailingClose(void* file) { return DefaultSaveFileIo().closeFile(file) && !g_failClose; }
bool FailingReplace(const std::string& a, const std::string& b) {
    return !g_failReplace && DefaultSaveFileIo().replaceFile(a, b);
}

TEST_F(SaveDiskTest, InterruptedWritesLeaveThePreviousSave) {
    const std::string path = folder_ + "SaveData03.sav";
    Game_SystemState system;
    Game_VariableStore variables;
    variables.systemState = &system;
    variables.stringVariables = {"first"};
    Game_DataBase database;
    SaveRecords records{&system, &variables, &database, nullptr, nullptr};
    Bytes first, second;
    ASSERT_TRUE(BuildSaveFileImage(records, kTitle, 7, first));
    ASSERT_EQ(SaveWriteResult::kWritten, WriteSaveFileAtomically(path, first));
    // The images must differ in this first string, since loadsFirst tells old from new by it.
    variables.stringVariables = {"second", std::string(5000, 'q')};
    ASSERT_TRUE(BuildSaveFileImage(records, kTitle, 8, second));

    SaveFileIo io = DefaultSaveFileIo();
    io.writeBytes = BudgetWrite;
    io.closeFile = FailingClose;
    io.replaceFile = FailingReplace;
    SetSaveFileIo(io);
    auto loadsFirst = [&] {
        Game_VariableStore v;
        SaveReadInfo info;
        return LoadSaveFileInto(path, kTitle, {nullptr, &v}, false, false, info) == SaveReadResult::kLoaded &&
               v.stringVariables[0] == "first";
    };
    // The budget always stays below the full size, so every write here is cut short. The step
    // grows with n: 0 to 8 one by one, then 10, 12, 14, 16, 19, which is dense at the start and
    // keeps the number of rounds small.
    for (int64_t n = 0; n < int64_t(second.size()); n += 1 + n / 8) {
        g_writeBudget = n;
        EXPECT_NE(SaveWriteResult::kWritten, WriteSaveFileAtomically(path, second)) << n;
        ASSERT_TRUE(loadsFirst()) << n;
    }
    // Bytes are no longer limited, so in the loop below only the close or the replace can fail,
    // one at a time.
    g_writeBudget = INT64_MAX;
    for (bool* flag : {&g_failClose, &g_failReplace}) {
        *flag = true;
        EXPECT_NE(SaveWriteResult::kWritten, WriteSaveFileAtomically(path, second));
        EXPECT_TRUE(loadsFirst());
        EXPECT_FALSE(Exists(path + ".tmp"));
        *flag = false;
    }
    // With the same hooks installed but both flags off, the write must succeed. This shows that
    // the earlier failures came from the simulated faults.
    ASSERT_EQ(SaveWriteResult::kWritten, WriteSaveFileAtomically(path, second));
    Game_VariableStore v;
    SaveReadInfo info;
    ASSERT_EQ(SaveReadResult::kLoaded, LoadSaveFileInto(path, kTitle, {nullptr, &v}, false, false, info));
    EXPECT_EQ("second", v.stringVariables[0]);
}

// Takes over the handle and closes it after 200 ms, so the caller must not close it as well.
DWORD WINAPI CloseAfterAMoment(void* handle) {
    Sleep(200);
    CloseHandle(static_cast<HANDLE>(handle));
    return 0;
}

// A reader holding the old save open for a moment (with every sharing
// flag, as backup tools and the end-to-end test do) delays the save; it
// neither fails it nor leaves the temporary file. A reader that never lets
// go fails it and keeps the old save.
TEST_F(SaveDiskTest, AReaderHoldingTheOldSaveOnlyDelaysTheReplace) {
    const std::string path = folder_ + "SaveData05.sav";
    const Bytes first(300, 1), second(400, 2);
    ASSERT_EQ(SaveWriteResult::kWritten, WriteSaveFileAtomically(path, first));
    auto holdOldSave = [&] {
        return CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE reader = holdOldSave();
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // The reader is held by this same thread and cannot be released during the call, so the write
    // has to give up by itself and return.
    EXPECT_NE(SaveWriteResult::kWritten, WriteSaveFileAtomically(path, second));
    EXPECT_EQ(std::string(first.begin(), first.end()), test_support::ReadWholeFile(Utf8ToWide(path)));
    EXPECT_FALSE(Exists(path + ".tmp"));

    // The same open handle passes to the thread. The write begins while the file is still held and
    // must keep trying for longer than 200 ms.
    HANDLE released = CreateThread(nullptr, 0, CloseAfterAMoment, reader, 0, nullptr);
    ASSERT_NE(released, nullptr);
    EXPECT_EQ(SaveWriteResult::kWritten, WriteSaveFileAtomically(path, second));
    WaitForSingleObject(released, INFINITE);
    CloseHandle(released);
    EXPECT_EQ(std::string(second.begin(), second.end()), test_support::ReadWholeFile(Utf8ToWide(path)));
    EXPECT_FALSE(Exists(path + ".tmp"));
}

int64_t TinyDisk(const std::string&) { return 100; }

TEST_F(SaveDiskTest, TooLittleFreeSpaceWritesNothing) {
    const std::string path = folder_ + "SaveData04.sav";
    SaveFileIo io = DefaultSaveFileIo();
    io.freeBytes = TinyDisk;
    SetSaveFileIo(io);
    // With 100 bytes reported free, 301 bytes are refused and 300 are written, so the boundary
    // lies at three times the free space. The refusal comes before a file of that name exists.
    EXPECT_EQ(SaveWriteResult::kDiskFull, WriteSaveFileAtomically(path, Bytes(301, 1)));
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(SaveWriteResult::kWritten, WriteSaveFileAtomically(path, Bytes(300, 1)));
}

} // namespace
