#include "data/text_file_writer.h"
#include "data/text_encoding.h"
#include "data/data_report.h"
#include <cstdio>
#include <cstring>

namespace {

void ReportNotWritten(const std::string& path) {
    const char* format = DataText("%sに書き込めませんでした。\r\nアクセス権限などをご確認下さい。");
    int n = std::snprintf(nullptr, 0, format, path.c_str());
    std::string message(n > 0 ? size_t(n) + 1 : 1, '\0');
    if (n > 0) std::snprintf(message.data(), message.size(), format, path.c_str());
    DataMessageBox(message.c_str(), DataText("書き込みエラー"), nullptr, 0x0 /* OK */);
}

}  // namespace

bool WriteTextFile(const std::string& text, const std::string& path) {
    FILE* file = _wfopen(Utf8ToWide(path).c_str(), L"wt");
    if (!file) {
        ReportNotWritten(path);
        return false;
    }
    // The text ends at its first zero, as the callers' C strings do.
    const size_t length = strnlen(text.c_str(), text.size());
    const bool written = std::fwrite(text.data(), 1, length, file) == length;
    // A text that did not reach the disk (a full one) is told as a file
    // that cannot be opened is: the caller tells of a save all the same.
    if (std::fclose(file) == 0 && written) return true;
    ReportNotWritten(path);
    return false;
}
