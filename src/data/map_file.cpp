#include "data/map_file.h"
#include "data/data_read_stream.h"
#include "data/protected_data_file.h"
#include "data/text_utils.h"
#include "data/data_report.h"
#include "data/data_globals.h"
#include <lz4.h>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>

namespace {

constexpr unsigned kBoxOk = 0x0;
constexpr unsigned kBoxOkCancel = 0x1;
constexpr size_t kHeaderBytes = 20;
constexpr size_t kCompressedBodyStart = 33;
// Smallest stored event (without pages), page and command, for bounding
// counts before anything is allocated for them.
constexpr size_t kMinEventBytes = 30;
constexpr size_t kMinPageBytes = 69;
constexpr size_t kMinCommandBytes = 4;

bool ReportDamagedMap(const std::string& fileName) {
    DataMessageBox(FormatText(DataText("エラー：マップデータ %s が読み込めませんでした。以下の可能性が考えられます。\r\n- ファイルが破損している。\r\n- マップファイル形式ではない。\r\n- このTessik.exeが古くて読み込めない(最新のTessik.exeで読み込んでみてください)"),
                              fileName.c_str()).c_str(),
                   DataText("マップ移動エラー"), nullptr, kBoxOk);
    return false;
}

// Gives back what a map too large for memory took before the box waits.
bool ReportTooLargeMap(MapData& map, const std::string& fileName) {
    std::vector<MapEvent>().swap(map.events);
    for (MapLayer& layer : map.layers) MapLayer().swap(layer);
    return ReportDamagedMap(fileName);
}

void ReportMissingMap(const std::string& fileName, const std::string& path) {
    std::string text;
    if (fileName.empty())
        text = DataText("マップファイル名が設定されていないマップに移動しようとしました。");
    else if (fileName == "<<ERROR>>")
        text = DataText("マップファイル名が設定されていないマップに移動しようとしました。\r\n* TIPS:「セーブ」でなく「セーブデータへの書き込み」処理で【新規に】作成されたデータをロードした可能性があります。それはロードできません。");
    else
        text = FormatText(DataText("マップファイル %s がありません"), path.c_str());
    DataMessageBox(text.c_str(), DataText("読み込みエラー"), nullptr, kBoxOkCancel);
}

bool Fail(DataReadStream& s) {
    s.Skip(s.remaining() + 1);   // sets the sticky failure flag
    return false;
}

bool ReadEventPage(DataReadStream& s, EventPage& page) {
    s.Skip(1);
    page.graphicNumber = s.ReadInt32();
    page.graphicName = s.ReadString(s.remaining());
    s.ReadBytes(page.display, 4);
    page.conditionFlags = s.ReadByte();
    s.ReadBytes(page.conditionKinds, 4);
    for (int32_t& v : page.conditionValues1) v = s.ReadInt32();
    for (int32_t& v : page.conditionValues2) v = s.ReadInt32();
    if (!s.ok() || !ReadMoveRoute(s, page.route)) return false;

    const int32_t count = s.ReadInt32();
    if (!s.ok()) return false;
    if (count < 0 || !s.HasRoomFor(uint64_t(count), kMinCommandBytes)) return Fail(s);
    page.commandCount = count;
    page.commands.clear();
    page.commands.reserve(size_t(count) + 1);
    for (int32_t i = 0; i < count; ++i) {
        page.commands.emplace_back();
        if (!ReadEventCommand(s, page.commands.back())) return false;
    }
    // Every page list ends with the end code, whatever the file holds; an
    // empty list gets a lone end command so the interpreter finds one.
    if (page.commands.empty()) page.commands.emplace_back();
    page.commands.back().arguments.resize(std::max<size_t>(page.commands.back().arguments.size(), 1));
    page.commands.back().arguments[0] = kEndOfCommandList;

    const int32_t optionCount = s.ReadInt32();
    if (!s.ok()) return false;
    if (optionCount < 0 || !s.HasRoomFor(uint64_t(optionCount), 1)) return Fail(s);
    if (page.options.size() < size_t(optionCount)) page.options.resize(size_t(optionCount));
    s.ReadBytes(page.options.data(), size_t(optionCount));
    s.Skip(1);
    return s.ok();
}

bool ReadMapEvent(DataReadStream& s, MapEvent& event) {
    s.Skip(4);
    event.id = s.ReadInt32();
    event.name = s.ReadString(s.remaining());
    event.x = s.ReadInt32();
    event.y = s.ReadInt32();
    event.pageCount = s.ReadInt32();
    const int32_t byteCount = s.ReadInt32();
    if (!s.ok()) return false;
    if (byteCount < 0 || !s.HasRoomFor(uint64_t(byteCount), 1)) return Fail(s);
    if (event.bytes.size() < size_t(byteCount)) event.bytes.resize(size_t(byteCount));
    s.ReadBytes(event.bytes.data(), size_t(byteCount));
    if (event.pageCount < 0 || !s.HasRoomFor(uint64_t(event.pageCount), kMinPageBytes)) return Fail(s);
    for (int32_t i = 0; i < event.pageCount; ++i) {
        if (i > 0) event.pages.emplace_back();
        if (!ReadEventPage(s, event.pages[size_t(i)])) return false;
    }
    return s.ok();
}

// Replaces the stream's buffer by the header and format bytes followed by
// the unpacked body, and moves to the body.
bool UnpackBody(DataReadStream& s) {
    const int32_t unpacked = s.ReadInt32();
    const int32_t packed = s.ReadInt32();
    if (!s.ok() || packed < 0 || unpacked < 0 || size_t(packed) > s.remaining()) return false;
    // LZ4 cannot expand a block by more than about 255 times; a larger
    // claimed size is damage and is refused before it is allocated.
    if (uint64_t(unpacked) > uint64_t(packed) * 256 + 64 || unpacked >= kMaxDataFileBytes) return false;
    // A size the damaged file claims may still be more than this 32-bit
    // process can get in one block: that is a damaged map, not a crash.
    std::unique_ptr<uint8_t[]> body(new (std::nothrow) uint8_t[kCompressedBodyStart + size_t(unpacked)]);
    if (!body) return false;
    std::copy(s.data(), s.data() + kCompressedBodyStart, body.get());
    const int produced = LZ4_decompress_safe(reinterpret_cast<const char*>(s.data() + kCompressedBodyStart),
                                             reinterpret_cast<char*>(body.get() + kCompressedBodyStart), packed,
                                             unpacked);
    if (produced < 0) return false;
    const int utf8 = s.utf8;
    if (!s.Assign(body.get(), kCompressedBodyStart + size_t(produced))) return false;
    s.utf8 = utf8;
    return s.Seek(kCompressedBodyStart);
}

bool ReadLayers(DataReadStream& s, MapData& map) {
    const MapInfo& info = map.info;
    if (info.width < 0 || info.height < 0) return Fail(s);
    const size_t start = s.position();
    // A map without cells and events ends a byte after its counts, so the
    // "no layers" marker is looked for only where four bytes remain.
    const bool noData = s.remaining() >= 4 && s.ReadInt32() == -1;
    if (!s.ok()) return false;
    if (!noData) {
        s.Seek(start);
        const uint64_t cells = uint64_t(info.width) * uint64_t(info.height);
        if (!s.HasRoomFor(cells * 3, 4)) return Fail(s);
    }
    if (!SizeMapLayers(map)) return Fail(s);
    if (noData) return true;
    for (MapLayer& layer : map.layers)
        for (std::vector<int32_t>& column : layer)
            if (!s.ReadInt32Run(column.data(), column.size())) return false;
    return true;
}

bool ReadMapBody(DataReadStream& s, MapData& map) {
    MapInfo& info = map.info;
    info.name = s.ReadString(s.remaining());
    info.tileSetNumber = s.ReadInt32();
    info.width = s.ReadInt32();
    info.height = s.ReadInt32();
    info.eventCount = s.ReadInt32();
    if (!s.ok() || !ReadLayers(s, map)) return false;

    if (info.eventCount < 0 || !s.HasRoomFor(uint64_t(info.eventCount), kMinEventBytes)) return Fail(s);
    map.events.reserve(size_t(info.eventCount));
    bool whole = true;
    for (int32_t i = 0; i < info.eventCount && whole; ++i) {
        map.events.emplace_back();
        s.Skip(1);
        whole = ReadMapEvent(s, map.events.back());
        s.Skip(1);
    }
    // Kept in ascending order of id; equal ids stay in file order. Sorted
    // once when read: moving each event to its place as it came took time
    // of the square of the event count for a file in descending order. An
    // event cut short stays behind the others, where it was read.
    std::stable_sort(map.events.begin(), map.events.end() - (whole ? 0 : 1),
                     [](const MapEvent& a, const MapEvent& b) { return a.id < b.id; });
    if (!whole) return false;
    s.Skip(1);
    return s.ok();
}

// `path` is the file that a checksum failure renames; the damaged-map box
// names the map's file name as the game gave it.
bool ParseMap(DataReadStream& s, MapData& map, const std::string& path, const std::string& fileName);

} // namespace

