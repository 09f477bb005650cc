/*
 * Turns a picture from a file, a memory image, a bitmap or a base image into a new graph or a set
 * of divided cells, or refills graphs that exist. The entry points copy the global creation
 * options into a request, then name the source, and hand it to RunLoad or LoadDivGraphRequest.
 * From there the source is decoded, the graph is set up to fit its format, the pixels are
 * transferred and the restore source is recorded, after which the decoded images are released. A
 * single new graph whose file or memory source does not decode as a still image is tried as a
 * movie.
 */
#include "graphics/graph/graph_load.h"
#include "graphics/draw/inactive_wait.h"
#include "core/char_code.h"
#include "core/handle_manager.h"
#include "core/log.h"
#include "core/tracked_memory.h"
#include "data/full_path.h"
#include "data/stream_function_table.h"
#include "graphics/graph/graph_blank.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/movie_graph.h"
#include "graphics/base_image_ops.h"
#include "graphics/graph/graph_transfer.h"
#include "graphics/graphics_system_state.h"
#include <cstring>
#include <cwchar>

namespace DuZiz {

// Starts zeroed, so the alpha test is off until ResetGraphCreateOptionsAtStart runs. The setters
// below change it, and most loads see it through a snapshot; the switch for the alpha file search
// is also read directly while a file is being loaded.
GraphCreateOptions g_GraphCreateOptions = {};

namespace {

constexpr const char* kSourceFile = "VeDadeVuzer";

using LoadRequest = GraphLoadRequest;

// The result of LoadSourceImages. `inUse` and `alphaInUse` point either at the two members above
// them or at images of the caller, so do not copy this structure: the copy would point into the
// old one. A negative status means that nothing needs releasing; a null `alphaInUse` means no
// separate alpha image.
struct SourceImages {
    BaseImage image;
    BaseImage alpha;
    const BaseImage* inUse;
    const BaseImage* alphaInUse;
    bool decodedHere;
    bool mirroredCallerImages;
    int status;
};

void Snapshot(LoadRequest* request) { SnapshotGraphLoadRequestSettings(request); }

// Takes the first source present in the order file name, memory image, bitmap, base image, and
// ignores the rest. Without a source, or on failure, the status stays negative and `inUse` stays
// null, so callers must test the status before they follow the pointer.
void LoadSourceImages(const LoadRequest* request, SourceImages* out) {
    std::memset(out, 0, sizeof(*out));
    out->status = -1;
    if (request->fileName != nullptr) {
        BaseImage* alpha = g_GraphCreateOptions.noAlphaFileSearch ? nullptr : &out->alpha;
        out->status = LoadImageWithAlphaImage(&request->load, request->fileName, nullptr, 0, 0, nullptr, 0, 0,
                                              &out->image, alpha, request->mirror, request->noKeying);
    } else if (request->memory != nullptr) {
        const bool alpha = request->alphaMemory != nullptr;
        out->status = LoadImageWithAlphaImage(&request->load, nullptr, request->memory, request->memorySize, 1,
                                              request->alphaMemory, request->alphaMemorySize, alpha ? 1 : 2,
                                              &out->image, alpha ? &out->alpha : nullptr, request->mirror,
                                              request->noKeying);
    } else if (request->bitmapInfo != nullptr) {
        // An unusable bitmap leaves through this return with the status still at -1 from the top.
        if (request->bitmapBits == nullptr ||
            ConvertBitmapInfoToBaseImage(request->bitmapInfo, request->bitmapBits, &out->image) < 0)
            return;
        if (request->alphaBitmapInfo != nullptr && request->alphaBitmapBits != nullptr) {
            if (ConvertBitmapInfoToBaseImage(request->alphaBitmapInfo, request->alphaBitmapBits, &out->alpha) < 0) {
                // Callers skip ReleaseSourceImages when the status is negative, so the colour
                // image already converted has to be freed here.
                FreeBaseImage(&out->image);
                return;
            }
            out->alphaInUse = &out->alpha;
        }
        out->status = 1;
        out->decodedHere = true;
        out->inUse = &out->image;
        // The decoder gets the mirror flag as an argument in the two branches above; converted
        // bitmaps have to be flipped by hand, the alpha image together with the colour image so
        // that they still match.
        if (request->mirror == 1) {
            MirrorBaseImageHorizontal(&out->image);
            if (out->alphaInUse != nullptr) MirrorBaseImageHorizontal(&out->alpha);
        }
        return;
    } else if (request->base != nullptr) {
        out->inUse = request->base;
        out->alphaInUse = request->alphaBase;
        out->status = 1;
        // Caller-owned images are mirrored in place for the load and put
        // back by ReleaseSourceImages.
        if (request->mirror == 1) {
            MirrorBaseImageHorizontal(const_cast<BaseImage*>(out->inUse));
            if (out->alphaInUse != nullptr) MirrorBaseImageHorizontal(const_cast<BaseImage*>(out->alphaInUse));
            out->mirroredCallerImages = true;
        }
        return;
    } else {
        return;
    }
    if (out->status < 0) return;
    out->decodedHere = true;
    out->inUse = &out->image;
    // From the decoder, status 0 means that a separate alpha image was filled in, while a positive
    // status means colour only. The bitmap and base image branches return earlier and set the
    // alpha pointer themselves.
    out->alphaInUse = out->status == 0 ? &out->alpha : nullptr;
}

// Undoes what LoadSourceImages did: a second horizontal flip puts the caller's images back, and
// images decoded here are freed. Call it only after the last read of the pixels, including the one
// for the restore source. The flags are cleared, so a second call does nothing.
void ReleaseSourceImages(SourceImages* images) {
    if (images->mirroredCallerImages) {
        MirrorBaseImageHorizontal(const_cast<BaseImage*>(images->inUse));
        if (images->alphaInUse != nullptr) MirrorBaseImageHorizontal(const_cast<BaseImage*>(images->alphaInUse));
        images->mirroredCallerImages = false;
    }
    if (!images->decodedHere) return;
    FreeBaseImage(&images->image);
    // The structure was zeroed before loading, so a null pixel pointer means that no alpha image
    // was made.
    if (images->alpha.pixels != nullptr) FreeBaseImage(&images->alpha);
    images->decodedHere = false;
}

// The file name made a full path for a log line (the name itself when it
// cannot be made one, empty without a name).
void FullNameForLog(const wchar_t* fileName, wchar_t (&full)[1024]) {
    full[0] = 0;
    if (fileName == nullptr) return;
    if (MakeFullPathW(fileName, full, sizeof(full)) < 0) {
        // wcsncpy writes no terminator when the name has 1023 characters or more, hence the
        // explicit zero in the last place.
        std::wcsncpy(full, fileName, 1023);
        full[1023] = 0;
    }
}

// The transparent-colour pass of a new graph: a 32-bit ARGB copy of
// `source` in which the pixels of the transparent colour get alpha 0 and
// take the colour of a neighbour that is not transparent (the lowest
// writer wins: below, right, left, above), so that filtering at the edge
// of a shape blends towards the shape's own colour, not the key colour.
// Other pixels keep their alpha when the source has an alpha channel,
// else 255. -1 when the copy cannot be made.
int MakeTransparentColourPass(BaseImage* source, int transparentColor, BaseImage* out) {
    const int width = source->width, height = source->height;
    if (AllocBaseImageARGB8(width, height, out) < 0) return -1;
    const ColorFormat& f = source->format;
    // Either sign counts as an alpha channel: alpha bits in the format, or four channels for
    // formats described by channel count.
    const bool hasAlpha = f.alphaWidth != 0 || f.channelCount == 4;
    const int kr = (transparentColor >> 16) & 0xFF, kg = (transparentColor >> 8) & 0xFF, kb = transparentColor & 0xFF;
    // Tests `source`, not `out`. A key pixel that has been recoloured in the copy therefore still
    // counts as key, and the shape's colour spreads by exactly one pixel instead of running on
    // across the background.
    auto keyed = [&](int x, int y) {
        int r = 0, g = 0, b = 0, a = 0;
        ReadBaseImagePixel(source, x, y, &r, &g, &b, &a);
        return r == kr && g == kg && b == kb;
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int r = 0, g = 0, b = 0, a = 255;
            ReadBaseImagePixel(source, x, y, &r, &g, &b, &a);
            const bool key = r == kr && g == kg && b == kb;
            WriteBaseImagePixel(out, x, y, r, g, b, key ? 0 : hasAlpha ? a : 255);
        }
    // The scan order of the loops decides which colour wins, not the order of this table, since
    // one pixel writes to four different places. For a key pixel at (5,5) with shape pixels at
    // (4,5) and (5,6), the left one writes first and the lower one, visited a row later,
    // overwrites it.
    static const int kNeighbours[4][2] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (keyed(x, y)) continue;
            int r = 0, g = 0, b = 0;
            ReadBaseImagePixel(source, x, y, &r, &g, &b, nullptr);
            for (const auto& n : kNeighbours) {
                const int nx = x + n[0], ny = y + n[1];
                // Only key pixels inside the image are written, so the shape's own pixels keep the
                // colour and alpha from the first loop.
                if (nx < 0 || ny < 0 || nx >= width || ny >= height || !keyed(nx, ny)) continue;
                WriteBaseImagePixel(out, nx, ny, r, g, b, 0);
            }
        }
    return 0;
}

// Creates the graph in `request->graph`, or checks the existing one for a refill, and transfers
// the pixels. The format fields of the images passed in are updated, so callers pass copies of
// structures they do not own. `image` may be redirected to the recoloured copy below, but only
// locally: the caller still holds the picture as loaded and stores that as the restore source.
int CreateGraphFromLoadedImages(LoadRequest* request, BaseImage* image, BaseImage* alpha) {
    UpdateColorFormatNoUseMask(&image->format);
    if (alpha != nullptr) UpdateColorFormatNoUseMask(&alpha->format);
    // The key colour comes from the image as loaded: the pass below keys
    // with it and may recolour the first pixel.
    if (request->firstPixel) request->settings.transparentColor = int(GetBaseImageFirstPixelColor(image) & 0xFFFFFF);
    BaseImage passed = {};
    // Only a new graph gets the recoloured copy, and only when the pass is switched on and keying
    // is not disabled.
    if (!request->reuse && request->transparentPass && !request->noKeying) {
        if (MakeTransparentColourPass(image, request->settings.transparentColor, &passed) < 0) return -1;
        image = &passed;
        UpdateColorFormatNoUseMask(&image->format);
    }
    // Frees the recoloured copy on every way out from here on. When the pass did not run, the
    // pixel pointer is still null and nothing is freed.
    struct FreePassed {
        BaseImage* image;
        ~FreePassed() {
            if (image->pixels != nullptr) FreeBaseImage(image);
        }
    } freePassed{&passed};
    if (request->reuse) {
        int w = 0, h = 0;
        // A refill cannot resize: the picture must have exactly the graph's size, and so must a
        // separate alpha image. For a new graph CreateGraphFromBaseImagesCore compares the two
        // images instead.
        if (QueryGraphSize(request->graph, &w, &h) < 0 || w != image->width || h != image->height) return -1;
        if (alpha != nullptr && (alpha->width != w || alpha->height != h)) return -1;
    } else if (CreateGraphFromBaseImagesCore(&request->settings, request->graph, image, alpha, 1, 0) < 0) {
        return -1;
    }
    BltBaseImageToGraph(image, alpha, 0, 0, request->graph, request->noKeying == 0, 0);
    return 0;
}

// Tries a still image first and a movie second. Only a failed decode leads to the movie attempt;
// if the picture decoded but its graph could not be made, the error is returned directly. The
// handle itself is left to RunLoad, which deletes it on failure.
int LoadGraphFromSource(LoadRequest* request) {
    SourceImages images;
    LoadSourceImages(request, &images);
    if (images.status >= 0) {
        // The decoded images are this call's own; caller-owned ones are only read.
        BaseImage image = *images.inUse;
        // Both are copies of the structure only and share the pixels with the source. Changes to
        // the format fields made during creation thus do not reach a caller's structure.
        BaseImage alpha = images.alphaInUse != nullptr ? *images.alphaInUse : BaseImage{};
        int r = CreateGraphFromLoadedImages(request, &image, images.alphaInUse != nullptr ? &alpha : nullptr);
        if (r == 0) {
            bool decoded = images.decodedHere;
            // Must come before ReleaseSourceImages, which frees these pixels or flips them back.
            StoreGraphRestoreSource(request->keepNoSource, request->graph, request->fileName, nullptr, nullptr,
                                    nullptr, request->memory, request->memorySize, request->alphaMemory,
                                    request->alphaMemorySize,
                                    decoded || request->base ? &image : nullptr,
                                    images.alphaInUse != nullptr ? &alpha : nullptr, request->mirror, 0,
                                    request->noKeying, -1, 0);
        }
        ReleaseSourceImages(&images);
        return r;
    }
    // A refill stops here, so an existing graph is not turned into a movie graph.
    if (request->reuse) return -1;
    if (request->fileName != nullptr) {
        // Opened and closed again only to tell a missing file, which is logged, from one that
        // exists but is not a still image.
        void* stream = FileStreamOpen(request->fileName, 0);
        if (stream == nullptr) {
            wchar_t full[1024];
            FullNameForLog(request->fileName, full);
            AddLogLineFormat(L"画像ファイル %s がありません", full);
            return -1;
        }
        FileStreamClose(stream);
    } else if (request->memory == nullptr) {
        return -1;
    }
    if (SetupGraphFromMovie(&request->settings, request->graph, request->fileName, request->memory,
                            request->memorySize, 0) < 0)
        return -1;
    // No still picture was transferred on this path, so the graph is given defined contents.
    ClearGraphToColor(request->graph, 0, 0, 0, 0);
    return 0;
}

// Common path of the single-graph loads. A new load returns the handle, a refill returns 0, and
// failure returns -1 with `request->graph` set to -1. A positive handle in a request that is not a
// refill is used as the target instead of a new one.
int RunLoad(LoadRequest* request) {
    // Every load runs on the main thread here: it waits while the window is inactive.
    WaitIfWindowInactive();
    bool made = false;
    if (request->reuse) {
        // Any non-zero answer, not just a load in progress, refuses the refill.
        if (IsHandleLoading(request->graph) != 0) return -1;
    } else if (request->graph <= 0) {
        // Zero or a negative setting means that no particular handle value is wanted, which
        // AddGraphHandle is told as -1.
        int fixed = request->settings.fixedHandle > 0 ? request->settings.fixedHandle : -1;
        request->graph = AddGraphHandle(fixed, 0);
        if (request->graph < 0) return -1;
        made = true;
    }
    if (LoadGraphFromSource(request) < 0) {
        // On failure a target handle supplied by the caller is deleted just like one made here;
        // only a refill leaves its graph alive.
        if (made || !request->reuse) DeleteHandle(request->graph, 0, 0);
        request->graph = -1;
        return -1;
    }
    return request->reuse ? 0 : request->graph;
}

// The name in the library's character code as a tracked UTF-16 copy.
wchar_t* WidenName(const char* name) {
    if (name == nullptr) return nullptr;
    TextEncodingId from = GetCharEncoding();
    // The first conversion has no destination and only measures the bytes needed. The second one
    // writes, with four spare bytes counted both in the allocation and in the limit. The caller
    // must release the result with TrackedFree; null stands for no name, a failed conversion or no
    // memory.
    int bytes = ConvertCharCodeString(from, nullptr, 0, kEncodingUtf16Le, name, -1);
    if (bytes <= 0) return nullptr;
    wchar_t* wide = static_cast<wchar_t*>(TrackedAlloc(size_t(bytes) + 4, kSourceFile, __LINE__));
    if (wide == nullptr) return nullptr;
    ConvertCharCodeString(from, wide, uint32_t(bytes) + 4, kEncodingUtf16Le, name, -1);
    return wide;
}

} // namespace

