/*
 * Lays common-event records out as bytes, either as the body of a protected data file or as a
 * plain export. Both writers put a marker and a record count first and then hand each record to
 * PutCommonEvent, so the record layout is kept in one place. Strings and commands go through the
 * shared event-command helpers, and the utf8 flag is passed down to each of them.
 */
#include "writers/common_event_writer.h"
#include "writers/event_command_writer.h"

namespace kivo_tools {

namespace {

void PutStrings(Bytes& out, const std::vector<std::string>& list, bool utf8) {
    PutU32(out, uint32_t(list.size()));
    for (const std::string& s : list) PutString(out, s, utf8);
}

void PutNumbers(Bytes& out, const std::vector<int32_t>& list) {
    PutU32(out, uint32_t(list.size()));
    for (int32_t v : list) PutU32(out, uint32_t(v));
}

} // namespace

void PutCommonEvent(Bytes& out, const CommonEvent& r, int sections, bool utf8) {
    PutU8(out, 0xA0);   // start marker: anything but 0
    PutU32(out, uint32_t(r.id));
    PutU8(out, r.trigger);
    PutU32(out, uint32_t(r.triggerValue1));
    PutU32(out, uint32_t(r.triggerValue2));
    out.insert(out.end(), r.optionBytes, r.optionBytes + 2);
    PutString(out, r.name, utf8);
    PutU32(out, uint32_t(r.commands.size()));
    for (const EventCommand& command : r.commands) PutEventCommand(out, command, utf8);
    PutU32(out, uint32_t(r.optionBlock.size()));
    out.insert(out.end(), r.optionBlock.begin(), r.optionBlock.end());
    // The text exists only behind a non-empty option block; with an empty block not even a zero
    // length is written for it.
    if (!r.optionBlock.empty()) PutString(out, r.text, utf8);
    for (int section = 1;; ++section) {
        // With sections = 3 the end bytes are table entries 1, 2 and 2: the first two announce
        // sections 2 and 3, and the repeated entry closes the record because nothing higher
        // follows.
        PutU8(out, section >= sections ? kCommonSectionEnd[section - 1] : kCommonSectionEnd[section]);
        if (section >= sections) return;
        switch (section + 1) {
        case 2:
            PutStrings(out, r.strings, utf8);
            PutU32(out, uint32_t(r.settingBytes.size()));
            out.insert(out.end(), r.settingBytes.begin(), r.settingBytes.end());
            PutU32(out, uint32_t(r.stringLists.size()));
            for (const auto& list : r.stringLists) PutStrings(out, list, utf8);
            PutU32(out, uint32_t(r.numberLists.size()));
            for (const auto& list : r.numberLists) PutNumbers(out, list);
            PutNumbers(out, r.numbers);
            break;
        case 3:
            PutU32(out, uint32_t(r.value3));
            // Exactly 100 names with no count before them: missing ones become empty strings and
            // those past 100 are dropped.
            for (size_t i = 0; i < 100; ++i) PutString(out, i < r.names.size() ? r.names[i] : "", utf8);
            break;
        case 4:
            PutString(out, r.text2, utf8);
            break;
        case 5:
            PutString(out, r.text3, utf8);
            PutU32(out, uint32_t(r.value4));
            break;
        }
    }
}

Bytes WriteCommonEventFile(const std::vector<CommonEvent>& records, const CommonEventFileOptions& options) {
    Bytes body;
    PutU8(body, options.version);
    PutU32(body, uint32_t(records.size()));
    for (const CommonEvent& r : records) PutCommonEvent(body, r, options.sections, options.protection.utf8);
    PutU8(body, options.trailer);
    return WriteProtectedDataFile(DataFileKind::kCommonEvent, body, options.protection);
}

// Unlike the data file, an export gets no closing byte and no protection, and its leading marker
// tells which text encoding the strings are in.
Bytes WriteCommonEventExport(const std::vector<CommonEvent>& records, bool utf8, int sections) {
    Bytes out;
    PutU32(out, uint32_t(utf8 ? kCommonExportUtf8 : kCommonExportCodePage));
    PutU32(out, uint32_t(records.size()));
    for (const CommonEvent& r : records) PutCommonEvent(out, r, sections, utf8);
    return out;
}

} // namespace kivo_tools
