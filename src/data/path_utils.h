// The engine's helpers around the file system and the desktop: the program
// folder, creating the folders of a relative path, moving a folder tree,
// the check that keeps event commands inside the game folder, the
// "<<MYGAMES>>" placeholder, the data-folder test, file times, the error
// log "Game_ErrorLog.txt" and the clipboard. Paths are UTF-8 unless the
// name says otherwise. Main thread only: CreateFoldersForPath changes the
// current directory while it works and leaves the program folder current.
#pragma once
#include <cstdint>
#include <string>

std::wstring GetProgramFolderW();   // ends in "\"
std::string GetProgramFolder();

// Makes every missing folder that `path` names before one of its
// separators ("\\" or "/"), from the outermost in; the last element (a
// file's name) is not made, nor the root of a network path
// ("\\server\share\") or of a "\\?\" or "\\.\" path. False when a folder
// could not be made.
bool MakeParentFolders(const std::wstring& path);

// Creates every folder of `path` below `base` (and `base` itself with its
// missing parents first) and returns the path's last element; a path
// holding ":\" creates nothing and gives "". ".." is dropped before any
// folder is made.
std::string CreateFoldersForPath(std::string path, std::string base);

// Moves the contents of `source` into `destination` (ANSI paths of up to
// 260 bytes); 1 when everything moved. Entries named with a leading "."
// are not moved; the emptied source folder stays, and so does a sub-folder
// that still holds such entries.
int MoveFolderTree(const char* source, const char* destination);
// The same with UTF-16 paths, which hold any folder name.
int MoveFolderTreeW(std::wstring source, std::wstring destination);

// True when an event command may read or write `path`: a relative path
// that stays inside the game folder. Refuses absolute and rooted paths,
// drive letters, "..", "./", ".\", "%", device names (CON, NUL, COM1 …) and
// any path whose canonical form leaves the folder; with refuseParent >= 1
// also any "../" or "..\".
bool IsSafeRelativePath(std::string path, int refuseParent);

// True when a path element names a device (CON, NUL, COM1 …), which
// Windows opens in every folder and with any extension.
bool IsDeviceName(std::string element);

bool IsMovieFileName(std::string name);

// The folder is the documents folder's "My Games\" and a folder named by
// the title without separators and characters no name may hold.
// mode 0: the path with the placeholder resolved; 1: the folder; 2: the
// path relative to the folder; 4: "1" when the placeholder applies.
std::string ResolveMyGamesPath(const std::string& path, const std::string& title, int mode);

// 1 when `path` lies directly in the data folder or the basic-data folder,
// or the data is not in encrypted archives; -1 otherwise.
int IsPathInDataFolder(int dataMode, int mounted, std::string path);

uint64_t GetFileWriteTime(const std::wstring& path);   // 0 when unreadable

bool DeleteErrorLog();
bool AppendErrorLog(const std::string& text);

bool SetClipboardText(const std::string& text);
std::string GetClipboardText();