// Stores the colour as 0x00RRGGBB for both graph creation and image decoding, which must agree on
// the key. Only the low eight bits of a component count: (255, 0, 255) gives 0xFF00FF, and 256
// becomes 0. On an 8-bit screen nothing is stored, yet the result is still 0.
int SetKeyColor(int red, int green, int blue) {
    if (g_GraphicsSystemState.screen.colorBitDepth == 8) return 0;
    int color = ((red & 0xFF) << 16) | ((green & 0xFF) << 8) | (blue & 0xFF);
    g_GraphCreateOptions.transparentColor = color;
    g_ImageLoadOptions.transparentColor = uint32_t(color);
    return 0;
}

// On an 8-bit screen this fails and leaves the outputs untouched. Null outputs are skipped.
int GetKeyColor(int* red, int* green, int* blue) {
    if (g_GraphicsSystemState.screen.colorBitDepth == 8) return -1;
    int c = g_GraphCreateOptions.transparentColor;
    if (red) *red = (c >> 16) & 0xFF;
    if (green) *green = (c >> 8) & 0xFF;
    if (blue) *blue = c & 0xFF;
    return 0;
}

int ResetGraphColorBitDepth() {
    g_GraphCreateOptions.colorBits = 0;
    return 0;
}
int SetCreateBlendGraph(int flag) {
    g_GraphCreateOptions.blendGraph = flag;
    return 0;
}
int GetCreateBlendGraph() { return g_GraphCreateOptions.blendGraph; }
// The option is stored inverted: a flag of 0 sets `notDeletable`, which the snapshot passes on as
// `keepUnlessShuttingDown`.
int SetNewGraphsDeletable(int flag) {
    g_GraphCreateOptions.notDeletable = flag ? 0 : 1;
    return 0;
}
int GetNewGraphsDeletable() { return g_GraphCreateOptions.notDeletable ? 0 : 1; }
// Keeps CreateGraphFromBaseImagesCore from choosing the paletted form for 8-bit images.
int SetAlwaysConvertImageOnCreate() {
    g_GraphCreateOptions.alwaysConvert = 1;
    return 0;
}
// `noKeying` reaches later loads through their snapshot, where it skips the recolouring pass and
// turns keying off in the transfer. The second variable is a separate global and has to be cleared
// along with it.
int DisableTransColorToAlphaConversion() {
    g_GraphCreateOptions.noKeying = 1;
    g_GraphTransparentColorFlag = 0;
    return 0;
}
int DisableAlphaImageFileSearch() {
    g_GraphCreateOptions.noAlphaFileSearch = 1;
    return 0;
}
// Touches these two options only; the key colour and the other switches keep their values.
int ResetGraphCreateOptionsAtStart() {
    g_GraphCreateOptions.colorBits = 0;
    g_GraphCreateOptions.alphaTest = 1;
    return 0;
}

