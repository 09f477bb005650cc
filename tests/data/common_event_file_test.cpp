/*
 * Checks the loading of common events, both from the whole data file and from exported .common
 * files. Most tests build a file image from Record with the project's writer, hand it to the
 * parser through the global g_DataReadStream and compare the global CommonEventList with what was
 * written. The data file parser returns 1 or 0, the export parser the number of records or -1. The
 * list, the stream and DataFolder are shared by the tests, so what one leaves behind is there for
 * the next.
 */
#include "address_space_squeeze.h"
#include "broken_file_watch.h"
#include "test_paths.h"
#include "data/common_event_file.h"
#include "data/data_read_stream.h"
#include "engine/messages/localize.h"
#include "engine/shell/engine_globals.h"
#include "report_watch.h"
#include "test_support.h"
#include "writers/common_event_writer.h"
#include <gtest/gtest.h>
#include <memory>

namespace {

using kivo_tools::Bytes;
using kivo_tools::CommonEventFileOptions;
using kivo_tools::ProtectedForm;
using kivo_tools::WriteCommonEventExport;
using kivo_tools::WriteCommonEventFile;

// Only the arguments and strings are set; the other members keep their defaults.
EventCommand Command(std::vector<int32_t> arguments, std::vector<std::string> strings = {}) {
    EventCommand c;
    c.arguments = std::move(arguments);
    c.strings = std::move(strings);
    return c;
}

// A record with every section filled; ids are set by the loader.
CommonEvent Record(int32_t id) {
    CommonEvent r;
    r.id = id;
    r.name = "\xE5\x85\xB1\xE9\x80\x9A" + std::to_string(id);   // "共通"
    // Name, trigger and trigger values depend on the id, so records read in the wrong order do not
    // compare equal.
    r.trigger = uint8_t(0x21 + id);
    r.triggerValue1 = 2000010 + id;
    r.triggerValue2 = id;
    r.optionBytes[1] = 5;
    r.commands = {Command({150}, {"text"}), Command({-1})};
    r.optionBlock = {7, 8};
    r.text = "memo";
    r.strings = std::vector<std::string>(12, "s");
    r.settingBytes = {1, 2, 3};
    r.stringLists = std::vector<std::vector<std::string>>(10);
    // Only one slot of each list group is filled, here the fourth of ten and below the last of
    // eleven, so a shift by one slot shows up in the comparison.
    r.stringLists[3] = {"a", "b"};
    r.numberLists = std::vector<std::vector<int32_t>>(11);
    r.numberLists[10] = {-4, 5};
    r.numbers = {1, 2, 3, 4, 5, 6};
    r.names[99] = "last";
    r.value3 = 33;
    r.text2 = "two";
    r.text3 = "three";
    r.value4 = 44;
    return r;
}

// Replaces whatever the stream held before. The path is not opened here; it serves the parser's
// error text.
int Parse(const Bytes& file, const std::string& path = "Data/BasicData/CommonEvent.dat") {
    g_DataReadStream.Assign(file.data(), file.size());
    return ParseCommonEvents(g_DataReadStream, path);
}

// Without `keyed` the keys stay at the writer's defaults. The prelude and twister byte are set for
// every form, whether or not the form uses them.
CommonEventFileOptions Options(ProtectedForm form, bool keyed, bool utf8) {
    CommonEventFileOptions o;
    o.protection.form = form;
    if (keyed) {
        o.protection.keys[0] = 0x44;
        o.protection.keys[1] = 0x01;
    }
    o.protection.utf8 = utf8;
    o.protection.twisterByte7 = 0x3C;
    const uint8_t prelude[5] = {9, 8, 7, 6, 5};
    std::copy(prelude, prelude + 5, o.protection.prelude);
    return o;
}

TEST(CommonEventFile, RoundTripInEveryForm) {
    const std::vector<CommonEvent> want = {Record(0), Record(1), Record(2)};
    struct Row { const char* name; ProtectedForm form; bool keyed, utf8; };
    const Row rows[] = {
        {"plain", ProtectedForm::kPlain, false, true},
        {"plain, code page, checksum", ProtectedForm::kPlain, true, false},
        {"twister", ProtectedForm::kTwister, true, true},
        {"stepped", ProtectedForm::kStepped, true, true},
        {"unmarked", ProtectedForm::kUnmarked, true, false},
    };
    BoxWatch boxes;
    // A checksum failure would be recorded here instead of ending the test program.
    BrokenFileWatch broken;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Seven records stand in the list and the file has three, so the comparison also shows
        // that the list shrinks to the file's count.
        CommonEventList.assign(7, CommonEvent{});
        ASSERT_EQ(Parse(WriteCommonEventFile(want, Options(row.form, row.keyed, row.utf8))), 1);
        EXPECT_EQ(CommonEventList, want);
    }
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_FALSE(broken.failed());
}

