/*
 * Fills the common event list from a stream that holds a whole file. The two load functions read
 * the file into the shared stream and hand it to their parse functions, which free it on every way
 * out. These check the header, size the list and call ReadCommonEvent for the records, which runs
 * the five section readers in order. A failed read leaves a lasting mark on the stream, so a
 * reader can take several fields and test ok() once at the end.
 */
#include "data/common_event_file.h"
#include "data/data_read_stream.h"
#include "data/protected_data_file.h"
#include "data/data_report.h"
#include "data/data_globals.h"
#include <algorithm>
#include "data/text_utils.h"
#include <cstdio>
#include <new>
#include <stdexcept>

std::vector<CommonEvent> CommonEventList;

namespace {

constexpr unsigned kBoxOk = 0x0;
constexpr unsigned kBoxSystemModal = 0x1000;
// Smallest stored record: section 1 with one empty command and no option
// block. Smallest stored string, number or list: 4 bytes.
constexpr size_t kMinRecordBytes = 33;
constexpr size_t kMinItemBytes = 4;
constexpr size_t kMinCommandBytes = 4;

const char* DamagedFileMessage() { return DataText("コモンイベントファイル \"%s\"が破損しています。"); }

// Returns the 0 that ParseCommonEvents gives for failure, so a failed check can show the box and
// leave in one statement.
int ReportDamagedFile(const std::string& path) {
    DataMessageBox(FormatText(DamagedFileMessage(), path.c_str()).c_str(), "Error", nullptr, kBoxSystemModal);
    return 0;
}

void ShowVersionBox() {
    DataMessageBox(DataText("コモンイベントファイルの読み込みに失敗しました。\r\nデータのバージョンが違う可能性があります、最新ツールでロードしてください。"),
                   DataText("読み込み失敗"), nullptr, kBoxOk);
}

// For a count that was read but cannot be right: marking the stream as failed makes the callers'
// own ok() tests fail as well.
bool Fail(DataReadStream& s) {
    s.Skip(s.remaining() + 1);   // sets the sticky failure flag
    return false;
}

// A 32-bit count of items of at least `bytesEach` bytes, checked against
// what the stream still holds; -1 after a failure.
int32_t ReadCount(DataReadStream& s, size_t bytesEach) {
    const int32_t n = s.ReadInt32();
    if (!s.ok()) return -1;
    // The sign is tested first, because -1 cast to uint64_t would become a huge count.
    if (n < 0 || !s.HasRoomFor(uint64_t(n), bytesEach)) {
        Fail(s);
        return -1;
    }
    return n;
}

// Only ever grows: 3 strings read into a list of 11 leave the last 8 entries in place, so the
// default sizes are a minimum.
template <class T>
void GrowTo(std::vector<T>& v, int32_t n) {
    if (v.size() < size_t(n)) v.resize(size_t(n));
}

bool ReadStrings(DataReadStream& s, std::vector<std::string>& list) {
    const int32_t n = ReadCount(s, kMinItemBytes);
    if (n < 0) return false;
    GrowTo(list, n);
    for (int32_t i = 0; i < n; ++i) list[size_t(i)] = s.ReadString(s.remaining());
    return s.ok();
}

bool ReadNumbers(DataReadStream& s, std::vector<int32_t>& list) {
    const int32_t n = ReadCount(s, 4);
    if (n < 0) return false;
    GrowTo(list, n);
    return s.ReadInt32Run(list.data(), size_t(n));
}

bool ReadSection1(DataReadStream& s, CommonEvent& r) {
    if (s.ReadByte() == 0) return false;   // start marker
    r.id = s.ReadInt32();
    r.trigger = s.ReadByte();
    r.triggerValue1 = s.ReadInt32();
    r.triggerValue2 = s.ReadInt32();
    s.ReadBytes(r.optionBytes, 2);
    r.name = s.ReadString(s.remaining());
    const int32_t count = ReadCount(s, kMinCommandBytes);
    // An empty command list is refused here because back() below needs at least one command.
    if (count <= 0) return false;
    r.commands.assign(size_t(count), EventCommand{});
    for (EventCommand& command : r.commands)
        if (!ReadEventCommand(s, command)) return false;
    // The last command becomes the end mark whatever the file stored in it. It may have no
    // arguments, so room for argument 0 is made first.
    r.commands.back().arguments.resize(std::max<size_t>(r.commands.back().arguments.size(), 1));
    r.commands.back().arguments[0] = kEndOfCommandList;
    const int32_t blockCount = ReadCount(s, 1);
    if (blockCount < 0) return false;
    GrowTo(r.optionBlock, blockCount);
    s.ReadBytes(r.optionBlock.data(), size_t(blockCount));
    // The text is stored only when the option block has bytes; reading it after a count of 0 would
    // swallow the data that follows.
    if (blockCount > 0) r.text = s.ReadString(s.remaining());
    return s.ok();
}

bool ReadSection2(DataReadStream& s, CommonEvent& r) {
    if (!ReadStrings(s, r.strings)) return false;
    const int32_t settingCount = ReadCount(s, 1);
    if (settingCount < 0) return false;
    // Unlike the lists around it, this one takes exactly the stored size: a count of 3 leaves 3
    // bytes, not the default 10.
    r.settingBytes.assign(size_t(settingCount), 0);
    s.ReadBytes(r.settingBytes.data(), size_t(settingCount));
    // Each inner list takes at least the 4 bytes of its own count, even when empty, which is what
    // limits the outer count.
    const int32_t stringLists = ReadCount(s, kMinItemBytes);
    if (stringLists < 0) return false;
    GrowTo(r.stringLists, stringLists);
    for (int32_t i = 0; i < stringLists; ++i)
        if (!ReadStrings(s, r.stringLists[size_t(i)])) return false;
    const int32_t numberLists = ReadCount(s, kMinItemBytes);
    if (numberLists < 0) return false;
    GrowTo(r.numberLists, numberLists);
    for (int32_t i = 0; i < numberLists; ++i)
        if (!ReadNumbers(s, r.numberLists[size_t(i)])) return false;
    return ReadNumbers(s, r.numbers);
}

bool ReadSection3(DataReadStream& s, CommonEvent& r) {
    r.value3 = s.ReadInt32();
    // The file holds no count for the names; exactly 100 strings are read.
    r.names.resize(100);
    for (std::string& name : r.names) name = s.ReadString(s.remaining());
    return s.ok();
}

bool ReadSection4(DataReadStream& s, CommonEvent& r) {
    r.text2 = s.ReadString(s.remaining());
    return s.ok();
}

bool ReadSection5(DataReadStream& s, CommonEvent& r) {
    r.text3 = s.ReadString(s.remaining());
    r.value4 = s.ReadInt32();
    return s.ok();
}

} // namespace

