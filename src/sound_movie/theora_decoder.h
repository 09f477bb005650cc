// The library's own Ogg Theora movie decoder. A decoder reads the movie
// through a stream and its StreamDataOps, indexes the whole file once at
// open (pages, key frames, the packet that produces each frame), and
// decodes on a thread of its own into a stock of 20 pictures at and after
// the packet of the frame the movie shows. The main thread selects frames
// and converts the selected one on demand into an X8R8G8B8 image (alpha
// 255) or into two plane graphs (Y, and interleaved U, V) for a conversion
// on the graphics processor.
//
// Bad input: movie files are untrusted. A file that does not start with
// "OggS", lacks the three Theora headers, holds no frame, or whose sizes
// the decoder cannot hold is refused (null, nothing left open); the stock
// never copies more than a picture's planes hold. A decoding failure after
// open stops the supply of pictures: conversions answer 0 and the movie
// keeps its last picture.
//
// Threads: every field shared with the decode thread is guarded by the
// decoder's lock; neither thread holds it while decoding, copying or
// waiting. Selection, conversion and close are main-thread calls.
#pragma once
#include <cstdint>
#include "data/stream_function_table.h"
#include "graphics/base_image.h"

namespace DuZiz {

struct TheoraDecoder;

struct TheoraInfo {
    double framesPerSecond;
    int frameCount;
    int width, height;        // the picture; the converted image has the coded frame size
};

constexpr int kTheoraStockSize = 20;

// Null when the data is not a Theora movie or cannot be decoded.
TheoraDecoder* OpenTheoraDecoder(const StreamDataOps* ops, void* stream, int noYuvPlanes, int async);
int CloseTheoraDecoder(TheoraDecoder* decoder);
int GetTheoraInfo(TheoraDecoder* decoder, TheoraInfo* out);

// Main thread. A frame outside the movie is clamped into it.
int SetTheoraFrame(TheoraDecoder* decoder, int frame);
int SeekTheoraTimeUs(TheoraDecoder* decoder, int64_t microseconds);
// Forward n frames (n > 0), wrapping past the last frame to the first.
int AdvanceTheoraFrames(TheoraDecoder* decoder, int n);
int GetTheoraCurrentFrame(TheoraDecoder* decoder);

// 1 when the selected frame was converted now, 0 when every wanted product
// was up to date already or no picture of the frame can be had.
int ConvertTheoraFrame(TheoraDecoder* decoder, int wantRgb, int wantPlanes, int wantSurface, int async);
// The RGB image after converting the selected frame when it is stale.
BaseImage* GetTheoraFrameImage(TheoraDecoder* decoder);
int GetTheoraYPlaneGraph(TheoraDecoder* decoder);
int GetTheoraUVPlaneGraph(TheoraDecoder* decoder);
// No video surface is ever made: always null.
void* GetTheoraSurfaceD3D9(TheoraDecoder* decoder);
// The graphics back end released its device objects: the plane graphs'
// textures went with them, so the next conversion fills the planes again.
int MarkTheoraSurfaceLost(TheoraDecoder* decoder);

// For tests: 1 once the graphics back end has marked the surface lost.
int IsTheoraSurfaceLost(const TheoraDecoder* decoder);
// For tests: 1 while the decoder's thread runs.
int IsTheoraThreadRunning(const TheoraDecoder* decoder);

} // namespace DuZiz
