// Movie graphs.
#include "graphics/graph/movie_graph.h"
#include "graphics/three_d/transform3d.h"
#include <algorithm>
#include <cstring>
#include "core/log.h"
#include "graphics/filter/filter_types.h"
#include "graphics/filter/graph_filter.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_transfer.h"
#include "graphics/graphics_system_state.h"
#include "graphics/soft/memimg.h"
#include "sound_movie/movie_handle.h"
#include "sound_movie/sound_playback.h"
#include "sound_movie/theora_decoder.h"

namespace DuZiz {
namespace {

// The GPU converts YUV frames while a Direct3D device draws; a filter that
// cannot run falls back to the software frame.
bool GpuConversionAvailable() { return IsGpuPath(); }

// Reads the format of the current frame, so it answers false while the movie has no frame source.
// Theora movies answer false here; their alpha can come from the right half instead.
bool FramesHaveAlpha(const MovieHandle* m) {
    return m->options.frameAlpha && !m->theora && m->frameSource != nullptr &&
           m->frameSource->format.alphaWidth != 0;
}

// The movie handle of a graph: -1 for a bad graph, 0 with *movie -1 when
// the graph shows no movie.
int GraphMovie(int graph, int* movie) {
    *movie = -1;
    GraphRecord* record = GetGraphRecord(graph, 0);
    if (record == nullptr) return -1;
    if (record->image != nullptr && record->image->movie > 0) *movie = record->image->movie;
    return 0;
}

// The frame image split for right-half alpha: the left half as the image,
// the right half as its alpha.
void SplitRightHalfAlpha(const BaseImage& frame, BaseImage* image, BaseImage* alpha) {
    *image = frame;
    // The pitch stays that of the full frame, so both halves step over whole frame rows. With 640
    // pixels of 4 bytes, the image is 320 wide and the alpha starts 1280 bytes into the row. Both
    // point into the frame's pixels and own nothing.
    image->width = frame.width / 2;
    *alpha = *image;
    alpha->pixels = static_cast<uint8_t*>(frame.pixels) + size_t(image->width) * frame.format.bytesPerPixel;
}

// Fails with -1 while no decoded pixels exist. The target rectangle starts at imageX, imageY
// because a graph can be a part of a larger shared image.
int BlitFrameHardware(MovieHandle* m, GraphRecord* record, int graph) {
    const BaseImage* frame = m->frameSource;
    if (frame == nullptr || frame->pixels == nullptr) return -1;
    const int left = record->imageX, top = record->imageY;
    if (m->options.rightHalfAlpha) {
        BaseImage image, alpha;
        SplitRightHalfAlpha(*frame, &image, &alpha);
        return BltBaseImageToGraphCore(left, top, left + record->width, top + record->height, 0, 0, graph, &image,
                                       &alpha, 0, 0, 0, 0);
    }
    return BltBaseImageToGraphCore(left, top, left + record->width, top + record->height, 0, 0, graph, frame,
                                   nullptr, 0, 0, 0, 0);
}

// Copies rows directly when frame and graph agree in pixel layout and otherwise leaves the
// conversion to MemImg_BltFromBaseImage.
int BlitFrameSoftware(MovieHandle* m, GraphRecord* record) {
    const BaseImage* frame = m->frameSource;
    MEMIMG& view = record->view;
    if (frame == nullptr || frame->pixels == nullptr || !MemImg_IsValid(&view)) return -1;
    const MemImgStore* store = view.store;
    const ColorFormat& f = frame->format;
    const ColorFormat* g = store->format;
    // The direct copy needs an unpaletted store, equal pixel size and equal colour masks.
    // Right-half alpha rules it out, since two halves must be merged into one picture.
    if (!m->options.rightHalfAlpha && store->paletteFlag == 0 && g != nullptr && f.kind == 0 &&
        g->bytesPerPixel == f.bytesPerPixel && g->redMask == f.redMask && g->greenMask == f.greenMask &&
        g->blueMask == f.blueMask && (f.bytesPerPixel == 2 || f.bytesPerPixel == 4)) {
        // The frame is already in the graph's own pixel format.
        MemImg_MarkChanged(&view);
        // The smaller of both sizes keeps the copy inside both buffers. It goes row by row because
        // the two pitches can differ.
        const int width = std::min(view.width, frame->width), height = std::min(view.height, frame->height);
        for (int y = 0; y < height; ++y)
            std::memcpy(view.pixels + size_t(y) * store->pitch,
                        static_cast<const uint8_t*>(frame->pixels) + size_t(y) * frame->pitch,
                        size_t(width) * f.bytesPerPixel);
        return 0;
    }
    if (m->options.rightHalfAlpha) {
        BaseImage image, alpha;
        SplitRightHalfAlpha(*frame, &image, &alpha);
        return MemImg_BltFromBaseImage(&image, &alpha, &view, 0, 0, record->width, record->height, 0, 0, 0);
    }
    return MemImg_BltFromBaseImage(frame, nullptr, &view, 0, 0, record->width, record->height, 0, 0, 0);
}

} // namespace

// The movie is opened first because its frame size decides the graph's size. Until the image takes
// over the movie handle, each failure after the opening has to delete that handle here.
int SetupGraphFromMovie(const GraphCreateSettings* settings, int graph, const wchar_t* fileName,
                        const void* memory, int size, int async) {
    MovieOpenParams options;
    InitMovieOpenParams(&options);
    int frameWidth = 0, frameHeight = 0;
    const int movie = OpenMovieHandle(graph, &options, fileName, memory, size, &frameWidth, &frameHeight, 0,
                                      nullptr, async);
    if (movie < 0) {
        AddLogLineFormatNative(L"Image File Load Error : %s \n", fileName ? fileName : L"");
        return -1;
    }
    MovieHandle* m = GetMovieRecord(movie);
    const bool frameAlpha = FramesHaveAlpha(m);
    // A copy, so the caller's settings stay unchanged by the overrides below.
    GraphCreateSettings s = *settings;
    // The caller's format wishes are replaced: the graph takes the screen's colour depth, no
    // special channels and no mip chain (BuildTextureFormatRequest turns mipLevels 0 into 1).
    s.colorBits = g_GraphicsSystemState.screen.colorBitDepth;
    s.alpha = frameAlpha ? 1 : 0;
    s.channelCount = 0;
    s.channelBits = 0;
    s.alphaTest = 0;
    s.cubeMap = 0;
    s.managed = 0;
    s.mipLevels = 0;
    s.textureFlag = 1;
    s.platformFormat = 0;
    // The GPU filter writes the converted frame into the graph, which is why the graph becomes a
    // draw target here. Movies with alpha, in the frame or in its right half, keep a plain
    // texture.
    if (!m->options.rightHalfAlpha && GpuConversionAvailable() && !frameAlpha) {
        s.drawTarget = 1;
        // The copied settings may carry draw-target wishes of the caller, so they are reset along
        // with the switch.
        s.drawTargetAlpha = s.drawTargetFloat = s.drawTargetDepthBuffer = s.drawTargetMipLevels = 0;
        s.drawTargetChannels = s.drawTargetDepthBits = s.multisampleCount = s.multisampleQuality = 0;
    }
    // A 1280 x 480 frame with right-half alpha gives a 640 x 480 graph, and that graph needs an
    // alpha channel just like one whose frames carry alpha themselves.
    const int width = m->options.rightHalfAlpha ? frameWidth / 2 : frameWidth;
    const int alpha = m->options.rightHalfAlpha || frameAlpha ? 1 : 0;
    if (SetupGraphRecord(&s, graph, width, frameHeight, 0, alpha, 0, 0, 0, -1, async) < 0) {
        AddLogLineFormatNative(L"Graph Handle Setup Error : %s", fileName ? fileName : L"");
        DeleteHandle(movie, 0, 0);
        return -1;
    }
    GraphRecord* record = GetGraphRecord(graph, 1);
    if (record == nullptr || record->image == nullptr) {
        DeleteHandle(movie, 0, 0);
        return -1;
    }
    // From here the image owns the movie, so the movie must not be deleted separately any more.
    record->image->movie = movie;
    // Registered last, when the graph and its image are complete. The user value is the handle and
    // not the record pointer, so the callback looks the graph up again and returns -1 if it is
    // gone.
    SetMovieFrameCallback(movie, &UpdateGraphFromMovieFrame, graph);
    return 0;
}

// Tries the GPU conversion of the YUV planes first and ends in a blit of the software frame when
// that is unavailable or fails. Software graphs go straight to the blit.
int UpdateGraphFromMovieFrame(MovieHandle* m, int graph) {
    GraphRecord* record = GetGraphRecord(graph, 0);
    if (record == nullptr || record->image == nullptr || m == nullptr) return -1;
    if (record->image->hardware) {
        // Decided anew for each frame, so a movie follows a change of the drawing path.
        const bool gpu = GpuConversionAvailable() && !m->options.noYuvPlanes;
        if (m->theora) {
            // No surface mode: the Theora decoder decodes into Y and UV
            // planes and never hands over a Direct3D 9 YUV surface
            // (GetTheoraSurfaceD3D9 is always null), so the plane graphs
            // and the filters below convert the frame on either interface.
            const int converted = ConvertTheoraFrame(m->decoder, gpu ? 0 : 1, gpu ? 1 : 0, 0, 0);
            // Nothing new was decoded and the graph was already filled, so its content stays.
            // While frameChanged is 0 the code goes on and fills the graph even without a new
            // frame.
            if (!converted && m->frameChanged) return 0;
            if (gpu) {
                const int y = GetTheoraYPlaneGraph(m->decoder), uv = GetTheoraUVPlaneGraph(m->decoder);
                int r = -1;
                // A missing plane graph leaves r at -1, which leads to the software fallback
                // below.
                if (y != -1 && uv != -1) {
                    if (m->options.rightHalfAlpha)
                        r = FilterGraphImageRectInto(y, graph, 0, 0, m->width / 2, m->height, 0, 0,
                                                     kGraphFilterY2uv1ToRgbRra, uv);
                    else
                        r = FilterGraphImageInto(y, graph, kGraphFilterY2uv1ToRgb, uv);
                }
                if (r >= 0) {
                    m->frameChanged = 1;
                    return 0;
                }
                // On the GPU path just the planes were converted so far. The software frame has to
                // be produced now, before BlitFrameHardware reads it.
                ConvertTheoraFrame(m->decoder, 1, 0, 0, 0);
            }
            m->frameChanged = 1;
        } else if (m->yPlaneGraph != -1 &&
                   FilterGraphImageInto(m->yPlaneGraph, graph, kGraphFilterY2uv1ToRgb, m->uvPlaneGraph) >= 0) {
            return 0;
        }
        return BlitFrameHardware(m, record, graph);
    }
    if (m->theora) {
        const int converted = ConvertTheoraFrame(m->decoder, 1, 0, 0, 0);
        // Without a new frame the graph is still filled once; frameChanged then makes further
        // calls return early.
        if (!converted) {
            if (m->frameChanged) return 0;
            m->frameChanged = 1;
        }
    }
    return BlitFrameSoftware(m, record);
}

int PlayMovieGraph(int graph) {
    // GraphMovie sets movie before it can fail, so the variable needs no start value. The other
    // controls follow the same pattern.
    int movie;
    if (GraphMovie(graph, &movie) < 0) return -1;
    return movie == -1 ? 0 : PlayMovieHandle(movie, 1, 0);
}

int PauseMovieGraph(int graph) {
    int movie;
    if (GraphMovie(graph, &movie) < 0) return -1;
    return movie == -1 ? 0 : PauseMovieHandle(movie, 0);
}

int SeekMovieGraph(int graph, int milliseconds) {
    int movie;
    if (GraphMovie(graph, &movie) < 0) return -1;
    return movie == -1 ? 0 : SeekMovieHandle(movie, milliseconds);
}

int SetMovieGraphPlaySpeed(int graph, double rate) {
    int movie;
    if (GraphMovie(graph, &movie) < 0) return -1;
    return movie == -1 ? 0 : SetMoviePlaybackRate(movie, rate);
}

int SetMovieGraphVolume(int volume, int graph) {
    int movie;
    if (GraphMovie(graph, &movie) < 0) return -1;
    if (movie == -1) return 0;
    MovieHandle* m = GetMovieRecord(movie);
    if (m == nullptr) return -1;
    // The sound of a Theora movie is a separate sound handle, so the volume goes there. For other
    // movies the new volume is remembered if the platform call accepted it; the result is 0 in
    // either case.
    if (m->theora) {
        SetSoundVolumeDbScale(volume, m->sound);
        m->volume = volume;
    } else if (SetMovieVolumePlatform(m, volume) == 0) {
        m->volume = volume;
    }
    return 0;
}

int GetMovieGraphState(int graph) {
    int movie;
    if (GraphMovie(graph, &movie) < 0) return -1;
    return movie == -1 ? 0 : GetMoviePlayState(movie);
}

int GetMovieGraphTotalFrames(int graph) {
    int movie;
    if (GraphMovie(graph, &movie) < 0) return -1;
    return movie == -1 ? 0 : GetMovieFrameCount(movie);
}

int GetMovieGraphPosition(int graph) {
    int movie;
    if (GraphMovie(graph, &movie) < 0) return -1;
    return movie == -1 ? 0 : GetMovieTimeMs(movie);
}

// Microseconds need 64 bits: a 32-bit int would overflow after about 2147 seconds, roughly 35
// minutes.
int64_t GetMovieGraphFrameTime(int graph) {
    int movie;
    if (GraphMovie(graph, &movie) < 0) return -1;
    return movie == -1 ? 0 : GetMovieFrameTimeUs(movie);
}

int UpdateAllMovieGraphs() {
    // A graph bound to two slots has its movie advanced once for each of them.
    for (int slot = 0; slot < 16; ++slot) {
        int movie;
        const int graph = g_Transform3D.shaderTextures[slot];
        // The order matters: GraphMovie has to run before movie is read. A slot that fails a test
        // is passed over without ending the loop.
        if (graph <= 0 || GraphMovie(graph, &movie) < 0 || movie == -1) continue;
        AdvanceMovieFrame(movie);
    }
    return 0;
}

} // namespace DuZiz
