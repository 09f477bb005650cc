// The project's own writer of Ogg Theora movies (with an optional Ogg
// Vorbis sound stream), for the movie tests: every frame is two solid
// colours, one for its left half and one for its right half, so a decoded
// frame can be checked by its mean colour within the codec's loss. Encoded
// by libtheoraenc and libvorbisenc.
#pragma once
#include "writers/file_writer.h"
#include <cstdint>
#include <vector>

namespace kivo_tools {

struct MovieRgb {
    uint8_t r, g, b;
};

struct MovieFrameColors {
    MovieRgb left, right;
};

struct TheoraMovieContent {
    int width = 64, height = 48;              // picture size; the coded frame is rounded up to 16
    int fpsNumerator = 10, fpsDenominator = 1;
    bool chroma444 = false;                   // 4:2:0 otherwise
    int keyframeInterval = 4;
    std::vector<MovieFrameColors> frames;
    int soundMs = 0;                          // 0: no sound stream
    int soundRate = 22050;
};

// The whole file; empty when the encoder refuses the settings.
Bytes EncodeTheoraMovie(const TheoraMovieContent& movie);

// An uncompressed AVI movie (one video stream of bottom-up 24- or 32-bit
// BGR frames, or of YUY2 frames, an index at the end): frame f shows frames[f].top over its
// upper rows and frames[f].bottom over the rest.
struct RawMovieFrame {
    MovieRgb top, bottom;
};

struct RawAviContent {
    int width = 32, height = 16;
    int bitsPerPixel = 24;                    // 24 or 32
    bool yuy2 = false;                        // packed YUY2 frames (top-down, studio-range colours) instead
    int microsecondsPerFrame = 100000;
    std::vector<RawMovieFrame> frames;
};

Bytes WriteUncompressedAvi(const RawAviContent& movie);

// BT.601 studio-range Y, Cb, Cr of an RGB colour (the inverse of the
// player's conversion).
void RgbToStudioYuv(MovieRgb c, uint8_t* y, uint8_t* u, uint8_t* v);

} // namespace kivo_tools
