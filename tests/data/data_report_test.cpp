// The data readers' report seam: with nothing installed the readers must
// neither block on a box nor lose a text; with the engine's links in place
// they speak the engine's message language.
#include "data/data_globals.h"
#include "data/data_report.h"
#include "engine/shell/error_report.h"
#include "report_watch.h"
#include <gtest/gtest.h>

TEST(DataReport, FallbacksPassTextsAndNeverBlock) {
    SetDataReportRoutines(DataReportRoutines{});
    EXPECT_STREQ(DataText("エラー"), "エラー");
    EXPECT_STREQ(DataTextW("エラー"), L"エラー");
    EXPECT_EQ(DataMessageBox("text", "caption", nullptr, 0), 1);   // answered, not shown
    EXPECT_EQ(DataEventLocation(), "");
    InstallDataReportLinks();
}

TEST(DataReport, EngineLinksReachTheReaders) {
    InstallDataReportLinks();
    const int saved = MessageLanguage;
    MessageLanguage = 1;
    EXPECT_STRNE(DataText("エラー"), "エラー");   // the English text
    MessageLanguage = 0;
    EXPECT_STREQ(DataText("エラー"), "エラー");
    MessageLanguage = saved;
    BoxWatch watch;
    DataMessageBox("body", "head", nullptr, 0);
    ASSERT_EQ(watch.boxes.size(), 1u);
    EXPECT_EQ(watch.boxes[0].caption, "head");
}