void InitMapInfo(MapInfo& info) {
    info = MapInfo{};
    info.name = DataText("なし");
}

void InitMapEvent(MapEvent& event) { event = MapEvent{}; }

void InitEventPage(EventPage& page) { page = EventPage{}; }

void InitMapData(MapData& map) {
    InitMapInfo(map.info);
    for (MapLayer& layer : map.layers) layer.clear();
    map.events.clear();
    ResetMapData(map);
}

void ResetMapData(MapData& map) {
    map.workArea.fill(0);
    SizeMapLayers(map);
}

bool MapSizeFits(int32_t width, int32_t height) {
    return width >= 0 && height >= 0 && width <= kMaxMapWidth &&
           int64_t(std::max(width, 1)) * height <= kMaxMapCells;
}

void SizeMapLayer(MapLayer& layer, int32_t width, int32_t height, int32_t fill) {
    // Column by column: no column is made for a map no column wide.
    layer.assign(size_t(width), {});
    for (std::vector<int32_t>& column : layer) column.assign(size_t(height), fill);
}

bool SizeMapLayers(MapData& map) {
    const int32_t w = map.info.width, h = map.info.height;
    const bool fits = MapSizeFits(w, h);
    for (MapLayer& layer : map.layers) {
        layer.clear();
        if (fits) SizeMapLayer(layer, w, h, kEmptyTile);
    }
    return fits;
}