// Clears the whole structure first, so settings without a matching option, such as the draw
// target, start at 0. Later changes to the options do not affect a snapshot already taken.
int SnapshotGraphCreateSettings(GraphCreateSettings* settings) {
    const GraphCreateOptions& o = g_GraphCreateOptions;
    std::memset(settings, 0, sizeof(*settings));
    settings->transparentColor = o.transparentColor;
    settings->colorBits = o.colorBits;
    settings->alphaTest = o.alphaTest;
    settings->blendGraph = o.blendGraph;
    settings->keepUnlessShuttingDown = o.notDeletable;
    settings->alwaysConvert = o.alwaysConvert;
    settings->alphaFileSearchOff = o.noAlphaFileSearch;
    settings->fixedHandle = o.fixedHandle;
    return 0;
}

// Works out from the image's format which kind of graph is needed and has SetupGraphRecord build
// it in `graph`. It transfers no pixels; CreateGraphFromLoadedImages does that afterwards.
int CreateGraphFromBaseImagesCore(const GraphCreateSettings* settings, int graph, const BaseImage* image,
                                  const BaseImage* alpha, int flag, int async) {
    if (!g_GraphicsSystemState.initialised || image == nullptr) return -1;
    if (!async) WaitIfWindowInactive();
    if (alpha != nullptr && (alpha->width != image->width || alpha->height != image->height)) return -1;
    // A local copy, because the format fields filled in below belong to this one image and must
    // not leak into the caller's settings.
    GraphCreateSettings s = *settings;
    s.cubeMap = image->cubeFaceCount == 6 ? 1 : 0;
    const ColorFormat& f = image->format;
    int paletted = 0, paletteBits = 0;
    // The paletted form needs one byte per pixel with full 8-bit colour masks, no separate alpha
    // image and no forced conversion. Alpha bits in the format are accepted on the GPU path only;
    // in the software form they rule it out.
    if (f.bytesPerPixel == 1 && f.redMask == 0xFF0000 && f.greenMask == 0xFF00 && f.blueMask == 0xFF &&
        alpha == nullptr && s.alwaysConvert == 0 && (IsGpuPath() || f.alphaWidth == 0)) {
        paletted = 1;
        paletteBits = 8;
    }
    // Applies to formats described by channel count and size. A draw target keeps count and float
    // flag in fields of its own, while `channelBits` serves both cases.
    if (f.channelCount != 0 && f.channelBits != 0) {
        if (s.drawTarget) {
            s.drawTargetChannels = f.channelCount;
            s.channelBits = f.channelBits;
            s.drawTargetFloat = f.floatFlag;
        } else {
            s.channelCount = f.channelCount;
            s.channelBits = f.channelBits;
            s.floatChannels = f.floatFlag;
        }
    }
    // -1 is passed when the image does not state a number of mip levels.
    int mips = image->mipLevelCount > 0 ? image->mipLevelCount : -1;
    // A separate alpha image is enough: a colour image without alpha bits still gets a graph with
    // alpha when one comes with it.
    int alphaFlag = (f.alphaWidth != 0 || alpha != nullptr) ? 1 : 0;
    return SetupGraphRecord(&s, graph, image->width, image->height, flag, alphaFlag, paletted, paletteBits, f.kind,
                            mips, async);
}

