// Data folders and archive mounting at start-up: finds the archives that
// stand for the data folder or its basic-data folders and, when memory
// allows, loads them whole into the archive cache; archives left on disk
// stay readable through the file layer. Shut-down releases what was loaded.
// Called by start-up (modes -1, 0, 1) and shut-down.
// Bad input: a file with the archive extension that is no archive counts
// as success and is not listed; a failed load is not reported (the archive
// stays on disk). An archive of 128 MiB or more is never held in memory,
// nor one larger than the free physical memory or, in a 32-bit process,
// the free address space; an encrypted image (data mode 2) is held
// whenever it fits the address space.
// Main thread only; mode 1 changes the current directory and always
// restores the program folder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

extern std::vector<std::string> LoadedArchivePaths;   // UTF-8, in load order
extern std::vector<void*> ArchiveImages;              // encrypted images registered (data mode 2)
extern std::vector<void*> ArchiveBuffers;             // their allocations, freed after the library ends

constexpr uint64_t kPreloadSizeLimit = 134217728;     // 128 MiB: larger archives stay on disk
constexpr uint64_t kPreloadMemoryCap = 3145728000;    // free memory is taken as at most 3000 MiB

// mode -1 clears the lists, 0 mounts before Game.dat is read, 1 after the
// library started. `extension` with its dot; `pass`, `cipherVersion` and
// `keyBlock` (64 bytes or null) go to the encrypted-image loader. 1 on success.
int MountArchives(int mode, const char* pass, int cipherVersion, const uint8_t* keyBlock,
                  const std::wstring& extension);
// 1 when the archive is in the cache afterwards or is no archive, 0 when it
// stays on disk.
int LoadArchiveIntoMemory(const std::wstring& path, const char* pass, int cipherVersion, const uint8_t* keyBlock);

// The memory an archive load may use: free physical memory (capped at
// 3000 MiB) and the free address space of the process.
uint64_t ArchivePreloadBudget(uint64_t availablePhysical, uint64_t availableVirtual);
bool ShouldPreloadArchive(int64_t size, uint64_t budget);
// Data mode 2: an encrypted image of `size` bytes plus `room` loads
// whenever it fits the free address space; free physical memory is no bound.
bool ShouldLoadEncryptedImage(int64_t size, uint64_t room, uint64_t availableVirtual);

// Shut-down: releases the archives and images from the cache; the buffers
// are freed by FreeArchiveBuffers after the library has ended.
void ReleaseMountedArchives();
void FreeArchiveBuffers();
