// Fixtures shared by the archive tests: a sample tree packed by the
// project's archive writer, archive files served from memory, and images
// placed right before an inaccessible page so that any read or write past
// their end faults.
#pragma once
#include "data/archive_file_ops.h"
#include "writers/archive_writer.h"
#include "codec_test_util.h"
#include <windows.h>
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>
#include <string>

namespace archive_test {

using Bytes = kivo_tools::Bytes;

struct SampleFile { std::string path; Bytes data; };

inline std::vector<SampleFile> SampleTree() {
    using codec_test::MakeData;
    using codec_test::Shape;
    return {
        {"hello.txt", Bytes{'h', 'e', 'l', 'l', 'o'}},
        {"A.TXT", MakeData(3000, Shape::Text, 1)},
        {"A.B.TXT", MakeData(5, Shape::Random, 2)},
        {"empty.dat", Bytes{}},
        {"MISSING", Bytes{'m'}},
        {"Sub/File.TXT", MakeData(70000, Shape::Runs, 3)},
        {"Sub/random.bin", MakeData(20000, Shape::Random, 4)},
        {"Sub/Deep/x.bin", MakeData(2049, Shape::FewSymbols, 5)},
        {"Sub/Deep/y.bin", MakeData(2049, Shape::FewSymbols, 6)},
        {"Other/AB", Bytes{'1'}},
        {"Other/ABC", Bytes{'2'}},
    };
}

inline Bytes BuildSample(const kivo_tools::ArchiveWriterOptions& options) {
    kivo_tools::ArchiveWriter w(options);
    for (const SampleFile& f : SampleTree()) w.AddFile(f.path, f.data, 0x01D0000012345678ull);
    w.AddDirectory("Sub/EmptyDir");
    return w.Finish();
}

// Archive "files" held in memory for the reader's file access. A read
// handed to a "reader thread" (startRead) lands in the buffer only after
// the idle test has answered "busy" `busyPolls` times, so a caller that
// uses the bytes before the read is done sees none of them.
class MemoryArchiveFiles {
public:
    MemoryArchiveFiles() { saved_ = DuZiz::SetArchiveFileOps(&kOps); Current() = this; }
    ~MemoryArchiveFiles() {
        DuZiz::SetArchiveFileOps(saved_);
        Current() = nullptr;
        for (File* f : open_) delete f;
    }
    void Put(const std::wstring& path, Bytes bytes) { files_[path] = std::move(bytes); }
    int openCount = 0;
    int closeCount = 0;
    int threadedOpens = 0;
    int startedReads = 0;
    int busyPolls = 3;
    std::vector<std::wstring> tried;   // every path asked for, found or not

private:
    struct File {
        Bytes* bytes;
        void* destination = nullptr;
        uint64_t position = 0;
        size_t length = 0;
        int busy = 0;
    };
    static MemoryArchiveFiles*& Current() { static MemoryArchiveFiles* c = nullptr; return c; }
    static void* Open(const wchar_t* path) {
        Current()->tried.push_back(path);
        auto it = Current()->files_.find(path);
        if (it == Current()->files_.end()) return nullptr;
        ++Current()->openCount;
        File* f = new File{&it->second};
        Current()->open_.push_back(f);
        return f;
    }
    static void* OpenThreaded(const wchar_t* path) {
        void* f = Open(path);
        if (f) ++Current()->threadedOpens;
        return f;
    }
    static void Close(void* file) {
        ++Current()->closeCount;
        auto& open = Current()->open_;
        open.erase(std::find(open.begin(), open.end(), static_cast<File*>(file)));
        delete static_cast<File*>(file);
    }
    static int64_t Size(void* f) { return int64_t(static_cast<File*>(f)->bytes->size()); }
    static size_t Copy(const Bytes& b, uint64_t pos, void* buf, size_t len) {
        if (pos >= b.size()) return 0;
        size_t n = std::min<size_t>(len, size_t(b.size() - pos));
        std::memcpy(buf, b.data() + pos, n);
        return n;
    }
    static size_t ReadAt(void* f, uint64_t pos, void* buf, size_t len) {
        return Copy(*static_cast<File*>(f)->bytes, pos, buf, len);
    }
    static bool StartRead(void* file, uint64_t pos, void* buf, size_t len) {
        File* f = static_cast<File*>(file);
        if (f->busy) return false;   // one read at a time
        ++Current()->startedReads;
        *f = File{f->bytes, buf, pos, len, Current()->busyPolls + 1};
        return true;
    }
    static int Idle(void* file) {
        File* f = static_cast<File*>(file);
        if (f->busy == 0) return 1;
        if (--f->busy > 0) return 0;
        Copy(*f->bytes, f->position, f->destination, f->length);
        return 1;
    }
    static constexpr DuZiz::ArchiveFileOps kOps = {Open, Close, Size, ReadAt, OpenThreaded, StartRead, Idle};
    const DuZiz::ArchiveFileOps* saved_;
    std::map<std::wstring, Bytes> files_;
    std::vector<File*> open_;
};

// A copy of `bytes` whose last byte sits right before a no-access page.
class GuardedImage {
public:
    explicit GuardedImage(const Bytes& bytes) : size_(bytes.size()) {
        const size_t page = 4096;
        span_ = (size_ + page - 1) / page * page + page;
        base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, span_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old;
        VirtualProtect(base_ + span_ - page, page, PAGE_NOACCESS, &old);
        data_ = base_ + span_ - page - size_;
        if (size_) std::memcpy(data_, bytes.data(), size_);
    }
    ~GuardedImage() { VirtualFree(base_, 0, MEM_RELEASE); }
    GuardedImage(const GuardedImage&) = delete;
    GuardedImage& operator=(const GuardedImage&) = delete;
    uint8_t* data() { return data_; }
    size_t size() const { return size_; }

private:
    size_t size_, span_;
    uint8_t* base_;
    uint8_t* data_;
};

} // namespace archive_test