// The caller's settings replace those of the snapshot, but keying, the recolouring pass and the
// restore option still come from the global options. A positive `graph` is filled in place and is
// deleted if the load fails; otherwise a new handle is made.
int CreateGraphFromBaseImageRequest(const GraphCreateSettings* settings, int graph, const BaseImage* image,
                                    const BaseImage* alpha) {
    LoadRequest request;
    Snapshot(&request);
    request.settings = *settings;
    request.graph = graph;
    request.base = image;
    request.alphaBase = alpha;
    return RunLoad(&request);
}

int LoadImageAsGraphWide(const wchar_t* fileName) {
    if (fileName == nullptr) return -1;
    LoadRequest request;
    Snapshot(&request);
    request.fileName = fileName;
    return RunLoad(&request);
}

int LoadImageAsGraphChar(const char* fileName, int) {
    wchar_t* wide = WidenName(fileName);
    if (wide == nullptr) return -1;
    int r = LoadImageAsGraphWide(wide);
    TrackedFree(wide);
    return r;
}

int LoadImageAsGraph(const char* fileName) { return LoadImageAsGraphChar(fileName, 1); }

// The option is switched on around the call because the snapshot inside it reads the global value.
// The old value is put back whether or not the load succeeds.
int LoadImageAsBlendGraph(const wchar_t* fileName) {
    int saved = g_GraphCreateOptions.blendGraph;
    g_GraphCreateOptions.blendGraph = 1;
    int r = LoadImageAsGraphWide(fileName);
    g_GraphCreateOptions.blendGraph = saved;
    return r;
}

