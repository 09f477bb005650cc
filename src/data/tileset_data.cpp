/*
 * Fills the global TileSetList from a data file. LoadTileSetData brings the file into the shared
 * stream; ParseTileSetData opens the body, maps the version byte, has ReadTileSet read each record
 * and lift it to the newest layout, and verifies the file last. Read failures stick to the stream,
 * so several reads can be followed by one ok() test.
 */
#include "data/tileset_data.h"
#include "data/data_read_stream.h"
#include "data/protected_data_file.h"
#include "data/data_report.h"
#include "data/data_globals.h"
#include <algorithm>
#include <cstddef>
#include <new>
#include <stdexcept>

std::vector<TileSet> TileSetList(1);
int TileSetFormatVersion = 4;

namespace {

constexpr unsigned kBoxOk = 0x0;
constexpr unsigned kBoxOkCancel = 0x1;
// Smallest stored record: 9 empty strings, two markers and two counts.
constexpr size_t kMinRecordBytes = 9 * 4 + 2 + 8;

int ReportFailedLoad() {
    DataMessageBox(DataText("タイルセットデータの読み込みに失敗しました"), DataText("ファイル読み込みエラー"), nullptr,
                   kBoxOkCancel);
    return 0;
}

void CheckMarker(uint8_t marker) {
    // A wrong marker is only reported. Reading goes on, and the counts and the trailer that follow
    // decide whether the load fails.
    if (marker != kTileSetMarker)
        DataMessageBox(DataText("タイルセットのロードに失敗しました、ファイル破損の可能性があります"), "", nullptr, kBoxOk);
}

int32_t ReadCount(DataReadStream& s, size_t bytesEach) {
    const int32_t n = s.ReadInt32();
    if (!s.ok()) return -1;
    // bytesEach is the least one entry takes in the file, so a count that passes is bounded by the
    // bytes left.
    if (n < 0 || !s.HasRoomFor(uint64_t(n), bytesEach)) {
        s.Skip(s.remaining() + 1);   // sets the sticky failure flag
        return -1;
    }
    return n;
}

template <class T>
void InsertZeros(std::vector<T>& v, size_t at, size_t count) {
    // A list shorter than the insert position gets the zeros at its end: 5 tags with 8 zeros at 8
    // become 13.
    v.insert(v.begin() + std::ptrdiff_t(std::min(at, v.size())), count, T(0));
}

} // namespace

void InitTileSet(TileSet& set) { set = TileSet{}; }

void InitTileSetList(std::vector<TileSet>& list) { list.assign(1, TileSet{}); }

bool ReadTileSet(DataReadStream& s, TileSet& set, int version) {
    const int images = version >= 4 ? 32 : version == 3 ? 16 : 8;
    set.name = s.ReadString(s.remaining());
    // Slots the version lacks are cleared because the set may still hold names from an earlier
    // load.
    for (int i = 0; i < kTileSetImages; ++i)
        set.imageNames[size_t(i)] = i < images ? s.ReadString(s.remaining()) : std::string();
    CheckMarker(s.ReadByte());
    const int32_t tags = ReadCount(s, 1);
    if (tags < 0) return false;
    set.chipTags.assign(size_t(tags), 0);
    s.ReadBytes(set.chipTags.data(), size_t(tags));
    // Steps over the second marker without testing its value.
    s.Skip(1);
    const int32_t flags = ReadCount(s, version == 1 ? 1 : 4);
    if (flags < 0) return false;
    set.chipFlags.assign(size_t(flags), 0);
    if (version == 1) {
        // A one-byte flag holds at most 255, so kChipFlagAbove2 cannot occur in version 1.
        for (int32_t& flag : set.chipFlags) flag = s.ReadByte();
    } else {
        s.ReadInt32Run(set.chipFlags.data(), set.chipFlags.size());
    }
    if (!s.ok()) return false;

    if (version <= 2) {
        // Image slots 8 to 15 came with version 3, and with them the rule
        // that either priority bit also sets the converted bit.
        InsertZeros(set.chipTags, 8, 8);
        InsertZeros(set.chipFlags, 8, 8);
        for (int32_t& flag : set.chipFlags)
            if (flag & (kChipFlagAbove | kChipFlagAbove2)) flag |= kChipFlagConverted;
    }
    // Versions 1 and 2 pass through both steps, in this order: entry 8 moves to 16 and then to 32,
    // while entry 7 stays. The other way round it would end at 16.
    if (version <= 3) {
        InsertZeros(set.chipTags, 16, 16);
        InsertZeros(set.chipFlags, 16, 16);
    }
    return true;
}

int LoadTileSetData(const std::string& path) {
    DataReadStream& s = g_DataReadStream;
    if (!s.LoadFile(DataFolderPath + path)) return 0;
    return ParseTileSetData(s, DataFolderPath + path);
}

int ParseTileSetData(DataReadStream& s, const std::string& path) {
    // Frees the stream on every way out, so the caller cannot read from it after the parse.
    struct FreeOnExit {
        DataReadStream& s;
        ~FreeOnExit() { s.Free(); }
    } freeOnExit{s};

    DataFileLayout layout;
    if (!OpenDataFileBody(s.data(), s.size(), DataFileKind::kTileSetData, path, layout)) return ReportFailedLoad();
    s.utf8 = layout.utf8;
    if (!s.Seek(layout.bodyStart)) return ReportFailedLoad();
    const uint8_t versionByte = s.ReadByte();
    if (!s.ok()) return ReportFailedLoad();
    int version = 0;
    for (int i = 0; i < 5; ++i)
        if (versionByte == kTileSetVersionBytes[i]) version = i < 4 ? i + 1 : 4;
    // An unknown version byte returns without the error box and leaves the list and
    // TileSetFormatVersion as they were.
    if (version == 0) return 0;
    TileSetFormatVersion = version;

    const int32_t count = ReadCount(s, kMinRecordBytes);
    if (count < 0 || count > kMaxTileSets) return ReportFailedLoad();
    try {
        // Entries already in the list are kept and overwritten one by one, so after a failure the
        // later ones may still hold an earlier load.
        TileSetList.resize(size_t(count));
        for (TileSet& set : TileSetList)
            if (!ReadTileSet(s, set, version)) return ReportFailedLoad();
    } catch (const std::bad_alloc&) {
        // Counts that the file's bytes can hold (a version-1 chip flag in
        // one byte, a tileset in 46) may still ask for more memory than
        // this process has.
        return ReportFailedLoad();
    } catch (const std::length_error&) {
        return ReportFailedLoad();
    }
    // The trailer must follow the last record directly, which catches records that were read with
    // the wrong length.
    const uint8_t trailer = s.ReadByte();
    if (!s.ok() || trailer != kTileSetTrailer) return ReportFailedLoad();
    // The result is worked out before freeOnExit runs, so the stream's bytes are still there to
    // verify.
    return VerifyParsedDataFile(s.data(), s.position(), layout, path) ? 1 : 0;
}
