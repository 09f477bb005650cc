// Engine cipher, key provision and header scramble of archives.
#include "data/archive_cipher.h"
#include "data/aes_ctr.h"
#include "data/archive_format.h"
#include "data/archive_reader.h"
#include "data/crc32.h"
#include "data/key_deriver.h"
#include "data/key_store_name.h"
#include "data/text_encoding.h"
#include <array>
#include <cpuid.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <immintrin.h>
#include <map>
#include <vector>

namespace DuZiz {
namespace {

// Longer pass texts are cut to this many bytes, both for deriving keys and in the key store file.
constexpr size_t kPassMax = 255;
// Start value of the key store scramble; any fixed value does, files are
// only readable with the one they were written with.
constexpr unsigned kKeyStoreScrambleStart = 0x4B53;

// `keyBlock` is derived from `pass`, so the two must change together, as SetArchiveCipherVersion
// does. `cache` maps the full set of inputs to finished tables; its entries are not dropped when
// the version or pass changes.
struct CipherState {
    int version = 0;
    bool engineMode = false;
    std::string pass;
    bool hasPass = false;
    uint8_t keyBlock[kArchiveKeyBlockSize] = {};
    std::map<std::string, std::array<uint8_t, kArchiveCipherTablesSize>> cache;
};
CipherState& State() {
    static CipherState s = [] {
        CipherState made;
        BuildArchiveKeyBlock(nullptr, made.keyBlock);   // the built-in pass text's block until start-up sets one
        return made;
    }();
    return s;
}

bool g_wideAllowed = true;

// Null and an empty text both select the default pass text.
std::string PassOrDefault(const char* pass) {
    std::string p = pass && pass[0] ? pass : kArchiveDefaultPassString;
    if (p.size() > kPassMax) p.resize(kPassMax);
    return p;
}

void Keystream(const uint8_t key[16], const uint8_t counter[16], uint8_t* out, size_t size) {
    AesCtrContext context;
    InitAesCtr(context, key, counter);
    // Enciphering zeros yields the bare keystream, which is what the key block and the tables are
    // made of.
    std::memset(out, 0, size);
    AesCtrCrypt(context, out, size);
}

// `data` points at the byte for position `from`. Each of the three 256-byte tables is indexed by
// one byte of the position, lowest first: position 0x012345 uses t[0x45], t[256 + 0x23] and t[512
// + 0x01].
void XorBytes(uint8_t* data, const uint8_t* t, uint64_t from, uint64_t to) {
    for (uint64_t p = from; p < to; ++p)
        *data++ ^= uint8_t(t[p & 255] ^ t[256 + ((p >> 8) & 255)] ^ t[512 + ((p >> 16) & 255)]);
}

// `p` must be a multiple of 256. The two upper position bytes then stay the same over the whole
// block, so their part is worked out once.
void BlockMask(const uint8_t* t, uint64_t p, uint8_t mask[256]) {
    uint8_t high = uint8_t(t[256 + ((p >> 8) & 255)] ^ t[512 + ((p >> 16) & 255)]);
    for (int i = 0; i < 256; ++i) mask[i] = uint8_t(t[i] ^ high);
}

// The attribute allows AVX instructions in this function alone, so the caller must have checked
// HasAvx first.
__attribute__((target("avx"))) void XorBlocksWide(uint8_t* data, const uint8_t* t, uint64_t p, uint64_t blocks) {
    alignas(32) uint8_t mask[256];
    for (; blocks; --blocks, p += 256, data += 256) {
        BlockMask(t, p, mask);
        for (int i = 0; i < 256; i += 32) {
            // Plain AVX has no 256-bit integer XOR, hence the float form; it works on bits and
            // changes no values as numbers. The data may be unaligned, while the mask is aligned
            // for the stricter load.
            __m256 d = _mm256_loadu_ps(reinterpret_cast<const float*>(data + i));
            __m256 m = _mm256_load_ps(reinterpret_cast<const float*>(mask + i));
            _mm256_storeu_ps(reinterpret_cast<float*>(data + i), _mm256_xor_ps(d, m));
        }
    }
    // Clears the upper register halves, so that SSE code run afterwards is not slowed down.
    _mm256_zeroupper();
}

void XorBlocksNarrow(uint8_t* data, const uint8_t* t, uint64_t p, uint64_t blocks) {
    uint8_t mask[256];
    for (; blocks; --blocks, p += 256, data += 256) {
        BlockMask(t, p, mask);
        for (int i = 0; i < 256; i += 4) {
            uint32_t d, m;
            // Copying through memcpy avoids unaligned access and aliasing trouble, whatever
            // address `data` has.
            std::memcpy(&d, data + i, 4);
            std::memcpy(&m, mask + i, 4);
            d ^= m;
            std::memcpy(data + i, &d, 4);
        }
    }
}

uint32_t Crc32Parts(std::initializer_list<std::pair<const void*, size_t>> parts) {
    std::vector<uint8_t> all;
    // The parts are joined without separators, so their order and lengths are part of the derived
    // keys.
    for (auto& [p, n] : parts) all.insert(all.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    return Crc32Buffer(all.data(), all.size());
}

// The reader's hook: the header copy is unscrambled and the archive's
// tables put in force on the way in, scrambled again on the way out.
bool HookEnter(uint8_t header[kArchiveHeaderSize], uint8_t tables[kArchiveCipherTableBytes]) {
    CipherState& s = State();
    // Has to come first: the parameters read from byte 49 on are the last 15 of the 64 header
    // bytes and are scrambled too. This happens even when the version is then refused.
    if (header[0] == 127) ScrambleArchiveHeader(header, -1, 1, nullptr);
    if (!IsEngineCipherVersion(s.version)) return false;
    SetupArchiveCipher(1, s.version, header + 49, s.hasPass ? s.pass.c_str() : nullptr, nullptr, 0, 0, s.keyBlock,
                       tables);
    return true;
}
void HookLeave(uint8_t header[kArchiveHeaderSize]) { ScrambleArchiveHeader(header, 1, 1, nullptr); }
void HookXor(uint8_t* data, size_t length, uint64_t keyPosition, const uint8_t tables[kArchiveCipherTableBytes]) {
    // Here `data` already points at the byte for `keyPosition`, hence the final true.
    ArchiveCipherXor(data, tables, keyPosition, keyPosition + length, true);
}
static_assert(kArchiveCipherTableBytes == kArchiveCipherTablesSize);
const ArchiveCipherHook kEngineCipherHook = {HookEnter, HookLeave, HookXor};

// No separator is added after `folder` here.
std::wstring KeyStorePath(const std::wstring& folder) {
    return folder + Utf8ToWide(kKeyStoreFolder) + Utf8ToWide(kKeyStoreFileName);
}

void ScrambleKeyStore(uint8_t* image) {
    unsigned state = kKeyStoreScrambleStart;
    // Leaves out the last byte, so the marker can be checked before unscrambling. Running it twice
    // restores the image.
    for (size_t i = 0; i + 1 < kKeyStoreFileSize; ++i) {
        state = state * 214013u + 2531011u;
        image[i] ^= uint8_t(state >> 16);
    }
}

} // namespace

bool IsEngineCipherVersion(int version) { return (version >= 331 && version <= 999) || version >= 1010; }

// Copies the pass text, so the caller's string need not outlive the call. A null holder and a
// holder of null both mean no pass. For versions outside the engine's ranges the hook is removed.
void SetArchiveCipherVersion(int version, const char* const* passHolder) {
    CipherState& s = State();
    s.version = version;
    s.engineMode = IsEngineCipherVersion(version);
    s.hasPass = passHolder && *passHolder;
    s.pass = s.hasPass ? std::string(*passHolder) : std::string();
    BuildArchiveKeyBlock(s.hasPass ? s.pass.c_str() : nullptr, s.keyBlock);
    SetArchiveCipherHook(s.engineMode ? &kEngineCipherHook : nullptr);
}

int GetArchiveCipherVersion() { return State().version; }
bool GetEngineCipherMode() { return State().engineMode; }
// The pointer lasts until the next SetArchiveCipherVersion, which replaces the string.
const char* GetArchivePass() { return State().hasPass ? State().pass.c_str() : nullptr; }
const uint8_t* GetArchiveKeyBlock() { return State().keyBlock; }

void AllowWideArchiveXor(bool allowed) { g_wideAllowed = allowed; }

int HasAvx() {
    static int known = -1;
    if (known >= 0) return known;
    unsigned a = 0, b = 0, c = 0, d = 0;
    known = 0;
    // AVX registers are usable only when the system saves them on a task
    // switch: OSXSAVE set and XCR0 holding both the SSE and the AVX state.
    if (__get_cpuid(1, &a, &b, &c, &d) && (c & (1u << 27)) && (c & (1u << 28))) {
        unsigned lo, hi;
        // Reads XCR0 (XGETBV with ECX 0). The instruction faults unless OSXSAVE is set, so the
        // test above must come first. A low half of 7 passes; 3 has no AVX state and fails.
        __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(lo), "=d"(hi) : "c"(0));
        known = (lo & 6) == 6 ? 1 : 0;
    }
    return known;
}

// XORs positions `start` up to but not including `end`. Without `dataAtStart`, `data` stands for
// position 0 and the offset is added. From 300 to 1000 it does 212 single bytes up to 512, one
// block up to 768, then 232 single bytes.
void ArchiveCipherXor(uint8_t* data, const uint8_t tables[kArchiveCipherTablesSize], uint64_t start, uint64_t end,
                      bool dataAtStart) {
    if (!data || !tables || end <= start) return;
    uint8_t* p = dataAtStart ? data : data + start;
    uint64_t pos = start;
    if (end - start >= 256) {
        // The outer mask turns 256 into 0 when the start is already aligned. The head is at most
        // 255 bytes, so it cannot pass the end of a range of 256 or more.
        uint64_t head = (256 - (pos & 255)) & 255;
        XorBytes(p, tables, pos, pos + head);
        p += head;
        pos += head;
        uint64_t blocks = (end - pos) / 256;
        if (g_wideAllowed && HasAvx()) XorBlocksWide(p, tables, pos, blocks);
        else XorBlocksNarrow(p, tables, pos, blocks);
        p += blocks * 256;
        pos += blocks * 256;
    }
    XorBytes(p, tables, pos, end);
}

void BuildArchiveKeyBlock(const char* pass, uint8_t block[kArchiveKeyBlockSize]) {
    std::string p = PassOrDefault(pass);
    uint8_t key[16], counter[16];
    // Eight checksums that differ in the lane number give 32 bytes: lanes 0-3 form the key and 4-7
    // the counter.
    for (uint32_t lane = 0; lane < 8; ++lane) {
        uint32_t v = Crc32Parts({{"KB", 2}, {&lane, 4}, {p.data(), p.size()}});
        StoreLe32(lane < 4 ? key + 4 * lane : counter + 4 * (lane - 4), v);
    }
    Keystream(key, counter, block, kArchiveKeyBlockSize);
}

void BuildArchiveCipherTables(const uint8_t parameters[15], int version, const char* pass,
                              const uint8_t keyBlock[kArchiveKeyBlockSize], uint8_t tables[kArchiveCipherTablesSize]) {
    std::string p = PassOrDefault(pass);
    uint8_t zero[kArchiveKeyBlockSize] = {};
    const uint8_t* kb = keyBlock ? keyBlock : zero;
    uint8_t key[16], counter[16];
    int32_t v = version;
    for (uint32_t lane = 0; lane < 8; ++lane) {
        // Any change to the order or width of these fields gives other tables, and existing
        // archives would no longer decipher.
        uint32_t c = Crc32Parts({{&lane, 4}, {parameters, 15}, {&v, 4}, {p.data(), p.size()}, {kb, kArchiveKeyBlockSize}});
        StoreLe32(lane < 4 ? key + 4 * lane : counter + 4 * (lane - 4), c);
    }
    Keystream(key, counter, tables, kArchiveCipherTablesSize);
}

// Mode 0 builds the tables and applies them to `data`; any other mode leaves the data alone and
// fetches the tables through the cache. For a version that is not the engine's it returns true
// with `tablesOut` untouched, so the result does not tell whether tables were written.
bool SetupArchiveCipher(int mode, int version, const uint8_t parameters[15], const char* pass, uint8_t* data,
                        uint64_t start, uint64_t end, const uint8_t* keyBlock, uint8_t* tablesOut) {
    if (!IsEngineCipherVersion(version) || !parameters) return true;
    CipherState& s = State();
    uint8_t zero[kArchiveKeyBlockSize] = {};
    const uint8_t* kb = keyBlock ? keyBlock : zero;
    if (mode == 0) {
        uint8_t tables[kArchiveCipherTablesSize];
        BuildArchiveCipherTables(parameters, version, pass, kb, tables);
        ArchiveCipherXor(data, tables, start, end, false);
        if (tablesOut) std::memcpy(tablesOut, tables, sizeof tables);
        return true;
    }
    // Holds every input of the tables, the fields of fixed length first and the pass last, so two
    // different sets of inputs cannot share an entry.
    std::string id(reinterpret_cast<const char*>(parameters), 15);
    id.append(reinterpret_cast<const char*>(&version), 4);
    id.append(reinterpret_cast<const char*>(kb), kArchiveKeyBlockSize);
    id += PassOrDefault(pass);
    auto found = s.cache.find(id);
    if (found == s.cache.end()) {
        std::array<uint8_t, kArchiveCipherTablesSize> t;
        BuildArchiveCipherTables(parameters, version, pass, kb, t.data());
        found = s.cache.emplace(id, t).first;
    }
    if (tablesOut) std::memcpy(tablesOut, found->second.data(), kArchiveCipherTablesSize);
    return true;
}

// Mode 1 scrambles and -1 undoes it; a header already in the wanted form is left as it is. Bytes
// 56 and 63 give the seed and are stored under fixed masks, so the way back can recover it: values
// 3 and 2 give seed 169 and are stored as 0x92 and 0x53. Bytes 8-15 stay readable. Both ways need
// the same `rand` sequence, and the program's own is reseeded.
void ScrambleArchiveHeader(uint8_t h[64], int mode, int gate, int* stateOut) {
    if (gate <= 0 || !h) return;
    uint8_t keep[8];
    std::memcpy(keep, h + 8, 8);
    if (mode == 1) {
        if (h[0] == 127) return;
        uint8_t c = h[63], d = h[56];
        std::srand(unsigned(c) * d + 163);
        h[0] = 127;
        // Draws a number for the bytes put back afterwards too; skipping them would shift the
        // numbers for the bytes that follow.
        for (int i = 1; i < 64; ++i) h[i] ^= uint8_t(std::rand() % 256);
        h[56] = uint8_t(d ^ 0x91);
        h[63] = uint8_t(c ^ 0x51);
        std::memcpy(h + 8, keep, 8);
        if (stateOut) *stateOut = gate;
    } else if (mode == -1) {
        if (h[0] == 'D' || h[0] == 'b') return;
        uint8_t c = uint8_t(h[63] ^ 0x51), d = uint8_t(h[56] ^ 0x91);
        std::srand(unsigned(c) * d + 163);
        // The first byte is not recovered but set, so a header that began with D comes back with
        // b.
        h[0] = 'b';
        for (int i = 1; i < 64; ++i) h[i] ^= uint8_t(std::rand() % 256);
        std::memcpy(h + 8, keep, 8);
        h[63] = c;
        h[56] = d;
        if (stateOut) *stateOut = 0;
    }
}

// Mode 1 writes the text and returns a status text; modes 0 and 10 read it back. When reading, an
// empty result can mean a missing or malformed file as well as an empty text.
std::string AccessKeyStoreFile(const std::wstring& folder, int mode, const std::string& text) {
    std::wstring path = KeyStorePath(folder);
    std::vector<uint8_t> image(kKeyStoreFileSize, 0);
    if (mode == 1) {
        // Layout: text length (32-bit), the text, zeros, the marker last.
        size_t n = text.size() < kPassMax ? text.size() : kPassMax;
        StoreLe32(image.data(), uint32_t(n));
        std::memcpy(image.data() + 4, text.data(), n);
        ScrambleKeyStore(image.data());
        image.back() = kKeyStoreMarker;
        FILE* f = _wfopen(path.c_str(), L"wb");
        if (!f) return "FILE CAN'T OPEN.";
        bool ok = std::fwrite(image.data(), 1, image.size(), f) == image.size();
        // The close comes first in the expression, so it happens even after a failed write, and a
        // failure to flush counts as well.
        ok = std::fclose(f) == 0 && ok;
        return ok ? "OK" : "FILE CAN'T OPEN.";
    }
    if (mode != 0 && mode != 10) return "";
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f) return "";
    size_t got = std::fread(image.data(), 1, image.size(), f);
    // One more read tells a longer file from one of exactly the right size.
    bool longer = std::fgetc(f) != EOF;
    std::fclose(f);
    if (got != kKeyStoreFileSize || longer || image.back() != kKeyStoreMarker) return "";
    ScrambleKeyStore(image.data());
    uint32_t n = LoadLe32(image.data());
    // Checked before the length is used, so a damaged file cannot make the copy run on past the
    // longest text.
    if (n > kPassMax) return "";
    return std::string(reinterpret_cast<const char*>(image.data() + 4), n);
}