int LoadImageAsBlendGraphChar(const char* fileName) {
    wchar_t* wide = WidenName(fileName);
    if (wide == nullptr) return -1;
    int r = LoadImageAsBlendGraph(wide);
    TrackedFree(wide);
    return r;
}

// The graph must be live and have exactly the picture's size. On failure it is kept, unlike the
// target of a new load.
int ReloadGraphFromFile(const wchar_t* fileName, int graph) {
    if (fileName == nullptr || GetGraphRecord(graph, 0) == nullptr) return -1;
    LoadRequest request;
    Snapshot(&request);
    request.reuse = 1;
    request.graph = graph;
    request.fileName = fileName;
    return RunLoad(&request) < 0 ? -1 : 0;
}

int ReloadGraphFromFileChar(const char* fileName, int graph) {
    wchar_t* wide = WidenName(fileName);
    if (wide == nullptr) return -1;
    int r = ReloadGraphFromFile(wide, graph);
    TrackedFree(wide);
    return r;
}

int MakeGraphFromMemoryImage(const void* memory, int size) {
    if (memory == nullptr || size <= 0) return -1;
    LoadRequest request;
    Snapshot(&request);
    request.memory = memory;
    request.memorySize = size;
    return RunLoad(&request);
}

int ReloadGraphFromMemoryImage(const void* memory, int size, int graph) {
    if (memory == nullptr || size <= 0 || GetGraphRecord(graph, 0) == nullptr) return -1;
    LoadRequest request;
    Snapshot(&request);
    request.reuse = 1;
    request.graph = graph;
    request.memory = memory;
    request.memorySize = size;
    return RunLoad(&request) < 0 ? -1 : 0;
}

