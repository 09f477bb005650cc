// Archive probing, the folder test and the encrypted-image loader.
#include "data/archive_probe.h"
#include "data/aes_ctr.h"
#include "data/archive_cipher.h"
#include "data/archive_format.h"
#include "data/text_encoding.h"
#include <cstdlib>
#include <cstring>
#include <windows.h>

namespace DuZiz {
namespace {
// Shared by all calls of SetupImageCipher: mode 0 fills it and mode 1 uses it, so only one image
// can be in work at a time.
AesCtrContext g_imageCipher;

// Closes the file on every return path of the loader, the refusals included.
struct FileCloser {
    FILE* f;
    ~FileCloser() { if (f) std::fclose(f); }
};
} // namespace

// Reads one 64-byte element, so the result is 1 for a full header and 0 for a shorter read, not a
// byte count.
int ReadFileHead64(uint8_t buffer[64], FILE* file) { return int(std::fread(buffer, 64, 1, file)); }

int ProbeArchiveVersion(const std::string& pathUtf8) {
    std::wstring path = Utf8ToWide(pathUtf8);
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (f) {
        uint8_t head[64] = {};
        int blocks = ReadFileHead64(head, f);
        std::fclose(f);
        // A file shorter than one header cannot be an archive.
        if (blocks != 1 || head[0] != 'D' || head[1] != 'X') return -2;
        if (LoadLe16(head + 2) != 8) return 9;
        // The generation sits in the upper half of the flags field, above the flag bits:
        // 0x012C0001 gives 0x012C = 300, hence 11.
        switch (LoadLe32(head + 44) >> 16) {
        case 0: return 10;
        case 300: return 11;
        case 314: return 12;
        case 331: return 13;
        case 1000: return 1000;
        case 1010: return 1010;
        default: return -3;
        }
    }
    // Reached when the file could not be opened. The path is cut at its last dot, so
    // "game\data.pak" asks for "game\data".
    size_t dot = path.find_last_of(L'.');
    if (dot != std::wstring::npos) path.resize(dot);
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES ? 0 : -1;
}

// The mask is a XOR drawn from a seed made of P, so a second call with the same P puts it back. It
// covers the four 64-bit offsets at bytes 8 to 39, from the data start to the directory table.
void DecodeProtectedFileHeader(uint8_t h[64], int version, const uint8_t P[15]) {
    if (!IsEngineCipherVersion(version)) return;
    std::srand(unsigned(P[12]) * P[7] + P[0]);
    for (int field = 8; field <= 32; field += 8) {
        uint64_t m = 0;
        // Each draw is at most 0x7FFF and takes its own 16-bit lane, the first one ending up
        // highest.
        for (int k = 0; k < 4; ++k) m = (m << 16) | uint64_t(std::rand());
        StoreLe64(h + field, LoadLe64(h + field) ^ m);
    }
}

// Overwrites the magic and the version. The generator is reseeded from the clock, so draws that
// must be repeatable have to come before this call.
void DisguiseArchiveHeader(uint8_t* image, int version) {
    if (version <= 0 || image[0] != 'D') return;
    image[0] = 'b';
    std::srand(unsigned(GetTickCount()));
    image[1] = uint8_t(std::rand() % 256);
    image[2] = uint8_t(std::rand() % 256);
    // Brings the sum of the four bytes to 0xF5 modulo 256: after 0x62, 0x10 and 0x20 it is 0x63.
    image[3] = uint8_t(0xF5 - image[0] - image[1] - image[2]);
}

// Mode 0 only derives the key and counter and ignores the image; mode 1 runs the cipher over the
// image in place and needs an earlier mode 0 call.
void SetupImageCipher(uint8_t* image, int version, int mode, const uint8_t P[15], const char* pass, size_t length) {
    if (mode == 0) {
        uint8_t key[16], counter[16];
        DeriveImageCipherKey(P, version, pass, key, counter);
        InitAesCtr(g_imageCipher, key, counter);
    } else if (mode == 1 && image) {
        AesCtrCrypt(g_imageCipher, image, length);
    }
}

void DecryptImageRanges(uint8_t* image, size_t size, const uint8_t P[15], const char* pass, const uint8_t* header,
                        int version) {
    if (version != 331 && version != 1010) return;
    if (size <= 64) return;
    SetupImageCipher(nullptr, version, 0, P, pass, 0);
    uint64_t n = LoadLe64(header + 16);   // NameTableStart
    // The first range starts behind the header and is at most 1024 bytes long. For version 1010 it
    // also stops at the name table: with n = 600 it covers bytes 64 to 599, with n = 5000 bytes 64
    // to 1087.
    uint64_t first = version == 331 ? size - 64 : (n > 64 ? n - 64 : 0);
    if (first > 1024) first = 1024;
    if (first > size - 64) first = size - 64;
    SetupImageCipher(image + 64, version, 1, P, pass, size_t(first));
    if (n < size) SetupImageCipher(image + n, version, 1, P, pass, size_t(size - n));
}

uint8_t* LoadEncryptedFileImage(uint64_t expectedSize, const char* pass, const uint8_t* keyBlock, size_t room,
                                const std::string& pathUtf8, uint8_t* buffer, int version) {
    FileCloser file{_wfopen(Utf8ToWide(pathUtf8).c_str(), L"rb")};
    if (!file.f || !buffer) return nullptr;
    uint8_t scratch[64];
    if (ReadFileHead64(scratch, file.f) != 1) return nullptr;
    uint8_t P[15];
    std::memcpy(P, scratch + 49, 15);
    DecodeProtectedFileHeader(scratch, version, P);
    // Seeded from the file's own parameters, so the same file and room give the same offset. It
    // stays below room, which keeps the image inside the buffer.
    std::srand(unsigned(P[7]) * P[3] + P[4]);
    size_t offset = room > 0 ? size_t(std::rand()) % room : 0;
    if (std::fseek(file.f, 0, SEEK_END) != 0) return nullptr;
    // A failed call returns -1, which the size test below refuses.
    long long size = _ftelli64(file.f);
    std::fseek(file.f, 0, SEEK_SET);
    // The buffer holds expectedSize + room bytes: a file of another size is
    // refused before anything is read into it.
    if (size < 64 || uint64_t(size) != expectedSize) return nullptr;
    // Of the 32768 possible draws, 3278 give 0xFF directly, about one in ten; the others give
    // their low byte.
    for (size_t i = 0; i < offset; ++i) {
        int v = std::rand();
        buffer[i] = v >= 29490 ? 0xFF : uint8_t(v % 256);
    }
    uint8_t* image = buffer + offset;
    if (std::fread(image, 1, size_t(size), file.f) != size_t(size)) return nullptr;
    // The padding after the image continues the run started above, so it
    // is drawn before the header mask restarts the generator.
    for (size_t i = offset + size_t(size); i < room + size_t(size); ++i) buffer[i] = uint8_t(std::rand() % 256);
    // The mask must come off before DecryptImageRanges, which reads the name table start from this
    // header.
    DecodeProtectedFileHeader(image, version, P);
    DisguiseArchiveHeader(image, version);
    uint8_t kb[kArchiveKeyBlockSize] = {};
    if (keyBlock) std::memcpy(kb, keyBlock, sizeof kb);
    SetupArchiveCipher(0, version, P, pass, image, 64, uint64_t(size) - 64, kb, nullptr);
    DecryptImageRanges(image, size_t(size), P, pass, image, version);
    return image;
}

} // namespace DuZiz

int ProbeArchiveVersion(const std::wstring& path) { return DuZiz::ProbeArchiveVersion(WideToUtf8(path)); }

bool FolderHasDataArchive(const std::wstring& folder) {
    static const wchar_t* const kExtensions[] = {L".nusk", L".data", L".pak", L".bin",
                                                 L".assets", L".content", L".res", L".resource"};
    WIN32_FIND_DATAW fd;
    std::wstring pattern = folder;
    // An empty folder name gets no separator, so the pattern is "*" and the current directory is
    // searched.
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    HANDLE h = FindFirstFileW(pattern.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool found = false;
    do {
        // In this loop continue goes to the condition, which fetches the next entry.
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        std::wstring name = fd.cFileName;
        if (name == L"RPG.res") continue;
        // Only the text from the last dot counts, and case matters: "a.pak" matches, "a.PAK" and
        // "a.pak.bak" do not.
        size_t dot = name.find_last_of(L'.');
        if (dot == std::wstring::npos) continue;
        for (const wchar_t* e : kExtensions)
            if (name.compare(dot, std::wstring::npos, e) == 0) found = true;
    } while (!found && FindNextFileW(h, &fd));
    FindClose(h);
    return found;
}
