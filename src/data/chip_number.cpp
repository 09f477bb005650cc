#include "data/chip_number.h"
#include "engine/messages/localize.h"
#include "engine/shell/error_report.h"
#include <cstdio>

int32_t ConvertChipNumber(int32_t n) {
    if (n >= 8) return n <= INT32_MAX - 24 ? n + 24 : INT32_MAX;
    if (n >= 0) return n;
    if (n <= -11 && n >= -34) return -3 - n;
    char detail[160];
    std::snprintf(detail, sizeof detail, LocalizeText("変換しようとしたチップ番号 [%d]"), int(n));
    ReportError(false, LocalizeText("チップ番号変換に失敗しました、開発者に連絡してください"), GetEventLocationText(),
                detail);
    return 0;
}
