// Throughput of the archive's key XOR, LZ decoder and Huffman decoder on a
// 64 MiB archive of mixed files, measured in the same run as memcpy,
// LZ4_decompress_safe and zlib's uncompress over the same payload.
#include "data/archive_key.h"
#include "data/archive_reader.h"
#include "data/huffman_codec.h"
#include "data/lz_codec.h"
#include "writers/archive_writer.h"
#include <lz4.h>
#include <zlib.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace DuZiz;
using Bytes = std::vector<uint8_t>;

namespace {

// Files like a game's: event text, map layers, tile images, sound data.
Bytes MakeFile(int kind, size_t n, std::mt19937& rng) {
    // The buffer starts zero-filled, so tail bytes that the map case cannot fill stay 0.
    Bytes out(n);
    // The table must keep at least 16 entries, because the text case indexes it with rng() % 16.
    // The last word is cut off wherever the file ends.
    static const char* kWords[] = {"\\E", "hero ", "the ", "gold ", "map", "\r\n", "Event", "0", "1", "switch ",
                                   "\xE3\x81\x82", "\xE3\x82\xA2", "variable ", "[", "]", "picture "};
    size_t i = 0;
    switch (kind) {
    case 0:   // text
        while (i < n) for (const char* w = kWords[rng() % 16]; *w && i < n; ++w) out[i++] = uint8_t(*w);
        break;
    case 1:   // map layers: runs of chip numbers
        while (i < n) {
            uint32_t chip = rng() % 40;
            size_t run = 1 + rng() % 24;
            for (size_t k = 0; k < run && i + 4 <= n; ++k, i += 4) std::memcpy(&out[i], &chip, 4);
            // Chip numbers are written four bytes at a time, so up to three bytes can remain.
            // Without this exit a size that is not a multiple of 4 would loop forever: with n =
            // 4098, i stops at 4096 and the last two bytes stay 0.
            if (i + 4 > n) break;
        }
        break;
    case 2:   // image rows: smooth gradients with noise
        // The value climbs along each 1024-byte row and by one every four rows, with noise of 0 to
        // 5 on top. At i = 5000 that is 904 / 5 = 180, plus 1, plus the noise, so 181 to 186.
        for (; i < n; ++i) out[i] = uint8_t((i % 1024) / 5 + (i / 4096) + rng() % 6);
        break;
    default:   // compressed sound: nearly random
        for (; i < n; ++i) out[i] = uint8_t(rng());
        break;
    }
    return out;
}

// Returns the shortest of the runs, which leaves out slowdowns from other activity on the machine.
// f runs `repeats` times, so it must be able to run again on the state it leaves behind.
double Seconds(const std::function<void()>& f, int repeats) {
    double best = 1e9;
    for (int r = 0; r < repeats; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

void Print(const char* what, double bytes, double seconds) {
    std::printf("  %-34s %9.1f MB/s\n", what, bytes / seconds / 1e6);
}

} // namespace

int main() {
    constexpr size_t kTotal = 64u << 20;
    // The fixed seed, used through plain remainders, gives the same files on each run, so figures
    // from different builds can be compared.
    std::mt19937 rng(12345);
    std::vector<Bytes> files;
    size_t total = 0;
    // Both packing steps are turned off, as this archive only feeds the memcpy and XOR timings.
    // The decoders work on the separate per-file buffers made further down.
    kivo_tools::ArchiveWriterOptions stored;
    stored.lz = stored.huffman = kivo_tools::PackChoice::Never;
    kivo_tools::ArchiveWriter writer(stored);
    while (total < kTotal) {
        int kind = int(rng() % 4);
        // The last file is trimmed to what is left, so total ends at exactly kTotal, which the
        // size of the output buffer relies on. Sizes otherwise run from 4096 to 604,095 bytes, or
        // to 2,004,095 for the sound kind, well within the int sizes that LZ4 takes.
        size_t n = std::min<size_t>(kTotal - total, 4096 + rng() % (kind == 3 ? 2000000 : 600000));
        files.push_back(MakeFile(kind, n, rng));
        writer.AddFile("Data/F" + std::to_string(files.size()) + ".bin", files.back());
        total += n;
    }
    Bytes archive = writer.Finish();
    std::printf("payload: %zu files, %.1f MiB; archive %.1f MiB\n", files.size(), total / 1048576.0,
                archive.size() / 1048576.0);

    // Per-file compressed forms, made once.
    std::vector<Bytes> lz(files.size()), huff(files.size()), lz4(files.size()), zl(files.size());
    size_t lzBytes = 0, huffBytes = 0, lz4Bytes = 0, zlBytes = 0;
    auto e0 = std::chrono::steady_clock::now();
    for (size_t i = 0; i < files.size(); ++i) {
        const Bytes& f = files[i];
        lz[i].resize(LzWorstCaseSize(f.size()));
        // The buffer is first given its worst-case size and then cut to the length the encoder
        // returns. The LZ4 and zlib forms below follow the same pattern.
        lz[i].resize(EncodeLz(f.data(), f.size(), lz[i].data()));
        huff[i] = kivo_tools::EncodeHuffman(f.data(), f.size());
        lz4[i].resize(size_t(LZ4_compressBound(int(f.size()))));
        lz4[i].resize(size_t(LZ4_compress_default(reinterpret_cast<const char*>(f.data()),
                                                  reinterpret_cast<char*>(lz4[i].data()), int(f.size()),
                                                  int(lz4[i].size()))));
        // zn goes in as the room available and comes back as the compressed length, hence the
        // second resize after the call.
        uLongf zn = compressBound(uLong(f.size()));
        zl[i].resize(zn);
        compress2(zl[i].data(), &zn, f.data(), uLong(f.size()), 6);
        zl[i].resize(zn);
        lzBytes += lz[i].size();
        huffBytes += huff[i].size();
        lz4Bytes += lz4[i].size();
        zlBytes += zl[i].size();
    }
    // One figure for all four encoders together, including the resizing of their buffers.
    double encodeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - e0).count();
    std::printf("compressed sizes: LZ %.1f%%, Huffman %.1f%%, LZ4 %.1f%%, zlib %.1f%% (encoding took %.1f s)\n",
                100.0 * lzBytes / total, 100.0 * huffBytes / total, 100.0 * lz4Bytes / total,
                100.0 * zlBytes / total, encodeSeconds);

    Bytes out(kTotal + 64);
    Bytes copy(archive.size());
    ArchiveKey key = MakeArchiveKey("KOVMETLA", 0);
    // Gathers the result of each decoder call in every repeat. The &= form still calls the decoder
    // after a failure, so a mismatch does not shorten the timed work.
    bool ok = true;

    std::printf("key XOR over the archive (%.1f MiB):\n", archive.size() / 1048576.0);
    // This must run before the XOR timing: it fills copy with the archive, which the XOR then
    // changes in place on each pass. Nothing reads copy afterwards, so the state it ends in does
    // not matter.
    double tCopy = Seconds([&] { std::memcpy(copy.data(), archive.data(), archive.size()); }, 5);
    double tXor = Seconds([&] { XorWithArchiveKey(copy.data(), copy.size(), 12345, key); }, 5);
    Print("memcpy", double(archive.size()), tCopy);
    Print("key XOR (in place)", double(archive.size()), tXor);

    std::printf("decoding the payload, output bytes per second:\n");
    // Each decoder loop puts the files back to back in out, moving on by the original size, so the
    // result can be compared with the payload in file order.
    double tLz = Seconds([&] {
        size_t at = 0;
        for (size_t i = 0; i < files.size(); ++i) {
            ok &= DecodeLz(lz[i].data(), lz[i].size(), out.data() + at, files[i].size()) == int64_t(files[i].size());
            at += files[i].size();
        }
    }, 5);
    double tLz4 = Seconds([&] {
        size_t at = 0;
        for (size_t i = 0; i < files.size(); ++i) {
            ok &= LZ4_decompress_safe(reinterpret_cast<const char*>(lz4[i].data()),
                                      reinterpret_cast<char*>(out.data() + at), int(lz4[i].size()),
                                      int(files[i].size())) == int(files[i].size());
            at += files[i].size();
        }
    }, 5);
    // Decodes even the files that coding did not shrink, which the next Huffman timing copies
    // instead.
    double tHuff = Seconds([&] {
        size_t at = 0;
        for (size_t i = 0; i < files.size(); ++i) {
            ok &= DecodeHuffman(huff[i].data(), huff[i].size(), out.data() + at, files[i].size()) ==
                  int64_t(files[i].size());
            at += files[i].size();
        }
    }, 5);
    // As an archive holds them: the writer Huffman-codes a file only when
    // that makes it smaller (nearly random files are stored and copied),
    // much as deflate falls back to stored blocks.
    size_t codedFiles = 0;
    // Adds 1 for each file whose coded form is strictly smaller. The timed loop below must use the
    // same test, or the count in the printed label would not match the work done.
    for (size_t i = 0; i < files.size(); ++i) codedFiles += huff[i].size() < files[i].size();
    double tHuffStored = Seconds([&] {
        size_t at = 0;
        for (size_t i = 0; i < files.size(); ++i) {
            if (huff[i].size() < files[i].size())
                ok &= DecodeHuffman(huff[i].data(), huff[i].size(), out.data() + at, files[i].size()) ==
                      int64_t(files[i].size());
            else
                std::memcpy(out.data() + at, files[i].data(), files[i].size());
            at += files[i].size();
        }
    }, 5);
    double tZlib = Seconds([&] {
        size_t at = 0;
        for (size_t i = 0; i < files.size(); ++i) {
            // uncompress overwrites n with the length it produced, so n has to be set again to the
            // room available before each call.
            uLongf n = uLongf(files[i].size());
            ok &= uncompress(out.data() + at, &n, zl[i].data(), uLong(zl[i].size())) == Z_OK;
            at += files[i].size();
        }
    }, 5);
    // Another decoder timed after zlib would leave its own bytes here, and this comparison would
    // then check that one.
    size_t at = 0;
    for (const Bytes& f : files) {   // the last run was zlib: check the output is the payload
        ok &= std::memcmp(out.data() + at, f.data(), f.size()) == 0;
        at += f.size();
    }
    Print("LZ decoder", double(total), tLz);
    Print("LZ4_decompress_safe", double(total), tLz4);
    Print("Huffman decoder, every file", double(total), tHuff);
    char label[64];
    std::snprintf(label, sizeof label, "Huffman decoder, as stored (%zu/%zu)", codedFiles, files.size());
    Print(label, double(total), tHuffStored);
    Print("zlib uncompress", double(total), tZlib);
    // Both passes cover the same bytes, so the ratio of speeds is the inverse ratio of times: 10
    // ms for memcpy and 20 ms for XOR print 0.50. Higher is better there, while lower is better
    // for the three time ratios.
    std::printf("speed of XOR / memcpy %.2f; time of LZ / LZ4 %.2f; time of Huffman / zlib %.2f (as stored %.2f)\n",
                tCopy / tXor, tLz / tLz4, tHuff / tZlib, tHuffStored / tZlib);
    if (!ok) std::printf("MISMATCH: a decoder did not reproduce the payload\n");
    return ok ? 0 : 1;
}