TEST(CommonEventFile, RecordsEndingEarlyKeepTheirDefaults) {
    const CommonEvent full = Record(0);
    for (int sections = 1; sections <= 5; ++sections) {
        SCOPED_TRACE(sections);
        CommonEventFileOptions o = Options(ProtectedForm::kPlain, false, true);
        // The writer stops each record after this many sections, so the parser has to accept an
        // early end.
        o.sections = sections;
        CommonEventList.assign(1, full);   // a record read over keeps nothing of these lists
        ASSERT_EQ(Parse(WriteCommonEventFile({full}, o)), 1);
        const CommonEvent& r = CommonEventList[0];
        const CommonEvent fresh;
        // Commands belong to section 1 and are therefore present in every pass. The four lists
        // compared next come with section 2: at sections = 1 they must be back at their defaults,
        // although the record held full ones before the load.
        EXPECT_EQ(r.commands, full.commands);
        EXPECT_EQ(r.strings, sections >= 2 ? full.strings : fresh.strings);
        EXPECT_EQ(r.settingBytes, sections >= 2 ? full.settingBytes : fresh.settingBytes);
        EXPECT_EQ(r.numberLists, sections >= 2 ? full.numberLists : fresh.numberLists);
        EXPECT_EQ(r.numbers, sections >= 2 ? full.numbers : fresh.numbers);
        // Sections 3 to 5 are not reset before reading: they keep what the record held.
        EXPECT_EQ(r.text3, full.text3);
    }
}

// One plain file holding one record whose section-1 end byte is `end`.
Bytes WithFirstEndByte(uint8_t end, int sections) {
    CommonEventFileOptions o = Options(ProtectedForm::kPlain, false, true);
    o.sections = sections;
    Bytes file = WriteCommonEventFile({Record(0)}, o);
    Bytes record;
    // This record is written alone, with section 1 only, just to learn its length.
    kivo_tools::PutCommonEvent(record, Record(0), 1, true);
    // The record starts after 10 bytes of head, 1 version byte and a 4-byte count, at offset 15.
    // If section 1 took 200 bytes, its end byte would be at 15 + 200 - 1 = 214. Any section 2 that
    // follows stays untouched.
    file[10 + 1 + 4 + record.size() - 1] = end;
    return file;
}

