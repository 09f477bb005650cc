#include "data/archive_reader.h"
#include "core/library_thread.h"
#include "core/log.h"
#include "core/win_api.h"
#include "core/string_functions.h"
#include "data/archive_file_ops.h"
#include "data/archive_text.h"
#include "data/huffman_codec.h"
#include "data/lz_codec.h"
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace DuZiz {
namespace {

const ArchiveCipherHook* g_cipherHook = nullptr;

// Limits that keep a corrupt size from asking for an impossible buffer.
constexpr uint64_t kMaxBlock = uint64_t(1) << 30;
// One LZ body byte yields at most 8195 / 4 < 2049 output bytes; one Huffman
// code byte at most 8.
constexpr uint64_t kLzMaxGrowth = 2049;

uint8_t* AllocateBytes(uint64_t n) {
    if (n > kMaxBlock) return nullptr;
    return new (std::nothrow) uint8_t[n ? size_t(n) : 1];
}

void LogBadArchive(const ArchiveRecord& r, const wchar_t* why) {
    AddLogLineFormat(L"アーカイブファイル %ls は開けません: %ls", r.path[0] ? r.path : L"(メモリ上のイメージ)", why);
}

uint8_t MaskByte(uint32_t mask, size_t i) {
    uint32_t x = mask + uint32_t(i) * 0x9E3779B9u;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    return uint8_t(x);
}

void SetKey(ArchiveRecord& r, const char* keyString) {
    if (!keyString) keyString = kDefaultArchiveKeyString;
    size_t n = std::strlen(keyString);
    if (n > kArchiveKeyStringMax) n = kArchiveKeyStringMax;
    static uint32_t counter = 0x5A17C0DEu;
    counter = counter * 1103515245u + 12345u;
    r.keyMask = counter ^ uint32_t(reinterpret_cast<uintptr_t>(&r));
    r.keyStringLength = n;
    for (size_t i = 0; i < n; ++i) r.keyStringHidden[i] = uint8_t(keyString[i]) ^ MaskByte(r.keyMask, i);
    r.key = MakeArchiveKey(keyString, n);
}

size_t RevealKeyString(const ArchiveRecord& r, uint8_t* out) {
    for (size_t i = 0; i < r.keyStringLength; ++i) out[i] = r.keyStringHidden[i] ^ MaskByte(r.keyMask, i);
    return r.keyStringLength;
}

void SetPath(ArchiveRecord& r, const wchar_t* path) {
    r.path[0] = 0;
    if (!path) return;
    size_t n = 0;
    while (path[n] && n < 1023) {
        r.path[n] = path[n];
        ++n;
    }
    r.path[n] = 0;
}

ArchiveDirectoryEntry DirAt(const ArchiveRecord& r, uint64_t offset) {
    return ParseArchiveDirectoryEntry(r.headerBlock + r.header.directoryTableOffset + offset);
}

ArchiveNameView NameOf(const ArchiveRecord& r, const ArchiveFileEntry& e) {
    ArchiveNameView v{};
    GetArchiveNameView(r.headerBlock, r.headerBlockSize, e.nameOffset, v);   // checked at open
    return v;
}

// Bytes of a stored name up to its first zero character.
size_t NameLength(int codePage, const uint8_t* name, size_t bytes) {
    size_t unit = ArchiveCodeUnitBytes(codePage);
    size_t n = 0;
    while (n + unit <= bytes) {
        bool zero = true;
        for (size_t k = 0; k < unit; ++k) zero = zero && name[n + k] == 0;
        if (zero) break;
        n += unit;
    }
    return n;
}

// Per-file key texts: the key string and the upper-case names of the file
// and of the folders above it, cut at kKeyTextLimit bytes, in a buffer of
// kKeyTextBuffer bytes whose rest is zeroed.
constexpr size_t kKeyTextLimit = 2040;
constexpr size_t kKeyTextBuffer = 2048;

// What of an entry's upper-case name goes into a key text with `room` bytes
// left: the name up to its first zero character, cut at `room`. A long name
// is scanned only as far as the room reaches.
struct KeyName {
    const uint8_t* bytes;
    size_t size;
};
KeyName KeyNameOf(const ArchiveRecord& r, const ArchiveFileEntry& e, size_t room) {
    ArchiveNameView v = NameOf(r, e);
    const size_t unit = ArchiveCodeUnitBytes(r.codePage);
    const size_t scan = std::min(v.bytes(), (room + unit - 1) / unit * unit);
    return {v.upper, std::min(NameLength(r.codePage, v.upper, scan), room)};
}

// Ends a key text of `length` bytes, the first `keyLength` of them the key
// string, and returns the length the key is made from.
size_t FinishFileKeyString(const ArchiveRecord& r, uint8_t* text, size_t keyLength, size_t length) {
    // The zeros end the names for the count below (at least one whole unit
    // of any code page) and make an empty result read as empty text.
    std::memset(text + length, 0, kKeyTextBuffer - length);
    // The key covers the key string and, of the names, as many bytes as
    // they have characters times the unit size: a double-byte character
    // adds one byte, not two.
    const size_t chars = size_t(CountChars(r.codePage, text + keyLength));
    return keyLength + chars * ArchiveCodeUnitBytes(r.codePage);
}

// Cuts `text` into characters of the code page.
struct CharCursor {
    int codePage;
    const uint8_t* p;
    size_t size;
    size_t pos = 0;
    bool end() const { return pos >= size; }
    size_t bytes() const { return ArchiveCharBytes(codePage, p + pos, size - pos); }
    uint32_t value() const { return ArchiveCharValue(codePage, p + pos, bytes()); }
    void step() { pos += bytes() ? bytes() : 1; }
};

bool IsSeparator(uint32_t v) { return v == '\\' || v == '/'; }

// True when the whole text is the ASCII text `ascii`, character by character.
bool TextIs(int codePage, std::string_view text, const char* ascii) {
    CharCursor c{codePage, reinterpret_cast<const uint8_t*>(text.data()), text.size()};
    for (; *ascii; ++ascii, c.step())
        if (c.end() || c.value() != uint8_t(*ascii)) return false;
    return c.end();
}

bool HasSeparator(int codePage, std::string_view text) {
    for (CharCursor c{codePage, reinterpret_cast<const uint8_t*>(text.data()), text.size()}; !c.end(); c.step())
        if (IsSeparator(c.value())) return true;
    return false;
}

std::string AsciiInCodePage(int codePage, const char* ascii) {
    std::wstring w(ascii, ascii + std::strlen(ascii));
    return WideToArchiveText(codePage, w.data(), w.size());
}

std::string UpperCase(int codePage, std::string_view text) {
    std::string out(text);
    CharCursor c{codePage, reinterpret_cast<const uint8_t*>(out.data()), out.size()};
    for (; !c.end(); c.step()) {
        uint32_t v = c.value();
        if (v >= 'a' && v <= 'z') {
            size_t unit = c.bytes();
            // The letter's value sits in the low byte of the unit, wherever
            // the byte order puts it.
            for (size_t k = 0; k < unit; ++k)
                if (uint8_t(out[c.pos + k]) == v) { out[c.pos + k] = char(v - 'a' + 'A'); break; }
        }
    }
    return out;
}

// Checks every directory, entry, name and stored range the root reaches.
bool ValidateTables(ArchiveRecord& r) {
    const uint64_t block = r.headerBlockSize;
    const ArchiveHeader& h = r.header;
    if (h.fileTableOffset > block || h.directoryTableOffset > block) return false;
    const uint64_t dirRegion = block - h.directoryTableOffset;
    const uint64_t fileRegion = block - h.fileTableOffset;
    if (dirRegion < kArchiveDirectoryEntrySize) return false;
    if (DirAt(r, 0).parentOffset != kArchiveNone) return false;

    std::vector<bool> dirSeen(size_t(dirRegion / kArchiveDirectoryEntrySize));
    std::vector<bool> entrySeen(size_t(fileRegion / kArchiveFileEntrySize));
    std::vector<uint64_t> pending{0};
    dirSeen[0] = true;
    while (!pending.empty()) {
        uint64_t d = pending.back();
        pending.pop_back();
        ArchiveDirectoryEntry dir = DirAt(r, d);
        if (dir.firstFileOffset % kArchiveFileEntrySize || dir.firstFileOffset > fileRegion ||
            dir.fileCount > (fileRegion - dir.firstFileOffset) / kArchiveFileEntrySize)
            return false;
        for (uint64_t i = 0; i < dir.fileCount; ++i) {
            uint64_t at = dir.firstFileOffset + i * kArchiveFileEntrySize;
            size_t index = size_t(at / kArchiveFileEntrySize);
            if (entrySeen[index]) return false;   // an entry in two directories
            entrySeen[index] = true;
            ArchiveFileEntry e = ArchiveEntryAt(r, at);
            ArchiveNameView name;
            if (!GetArchiveNameView(r.headerBlock, block, e.nameOffset, name)) return false;
            if (e.IsDirectory()) {
                if (e.dataOffset % kArchiveDirectoryEntrySize || e.dataOffset > dirRegion - kArchiveDirectoryEntrySize)
                    return false;
                size_t sub = size_t(e.dataOffset / kArchiveDirectoryEntrySize);
                if (dirSeen[sub]) return false;   // a loop, or one directory under two names
                ArchiveDirectoryEntry child = DirAt(r, e.dataOffset);
                if (child.parentOffset != d || child.entryOffset != at) return false;
                dirSeen[sub] = true;
                pending.push_back(e.dataOffset);
                continue;
            }
            ArchiveStoredLayout layout;
            if (!GetArchiveStoredLayout(e, h.huffmanKiB, layout)) return false;
            // Only a packed file is decoded into a block of its size; one
            // stored as it is streams from the archive, however large.
            if ((layout.lzPacked || layout.huffman) && e.dataSize > kMaxBlock) return false;
            if (layout.lzPacked && e.dataSize > (e.packedSize - kLzHeaderSize) * kLzMaxGrowth) return false;
            if (layout.huffman && layout.huffmanDecoded > e.huffmanSize * 8) return false;
            if (h.dataStart > r.totalSize || e.dataOffset > r.totalSize - h.dataStart ||
                layout.storedSize > r.totalSize - h.dataStart - e.dataOffset)
                return false;
        }
    }
    return true;
}

// Fills the header block from its stored bytes (NameTableStart to the end
// of the archive), deciphering a scratch copy.
bool LoadHeaderBlock(ArchiveRecord& r, const uint8_t* stored, uint64_t storedSize) {
    const uint64_t size = r.header.headerBlockSize;
    if (size == 0 || size > kMaxBlock) return false;
    std::unique_ptr<uint8_t[]> block;
    // The block is allocated only once the stored bytes can fill it, so a
    // damaged size never asks for more than the archive could hold.
    if (r.header.flags & kArchiveFlagPlainHeader) {
        if (storedSize < size) return false;
        block.reset(AllocateBytes(size));
        if (!block) return false;
        std::memcpy(block.get(), stored, size_t(size));
        XorArchiveData(r, block.get(), size_t(size), 0, r.key);
    } else {
        if (storedSize > kMaxBlock) return false;
        std::unique_ptr<uint8_t[]> scratch(AllocateBytes(storedSize));
        if (!scratch) return false;
        std::memcpy(scratch.get(), stored, size_t(storedSize));
        XorArchiveData(r, scratch.get(), size_t(storedSize), 0, r.key);
        HuffmanHeader hh;
        if (!ReadHuffmanHeader(scratch.get(), size_t(storedSize), hh) ||
            hh.decodedSize > (storedSize - hh.codeStart) * 8)
            return false;
        std::unique_ptr<uint8_t[]> lz(AllocateBytes(hh.decodedSize));
        if (!lz) return false;
        const size_t lzSize = size_t(hh.decodedSize);
        if (DecodeHuffman(scratch.get(), size_t(storedSize), lz.get(), lzSize) != int64_t(lzSize)) return false;
        if (DecodeLz(lz.get(), lzSize, nullptr, 0) != int64_t(size)) return false;
        if (size > (lzSize - kLzHeaderSize) * kLzMaxGrowth) return false;
        block.reset(AllocateBytes(size));
        if (!block) return false;
        if (DecodeLz(lz.get(), lzSize, block.get(), size_t(size)) != int64_t(size)) return false;
    }
    r.headerBlock = block.release();
    r.headerBlockSize = size;
    r.currentDirectory = 0;
    if (ValidateTables(r)) return true;
    delete[] r.headerBlock;
    r.headerBlock = nullptr;
    return false;
}

void FreeAll(ArchiveRecord& r) {
    if (r.pendingFile) {
        const ArchiveFileOps& ops = GetArchiveFileOps();
        if (ops.idle)
            while (!ops.idle(r.pendingFile)) SleepMilliseconds(1);   // the thread still writes into the image
        ops.close(r.pendingFile);
    }
    delete[] r.headerBlock;
    if (r.file) GetArchiveFileOps().close(r.file);
    if (r.image && r.imageOwned) delete[] r.image;
    InitArchiveRecord(r);
}

// Shared end of the open functions: header accepted and block loaded.
bool AcceptHeader(ArchiveRecord& r) {
    if (!IsArchiveHeaderAccepted(r.headerCopy)) {
        LogBadArchive(r, L"アーカイブファイルではありません");
        return false;
    }
    r.header = ParseArchiveHeader(r.headerCopy);
    r.noKey = (r.header.flags & kArchiveFlagNoKey) != 0;
    return true;
}

void EnterCipher(ArchiveRecord& r) {
    if (g_cipherHook && g_cipherHook->enter) r.hasCipherTables = g_cipherHook->enter(r.headerCopy, r.cipherTables);
}

// The box of the reader when the engine cipher has no tables for an
// archive: the bytes are not handed back as if they were deciphered.
void ReportMissingCipherTables() {
    EnsureWindowsApi();
    if (WinApi.MessageBoxW) WinApi.MessageBoxW(nullptr, L"File Convert Error!", L"", MB_OK);
}
void LeaveCipher(ArchiveRecord& r) {
    if (g_cipherHook && g_cipherHook->leave) g_cipherHook->leave(r.headerCopy);
}

} // namespace

void SetArchiveCipherHook(const ArchiveCipherHook* hook) { g_cipherHook = hook; }
const ArchiveCipherHook* GetArchiveCipherHook() { return g_cipherHook; }

void InitArchiveRecord(ArchiveRecord& record) { std::memset(&record, 0, sizeof record); }

void TermArchiveRecord(ArchiveRecord& record) {
    CloseArchive(record);
    InitArchiveRecord(record);
}

ArchiveFileEntry ArchiveEntryAt(const ArchiveRecord& r, uint64_t offset) {
    return ParseArchiveFileEntry(r.headerBlock + r.header.fileTableOffset + offset);
}

void XorArchiveData(const ArchiveRecord& r, uint8_t* buffer, size_t length, uint64_t keyPosition,
                    const ArchiveKey& key) {
    if (r.noKey || length == 0) return;
    if (g_cipherHook && g_cipherHook->xorRange) {
        if (!r.hasCipherTables) {
            ReportMissingCipherTables();
            return;
        }
        g_cipherHook->xorRange(buffer, length, keyPosition, r.cipherTables);
        return;
    }
    XorWithArchiveKey(buffer, length, keyPosition, key);
}

bool ReadArchiveStreamData(const ArchiveRecord& r, void* file, uint8_t* buffer, size_t length, uint64_t position,
                           const ArchiveKey* key, uint64_t keyPosition) {
    if (GetArchiveFileOps().readAt(file, position, buffer, length) != length) return false;
    if (key) XorArchiveData(r, buffer, length, keyPosition, *key);
    return true;
}

int OpenArchiveFromMemory(ArchiveRecord& r, void* image, size_t size, bool copy, bool leaveUndeciphered,
                          const char* keyString, const wchar_t* path) {
    if (r.file || r.image) return -1;
    InitArchiveRecord(r);
    SetKey(r, keyString);
    SetPath(r, path);
    if (!image || size < kArchiveHeaderSize) {
        LogBadArchive(r, L"アーカイブファイルではありません");
        InitArchiveRecord(r);
        return -1;
    }
    std::memcpy(r.headerCopy, image, kArchiveHeaderSize);
    EnterCipher(r);
    bool ok = AcceptHeader(r);
    if (ok && copy) {
        r.image = AllocateBytes(size);
        if (!r.image) {
            LogBadArchive(r, L"メモリの確保に失敗しました");
            ok = false;
        } else {
            std::memcpy(r.image, image, size);
            r.imageOwned = r.copied = true;
            r.callerImage = static_cast<uint8_t*>(image);
            leaveUndeciphered = false;
        }
    } else if (ok) {
        r.image = static_cast<uint8_t*>(image);
    }
    if (ok) {
        StoreLe32(r.headerCopy + 40, 0);   // names of memory images are always code page 932
        r.codePage = kArchiveDefaultCodePage;
        r.totalSize = size;
        r.inMemory = r.fromCaller = true;
        r.leftUndeciphered = leaveUndeciphered;
        const uint64_t nts = r.header.nameTableStart;
        if (nts > size || !LoadHeaderBlock(r, r.image + nts, size - nts)) {
            LogBadArchive(r, L"ヘッダ情報が壊れています");
            ok = false;
        }
    }
    if (ok && !r.noKey && !r.leftUndeciphered) DecodeWholeArchive(r, 0);
    LeaveCipher(r);
    if (!ok) FreeAll(r);
    return ok ? 0 : -1;
}

int OpenArchiveFileToMemory(ArchiveRecord& r, const wchar_t* path, const char* keyString, bool doNotWait) {
    if (r.file || r.image) return -1;
    InitArchiveRecord(r);
    SetKey(r, keyString);
    SetPath(r, path);
    const ArchiveFileOps& ops = GetArchiveFileOps();
    const bool threaded = ops.openThreaded && ops.startRead && ops.idle;
    void* file = path ? (threaded ? ops.openThreaded(path) : ops.open(path)) : nullptr;
    if (!file) {
        InitArchiveRecord(r);
        return -1;
    }
    int64_t size = ops.size(file);
    bool ok = size >= int64_t(kArchiveHeaderSize) && uint64_t(size) <= kMaxBlock;
    if (!ok) LogBadArchive(r, size < 0 ? L"ファイルを読めません" : L"アーカイブファイルではありません");
    if (ok) {
        r.image = AllocateBytes(uint64_t(size));
        r.imageOwned = true;
        ok = r.image && ops.readAt(file, 0, r.image, kArchiveHeaderSize) == kArchiveHeaderSize;
        if (!ok) LogBadArchive(r, L"ファイルを読めません");
    }
    uint64_t nts = 0;
    if (ok) {
        std::memcpy(r.headerCopy, r.image, kArchiveHeaderSize);
        EnterCipher(r);
        ok = AcceptHeader(r);
        if (ok) {
            r.codePage = EffectiveArchiveCodePage(r.header.codePage);
            r.totalSize = uint64_t(size);
            r.inMemory = true;
            // The header block (from NameTableStart to the end) is read
            // now: the tables are built from it before the open returns.
            nts = r.header.nameTableStart;
            if (nts < kArchiveHeaderSize) nts = kArchiveHeaderSize;
            ok = nts <= r.totalSize &&
                 ops.readAt(file, nts, r.image + nts, size_t(r.totalSize - nts)) == size_t(r.totalSize - nts);
            if (!ok || !LoadHeaderBlock(r, r.image + r.header.nameTableStart, r.totalSize - r.header.nameTableStart)) {
                LogBadArchive(r, L"ヘッダ情報が壊れています");
                ok = false;
            }
        }
        LeaveCipher(r);
    }
    // The rest, the files' stored bytes, arrives while the caller goes on.
    const size_t rest = size_t(nts - kArchiveHeaderSize);
    if (ok && threaded && rest > 0) {
        r.pendingFile = file;
        r.pendingRead = true;
        file = nullptr;
        if (!ops.startRead(r.pendingFile, kArchiveHeaderSize, r.image + kArchiveHeaderSize, rest)) {
            LogBadArchive(r, L"ファイルを読めません");
            ok = false;
        }
    } else if (ok && rest > 0) {
        ok = ops.readAt(file, kArchiveHeaderSize, r.image + kArchiveHeaderSize, rest) == rest;
        if (!ok) LogBadArchive(r, L"ファイルを読めません");
    }
    if (file) ops.close(file);
    if (!ok) {
        FreeAll(r);
        return -1;
    }
    if (!r.pendingRead) {
        if (!r.noKey) DecodeWholeArchive(r, 0);
    } else if (!doNotWait) {
        WaitForArchive(r);
    }
    return 0;
}

int OpenArchiveFileStreaming(ArchiveRecord& r, const wchar_t* path, const char* keyString) {
    if (r.file || r.image) return -1;
    InitArchiveRecord(r);
    SetKey(r, keyString);
    SetPath(r, path);
    const ArchiveFileOps& ops = GetArchiveFileOps();
    r.file = path ? ops.open(path) : nullptr;
    if (!r.file) {
        InitArchiveRecord(r);
        return -1;
    }
    int64_t size = ops.size(r.file);
    bool ok = size >= int64_t(kArchiveHeaderSize) &&
              ops.readAt(r.file, 0, r.headerCopy, kArchiveHeaderSize) == kArchiveHeaderSize;
    if (!ok) LogBadArchive(r, L"アーカイブファイルではありません");
    EnterCipher(r);
    if (ok) ok = AcceptHeader(r);
    if (ok) {
        r.codePage = EffectiveArchiveCodePage(r.header.codePage);
        r.totalSize = uint64_t(size);
        const uint64_t nts = r.header.nameTableStart;
        uint64_t stored = 0;
        if (nts <= r.totalSize) {
            stored = r.header.flags & kArchiveFlagPlainHeader ? r.header.headerBlockSize : r.totalSize - nts;
            if (stored > r.totalSize - nts) stored = r.totalSize - nts;   // LoadHeaderBlock refuses it
        }
        std::unique_ptr<uint8_t[]> bytes(nts <= r.totalSize ? AllocateBytes(stored) : nullptr);
        ok = bytes && ops.readAt(r.file, nts, bytes.get(), size_t(stored)) == size_t(stored) &&
             LoadHeaderBlock(r, bytes.get(), stored);
        if (!ok) LogBadArchive(r, L"ヘッダ情報が壊れています");
    }
    LeaveCipher(r);
    if (!ok) FreeAll(r);
    return ok ? 0 : -1;
}

int FinishArchiveAsyncLoad(ArchiveRecord& r) {
    if (!r.pendingRead) return 1;
    const ArchiveFileOps& ops = GetArchiveFileOps();
    if (!ops.idle(r.pendingFile)) return 0;
    ops.close(r.pendingFile);
    r.pendingFile = nullptr;
    r.pendingRead = false;
    if (!r.noKey) DecodeWholeArchive(r, 0);
    return 1;
}

void WaitForArchive(ArchiveRecord& r) {
    while (r.pendingRead && !FinishArchiveAsyncLoad(r)) SleepMilliseconds(0);
}

int CloseArchive(ArchiveRecord& r) {
    if (!r.file && !r.image) return 0;
    WaitForArchive(r);
    EnterCipher(r);
    // A caller's image used in place goes back to its enciphered bytes.
    if (r.image && r.fromCaller && !r.copied && !r.noKey && !r.leftUndeciphered && !g_cipherHook && r.headerBlock)
        DecodeWholeArchive(r, 0);
    LeaveCipher(r);
    FreeAll(r);
    return 0;
}

int DecodeWholeArchive(ArchiveRecord& r, uint64_t directory) {
    if (!r.image || !r.headerBlock || r.pendingRead) return -1;
    // A file's key text holds the names of all folders above it. Walking up
    // from every file would cost files times depth, which a crafted archive
    // with a deep chain of folders turns into minutes; the walk goes down
    // instead, depth first, keeping the names of the folders on the way
    // (empty ones left out), and each folder's share of the key text is made
    // once, from that chain, before its files are deciphered.
    std::vector<KeyName> chain;   // the folders below the root down to the one walked
    for (uint64_t d = directory;;) {
        ArchiveDirectoryEntry dir = DirAt(r, d);
        if (dir.parentOffset == kArchiveNone) break;
        KeyName n = KeyNameOf(r, ArchiveEntryAt(r, dir.entryOffset), kKeyTextLimit);
        if (n.size) chain.push_back(n);
        d = dir.parentOffset;
    }
    std::reverse(chain.begin(), chain.end());

    uint8_t text[kKeyTextBuffer];
    const size_t keyLength = RevealKeyString(r, text);
    uint8_t folders[kKeyTextLimit];   // the folders' names, innermost first, as far as a key text reaches
    auto decipherFiles = [&](uint64_t dirOffset) {
        ArchiveDirectoryEntry dir = DirAt(r, dirOffset);
        size_t folderBytes = 0;
        bool foldersMade = false;
        for (uint64_t i = 0; i < dir.fileCount; ++i) {
            const uint64_t at = dir.firstFileOffset + i * kArchiveFileEntrySize;
            ArchiveFileEntry e = ArchiveEntryAt(r, at);
            if (e.IsDirectory() || e.dataSize == 0) continue;
            if (!foldersMade) {
                // Every name in the chain adds a byte: at most kKeyTextLimit steps.
                for (size_t k = chain.size(); k-- > 0 && folderBytes < kKeyTextLimit;) {
                    const size_t n = std::min(chain[k].size, kKeyTextLimit - folderBytes);
                    std::memcpy(folders + folderBytes, chain[k].bytes, n);
                    folderBytes += n;
                }
                foldersMade = true;
            }
            size_t length = keyLength;
            KeyName own = KeyNameOf(r, e, kKeyTextLimit - length);
            std::memcpy(text + length, own.bytes, own.size);
            length += own.size;
            const size_t n = std::min(folderBytes, kKeyTextLimit - length);
            std::memcpy(text + length, folders, n);
            length += n;
            const size_t keyBytes = FinishFileKeyString(r, text, keyLength, length);
            ArchiveKey key = MakeArchiveKey(reinterpret_cast<const char*>(text), keyBytes);
            ArchiveStoredLayout layout;
            GetArchiveStoredLayout(e, r.header.huffmanKiB, layout);   // checked at open
            XorArchiveData(r, r.image + r.header.dataStart + e.dataOffset, size_t(layout.storedSize), e.dataSize,
                           key);
        }
    };

    // Each frame: a folder and the index of the next entry to look at for
    // subfolders; `named` when the folder's name is on the chain.
    struct Frame { uint64_t dir; uint64_t next; bool named; };
    std::vector<Frame> frames{{directory, 0, false}};
    decipherFiles(directory);
    while (!frames.empty()) {
        Frame& f = frames.back();
        ArchiveDirectoryEntry dir = DirAt(r, f.dir);
        ArchiveFileEntry e{};
        while (f.next < dir.fileCount) {
            e = ArchiveEntryAt(r, dir.firstFileOffset + f.next++ * kArchiveFileEntrySize);
            if (e.IsDirectory()) break;
        }
        if (!e.IsDirectory()) {   // no subfolder left
            if (f.named) chain.pop_back();
            frames.pop_back();
            continue;
        }
        KeyName n = KeyNameOf(r, e, kKeyTextLimit);
        if (n.size) chain.push_back(n);
        frames.push_back({e.dataOffset, 0, n.size != 0});
        decipherFiles(e.dataOffset);
    }
    std::memset(text, 0, sizeof text);
    std::memset(folders, 0, sizeof folders);
    return 0;
}

size_t MakeFileKeyString(const ArchiveRecord& r, uint64_t directory, uint64_t entryOffset, uint8_t buffer[2048]) {
    const size_t keyLength = RevealKeyString(r, buffer);
    size_t length = keyLength;
    auto append = [&](const ArchiveFileEntry& e) {
        KeyName n = KeyNameOf(r, e, kKeyTextLimit - length);
        std::memcpy(buffer + length, n.bytes, n.size);
        length += n.size;
    };
    append(ArchiveEntryAt(r, entryOffset));
    // Once the text is full no folder above can add to it.
    for (uint64_t d = directory; length < kKeyTextLimit;) {
        ArchiveDirectoryEntry dir = DirAt(r, d);
        if (dir.parentOffset == kArchiveNone) break;
        append(ArchiveEntryAt(r, dir.entryOffset));
        d = dir.parentOffset;
    }
    return FinishFileKeyString(r, buffer, keyLength, length);
}

ArchiveKey MakeFileKey(const ArchiveRecord& r, const ArchiveLookupResult& file) {
    uint8_t buffer[2048];
    size_t n = MakeFileKeyString(r, file.directoryOffset, file.entryOffset, buffer);
    ArchiveKey key = MakeArchiveKey(reinterpret_cast<const char*>(buffer), n);
    std::memset(buffer, 0, sizeof buffer);
    return key;
}

int ArchiveEnterSubdir(ArchiveRecord& r, const ArchiveNameRecord& name) {
    WaitForArchive(r);
    if (!r.headerBlock) return -1;
    ArchiveDirectoryEntry dir = DirAt(r, r.currentDirectory);
    for (uint64_t i = 0; i < dir.fileCount; ++i) {
        ArchiveFileEntry e = ArchiveEntryAt(r, dir.firstFileOffset + i * kArchiveFileEntrySize);
        if (e.IsDirectory() && ArchiveNameEquals(name, NameOf(r, e))) {
            r.currentDirectory = e.dataOffset;
            return 0;
        }
    }
    return -1;
}

namespace {

// Walks `path` component by component from the current directory. On
// failure `failedEnd` is the byte offset just past the failing component.
int WalkPath(ArchiveRecord& r, std::string_view path, bool restoreOnFailure, ArchiveNameRecord* nameOut,
             size_t* failedEnd) {
    const uint64_t saved = r.currentDirectory;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(path.data());
    CharCursor c{r.codePage, p, path.size()};
    ArchiveNameRecord name{};
    while (!c.end()) {
        if (IsSeparator(c.value())) {   // an empty component: back to the root
            r.currentDirectory = 0;
            c.step();
            continue;
        }
        size_t consumed = 0;
        bool made = MakeArchiveNameRecord(r.codePage, p + c.pos, path.size() - c.pos, name, &consumed);
        if (!made || ArchiveEnterSubdir(r, name) != 0) {
            if (restoreOnFailure) r.currentDirectory = saved;
            if (nameOut) *nameOut = name;
            if (failedEnd) *failedEnd = made ? c.pos + consumed : path.size() + 1;
            return -1;
        }
        c.pos += consumed;
        if (!c.end()) c.step();   // the separator after the component
    }
    if (nameOut) *nameOut = name;
    return 0;
}

} // namespace

int ArchiveChangeDir(ArchiveRecord& r, std::string_view path, bool restoreOnFailure, ArchiveNameRecord* nameOut) {
    WaitForArchive(r);
    if (!r.headerBlock) return -1;
    if (TextIs(r.codePage, path, ".")) return 0;
    if (TextIs(r.codePage, path, "\\") || TextIs(r.codePage, path, "/")) {
        r.currentDirectory = 0;
        return 0;
    }
    if (TextIs(r.codePage, path, "..")) {
        uint64_t parent = DirAt(r, r.currentDirectory).parentOffset;
        if (parent == kArchiveNone) return -1;
        r.currentDirectory = parent;
        return 0;
    }
    if (!HasSeparator(r.codePage, path)) {
        ArchiveNameRecord name{};
        if (!MakeArchiveNameRecord(r.codePage, reinterpret_cast<const uint8_t*>(path.data()), path.size(), name,
                                   nullptr))
            return -1;
        if (nameOut) *nameOut = name;
        return ArchiveEnterSubdir(r, name);
    }
    return WalkPath(r, path, restoreOnFailure, nameOut, nullptr);
}

int ArchiveChangeDirConvert(ArchiveRecord& r, const wchar_t* path) {
    std::wstring w(path ? path : L"");
    std::string converted = WideToArchiveText(r.codePage, w.data(), w.size());
    if (converted.size() > 4096) return -1;
    return ArchiveChangeDir(r, converted, true, nullptr);
}

bool ArchiveLookupFile(ArchiveRecord& r, std::string_view path, ArchiveLookupResult* out) {
    WaitForArchive(r);
    if (!r.headerBlock) return false;
    const uint64_t saved = r.currentDirectory;
    ArchiveNameRecord name{};
    bool ok = true;
    if (HasSeparator(r.codePage, path)) {
        size_t failedEnd = 0;
        if (WalkPath(r, path, false, &name, &failedEnd) == 0) {
            ok = false;   // the path names a directory
        } else {
            // Only the last component may name the file: "MISSING\X" must
            // not find a file MISSING.
            ok = failedEnd == path.size();
        }
    } else {
        ok = MakeArchiveNameRecord(r.codePage, reinterpret_cast<const uint8_t*>(path.data()), path.size(), name,
                                   nullptr);
    }
    bool found = false;
    if (ok) {
        ArchiveDirectoryEntry dir = DirAt(r, r.currentDirectory);
        for (uint64_t i = 0; i < dir.fileCount && !found; ++i) {
            uint64_t at = dir.firstFileOffset + i * kArchiveFileEntrySize;
            ArchiveFileEntry e = ArchiveEntryAt(r, at);
            if (!e.IsDirectory() && ArchiveNameEquals(name, NameOf(r, e))) {
                if (out) *out = {e, at, r.currentDirectory};
                found = true;
            }
        }
    }
    r.currentDirectory = saved;
    return found;
}

int MatchArchivePattern(const ArchiveRecord& r, std::string_view name, std::string_view pattern) {
    CharCursor n{r.codePage, reinterpret_cast<const uint8_t*>(name.data()), name.size()};
    CharCursor p{r.codePage, reinterpret_cast<const uint8_t*>(pattern.data()), pattern.size()};
    auto sameChar = [&](const CharCursor& a, const CharCursor& b) {
        return a.bytes() == b.bytes() && std::memcmp(a.p + a.pos, b.p + b.pos, a.bytes()) == 0;
    };
    while (true) {
        if (p.end()) return n.end() ? 0 : -1;
        if (p.value() == '*') {
            while (!p.end() && p.value() == '*') p.step();
            if (p.end()) return 0;
            // Take the name up to and including the first occurrence of the
            // character after the stars; no backtracking.
            while (!n.end() && !sameChar(n, p)) n.step();
            if (n.end()) return -1;
            n.step();
            p.step();
            continue;
        }
        if (n.end()) return -1;   // only stars could still match nothing
        if (p.value() != '?' && !sameChar(n, p)) return -1;
        n.step();
        p.step();
    }
}

namespace {

bool FillFound(ArchiveSearch* s, uint64_t index, ArchiveFindData* out) {
    ArchiveRecord& r = *s->archive;
    ArchiveDirectoryEntry dir = DirAt(r, s->directory);
    if (index < dir.fileCount) {
        ArchiveFileEntry e = ArchiveEntryAt(r, dir.firstFileOffset + index * kArchiveFileEntrySize);
        ArchiveNameView v = NameOf(r, e);
        std::string_view upper(reinterpret_cast<const char*>(v.upper), NameLength(r.codePage, v.upper, v.bytes()));
        if (MatchArchivePattern(r, upper, s->pattern) != 0) return false;
        if (out) {
            out->name = ArchiveTextToWide(r.codePage, v.original, NameLength(r.codePage, v.original, v.bytes()));
            if (out->name.size() > 259) out->name.resize(259);
            out->directory = e.IsDirectory();
            out->size = e.IsDirectory() ? 0 : e.dataSize;
            out->creationTime = e.creationTime;
            out->lastWriteTime = e.lastWriteTime;
        }
        return true;
    }
    const char* dots = index == dir.fileCount ? "." : "..";
    if (MatchArchivePattern(r, AsciiInCodePage(r.codePage, dots), s->pattern) != 0) return false;
    if (out) *out = ArchiveFindData{std::wstring(dots, dots + std::strlen(dots)), true, 0, 0, 0};
    return true;
}

} // namespace

int ArchiveFindNext(ArchiveSearch* s, ArchiveFindData* out) {
    if (!s || !s->archive || !s->archive->headerBlock) return -1;
    ArchiveDirectoryEntry dir = DirAt(*s->archive, s->directory);
    const uint64_t total = dir.fileCount + 1 + (dir.parentOffset != kArchiveNone ? 1 : 0);
    for (uint64_t i = s->next; i < total; ++i) {
        if (FillFound(s, i, out)) {
            s->next = i;
            return 0;
        }
    }
    s->next = total;
    return -1;
}

int ArchiveFindNextCounted(ArchiveSearch* s, ArchiveFindData* out) {
    if (ArchiveFindNext(s, out) != 0) return -1;
    ++s->next;
    return 0;
}

ArchiveSearch* ArchiveFindFirst(ArchiveRecord& r, std::string_view pattern, ArchiveFindData* out) {
    WaitForArchive(r);
    if (!r.headerBlock) return nullptr;
    // Split at the last backslash, slash or colon.
    size_t cut = std::string_view::npos;
    CharCursor c{r.codePage, reinterpret_cast<const uint8_t*>(pattern.data()), pattern.size()};
    for (; !c.end(); c.step()) {
        uint32_t v = c.value();
        if (IsSeparator(v) || v == ':') cut = c.pos;
    }
    std::string_view dirPart, namePart = pattern;
    if (cut != std::string_view::npos) {
        size_t cutBytes =
            ArchiveCharBytes(r.codePage, reinterpret_cast<const uint8_t*>(pattern.data()) + cut, pattern.size() - cut);
        dirPart = pattern.substr(0, cut);
        namePart = pattern.substr(cut + cutBytes);
    }
    if (dirPart.size() > 1536 || namePart.size() > 1536) return nullptr;
    const uint64_t saved = r.currentDirectory;
    if (!dirPart.empty() && ArchiveChangeDir(r, UpperCase(r.codePage, dirPart), false, nullptr) != 0) {
        r.currentDirectory = saved;
        return nullptr;
    }
    ArchiveSearch* s = new (std::nothrow) ArchiveSearch{&r, UpperCase(r.codePage, namePart), r.currentDirectory, 0};
    r.currentDirectory = saved;
    if (!s) return nullptr;
    if (ArchiveFindNext(s, out) != 0) {
        delete s;
        return nullptr;
    }
    ++s->next;
    return s;
}

void FreeArchiveSearch(ArchiveSearch* search) { delete search; }

uint8_t* GetArchiveImage(ArchiveRecord& r) {
    WaitForArchive(r);
    return r.inMemory ? r.image : nullptr;
}

int GetArchiveFileLocation(ArchiveRecord& r, const wchar_t* path, uint32_t* position, uint32_t* size) {
    std::wstring w(path ? path : L"");
    std::string converted = WideToArchiveText(r.codePage, w.data(), w.size());
    WaitForArchive(r);
    ArchiveLookupResult found;
    if (converted.size() > 4096 || !ArchiveLookupFile(r, converted, &found)) return -1;
    if (position) *position = uint32_t(r.header.dataStart + found.entry.dataOffset);
    if (size) *size = uint32_t(found.entry.dataSize);
    return 0;
}

bool DecodeStoredArchiveFile(const uint8_t* stored, const ArchiveStoredLayout& layout, const ArchiveFileEntry& entry,
                             uint8_t huffmanKiB, uint8_t* out) {
    const size_t dataSize = size_t(entry.dataSize);
    const uint8_t* lzInput = stored;
    std::unique_ptr<uint8_t[]> huffmanOut;
    if (layout.huffman) {
        const size_t decoded = size_t(layout.huffmanDecoded);
        const bool direct = !layout.lzPacked && !layout.headAndTail;   // straight into `out`
        if (direct && decoded != dataSize) return false;
        uint8_t* target = out;
        if (!direct) {
            huffmanOut.reset(AllocateBytes(layout.headAndTail ? layout.huffmanInput : decoded));
            if (!huffmanOut) return false;
            target = huffmanOut.get();
        }
        if (DecodeHuffman(stored, size_t(entry.huffmanSize), target, decoded) != int64_t(decoded)) return false;
        if (layout.headAndTail) {
            // Head and tail were coded together; the middle follows the
            // Huffman block as it is.
            const size_t part = size_t(huffmanKiB) * 1024;
            const size_t total = size_t(layout.huffmanInput);
            std::memmove(target + total - part, target + part, part);
            std::memcpy(target + part, stored + entry.huffmanSize, size_t(layout.middle));
        }
        if (direct) return true;
        lzInput = target;
    }
    if (layout.lzPacked)
        return DecodeLz(lzInput, size_t(layout.huffmanInput), out, dataSize) == int64_t(dataSize);
    if (layout.huffmanInput != entry.dataSize) return false;
    std::memcpy(out, lzInput, dataSize);
    return true;
}

} // namespace DuZiz