bool LoadMapFile(MapData& map, const std::string& fileName) {
    const std::string path = DataFolderPath + fileName;
    DataReadStream& s = g_DataReadStream;
    if (!s.LoadFile(path)) {
        ReportMissingMap(fileName, path);
        return false;
    }
    return ParseMap(s, map, path, fileName);
}

bool ParseMapFile(DataReadStream& s, MapData& map, const std::string& path) { return ParseMap(s, map, path, path); }

namespace {

bool ParseMap(DataReadStream& s, MapData& map, const std::string& path, const std::string& fileName) {
    struct FreeOnExit {
        DataReadStream& s;
        ~FreeOnExit() { s.Free(); }
    } freeOnExit{s};

    map.workArea.fill(0);
    InitMapInfo(map.info);
    for (MapLayer& layer : map.layers) layer.clear();
    map.events.clear();

    DataFileLayout layout;
    if (!OpenDataFileBody(s.data(), s.size(), DataFileKind::kMapFile, path, layout)) return ReportDamagedMap(fileName);
    s.utf8 = layout.utf8;
    s.Seek(kHeaderBytes);
    const int32_t format = s.ReadInt32();
    const uint8_t letter = s.ReadByte();
    if (!s.ok()) return ReportDamagedMap(fileName);
    if (letter != 'e' && letter != 'f' && letter != 'g') return ReportDamagedMap(fileName);
    if (format == kCompressedMapFormat && !UnpackBody(s)) return ReportDamagedMap(fileName);
    try {
        if (!ReadMapBody(s, map)) return ReportDamagedMap(fileName);
    } catch (const std::bad_alloc&) {
        // Counts that an unpacked body of zeros can hold (an event in 30
        // bytes, a command in 4) may still ask for more memory than this
        // process has: that is a damaged map too.
        return ReportTooLargeMap(map, fileName);
    } catch (const std::length_error&) {
        return ReportTooLargeMap(map, fileName);
    }
    return VerifyParsedDataFile(s.data(), s.position(), layout, path);
}

} // namespace

bool ReportDamagedMapFile(const std::string& fileName) { return ReportDamagedMap(fileName); }

int FindMapEventIndex(const MapData& map, int32_t id) {
    for (size_t i = 0; i < map.events.size(); ++i)
        if (map.events[i].id == id) return int(i);
    return -1;
}
