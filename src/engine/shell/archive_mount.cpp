// Archive mounting at start-up and its release at shut-down.
#include "engine/shell/archive_mount.h"
#include "core/library.h"
#include "data/archive_cache.h"
#include "data/archive_cipher.h"
#include "data/archive_probe.h"
#include "data/file_layer.h"
#include "data/path_utils.h"
#include "data/text_encoding.h"
#include "engine/shell/engine_globals.h"
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <windows.h>

std::vector<std::string> LoadedArchivePaths;
std::vector<void*> ArchiveImages;
std::vector<void*> ArchiveBuffers;

namespace {

// Replaces each slash with a whole string, so one helper serves two ends: with ".arc" a folder
// text "Data/" becomes the file name "Data.arc", with a backslash it stays a folder.
std::wstring ReplaceSlashes(std::wstring text, const std::wstring& with) {
    std::wstring out;
    for (wchar_t c : text) {
        if (c == L'/') out += with;
        else out += c;
    }
    return out;
}

bool FileExistsW(const std::wstring& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

MEMORYSTATUSEX CurrentMemoryStatus() {
    MEMORYSTATUSEX status = {};
    // The system call needs the structure's length set beforehand. If it fails, both free amounts
    // become 0 and every load is refused.
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) status.ullAvailPhys = status.ullAvailVirtual = 0;
    return status;
}

// One archive file however its path is spelt: before Game.dat is read the
// folder archives are named with "\" after the data folder, after the
// library start with "/" (the data folder's path).
bool SameArchivePath(const std::string& a, const std::string& b) {
    auto fold = [](char c) { return c == '\\' ? '/' : char(std::tolower(uint8_t(c))); };
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

bool IsArchiveListed(const std::string& path) {
    return std::any_of(LoadedArchivePaths.begin(), LoadedArchivePaths.end(),
                       [&](const std::string& listed) { return SameArchivePath(listed, path); });
}

int LoadWholeDataArchive(const std::wstring& path, const char* pass, int version, const uint8_t* keyBlock,
                         bool twice) {
    int r = LoadArchiveIntoMemory(path, pass, version, keyBlock);
    // A second attempt for an archive that was refused. After a successful load the path is
    // listed, so this call returns 1 without loading again.
    if (twice) r = LoadArchiveIntoMemory(path, pass, version, keyBlock);
    return r;
}

} // namespace

uint64_t ArchivePreloadBudget(uint64_t availablePhysical, uint64_t availableVirtual) {
    return std::min({availablePhysical, kPreloadMemoryCap, availableVirtual});
}

bool ShouldPreloadArchive(int64_t size, uint64_t budget) {
    // Both limits are strict: an archive of exactly the size limit, or of exactly the budget,
    // stays on disk. Empty files and negative sizes are refused first, before the cast to
    // unsigned.
    return size > 0 && uint64_t(size) < kPreloadSizeLimit && uint64_t(size) < budget;
}

bool ShouldLoadEncryptedImage(int64_t size, uint64_t room, uint64_t availableVirtual) {
    // Subtracts the room instead of adding it to the size, so the sum cannot wrap; the test before
    // it keeps the subtraction from going below 0. With 1100 free and a room of 200, a size of
    // 1000 is refused because only 900 remain. The last test keeps the allocation size within
    // size_t.
    return size >= 64 && room <= availableVirtual && uint64_t(size) <= availableVirtual - room &&
           uint64_t(size) + room <= SIZE_MAX;
}

int LoadArchiveIntoMemory(const std::wstring& path, const char* pass, int version, const uint8_t* keyBlock) {
    if (DuZiz::IsLibraryStarted()) DuZiz::LockedRunMessageStep();
    std::string path8 = WideToUtf8(path);
    if (IsArchiveListed(path8)) return 1;
    // Counts as success, so callers do not take a file that is no archive for a failed load.
    if (DuZiz::ProbeArchiveVersion(path8) == -2) return 1;
    const MEMORYSTATUSEX memory = CurrentMemoryStatus();
    int64_t size = DuZiz::GetFileSizeByPathW(path.c_str());
    if (DataMode == 2) {
        // Encrypted images are held in memory whatever their size and
        // whatever physical memory is free: the disk copy carries the outer
        // layers the reader cannot remove, so the image is the only way to
        // the data. Only the address space bounds it.
        size_t room = DuZiz::ArchiveImageRoom(keyBlock ? keyBlock : DuZiz::GetArchiveKeyBlock());
        if (!ShouldLoadEncryptedImage(size, room, memory.ullAvailVirtual)) return 0;
        // The image pointer and the allocation are kept apart: the cache releases by image, but
        // only the pointer from malloc may go to free.
        uint8_t* buffer = static_cast<uint8_t*>(std::malloc(size_t(size) + room));
        if (!buffer) return 0;
        uint8_t* image = DuZiz::LoadEncryptedFileImage(uint64_t(size), pass, keyBlock, room, path8, buffer, version);
        // On failure the buffer is freed and nothing is listed, so a later call can try the same
        // path again.
        if (!image || DuZiz::LoadArchiveImageToCache(image, size_t(size), path8.c_str()) != 0) {
            std::free(buffer);
            return 0;
        }
        LoadedArchivePaths.push_back(path8);
        ArchiveImages.push_back(image);
        ArchiveBuffers.push_back(buffer);
        // Has to follow the registration, which is given the header before this call changes it.
        DuZiz::ScrambleArchiveHeader(image, 1, DuZiz::GetEngineCipherMode() ? 1 : 0, nullptr);
        return 1;
    }
    if (!ShouldPreloadArchive(size, ArchivePreloadBudget(memory.ullAvailPhys, memory.ullAvailVirtual))) return 0;
    // The cache does the loading here, so there is no buffer to keep; the listed path is enough to
    // release it.
    if (DuZiz::LoadArchiveToCache(path8.c_str()) != 0) return 0;
    LoadedArchivePaths.push_back(path8);
    return 1;
}

int MountArchives(int mode, const char* pass, int version, const uint8_t* keyBlock, const std::wstring& extension) {
    int result = 1;
    std::wstring programFolder = Utf8ToWide(ProgramFolderPath);
    std::wstring dataFolder = Utf8ToWide(DataFolder);
    std::wstring wholeArchive = programFolder + ReplaceSlashes(dataFolder, extension);
    if (mode == -1) {
        // Only forgets the entries and releases or frees nothing, so this mode belongs before the
        // first load.
        LoadedArchivePaths.clear();
        ArchiveImages.clear();
        ArchiveBuffers.clear();
    } else if (mode == 0) {
        if (FileExistsW(wholeArchive)) {
            result = LoadWholeDataArchive(wholeArchive, pass, version, keyBlock, false);
        } else {
            for (const std::wstring& entry : BasicFolderList) {
                std::wstring path = programFolder + ReplaceSlashes(dataFolder, L"\\") + ReplaceSlashes(entry, extension);
                // Each archive found overwrites the result, so it tells of the last one; with none
                // found it stays 1.
                if (FileExistsW(path)) result = LoadArchiveIntoMemory(path, pass, version, keyBlock);
            }
        }
    } else if (mode == 1) {
        if (FileExistsW(wholeArchive)) {
            result = LoadWholeDataArchive(wholeArchive, pass, version, keyBlock, true);
        } else {
            std::wstring folder = Utf8ToWide(DataFolderPath);
            // The search pattern below has no folder, so the search runs in the current directory.
            // The end of the function sets the program folder again.
            SetCurrentDirectoryW(folder.c_str());
            WIN32_FIND_DATAW fd;
            HANDLE h = FindFirstFileW((L"*" + extension).c_str(), &fd);
            if (h != INVALID_HANDLE_VALUE) {
                do {
                    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
                    std::wstring path = folder + fd.cFileName;
                    int r = LoadArchiveIntoMemory(path, pass, version, keyBlock);
                    // While the result is 1, each archive gets a second call, which ends at the
                    // list check if the first one loaded it. If both calls give 0, the result
                    // becomes 0; a later 1 then fails the test, so the 0 remains.
                    if (r <= result) result = LoadArchiveIntoMemory(path, pass, version, keyBlock);
                } while (FindNextFileW(h, &fd));
                FindClose(h);
            }
        }
    }
    SetCurrentDirectoryW(programFolder.c_str());
    return result;
}

void ReleaseMountedArchives() {
    for (const std::string& path : LoadedArchivePaths) DuZiz::ReleaseArchiveByPath(path.c_str());
    for (void* image : ArchiveImages) DuZiz::ReleaseArchiveByImage(image);
    LoadedArchivePaths.clear();
    // ArchiveBuffers is left filled, since FreeArchiveBuffers still needs its pointers.
    ArchiveImages.clear();
}

void FreeArchiveBuffers() {
    for (void* buffer : ArchiveBuffers) std::free(buffer);
    ArchiveBuffers.clear();
}
