// Graph creation settings, texture-format requests, the standard formats
// and the division of image sides into texture sizes.
#include "graphics/graph/texture_format.h"
#include <cstring>
#include "graphics/graphics_system_state.h"

namespace DuZiz {

namespace {

// Indices 0 to 48, as returned by GetTextureFormatIndex. The two must change together.
constexpr int kStandardFormats = 49;
ColorFormat g_standard[kStandardFormats];
bool g_standardBuilt = false;

// Falls back to 16 bits while no screen depth is set, so a request does not end up with depth 0.
int ScreenColorBits() {
    int bits = g_GraphicsSystemState.screen.colorBitDepth;
    return bits > 0 ? bits : 16;
}

// 256 stands in until the device's limit is known; the division of sides needs a positive maximum.
int DeviceMaxTextureSize() {
    int size = g_GraphicsSystemState.maxTextureSize;
    return size > 0 ? size : 256;
}

void Masks(ColorFormat& f, int bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    SetColorFormatFromMasks(&f, bits, r, g, b, a, 0, 0, 0);
}

void Channels(ColorFormat& f, int count, int bits, int isFloat) {
    SetColorFormatFromMasks(&f, 0, 0, 0, 0, 0, count, bits, isFloat);
}

// The order is the contract with GetTextureFormatIndex: 6 to 11 plain textures, 12 to 22 block
// formats, 24 to 34 channel formats, 35 to 48 draw targets.
void BuildStandardTable() {
    std::memset(g_standard, 0, sizeof g_standard);
    Masks(g_standard[6], 16, 0xF800, 0x07E0, 0x001F, 0);
    Masks(g_standard[7], 32, 0xFF0000, 0xFF00, 0xFF, 0);
    Masks(g_standard[8], 16, 0x0F00, 0x00F0, 0x000F, 0xF000);
    Masks(g_standard[9], 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
    Masks(g_standard[10], 16, 0x7C00, 0x03E0, 0x001F, 0x8000);
    g_standard[11] = g_standard[9];
    // Block formats borrow the masks of the 32-bit alpha format and differ in kind and depth: 4
    // bits per pixel for kind 1, 8 for the others.
    for (int kind = 1; kind <= 11; ++kind) {
        ColorFormat& f = g_standard[11 + kind];
        f = g_standard[9];
        f.kind = uint8_t(kind);
        f.colorBitDepth = kind == 1 ? 4 : 8;
    }
    Channels(g_standard[24], 4, 16, 0);
    Channels(g_standard[25], 4, 16, 1);
    Channels(g_standard[26], 4, 32, 1);
    Channels(g_standard[27], 1, 8, 0);
    Channels(g_standard[28], 1, 16, 0);
    Channels(g_standard[29], 1, 16, 1);
    Channels(g_standard[30], 1, 32, 1);
    Channels(g_standard[31], 2, 8, 0);
    Channels(g_standard[32], 2, 16, 0);
    Channels(g_standard[33], 2, 16, 1);
    Channels(g_standard[34], 2, 32, 1);
    g_standard[35] = g_standard[6];
    g_standard[36] = g_standard[7];
    g_standard[37] = g_standard[9];
    // The draw-target channel formats repeat 24 to 34 exactly 14 places higher, for example 27 at
    // 41. GetTextureFormatIndex relies on that distance.
    for (int i = 0; i < 11; ++i) g_standard[38 + i] = g_standard[24 + i];
    g_standardBuilt = true;
}

// The 8- or 16-bit (integer) or 16- or 32-bit (float) variant of a channel
// format: 0 for the narrow one, 1 for the wide one.
int ChannelWidthChoice(bool isFloat, int c, int d, int intLimit, int floatLimit) {
    // c is the width of one channel and wins when given; with c 0 the total depth d is held
    // against the limit. Two float channels with d 32 and limit 64 give the narrow 16-bit form, d
    // 64 the wide one.
    if (!isFloat) return ((c == 0 && d < intLimit) || (c > 0 && c < 16)) ? 0 : 1;
    return ((c == 0 && d < floatLimit) || (c > 0 && c < 32)) ? 0 : 1;
}

} // namespace

// Fills the request in two steps: first the values common to both paths, then the GPU or the
// software part, which overrides some of them. Later assignments win, so their order must be kept.
int BuildTextureFormatRequest(TextureFormatRequest* r, const GraphCreateSettings* s, int width, int height,
                              int alpha, int paletted, int paletteBits, int blockKind, int mipLevels) {
    std::memset(r, 0, sizeof *r);
    r->hardware = IsGpuPath() ? 1 : 0;
    r->managed = uint8_t(s->managed);
    r->cubeMap = uint8_t(s->cubeMap);
    r->textureFlag = uint8_t(s->textureFlag);
    r->platformFormat = uint8_t(s->platformFormat);
    r->blockKind = uint8_t(blockKind);
    // The argument goes before the settings, and -1 in both asks for the full chain down to 1 x 1.
    // 256 x 64 gives 9 levels: the shorter side reaches 1 after six halvings and waits there for
    // the longer one.
    if (mipLevels != -1) {
        r->mipLevels = uint8_t(mipLevels);
    } else if (s->mipLevels != -1) {
        r->mipLevels = uint8_t(s->mipLevels == 0 ? 1 : s->mipLevels);
    } else {
        int levels = 1, w = width, h = height;
        while (!(w <= 1 && h <= 1)) {
            w = w / 2 > 0 ? w / 2 : 1;
            h = h / 2 > 0 ? h / 2 : 1;
            ++levels;
        }
        r->mipLevels = uint8_t(levels);
    }
    int blend;
    // A draw target takes its alpha from its own setting and ignores the alpha argument; the
    // blend-graph wish is dropped as well.
    if (s->drawTarget == 1) {
        r->drawTarget = 1;
        r->alpha = uint8_t(s->drawTargetAlpha);
        r->mipLevels = 1;
        r->alphaTest = 0;
        r->managed = 0;
        blend = 0;
    } else {
        r->drawTarget = 0;
        r->alpha = uint8_t(alpha);
        r->alphaTest = uint8_t(s->alphaTest);
        blend = s->blendGraph;
    }
    r->blendGraph = uint8_t(blend);

    if (r->hardware) {
        // An explicit depth wins, then alpha asks for 32 bits, and otherwise the screen decides.
        r->colorBits = uint8_t(s->colorBits ? s->colorBits : alpha == 1 ? 32 : ScreenColorBits());
        r->channelCount = uint8_t(s->channelCount);
        r->channelBits = uint8_t(s->channelCount > 0 ? s->channelBits : 0);
        r->floatChannels = uint8_t(s->floatChannels);
        r->software = 0;
        // Real alpha makes the alpha test needless, so the two are not requested together.
        if (r->alpha) r->alphaTest = 0;
        // Blend graphs have a fixed form, 32 bits with alpha, whatever depth was worked out above.
        if (blend == 1) {
            r->colorBits = 32;
            r->alphaTest = 0;
            r->alpha = 1;
            r->drawTarget = 0;
            return 0;
        }
        if (s->drawTarget == 1) {
            // Replaces the single level set above: on the GPU path a draw target may have its own
            // mip count.
            r->mipLevels = uint8_t(s->drawTargetMipLevels > 0 ? s->drawTargetMipLevels : 1);
            r->channelCount = uint8_t(s->drawTargetChannels);
            r->channelBits = uint8_t(s->channelBits);
            r->floatChannels = uint8_t(s->drawTargetFloat);
            r->multisampleCount = uint8_t(s->multisampleCount);
            r->multisampleQuality = uint8_t(s->multisampleQuality);
            return 0;
        }
        // Depth 4 or 8 is what leads GetTextureFormatIndex to its entries 0 to 5.
        if (paletted) r->colorBits = paletteBits == 4 ? 4 : 8;
        return 0;
    }
    // Software graphs know no block, channel, float, cube or multisample forms, so those wishes
    // are cleared. The depth comes from the settings or the screen, without regard to alpha.
    r->blockKind = 0;
    r->colorBits = uint8_t(s->colorBits ? s->colorBits : ScreenColorBits());
    r->paletted = uint8_t(paletted);
    r->channelCount = r->channelBits = r->alphaTest = r->floatChannels = 0;
    r->software = 1;
    r->managed = 0;
    r->cubeMap = 0;
    // In software any graph can be drawn to except a blend graph.
    r->drawTarget = blend == 0 ? 1 : 0;
    r->mipLevels = 0;
    r->multisampleCount = r->multisampleQuality = 0;
    return 0;
}

// The tests run from the most special form to the plain one, and the first match decides: block
// kind, one or two channels, depth 4 or 8, float, then the ordinary colour formats.
int GetTextureFormatIndex(const TextureFormatRequest* r) {
    const int c = r->channelBits, d = r->colorBits;
    const bool rt = r->drawTarget != 0, isFloat = r->floatChannels != 0;
    if (r->blockKind >= 1 && r->blockKind <= 11) return 11 + r->blockKind;
    if (r->channelCount == 1) {
        // The limits are total depths for the wide form: 16 and 32 bits for one channel, 32 and 64
        // for two. One float channel of 32 bits gives 27 + 2 + 1 = 30, and 44 as a draw target.
        int wide = ChannelWidthChoice(isFloat, c, d, 16, 32);
        int index = 27 + (isFloat ? 2 : 0) + wide;
        return rt ? index + 14 : index;
    }
    if (r->channelCount == 2) {
        int wide = ChannelWidthChoice(isFloat, c, d, 32, 64);
        int index = 31 + (isFloat ? 2 : 0) + wide;
        return rt ? index + 14 : index;
    }
    if (d == 4) return r->alpha ? 2 : r->alphaTest ? 4 : 0;
    if (d == 8) return r->alpha ? 3 : r->alphaTest ? 5 : 1;
    if (isFloat) {
        int wide = c == 0 ? (d >= 128 ? 1 : 0) : (c >= 32 ? 1 : 0);
        return (rt ? 39 : 25) + wide;
    }
    if (!rt) {
        if (c > 8) return 24;
        if (r->alpha) return d == 16 ? 8 : 9;
        if (r->alphaTest) return d == 16 ? 10 : 11;
        return d == 16 ? 6 : 7;
    }
    if (c > 8) return 38;
    // Draw targets have one alpha format, of 32 bits, so an alpha test and a depth of 16 end up
    // there too.
    if (r->alpha || r->alphaTest) return 37;
    return d == 16 ? 35 : 36;
}

// Builds the table on first use. The pointer leads into that shared table: it stays valid, must
// not be freed, and is null for an index outside the table.
const ColorFormat* GetStandardTextureFormat(int index) {
    if (index < 0 || index >= kStandardFormats) return nullptr;
    if (!g_standardBuilt) BuildStandardTable();
    return &g_standard[index];
}

const ColorFormat* GetColorFormatForTextureRequest(const TextureFormatRequest* request) {
    return GetStandardTextureFormat(GetTextureFormatIndex(request));
}

const ColorFormat* GetStandardTextureColorFormat(int alpha, int alphaTest, int bits32) {
    // The zeroed request means a plain texture, so the result lies between 6 and 11. Alpha with 16
    // bits gives 8, the format with four bits per channel.
    TextureFormatRequest r = {};
    r.alpha = uint8_t(alpha);
    r.alphaTest = uint8_t(alphaTest);
    r.colorBits = uint8_t(bits32 ? 32 : 16);
    return GetColorFormatForTextureRequest(&r);
}

int InitGraphCreateSettings(GraphCreateSettings* s, int colorBits, int alpha, int alphaTest) {
    // The fixed-handle list survives the reset. Both fields are read before the clearing, so the
    // caller must have set them beforehand.
    int* handles = s->fixedHandles;
    int count = s->fixedHandleCount;
    std::memset(s, 0, sizeof *s);
    s->fixedHandles = handles;
    s->fixedHandleCount = count;
    s->transparentColor = 0xFF00FF;
    s->colorBits = colorBits;
    s->alpha = alpha;
    s->alphaTest = alphaTest;
    s->managed = 1;
    s->mipLevels = 1;
    s->alphaFileSearchOff = 1;
    return 0;
}

int InitWorkTextureCreateSettings(GraphCreateSettings* s) {
    // Must come first, since it clears the structure and sets managed to 1.
    InitGraphCreateSettings(s, 32, 1, 0);
    s->managed = 0;
    s->drawTarget = 1;
    s->drawTargetAlpha = 1;
    return 0;
}

// Returns the number of pieces needed, which can exceed capacity; pieces beyond it are counted but
// not stored. Callers must compare the two before they read the array.
int DivideIntoTextureSizes(int length, int* pieces, int capacity, int largest, int blockFlag) {
    const int smallest = blockFlag ? 4 : 1;
    const int maximum = largest > 0 ? largest : DeviceMaxTextureSize();
    int count = 0;
    auto put = [&](int size) {
        if (count < capacity) pieces[count] = size;
        ++count;
    };
    const bool powerOfTwo = g_GraphicsSystemState.powerOfTwoRequired && !g_GraphicsSystemState.nonPowerOfTwoConditional;
    if (length <= 0) return 0;
    if (!powerOfTwo && length <= maximum) {
        // Block formats work in units of 4 pixels, so a length of 10 becomes 12.
        put(blockFlag ? (length + 3) / 4 * 4 : length);
        return count;
    }
    if (length <= smallest) {
        put(smallest);
        return count;
    }
    int e = maximum;
    while (e > smallest && e > length) e /= 2;
    // One texture is enough here. With a maximum of 1024, a length of 300 stops the halving at 256
    // and gets 512, while 256 fits exactly.
    if (2 * e <= maximum) {
        put(e >= length ? e : 2 * e);
        return count;
    }
    // Here e equals the maximum. Length 1500 with maximum 1024 puts 1024 and leaves 476, then puts
    // 256 and leaves 220.
    int left = length;
    for (;;) {
        put(e);
        left -= e;
        if (left <= 0) break;
        // When more than three quarters of the last size are left, doubling that piece saves
        // several small ones. In the example 220 is above 192, so 256 becomes 512 and the result
        // is 1024 and 512.
        if (left > e * 3 / 4 && e < maximum) {
            if (count - 1 < capacity) pieces[count - 1] = 2 * e;
            break;
        }
        while (e > smallest && left < e) e /= 2;
    }
    // Joins two equal pieces at the end. A block length of 1029 first gives 1024, 4 and 4, then
    // 1024 and 8. The capacity test keeps it from reading entries that were not stored.
    if (count >= 2 && count <= capacity && pieces[count - 1] == pieces[count - 2] && 2 * pieces[count - 1] <= maximum) {
        pieces[count - 2] *= 2;
        --count;
    }
    return count;
}

// The sides may reach 0 on the way and are raised to 1 at the end: 256 x 64 at level 7 is 2 x 1.
// Either output may be null.
int GetMipLevelSize(int width, int height, int level, int* outWidth, int* outHeight) {
    for (int i = 0; i < level; ++i) {
        width /= 2;
        height /= 2;
    }
    if (outWidth) *outWidth = width > 0 ? width : 1;
    if (outHeight) *outHeight = height > 0 ? height : 1;
    return 0;
}

} // namespace DuZiz
