/*
 * Checks the conversion of chip numbers to tile numbers and the writing of text files, mainly by
 * what the user is told when they fail. ReportWatch and FlushWatch stand around ConvertChipNumber
 * to catch the report text and the flush of pending saves. BoxWatch collects the message boxes of
 * WriteTextFile, which also returns false on failure.
 */
#include "data/chip_number.h"
#include "data/data_report.h"
#include "data/text_file_writer.h"
#include "engine/messages/localize.h"
#include "engine/shell/error_report.h"
#include "report_watch.h"
#include "test_support.h"
#include <gtest/gtest.h>

namespace {

TEST(ChipNumber, Conversion) {
    struct Row { const char* name; int32_t chip, tile; bool reported; };
    // Numbers 0 to 7 stay, and from 8 up 24 is added: 1000 gives 1024. The slots 8 to 31 left
    // between belong to -11 to -34, as -chip - 3: -18 gives 15. Negative numbers outside that
    // range give 0 and a report.
    const Row rows[] = {
        {"0 stays", 0, 0, false},
        {"7 stays", 7, 7, false},
        {"8 passes the autotile slots", 8, 32, false},
        {"1000", 1000, 1024, false},
        {"-11 is autotile 8", -11, 8, false},
        {"-18 is autotile 15", -18, 15, false},
        {"-19 is autotile 16", -19, 16, false},
        {"-34 is autotile 31", -34, 31, false},
        {"-1", -1, 0, true},
        {"-5", -5, 0, true},
        {"-10", -10, 0, true},
        {"-35", -35, 0, true},
        {"most negative", INT32_MIN, 0, true},
    };
    ReportWatch reports;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        reports.Arm();
        EXPECT_EQ(ConvertChipNumber(row.chip), row.tile);
        if (!row.reported) {
            EXPECT_EQ(reports.Last(), "");
            continue;
        }
        const std::string text = reports.Last();
        // An rfind from position 0 that returns 0 means the report begins with this text.
        EXPECT_EQ(text.rfind(LocalizeText("チップ番号変換に失敗しました、開発者に連絡してください"), 0), 0u) << text;
        EXPECT_NE(text.find("[" + std::to_string(row.chip) + "]"), std::string::npos) << text;
    }
}

TEST(ChipNumber, ReportWritesPendingSavesFirst) {
    FlushWatch watch;
    const int32_t tile = ConvertChipNumber(-5);
    EXPECT_EQ(tile, 0);
    EXPECT_EQ(watch.calls(), 1);
    EXPECT_TRUE(watch.flushed());
}

TEST(TextFileWriter, WritesInTextModeAndReportsFailure) {
    test_support::ScratchFolder folder;
    BoxWatch boxes;
    const std::string path = test_support::Narrow(folder / L"DebugLog.txt");
    EXPECT_TRUE(WriteTextFile("a\nb\n", path));
    EXPECT_EQ(test_support::ReadWholeFile(folder / L"DebugLog.txt"), "a\r\nb\r\n");
    // An empty text is a success and still empties the file written before.
    EXPECT_TRUE(WriteTextFile("", path));
    EXPECT_EQ(test_support::ReadWholeFile(folder / L"DebugLog.txt"), "");
    EXPECT_TRUE(boxes.boxes.empty());

    // The folder "none" does not exist, so the file cannot be opened.
    const std::string missing = test_support::Narrow(folder / L"none\\DebugLog.txt");
    EXPECT_FALSE(WriteTextFile("x", missing));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, LocalizeText("書き込みエラー"));
    EXPECT_EQ(boxes.boxes[0].text.rfind(missing, 0), 0u);

    // A text that does not reach the disk (the device that refuses every
    // write as a full disk does; longer than the write buffer, so that the
    // refusal meets the write itself) is told of as well.
    boxes.boxes.clear();
    EXPECT_FALSE(WriteTextFile(std::string(100000, 'x'), "Z:\\dev\\full"));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, LocalizeText("書き込みエラー"));
}

} // namespace
