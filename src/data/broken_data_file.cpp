// The ".broken" rename, the report and the end of the program after a
// failed checksum. Until the file-access layer offers a rename, the
// default renames with the file system directly.
#include "data/broken_data_file.h"
#include "core/library.h"
#include "data/text_encoding.h"
#include "data/data_report.h"
#include <windows.h>

namespace {

RenameResult RenameOnDisk(const std::string& from, const std::string& to) {
    if (MoveFileExW(Utf8ToWide(from).c_str(), Utf8ToWide(to).c_str(), 0)) return RenameResult::kRenamed;
    DWORD error = GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? RenameResult::kNameTaken
                                                                         : RenameResult::kFailed;
}

// Start-up and the title step read data files while no game screen shows
// engine errors; the player then gets a message box instead of a program
// that just vanishes.
void ReportBrokenFile(const std::string& message) { DataReportFileError(message, DataText("エラー")); }

void EndProcess(int exitCode) { ExitProcess(UINT(exitCode)); }

constinit BrokenDataFileServices g_services = {RenameOnDisk, ReportBrokenFile, EndProcess};

} // namespace

BrokenDataFileServices DefaultBrokenDataFileServices() { return {RenameOnDisk, ReportBrokenFile, EndProcess}; }

BrokenDataFileServices SetBrokenDataFileServices(const BrokenDataFileServices& services) {
    BrokenDataFileServices old = g_services;
    g_services = services;
    return old;
}

std::string BrokenDataFileMessage(const std::string& pathUtf8) {
    // The path is put in by hand: a file name may hold '%'.
    std::string text = DataText(
        "ファイル %s が改竄されたか、破損している可能性があります。\nファイル名を変更しました。");
    size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, pathUtf8);
    return text;
}

void HandleBrokenDataFile(const std::string& pathUtf8) {
    std::string target = pathUtf8 + ".broken";
    for (int attempt = 0; attempt < kBrokenRenameAttempts; ++attempt) {
        if (g_services.rename(pathUtf8, target) != RenameResult::kNameTaken) break;
        target += 'x';
    }
    g_services.report(BrokenDataFileMessage(pathUtf8));
    g_services.endProgram(1);
}
