// Archive probing: what kind of data a path holds.
#pragma once
#include <string>

// -1 neither file nor folder, 0 a folder and no file, -2 a file that is no
// archive, -3 unreadable, 9 a format too old, 10..1999 the format version.
int ProbeArchiveVersion(const std::wstring& path);

// True when `folder` holds a file that looks like a data archive.
bool FolderHasDataArchive(const std::wstring& folder);