int MakeGraphFromBaseImage(const BaseImage* image) {
    if (image == nullptr) return -1;
    LoadRequest request;
    Snapshot(&request);
    request.base = image;
    return RunLoad(&request);
}

// Goes past RunLoad straight to the creation step, so it has to make the handle, and delete it on
// failure, itself. The caller must delete the returned graph.
int CreateGraphFromBaseImageNow(const BaseImage* image) {
    if (image == nullptr) return -1;
    LoadRequest request;
    Snapshot(&request);
    int fixed = request.settings.fixedHandle > 0 ? request.settings.fixedHandle : -1;
    request.graph = AddGraphHandle(fixed, 0);
    if (request.graph < 0) return -1;
    // No restore source is kept: the caller owns the image and the graph
    // lives only as long as one draw.
    BaseImage copy = *image;
    if (CreateGraphFromLoadedImages(&request, &copy, nullptr) < 0) {
        DeleteHandle(request.graph, 0, 0);
        return -1;
    }
    return request.graph;
}

// Uses a fixed grid of 16 by 8 cells, each 8 wide and 16 high, so the picture must be at least 128
// by 128 and `handles` must have room for 128 entries.
int MakeDivGraphFromMemoryImage(const void* memory, int size, int* handles) {
    if (memory == nullptr || size <= 0 || handles == nullptr) return -1;
    LoadRequest snapshot;
    Snapshot(&snapshot);
    return CreateDivGraphCore(&snapshot, memory, size, 128, 16, 8, 8, 8.0f, 16, 16.0f, handles, 0, nullptr, 0);
}

int MakeGraphFromBitmapInfo(const tagBITMAPINFO* info, const void* bits) {
    return MakeGraphFromBitmapInfoWithAlpha(info, bits, nullptr, nullptr);
}

// The alpha bitmap is used only when both its header and its bits are given; with one of them null
// it is ignored and the load goes on without it.
int MakeGraphFromBitmapInfoWithAlpha(const tagBITMAPINFO* info, const void* bits, const tagBITMAPINFO* alphaInfo,
                                     const void* alphaBits) {
    if (info == nullptr || bits == nullptr) return -1;
    LoadRequest request;
    Snapshot(&request);
    request.bitmapInfo = info;
    request.bitmapBits = bits;
    request.alphaBitmapInfo = alphaInfo;
    request.alphaBitmapBits = alphaBits;
    return RunLoad(&request);
}

