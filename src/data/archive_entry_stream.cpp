/*
 * Serves one archive entry as a seekable stream from one of three sources: a decoded buffer, the
 * archive's memory image, or a file handle of its own. Opening looks the entry up and fills in the
 * stream; each read then picks the source from those fields. In reader-thread mode, open and read
 * may only start a transfer and note it in `pending`, and FinishPending later deciphers or decodes
 * the bytes. Read, seek, tell and the end test therefore go through CompletePending before they
 * use the stream's state.
 */
#include "data/archive_entry_stream.h"
#include "core/library_thread.h"
#include "core/log.h"
#include "data/archive_file_ops.h"
#include <cstring>
#include <memory>
#include <new>

namespace DuZiz {

namespace {

// Pairs the cipher hook's enter and leave calls around the opening of an entry. The destructor
// runs on every return path of OpenArchiveEntryStream, so an early failure gets its leave call
// too.
struct CipherScope {
    explicit CipherScope(ArchiveRecord& r) : r_(r) {
        const ArchiveCipherHook* h = GetArchiveCipherHook();
        if (h && h->enter) r_.hasCipherTables = h->enter(r_.headerCopy, r_.cipherTables);
    }
    ~CipherScope() {
        const ArchiveCipherHook* h = GetArchiveCipherHook();
        if (h && h->leave) h->leave(r_.headerCopy);
    }
    ArchiveRecord& r_;
};

// Position of the entry's first stored byte, in the image or the archive file: dataStart 64 and
// dataOffset 100 give 164.
uint64_t StoredStart(const ArchiveEntryStream& s) {
    return s.archive->header.dataStart + s.file.entry.dataOffset;
}

// Decodes a compressed entry into `s.decoded`.
bool DecodeEntry(ArchiveEntryStream& s) {
    ArchiveRecord& r = *s.archive;
    const ArchiveFileEntry& e = s.file.entry;
    s.decoded = new (std::nothrow) uint8_t[e.dataSize ? size_t(e.dataSize) : 1];
    if (!s.decoded) return false;
    const size_t storedSize = size_t(s.layout.storedSize);
    const uint8_t* stored = nullptr;
    std::unique_ptr<uint8_t[]> work;
    // A deciphered image can be decoded straight from its own bytes. Otherwise they go through
    // `work`, because deciphering inside the image would change it for the next open of the same
    // entry.
    if (r.inMemory && !r.leftUndeciphered) {
        stored = r.image + StoredStart(s);
    } else {
        work.reset(new (std::nothrow) uint8_t[storedSize ? storedSize : 1]);
        if (!work) return false;
        if (r.inMemory) {
            std::memcpy(work.get(), r.image + StoredStart(s), storedSize);
            // The cipher position of the first stored byte is the entry's dataSize, not zero.
            // Plain reads use the same base: in an entry of 1000 bytes, a read at 200 passes 1200.
            if (!s.noKey) XorArchiveData(r, work.get(), storedSize, e.dataSize, s.key);
        } else if (!ReadArchiveStreamData(r, s.fileHandle, work.get(), storedSize, StoredStart(s),
                                          s.noKey ? nullptr : &s.key, e.dataSize)) {
            return false;
        }
        stored = work.get();
    }
    return DecodeStoredArchiveFile(stored, s.layout, e, r.header.huffmanKiB, s.decoded);
}

// Releases whatever the stream holds, also after a half-done open. The wait comes first because
// the reader thread may still be writing into `work`. The reset clears the pointers, so a second
// close frees nothing twice.
void FreeStream(ArchiveEntryStream& s) {
    if (s.pending && s.fileHandle) {
        const ArchiveFileOps& ops = GetArchiveFileOps();
        while (!ops.idle(s.fileHandle)) SleepMilliseconds(1);
    }
    delete[] s.decoded;
    delete[] s.work;
    if (s.fileHandle) GetArchiveFileOps().close(s.fileHandle);
    s = ArchiveEntryStream{};
}

void LogDecodeFailure(const ArchiveRecord& r) {
    AddLogLineFormat(L"アーカイブ %ls 内のファイルの展開に失敗しました", r.path[0] ? r.path : L"(メモリ上のイメージ)");
}

// Finishes the work of the reader thread once it is done: 1 when nothing
// is pending any more, 0 while the thread still reads.
int FinishPending(ArchiveEntryStream& s) {
    if (!s.readerThread || s.pending == 0) return 1;
    if (!GetArchiveFileOps().idle(s.fileHandle)) return 0;
    ArchiveRecord& r = *s.archive;
    const ArchiveFileEntry& e = s.file.entry;
    if (s.pending == 1) {
        if (!s.noKey) XorArchiveData(r, s.work, size_t(s.layout.storedSize), e.dataSize, s.key);
        if (!DecodeStoredArchiveFile(s.work, s.layout, e, r.header.huffmanKiB, s.decoded)) {
            LogDecodeFailure(r);
            s.failed = true;
        }
        delete[] s.work;
        s.work = nullptr;
    } else if (!s.noKey) {
        // `position` has already moved past this read, so the cipher position is rebuilt from the
        // saved file position: stored start 5000, saved position 5200 and dataSize 1000 give 1200.
        XorArchiveData(r, s.pendingDestination, s.pendingLength,
                       s.pendingFilePosition - StoredStart(s) + e.dataSize, s.key);
    }
    s.pending = 0;
    return 1;
}

void CompletePending(ArchiveEntryStream& s) {
    while (!FinishPending(s)) SleepMilliseconds(1);
}

} // namespace

int OpenArchiveEntryStream(ArchiveEntryStream& s, ArchiveRecord& r, std::string_view path, bool useReaderThread) {
    s = ArchiveEntryStream{};
    WaitForArchive(r);
    if (!r.headerBlock) return -1;
    CipherScope cipher(r);
    s.archive = &r;
    if (!ArchiveLookupFile(r, path, &s.file)) return -1;
    GetArchiveStoredLayout(s.file.entry, r.header.huffmanKiB, s.layout);   // checked at open
    const ArchiveFileOps& ops = GetArchiveFileOps();
    // Only a streaming archive has reads to hand to a reader thread.
    s.readerThread = useReaderThread && !r.inMemory && ops.openThreaded && ops.startRead && ops.idle;
    if (!r.inMemory) {
        s.fileHandle = s.readerThread ? ops.openThreaded(r.path) : ops.open(r.path);
        if (!s.fileHandle) {
            FreeStream(s);
            return -1;
        }
    }
    s.noKey = r.noKey;
    if (!s.noKey && !GetArchiveCipherHook()) s.key = MakeFileKey(r, s.file);
    // An empty file has nothing to decode, even when its writer packed it
    // (an archive deciphered at open leaves such stored bytes enciphered).
    if (!(s.layout.lzPacked || s.layout.huffman) || s.file.entry.dataSize == 0) return 0;
    if (s.readerThread) {
        // One read of all stored bytes; deciphered and decoded by the idle test.
        const size_t storedSize = size_t(s.layout.storedSize);
        s.decoded = new (std::nothrow) uint8_t[s.file.entry.dataSize ? size_t(s.file.entry.dataSize) : 1];
        s.work = new (std::nothrow) uint8_t[storedSize ? storedSize : 1];
        if (!s.decoded || !s.work || !ops.startRead(s.fileHandle, StoredStart(s), s.work, storedSize)) {
            FreeStream(s);
            return -1;
        }
        // Set only after the read was accepted, since FinishPending and FreeStream take a nonzero
        // value to mean that the thread may still be using the buffers.
        s.pending = 1;
        return 0;
    }
    if (!DecodeEntry(s)) {
        LogDecodeFailure(r);
        FreeStream(s);
        return -1;
    }
    return 0;
}

size_t ReadArchiveEntryStream(ArchiveEntryStream& s, void* buffer, size_t length) {
    if (!s.archive) return 0;
    CompletePending(s);
    if (s.end) return 0;
    const uint64_t size = s.file.entry.dataSize;
    // A corrupt entry reads as empty: the read finds the end.
    if (s.failed || s.position >= size) {
        // The end is noted only by a read that starts there. With 2 bytes left, a request for 5
        // returns 2 and the end test still says 0; the next read returns 0 and sets the flag,
        // which stays until a seek.
        s.end = true;
        return 0;
    }
    if (length > size - s.position) length = size_t(size - s.position);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    ArchiveRecord& r = *s.archive;
    if (s.decoded) {
        std::memcpy(out, s.decoded + s.position, length);
    } else if (r.inMemory) {
        std::memcpy(out, r.image + StoredStart(s) + s.position, length);
        if (r.leftUndeciphered && !s.noKey) XorArchiveData(r, out, length, size + s.position, s.key);
    } else if (s.readerThread) {
        const uint64_t at = StoredStart(s) + s.position;
        if (!GetArchiveFileOps().startRead(s.fileHandle, at, out, length)) return 0;
        // The length is returned before the bytes have arrived. The caller's buffer must stay
        // valid and untouched until the idle check gives 1, because it is both filled and
        // deciphered in place.
        s.pending = 2;
        s.pendingFilePosition = at;
        s.pendingDestination = out;
        s.pendingLength = length;
    } else if (!ReadArchiveStreamData(r, s.fileHandle, out, length, StoredStart(s) + s.position,
                                      s.noKey ? nullptr : &s.key, size + s.position)) {
        return 0;   // the archive file shrank under us
    }
    s.position += length;
    s.end = false;
    return length;
}

// Origin 1 counts from the position, 2 from the end, and any other value from the start. The
// target is clamped to the entry: at position 40, an offset of -60 lands on 0.
int SeekArchiveEntryStream(ArchiveEntryStream& s, int64_t offset, int origin) {
    CompletePending(s);
    const int64_t size = int64_t(s.file.entry.dataSize);
    int64_t base = origin == 1 ? int64_t(s.position) : origin == 2 ? size : 0;
    int64_t target;
    // A distance past the 64-bit range lands on the end it points to.
    if (__builtin_add_overflow(base, offset, &target)) target = offset < 0 ? 0 : size;
    if (target < 0) target = 0;
    if (target > size) target = size;
    s.position = uint64_t(target);
    s.end = false;
    return 0;
}

int64_t TellArchiveEntryStream(ArchiveEntryStream& s) {
    CompletePending(s);
    return int64_t(s.position);
}

int EofArchiveEntryStream(ArchiveEntryStream& s) {
    CompletePending(s);
    return s.end ? -1 : 0;
}

int IdleCheckArchiveEntryStream(ArchiveEntryStream& s) { return FinishPending(s); }

int CloseArchiveEntryStream(ArchiveEntryStream& s) {
    // Finishing first means that a read still under way leaves deciphered bytes in the caller's
    // buffer.
    if (s.archive) CompletePending(s);
    FreeStream(s);
    return 0;
}

uint64_t GetArchiveEntrySize(const ArchiveEntryStream& s) { return s.file.entry.dataSize; }

} // namespace DuZiz