std::string GetArchivePassString(const std::wstring& programFolder, int mode) {
    if (mode == -1) return "";
    return AccessKeyStoreFile(programFolder, 0, "");
}

void DeriveImageCipherKey(const uint8_t P[15], int version, const char* pass, uint8_t key[16], uint8_t counter[16]) {
    std::string p = PassOrDefault(pass);
    uint32_t c = Crc32Buffer(p.data(), p.size());
    uint8_t four[4];
    // The two generations take different parameter bytes.
    static const int kPick331[4] = {1, 5, 9, 13}, kPick1010[4] = {2, 6, 10, 14};
    const int* pick = version == 331 ? kPick331 : kPick1010;
    // Byte i of the checksum, lowest first, is mixed into the i-th parameter picked: with checksum
    // 0x11223344 the first one is XORed with 0x44.
    for (int i = 0; i < 4; ++i) four[i] = uint8_t(P[pick[i]] ^ (c >> (8 * i)));
    KeyDeriver deriver;
    InitKeyDeriver(deriver);
    DeriveKeyAndIv(deriver, four, key, counter);
}

size_t ArchiveImageRoom(const uint8_t kb[kArchiveKeyBlockSize]) {
    // Gives 1024 to 4095, fixed by the first two bytes of the block: 0x34 and 0x12 make 4660,
    // which leaves 1588, so the result is 2612.
    return 1024 + (size_t(kb[0]) | size_t(kb[1]) << 8) % 3072;
}

} // namespace DuZiz