// Clears the request, so call it before filling in a source. The graph value of -1 makes RunLoad
// create a handle unless the caller sets one.
int SnapshotGraphLoadRequestSettings(GraphLoadRequest* request) {
    std::memset(request, 0, sizeof(*request));
    SnapshotImageLoadSettings(&request->load);
    SnapshotGraphCreateSettings(&request->settings);
    request->noKeying = g_GraphCreateOptions.noKeying;
    request->transparentPass = g_GraphCreateOptions.transparentPass;
    request->firstPixel = g_GraphCreateOptions.firstPixelColor;
    request->keepNoSource = g_GraphKeepNoRestoreSource;
    request->graph = -1;
    request->baseHandle = -1;
    return 0;
}

int LoadGraphRequest(GraphLoadRequest* request) {
    if (request == nullptr) return -1;
    return RunLoad(request);
}

// Works on a copy, so one snapshot can serve several calls. A file name left in the snapshot would
// win over `memory`, and its step values stay in force; steps of 0 make the cells adjoin.
int CreateDivGraphCore(const GraphLoadRequest* snapshot, const void* memory, int size, int count, int across,
                       int down, int cellWidth, float cellWidthf, int cellHeight, float cellHeightf, int* handles,
                       int mirror, const void* alphaMemory, int alphaSize) {
    if (snapshot == nullptr) return -1;
    LoadRequest request = *snapshot;
    request.reuse = 0;
    request.memory = memory;
    request.memorySize = size;
    request.alphaMemory = alphaMemory;
    request.alphaMemorySize = alphaSize;
    request.cellCount = count;
    request.cellsAcross = across;
    request.cellsDown = down;
    request.cellWidth = cellWidth;
    request.cellWidthf = cellWidthf;
    request.cellHeight = cellHeight;
    request.cellHeightf = cellHeightf;
    request.handles = handles;
    request.mirror = mirror;
    return LoadDivGraphRequest(&request);
}

namespace {

// Cuts the image into the request's cells (a new load: the whole image
// becomes the base graph and each cell a sub-graph of it) or writes it into
// the existing cells (a refill).
int CreateDivGraphFromGraphImage(LoadRequest* request, BaseImage* image, BaseImage* alpha) {
    const LoadRequest& r = *request;
    const int n = r.cellCount, across = r.cellsAcross, down = r.cellsDown;
    // Fewer cells than the grid holds are allowed, more are not. The product is taken in 64 bits
    // so that large counts cannot overflow.
    if (int64_t(n) > int64_t(across) * down) return -1;
    // The step is the distance between the starts of two cells. With cells 32 wide, a step of 40
    // leaves 8 unused pixels between them, and a step of 0 counts as 32.
    const int xs = r.xStep != 0 ? r.xStep : r.cellWidth;
    const int ys = r.yStep != 0 ? r.yStep : r.cellHeight;
    const float xsf = r.xStepf != 0.0f ? r.xStepf : r.cellWidthf;
    const float ysf = r.yStepf != 0.0f ? r.yStepf : r.cellHeightf;
    if (r.reuse) {
        UpdateColorFormatNoUseMask(&image->format);
        if (alpha != nullptr) UpdateColorFormatNoUseMask(&alpha->format);
        if (GetGraphRecord(r.handles[0], 0) == nullptr) return -1;
        // A refill needs a picture that covers the full grid, even when fewer cells are in use; a
        // new cut checks only the cells it makes.
        if (int64_t(image->width) < int64_t(across) * xs || int64_t(image->height) < int64_t(down) * ys) return -1;
        if (alpha != nullptr && (alpha->width != image->width || alpha->height != image->height)) return -1;
        if (r.firstPixel) request->settings.transparentColor = int(GetBaseImageFirstPixelColor(image) & 0xFFFFFF);
        return BltBaseImageToDivGraph(image, alpha, n, across, down, xs, xsf, ys, ysf, r.handles, r.mirror,
                                      r.noKeying == 0, 0);
    }
    const int cellsGraph = request->graph;
    // CreateGraphFromLoadedImages builds into `request->graph`, so the base handle is swapped in
    // for that one call. The old value is put back before the result is tested, so that failure
    // restores it too.
    request->graph = r.baseHandle;
    const int made = CreateGraphFromLoadedImages(request, image, alpha);
    request->graph = cellsGraph;
    if (made < 0) return -1;
    for (int k = 0; k < n; ++k) {
        // Cells are numbered row by row. The picture was already flipped as a whole, so a mirrored
        // load takes the columns from the right. With 4 across, a step of 32 and k = 5, column and
        // row are both 1; x is 32 normally and 64 when mirrored.
        const int column = k % across, row = k / across;
        const int c = r.mirror ? across - 1 - column : column;
        const int x = xs * c, y = ys * row;
        const float xf = xsf * float(c), yf = ysf * float(row);
        if (int64_t(image->width) < int64_t(x) + xs || int64_t(image->height) < int64_t(ys) * (row + 1)) {
            AddLogLine(L"グラフィックの分割に失敗しました。分割後の総サイズが分割元の画像よりも大きい指定になってしまっています。 in CreateDivGraphFromGraphImage\n");
            return -1;
        }
        if (SetupSubGraphChecked(r.handles[k], r.subPixel, x, xf, y, yf, r.cellWidth, r.cellWidthf, r.cellHeight,
                                 r.cellHeightf, r.baseHandle, 0) < 0) {
            AddLogLine(L"グラフィックの分割に失敗しました in CreateDivGraphFromGraphImage\n");
            return -1;
        }
    }
    return 0;
}

// Unlike the single load there is no movie attempt: a source that does not decode is logged and
// refused. Removing the handles after a failure is left to LoadDivGraphRequest.
int LoadDivGraphFromSource(LoadRequest* request) {
    wchar_t full[1024];
    SourceImages images;
    LoadSourceImages(request, &images);
    if (images.status < 0) {
        FullNameForLog(request->fileName, full);
        AddLogLineFormat(L"画像ファイル %s のロードに失敗しました", full);
        return -1;
    }
    BaseImage image = *images.inUse;
    BaseImage alpha = images.alphaInUse != nullptr ? *images.alphaInUse : BaseImage{};
    BaseImage* alphaPtr = images.alphaInUse != nullptr ? &alpha : nullptr;
    int result = CreateDivGraphFromGraphImage(request, &image, alphaPtr);
    if (result < 0) {
        FullNameForLog(request->fileName, full);
        AddLogLineFormat(L"画像ファイル %s の分割読み込みに失敗しました", full);
    } else {
        const int first = request->handles[0];
        StoreGraphRestoreSource(request->keepNoSource, first, request->fileName, nullptr, nullptr, nullptr,
                                request->memory, request->memorySize, request->alphaMemory,
                                request->alphaMemorySize, images.decodedHere || request->base ? &image : nullptr,
                                alphaPtr, request->mirror, 0, request->noKeying, -1, 0);
        // The first cell holds the restore source of the undivided picture and the other cells
        // share it. The base handle cannot hold it, since it is deleted at the end of the load.
        for (int k = 1; k < request->cellCount; ++k) ShareGraphRestoreSource(request->handles[k], first, 0);
    }
    ReleaseSourceImages(&images);
    return result;
}

} // namespace

