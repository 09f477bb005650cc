/*
 * Keeps one data file whole in memory and reads it through a moving position. LoadFile or Assign
 * fills the buffer, ReadHeader takes the text flag and steps behind the header, and the primitive
 * reads that follow all draw their bytes through Take, which checks the bounds and advances. A
 * failure clears ok_, and later reads then fail too until ClearError, Free or a new load sets it
 * again.
 */
#include "data/data_read_stream.h"
#include "data/file_layer.h"
#include "data/text_encoding.h"
#include "data/data_report.h"
#include <cstring>
#include <new>

DataReadStream g_DataReadStream;

namespace {

// The offsets count from the first byte of the file, and keyBytes lists them in key order, not in
// file order.
struct HeaderLayout {
    size_t size;
    int utf8Byte;
    int keyBytes[3];
    int checksumByte;
    char kindLetter;   // byte 8 of the plain 10-byte form
};

const HeaderLayout& LayoutOf(DataFileKind kind) {
    static const HeaderLayout kLayouts[] = {
        {10, 9, {0, 8, 6}, -1, 'M'},   // Game.dat
        {10, 6, {0, 3, 9}, 2, 'C'},    // CommonEvent.dat
        {10, 6, {0, 3, 9}, 2, 'M'},    // TileSetData.dat
        {20, 16, {0, 3, 9}, 2, 0},     // map file
    };
    // The kind's number is the row index, so the rows must stand in the order of DataFileKind.
    return kLayouts[int(kind)];
}

} // namespace

size_t DataFileHeaderSize(DataFileKind kind) { return LayoutOf(kind).size; }

bool ParseDataFileHeader(const uint8_t* b, size_t size, DataFileKind kind, DataFileHeader& out) {
    const HeaderLayout& layout = LayoutOf(kind);
    if (!b || size < layout.size) return false;
    DataFileHeader h;
    if (kind == DataFileKind::kMapFile) {
        // A map file has only these two forms. The size test above guarantees 20 bytes, so bytes
        // 10 to 14 can be compared.
        h.form = std::memcmp(b + 10, "NUSKM", 5) == 0 ? DataFileForm::Plain : DataFileForm::ByteKeyed;
    } else if (b[1] == 'N' && b[4] == 'U' && b[5] == 'S' && b[7] == 'K' && b[8] == uint8_t(layout.kindLetter)) {
        h.form = DataFileForm::Plain;
    } else if (b[1] == 'P' && b[5] == 'U') {
        h.form = DataFileForm::Twister;
    } else if (b[1] == 'P' && b[5] == 'T' && b[7] == 'K') {
        h.form = DataFileForm::ByteKeyed;
    } else {
        // Whatever matched no pattern ends here, including a plain header with another kind's
        // letter: 'M' at byte 8 when CommonEvent.dat is asked for gives this form, not Plain.
        h.form = DataFileForm::ByteKeyedNoPrelude;
    }
    h.utf8 = b[layout.utf8Byte] == 'U';
    for (int i = 0; i < 3; ++i) h.keyBytes[i] = b[layout.keyBytes[i]];
    h.checksumByte = layout.checksumByte < 0 ? -1 : b[layout.checksumByte];
    // Written only on success, so the caller's header is unchanged after a false return.
    out = h;
    return true;
}

bool DataReadStream::LoadFile(const std::string& path) {
    // Emptied first, so that each early return below leaves an empty stream and not the previous
    // file.
    Free();
    CheckPathLength(path);
    int handle = DuZiz::OpenFileHandle(path.c_str());
    if (handle == 0) return false;
    int64_t size = DuZiz::GetFileSizeByPath(path.c_str());
    bool loaded = false;
    if (size >= 0 && size < kMaxDataFileBytes) {
        // One spare zero byte: the buffer is never empty, and text at its
        // end is terminated for any caller that looks at it as text.
        buffer_.reset(new (std::nothrow) uint8_t[size_t(size) + 1]);
        if (buffer_) {
            std::memset(buffer_.get(), 0, size_t(size) + 1);
            // Read here and now whatever the asynchronous-load switch says:
            // the loader parses the bytes as soon as this returns.
            loaded = DuZiz::ReadFileHandleEx(handle, buffer_.get(), size_t(size), 0) == size;
        }
    }
    // Closed before the result is looked at, so a refused size, a failed allocation and a short
    // read all release the handle.
    DuZiz::CloseFileHandle(handle);
    if (!loaded) {
        Free();
        return false;
    }
    // The spare zero byte is not counted, so no read can return it as data.
    size_ = size_t(size);
    return true;
}

