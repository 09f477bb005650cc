// Making graphs from image sources: image files (through the file layer, so
// archives too), image files held in memory and base images, and one
// divided image (a glyph sheet cut into equal cells). Each load snapshots
// the global creation options, decodes through the image decoding chain,
// makes the graph, writes the pixels and keeps the source so that a lost
// device can be refilled. Loading into an existing graph refills it when
// the sizes match.
//
// Bad input: a missing file is logged ("画像ファイル %s がありません" with
// the full path) and refused; undecodable data goes to the movie set-up
// (movie_graph.h), which refuses what no movie player accepts; a refill of
// another size is refused and leaves the graph unchanged. Every failure of a new load
// deletes the graphs it made.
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
