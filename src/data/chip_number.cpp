/*
 * Picks the conversion by range and reports a number that fits none.
 */
#include "data/chip_number.h"
#include "data/data_report.h"
#include <cstdio>

int32_t ConvertChipNumber(int32_t n) {
    // Testing before adding avoids signed overflow; numbers above INT32_MAX - 24 give INT32_MAX.
    if (n >= 8) return n <= INT32_MAX - 24 ? n + 24 : INT32_MAX;
    if (n >= 0) return n;
    if (n <= -11 && n >= -34) return -3 - n;
    char detail[160];
    std::snprintf(detail, sizeof detail, DataText("変換しようとしたチップ番号 [%d]"), int(n));
    DataReportError(true, DataText("チップ番号変換に失敗しました、開発者に連絡してください"), DataEventLocation(),
                detail);
    return 0;
}
