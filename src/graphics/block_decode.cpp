// DXT1 to DXT5 block decoding.
#include "graphics/block_decode.h"
#include <cstring>
#include "core/tracked_memory.h"

namespace DuZiz {

namespace {
// Turns 4 x 4 compressed blocks into 32-bit pixels with blue in the lowest byte and alpha in the
// highest. DecompressBaseImage walks the faces and blocks, DecodeBlock builds the small colour and
// alpha tables of one block and looks each texel up in them, and BlockImageFaceBytes tells how far
// apart the compressed faces lie. The decoded buffer keeps whole blocks, so PackDecodedBaseImage
// has to follow before the image can be treated like any other.
constexpr const char* kSourceFile = "VeDadeVuzer";

struct Rgb {
    int r, g, b;
};

// Scales 5- and 6-bit channels to the full 0 to 255 range, truncating: 31 gives 255 and 16 gives
// 16 * 255 / 31 = 131.
Rgb Expand565(uint32_t c) {
    return {int((c >> 11 & 31) * 255 / 31), int((c >> 5 & 63) * 255 / 63), int((c & 31) * 255 / 31)};
}

// Each channel must already be within 0 to 255, since a larger one would spill into its neighbour.
uint32_t Pack(int r, int g, int b, int a) {
    return uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | uint32_t(a) << 24;
}

uint32_t Read16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Read32(const uint8_t* p) { return Read16(p) | Read16(p + 2) << 16; }

// The four colours of a colour block (alpha 255, or 0 for the transparent
// entry of a three-colour DXT1 block).
void BuildColorTable(const uint8_t* block, bool dxt1, uint32_t table[4]) {
    uint32_t c0 = Read16(block), c1 = Read16(block + 2);
    Rgb a = Expand565(c0), b = Expand565(c1);
    table[0] = Pack(a.r, a.g, a.b, 255);
    table[1] = Pack(b.r, b.g, b.b, 255);
    // In DXT1 the order of the two raw 16-bit colours selects the mode, and equal values take the
    // three-colour branch. The other kinds carry alpha separately and use four colours regardless
    // of order.
    if (!dxt1 || c0 > c1) {
        // The two extra colours lie a third of the way from either end: 255 and 0 give 170 and 85.
        table[2] = Pack((2 * a.r + b.r) / 3, (2 * a.g + b.g) / 3, (2 * a.b + b.b) / 3, 255);
        table[3] = Pack((a.r + 2 * b.r) / 3, (a.g + 2 * b.g) / 3, (a.b + 2 * b.b) / 3, 255);
    } else {
        int r = (a.r + b.r) / 2, g = (a.g + b.g) / 2, bl = (a.b + b.b) / 2;
        table[2] = Pack(r, g, bl, 255);
        table[3] = Pack(r, g, bl, 0);
    }
}

void BuildAlphaTable(int a0, int a1, int table[8]) {
    table[0] = a0;
    table[1] = a1;
    // The order of the end values again selects the mode. With a0 = 255 and a1 = 0 six steps run
    // from 218 down to 36; otherwise there are four steps, and entries 6 and 7 are fixed at 0 and
    // 255.
    if (a0 > a1) {
        for (int i = 1; i <= 6; ++i) table[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    } else {
        for (int i = 1; i <= 4; ++i) table[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        table[6] = 0;
        table[7] = 255;
    }
}

// Straight colour from premultiplied colour: channel x 255 / alpha, at most
// 255 (a channel above its alpha is broken data), 0 where alpha is 0.
uint32_t Unpremultiply(uint32_t px) {
    int a = int(px >> 24);
    if (a == 0) return 0;
    int c[3];
    for (int i = 0; i < 3; ++i) {
        // Channel 64 at alpha 128 gives 64 * 255 / 128 = 127.
        int v = int(px >> (8 * i) & 255) * 255 / a;
        c[i] = v > 255 ? 255 : v;
    }
    return uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 | uint32_t(a) << 24;
}

void DecodeBlock(int kind, const uint8_t* block, uint32_t out[16]) {
    uint32_t colors[4];
    if (kind == kColorKindDxt1) {
        BuildColorTable(block, true, colors);
        uint32_t idx = Read32(block + 4);
        // Two index bits per texel, the first texel in the lowest bits, row by row.
        for (int t = 0; t < 16; ++t) out[t] = colors[idx >> (2 * t) & 3];
        return;
    }
    BuildColorTable(block + 8, false, colors);
    uint32_t idx = Read32(block + 12);
    if (kind == kColorKindDxt2 || kind == kColorKindDxt3) {
        for (int t = 0; t < 16; ++t) {
            // Two texels share a byte, the even one in the low half. Multiplying by 17 spreads 0
            // to 15 over 0 to 255, so 8 becomes 136.
            uint32_t a4 = block[t / 2] >> (4 * (t & 1)) & 15;
            out[t] = (colors[idx >> (2 * t) & 3] & 0xFFFFFF) | (a4 * 17) << 24;
        }
    } else {
        int alphas[8];
        BuildAlphaTable(block[0], block[1], alphas);
        // The 48 index bits are split into two 24-bit groups of eight 3-bit indices, so no index
        // straddles a group. Texel 9 reads bits 3 to 5 of the second group.
        uint32_t halves[2] = {uint32_t(block[2]) | uint32_t(block[3]) << 8 | uint32_t(block[4]) << 16,
                              uint32_t(block[5]) | uint32_t(block[6]) << 8 | uint32_t(block[7]) << 16};
        for (int t = 0; t < 16; ++t) {
            uint32_t a = uint32_t(alphas[halves[t / 8] >> (3 * (t % 8)) & 7]);
            out[t] = (colors[idx >> (2 * t) & 3] & 0xFFFFFF) | a << 24;
        }
    }
    // These two kinds hold colour already multiplied by alpha; it is divided out so that every
    // kind yields straight colour.
    if (kind == kColorKindDxt2 || kind == kColorKindDxt4)
        for (int t = 0; t < 16; ++t) out[t] = Unpremultiply(out[t]);
}
} // namespace

// Counts the compressed bytes of one face with its mip chain, each level taking at least one
// block. The sides are rounded up to 4 before halving: DXT1 at 10 x 6 with 3 levels runs 12 x 8, 6
// x 4, 3 x 2 and gives 48 + 16 + 8 = 72. The size limit is checked only for chains; a single level
// returns its full 64-bit size.
int64_t BlockImageFaceBytes(int kind, int width, int height, int levels) {
    if (kind < kColorKindDxt1 || kind > kColorKindBc7Srgb || width <= 0 || height <= 0) return -1;
    int64_t blockBytes = kind == kColorKindDxt1 ? 8 : 16;
    int64_t w = (int64_t(width) + 3) & ~int64_t(3), h = (int64_t(height) + 3) & ~int64_t(3);
    if (levels < 2) return (w / 4) * (h / 4) * blockBytes;
    if (levels > kMaxMipLevels) return -1;
    int64_t total = 0;
    for (int i = 0; i < levels; ++i) {
        total += ((w + 3) / 4) * ((h + 3) / 4) * blockBytes;
        if (total > 0x7FFFFFFF) return -1;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return total;
}

int DecompressBaseImage(BaseImage* image, int releaseFlag) {
    int kind = image->format.kind;
    if (kind == kColorKindPlain) return 0;
    // The BC7 kinds have no decoder here and fail with the image unchanged.
    if (kind > kColorKindDxt5) return -1;
    if (!image->pixels || image->width <= 0 || image->height <= 0) return -1;
    int64_t blocksX = (int64_t(image->width) + 3) / 4, blocksY = (int64_t(image->height) + 3) / 4;
    int blockBytes = kind == kColorKindDxt1 ? 8 : 16;
    int faces = image->cubeFaceCount != 0 ? 6 : 1;
    // Output rows hold whole blocks of 4 pixels at 4 bytes each, so a width of 5 gives a pitch of
    // 32 bytes while the image width stays 5.
    int64_t pitch = blocksX * 16;
    int64_t faceOut = pitch * blocksY * 4;
    int64_t outBytes = faceOut * faces;
    if (outBytes > 0x7FFFFFFF) return -1;

    int64_t faceIn = BlockImageFaceBytes(kind, image->width, image->height, image->mipLevelCount);
    if (faceIn < 0) return -1;

    uint8_t* out = static_cast<uint8_t*>(TrackedAlloc(size_t(outBytes), kSourceFile, __LINE__));
    if (!out) return -1;
    const uint8_t* in = static_cast<const uint8_t*>(image->pixels);
    uint32_t texels[16];
    for (int f = 0; f < faces; ++f) {
        // The input step includes the mip levels of each face, the output step does not, so only
        // the top level of every face is decoded.
        const uint8_t* src = in + f * faceIn;
        uint8_t* dst = out + f * faceOut;
        for (int64_t by = 0; by < blocksY; ++by) {
            for (int64_t bx = 0; bx < blocksX; ++bx, src += blockBytes) {
                DecodeBlock(kind, src, texels);
                for (int y = 0; y < 4; ++y)
                    std::memcpy(dst + (by * 4 + y) * pitch + bx * 16, texels + 4 * y, 16);
            }
        }
    }
    // The image is altered only from here on, after everything that can fail. With a zero flag the
    // old buffer is left to the caller, who needs to have kept its pointer.
    if (releaseFlag) TrackedFree(image->pixels);
    image->pixels = out;
    SetColorFormatA8R8G8B8(&image->format);
    image->pitch = int32_t(pitch);
    return 0;
}

void PackDecodedBaseImage(BaseImage* image) {
    if (image->format.kind != kColorKindPlain) return;
    image->mipLevelCount = 0;
    const int rows = (image->height + 3) & ~3;
    // With a height that is a multiple of 4 the faces already lie pitch * height apart. A single
    // image needs no move either, as its extra rows sit at the end.
    if (image->cubeFaceCount == 0 || !image->pixels || rows == image->height) return;
    uint8_t* pixels = static_cast<uint8_t*>(image->pixels);
    const size_t face = size_t(image->pitch) * size_t(image->height);
    const size_t decoded = size_t(image->pitch) * size_t(rows);
    // At height 6 the decoded faces are 8 rows apart and move to 6 rows apart. Going upwards never
    // overwrites a face not yet moved, and memmove is needed because a face can overlap its own
    // new place.
    for (int f = 1; f < 6; ++f) std::memmove(pixels + f * face, pixels + f * decoded, face);
}

} // namespace DuZiz
