// The options a new graph is made with (`GraphCreateSettings`), the 19-byte
// request they and the call's own arguments become
// (`TextureFormatRequest`), the standard colour format each request maps
// to (one of 49), and the cutting of an image side into texture sizes under
// the device's limits.
// The request decides the hardware or software form of an image; the back
// ends translate the standard index into their own texture formats.
// Pure functions over the records and the device limits of the graphics
// system state; the standard table is built once on first use.
// Main thread only.
#pragma once
#include <cstdint>
#include "graphics/base_image.h"

namespace DuZiz {

struct TextureFormatRequest {
    uint8_t hardware;          // 0: a GPU interface draws
    uint8_t cubeMap;           // 1
    uint8_t alpha;             // 2
    uint8_t drawTarget;        // 3
    uint8_t software;          // 4
    uint8_t managed;           // 5
    uint8_t textureFlag;       // 6
    uint8_t platformFormat;    // 7: 0 = through the standard index
    uint8_t blockKind;         // 8
    uint8_t mipLevels;         // 9
    uint8_t alphaTest;         // 10
    uint8_t floatChannels;     // 11
    uint8_t colorBits;         // 12
    uint8_t channelCount;      // 13
    uint8_t channelBits;       // 14
    uint8_t blendGraph;        // 15
    uint8_t paletted;          // 16
    uint8_t multisampleCount;  // 17
    uint8_t multisampleQuality;  // 18
};
static_assert(sizeof(TextureFormatRequest) == 19, "the back ends read the request byte by byte");

struct GraphCreateSettings {
    int transparentColor;      // 0: 0x00RRGGBB
    int colorBits;             // 1: 0 = the screen's
    int floatChannels;         // 2
    int channelCount;          // 3
    int channelBits;           // 4
    int alphaTest;             // 5
    int alpha;                 // 6
    int cubeMap;               // 7
    int blendGraph;            // 8
    int managed;               // 9
    int textureFlag;           // 10
    int platformFormat;        // 11
    int drawTarget;            // 12
    int drawTargetAlpha;       // 13
    int drawTargetFloat;       // 14
    int drawTargetDepthBuffer; // 15
    int drawTargetMipLevels;   // 16
    int drawTargetChannels;    // 17
    int drawTargetDepthBits;   // 18
    int multisampleCount;      // 19
    int multisampleQuality;    // 20
    int mipLevels;             // 21: -1 = full chain, 0 = 1
    int largestTileSize;       // 22: 0 = the device maximum
    int alphaFileSearchOff;    // 23
    int alwaysConvert;         // 24
    int keepAlways;            // 25
    int keepUnlessShuttingDown;  // 26
    int fixedHandle;           // 27: used when above 0
    int* fixedHandles;         // 28: owned copy for a divided load
    int fixedHandleCount;      // 29
    int singleTexture;         // 30
};

int BuildTextureFormatRequest(TextureFormatRequest* request, const GraphCreateSettings* settings, int width,
                              int height, int alpha, int paletted, int paletteBits, int blockKind, int mipLevels);
int GetTextureFormatIndex(const TextureFormatRequest* request);   // 0-48
const ColorFormat* GetColorFormatForTextureRequest(const TextureFormatRequest* request);
const ColorFormat* GetStandardTextureColorFormat(int alpha, int alphaTest, int bits32);
const ColorFormat* GetStandardTextureFormat(int index);           // null above 48
int InitGraphCreateSettings(GraphCreateSettings* settings, int colorBits, int alpha, int alphaTest);
int InitWorkTextureCreateSettings(GraphCreateSettings* settings);

// Cuts a side of `length` pixels into texture sizes under the device limits
// (largest 0 = the device maximum); writes at most `capacity` pieces and
// returns how many the side needs.
int DivideIntoTextureSizes(int length, int* pieces, int capacity, int largest, int blockFlag);
int GetMipLevelSize(int width, int height, int level, int* outWidth, int* outHeight);

} // namespace DuZiz