TEST(CommonEventFile, SectionEndBytes) {
    struct Row { const char* name; Bytes file; int result; size_t boxes; bool section2; };
    // The end byte and the number of sections written have to fit together: a byte that goes on
    // needs section 2 behind it, or the parser would read into what follows.
    const Row rows[] = {
        {"0x8E ends after section 1", WithFirstEndByte(0x8E, 1), 1, 0, false},
        {"0x90 goes on with section 2", WithFirstEndByte(0x90, 2), 1, 0, true},
        {"0x95 shows the box once and goes on", WithFirstEndByte(0x95, 2), 1, 1, true},
        {"0 fails the load", WithFirstEndByte(0, 1), 0, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BoxWatch boxes;
        CommonEventList.clear();
        EXPECT_EQ(Parse(row.file), row.result);
        EXPECT_EQ(boxes.boxes.size(), row.boxes);
        // The record is looked at only after a successful load, when it is certain to be there.
        if (row.result) {
            // The numbers are part of section 2, so they equal the written 1 to 6 just when that
            // section was read.
            EXPECT_EQ(CommonEventList[0].numbers == Record(0).numbers, row.section2);
        }
    }
}

TEST(CommonEventFile, VersionTrailerAndDamage) {
    CommonEventFileOptions o = Options(ProtectedForm::kPlain, false, true);
    const std::vector<CommonEvent> two = {Record(0), Record(1)};
    struct Row { const char* name; uint8_t version, trailer; int result; };
    // Version and trailer are held to different sets: 0xC9 passes as a version in the first row
    // and fails as a trailer in the last.
    const Row rows[] = {
        {"version 0xC9", 0xC9, 0x8F, 1},
        {"version 0xCA", 0xCA, 0x90, 1},
        {"version 0x92", 0x92, 0x91, 0},
        {"trailer 0xC9", 0x91, 0xC9, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        o.version = row.version;
        o.trailer = row.trailer;
        BoxWatch boxes;
        EXPECT_EQ(Parse(WriteCommonEventFile(two, o)), row.result);
        EXPECT_TRUE(boxes.boxes.empty());   // wrong letters are silent
    }

    // A record with no commands fails the whole load with the damaged-file box.
    std::vector<CommonEvent> empty = two;
    // Only the second record is spoiled, so the first has been read by the time the load fails.
    empty[1].commands.clear();
    BoxWatch boxes;
    EXPECT_EQ(Parse(WriteCommonEventFile(empty, Options(ProtectedForm::kPlain, false, true))), 0);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Error");
    EXPECT_NE(boxes.boxes[0].text.find("CommonEvent.dat"), std::string::npos);
    EXPECT_EQ(CommonEventList[0], two[0]);   // records read so far stay
}

TEST(CommonEventFile, LoadsFromTheDataFolder) {
    test_support::ScratchFolder folder;
    // DataFolder is global and is put back at the end, since later tests read it too.
    const std::string saved = DataFolder;
    DataFolder = test_support::Narrow(folder.path());
    BoxWatch boxes;
    // Nothing has been written to the folder yet, so this is the missing file: 0 and one box. The
    // same call succeeds once the file is there.
    EXPECT_EQ(LoadCommonEvents("BasicData/CommonEvent.dat"), 0);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, LocalizeText("読み込みエラー"));
    ASSERT_TRUE(kivo_tools::WriteFileBytes(DataFolder + "BasicData/CommonEvent.dat",
                                           WriteCommonEventFile({Record(0)}, Options(ProtectedForm::kTwister, true, true))));
    EXPECT_EQ(LoadCommonEvents("BasicData/CommonEvent.dat"), 1);
    EXPECT_EQ(CommonEventList, std::vector<CommonEvent>{Record(0)});
    DataFolder = saved;
}

TEST(CommonEventExport, InsertsAndAppends) {
    std::vector<CommonEvent> records = {Record(0), Record(1), Record(2)};
    for (bool utf8 : {true, false}) {
        SCOPED_TRACE(utf8 ? "UTF-8" : "code page");
        CommonEventList.assign(5, Record(4));
        ResizeCommonEvents(5);
        const Bytes file = WriteCommonEventExport(records, utf8);
        g_DataReadStream.Assign(file.data(), file.size());
        // Inserting 3 records at index 10 into a list of 5 makes it 10 + 3 = 13 long. The gap from
        // 5 to 9 is filled with default records that carry their index as id.
        EXPECT_EQ(ParseCommonEventExport(g_DataReadStream, "x.common", 10), 3);
        ASSERT_EQ(CommonEventList.size(), 13u);
        for (int i = 5; i < 10; ++i) {
            CommonEvent fresh;
            fresh.id = i;
            EXPECT_EQ(CommonEventList[size_t(i)], fresh) << i;
        }
        for (int i = 0; i < 3; ++i) {
            CommonEvent want = records[size_t(i)];
            // An imported record takes the id of its place in the list, not the one in the file:
            // Record(0) ends up with id 10.
            want.id = 10 + i;
            EXPECT_EQ(CommonEventList[size_t(10 + i)], want) << i;
        }
        // The export parser leaves the stream empty when it is done.
        EXPECT_EQ(g_DataReadStream.size(), 0u);
    }
    // Overwriting inside the list keeps its length.
    const Bytes one = WriteCommonEventExport({Record(7)}, true);
    // One record at index 2 of 13 fits inside the list, so nothing is appended.
    g_DataReadStream.Assign(one.data(), one.size());
    EXPECT_EQ(ParseCommonEventExport(g_DataReadStream, "x.common", 2), 1);
    EXPECT_EQ(CommonEventList.size(), 13u);
    EXPECT_EQ(CommonEventList[2].name, Record(7).name);
}

TEST(CommonEventExport, BadFiles) {
    ReportWatch reports;
    const Bytes good = WriteCommonEventExport({Record(0)}, true);
    Bytes badMagic = good;
    badMagic[0] ^= 0x10;
    Bytes hugeCount = good;
    // Bytes 0 to 3 are the magic and 4 to 7 the count, low byte first, so a count of 1 becomes
    // 0x40000001, far more records than the file could hold.
    hugeCount[7] = 0x40;
    struct Row { const char* name; Bytes file; int32_t index; bool reported; };
    // A wrong magic is refused without a report naming the file; the other rows are reported. The
    // negative index comes with an intact file, so the index alone causes that failure.
    const Row rows[] = {
        {"wrong magic", badMagic, 0, false},
        {"count beyond the file", hugeCount, 0, true},
        {"cut short", Bytes(good.begin(), good.end() - 2), 0, true},
        {"negative index", good, -1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CommonEventList.assign(1, CommonEvent{});
        reports.Arm();
        g_DataReadStream.Assign(row.file.data(), row.file.size());
        EXPECT_EQ(ParseCommonEventExport(g_DataReadStream, "Data/x.common", row.index), -1);
        EXPECT_EQ(reports.Last().find("Data/x.common") != std::string::npos, row.reported) << reports.Last();
    }
    // A file that cannot be opened gives -1 as well.
    EXPECT_EQ(LoadCommonEventExport("Z:/no/such/folder/x.common", 0), -1);
}

TEST(CommonEventExport, DamageReportWritesPendingSavesFirst) {
    const Bytes good = WriteCommonEventExport({Record(0)}, true);
    // Two bytes missing at the end are enough for a damage report, as in the "cut short" row
    // above.
    const Bytes cut(good.begin(), good.end() - 2);
    CommonEventList.assign(1, CommonEvent{});
    FlushWatch watch;
    g_DataReadStream.Assign(cut.data(), cut.size());
    EXPECT_EQ(ParseCommonEventExport(g_DataReadStream, "x.common", 0), -1);
    EXPECT_EQ(watch.calls(), 1);
    EXPECT_TRUE(watch.flushed());
}

} // namespace

namespace {

TEST(CommonEventFile, SampleGameCommonEventLoads) {
    const std::string saved = DataFolder;
    // The closing backslash is needed because file names are appended to DataFolder directly.
    DataFolder = test_support::Narrow(test_support::HostPath(KIVO_SAMPLE_DIR)) + "\\Data\\";
    BoxWatch boxes;
    EXPECT_EQ(LoadCommonEvents("BasicData/CommonEvent.dat"), 1);
    ASSERT_EQ(CommonEventList.size(), 4u);   // start, sunrise, back, watcher
    // The command list of a loaded event keeps its end marker as the last command.
    EXPECT_EQ(CommonEventList[0].commands.back().arguments[0], kEndOfCommandList);
    EXPECT_TRUE(boxes.boxes.empty());
    DataFolder = saved;
}

} // namespace

namespace {

// One record whose command count the file's zeros can hold (a command
// in 4 bytes) but whose commands take far more in memory.
Bytes RecordWithCommands(uint32_t commands) {
    Bytes b;
    kivo_tools::PutU8(b, 1);          // start marker
    kivo_tools::PutU32(b, 0);         // id
    kivo_tools::PutU8(b, 0x21);       // trigger
    kivo_tools::PutU32(b, 2000000);   // trigger values
    kivo_tools::PutU32(b, 0);
    kivo_tools::PutU8(b, 0);          // option bytes
    kivo_tools::PutU8(b, 0);
    // The stored length counts the closing zero, so an empty name has length 1 and one zero byte.
    kivo_tools::PutU32(b, 1);         // name ""
    kivo_tools::PutU8(b, 0);
    kivo_tools::PutU32(b, commands);
    // For 5000000 commands this adds 20000000 zero bytes, so the count itself agrees with the
    // file's size. The record stops here, without a section end byte.
    b.resize(b.size() + size_t(commands) * 4, 0);
    return b;
}

TEST(CommonEventFile, CommandsTooManyForMemoryAreADamagedFile) {
    struct Row { const char* name; uint32_t commands; bool squeeze, exported; };
    // The rows with 5000000 commands need the squeezed address space to run out of memory;
    // 30000000 go past the limit of the list itself and need no squeeze.
    const Row rows[] = {
        {"more commands than memory holds", 5000000, true, false},
        {"more commands than a list can hold", 30000000, false, false},
        {".common file with more commands than memory holds", 5000000, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        {
            // `file` and `record` are freed at the end of this block, before the squeeze begins.
            // The parsing comes later, so the test relies on Assign keeping its own copy.
            Bytes file;
            if (row.exported) {
                kivo_tools::PutU32(file, uint32_t(kCommonExportUtf8));
            } else {
                // These ten bytes, the version and the count make up the same 15-byte start that
                // WithFirstEndByte counts with.
                file = {0, 'N', 0, 0, 'U', 'S', 'U', 'K', 'C', 0};
                kivo_tools::PutU8(file, 0x91);   // version
            }
            kivo_tools::PutU32(file, 1);         // one record
            const Bytes record = RecordWithCommands(row.commands);
            file.insert(file.end(), record.begin(), record.end());
            g_DataReadStream.Assign(file.data(), file.size());
        }
        ReportWatch reports;
        reports.Arm();
        BoxWatch boxes;
        // Neither parser returns 1 for a damaged file, so if the call throws, the checks on the
        // result fail too.
        int result = 1;
        {
            // The squeeze lasts only for the parsing; the checks after this block allocate strings
            // and need memory again.
            std::unique_ptr<AddressSpaceSqueeze> squeeze(row.squeeze ? new AddressSpaceSqueeze : nullptr);
            EXPECT_NO_THROW(result = row.exported ? ParseCommonEventExport(g_DataReadStream, "Events.common", 0)
                                                  : ParseCommonEvents(g_DataReadStream, "CommonEvent.dat"));
        }
        if (row.exported) {
            EXPECT_EQ(result, -1);
            EXPECT_NE(reports.Last().find("Events.common"), std::string::npos);
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(boxes.boxes.size(), 1u);
            // The EXPECT above does not stop the test, so an empty list must not be indexed.
            if (!boxes.boxes.empty()) {
                EXPECT_EQ(boxes.boxes[0].caption, "Error");
            }
        }
        // Cuts the list back to one record, whatever the failed load left in it, before the next
        // row or test.
        ResizeCommonEvents(1);
    }
}

} // namespace
