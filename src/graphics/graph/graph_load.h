// Making graphs from image sources: image files (through the file layer, so
// archives too), image files held in memory, bitmap info blocks with their
// pixel bits, and base images, each optionally with a separate alpha image;
// and divided images (a sheet cut into equal cells, each cell a sub-graph
// of the whole image). Each load snapshots
// the global creation options, decodes through the image decoding chain,
// makes the graph, writes the pixels and keeps the source so that a lost
// device can be refilled. Loading into an existing graph refills it when
// the sizes match.
//
// Bad input: a missing file is logged ("画像ファイル %s がありません" with
// the full path) and refused; undecodable data goes to the movie set-up
// (movie_graph.h), which refuses what no movie player accepts; a refill of
// another size is refused and leaves the graph unchanged. Every failure of a new load
// deletes the graphs it made. Divided loads refuse cell counts, sizes and
// steps that do not describe a grid before making any handle.
// Loads are synchronous; main thread only.
#pragma once
#include "graphics/base_image.h"
#include "graphics/graph/texture_format.h"
#include "graphics/image_decode_chain.h"

namespace DuZiz {

// The global creation options (zero at program start; colour depth and
// alpha test are reset at each graphics start).
struct GraphCreateOptions {
    int transparentColor;       // 0x00RRGGBB
    int colorBits;
    int alphaTest;
    int blendGraph;
    int notDeletable;           // the keep-unless-shutting-down word
    int alwaysConvert;
    int noKeying;
    int noAlphaFileSearch;
    int transparentPass;
    int firstPixelColor;
    int fixedHandle;
};
extern GraphCreateOptions g_GraphCreateOptions;

int SetKeyColor(int red, int green, int blue);
int GetKeyColor(int* red, int* green, int* blue);
int ResetGraphColorBitDepth();
int SetCreateBlendGraph(int flag);
int GetCreateBlendGraph();
int SetNewGraphsDeletable(int flag);
int GetNewGraphsDeletable();
int SetAlwaysConvertImageOnCreate();
int DisableTransColorToAlphaConversion();
int DisableAlphaImageFileSearch();
// Resets what every graphics start resets (colour depth 0, alpha test 1).
int ResetGraphCreateOptionsAtStart();

int SnapshotGraphCreateSettings(GraphCreateSettings* settings);

// One load: the options snapshot and the source. The first source given
// is used, in the order file name, memory image, bitmap info, base image.
struct GraphLoadRequest {
    ImageLoadSettings load;
    GraphCreateSettings settings;
    int noKeying;
    int transparentPass;                // options' pass word: transparent-colour pixels become alpha 0
    int firstPixel;
    int keepNoSource;
    int reuse;                          // 1: refill the graph (or cells) named below
    int graph;                          // -1 or 0: make a new one
    int baseHandle;                     // divided loads: the graph holding the whole image
    const wchar_t* fileName;
    const void* memory;
    int memorySize;
    const void* alphaMemory;
    int alphaMemorySize;
    const tagBITMAPINFO* bitmapInfo;
    const void* bitmapBits;
    const tagBITMAPINFO* alphaBitmapInfo;
    const void* alphaBitmapBits;
    const BaseImage* base;
    const BaseImage* alphaBase;
    // Divided loads. Steps of 0 mean the cell size.
    int cellCount, cellsAcross, cellsDown;
    int subPixel;
    int cellWidth;
    float cellWidthf;
    int cellHeight;
    float cellHeightf;
    int xStep;
    float xStepf;
    int yStep;
    float yStepf;
    int* handles;                       // receives (or, refilling, names) the cell handles
    int mirror;                         // sources mirrored left to right before use
};

// Zero-fills the request and copies the current options into it.
int SnapshotGraphLoadRequestSettings(GraphLoadRequest* request);
// Runs a single-graph load now: the new handle, 0 after a refill, or -1.
int LoadGraphRequest(GraphLoadRequest* request);
// Runs a divided load now: 0 or -1. A new load fills request->handles and
// deletes the whole-image graph once the cells exist; a refill writes the
// new image into the existing cells and needs an image at least as large
// as the grid.
int LoadDivGraphRequest(GraphLoadRequest* request);
// A divided load of a memory image (with an optional alpha memory image).
int CreateDivGraphCore(const GraphLoadRequest* snapshot, const void* memory, int size, int count, int across,
                       int down, int cellWidth, float cellWidthf, int cellHeight, float cellHeightf, int* handles,
                       int mirror, const void* alphaMemory, int alphaSize);

int LoadImageAsGraph(const char* fileName);
int LoadImageAsGraphChar(const char* fileName, int flag);
int LoadImageAsGraphWide(const wchar_t* fileName);
int LoadImageAsBlendGraph(const wchar_t* fileName);
int LoadImageAsBlendGraphChar(const char* fileName);
int ReloadGraphFromFile(const wchar_t* fileName, int graph);
int ReloadGraphFromFileChar(const char* fileName, int graph);
int MakeGraphFromMemoryImage(const void* memory, int size);
int ReloadGraphFromMemoryImage(const void* memory, int size, int graph);
// 128 cells of 8 x 16 pixels, 16 across and 8 down, into handles[128].
int MakeDivGraphFromMemoryImage(const void* memory, int size, int* handles);
int MakeGraphFromBaseImage(const BaseImage* image);
// A new graph from a bitmap info block and its pixel bits (the caller
// vouches that `bits` holds the rows the header describes); the alpha
// variant takes the image's alpha from a second block of the same size.
int MakeGraphFromBitmapInfo(const tagBITMAPINFO* info, const void* bits);
int MakeGraphFromBitmapInfoWithAlpha(const tagBITMAPINFO* info, const void* bits, const tagBITMAPINFO* alphaInfo,
                                     const void* alphaBits);
// A graph made at once from a base image with the current options and no
// restore source (for a graph that lives one draw); the handle or -1.
int CreateGraphFromBaseImageNow(const BaseImage* image);
// A new graph from a base image with the given settings (fixed handle when
// `graph` is above 0); the handle or -1.
int CreateGraphFromBaseImageRequest(const GraphCreateSettings* settings, int graph, const BaseImage* image,
                                    const BaseImage* alpha);
int CreateGraphFromBaseImagesCore(const GraphCreateSettings* settings, int graph, const BaseImage* image,
                                  const BaseImage* alpha, int flag, int async);

} // namespace DuZiz
