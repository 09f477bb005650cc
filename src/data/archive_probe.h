// Archive probing and encrypted data images: which archive generation a
// file holds, whether a folder holds archives, and the loader that reads an
// encrypted data image (header mask, table layer, AES-CTR layer) into a
// buffer as a plain archive image ready for the archive cache.
// Called by start-up and the archive mounting.
// Bad input: the probe reads at most 64 bytes; a file shorter than that
// is -2 (no archive). The loader refuses a file whose size differs from the
// expected one and never writes outside the buffer (size + room bytes).
// Main thread: the loader and the header mask draw from the calling
// thread's run-time generator.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace DuZiz {
// 10 generation 0, 11 (300), 12 (314), 13 (331), 1000, 1010; 9 "DX" with
// another version; -3 version 8 with an unknown generation; -2 no "DX";
// 0 no file but a folder of the name without its extension; -1 neither.
int ProbeArchiveVersion(const std::string& pathUtf8);
int ReadFileHead64(uint8_t buffer[64], FILE* file);

void DecodeProtectedFileHeader(uint8_t header[64], int version, const uint8_t parameters[15]);
void DisguiseArchiveHeader(uint8_t* image, int version);
void SetupImageCipher(uint8_t* image, int version, int mode, const uint8_t parameters[15], const char* pass,
                      size_t length);
void DecryptImageRanges(uint8_t* image, size_t size, const uint8_t parameters[15], const char* pass,
                        const uint8_t* header, int version);
// The image's address inside `buffer` (which holds size + room bytes), or null.
uint8_t* LoadEncryptedFileImage(uint64_t expectedSize, const char* pass, const uint8_t* keyBlock, size_t room,
                                const std::string& pathUtf8, uint8_t* buffer, int version);
} // namespace DuZiz

int ProbeArchiveVersion(const std::wstring& path);

// True when `folder` holds a file with one of the archive extensions.
bool FolderHasDataArchive(const std::wstring& folder);
