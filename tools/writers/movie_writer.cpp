/*
 * Builds test movies in memory from flat colours: an uncompressed AVI whose frames have a top and
 * a bottom half, and an Ogg file with Theora frames split into left and right, plus an optional
 * Vorbis tone. The AVI side nests chunks through BeginChunk and EndChunk, which must be paired
 * innermost first. The Ogg side feeds packets from the encoder into one stream and drains its
 * pages into the output. Both take their YUV values from RgbToStudioYuv.
 */
#include "writers/movie_writer.h"
#include "writers/sound_writer.h"
#include <theora/theoraenc.h>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace kivo_tools {
namespace {

// The page only points into the stream's own buffers, so its bytes are copied before the next call
// on that stream.
void AppendPage(const ogg_page& page, Bytes& out) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

// Without flush, libogg gives out a page only once enough data has gathered; with flush, it also
// gives out part-filled ones.
void DrainPages(ogg_stream_state& os, Bytes& out, bool flush) {
    ogg_page page;
    while (flush ? ogg_stream_flush(&os, &page) : ogg_stream_pageout(&os, &page)) AppendPage(page, out);
}

// Rounds halves up, then limits to 0..255: 81.5 gives 82, and -3 gives 0.
uint8_t Clamp(double v) { return uint8_t(std::min(255.0, std::max(0.0, std::floor(v + 0.5)))); }

// The Vorbis stream of a quiet 440 Hz tone: its first page (the stream's
// beginning) and the rest, kept apart so that both beginnings of streams
// come first in the file.
bool EncodeSound(const TheoraMovieContent& movie, Bytes& first, Bytes& rest) {
    // The product is taken in 64 bits before dividing: 500 ms at 44100 Hz gives 22050 samples. A
    // negative length becomes an empty tone.
    const int64_t total = int64_t(movie.soundMs) * movie.soundRate / 1000;
    std::vector<int16_t> pcm(size_t(std::max<int64_t>(0, total)));
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(std::lround(8192.0 * std::sin(2 * 3.14159265 * 440 * double(i) / movie.soundRate)));
    return EncodeVorbisStream(pcm, 1, movie.soundRate, {}, 0.1f, 0x534E4421, true, first, rest);
}

// Lowest byte first, as RIFF stores numbers, whatever the host's byte order.
void Put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void Put16(Bytes& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void PutTag(Bytes& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// Starts a chunk or list; EndChunk fills in its size and pads it.
size_t BeginChunk(Bytes& out, const char* tag, const char* listType = nullptr) {
    PutTag(out, tag);
    // Position of the size field, not of the tag; EndChunk needs exactly this value.
    const size_t at = out.size();
    Put32(out, 0);
    if (listType) PutTag(out, listType);
    return at;
}
void EndChunk(Bytes& out, size_t at) {
    // Leaves out the tag and the size field but counts a list type, which was written after the
    // size.
    const uint32_t size = uint32_t(out.size() - at - 4);
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(size >> (8 * i));
    // The pad byte is not in this chunk's own size, but it does count in the enclosing one, which
    // is closed later. A 3-byte chunk stores size 3 and takes 4 bytes of data.
    if (size & 1) out.push_back(0);
}

} // namespace

Bytes WriteUncompressedAvi(const RawAviContent& movie) {
    const int bytes = movie.yuy2 ? 2 : movie.bitsPerPixel / 8;
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 3 bytes make 15, stored as 16.
    const uint32_t pitch = uint32_t((movie.width * bytes + 3) & ~3);
    const uint32_t frameSize = pitch * uint32_t(movie.height);
    const uint32_t count = uint32_t(movie.frames.size());
    Bytes out;
    const size_t riff = BeginChunk(out, "RIFF", "AVI ");
    const size_t hdrl = BeginChunk(out, "LIST", "hdrl");
    const size_t avih = BeginChunk(out, "avih");
    Put32(out, uint32_t(movie.microsecondsPerFrame));
    Put32(out, 0);                        // max bytes per second
    Put32(out, 0);                        // padding granularity
    Put32(out, 0x10);                     // has an index
    Put32(out, count);
    Put32(out, 0);                        // initial frames
    Put32(out, 1);                        // streams
    Put32(out, frameSize);
    Put32(out, uint32_t(movie.width));
    Put32(out, uint32_t(movie.height));
    for (int i = 0; i < 4; ++i) Put32(out, 0);
    EndChunk(out, avih);
    const size_t strl = BeginChunk(out, "LIST", "strl");
    const size_t strh = BeginChunk(out, "strh");
    PutTag(out, "vids");
    Put32(out, 0);                        // handler: none (uncompressed)
    Put32(out, 0);                        // flags
    Put32(out, 0);                        // priority, language
    Put32(out, 0);                        // initial frames
    // Rate divided by scale is the frame rate: 1000000 / 40000 gives 25 frames per second.
    Put32(out, uint32_t(movie.microsecondsPerFrame));   // scale
    Put32(out, 1000000);                  // rate
    Put32(out, 0);                        // start
    Put32(out, count);                    // length
    Put32(out, frameSize);                // suggested buffer size
    Put32(out, 0xFFFFFFFF);               // quality
    Put32(out, 0);                        // sample size
    // The target rectangle as four 16-bit values: left, top, right, bottom.
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, uint16_t(movie.width));
    Put16(out, uint16_t(movie.height));
    EndChunk(out, strh);
    const size_t strf = BeginChunk(out, "strf");
    // Size of the BITMAPINFOHEADER that makes up this chunk.
    Put32(out, 40);
    Put32(out, uint32_t(movie.width));
    Put32(out, uint32_t(movie.height));   // positive: bottom-up rows
    Put16(out, 1);
    Put16(out, uint16_t(movie.yuy2 ? 16 : movie.bitsPerPixel));
    if (movie.yuy2)
        PutTag(out, "YUY2");
    else
        Put32(out, 0);                    // BI_RGB
    Put32(out, frameSize);
    for (int i = 0; i < 4; ++i) Put32(out, 0);
    EndChunk(out, strf);
    EndChunk(out, strl);
    EndChunk(out, hdrl);

    const size_t movi = BeginChunk(out, "LIST", "movi");
    std::vector<uint32_t> offsets;
    for (const RawMovieFrame& f : movie.frames) {
        // Index offsets count from the "movi" type tag, which lies 4 bytes after the size field,
        // so the first frame gets offset 4.
        offsets.push_back(uint32_t(out.size() - movi - 4));
        const size_t chunk = BeginChunk(out, "00db");
        for (int i = 0; i < movie.height; ++i) {
            // RGB rows are stored from the bottom up, YUY2 rows from the top down. With height 4,
            // the first stored RGB row is picture row 3 and takes the bottom colour.
            const int row = movie.yuy2 ? i : movie.height - 1 - i;
            const MovieRgb c = row < movie.height / 2 ? f.top : f.bottom;
            // Starts zeroed, so the padding at the row's end has a fixed value.
            Bytes line(pitch, 0);
            if (movie.yuy2) {
                uint8_t y, u, v;
                RgbToStudioYuv(c, &y, &u, &v);
                // Each 4-byte group holds two pixels that share one U and one V, so the loop steps
                // over whole pairs.
                for (int x = 0; x + 1 < movie.width; x += 2) {
                    const uint8_t pair[4] = {y, u, y, v};
                    std::copy(pair, pair + 4, line.begin() + x * 2);
                }
                out.insert(out.end(), line.begin(), line.end());
                continue;
            }
            for (int x = 0; x < movie.width; ++x) {
                line[size_t(x * bytes)] = c.b;
                line[size_t(x * bytes + 1)] = c.g;
                line[size_t(x * bytes + 2)] = c.r;
                if (bytes == 4) line[size_t(x * bytes + 3)] = 255;
            }
            out.insert(out.end(), line.begin(), line.end());
        }
        EndChunk(out, chunk);
    }
    // Must be closed before the index begins: idx1 is a sibling of the movi list inside the RIFF
    // chunk.
    EndChunk(out, movi);
    const size_t idx1 = BeginChunk(out, "idx1");
    // One 16-byte entry per frame, in file order; the size is the same for each since all frames
    // share pitch and height.
    for (uint32_t offset : offsets) {
        PutTag(out, "00db");
        Put32(out, 0x10);                 // key frame
        Put32(out, offset);
        Put32(out, frameSize);
    }
    EndChunk(out, idx1);
    EndChunk(out, riff);
    return out;
}

// The weights map 0..255 to luma 16..235 and centre chroma on 128. White gives 235, 128, 128,
// black 16, 128, 128, and pure red 82, 90, 240. For greys the chroma weights cancel out.
void RgbToStudioYuv(MovieRgb c, uint8_t* y, uint8_t* u, uint8_t* v) {
    // Inverse of Y' = 1.164 (Y - 16), R = Y' + 1.596 V', G = Y' - 0.391 U' - 0.813 V', B = Y' + 2.018 U'.
    const double yy = 16 + (0.257 * c.r + 0.504 * c.g + 0.098 * c.b);
    *y = Clamp(yy);
    *u = Clamp(128 + (-0.148 * c.r - 0.291 * c.g + 0.439 * c.b));
    *v = Clamp(128 + (0.439 * c.r - 0.368 * c.g - 0.071 * c.b));
}

Bytes EncodeTheoraMovie(const TheoraMovieContent& movie) {
    Bytes out;
    th_info ti;
    th_info_init(&ti);
    // Theora codes whole 16-pixel blocks, so the frame is rounded up while the picture size keeps
    // the real one: width 100 gives a frame of 112.
    ti.frame_width = uint32_t((movie.width + 15) & ~15);
    ti.frame_height = uint32_t((movie.height + 15) & ~15);
    ti.pic_width = uint32_t(movie.width);
    ti.pic_height = uint32_t(movie.height);
    ti.pic_x = 0;
    ti.pic_y = 0;
    ti.fps_numerator = uint32_t(movie.fpsNumerator);
    ti.fps_denominator = uint32_t(movie.fpsDenominator);
    ti.aspect_numerator = 1;
    ti.aspect_denominator = 1;
    ti.colorspace = TH_CS_UNSPECIFIED;
    ti.pixel_fmt = movie.chroma444 ? TH_PF_444 : TH_PF_420;
    // A bitrate of 0 makes the encoder go by the quality value, whose scale runs from 0 to 63.
    ti.target_bitrate = 0;
    ti.quality = 48;
    // Six bits of the granule position count frames since the last key frame, which also limits
    // how far apart key frames can be.
    ti.keyframe_granule_shift = 6;
    th_enc_ctx* enc = th_encode_alloc(&ti);
    if (enc == nullptr) {
        th_info_clear(&ti);
        return out;
    }
    // Zero and negative intervals become 1, which makes every frame a key frame.
    ogg_uint32_t interval = ogg_uint32_t(std::max(1, movie.keyframeInterval));
    th_encode_ctl(enc, TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &interval, sizeof(interval));

    Bytes soundFirst, soundRest;
    // Without sound both parts stay empty and the inserts below add nothing.
    if (movie.soundMs > 0) EncodeSound(movie, soundFirst, soundRest);

    ogg_stream_state os;
    // The serial number tells the video's pages from the sound's within the file.
    ogg_stream_init(&os, 0x4D4F5649);
    th_comment tc;
    th_comment_init(&tc);
    ogg_packet packet;
    bool firstHeader = true;
    // The encoder hands out its header packets one per call and returns 0 after the last; frames
    // may be submitted only then.
    while (th_encode_flushheader(enc, &tc, &packet) > 0) {
        ogg_stream_packetin(&os, &packet);
        if (firstHeader) {
            // Ogg wants the first page of each stream ahead of all other pages, so the first
            // header is flushed alone and the sound's first page follows at once.
            DrainPages(os, out, true);
            out.insert(out.end(), soundFirst.begin(), soundFirst.end());
            firstHeader = false;
        }
    }
    // Ends the header page here so that frame data starts on a new one. The rest of the sound then
    // goes in as one run before the first frame.
    DrainPages(os, out, true);
    out.insert(out.end(), soundRest.begin(), soundRest.end());

    const int fw = int(ti.frame_width), fh = int(ti.frame_height);
    // 4:2:0 halves chroma in both directions; 4:4:4 keeps the full size.
    const int cw = movie.chroma444 ? fw : fw / 2, ch = movie.chroma444 ? fh : fh / 2;
    std::vector<uint8_t> yPlane(size_t(fw * fh)), uPlane(size_t(cw * ch)), vPlane(size_t(cw * ch));
    for (size_t f = 0; f < movie.frames.size(); ++f) {
        uint8_t yl, ul, vl, yr, ur, vr;
        RgbToStudioYuv(movie.frames[f].left, &yl, &ul, &vl);
        RgbToStudioYuv(movie.frames[f].right, &yr, &ur, &vr);
        // Fills the padded frame too: at width 100, columns 0 to 49 are left and 50 to 111 right.
        for (int y = 0; y < fh; ++y)
            for (int x = 0; x < fw; ++x) yPlane[size_t(y * fw + x)] = x < movie.width / 2 ? yl : yr;
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
                // Scales the chroma column back to luma before comparing: with fw 112, cw 56 and
                // width 100, column 24 maps to 48 (left) and 25 to 50 (right).
                bool left = x * fw / cw < movie.width / 2;
                uPlane[size_t(y * cw + x)] = left ? ul : ur;
                vPlane[size_t(y * cw + x)] = left ? vl : vr;
            }
        th_ycbcr_buffer buffer;
        buffer[0] = {fw, fh, fw, yPlane.data()};
        buffer[1] = {cw, ch, cw, uPlane.data()};
        buffer[2] = {cw, ch, cw, vPlane.data()};
        th_encode_ycbcr_in(enc, buffer);
        // Lets the encoder mark the final packet as the end of the stream. With no frames the loop
        // is skipped and the file holds only headers and sound.
        const int last = f + 1 == movie.frames.size() ? 1 : 0;
        // Emptied before the next frame goes in. The packet's data belongs to the encoder and
        // libogg copies it, so the packet itself is never freed here.
        while (th_encode_packetout(enc, last, &packet) > 0) {
            ogg_stream_packetin(&os, &packet);
            DrainPages(os, out, false);
        }
    }
    // Forces out the last, part-filled page, which the plain draining above may have held back.
    DrainPages(os, out, true);
    ogg_stream_clear(&os);
    th_comment_clear(&tc);
    th_encode_free(enc);
    th_info_clear(&ti);
    return out;
}

} // namespace kivo_tools
