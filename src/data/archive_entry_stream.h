// Entry streams: one file inside an open archive read like a plain file
// (read, seek, tell, end test, close). Compressed entries are decoded once
// at open into a buffer of their size; stored entries are read from the
// archive image or file at the requested position and deciphered there.
// With the reader-thread flag, an entry of a streaming archive is read by
// its file's reader thread: the open and each read hand the work over and
// return; the idle test finishes it (deciphers, decodes) once the thread
// is done, and every other call waits for that first. An entry whose
// bytes turn out corrupt then reads as empty, with a log line.
// Called by the archive-aware stream functions of the archive cache.
// Bad input: the archive's tables were checked at open; a corrupt stream
// inside an entry makes the open fail with a log line. Reads never go
// outside the entry. One stream is used by one thread at a time; each
// stream on a streaming archive has its own file handle.
#pragma once
#include "data/archive_reader.h"

namespace DuZiz {

struct ArchiveEntryStream {
    ArchiveRecord* archive;
    ArchiveLookupResult file;
    ArchiveStoredLayout layout;
    uint8_t* decoded;        // whole contents of a compressed entry, else null
    void* fileHandle;        // own handle on a streaming archive's file
    bool noKey;
    ArchiveKey key;
    bool end;
    uint64_t position;
    bool readerThread;
    // Reader-thread mode on a streaming archive: 1 the stored bytes of the
    // whole entry are being read into `work`, 2 a plain read is under way.
    int pending;
    uint8_t* work;
    uint64_t pendingFilePosition;
    uint8_t* pendingDestination;
    size_t pendingLength;
    bool failed;             // the entry's bytes could not be decoded
};

// `path` is inside the archive, in its code page. 0, or -1 when the file is
// absent or cannot be read.
int OpenArchiveEntryStream(ArchiveEntryStream& stream, ArchiveRecord& record, std::string_view path,
                           bool useReaderThread);
size_t ReadArchiveEntryStream(ArchiveEntryStream& stream, void* buffer, size_t length);
int SeekArchiveEntryStream(ArchiveEntryStream& stream, int64_t offset, int origin);
int64_t TellArchiveEntryStream(ArchiveEntryStream& stream);
int EofArchiveEntryStream(ArchiveEntryStream& stream);
int IdleCheckArchiveEntryStream(ArchiveEntryStream& stream);
int CloseArchiveEntryStream(ArchiveEntryStream& stream);
uint64_t GetArchiveEntrySize(const ArchiveEntryStream& stream);

} // namespace DuZiz
