// Extraction of a zip archive that a download delivered into a folder,
// with the folders of its entries created as needed. The archive is read
// by minizip (over zlib); this module is the loop around it.
// Called by the download worker only (its own thread); keeps no state.
//
// ExtractZipToFolder takes paths in the system's ANSI code page, which
// may not hold every folder name; the download uses ExtractZipToFolderW
// with UTF-16 paths. Entry names are code page 932 text (UTF-8 when the
// entry's language flag, bit 11, says so): a lead byte and its trail byte
// are one character, so a trail byte 0x5C is never a folder separator.
// Files are created through the wide functions, so the names come out
// right whatever the system code page is.
//
// Entries are untrusted. A name with a ".." element or an element of dots
// only, a drive letter or any ":", a leading "\" or "/", a device name
// (CON, NUL, COM1 ...), a zero byte, or of 512 bytes or more is skipped;
// nothing is written outside the target folder. An entry is written under
// a temporary name and takes its own name only when it was read whole and
// its CRC matched, so a damaged entry leaves no file that looks complete.
// An entry larger than kMaxZipEntryBytes, or one that would bring the
// total over kMaxZipTotalBytes, is skipped.
#pragma once
#include <cstdint>
#include <string>

constexpr uint64_t kMaxZipEntryBytes = 0x7FFFFFFFull;
constexpr uint64_t kMaxZipTotalBytes = 4ull << 30;

// False when the archive cannot be opened; true otherwise, whatever
// happened to single entries. `folder` ends in "\".
bool ExtractZipToFolder(const char* zipPath, const char* folder);
// The same with UTF-16 paths, which hold any folder name.
bool ExtractZipToFolderW(const std::wstring& zipPath, const std::wstring& folder);

// Creates every folder on `path` ("\" separators, code page 932 walk);
// the text after the last "\" is never created. False when a creation
// failed (a path that begins with "\" fails on its empty first element).
bool CreateZipEntryFolders(const char* path);

// True when GetFileAttributesA finds the path (file or folder).
bool FileExistsAnsi(const char* path);

// True when the entry name (converted, "/" turned into "\") may be
// extracted below the target folder.
bool IsAcceptableZipEntryName(const std::wstring& name);
