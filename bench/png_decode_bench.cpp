// Decode time of a 1920 x 1080 32-bit PNG: the library's own decoder (the
// fast path of the loading chain) against the libpng loader, on the same
// file in the same run. The image mixes gradients, flat areas and noise
// like a game picture; libpng chooses the row filters. Each figure is the
// best of several rounds; the decoded pixels are compared once. The time
// zlib alone needs to inflate the image data is printed for scale.
#include <windows.h>
#include <zlib.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>
#include "data/memory_stream.h"
#include "data/stream_function_table.h"
#include "graphics/image_codecs.h"
#include "graphics/png_decoder.h"
#include "writers/image_writer.h"

namespace {

using namespace DuZiz;

constexpr int kWidth = 1920, kHeight = 1080, kRounds = 7;

double Seconds() {
    static LARGE_INTEGER frequency = [] { LARGE_INTEGER f; QueryPerformanceFrequency(&f); return f; }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / double(frequency.QuadPart);
}

int Decode(ImageLoaderFn loader, const kivo_tools::Bytes& file, BaseImage* image) {
    MemoryStream* ms = CreateMemoryStream(file.data(), uint32_t(file.size()));
    LoaderStream stream = {GetMemoryStreamOps(), ms};
    std::memset(image, 0, sizeof *image);
    int r = loader(&stream, image, 0);
    FreeMemoryStream(ms);
    return r;
}

double Best(ImageLoaderFn loader, const kivo_tools::Bytes& file) {
    double best = 1e9;
    for (int i = 0; i < kRounds; ++i) {
        BaseImage image;
        double t0 = Seconds();
        int r = Decode(loader, file, &image);
        double t = Seconds() - t0;
        FreeBaseImageCore(&image);
        if (r != 0) return -1;
        if (t < best) best = t;
    }
    return best;
}

} // namespace

int main() {
    std::vector<kivo_tools::Bytes> rows(kHeight, kivo_tools::Bytes(size_t(kWidth) * 4));
    uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = rows[y].data() + 4 * x;
            seed = seed * 1103515245u + 12345u;
            bool flat = (x / 240 + y / 180) % 3 == 0;
            bool noisy = (x / 240 + y / 180) % 3 == 2;
            p[0] = uint8_t(flat ? 40 : x * 255 / kWidth + (noisy ? (seed >> 28) : 0));
            p[1] = uint8_t(flat ? 90 : y * 255 / kHeight);
            p[2] = uint8_t(flat ? 160 : (x + y) / 12 + (noisy ? (seed >> 26 & 15) : 0));
            p[3] = uint8_t(x < 64 || y < 64 ? (x + y) * 2 : 255);
        }
    }
    kivo_tools::Bytes file = kivo_tools::WritePngLib(kWidth, kHeight, 8, 6, rows, {}, {}, 0);
    BaseImage a, b;
    if (file.empty() || Decode(&LoadPngImageFast, file, &a) != 0 || Decode(&LoadPngImageLib, file, &b) != 0) {
        std::printf("decode failed\n");
        return 1;
    }
    bool same = std::memcmp(a.pixels, b.pixels, size_t(kWidth) * kHeight * 4) == 0;
    FreeBaseImageCore(&a);
    FreeBaseImageCore(&b);
    double fast = Best(&LoadPngImageFast, file), lib = Best(&LoadPngImageLib, file);
    std::printf("PNG decode, %d x %d RGBA, %u bytes, best of %d rounds\n", kWidth, kHeight, unsigned(file.size()),
                kRounds);
    std::printf("%-22s %10s\n", "decoder", "ms");
    std::printf("%-22s %10.2f\n", "own decoder", fast * 1000);
    std::printf("%-22s %10.2f\n", "libpng loader", lib * 1000);
    {
        // The share that is zlib's: inflating the image data alone.
        kivo_tools::Bytes idat;
        size_t pos = 8;
        while (pos + 12 <= file.size()) {
            uint32_t len = uint32_t(file[pos]) << 24 | uint32_t(file[pos+1]) << 16 | uint32_t(file[pos+2]) << 8 | file[pos+3];
            if (std::memcmp(&file[pos+4], "IDAT", 4) == 0) idat.insert(idat.end(), file.begin()+pos+8, file.begin()+pos+8+len);
            pos += 12 + len;
        }
        std::vector<uint8_t> out(size_t(kWidth*4+1)*kHeight);
        double best = 1e9;
        for (int i = 0; i < kRounds; ++i) {
            uLongf n = out.size();
            double t0 = Seconds();
            uncompress(out.data(), &n, idat.data(), idat.size());
            double t = Seconds() - t0;
            if (t < best) best = t;
        }
        std::printf("%-22s %10.2f\n", "(inflate alone)", best * 1000);
    }
    std::printf("own / libpng: %.2f, pixels %s\n", fast / lib, same ? "identical" : "DIFFER");
    return 0;
}