void InitCommonEvent(CommonEvent& record) { record = CommonEvent{}; }

int ResizeCommonEvents(int32_t count) {
    // Refused before the resize, so a bad count leaves the list as it was.
    if (count < 0 || count > kMaxCommonEvents) return -1;
    CommonEventList.resize(size_t(count));
    for (size_t i = 0; i < CommonEventList.size(); ++i) CommonEventList[i].id = int32_t(i);
    return count;
}

bool ReadCommonEvent(DataReadStream& s, CommonEvent& r) {
    // A record may be read over an older one. GrowTo never shrinks, so without this reset a list
    // of 20 strings would keep its old tail when the new record has 12.
    r.strings.assign(11, std::string());
    r.settingBytes.assign(10, 0);
    r.stringLists.assign(10, {});
    r.numberLists.assign(10, {});
    r.numbers.assign(5, 0);

    using Reader = bool (*)(DataReadStream&, CommonEvent&);
    // The order must match kCommonSectionEnd, since one index serves both arrays.
    static const Reader kSections[5] = {ReadSection1, ReadSection2, ReadSection3, ReadSection4, ReadSection5};
    for (int section = 0; section < 5; ++section) {
        if (!kSections[section](s, r)) return false;
        const uint8_t end = s.ReadByte();
        // A missing or zero end byte fails the record, except that a zero after the fifth section
        // shows the version box and still counts as read.
        if (!s.ok() || end == 0) return section == 4 && s.ok() ? (ShowVersionBox(), true) : false;
        // After section 1, for example, 0x8E ends the record here, while 0x8F is the next entry
        // and leads on to section 2.
        if (end == kCommonSectionEnd[section]) return true;
        const bool next = section < 4 && end == kCommonSectionEnd[section + 1];
        // Section 1 may also skip straight past the end byte of section 2.
        const bool alsoNext = section == 0 && end == kCommonSectionEnd[2];
        if (next || alsoNext) continue;
        // An unknown end byte: the player is told; section 1 still goes on
        // with section 2, later sections end the record there.
        ShowVersionBox();
        if (section != 0) return true;
    }
    return true;
}

