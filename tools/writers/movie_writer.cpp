#include "writers/movie_writer.h"
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace kivo_tools {
namespace {

void AppendPage(const ogg_page& page, Bytes& out) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

void DrainPages(ogg_stream_state& os, Bytes& out, bool flush) {
    ogg_page page;
    while (flush ? ogg_stream_flush(&os, &page) : ogg_stream_pageout(&os, &page)) AppendPage(page, out);
}

uint8_t Clamp(double v) { return uint8_t(std::min(255.0, std::max(0.0, std::floor(v + 0.5)))); }

// The Vorbis stream of a quiet 440 Hz tone: its first page (the stream's
// beginning) and the rest, kept apart so that both beginnings of streams
// come first in the file.
bool EncodeSound(const TheoraMovieContent& movie, Bytes& first, Bytes& rest) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, 1, movie.soundRate, 0.1f) != 0) {
        vorbis_info_clear(&vi);
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 0x534E4421);
    ogg_packet header, comment, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
    ogg_stream_packetin(&os, &header);
    DrainPages(os, first, true);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    DrainPages(os, rest, true);
    const int64_t total = int64_t(movie.soundMs) * movie.soundRate / 1000;
    for (int64_t at = 0;; at += 1024) {
        int n = int(std::max<int64_t>(0, std::min<int64_t>(1024, total - at)));
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&vd, n);
            for (int i = 0; i < n; ++i)
                buffer[0][i] = 0.25f * float(std::sin(2 * 3.14159265 * 440 * double(at + i) / movie.soundRate));
        }
        vorbis_analysis_wrote(&vd, n);
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                DrainPages(os, rest, false);
            }
        }
        if (n == 0) break;
    }
    DrainPages(os, rest, true);
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return true;
}

} // namespace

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
    ti.target_bitrate = 0;
    ti.quality = 48;
    ti.keyframe_granule_shift = 6;
    th_enc_ctx* enc = th_encode_alloc(&ti);
    if (enc == nullptr) {
        th_info_clear(&ti);
        return out;
    }
    ogg_uint32_t interval = ogg_uint32_t(std::max(1, movie.keyframeInterval));
    th_encode_ctl(enc, TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &interval, sizeof(interval));

    Bytes soundFirst, soundRest;
    bool sound = movie.soundMs > 0 && EncodeSound(movie, soundFirst, soundRest);

    ogg_stream_state os;
    ogg_stream_init(&os, 0x4D4F5649);
    th_comment tc;
    th_comment_init(&tc);
    ogg_packet packet;
    bool firstHeader = true;
    while (th_encode_flushheader(enc, &tc, &packet) > 0) {
        ogg_stream_packetin(&os, &packet);
        if (firstHeader) {
            DrainPages(os, out, true);
            out.insert(out.end(), soundFirst.begin(), soundFirst.end());
            firstHeader = false;
        }
    }
    DrainPages(os, out, true);
    out.insert(out.end(), soundRest.begin(), soundRest.end());

    const int fw = int(ti.frame_width), fh = int(ti.frame_height);
    const int cw = movie.chroma444 ? fw : fw / 2, ch = movie.chroma444 ? fh : fh / 2;
    std::vector<uint8_t> yPlane(size_t(fw * fh)), uPlane(size_t(cw * ch)), vPlane(size_t(cw * ch));
    for (size_t f = 0; f < movie.frames.size(); ++f) {
        uint8_t yl, ul, vl, yr, ur, vr;
        RgbToStudioYuv(movie.frames[f].left, &yl, &ul, &vl);
        RgbToStudioYuv(movie.frames[f].right, &yr, &ur, &vr);
        for (int y = 0; y < fh; ++y)
            for (int x = 0; x < fw; ++x) yPlane[size_t(y * fw + x)] = x < movie.width / 2 ? yl : yr;
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
                bool left = x * fw / cw < movie.width / 2;
                uPlane[size_t(y * cw + x)] = left ? ul : ur;
                vPlane[size_t(y * cw + x)] = left ? vl : vr;
            }
        th_ycbcr_buffer buffer;
        buffer[0] = {fw, fh, fw, yPlane.data()};
        buffer[1] = {cw, ch, cw, uPlane.data()};
        buffer[2] = {cw, ch, cw, vPlane.data()};
        th_encode_ycbcr_in(enc, buffer);
        const int last = f + 1 == movie.frames.size() ? 1 : 0;
        while (th_encode_packetout(enc, last, &packet) > 0) {
            ogg_stream_packetin(&os, &packet);
            DrainPages(os, out, false);
        }
    }
    DrainPages(os, out, true);
    ogg_stream_clear(&os);
    th_comment_clear(&tc);
    th_encode_free(enc);
    th_info_clear(&ti);
    return out;
}

} // namespace kivo_tools
