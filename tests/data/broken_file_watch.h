// Test helper: replaces the services of a failed checksum so a test sees
// the renames, the report and the exit code instead of the program ending.
// Renames go to the real file system unless a test supplies its own.
#pragma once
#include "data/broken_data_file.h"
#include <string>
#include <utility>
#include <vector>

class BrokenFileWatch {
public:
    explicit BrokenFileWatch(RenameResult (*rename)(const std::string&, const std::string&) = nullptr) {
        current_ = this;
        realRename_ = DefaultBrokenDataFileServices().rename;
        renameFn_ = rename ? rename : realRename_;
        saved_ = SetBrokenDataFileServices({&Rename, &Report, &End});
    }
    ~BrokenFileWatch() {
        SetBrokenDataFileServices(saved_);
        current_ = nullptr;
    }

    std::vector<std::pair<std::string, std::string>> renames;
    std::vector<std::string> reports;
    std::vector<int> exitCodes;
    bool failed() const { return !exitCodes.empty(); }

private:
    static RenameResult Rename(const std::string& from, const std::string& to) {
        current_->renames.emplace_back(from, to);
        return current_->renameFn_(from, to);
    }
    static void Report(const std::string& message) { current_->reports.push_back(message); }
    static void End(int code) { current_->exitCodes.push_back(code); }

    static inline BrokenFileWatch* current_ = nullptr;
    RenameResult (*realRename_)(const std::string&, const std::string&);
    RenameResult (*renameFn_)(const std::string&, const std::string&);
    BrokenDataFileServices saved_;
};
