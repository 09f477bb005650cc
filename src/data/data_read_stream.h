// The engine's one read cursor over a data file loaded whole (Game.dat,
// CommonEvent.dat, TileSetData.dat, map files, databases): loading through
// the file layer, the header letters of each file kind, and the primitive
// reads (byte, little-endian 16- and 32-bit values, strings with a 32-bit
// length that counts their terminating zero, runs of 32-bit values).
// Called by the data-file loaders; reads no file itself beyond LoadFile.
// Bad input: no read ever passes the end of the buffer. A read that finds
// too few bytes left returns zero (or an empty string), leaves the position
// where it was and sets a sticky failure flag, so a loader checks ok() once
// per record and fails cleanly. Strings longer than the reader's limit
// fail the same way. Files of kMaxDataFileBytes or more are refused.
// Main thread; one load at a time (g_DataReadStream is shared).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include "data/data_file_kind.h"


// How a data file's body is stored; the protected forms are unscrambled
// and verified by the data protection code.
enum class DataFileForm {
    Plain,
    Twister,              // 'P' at 1 and 'U' at 5
    ByteKeyed,            // 'P' at 1, 'T' at 5 and 'K' at 7; every map file without "NUSKM"
    ByteKeyedNoPrelude,  // any other 10-byte header
};

struct DataFileHeader {
    DataFileForm form = DataFileForm::Plain;
    bool utf8 = false;         // the UTF-8 flag letter 'U' is set
    uint8_t keyBytes[3] = {};  // in key order
    int checksumByte = -1;     // -1 for Game.dat, which has none
};

size_t DataFileHeaderSize(DataFileKind kind);   // 10, or 20 for map files
// False when `size` is shorter than the kind's header.
bool ParseDataFileHeader(const uint8_t* bytes, size_t size, DataFileKind kind, DataFileHeader& out);

constexpr int64_t kMaxDataFileBytes = 0x40000000;   // 1 GiB, far above any game's data file
constexpr size_t kDefaultMaxStringBytes = 0x100000;

class DataReadStream {
public:
    // Loads a whole file (UTF-8 path): CheckPathLength, then the file layer.
    // False when the file cannot be opened, is too large or reads short;
    // the stream is then empty.
    bool LoadFile(const std::string& path);
    // Takes bytes already in memory (decrypted images, tests).
    bool Assign(const uint8_t* bytes, size_t size);
    void Free();

    // Reads the header of `kind` at the start, sets the UTF-8 flag from it
    // and moves the position behind it.
    bool ReadHeader(DataFileKind kind, DataFileHeader& out);

    uint8_t ReadByte();
    int16_t ReadInt16();
    int32_t ReadInt32();
    // A 32-bit length n counting one terminating zero, then n bytes; the
    // text is what stands before the first zero, converted from the game's
    // code page when the UTF-8 flag is clear. n above `maxBytes` fails.
    std::string ReadString(size_t maxBytes = kDefaultMaxStringBytes);
    // `count` 32-bit values as they stand; false (nothing written) when
    // fewer remain.
    bool ReadInt32Run(int32_t* out, size_t count);
    bool ReadBytes(void* out, size_t count);
    bool Skip(size_t count);
    bool Seek(size_t position);   // false beyond the end

    // True when `count` records of at least `bytesEach` bytes can still
    // stand in the buffer: the bound for a count read from the file before
    // anything is allocated for it.
    bool HasRoomFor(uint64_t count, size_t bytesEach) const {
        return bytesEach == 0 || count <= (size_ - position_) / bytesEach;
    }

    bool ok() const { return ok_; }
    void ClearError() { ok_ = true; }
    size_t position() const { return position_; }
    size_t size() const { return size_; }
    size_t remaining() const { return size_ - position_; }
    uint8_t* data() { return buffer_.get(); }
    const uint8_t* data() const { return buffer_.get(); }

    int utf8 = 0;                           // strings are UTF-8
    std::string localeName = "jpn_jpn.932"; // the game's code page when they are not

private:
    bool Take(size_t count);
    std::unique_ptr<uint8_t[]> buffer_;
    size_t size_ = 0;
    size_t position_ = 0;
    bool ok_ = true;
};

extern DataReadStream g_DataReadStream;

// Reports a path of 255 UTF-16 units or more ("the file path is too long")
// and returns 1; 0 otherwise. The load is tried either way.
int CheckPathLength(const std::string& path);
