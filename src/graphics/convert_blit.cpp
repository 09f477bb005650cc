// The conversion blit: special cases, fast paths, general path.
#include "graphics/convert_blit.h"
#include <cstring>
#include "core/base_functions.h"
#include "core/half_float.h"

namespace DuZiz {

namespace {

// ---------------------------------------------------------------------------
// Call set-up shared by every layer.

struct Blit {
    // The left, top, width and height of the source rectangle serve the alpha image too, and its
    // top-left pixel lands on dstX, dstY. Nothing here is clipped, so the caller must make sure
    // that the rectangle fits all the images.
    uint8_t* dst;
    int dstPitch;
    const uint8_t* src;
    int srcPitch;
    const uint8_t* alpha;
    int alphaPitch;
    ColorFormat d, s, a;     // private copies; `a` is zero without an alpha image
    int left, top, width, height;
    int dstX, dstY;
    // Set only when no other source of alpha applies, so it can be false although the caller asked
    // for a key. The key colour itself is 0x00RRGGBB.
    bool key;
    uint32_t keyColor;
    // 0 cuts off the low bits, 1 is an ordered 4x4 dither, 2 carries the dropped bits over to the
    // next pixels. It matters only where a channel gets narrower.
    int rounding;
    bool alphaOnly, redAsAlpha, paletteRemap;
    // alphaImage says that one was passed in; alphaFromImage says it is really used, which needs a
    // destination with alpha and a source without.
    bool alphaImage, alphaFromImage;

