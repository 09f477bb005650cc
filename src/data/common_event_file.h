// Common events: the game's shared command lists, read from
// "CommonEvent.dat" in the basic-data folder into CommonEventList, and
// single records inserted from ".common" files by an event command.
//   CommonEvent.dat: 10-byte header (kind letter 'C'), version byte
//   (0x8F, 0x90, 0x91, 0xC9 or 0xCA), a 32-bit count, the records, a
//   trailer byte (0x8F, 0x90 or 0x91).
//   ".common": 32-bit magic 0x030C386C (code-page strings) or 0x030C386D
//   (UTF-8), a 32-bit count, the records.
//   A record is up to five sections, each closed by an end byte that says
//   whether the record ends or the next section follows.
// Called by the title step, test play's reload, save loading and the
// insert command.
// Bad input: counts, string lengths and list sizes are checked against
// what the file holds before anything is allocated for them; counts the
// bytes can hold but memory cannot count as damage. A damaged
// CommonEvent.dat shows the damaged-file box and the load returns 0 with
// the records read so far; a damaged ".common" file is reported through
// the engine's error report and gives -1. A checksum mismatch renames
// the file and ends the program (broken_data_file.h).
// Main thread.
#pragma once
#include "data/event_command.h"
#include <cstdint>
#include <string>
#include <vector>

class DataReadStream;

struct CommonEvent {
    int32_t id = 0;
    std::string name;
    std::wstring wideName;   // not read
    uint8_t trigger = 32;    // low four bits: 1 starts automatically, 2 and 3 run in parallel
    int32_t triggerValue1 = 2000000;
    int32_t triggerValue2 = 0;
    uint8_t optionBytes[2] = {0, 0};
    std::vector<EventCommand> commands{EventCommand{}};
    std::vector<uint8_t> optionBlock{0};
    std::string text;
    std::wstring wideText;   // not read
    std::vector<std::string> strings = std::vector<std::string>(11);
    std::vector<std::wstring> wideStrings = std::vector<std::wstring>(11);   // not read
    std::vector<uint8_t> settingBytes = std::vector<uint8_t>(10, 0);
    std::vector<std::vector<std::string>> stringLists = std::vector<std::vector<std::string>>(10);
    std::vector<std::vector<std::wstring>> wideStringLists;   // not read
    std::vector<std::vector<int32_t>> numberLists = std::vector<std::vector<int32_t>>(10);
    std::vector<int32_t> numbers = std::vector<int32_t>(5, 0);
    std::vector<std::string> names = std::vector<std::string>(100);
    std::vector<std::wstring> wideNames = std::vector<std::wstring>(100);    // not read
    int32_t value3 = 0;
    std::string text2;
    std::wstring wideText2;
    int32_t value4 = 0;
    std::string text3;
    std::wstring wideText3;
    bool operator==(const CommonEvent&) const = default;
};

extern std::vector<CommonEvent> CommonEventList;

// Magic words of ".common" files.
constexpr int32_t kCommonExportCodePage = 0x030C386C;
constexpr int32_t kCommonExportUtf8 = 0x030C386D;
// Section end bytes: the first one ends the record after section 1, the
// next ones after sections 2 to 5.
constexpr uint8_t kCommonSectionEnd[5] = {0x8E, 0x8F, 0x90, 0x91, 0x92};

void InitCommonEvent(CommonEvent& record);
// Grows or cuts the list and numbers every record by its index. A count
// that is negative or above kMaxCommonEvents is refused (-1).
int ResizeCommonEvents(int32_t count);
constexpr int32_t kMaxCommonEvents = 65536;   // each default record holds about 6 KiB of empty texts

// One record; false when a start marker is 0, the command list is empty
// or the data runs out.
bool ReadCommonEvent(DataReadStream& stream, CommonEvent& record);

// DataFolder + fileName; 1, or 0 on failure.
int LoadCommonEvents(const std::string& fileName);
int ParseCommonEvents(DataReadStream& stream, const std::string& path);
// Records read, or -1.
int LoadCommonEventExport(const std::string& path, int32_t firstIndex);
int ParseCommonEventExport(DataReadStream& stream, const std::string& path, int32_t firstIndex);
