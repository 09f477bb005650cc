// What happens to a data or save file that fails its checksum: the file
// is renamed to "<name>.broken" (".brokenx", ".brokenxx" ... while that
// name is taken), the player is told through the engine's error report,
// and the program ends with exit code 1.
//
// Called by DecodeProtectedData only. Renaming, reporting and ending go
// through one replaceable set of services, so the shell can point them at
// its own file functions and error report, and tests can watch them.
//
// The rename stops as soon as it fails for any reason other than a taken
// name (the file lies inside an archive, the folder is read-only, the
// name grows too long), and after kBrokenRenameAttempts taken names; the
// report and the end of the program follow in every case, since every
// caller relies on them.
//
// Main thread (the report waits for the player).
#pragma once
#include <string>

enum class RenameResult {
    kRenamed,
    kNameTaken,   // the new name exists already; another name may work
    kFailed,      // any other reason; no other name will help
};

struct BrokenDataFileServices {
    RenameResult (*rename)(const std::string& fromUtf8, const std::string& toUtf8);
    // The engine's error report with empty location and detail texts,
    // pending save writes flushed first.
    void (*report)(const std::string& messageUtf8);
    void (*endProgram)(int exitCode);   // does not return, except in tests
};

// ".broken" and then 99 names with one to 99 "x" appended.
constexpr int kBrokenRenameAttempts = 100;

// Installs `services` and returns the set it replaces.
BrokenDataFileServices SetBrokenDataFileServices(const BrokenDataFileServices& services);

// The services in place at start: the file system's rename, the engine's
// error report (a message box while the library has not started) and the
// end of the process.
BrokenDataFileServices DefaultBrokenDataFileServices();

// Renames, reports and ends the program; returns only when the installed
// endProgram returns.
void HandleBrokenDataFile(const std::string& pathUtf8);

// The player's message for `pathUtf8`, in the current message language.
std::string BrokenDataFileMessage(const std::string& pathUtf8);
