/*
 * Builds the settings file, with absolute file offsets inside a body that is wrapped only
 * afterwards. BodyStart supplies the distance from the file's start to the body for the chosen
 * form, and each offset adds it. The same protection settings must therefore serve both the layout
 * and the wrapping.
 */
#include "writers/game_dat_writer.h"

namespace kivo_tools {
namespace {
size_t BodyStart(const ProtectionSettings& p) {
    switch (p.form) {
    case ProtectedForm::kTwister: return kTwisterBodyStart;
    case ProtectedForm::kStepped: return 19 + p.passedOver.size();
    default: return 10;
    }
}

void PutString(Bytes& out, const std::string& s) {
    PutU32(out, uint32_t(s.size() + 1));
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
}

void PatchU32(Bytes& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}
} // namespace

GameDatContents GameDatContents::Defaults(const std::string& title) {
    GameDatContents c;
    c.bytes.assign(35, 0);
    // Pairs of index and value; bytes not named here stay 0 unless the loop below sets them.
    const uint8_t set[][2] = {{0, 32}, {1, 8}, {2, 8}, {3, 0}, {4, 60}, {5, 1}, {7, 3}, {11, 6}, {12, 6},
                              {15, 4}, {16, 4}, {17, 1}, {19, 1}, {21, 1}, {32, 1}, {33, 1}};
    for (auto& s : set) c.bytes[s[0]] = s[1];
    for (int i = 22; i <= 31; ++i) c.bytes[i] = 1;
    c.strings.assign(14, std::string());
    c.strings[0] = title;
    c.strings[1] = "0000-0000";
    c.strings[2] = "ABCDEFGHIJKL";
    c.shorts.assign(23, 0);
    // Gives pairs of doubling values: entries 1 and 2 are 1, entries 3 and 4 are 2, up to 64 for
    // entries 13 and 14.
    for (int i = 1; i <= 14; ++i) c.shorts[i] = int16_t(1 << ((i + 1) / 2 - 1));
    c.shorts[15] = 340;
    c.shorts[16] = 640;
    c.shorts[17] = 480;
    c.shorts[18] = 100;
    c.shorts[22] = 1000;
    return c;
}

Bytes WriteGameDat(const GameDatContents& c, const ProtectionSettings& protection) {
    const size_t base = BodyStart(protection);
    const std::string gathered = c.strings.size() > 2 ? c.strings[2] : std::string();
    Bytes body;
    PutU32(body, uint32_t(c.bytes.size()));
    body.insert(body.end(), c.bytes.begin(), c.bytes.end());
    PutU32(body, uint32_t(c.strings.size()));
    // String 2 leaves an empty string in its place to keep the numbering; its characters go into
    // the pool below.
    for (size_t i = 0; i < c.strings.size(); ++i) PutString(body, i == 2 ? std::string() : c.strings[i]);
    size_t trailerAt = body.size();
    PutU32(body, 0);                                   // trailer offset, patched below
    PutU32(body, uint32_t(gathered.size()));
    PutU32(body, uint32_t(c.shorts.size()));
    for (int16_t v : c.shorts) PutU16(body, uint16_t(v));
    size_t tablesAt = body.size();
    PutU32(body, 0);                                   // offset A
    PutU32(body, 0);                                   // offset B
    // The gathered characters stand in a pool; A[j] + B[j] points at each.
    size_t poolAt = body.size();
    body.insert(body.end(), gathered.begin(), gathered.end());
    size_t aAt = body.size();
    for (size_t j = 0; j < gathered.size(); ++j) PutU16(body, uint16_t(j * 3 + 1));
    size_t bAt = body.size();
    // B holds what A lacks of the character's file offset. With base 10, pool at 200 and j = 2, A
    // is 7 and B is 205, which add up to 212. Entries are 16 bits wide, so the offsets must be
    // small enough to fit.
    for (size_t j = 0; j < gathered.size(); ++j) PutU16(body, uint16_t(base + poolAt + j - (j * 3 + 1)));
    size_t trailer = body.size();
    body.push_back(c.trailer);
    // The offsets are known only now that everything is laid out; patching keeps the size, so the
    // positions measured above still hold.
    PatchU32(body, trailerAt, uint32_t(base + trailer));
    PatchU32(body, tablesAt, uint32_t(base + aAt));
    PatchU32(body, tablesAt + 4, uint32_t(base + bAt));
    return WriteProtectedDataFile(DataFileKind::kGameDat, body, protection);
}

} // namespace kivo_tools