int LoadCommonEvents(const std::string& fileName) {
    const std::string path = DataFolder + fileName;
    DataReadStream& s = g_DataReadStream;
    if (!s.LoadFile(path)) {
        DataMessageBox(DataText("コモンイベントデータの読み込みに失敗しました"), DataText("読み込みエラー"), nullptr,
                       kBoxOk);
        return 0;
    }
    return ParseCommonEvents(s, path);
}

int ParseCommonEvents(DataReadStream& s, const std::string& path) {
    // Frees the stream at every return, but only after the return value is worked out, so the
    // checksum test at the end can still use the bytes.
    struct FreeOnExit {
        DataReadStream& s;
        ~FreeOnExit() { s.Free(); }
    } freeOnExit{s};

    DataFileLayout layout;
    if (!OpenDataFileBody(s.data(), s.size(), DataFileKind::kCommonEvent, path, layout)) return ReportDamagedFile(path);
    // Must be set before any record is read, since it tells how the strings are stored.
    s.utf8 = layout.utf8;
    if (!s.Seek(layout.bodyStart)) return ReportDamagedFile(path);
    const uint8_t version = s.ReadByte();
    if (!s.ok()) return ReportDamagedFile(path);
    // An unknown version gives 0 without the damaged-file box and leaves the list untouched.
    if (version != 0x8F && version != 0x90 && version != 0x91 && version != 0xC9 && version != 0xCA) return 0;

    const int32_t count = ReadCount(s, kMinRecordBytes);
    try {
        if (count < 0 || ResizeCommonEvents(count) < 0) return ReportDamagedFile(path);
        for (int32_t i = 0; i < count; ++i) {
            CommonEvent& record = CommonEventList[size_t(i)];
            const bool read = ReadCommonEvent(s, record);
            // The position in the list replaces the id from the file. It is set before the result
            // is tested, so a record that failed halfway has the right number too.
            record.id = i;
            if (!read) return ReportDamagedFile(path);
        }
    } catch (const std::bad_alloc&) {
        // Counts that the file's bytes can hold (a command in 4 bytes) may
        // still ask for more memory than this process has.
        return ReportDamagedFile(path);
    } catch (const std::length_error&) {
        return ReportDamagedFile(path);
    }
    // Read before the check below, which is given the position just after this byte.
    const uint8_t trailer = s.ReadByte();
    if (!s.ok()) return ReportDamagedFile(path);
    if (trailer != 0x8F && trailer != 0x90 && trailer != 0x91) return 0;
    return VerifyParsedDataFile(s.data(), s.position(), layout, path) ? 1 : 0;
}

int LoadCommonEventExport(const std::string& path, int32_t firstIndex) {
    DataReadStream& s = g_DataReadStream;
    // A file that cannot be loaded gives -1 without a report here, unlike damage found while
    // parsing.
    if (!s.LoadFile(path)) return -1;
    return ParseCommonEventExport(s, path, firstIndex);
}

int ParseCommonEventExport(DataReadStream& s, const std::string& path, int32_t firstIndex) {
    struct FreeOnExit {
        DataReadStream& s;
        ~FreeOnExit() { s.Free(); }
    } freeOnExit{s};

    const int32_t magic = s.ReadInt32();
    if (!s.ok() || (magic != kCommonExportCodePage && magic != kCommonExportUtf8)) return -1;
    s.utf8 = magic == kCommonExportUtf8;
    const int32_t count = ReadCount(s, kMinRecordBytes);
    // Subtracting from the limit avoids overflow in firstIndex + count: 10 records may start at
    // 65526 at the latest.
    const bool fits = count >= 0 && firstIndex >= 0 && firstIndex <= kMaxCommonEvents - count;
    bool enoughMemory = true;
    try {
        // Resizes only when the list is too short, because ResizeCommonEvents would otherwise cut
        // off later events. With 50 events, inserting 3 at 10 keeps the size, and inserting 3 at
        // 49 makes it 52.
        if (fits && CommonEventList.size() < size_t(firstIndex) + size_t(count))
            ResizeCommonEvents(firstIndex + count);
        for (int32_t i = 0; fits && s.ok() && i < count; ++i) {
            CommonEvent& record = CommonEventList[size_t(firstIndex + i)];
            ReadCommonEvent(s, record);   // a record that fails stays as far as it was read
            // The exported id belongs to the list it came from, so the new position replaces it.
            record.id = firstIndex + i;
        }
    } catch (const std::bad_alloc&) {
        enoughMemory = false;
    } catch (const std::length_error&) {
        enoughMemory = false;
    }
    if (!fits || !s.ok() || !enoughMemory) {
        DataReportError(true, FormatText(DamagedFileMessage(), path.c_str()), DataEventLocation(), "");
        return -1;
    }
    return count;
}
