// The default set reads archive files through the file layer's direct
// stream functions (plain Windows files, no reader thread).
#include "data/archive_file_ops.h"
#include "data/direct_stream.h"

namespace DuZiz {
namespace {

void* OpenPlain(const wchar_t* path) { return DirectStreamOpen(path, 0, 1, 0); }

void ClosePlain(void* file) { DirectStreamClose(file); }

int64_t SizePlain(void* file) {
    const int64_t at = DirectStreamTell(file);
    if (DirectStreamSeek(file, 0, 2) != 0) return -1;
    const int64_t size = DirectStreamTell(file);
    DirectStreamSeek(file, at, 0);
    return size;
}

size_t ReadAtPlain(void* file, uint64_t position, void* buffer, size_t length) {
    if (position > uint64_t(INT64_MAX) || DirectStreamSeek(file, int64_t(position), 0) != 0) return 0;
    if (uint64_t(DirectStreamTell(file)) != position) return 0;   // beyond the end
    return length ? DirectStreamRead(buffer, 1, length, file) : 0;
}

const ArchiveFileOps kPlainFileOps = {OpenPlain, ClosePlain, SizePlain, ReadAtPlain};
const ArchiveFileOps* g_ops = &kPlainFileOps;

} // namespace

const ArchiveFileOps& GetArchiveFileOps() { return *g_ops; }

const ArchiveFileOps* SetArchiveFileOps(const ArchiveFileOps* ops) {
    const ArchiveFileOps* old = g_ops;
    g_ops = ops ? ops : &kPlainFileOps;
    return old;
}

} // namespace DuZiz
