// YUV frame conversion and splitting.
#include "graphics/yuv_convert.h"
#include <cstring>

namespace DuZiz {

namespace {

// The chroma terms of one U, V sample, shared by the pixels it colours.
struct Chroma {
    // Offsets from grey, scaled by 32768: 45940 is 1.402 x 32768, and 5880320 is 45940 x 128,
    // which centres the sample. U = V = 128 therefore makes all three terms 0 and leaves the pixel
    // grey.
    int red, green, blue;
    Chroma(int u, int v)
        : red(45940 * v - 5880320), green(-11272 * u - 23396 * v + 4437504), blue(58064 * u - 7432192) {}
};

// Takes a sum scaled by 32768 and drops the fraction. 0x7F8000 is 255 x 32768, the largest sum in
// range. Both tests must precede the cast, which would wrap an out-of-range value. Luma 100 with V
// = 148 gives red 3276800 + 918800 = 4195600, and the shift makes that 128.
inline uint8_t Clamp15(int sum) {
    if (sum < 0) return 0;
    if (sum > 0x7F8000) return 255;
    return uint8_t(sum >> 15);
}

inline void PutPixel(uint8_t* p, int y, const Chroma& c) {
    int luma = y * 32768;
    p[0] = Clamp15(luma + c.blue);
    p[1] = Clamp15(luma + c.green);
    p[2] = Clamp15(luma + c.red);
    p[3] = 255;
}

// Rows are found by the image's own pitch, which may exceed width x 4. Widening the row number
// first keeps the product out of int range limits.
inline uint8_t* DstRow(BaseImage* image, int row) {
    return static_cast<uint8_t*>(image->pixels) + ptrdiff_t(row) * image->pitch;
}

// 4:2:0: one chroma sample for each 2 x 2 block. `chromaAt` gives the
// sample of block (i, j).
template <class ChromaAt>
void Convert420(const uint8_t* luma, int width, int height, BaseImage* out, ChromaAt chromaAt) {
    // The halved counts round down: with height 5, j runs over 0 and 1, and rows 0 to 3 are
    // written.
    for (int j = 0; j < height / 2; ++j) {
        const uint8_t* y0 = luma + ptrdiff_t(2 * j) * width;
        const uint8_t* y1 = y0 + width;
        uint8_t* d0 = DstRow(out, 2 * j);
        uint8_t* d1 = DstRow(out, 2 * j + 1);
        for (int i = 0; i < width / 2; ++i) {
            Chroma c = chromaAt(i, j);
            // Block i covers columns 2i and 2i + 1 in both rows, at 4 bytes a pixel: block 3
            // writes columns 6 and 7 at bytes 24 and 28.
            PutPixel(d0 + 8 * i, y0[2 * i], c);
            PutPixel(d0 + 8 * i + 4, y0[2 * i + 1], c);
            PutPixel(d1 + 8 * i, y1[2 * i], c);
            PutPixel(d1 + 8 * i + 4, y1[2 * i + 1], c);
        }
    }
}

// 4:2:2 packed pairs; y0, u, y1, v are the byte positions within a pair.
void Convert422(const uint8_t* frame, int width, int height, BaseImage* out, int y0, int u, int y1, int v) {
    for (int j = 0; j < height; ++j) {
        const uint8_t* s = frame + ptrdiff_t(j) * 2 * width;
        uint8_t* d = DstRow(out, j);
        // Four source bytes hold two pixels, which become eight destination bytes. Both pointers
        // are set afresh for each row, so an odd width does not shift the next one.
        for (int i = 0; i < width / 2; ++i, s += 4, d += 8) {
            Chroma c(s[u], s[v]);
            PutPixel(d, s[y0], c);
            PutPixel(d + 4, s[y1], c);
        }
    }
}

// Writes chroma as U then V whatever their order in the frame. Each row has its own chroma, so the
// chroma plane has as many rows as the luma plane, each width bytes apart.
void Split422(const uint8_t* frame, int width, int height, uint8_t* luma, uint8_t* chroma, int y0, int u, int y1,
              int v) {
    for (int j = 0; j < height; ++j) {
        const uint8_t* s = frame + ptrdiff_t(j) * 2 * width;
        uint8_t* l = luma + ptrdiff_t(j) * width;
        uint8_t* c = chroma + ptrdiff_t(j) * width;
        for (int i = 0; i < width / 2; ++i, s += 4) {
            l[2 * i] = s[y0];
            l[2 * i + 1] = s[y1];
            c[2 * i] = s[u];
            c[2 * i + 1] = s[v];
        }
    }
}

// 4:2:0 luma: two rows at a time, width / 2 column pairs.
void CopyLuma420(const uint8_t* frame, int width, int height, uint8_t* luma) {
    // Rounded down to an even count, so an odd last column stays unwritten while the row pitch
    // remains width.
    size_t bytes = size_t(width / 2) * 2;
    for (int row = 0; row < height / 2 * 2; ++row)
        std::memcpy(luma + ptrdiff_t(row) * width, frame + ptrdiff_t(row) * width, bytes);
}

} // namespace

// The V plane comes before the U plane, each a quarter of the luma size. At 640 x 480, V starts at
// byte 307200 and U at 384000.
int ConvertYV12ToBaseImage(const uint8_t* frame, int width, int height, BaseImage* out) {
    const uint8_t* vPlane = frame + ptrdiff_t(width) * height;
    const uint8_t* uPlane = vPlane + ptrdiff_t(width) * height / 4;
    int chromaPitch = width / 2;
    Convert420(frame, width, height, out, [&](int i, int j) {
        return Chroma(uPlane[ptrdiff_t(j) * chromaPitch + i], vPlane[ptrdiff_t(j) * chromaPitch + i]);
    });
    return 0;
}

int ConvertNV12ToBaseImage(const uint8_t* frame, int width, int height, BaseImage* out) {
    const uint8_t* uv = frame + ptrdiff_t(width) * height;
    Convert420(frame, width, height, out, [&](int i, int j) {
        // Chroma rows are width bytes long with U before V: at width 640, block (3, 2) is read
        // from 2 x 640 + 6 = 1286.
        const uint8_t* p = uv + ptrdiff_t(j) * width + 2 * i;
        return Chroma(p[0], p[1]);
    });
    return 0;
}

// One U, V pair colours four neighbouring pixels of a single row, so a chroma row is width / 2
// bytes and there is one for each luma row. With a width that is not a multiple of four, the last
// one to three columns are not written.
int ConvertNV11ToBaseImage(const uint8_t* frame, int width, int height, BaseImage* out) {
    const uint8_t* uv = frame + ptrdiff_t(width) * height;
    int chromaPitch = width / 2;
    for (int j = 0; j < height; ++j) {
        const uint8_t* y = frame + ptrdiff_t(j) * width;
        const uint8_t* c = uv + ptrdiff_t(j) * chromaPitch;
        uint8_t* d = DstRow(out, j);
        for (int g = 0; g < width / 4; ++g) {
            Chroma chroma(c[2 * g], c[2 * g + 1]);
            for (int k = 0; k < 4; ++k) PutPixel(d + 4 * (4 * g + k), y[4 * g + k], chroma);
        }
    }
    return 0;
}

int ConvertYUY2ToBaseImage(const uint8_t* frame, int width, int height, BaseImage* out) {
    Convert422(frame, width, height, out, 0, 1, 2, 3);
    return 0;
}

int ConvertUYVYToBaseImage(const uint8_t* frame, int width, int height, BaseImage* out) {
    Convert422(frame, width, height, out, 1, 0, 3, 2);
    return 0;
}

// U and V change places against YUY2: V is byte 1 and U is byte 3.
int ConvertYVYUToBaseImage(const uint8_t* frame, int width, int height, BaseImage* out) {
    Convert422(frame, width, height, out, 0, 3, 2, 1);
    return 0;
}

int SplitYV12ToYAndUV(const uint8_t* frame, int width, int height, uint8_t* luma, uint8_t* chroma) {
    CopyLuma420(frame, width, height, luma);
    const uint8_t* vPlane = frame + ptrdiff_t(width) * height;
    const uint8_t* uPlane = vPlane + ptrdiff_t(width) * height / 4;
    int chromaPitch = width / 2;
    // The two separate planes are woven into U, V pairs, giving height / 2 rows of width bytes,
    // the same output as SplitNV12ToYAndUV.
    for (int j = 0; j < height / 2; ++j) {
        uint8_t* c = chroma + ptrdiff_t(j) * width;
        for (int i = 0; i < width / 2; ++i) {
            c[2 * i] = uPlane[ptrdiff_t(j) * chromaPitch + i];
            c[2 * i + 1] = vPlane[ptrdiff_t(j) * chromaPitch + i];
        }
    }
    return 0;
}

int SplitNV12ToYAndUV(const uint8_t* frame, int width, int height, uint8_t* luma, uint8_t* chroma) {
    CopyLuma420(frame, width, height, luma);
    const uint8_t* uv = frame + ptrdiff_t(width) * height;
    for (int j = 0; j < height / 2; ++j)
        std::memcpy(chroma + ptrdiff_t(j) * width, uv + ptrdiff_t(j) * width, size_t(width / 2) * 2);
    return 0;
}

// The chroma output uses a pitch of width / 2, not width as in the other splitters. Only whole
// groups of four pixels are copied: width 642 gives 640 luma and 320 chroma bytes a row.
int SplitNV11ToYAndUV(const uint8_t* frame, int width, int height, uint8_t* luma, uint8_t* chroma) {
    const uint8_t* uv = frame + ptrdiff_t(width) * height;
    int chromaPitch = width / 2;
    for (int j = 0; j < height; ++j) {
        std::memcpy(luma + ptrdiff_t(j) * width, frame + ptrdiff_t(j) * width, size_t(width / 4) * 4);
        std::memcpy(chroma + ptrdiff_t(j) * chromaPitch, uv + ptrdiff_t(j) * chromaPitch, size_t(width / 4) * 2);
    }
    return 0;
}

int SplitYUY2ToYAndUV(const uint8_t* frame, int width, int height, uint8_t* luma, uint8_t* chroma) {
    Split422(frame, width, height, luma, chroma, 0, 1, 2, 3);
    return 0;
}

int SplitUYVYToYAndUV(const uint8_t* frame, int width, int height, uint8_t* luma, uint8_t* chroma) {
    Split422(frame, width, height, luma, chroma, 1, 0, 3, 2);
    return 0;
}

int SplitYVYUToYAndUV(const uint8_t* frame, int width, int height, uint8_t* luma, uint8_t* chroma) {
    Split422(frame, width, height, luma, chroma, 0, 3, 2, 1);
    return 0;
}

} // namespace DuZiz
