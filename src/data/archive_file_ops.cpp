// The default set reads archive files through the file layer's direct
// stream functions (plain Windows files; a reader thread for the files
// opened threaded).
#include "data/archive_file_ops.h"
#include "core/library_thread.h"
#include "data/direct_stream.h"

namespace DuZiz {
namespace {

void* OpenPlain(const wchar_t* path) { return DirectStreamOpen(path, 0, 1, 0); }

void ClosePlain(void* file) { DirectStreamClose(file); }

// Measures by seeking to the end, then puts the file back at its earlier position.
int64_t SizePlain(void* file) {
    const int64_t at = DirectStreamTell(file);
    if (DirectStreamSeek(file, 0, 2) != 0) return -1;
    const int64_t size = DirectStreamTell(file);
    DirectStreamSeek(file, at, 0);
    return size;
}

size_t ReadAtPlain(void* file, uint64_t position, void* buffer, size_t length) {
    // A position above INT64_MAX would turn negative in the cast, so it is refused before the
    // seek.
    if (position > uint64_t(INT64_MAX) || DirectStreamSeek(file, int64_t(position), 0) != 0) return 0;
    if (uint64_t(DirectStreamTell(file)) != position) return 0;   // beyond the end
    if (length == 0) return 0;
    const size_t n = DirectStreamRead(buffer, 1, length, file);
    while (!DirectStreamIdleCheck(file)) SleepMilliseconds(1);   // a reader thread's read
    return n;
}

void* OpenThreaded(const wchar_t* path) { return DirectStreamOpen(path, 0, 1, 1); }

// Returns without waiting for the bytes, so `buffer` must stay alive until Idle gives 1. A zero
// length succeeds without starting a read.
bool StartRead(void* file, uint64_t position, void* buffer, size_t length) {
    if (position > uint64_t(INT64_MAX) || DirectStreamSeek(file, int64_t(position), 0) != 0) return false;
    if (uint64_t(DirectStreamTell(file)) != position) return false;
    return length == 0 || DirectStreamRead(buffer, 1, length, file) == length;
}

int Idle(void* file) { return DirectStreamIdleCheck(file); }

// The initialisers are matched by position and must keep the member order of ArchiveFileOps.
const ArchiveFileOps kPlainFileOps = {OpenPlain, ClosePlain, SizePlain, ReadAtPlain, OpenThreaded, StartRead, Idle};
const ArchiveFileOps* g_ops = &kPlainFileOps;

} // namespace

const ArchiveFileOps& GetArchiveFileOps() { return *g_ops; }

// Keeps the pointer, not a copy, so the set must outlive its use. Swap sets only while no archive
// file is open: a handle opened by one set would otherwise be closed by another.
const ArchiveFileOps* SetArchiveFileOps(const ArchiveFileOps* ops) {
    const ArchiveFileOps* old = g_ops;
    g_ops = ops ? ops : &kPlainFileOps;
    return old;
}

} // namespace DuZiz