    // The row number is widened before multiplying, so large images do not overflow an int.
    const uint8_t* SrcRow(int j) const { return src + ptrdiff_t(top + j) * srcPitch; }
    uint8_t* DstRow(int j) const { return dst + ptrdiff_t(dstY + j) * dstPitch; }
    const uint8_t* AlphaRow(int j) const { return alpha + ptrdiff_t(top + j) * alphaPitch; }
};

// A channel count of 0 marks a format described by masks or a palette; any other count marks
// separate channels stored one after another.
bool IsChannelFormat(const ColorFormat& f) { return f.channelCount != 0; }
bool IsInt16Channels(const ColorFormat& f) { return f.channelCount != 0 && !f.floatFlag && f.channelBits == 16; }
bool IsFloatChannels(const ColorFormat& f) { return f.channelCount != 0 && f.floatFlag; }
// Palette entries are stored blue, green, red, fourth byte, and come out as one value with blue
// lowest: bytes 0x10, 0x20, 0x30, 0 give 0x00302010. The index is masked so that no value can
// leave the table.
uint32_t EntryValue(const ColorFormat& f, uint32_t index) {
    const uint8_t* e = f.palette[index & 255];
    return uint32_t(e[0]) | uint32_t(e[1]) << 8 | uint32_t(e[2]) << 16 | uint32_t(e[3]) << 24;
}

// ---------------------------------------------------------------------------
// Pixel access by size; unaligned rows are allowed.

struct Px8 {
    static constexpr int kBytes = 1;
    static uint32_t Get(const uint8_t* p) { return *p; }
    static void Put(uint8_t* p, uint32_t v) { *p = uint8_t(v); }
};
struct Px16 {
    static constexpr int kBytes = 2;
    static uint32_t Get(const uint8_t* p) { uint16_t v; std::memcpy(&v, p, 2); return v; }
    static void Put(uint8_t* p, uint32_t v) { uint16_t w = uint16_t(v); std::memcpy(p, &w, 2); }
};
// Works byte by byte so that the last pixel of a row never touches the byte behind it, as a 4-byte
// access would.
struct Px24 {
    static constexpr int kBytes = 3;
    static uint32_t Get(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16; }
    static void Put(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); }
};
struct Px32 {
    static constexpr int kBytes = 4;
    static uint32_t Get(const uint8_t* p) { uint32_t v; std::memcpy(&v, p, 4); return v; }
    static void Put(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
};

// Any size other than 1, 2 or 3 is treated as 4 bytes, so callers must pass a size that their
// pixels really have.
uint32_t GetBySize(int bytes, const uint8_t* p) {
    switch (bytes) {
    case 1: return Px8::Get(p);
    case 2: return Px16::Get(p);
    case 3: return Px24::Get(p);
    default: return Px32::Get(p);
    }
}
void PutBySize(int bytes, uint8_t* p, uint32_t v) {
    switch (bytes) {
    case 1: Px8::Put(p, v); break;
    case 2: Px16::Put(p, v); break;
    case 3: Px24::Put(p, v); break;
    default: Px32::Put(p, v); break;
    }
}

// The one loop of every fast path: read, convert, write.
template <class Rd, class Wr, class Cv>
void RunRows(const Blit& b, const Cv& cv) {
    // Reader and writer each bring their own pixel size, so the two sides step independently. The
    // converter runs once per pixel and sees only the pixel's value, never its position, which is
    // why dithering cannot go through here.
    for (int j = 0; j < b.height; ++j) {
        const uint8_t* s = b.SrcRow(j) + ptrdiff_t(b.left) * Rd::kBytes;
        uint8_t* d = b.DstRow(j) + ptrdiff_t(b.dstX) * Wr::kBytes;
        for (int i = 0; i < b.width; ++i) Wr::Put(d + i * Wr::kBytes, cv(Rd::Get(s + i * Rd::kBytes)));
    }
}

// ---------------------------------------------------------------------------
// Fast paths. Channel helpers: a value read from each named layout and a
// value built for it, each written once.

inline uint32_t SwapRB(uint32_t v) { return (v & 0xFF00FF00u) | (v >> 16 & 0xFF) | (v & 0xFF) << 16; }
// Keeps the top bits of each channel: 0x00FF8040 gives red 31, green 32, blue 8, packed as 0xFC08.
// The top byte is ignored.
inline uint32_t Xrgb8To565(uint32_t v) { return (v >> 19 & 31) << 11 | (v >> 10 & 63) << 5 | (v >> 3 & 31); }
inline uint32_t Xrgb8To555(uint32_t v) { return (v >> 19 & 31) << 10 | (v >> 11 & 31) << 5 | (v >> 3 & 31); }
// The low bits are left 0, so a full red of 31 becomes 0xF8. The general path scales exactly and
// gives 0xFF for it, so moving a pair of formats from one path to the other changes the image.
inline uint32_t R565ToXrgb8(uint32_t v) { return (v >> 11 & 31) << 19 | (v >> 5 & 63) << 10 | (v & 31) << 3; }
inline uint32_t R565To555(uint32_t v) { return (v >> 11 & 31) << 10 | (v >> 6 & 31) << 5 | (v & 31); }
inline uint32_t R555ToXrgb8(uint32_t v) { return (v >> 10 & 31) << 19 | (v >> 5 & 31) << 11 | (v & 31) << 3; }
// Each 5-bit channel loses its lowest bit, and the alpha nibble is set to full.
inline uint32_t R555To4444(uint32_t v) { return 0xF000u | (v >> 11 & 15) << 8 | (v >> 6 & 15) << 4 | (v >> 1 & 15); }
inline uint32_t R5551XTo555(uint32_t v) { return v >> 1 & 0x7FFF; }

// Each converter takes the Blit in its constructor, even though these have no use for it, so that
// Fast and FastPalette can build any converter the same way.
#define FAST_CV(name, expr)                                      \
    struct name {                                                \
        explicit name(const Blit&) {}                            \
        uint32_t operator()(uint32_t v) const { return expr; }   \
    };

// In Cv555To565 the sixth green bit repeats the lowest of the five: 31 becomes 31 x 2 + 1 = 63, so
// full green stays full, while 16 becomes 32. CvByteTo4 and CvTwoTo4 also fill the top byte from
// the source, so alpha follows the data there.
FAST_CV(CvCopy, v)
FAST_CV(CvByteTo2, v * 0x101u)
FAST_CV(CvByteTo4, v * 0x01010101u)
FAST_CV(CvTwoTo4, v | v << 16)
FAST_CV(CvXrgbTo565, Xrgb8To565(v))
FAST_CV(CvXrgbTo555, Xrgb8To555(v))
FAST_CV(CvXbgrTo565, Xrgb8To565(SwapRB(v)))
FAST_CV(CvXbgrTo555, Xrgb8To555(SwapRB(v)))
FAST_CV(CvXbgrTo555Top, Xrgb8To555(SwapRB(v)) | 0x8000u)
FAST_CV(CvOpaque, v | 0xFF000000u)
FAST_CV(CvSwapOpaque, SwapRB(v) | 0xFF000000u)
FAST_CV(CvSwap, SwapRB(v))
FAST_CV(CvA1555ToAbgr, SwapRB(R555ToXrgb8(v)) | (v & 0x8000u ? 0xFF000000u : 0u))
FAST_CV(Cv565ToXrgb, R565ToXrgb8(v))
FAST_CV(Cv565ToAbgr, SwapRB(R565ToXrgb8(v)) | 0xFF000000u)
FAST_CV(Cv565To555, R565To555(v))
FAST_CV(Cv565ToA555, R565To555(v) | 0x8000u)
FAST_CV(Cv5551XTo565, (v & 0xF800u) | (v & 0x7C0u) | (v >> 1 & 0x1F))
FAST_CV(Cv5551XToA555, v >> 1 | 0x8000u)
FAST_CV(Cv5551XTo4444, R555To4444(R5551XTo555(v)))
FAST_CV(Cv5551XToArgb, R555ToXrgb8(R5551XTo555(v)) | 0xFF000000u)
FAST_CV(Cv5551XToAbgr, SwapRB(R555ToXrgb8(R5551XTo555(v))) | 0xFF000000u)
FAST_CV(Cv555To565, (v >> 10 & 31) << 11 | ((v >> 5 & 31) * 2 + (v >> 5 & 1)) << 5 | (v & 31))
FAST_CV(Cv555ToA555, v | 0x8000u)
FAST_CV(Cv555To4444, R555To4444(v))
FAST_CV(Cv555ToArgb, R555ToXrgb8(v) | 0xFF000000u)
FAST_CV(Cv555ToAbgr, SwapRB(R555ToXrgb8(v)) | 0xFF000000u)
#undef FAST_CV

// A palette entry with the alpha of a format without alpha made full.
struct CvEntryArgb {
    // Decided once per blit. A source with an alpha width keeps the fourth byte of its entries;
    // otherwise the OR makes it 255.
    uint32_t fill;
    explicit CvEntryArgb(const Blit& b) : fill(b.s.alphaWidth ? 0u : 0xFF000000u) {}
    uint32_t operator()(uint32_t v) const { return v | fill; }
};
// The same rule for red and blue exchanged. SwapRB leaves the top byte in place, so stored alpha
// survives the swap.
struct CvEntryAbgr {
    uint32_t fill;
    explicit CvEntryAbgr(const Blit& b) : fill(b.s.alphaWidth ? 0u : 0xFF000000u) {}
    uint32_t operator()(uint32_t v) const { return SwapRB(v) | fill; }
};

// Key rows: Reduce turns the 0x00RRGGBB key into the value compared, Apply
// gives the destination value with alpha 0 on a match and full elsewhere.
template <uint32_t (*Colour)(uint32_t), uint32_t kFull, uint32_t kCompareMask>
struct KeyWhole {   // the source value itself (masked) equals the key
    // The key is used whole. The instances below compare all 32 bits, so the top byte counts as
    // well: it must be 0 in the key to match a 24-bit pixel, which always reads with a top byte of
    // 0.
    static uint32_t Reduce(uint32_t key) { return key; }
    static uint32_t Apply(uint32_t v, uint32_t k) { return Colour(v) | ((v & kCompareMask) == k ? 0u : kFull); }
};
// A B8G8R8 pixel reads with red in the low byte, so it is swapped into the key's 0x00RRGGBB order
// before the comparison.
template <uint32_t (*Colour)(uint32_t), uint32_t kFull>
struct KeySwapped {   // the source bytes reversed equal the key
    static uint32_t Reduce(uint32_t key) { return key; }
    static uint32_t Apply(uint32_t v, uint32_t k) { return Colour(v) | (SwapRB(v) == k ? 0u : kFull); }
};
// The key helpers must cut bits exactly as the matching colour helper does, or equal colours would
// not compare equal. Key 0xFF8040 gives 0xF800, 0x400 and 0x10 here, together 0xFC10, with bit 0
// left free for alpha.
inline uint32_t KeyTo5551(uint32_t k) { return (k >> 16 & 0xF8) << 8 | (k >> 8 & 0xF8) << 3 | (k >> 2 & 0x3E); }
inline uint32_t KeyTo555(uint32_t k) { return (k >> 16 & 0xF8) << 7 | (k >> 8 & 0xF8) << 2 | (k & 0xFF) >> 3; }
inline uint32_t KeyTo565(uint32_t k) { return (k >> 16 & 0xF8) << 8 | (k >> 8 & 0xFC) << 3 | (k & 0xFF) >> 3; }
// The top five green bits already sit where R5G5B5A1 wants them, so only the lowest green bit is
// dropped and blue moves up by one.
inline uint32_t Colour565To5551(uint32_t v) { return (v & 0xF800u) | (v & 0x7C0u) | (v & 0x1F) << 1; }
inline uint32_t Colour555To5551(uint32_t v) { return v << 1 & 0xFFFF; }
// Comparing in a reduced layout lets several colours match. Towards the 5-5-5 layouts two R5G6B5
// pixels with green 32 and 33 both count as the key, while Key565ToArgb compares all six green
// bits and tells them apart.
template <uint32_t (*Reduced)(uint32_t), uint32_t (*Compared)(uint32_t), uint32_t (*Colour)(uint32_t), uint32_t kFull>
struct KeyReduced {   // the source colour reduced to a 16-bit layout equals the reduced key
    static uint32_t Reduce(uint32_t key) { return Reduced(key); }
    static uint32_t Apply(uint32_t v, uint32_t k) { return Colour(v) | (Compared(v) == k ? 0u : kFull); }
};

// Plain functions with one common signature, because the key templates take their colour steps as
// function pointers.
inline uint32_t Ident(uint32_t v) { return v; }
inline uint32_t Low24(uint32_t v) { return v & 0xFFFFFF; }
inline uint32_t Swap24(uint32_t v) { return SwapRB(v) & 0xFFFFFF; }
inline uint32_t Xrgb555(uint32_t v) { return Xrgb8To555(v); }
inline uint32_t Swapped555(uint32_t v) { return Xrgb8To555(SwapRB(v)); }
inline uint32_t R565To555Fn(uint32_t v) { return R565To555(v); }
inline uint32_t R565ToXrgb(uint32_t v) { return R565ToXrgb8(v); }
inline uint32_t R565ToXbgr(uint32_t v) { return SwapRB(R565ToXrgb8(v)); }
// Clears bit 15, so whatever a file left in the unused bit can neither spoil the key comparison
// nor reach the output.
inline uint32_t R555Colour(uint32_t v) { return v & 0x7FFF; }
inline uint32_t R555ToXrgb(uint32_t v) { return R555ToXrgb8(v & 0x7FFF); }
inline uint32_t R555ToXbgr(uint32_t v) { return SwapRB(R555ToXrgb8(v & 0x7FFF)); }

// Adapts a key rule to the converter form used by RunRows. The key is reduced once here, not once
// per pixel.
template <class Row>
struct KeyCv {
    uint32_t k;
    explicit KeyCv(const Blit& b) : k(Row::Reduce(b.keyColor)) {}
    uint32_t operator()(uint32_t v) const { return Row::Apply(v, k); }
};

using KeyPaletteTo1555 = KeyCv<KeyWhole<Xrgb555, 0x8000u, 0xFFFFFFFFu>>;
using KeyPaletteToArgb = KeyCv<KeyWhole<Low24, 0xFF000000u, 0xFFFFFFFFu>>;
using KeyPaletteToAbgr = KeyCv<KeyWhole<Swap24, 0xFF000000u, 0xFFFFFFFFu>>;
using KeyRgb24To1555 = KeyCv<KeyWhole<Xrgb555, 0x8000u, 0xFFFFFFFFu>>;
using KeyRgb24ToArgb = KeyCv<KeyWhole<Ident, 0xFF000000u, 0xFFFFFFFFu>>;
using KeyRgb24ToAbgr = KeyCv<KeyWhole<Swap24, 0xFF000000u, 0xFFFFFFFFu>>;
using KeyBgr24To1555 = KeyCv<KeySwapped<Swapped555, 0x8000u>>;
using KeyBgr24ToArgb = KeyCv<KeySwapped<Swap24, 0xFF000000u>>;
using KeyBgr24ToAbgr = KeyCv<KeySwapped<Ident, 0xFF000000u>>;
using Key565To5551 = KeyCv<KeyReduced<KeyTo5551, Colour565To5551, Colour565To5551, 1u>>;
using Key565To1555 = KeyCv<KeyReduced<KeyTo555, R565To555Fn, R565To555Fn, 0x8000u>>;
using Key565ToArgb = KeyCv<KeyReduced<KeyTo565, Ident, R565ToXrgb, 0xFF000000u>>;
using Key565ToAbgr = KeyCv<KeyReduced<KeyTo565, Ident, R565ToXbgr, 0xFF000000u>>;
using Key555To5551 = KeyCv<KeyReduced<KeyTo5551, Colour555To5551, Colour555To5551, 1u>>;
using Key555ToArgb = KeyCv<KeyReduced<KeyTo555, R555Colour, R555ToXrgb, 0xFF000000u>>;
using Key555ToAbgr = KeyCv<KeyReduced<KeyTo555, R555Colour, R555ToXbgr, 0xFF000000u>>;
using KeyXrgbToAbgr = KeyCv<KeyReduced<Low24, Low24, Swap24, 0xFF000000u>>;

// Its address has the signature stored in kFastRows, so one function pointer stands for a reader,
// writer and converter together.
template <class Rd, class Wr, class Cv>
void Fast(const Blit& b) {
    RunRows<Rd, Wr>(b, Cv(b));
}

// A palette source: the converter applied once to each entry, then one
// lookup per pixel.
struct CvLut {
    // Points at the array on FastPalette's stack, which outlives the row loop. Indices come from
    // Px8 and so stay within 0 to 255.
    const uint32_t* table;
    uint32_t operator()(uint32_t v) const { return table[v]; }
};
template <class Wr, class Cv>
void FastPalette(const Blit& b) {
    Cv cv(b);
    uint32_t table[256];
    // All 256 entries are converted whatever the palette really uses, so any byte found in the
    // pixels has a valid result.
    for (int i = 0; i < 256; ++i) table[i] = cv(EntryValue(b.s, uint32_t(i)));
    RunRows<Px8, Wr>(b, CvLut{table});
}

// Layout classes: a side may match several (an A8R8G8B8 destination is
// also "32 bits with the colour masks of X8R8G8B8").
enum : uint32_t {
    // One bit per layout, so that a row of the table can name several destinations at once and a
    // format can answer to its exact name and to a looser one.
    kOne8 = 1u << 0, kTwo8 = 1u << 1, kPal = 1u << 2,
    kR5G6B5 = 1u << 3, kX1R5G5B5 = 1u << 4, kA1R5G5B5 = 1u << 5, kR5G5B5X1 = 1u << 6,
    kR5G5B5A1 = 1u << 7, kA4R4G4B4 = 1u << 8, kR8G8B8 = 1u << 9, kB8G8R8 = 1u << 10,
    kX8R8G8B8 = 1u << 11, kA8R8G8B8 = 1u << 12, kX8B8G8R8 = 1u << 13, kA8B8G8R8 = 1u << 14,
    kMasksXrgb32 = 1u << 15, kMasksXbgr32 = 1u << 16, kMasks555 = 1u << 17,
};

uint32_t Classify(const ColorFormat& f) {
    // Only the 8-bit formats of one or two channels have fast rows. Other channel formats get no
    // class at all and therefore match no row.
    if (f.channelCount == 1 && f.channelBits == 8 && !f.floatFlag) return kOne8;
    if (f.channelCount == 2 && f.channelBits == 8 && !f.floatFlag) return kTwo8;
    if (IsChannelFormat(f)) return 0;
    // The named layouts must agree in depth and all four masks, alpha included; this is what
    // separates X8R8G8B8 from A8R8G8B8.
    struct Named { uint32_t cls; int depth; uint32_t r, g, b, a; };
    static const Named kNamed[] = {
        {kR5G6B5, 16, 0xF800, 0x7E0, 0x1F, 0},         {kX1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0},
        {kA1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},  {kR5G5B5X1, 16, 0xF800, 0x7C0, 0x3E, 0},
        {kR5G5B5A1, 16, 0xF800, 0x7C0, 0x3E, 0x1},     {kA4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0xF000},
        {kR8G8B8, 24, 0xFF0000, 0xFF00, 0xFF, 0},      {kB8G8R8, 24, 0xFF, 0xFF00, 0xFF0000, 0},
        {kX8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0},    {kA8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
        {kX8B8G8R8, 32, 0xFF, 0xFF00, 0xFF0000, 0},    {kA8B8G8R8, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
    };
    uint32_t cls = f.colorBitDepth == 8 ? uint32_t(kPal) : 0u;
    for (const Named& n : kNamed)
        if (f.colorBitDepth == n.depth && f.redMask == n.r && f.greenMask == n.g && f.blueMask == n.b &&
            f.alphaMask == n.a)
            cls |= n.cls;
    // The loose classes leave the alpha mask out. A8R8G8B8 thus gets kA8R8G8B8 and kMasksXrgb32,
    // X8R8G8B8 gets kX8R8G8B8 and kMasksXrgb32.
    bool rgb = f.colorBitDepth == 32 && f.greenMask == 0xFF00;
    if (rgb && f.redMask == 0xFF0000 && f.blueMask == 0xFF) cls |= kMasksXrgb32;
    if (rgb && f.redMask == 0xFF && f.blueMask == 0xFF0000) cls |= kMasksXbgr32;
    if (f.colorBitDepth == 16 && f.redMask == 0x7C00 && f.greenMask == 0x3E0 && f.blueMask == 0x1F) cls |= kMasks555;
    return cls;
}

struct FastRow {
    uint32_t src, dst;   // the source class; any of the destination classes
    bool key;
    void (*run)(const Blit&);
};

// Searched from the top, and the first match wins. A pair without a row is not an error: it goes
// to RunGeneral, which may round differently, so adding or removing a row can change pixel values.
const FastRow kFastRows[] = {
    {kOne8, kOne8, false, &Fast<Px8, Px8, CvCopy>},
    {kOne8, kTwo8, false, &Fast<Px8, Px16, CvByteTo2>},
    {kOne8, kMasksXrgb32 | kMasksXbgr32, false, &Fast<Px8, Px32, CvByteTo4>},
    {kTwo8, kTwo8, false, &Fast<Px16, Px16, CvCopy>},
    {kTwo8, kMasksXrgb32 | kMasksXbgr32, false, &Fast<Px16, Px32, CvTwoTo4>},
    {kPal, kR5G6B5, false, &FastPalette<Px16, CvXrgbTo565>},
    {kPal, kX1R5G5B5, false, &FastPalette<Px16, CvXrgbTo555>},
    {kPal, kX8R8G8B8, false, &FastPalette<Px32, CvOpaque>},
    {kPal, kA8R8G8B8, false, &FastPalette<Px32, CvEntryArgb>},
    {kPal, kA8B8G8R8, false, &FastPalette<Px32, CvEntryAbgr>},
    {kA8R8G8B8, kA8B8G8R8, false, &Fast<Px32, Px32, CvSwap>},
    {kA8R8G8B8, kX8R8G8B8, false, &Fast<Px32, Px32, CvCopy>},
    {kA1R5G5B5, kA8B8G8R8, false, &Fast<Px16, Px32, CvA1555ToAbgr>},
    {kR5G6B5, kR8G8B8, false, &Fast<Px16, Px24, Cv565ToXrgb>},
    {kR5G6B5, kX8R8G8B8, false, &Fast<Px16, Px32, Cv565ToXrgb>},
    {kR5G6B5, kA8B8G8R8, false, &Fast<Px16, Px32, Cv565ToAbgr>},
    {kR5G6B5, kX1R5G5B5, false, &Fast<Px16, Px16, Cv565To555>},
    {kR5G6B5, kA1R5G5B5, false, &Fast<Px16, Px16, Cv565ToA555>},
    {kR5G5B5X1, kR5G6B5, false, &Fast<Px16, Px16, Cv5551XTo565>},
    {kR5G5B5X1, kX1R5G5B5 | kA1R5G5B5, false, &Fast<Px16, Px16, Cv5551XToA555>},
    {kR5G5B5X1, kA4R4G4B4, false, &Fast<Px16, Px16, Cv5551XTo4444>},
    {kR5G5B5X1, kA8R8G8B8, false, &Fast<Px16, Px32, Cv5551XToArgb>},
    {kR5G5B5X1, kA8B8G8R8, false, &Fast<Px16, Px32, Cv5551XToAbgr>},
    {kX1R5G5B5, kR5G6B5, false, &Fast<Px16, Px16, Cv555To565>},
    {kX1R5G5B5, kA1R5G5B5, false, &Fast<Px16, Px16, Cv555ToA555>},
    {kX1R5G5B5, kA4R4G4B4, false, &Fast<Px16, Px16, Cv555To4444>},
    {kX1R5G5B5, kA8R8G8B8, false, &Fast<Px16, Px32, Cv555ToArgb>},
    {kX1R5G5B5, kA8B8G8R8, false, &Fast<Px16, Px32, Cv555ToAbgr>},
    {kX8R8G8B8, kR5G6B5, false, &Fast<Px32, Px16, CvXrgbTo565>},
    {kX8R8G8B8, kX1R5G5B5, false, &Fast<Px32, Px16, CvXrgbTo555>},
    {kX8R8G8B8, kA8B8G8R8, false, &Fast<Px32, Px32, CvSwapOpaque>},
    {kX8B8G8R8, kX8R8G8B8 | kA8R8G8B8, false, &Fast<Px32, Px32, CvSwapOpaque>},
    {kX8B8G8R8, kR5G6B5, false, &Fast<Px32, Px16, CvXbgrTo565>},
    {kX8B8G8R8, kX1R5G5B5, false, &Fast<Px32, Px16, CvXbgrTo555>},
    {kR8G8B8, kR5G6B5, false, &Fast<Px24, Px16, CvXrgbTo565>},
    {kR8G8B8, kX1R5G5B5, false, &Fast<Px24, Px16, CvXrgbTo555>},
    {kR8G8B8, kMasksXrgb32, false, &Fast<Px24, Px32, CvOpaque>},
    {kR8G8B8, kMasksXbgr32, false, &Fast<Px24, Px32, CvSwapOpaque>},
    {kB8G8R8, kR5G6B5, false, &Fast<Px24, Px16, CvXbgrTo565>},
    {kB8G8R8, kMasks555, false, &Fast<Px24, Px16, CvXbgrTo555Top>},
    {kB8G8R8, kMasksXrgb32, false, &Fast<Px24, Px32, CvSwapOpaque>},
    {kB8G8R8, kMasksXbgr32, false, &Fast<Px24, Px32, CvOpaque>},

    {kPal, kA1R5G5B5, true, &FastPalette<Px16, KeyPaletteTo1555>},
    {kPal, kA8R8G8B8, true, &FastPalette<Px32, KeyPaletteToArgb>},
    {kPal, kA8B8G8R8, true, &FastPalette<Px32, KeyPaletteToAbgr>},
    {kR8G8B8, kA1R5G5B5, true, &Fast<Px24, Px16, KeyRgb24To1555>},
    {kR8G8B8, kA8R8G8B8, true, &Fast<Px24, Px32, KeyRgb24ToArgb>},
    {kR8G8B8, kA8B8G8R8, true, &Fast<Px24, Px32, KeyRgb24ToAbgr>},
    {kB8G8R8, kA1R5G5B5, true, &Fast<Px24, Px16, KeyBgr24To1555>},
    {kB8G8R8, kA8R8G8B8, true, &Fast<Px24, Px32, KeyBgr24ToArgb>},
    {kB8G8R8, kA8B8G8R8, true, &Fast<Px24, Px32, KeyBgr24ToAbgr>},
    {kR5G6B5, kR5G5B5A1, true, &Fast<Px16, Px16, Key565To5551>},
    {kR5G6B5, kA1R5G5B5, true, &Fast<Px16, Px16, Key565To1555>},
    {kR5G6B5, kA8R8G8B8, true, &Fast<Px16, Px32, Key565ToArgb>},
    {kR5G6B5, kA8B8G8R8, true, &Fast<Px16, Px32, Key565ToAbgr>},
    {kX1R5G5B5, kR5G5B5A1, true, &Fast<Px16, Px16, Key555To5551>},
    {kX1R5G5B5, kA8R8G8B8, true, &Fast<Px16, Px32, Key555ToArgb>},
    {kX1R5G5B5, kA8B8G8R8, true, &Fast<Px16, Px32, Key555ToAbgr>},
    {kX8R8G8B8, kA8B8G8R8, true, &Fast<Px32, Px32, KeyXrgbToAbgr>},
};

// The converters know nothing of rounding, alphaOnly, redAsAlpha or an alpha image, so the caller
// must rule these out first. The key flag has to agree as well, otherwise a keyed blit could take
// a row that ignores the key.
bool TryFastPath(const Blit& b) {
    uint32_t sc = Classify(b.s), dc = Classify(b.d);
    for (const FastRow& row : kFastRows)
        if (row.key == b.key && (sc & row.src) && (dc & row.dst)) {
            row.run(b);
            return true;
        }
    return false;
}

// ---------------------------------------------------------------------------
// The general path.

const uint8_t kDither[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};

// The Raw kinds and Palette yield one packed value per pixel, while the last three are read and
// written channel by channel.
enum class Access { Raw8, Raw16, Raw24, Raw32, Palette, Float32, Float16, Int16 };

// Channel formats are read and written in their own layout; everything
// else by its colour bit depth. A layout of another depth goes by 16-bit
// values, but never steps wider than its own pixels, so an odd layout
// cannot read or write past the rows the caller vouched for.
Access AccessFor(const ColorFormat& f, bool source) {
    // For a float format any channel size other than 16 bits is taken as 32-bit floats.
    if (IsFloatChannels(f)) return f.channelBits == 16 ? Access::Float16 : Access::Float32;
    if (IsInt16Channels(f)) return Access::Int16;
    switch (f.colorBitDepth) {
    // Only a source is looked up in its palette. An 8-bit destination, or a single 8-bit channel,
    // is handled as a raw byte.
    case 8: return source && !IsChannelFormat(f) ? Access::Palette : Access::Raw8;
    case 16: return Access::Raw16;
    case 24: return Access::Raw24;
    case 32: return Access::Raw32;
    default: break;
    }
    switch (f.bytesPerPixel) {
    case 1: return Access::Raw8;
    case 3: return Access::Raw24;
    case 4: return Access::Raw32;
    default: return Access::Raw16;
    }
}
// Channel formats step by their own pixel size, because it depends on how many channels they have.
int AccessBytes(Access a, const ColorFormat& f) {
    switch (a) {
    case Access::Raw8: case Access::Palette: return 1;
    case Access::Raw16: return 2;
    case Access::Raw24: return 3;
    case Access::Raw32: return 4;
    default: return f.bytesPerPixel;
    }
}

// Float and 16-bit integer pixels are first brought to a packed A8R8G8B8 value; this makes the
// working description agree with that value. It is applied to the copies in General only, since
// the channel count and layout are still needed from the real format.
void SetWorkingArgb(ColorFormat* f) {
    f->colorBitDepth = 32;
    f->redWidth = f->greenWidth = f->blueWidth = f->alphaWidth = 8;
    f->redShift = 16;
    f->greenShift = 8;
    f->blueShift = 0;
    f->alphaShift = 24;
    f->redMask = 0xFF0000;
    f->greenMask = 0xFF00;
    f->blueMask = 0xFF;
    f->alphaMask = 0xFF000000;
    f->noUseMask = 0;
}

// How one channel is rescaled: d > 0 keeps the top bits, d < 0 widens by
// exact scaling floor(v * (2^(w+k) - 1) / (2^w - 1)).
struct Rescale {
    // At most one of drop and div is set; with neither, a value passes unchanged. Going from 8 to
    // 5 bits has drop 3, so 181 becomes 22.
    int drop = 0;          // d > 0
    uint32_t mul = 0, div = 0;   // d < 0
    uint32_t dstMax = 0;
    uint32_t Apply(uint32_t v) const {
        if (drop) return v >> drop;
        // The product is taken in 64 bits because wide channels would overflow 32. From 5 to 8
        // bits, 16 gives 16 x 255 / 31 = 131 and 31 gives exactly 255.
        if (div) return uint32_t(uint64_t(v) * mul / div);
        return v;
    }
};
// dstMax is set even when nothing is rescaled. A source channel without any mask bits, or one of
// equal width, passes through unchanged.
Rescale MakeRescale(bool convert, uint32_t srcMax, int srcWidth, int dstWidth, uint32_t dstMax) {
    Rescale r;
    r.dstMax = dstMax;
    if (!convert || srcMax == 0) return r;
    int d = srcWidth - dstWidth;
    if (d > 0) r.drop = d;
    if (d < 0 && srcWidth > 0 && dstWidth <= 32) {
        // Shifting a 32-bit value by 32 is undefined, hence the special case. The source needs
        // none, since it is narrower than the destination here.
        r.mul = dstWidth >= 32 ? 0xFFFFFFFFu : (uint32_t(1) << dstWidth) - 1;
        r.div = (uint32_t(1) << srcWidth) - 1;
    }
    return r;
}

// The mask is applied in place and the result moved down, so mask >> shift is the channel's
// largest value.
struct Channel {
    uint32_t mask;
    int shift;
    uint32_t Get(uint32_t v) const { return (v & mask) >> shift; }
};

// Set up once by RunGeneral and then only read by the row loops, apart from remainder, which
// PlainPixel updates. The formats s and d may be replaced by working descriptions, while b->s and
// b->d remain the real ones.
struct General {
    const Blit* b;
    ColorFormat s, d;               // working descriptions
    Access read, write, alphaRead;
    int readBytes, writeBytes, alphaBytes;
    bool floatOrIntSrc, floatOrIntDst;
    bool key, alphaFromImage, convert;
    Channel sr, sg, sb, sa, ar, dr, dg, db;
    int dShiftR, dShiftG, dShiftB, dShiftA;
    uint32_t dFullAlpha;
    uint32_t keyR = 0, keyG = 0, keyB = 0;
    Rescale rr, rg, rb, ra;
    uint32_t thresholds[4][16];     // dither thresholds per channel (r, g, b, a)
    // Carry of rounding mode 2, one per channel. It runs on from row to row for the whole blit, so
    // the result depends on pixels being visited in order.
    uint32_t remainder[4] = {};
};

// A palette pixel yields its entry's colour value, so from here on the source masks apply to that
// value and not to the index.
uint32_t ReadRaw(const General& g, const uint8_t* p) {
    if (g.read == Access::Palette) return EntryValue(g.b->s, *p);
    return GetBySize(g.readBytes, p);
}

uint32_t ReadAlphaImage(const General& g, const uint8_t* p) {
    if (g.alphaRead == Access::Palette) return EntryValue(g.b->a, *p);
    return GetBySize(g.alphaBytes, p);
}

// The four channels of a float or 16-bit-integer source.
void ReadFloats(const General& g, const uint8_t* p, float out[4]) {
    // Channels the source lacks read as 1.0: a one-channel pixel of 0.25 becomes red 0.25 with
    // green, blue and alpha full.
    int n = g.b->s.channelCount;
    for (int c = 0; c < 4; ++c) {
        if (c >= n) {
            out[c] = 1.0f;
        } else if (g.read == Access::Float16) {
            uint16_t h;
            std::memcpy(&h, p + 2 * c, 2);
            out[c] = HalfToFloat(h);
        } else {
            std::memcpy(&out[c], p + 4 * c, 4);
        }
    }
}
// The integer counterpart of ReadFloats, where 65535 stands for a missing channel.
void ReadInts(const General& g, const uint8_t* p, uint32_t out[4]) {
    int n = g.b->s.channelCount;
    for (int c = 0; c < 4; ++c) {
        uint16_t v = 65535;
        if (c < n) std::memcpy(&v, p + 2 * c, 2);
        out[c] = v;
    }
}

// Clamps to 0 and full, and cuts the fraction: 0.5 with full 255 gives 127. A NaN fails both
// comparisons and becomes 0.
uint32_t FloatTo(float f, uint32_t full) {
    if (f > 1.0f) return full;
    if (f > 0.0f) return uint32_t(f * float(full));
    return 0;
}

// A plain destination pixel from a value in the source description.
// `alphaValue` is the alpha image's pixel when one is used.
uint32_t PlainPixel(General& g, uint32_t v, uint32_t alphaValue, int i, int j) {
    const Blit& b = *g.b;
    uint32_t r = g.sr.Get(v), gr = g.sg.Get(v), bl = g.sb.Get(v);
    uint32_t a;
    // Rounding needs the alpha value before rescaling and must know whether alpha went through ra
    // at all. A keyed or constant alpha dropped no bits, so it must not be dithered.
    uint32_t alphaRaw = 0;
    bool alphaRescaled = false;
    // The order decides who supplies alpha: the key first, then the alpha image, then full alpha
    // for a source without any, and last the source's own alpha if the destination can hold it.
    if (g.d.alphaWidth && g.key) {
        // Compared before rescaling. RunGeneral took the key channels from a colour packed into
        // the source format, so both sides have the same precision.
        a = r == g.keyR && gr == g.keyG && bl == g.keyB ? 0 : g.dFullAlpha;
    } else if (g.alphaFromImage) {
        alphaRaw = g.ar.Get(alphaValue);
        a = g.ra.Apply(alphaRaw);
        alphaRescaled = true;
    } else if (!g.s.alphaWidth) {
        a = g.dFullAlpha;
    } else if (!g.d.alphaMask) {
        a = 0;
    } else {
        alphaRaw = g.sa.Get(v);
        a = g.ra.Apply(alphaRaw);
        alphaRescaled = true;
    }
    // Overrides whichever alpha was chosen above, and takes alpha out of the rounding step because
    // it no longer comes from alphaRaw.
    if (b.redAsAlpha) {
        a = r;
        alphaRescaled = false;
    }
    uint32_t ch[4] = {g.rr.Apply(r), g.rg.Apply(gr), g.rb.Apply(bl), a};
    if (g.convert && b.rounding != 0) {
        const uint32_t raw[4] = {r, gr, bl, alphaRaw};
        const Rescale* rs[4] = {&g.rr, &g.rg, &g.rb, &g.ra};
        for (int c = 0; c < 4; ++c) {
            int drop = rs[c]->drop;
            if (!drop || (c == 3 && !alphaRescaled)) continue;
            // The bits the shift throws away, that is the error to be spread. With drop 3, 181
            // becomes 22 and leaves 5 of 8.
            uint32_t dropped = raw[c] & ((uint32_t(1) << drop) - 1);
            if (b.rounding == 1) {
                // Thresholds for drop 3 run from 0 to 7, each twice in the 4x4 cell. A remainder
                // of 5 exceeds ten of the sixteen, so a flat area of 181 averages 22.625, which is
                // 181 / 8. The pattern is tied to the rectangle's corner, not to the image's.
                if (g.thresholds[c][(j & 3) * 4 + (i & 3)] < dropped) ++ch[c];
            } else if (b.rounding == 2) {
                // With drop 3 and 5 dropped per pixel, the carry goes 5, then 10, which adds one
                // and leaves 2, then 7, then 12, which adds one and leaves 4.
                g.remainder[c] += dropped;
                if (g.remainder[c] > (uint32_t(1) << drop) - 1) {
                    ++ch[c];
                    g.remainder[c] &= (uint32_t(1) << drop) - 1;
                }
            }
            // Without this cap 255 cut to 5 bits could go from 31 to 32 and spill into the
            // neighbouring channel.
            if (ch[c] > rs[c]->dstMax) ch[c] = rs[c]->dstMax;   // a carry saturates
        }
    }
    // Done last, so the colour channels still take part in the carry but leave no trace in the
    // pixel.
    if (b.alphaOnly) ch[0] = ch[1] = ch[2] = 0;
    return ch[0] << g.dShiftR | ch[1] << g.dShiftG | ch[2] << g.dShiftB | ch[3] << g.dShiftA;
}

void WritePlain(const General& g, uint8_t* p, uint32_t packed) {
    // Sets the destination's unused bits, for 16- and 32-bit pixels only. GeneralSimpleRows
    // follows the same rule, and the two must stay alike to give equal pixels.
    if (g.writeBytes == 2 || g.writeBytes == 4) packed |= g.b->d.noUseMask;
    PutBySize(g.writeBytes, p, packed);
}

// asFloat says which of the two arrays holds the values; the other may be uninitialised and must
// not be read. Floats are clamped on the way to integers but pass unclamped to a float
// destination. Integers are divided by 65535, so full becomes 1.0.
void WriteChannels(const General& g, uint8_t* p, const float f[4], const uint32_t u[4], bool asFloat) {
    int n = g.b->d.channelCount;
    for (int c = 0; c < n && c < 4; ++c) {
        if (g.write == Access::Int16) {
            uint16_t v = uint16_t(asFloat ? FloatTo(f[c], 65535) : u[c]);
            std::memcpy(p + 2 * c, &v, 2);
        } else {
            float v = asFloat ? f[c] : float(u[c]) / 65535.0f;
            if (g.write == Access::Float16) {
                uint16_t h = uint16_t(FloatToHalf(v));
                std::memcpy(p + 2 * c, &h, 2);
            } else {
                std::memcpy(p + 4 * c, &v, 4);
            }
        }
    }
}

// Any pair: per-pixel choices by access kind.
void GeneralAnyRows(General& g) {
    const Blit& b = *g.b;
    const ColorFormat& realS = b.s;
    for (int j = 0; j < b.height; ++j) {
        // Start and step come from the access kind's byte size, so both pointers advance by
        // exactly one pixel of their own format.
        const uint8_t* s = b.SrcRow(j) + ptrdiff_t(b.left) * g.readBytes;
        uint8_t* d = b.DstRow(j) + ptrdiff_t(b.dstX) * g.writeBytes;
        const uint8_t* al = g.alphaFromImage ? b.AlphaRow(j) + ptrdiff_t(b.left) * g.alphaBytes : nullptr;
        for (int i = 0; i < b.width; ++i, s += g.readBytes, d += g.writeBytes) {
            float f[4];
            uint32_t u[4];
            uint32_t v = 0;
            // haveChannels sends the pixel straight to WriteChannels, past key, rounding and alpha
            // choices. Otherwise v must hold a packed value that fits the working source
            // description.
            bool haveChannels = false, asFloat = false;
            if (g.read == Access::Float32 || g.read == Access::Float16) {
                ReadFloats(g, s, f);
                // Between channel formats the full precision is kept. Towards a plain format the
                // pixel is cut to 8 bits per channel and packed as SetWorkingArgb describes.
                if (g.floatOrIntDst) {
                    haveChannels = asFloat = true;
                } else {
                    v = FloatTo(f[0], 255) << 16 | FloatTo(f[1], 255) << 8 | FloatTo(f[2], 255) |
                        FloatTo(f[3], 255) << 24;
                }
            } else if (g.read == Access::Int16) {
                ReadInts(g, s, u);
                if (g.floatOrIntDst) {
                    haveChannels = true;
                } else {
                    // Takes the high byte of each channel, so 0x80FF becomes 0x80 and 65535
                    // becomes 255.
                    v = (u[0] >> 8) << 16 | (u[1] >> 8) << 8 | (u[2] >> 8) | (u[3] >> 8) << 24;
                }
            } else {
                v = ReadRaw(g, s);
                if (g.floatOrIntDst) {
                    // A plain pixel is spread over the full range of the channel format: 16 of a
                    // 5-bit channel becomes 16 x 65535 / 31 = 33824, or 16 / 31 as a float. A
                    // channel without width or mask counts as full, which also avoids a division
                    // by 0.
                    const Channel cs[4] = {g.sr, g.sg, g.sb, g.sa};
                    const int widths[4] = {realS.redWidth, realS.greenWidth, realS.blueWidth, realS.alphaWidth};
                    for (int c = 0; c < 4; ++c) {
                        uint32_t max = cs[c].mask >> cs[c].shift;
                        if (g.write == Access::Int16) {
                            u[c] = widths[c] == 0 || max == 0 ? 65535
                                                              : uint32_t(uint64_t(cs[c].Get(v)) * 65535 / max);
                        } else {
                            f[c] = widths[c] == 0 || max == 0 ? 1.0f : float(cs[c].Get(v)) / float(max);
                        }
                    }
                    haveChannels = true;
                    asFloat = g.write != Access::Int16;
                }
            }
            if (haveChannels) {
                WriteChannels(g, d, f, u, asFloat);
                continue;
            }
            // The alpha row pointer stays at the row start and is indexed by i, unlike s and d,
            // which move along. Without an alpha image the value is 0 and PlainPixel does not look
            // at it.
            uint32_t alphaValue = al ? ReadAlphaImage(g, al + ptrdiff_t(i) * g.alphaBytes) : 0;
            WritePlain(g, d, PlainPixel(g, v, alphaValue, i, j));
        }
    }
}

// Mask layouts on both sides with nothing but channel moves: the common
// general pairs (X8R8G8B8 into A8R8G8B8 and the like) without a branch per
// pixel.
template <class Rd, class Wr>
void GeneralSimpleRows(const General& g) {
    // Relies on the caller having found equal channel widths: values are moved, never scaled.
    // Masks and shifts are copied into locals so that the inner loop works on constants.
    const Blit& b = *g.b;
    const uint32_t mr = g.sr.mask, mg = g.sg.mask, mb = g.sb.mask;
    const int sr = g.sr.shift, sg = g.sg.shift, sb = g.sb.shift;
    const int dr = g.dShiftR, dg = g.dShiftG, db = g.dShiftB, da = g.dShiftA;
    // Alpha: the source alpha where both sides have it, else a constant.
    const bool srcAlpha = g.s.alphaWidth && g.d.alphaMask;
    // A zero mask drops the alpha term from the formula below without a branch.
    const uint32_t ma = srcAlpha ? g.sa.mask : 0;
    const int sa = srcAlpha ? g.sa.shift : 0;
    // Full alpha is put in only when the source has none. If the source has alpha but the
    // destination does not, both alpha terms are 0, the same outcome as in PlainPixel.
    const uint32_t constAlpha = (g.s.alphaWidth ? 0 : g.dFullAlpha) << da;
    const uint32_t noUse = Wr::kBytes == 2 || Wr::kBytes == 4 ? b.d.noUseMask : 0;
    // Channels at the same place on both sides (X8R8G8B8 into A8R8G8B8):
    // the same result as the shifts below, as one mask and one OR.
    if (sr == dr && sg == dg && sb == db && (!srcAlpha || sa == da)) {
        // For X8R8G8B8 into A8R8G8B8 keep is 0x00FFFFFF and add is 0xFF000000, so 0x12345678
        // becomes 0xFF345678, given that no unused bits are declared.
        const uint32_t keep = mr | mg | mb | ma, add = constAlpha | noUse;
        for (int j = 0; j < b.height; ++j) {
            const uint8_t* s = b.SrcRow(j) + ptrdiff_t(b.left) * Rd::kBytes;
            uint8_t* d = b.DstRow(j) + ptrdiff_t(b.dstX) * Wr::kBytes;
            for (int i = 0; i < b.width; ++i) Wr::Put(d + i * Wr::kBytes, (Rd::Get(s + i * Rd::kBytes) & keep) | add);
        }
        return;
    }
    for (int j = 0; j < b.height; ++j) {
        const uint8_t* s = b.SrcRow(j) + ptrdiff_t(b.left) * Rd::kBytes;
        uint8_t* d = b.DstRow(j) + ptrdiff_t(b.dstX) * Wr::kBytes;
        for (int i = 0; i < b.width; ++i) {
            uint32_t v = Rd::Get(s + i * Rd::kBytes);
            uint32_t out = ((v & mr) >> sr) << dr | ((v & mg) >> sg) << dg | ((v & mb) >> sb) << db |
                           ((v & ma) >> sa) << da | constAlpha | noUse;
            Wr::Put(d + i * Wr::kBytes, out);
        }
    }
}

// Picks the writer for a reader that is already fixed. False means that nothing was written and
// the caller must still run GeneralAnyRows.
template <class Rd>
bool GeneralSimpleFor(const General& g) {
    switch (g.write) {
    case Access::Raw16: GeneralSimpleRows<Rd, Px16>(g); return true;
    case Access::Raw24: GeneralSimpleRows<Rd, Px24>(g); return true;
    case Access::Raw32: GeneralSimpleRows<Rd, Px32>(g); return true;
    default: return false;
    }
}

// Works out everything that does not change from pixel to pixel, then chooses a row loop. The
// steps depend on each other: the working formats come before masks and widths, the rescales
// before the dither thresholds, and the channels before the key.
int RunGeneral(const Blit& b) {
    General g;
    g.b = &b;
    g.s = b.s;
    g.d = b.d;
    g.key = b.key;
    g.alphaFromImage = b.alphaFromImage;
    g.floatOrIntSrc = IsFloatChannels(b.s) || IsInt16Channels(b.s);
    g.floatOrIntDst = IsFloatChannels(b.d) || IsInt16Channels(b.d);
    // Access kinds and pixel sizes are taken from the real formats, since they describe what lies
    // in memory; the working copies may be replaced just below.
    g.read = AccessFor(b.s, true);
    g.write = AccessFor(b.d, false);
    g.readBytes = AccessBytes(g.read, b.s);
    g.writeBytes = AccessBytes(g.write, b.d);
    g.alphaRead = b.alphaImage ? AccessFor(b.a, true) : Access::Raw8;
    g.alphaBytes = AccessBytes(g.alphaRead, b.a);
    if (g.floatOrIntSrc) {
        SetWorkingArgb(&g.s);
        // A float or 16-bit integer format on either side switches off the key and the alpha
        // image, whatever the caller asked for.
        g.key = g.alphaFromImage = false;
    }
    if (g.floatOrIntDst) {
        SetWorkingArgb(&g.d);
        g.key = g.alphaFromImage = false;
    }
    const ColorFormat& s = g.s;
    const ColorFormat& d = g.d;
    // When false, MakeRescale returns rules that pass values through, and the simple loops become
    // possible. Channel destinations are excluded because WriteChannels does its own scaling.
    g.convert = !g.floatOrIntDst &&
                (s.redWidth != d.redWidth || s.greenWidth != d.greenWidth ||
                 (g.alphaFromImage && b.a.redWidth != d.alphaWidth));
    g.sr = {s.redMask, s.redShift};
    g.sg = {s.greenMask, s.greenShift};
    g.sb = {s.blueMask, s.blueShift};
    g.sa = {s.alphaMask, s.alphaShift};
    // The alpha image supplies alpha through its red channel, so a grey picture serves as a mask.
    g.ar = {b.a.redMask, b.a.redShift};
    g.dShiftR = d.redShift;
    g.dShiftG = d.greenShift;
    g.dShiftB = d.blueShift;
    g.dShiftA = d.alphaShift;
    // The largest alpha value the destination can hold: 1 for one bit, 255 for eight, 0 without
    // alpha.
    g.dFullAlpha = d.alphaWidth ? d.alphaMask >> d.alphaShift : 0;
    g.rr = MakeRescale(g.convert, s.redMask >> s.redShift, s.redWidth, d.redWidth, d.redMask >> d.redShift);
    g.rg = MakeRescale(g.convert, s.greenMask >> s.greenShift, s.greenWidth, d.greenWidth, d.greenMask >> d.greenShift);
    g.rb = MakeRescale(g.convert, s.blueMask >> s.blueShift, s.blueWidth, d.blueWidth, d.blueMask >> d.blueShift);
    if (g.alphaFromImage)
        g.ra = MakeRescale(g.convert, b.a.redMask >> b.a.redShift, b.a.redWidth, d.alphaWidth, g.dFullAlpha);
    else
        g.ra = MakeRescale(g.convert, s.alphaMask >> s.alphaShift, s.alphaWidth, d.alphaWidth, g.dFullAlpha);
    // The table's values 0 to 15 are scaled to the number of bits each channel loses: with drop 3
    // the highest becomes (15 << 3) >> 4 = 7. At drop 0 they are all 0 and not used.
    const Rescale* rs[4] = {&g.rr, &g.rg, &g.rb, &g.ra};
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 16; ++k) g.thresholds[c][k] = (uint32_t(kDither[k]) << rs[c]->drop) >> 4;
    // The key is packed into the source format and taken apart again, so that it loses the same
    // precision as the pixels it is compared with.
    if (g.key) {
        uint32_t packed = PackColorForFormat(&s, int(b.keyColor >> 16 & 255), int(b.keyColor >> 8 & 255),
                                             int(b.keyColor & 255), 255);
        // For a palette source the packed result is an index, so the key becomes the colour of the
        // entry chosen for it. Every entry of that same colour then matches, not just the one
        // index.
        if (g.read == Access::Palette) packed = EntryValue(b.s, packed);
        g.keyR = g.sr.Get(packed);
        g.keyG = g.sg.Get(packed);
        g.keyB = g.sb.Get(packed);
    }

    // Rounding is missing from the list on purpose: without a conversion no bits are dropped and
    // it has no effect.
    bool simple = !g.floatOrIntSrc && !g.floatOrIntDst && !g.convert && !g.key && !g.alphaFromImage &&
                  !b.alphaOnly && !b.redAsAlpha;
    if (simple) {
        bool done = false;
        switch (g.read) {
        case Access::Raw16: done = GeneralSimpleFor<Px16>(g); break;
        case Access::Raw24: done = GeneralSimpleFor<Px24>(g); break;
        case Access::Raw32: done = GeneralSimpleFor<Px32>(g); break;
        // Palette and single-byte sources have no simple loop and go on to GeneralAnyRows.
        default: break;
        }
        if (done) return 0;
    }
    GeneralAnyRows(g);
    return 0;
}

// ---------------------------------------------------------------------------
// Whole-rectangle special cases.

bool SameChannelLayout(const Blit& b) {
    // With equal channel type, size, count and pixel size the bytes mean the same on both sides,
    // so the pixels can be copied unread.
    return !b.key && !b.alphaFromImage && !b.alphaOnly && !b.redAsAlpha && b.s.floatFlag == b.d.floatFlag &&
           b.s.channelBits == b.d.channelBits && b.s.channelCount == b.d.channelCount &&
           b.s.bytesPerPixel == b.d.bytesPerPixel;
}

// Uses memcpy, so source and destination rows must not overlap.
void CopyRows(const Blit& b, int bytesPerPixel) {
    for (int j = 0; j < b.height; ++j)
        std::memcpy(b.DstRow(j) + ptrdiff_t(b.dstX) * bytesPerPixel,
                    b.SrcRow(j) + ptrdiff_t(b.left) * bytesPerPixel, size_t(b.width) * bytesPerPixel);
}

// Two pixels share a byte, so an odd dstX would begin in the middle of one and is refused, as is a
// source that is not 8 bits deep.
int To4Bit(const Blit& b) {
    if (b.s.colorBitDepth != 8 || (b.dstX & 1)) return -1;
    for (int j = 0; j < b.height; ++j) {
        const uint8_t* s = b.SrcRow(j) + b.left;
        uint8_t* d = b.DstRow(j) + b.dstX / 2;
        int i = 0;
        // Indices 3 and 10 become 0xA3. They are not masked, so they are expected to lie within 0
        // to 15.
        for (; i + 1 < b.width; i += 2) *d++ = uint8_t(s[i + 1] << 4 | s[i]);
        // With an odd width the last byte holds a single index, and its high nibble becomes 0.
        if (i < b.width) *d = s[i];
    }
    return 0;
}

// The palette search runs 256 times in all, not once per pixel. Entries are stored blue, green,
// red, hence the reversed subscripts in the call.
int RemapPalette(const Blit& b) {
    uint8_t table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = uint8_t(PackColorForFormat(&b.d, b.s.palette[i][2], b.s.palette[i][1], b.s.palette[i][0], 0));
    for (int j = 0; j < b.height; ++j) {
        const uint8_t* s = b.SrcRow(j) + b.left;
        uint8_t* d = b.DstRow(j) + b.dstX;
        for (int i = 0; i < b.width; ++i) d[i] = table[s[i]];
    }
    return 0;
}

// A 16-, 24- or 32-bit source into an 8-bit palette destination: the
// nearest entry per pixel. Channels narrower than 8 bits are first scaled to
// 0-255, the range the palette search compares in.
int ToPalette8(const Blit& b) {
    int bytes = b.s.colorBitDepth / 8;
    if (bytes < 2 || bytes > 4 || b.s.colorBitDepth % 8) return 0;
    // A 5-bit 16 becomes 16 x 255 / 31 = 131. Channels of 8 bits or more pass unscaled, and a
    // missing channel gives 0.
    auto channel = [](uint32_t v, uint32_t mask, int shift, int width) -> int {
        uint32_t c = (v & mask) >> shift;
        if (width > 0 && width < 8) c = c * 255 / ((1u << width) - 1);
        return int(c);
    };
    // The search is costly and neighbouring pixels are often equal, so the last answer is reused.
    // haveLast is needed because a first pixel of value 0 would otherwise match the initial
    // lastValue and take index 0 unsearched.
    uint32_t lastValue = 0;
    uint32_t lastIndex = 0;
    bool haveLast = false;
    for (int j = 0; j < b.height; ++j) {
        const uint8_t* s = b.SrcRow(j) + ptrdiff_t(b.left) * bytes;
        uint8_t* d = b.DstRow(j) + b.dstX;
        for (int i = 0; i < b.width; ++i) {
            uint32_t v = GetBySize(bytes, s + i * bytes);
            if (!haveLast || v != lastValue) {
                lastIndex = PackColorForFormat(&b.d, channel(v, b.s.redMask, b.s.redShift, b.s.redWidth),
                                               channel(v, b.s.greenMask, b.s.greenShift, b.s.greenWidth),
                                               channel(v, b.s.blueMask, b.s.blueShift, b.s.blueWidth),
                                               channel(v, b.s.alphaMask, b.s.alphaShift, b.s.alphaWidth));
                lastValue = v;
                haveLast = true;
            }
            d[i] = uint8_t(lastIndex);
        }
    }
    return 0;
}

// Returns the largest index copied, which ConvertImageFormatBlit passes on. A positive result is
// therefore not an error.
int Copy8(const Blit& b) {
    int largest = 0;
    for (int j = 0; j < b.height; ++j) {
        const uint8_t* s = b.SrcRow(j) + b.left;
        uint8_t* d = b.DstRow(j) + b.dstX;
        for (int i = 0; i < b.width; ++i) {
            d[i] = s[i];
            if (s[i] > largest) largest = s[i];
        }
    }
    return largest;
}

// The alpha and unused bits are set to 1 in each pixel before comparing, to line up with a key
// packed at alpha 255. In A8R8G8B8 the pixel 0x00FF00FF becomes 0xFFFF00FF; if that is the key its
// alpha is cleared again, otherwise it stays full.
void KeyOntoSameLayout(const Blit& b) {
    int bytes = b.d.colorBitDepth / 8;
    uint32_t key = PackColorForFormat(&b.d, int(b.keyColor >> 16 & 255), int(b.keyColor >> 8 & 255),
                                      int(b.keyColor & 255), 255);
    // A shift by 32 would be undefined, so full depth is handled apart. For A1R5G5B5 this gives
    // 0xFFFF, and outside becomes 0x8000.
    uint32_t pixelBits = b.d.colorBitDepth >= 32 ? 0xFFFFFFFFu : (uint32_t(1) << b.d.colorBitDepth) - 1;
    uint32_t outside = pixelBits & ~(b.d.redMask | b.d.greenMask | b.d.blueMask);
    for (int j = 0; j < b.height; ++j) {
        const uint8_t* s = b.SrcRow(j) + ptrdiff_t(b.left) * bytes;
        uint8_t* d = b.DstRow(j) + ptrdiff_t(b.dstX) * bytes;
        for (int i = 0; i < b.width; ++i) {
            uint32_t v = GetBySize(bytes, s + i * bytes) | outside;
            PutBySize(bytes, d + i * bytes, v == key ? v & ~b.d.alphaMask : v | b.d.alphaMask);
        }
    }
}

bool IsWholeBytes(int depth) { return depth == 8 || depth == 16 || depth == 24 || depth == 32; }

} // namespace

// Returns -1 when the blit is refused, otherwise 0, except that a plain 8-bit copy returns its
// largest index; callers should test for a negative value. srcRect is left, top, right, bottom,
// with right and bottom exclusive. The cases below are tried from the most special to the most
// general, and each relies on the earlier ones having been ruled out.
int ConvertImageFormatBlit(void* dstPixels, int dstPitch, const ColorFormat* dstFormat,
                           const void* srcPixels, int srcPitch, const ColorFormat* srcFormat,
                           const void* alphaPixels, int alphaPitch, const ColorFormat* alphaFormat,
                           const int* srcRect, int keyColorFlag, uint32_t keyColor, int rounding,
                           int alphaOnly, int redAsAlpha, int paletteRemap, int dstX, int dstY) {
    Blit b;
    b.dst = static_cast<uint8_t*>(dstPixels);
    b.dstPitch = dstPitch;
    b.src = static_cast<const uint8_t*>(srcPixels);
    b.srcPitch = srcPitch;
    b.alpha = static_cast<const uint8_t*>(alphaPixels);
    b.alphaPitch = alphaPitch;
    // The formats are copied by value, so both pointers must be valid, and the caller's
    // descriptions are never changed.
    b.d = *dstFormat;
    b.s = *srcFormat;
    if (alphaFormat && alphaPixels)
        b.a = *alphaFormat;
    else
        std::memset(&b.a, 0, sizeof b.a);
    // Needs both the pixels and their format; if one is missing the blit runs as though no alpha
    // image had been given.
    b.alphaImage = alphaPixels != nullptr && alphaFormat != nullptr;
    b.left = srcRect[0];
    b.top = srcRect[1];
    b.width = srcRect[2] - srcRect[0];
    b.height = srcRect[3] - srcRect[1];
    b.dstX = dstX;
    b.dstY = dstY;
    b.keyColor = keyColor;
    b.rounding = rounding;
    b.alphaOnly = alphaOnly != 0;
    b.redAsAlpha = redAsAlpha != 0;
    b.paletteRemap = paletteRemap != 0;

    // Block-compressed pixels are not pixels yet: callers decode first.
    if (b.d.kind != kColorKindPlain || b.s.kind != kColorKindPlain) return -1;
    // These flags settle where alpha comes from. The source's own alpha wins over an alpha image,
    // and the key applies only if neither can fill the destination's alpha and red is not to be
    // used for it.
    bool eitherFloat = b.s.floatFlag || b.d.floatFlag;
    bool useAlpha = b.d.alphaWidth && (b.alphaImage || b.s.alphaWidth);
    b.alphaFromImage = b.d.alphaWidth && b.alphaImage && !b.s.alphaWidth;
    b.key = keyColorFlag != 0 && !useAlpha && b.d.alphaWidth && !b.redAsAlpha;
    // An empty or reversed rectangle is refused, so every path below can count on at least one
    // pixel.
    if (b.width <= 0 || b.height <= 0) return -1;

    // Float and 16-bit channel formats copy when their layouts agree.
    if (IsInt16Channels(b.s) || IsInt16Channels(b.d) || eitherFloat) {
        if (SameChannelLayout(b)) {
            CopyRows(b, b.s.bytesPerPixel);
            return 0;
        }
        // Channel formats never reach the later cases, which look only at depth and masks.
        return RunGeneral(b);
    }
    // 4-bit destination: two 8-bit indices per byte, the first in the low nibble.
    if (b.d.colorBitDepth == 4) return To4Bit(b);
    // Palette to a different palette through the colours.
    if (b.paletteRemap && b.s.colorBitDepth == 8 && b.d.colorBitDepth == 8 &&
        CompareBytes(b.s.palette, b.d.palette, sizeof b.s.palette) != 0)
        return RemapPalette(b);
    // 8-bit destinations.
    if (b.d.colorBitDepth == 8) {
        // With alphaOnly or redAsAlpha an 8-bit destination may fall through to the general path,
        // where single bytes are written raw.
        if (b.s.colorBitDepth != 8 && !b.redAsAlpha) return ToPalette8(b);
        // Indices are copied unchanged, so the picture takes on the colours of the destination's
        // palette unless paletteRemap was handled above.
        if (b.s.colorBitDepth == 8 && !b.alphaOnly && !b.redAsAlpha) return Copy8(b);
    }
    // The same mask layout on both sides.
    if (!b.key && !b.alphaFromImage && !b.alphaOnly && !b.redAsAlpha && !IsChannelFormat(b.s) &&
        !IsChannelFormat(b.d) && b.s.colorBitDepth == b.d.colorBitDepth && b.s.redMask == b.d.redMask &&
        b.s.greenMask == b.d.greenMask && b.s.blueMask == b.d.blueMask && b.s.alphaMask == b.d.alphaMask) {
        if (IsWholeBytes(b.s.colorBitDepth)) CopyRows(b, b.s.colorBitDepth / 8);
        return 0;
    }
    // A key colour onto the same colour layout.
    if (b.d.alphaWidth && b.key && !b.alphaOnly && !b.redAsAlpha && b.s.redMask == b.d.redMask &&
        b.s.greenMask == b.d.greenMask && b.s.blueMask == b.d.blueMask &&
        b.s.colorBitDepth == b.d.colorBitDepth && IsWholeBytes(b.d.colorBitDepth)) {
        // Handles pairs such as X8R8G8B8 into A8R8G8B8 with a key, for which the fast table has no
        // row.
        KeyOntoSameLayout(b);
        return 0;
    }
    // The fast paths.
    if (b.rounding == 0 && !b.alphaOnly && !b.redAsAlpha && !b.alphaImage && TryFastPath(b)) return 0;
    // Everything else.
    return RunGeneral(b);
}

} // namespace DuZiz
