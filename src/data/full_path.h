// Path helpers of the file layer: the full path of a relative or absolute
// path against a base folder, and the splitting of a path into folder and
// file name and of a file name into base and extension.
// Called by the file layer, the temporary-file code and the engine.
// Bad input: results are always terminated within their size; a full path
// that does not fit its result, or holds a component longer than
// kMaxPathComponentUnits, gives -1 and an empty result.
// Any thread, except that a missing base folder reads the current
// directory through the stream functions (main thread).
#pragma once
#include <cstddef>

namespace DuZiz {

constexpr size_t kMaxPathComponentUnits = 1535;

// Separators gained are backslashes; "." and ".." resolve against the
// result, and ".." never climbs above a drive or a network root. A last
// component (one without a separator after it) is appended as it stands.
// `base` null: the current directory. 0, or -1 (see above).
int MakeFullPathW(const wchar_t* path, wchar_t* result, size_t resultBytes, const wchar_t* base = nullptr);
// UTF-8 twin against the current directory.
int MakeFullPath(const char* path, char* result, size_t resultBytes);

// After the last backslash, slash or ':' is the file name, before it the
// folder. Outputs may be null; they are cut to their size in bytes.
void SplitFileNameW(const wchar_t* path, wchar_t* fileName, size_t fileNameBytes, wchar_t* folder,
                    size_t folderBytes);
// Base and extension of the file name part, split at its last '.'; base
// holds up to 1024 bytes, extension up to 256 bytes.
void SplitExtensionW(const wchar_t* fileName, wchar_t* base, wchar_t* extension);

} // namespace DuZiz
