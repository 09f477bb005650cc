// Writes "CommonEvent.dat" (plain and protected forms) and ".common"
// files from CommonEvent records. Used by the tests and the sample game.
#pragma once
#include "data/common_event_file.h"
#include "writers/protected_data_writer.h"
#include <vector>

namespace kivo_tools {

struct CommonEventFileOptions {
    ProtectionSettings protection;
    uint8_t version = 0x91;
    uint8_t trailer = 0x91;
    int sections = 5;   // sections stored per record, 1 to 5
};

// One record: `sections` sections, each closed by the end byte that says
// whether the next one follows. The command count is the vector's size.
void PutCommonEvent(Bytes& out, const CommonEvent& record, int sections, bool utf8);
Bytes WriteCommonEventFile(const std::vector<CommonEvent>& records, const CommonEventFileOptions& options);
Bytes WriteCommonEventExport(const std::vector<CommonEvent>& records, bool utf8, int sections = 5);

} // namespace kivo_tools
