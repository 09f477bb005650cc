/*
 * Serialises a database into a pair of files: the rows of each type in ".dat" and the definitions
 * in ".project". The two are tied by the seed in the options: the ".dat" carries it in its
 * passed-over block, and the ".project" bytes are scrambled with it. Both must therefore be
 * written with the same options.
 */
#include "writers/database_writer.h"
#include "engine/state/database_files.h"

namespace kivo_tools {

namespace {

void PutString(Bytes& out, const std::string& text) {
    PutU32(out, uint32_t(text.size() + 1));
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

void PutStrings(Bytes& out, const std::vector<std::string>& texts) {
    PutU32(out, uint32_t(texts.size()));
    for (const auto& t : texts) PutString(out, t);
}

void PutGroup(Bytes& out, const DatabaseRowGroup& g) {
    // Field counts are not negative, so a negative first value marks the longer layouts: -1 adds
    // only itself, anything lower adds the naming mode too.
    if (g.formatMarker < 0) {
        PutU32(out, uint32_t(g.formatMarker));
        if (g.formatMarker < -1) PutU32(out, uint32_t(g.namingMode));
    }
    PutU32(out, uint32_t(g.fieldCodes.size()));
    for (int32_t code : g.fieldCodes) PutU32(out, uint32_t(code));
    size_t numbers = 0, strings = 0;
    // The field code decides the storage: 1000 to 1999 is a number, 2000 to 2999 a string, and
    // other codes take no room in the rows. Codes {1000, 2000, 1001} give two numbers followed by
    // one string per row.
    for (int32_t code : g.fieldCodes) {
        numbers += code >= 1000 && code <= 1999;
        strings += code >= 2000 && code <= 2999;
    }
    PutU32(out, uint32_t(g.rows.size()));
    for (const DatabaseRowRecord& row : g.rows) {
        // Rows hold no counts of their own, so short ones are filled with 0 or empty text and
        // surplus values are left out.
        for (size_t i = 0; i < numbers; ++i) PutU32(out, uint32_t(i < row.numbers.size() ? row.numbers[i] : 0));
        for (size_t i = 0; i < strings; ++i) PutString(out, i < row.strings.size() ? row.strings[i] : std::string());
    }
}

bool Protected(const DatabaseWriteOptions& o) {
    return o.protection.form == ProtectedForm::kTwister || o.protection.form == ProtectedForm::kStepped;
}

} // namespace

Bytes WriteDatabaseDatFile(const Game_DataBase& db, const DatabaseWriteOptions& o) {
    Bytes body;
    body.push_back(o.format);
    PutU32(body, uint32_t(db.types.size()));
    for (const DatabaseRowGroup& g : db.types) PutGroup(body, g);
    body.push_back(o.closing);
    // The seed goes into a copy, which leaves the caller's settings as they were.
    ProtectionSettings p = o.protection;
    if (p.form == ProtectedForm::kTwister) {
        p.passedOver.resize(128, 0);
        p.passedOver[5] = uint8_t(o.seed);   // file byte 20
    } else if (p.form == ProtectedForm::kStepped) {
        if (p.passedOver.empty()) p.passedOver.resize(1, 0);
        p.passedOver[0] = uint8_t(o.seed);   // file byte 19
    }
    return WriteProtectedDataFile(DataFileKind::kTileSetData, body, p);
}

Bytes WriteDatabaseProjectFile(const Game_DataBase& db, const DatabaseWriteOptions& o) {
    Bytes out;
    PutU32(out, uint32_t(db.definitions.size()));
    for (const DatabaseTypeDefinition& d : db.definitions) {
        PutString(out, d.name);
        PutStrings(out, d.fieldNames);
        PutStrings(out, d.dataNames);
        PutString(out, d.extraText);
        // The short format ends each definition after its extra text.
        if (o.format == 0xC0) continue;
        PutU32(out, uint32_t(d.fieldFlags.size()));
        out.insert(out.end(), d.fieldFlags.begin(), d.fieldFlags.end());
        PutStrings(out, d.fieldTexts);
        PutU32(out, uint32_t(d.fieldTextLists.size()));
        for (const auto& list : d.fieldTextLists) PutStrings(out, list);
        PutU32(out, uint32_t(d.fieldNumberLists.size()));
        for (const auto& list : d.fieldNumberLists) {
            PutU32(out, uint32_t(list.size()));
            for (int32_t v : list) PutU32(out, uint32_t(v));
        }
        PutU32(out, uint32_t(d.fieldDefaults.size()));
        for (int32_t v : d.fieldDefaults) PutU32(out, uint32_t(v));
    }
    // Variant 2 seeds 0-255; variant 1 a signed byte, scrambled only when not 0.
    bool twister = o.protection.form == ProtectedForm::kTwister;
    // The seed widens differently by form: -1 becomes 255 for kTwister but 0xFFFFFFFF for
    // kStepped. This step comes last because it covers the whole file, the count included.
    if (Protected(o) && (twister || o.seed != 0))
        ScrambleProjectBytes(out.data(), out.size(), twister ? uint8_t(o.seed) : uint32_t(int32_t(o.seed)));
    return out;
}

// The ".project" file is attempted only after the ".dat" succeeds; a failure there leaves the new
// ".dat" on disk.
bool WriteDatabaseFiles(const std::string& basePath, const Game_DataBase& db, const DatabaseWriteOptions& o) {
    return WriteFileBytes(basePath + ".dat", WriteDatabaseDatFile(db, o)) &&
           WriteFileBytes(basePath + ".project", WriteDatabaseProjectFile(db, o));
}

} // namespace kivo_tools
