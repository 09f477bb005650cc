// Code-page tables filled from the platform's MultiByteToWideChar.
#include "core/code_page_table.h"
#include "core/win_api.h"
#include <cstring>
#include <thread>

namespace DuZiz {
namespace {

CodePageTable g_cp932, g_cp936, g_cp949, g_cp950, g_cp1252, g_iso885915;

CodePageTable* TableSlot(int format) {
    switch (format) {
    case 932: return &g_cp932;
    case 936: return &g_cp936;
    case 949: return &g_cp949;
    case 950: return &g_cp950;
    case 1252: return &g_cp1252;
    case 32764: return &g_iso885915;
    default: return nullptr;
    }
}

// Asks the platform for the UTF-16 form of one character. Returns the call's
// result and the first unit produced.
int AskPlatform(unsigned codePage, uint32_t code, uint16_t& unit) {
    char bytes[3];
    if (code < 256) {
        bytes[0] = char(code);
        bytes[1] = 0;
    } else {
        bytes[0] = char(code >> 8);
        bytes[1] = char(code & 0xFF);
        bytes[2] = 0;
    }
    wchar_t out[8] = {};
    if (!WinApi.MultiByteToWideChar) return 0;
    int r = WinApi.MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, -1, out, 8);
    unit = uint16_t(out[0]);
    return r;
}

void Accept(CodePageTable& t, uint32_t code, uint16_t unit) {
    t.forward[code] = unit;
    t.reverse[unit] = uint16_t(code);
}

} // namespace

void FillCodePageTable(CodePageTable& t, int format) {
    if (t.ready.load(std::memory_order_acquire)) return;
    if (t.claimed.exchange(1, std::memory_order_acq_rel) != 0) {
        // Another thread fills it: its first use waits for the whole table.
        while (!t.ready.load(std::memory_order_acquire)) std::this_thread::yield();
        return;
    }
    EnsureWindowsApi();
    std::memset(t.forward, 0, sizeof t.forward);
    std::memset(t.reverse, 0, sizeof t.reverse);
    uint16_t unit = 0;
    switch (format) {
    case 932:
        // Only lead bytes start two-byte characters; any answer is taken.
        for (uint32_t c = 0; c < 65536; ++c) {
            if (c >= 256) {
                uint32_t lead = c >> 8;
                if (!((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC))) continue;
            }
            if (AskPlatform(932, c, unit) != 0) Accept(t, c, unit);
        }
        break;
    case 936:
    case 949:
    case 950:
        // Exactly one unit and the terminator: a pair of two single-byte
        // characters would give three.
        for (uint32_t c = 0; c < 65536; ++c) {
            if (c >= 256 && (c & 0xFF) == 0) continue;
            if (AskPlatform(unsigned(format), c, unit) == 2) Accept(t, c, unit);
        }
        break;
    case 1252:
    case 32764:
        for (uint32_t c = 0; c < 256; ++c)
            if (AskPlatform(1252, c, unit) != 0) Accept(t, c, unit);
        if (format == 32764) {
            // ISO-8859-15 differs from the Western code page in eight places;
            // the replaced Latin-1 characters keep their reverse entries.
            static const uint16_t kSwaps[8][2] = {
                {0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
                {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178}};
            for (const auto& s : kSwaps) Accept(t, s[0], s[1]);
        }
        break;
    default:
        break;
    }
    t.ready.store(1, std::memory_order_release);
}

namespace {
void BuildIfNeeded(CodePageTable& t, int format) {
    if (!t.ready.load(std::memory_order_acquire)) FillCodePageTable(t, format);
}
} // namespace

void BuildCp932Table() { BuildIfNeeded(g_cp932, 932); }
void BuildCp936Table() { BuildIfNeeded(g_cp936, 936); }
void BuildCp949Table() { BuildIfNeeded(g_cp949, 949); }
void BuildCp950Table() { BuildIfNeeded(g_cp950, 950); }
void BuildCp1252Table() { BuildIfNeeded(g_cp1252, 1252); }
void BuildIso885915Table() { BuildIfNeeded(g_iso885915, 32764); }

const CodePageTable* GetCodePageTable(int format) {
    CodePageTable* t = TableSlot(format);
    if (t) BuildIfNeeded(*t, format);
    return t;
}

bool IsCodePageTableReady(int format) {
    CodePageTable* t = TableSlot(format);
    return t && t->ready.load(std::memory_order_acquire);
}

} // namespace DuZiz