// The `handles` array must have room for `cellCount` entries. A bad grid is refused before the
// array is touched. After a failed new load the entries are -1; a refill leaves its cells in place
// whatever the result.
int LoadDivGraphRequest(GraphLoadRequest* request) {
    WaitIfWindowInactive();
    if (request == nullptr || request->handles == nullptr) return -1;
    LoadRequest& r = *request;
    // Refuse what does not describe a grid before making any handle.
    if (r.cellCount <= 0 || r.cellsAcross <= 0 || r.cellsDown <= 0 ||
        int64_t(r.cellCount) > int64_t(r.cellsAcross) * r.cellsDown || r.cellWidth <= 0 || r.cellHeight <= 0 ||
        r.xStep < 0 || r.yStep < 0 || r.cellCount > kGraphMaxHandles)
        return -1;
    r.baseHandle = -1;
    if (r.reuse) {
        for (int k = 0; k < r.cellCount; ++k)
            if (IsHandleLoading(r.handles[k]) != 0) return -1;
        return LoadDivGraphFromSource(request) < 0 ? -1 : 0;
    }
    // Marks every entry as not made, so that the clean-up below can delete exactly the handles
    // that were created, even if creation stops halfway.
    for (int k = 0; k < r.cellCount; ++k) r.handles[k] = -1;
    bool made = true;
    for (int k = 0; k < r.cellCount && made; ++k) {
        r.handles[k] = AddGraphHandle(-1, 0);
        made = r.handles[k] >= 0;
    }
    if (made) {
        r.baseHandle = AddGraphHandle(-1, 0);
        made = r.baseHandle >= 0;
    }
    const int result = made ? LoadDivGraphFromSource(request) : -1;
    if (result < 0) {
        for (int k = 0; k < r.cellCount; ++k)
            if (r.handles[k] >= 0) {
                DeleteHandle(r.handles[k], 0, 0);
                r.handles[k] = -1;
            }
    }
    // The base handle goes on success as well. The cells refer to the same counted image, which
    // therefore outlives this handle.
    if (r.baseHandle >= 0) DeleteHandle(r.baseHandle, 0, 0);
    r.baseHandle = -1;
    return result < 0 ? -1 : 0;
}

} // namespace DuZiz