// Copies the bytes, so the caller keeps its own. They must not lie in this stream's buffer, which
// Free releases before the copy. A null pointer is accepted with size 0.
bool DataReadStream::Assign(const uint8_t* bytes, size_t size) {
    Free();
    if (size >= size_t(kMaxDataFileBytes) || (!bytes && size)) return false;
    buffer_.reset(new (std::nothrow) uint8_t[size + 1]);
    if (!buffer_) return false;
    if (size) std::memcpy(buffer_.get(), bytes, size);
    buffer_[size] = 0;
    size_ = size;
    return true;
}

// Leaves utf8 and localeName as they were: data loaded without a ReadHeader call is read with the
// previous text settings unless the caller sets them.
void DataReadStream::Free() {
    buffer_.reset();
    size_ = 0;
    position_ = 0;
    ok_ = true;
}

bool DataReadStream::ReadHeader(DataFileKind kind, DataFileHeader& out) {
    if (!ok_ || !ParseDataFileHeader(buffer_.get(), size_, kind, out)) return ok_ = false;
    utf8 = out.utf8;
    position_ = DataFileHeaderSize(kind);
    return true;
}

bool DataReadStream::Take(size_t count) {
    // position_ never exceeds size_, so the subtraction cannot wrap, while position_ + count
    // could. With size 10 and position 8, a count of 4 fails (2 < 4) and the position stays 8.
    if (!ok_ || size_ - position_ < count) return ok_ = false;
    position_ += count;
    return true;
}

uint8_t DataReadStream::ReadByte() {
    if (!Take(1)) return 0;
    return buffer_[position_ - 1];
}

int16_t DataReadStream::ReadInt16() {
    if (!Take(2)) return 0;
    const uint8_t* b = buffer_.get() + position_ - 2;
    return int16_t(uint16_t(b[0] | b[1] << 8));
}

int32_t DataReadStream::ReadInt32() {
    if (!Take(4)) return 0;
    const uint8_t* b = buffer_.get() + position_ - 4;
    // Each byte is widened to unsigned before its shift, since a top byte of 0x80 or more would
    // otherwise be shifted into the sign bit of an int.
    return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

std::string DataReadStream::ReadString(size_t maxBytes) {
    size_t start = position_;
    uint32_t length = uint32_t(ReadInt32());
    if (!ok_) return {};
    if (length > maxBytes || !Take(length)) {
        // The length has already been consumed here, so the position goes back in front of it. A
        // negative length arrives here as well: -1 becomes 4294967295.
        position_ = start;
        ok_ = false;
        return {};
    }
    const char* text = reinterpret_cast<const char*>(buffer_.get() + position_ - length);
    // The position moves by the full stored length even if the text ends sooner: length 4 with the
    // bytes 'a', 'b', 0, 0 gives "ab" and consumes 8 bytes in all.
    std::string_view bytes(text, strnlen(text, length));
    if (utf8) return std::string(bytes);
    return LocaleTextToUtf8(bytes, nullptr, localeName.c_str());
}

bool DataReadStream::ReadInt32Run(int32_t* out, size_t count) {
    // Dividing what is left avoids the overflow that count * 4 could have. With 10 bytes left, at
    // most 2 values pass.
    if (count > (size_ - position_) / 4) return ok_ = false;
    return ReadBytes(out, count * 4);
}

bool DataReadStream::ReadBytes(void* out, size_t count) {
    if (!Take(count)) return false;
    // An empty run may come with a null pointer, such as the data() of an empty vector, which
    // memcpy must not be given.
    if (count) std::memcpy(out, buffer_.get() + position_ - count, count);
    return true;
}

bool DataReadStream::Skip(size_t count) { return Take(count); }

bool DataReadStream::Seek(size_t position) {
    // The end itself is a valid position. A stream that has already failed stays failed, so
    // seeking back does not recover it.
    if (!ok_ || position > size_) return ok_ = false;
    position_ = position;
    return true;
}

int CheckPathLength(const std::string& path) {
    if (Utf8ToWide(path).size() < 255) return 0;
    DataReportError(true, DataText("【エラー】ファイルのパスが長すぎます！"), DataEventLocation(), path);
    return 1;
}
