// Graph handles: the library's image objects. A graph is a handle of type 1
// whose record (`GraphRecord`) points at a shared, reference-counted image
// (`GraphImage`): a set of texture tiles made by the active GPU back end
// (hardware form) or one software `MEMIMG` (software form, which every
// graph takes while no GPU interface draws). Sub-graphs and the cells of a
// divided image point at the image they were cut from; the image goes with
// its last user. Each graph also keeps how it was made
// (`GraphRestoreSource`: file name, memory image or base image copy) so
// that a lost device can be refilled.
//
// The device side goes through GraphDeviceDispatch (graph_device.h); until
// a back end plugs in there, that table reports no device.
//
// Bad input: every operation refuses a value that is not a live graph
// handle quietly (-1, 0 or null). Memory exhaustion and failed software
// images are logged in the library log and refused.
// Main thread only.
#pragma once
#include <cstdint>
#include "core/handle_manager.h"
#include "graphics/base_image.h"
#include "graphics/graph/texture_format.h"
#include "graphics/soft/memimg.h"

namespace DuZiz {

constexpr int kGraphMaxHandles = 262144;
constexpr int kGraphInlineDrawInfo = 4;
constexpr int kGraphBackScreen = -2;
constexpr int kGraphFrontScreen = -4;
constexpr int kGraphBackEndSlots = 9;

struct GraphTile {
    void** objects;                 // this tile's nine back-end slots
    int x, y;                       // position in the image
    int usedWidth, usedHeight;      // the texture's part inside the image
    int textureWidth, textureHeight;
};

struct GraphImage {
    int refCount;
    int formatIndex;                // 0-48 hardware; 51-54 software
    TextureFormatRequest request;
    int transparentColor;           // 0x00RRGGBB
    int width, height;
    int depthBuffer;
    int depthFormat;                // 0 16-bit, 1 24-bit, 2 32-bit
    int restored;
    int singleTexture;
    int movie;                      // -1 none
    void* externalTexture;          // a texture of the caller's (Direct3D 11: ID3D11Texture2D) that
                                    // the tiles use as theirs; never made or released by the back end
    int hardware;                   // 1: tiles below, 0: `soft`
    int mipLevels;
    int tileCount;
    GraphTile* tiles;               // in the same allocation
    MEMIMG soft;
};

struct GraphDrawInfoCorner {
    float x, y, u, v;
};

struct GraphDrawInfo {
    int graphX, graphY;
    float graphXf, graphYf;
    int tileX, tileY;
    float tileXf, tileYf;
    int width, height;
    float widthf, heightf;
    GraphDrawInfoCorner corners[4];   // top-left, top-right, bottom-left, bottom-right
    uint8_t antiDiagonal[4];
    GraphTile* tile;
};

struct GraphRestoreSource {
    wchar_t* fileName;
    BaseImage* baseImage;
    BaseImage* alphaBaseImage;
    void* memoryImage;
    int memoryImageSize;
    void* alphaMemoryImage;
    int alphaMemoryImageSize;
    int mirror;
    int loadFlag;
    int colorKeyFlag;
    int refCount;
};

struct GraphRecord {
    HandleHeader header;
    int* deleteNotify;
    GraphRestoreSource* restoreSource;
    int sourceX, sourceY;
    float sourceXf, sourceYf;
    GraphImage* image;
    int imageX, imageY;
    float imageXf, imageYf;
    int width, height;
    float widthf, heightf;
    int keepAlways;
    int keepUnlessShuttingDown;
    int internal;
    MEMIMG view;                    // software form
    MemImgScanMemo scanMemo;        // the last read of the view's texels by the coverage query
    int drawInfoCount;              // hardware form; entries run past the record when above four
    GraphDrawInfo drawInfo[kGraphInlineDrawInfo];
};

// Registers / unregisters handle type 1 ("Graph"); unregistering deletes
// every graph.
int InitializeGraphHandles();
int TerminateGraphHandles();

int AddGraphHandle(int fixedHandle, int async);
GraphRecord* GetGraphRecord(int handle, int noWait);
int IsGraphHandleValid(int handle);
int QueryGraphSize(int handle, int* width, int* height);
int QueryGraphTextureSize(int handle, int* width, int* height);
int GetGraphHandleCount();
int SetGraphDeleteNotifyFlag(int handle, int* flag);
int MarkGraphAsInternal(int handle);
int DeleteGraph(int handle);
int DeleteInternalGraphs();
int DeleteAllGraphs();
int IsGraphKeptOnDeleteAll(HandleHeader* record);
int DumpGraphHandle(HandleHeader* record);
int DeleteGraphCallback(HandleHeader* record);
int IsGraphMultiSampled(int handle);

int SetupGraphRecord(const GraphCreateSettings* settings, int handle, int width, int height, int ignored,
                     int alpha, int paletted, int paletteBits, int blockKind, int mipLevels, int async);
int BuildGraphDrawInfo(int handle, int subPixel, int async);
// Draw information of a hardware graph (the inline entries or the grown ones).
GraphDrawInfo* GetGraphDrawInfo(GraphRecord* record);

int CreateSubGraph(int x, int y, int width, int height, int source);
int CreateSubGraphCore(int x, float xf, int y, float yf, int width, float widthf, int height, float heightf,
                       int source, int async);
int SetupSubGraphChecked(int handle, int subPixel, int x, float xf, int y, float yf, int width, float widthf,
                         int height, float heightf, int source, int async);
int SetupSubGraphRecord(int handle, int subPixel, int x, float xf, int y, float yf, int width, float widthf,
                        int height, float heightf, int source, int async);

// Tile-local and source-local rectangles of a transfer of the area
// (x, y, width, height) in image coordinates; -1 when the tile misses it.
int ComputeTileTransferRect(const GraphTile* tile, int destX, int destY, int width, int height, int x, int y,
                            IntRect* tileRect, IntRect* sourceRect, int blockFlag);
int ComputeDrawInfoTransferRect(const GraphDrawInfo* info, int destX, int destY, int width, int height, int x,
                                int y, IntRect* tileRect, IntRect* sourceRect, int blockFlag);

// keepNothing: the restore option of the current settings. The bitmap
// handles are HBITMAPs (null for none).
int StoreGraphRestoreSource(int keepNothing, int handle, const wchar_t* fileName, const ColorFormat* format,
                            void* bitmap, void* alphaBitmap, const void* memoryImage, int memoryImageSize,
                            const void* alphaMemoryImage, int alphaMemoryImageSize, const BaseImage* baseImage,
                            const BaseImage* alphaBaseImage, int mirror, int loadFlag, int colorKeyFlag,
                            int shareHandle, int async);
int SetGraphRestoreSourceImages(int handle, const ColorFormat* format, void* bitmap, void* alphaBitmap,
                                const BaseImage* baseImage, const BaseImage* alphaBaseImage, int shareHandle,
                                int async);
int ShareGraphRestoreSource(int handle, int shareHandle, int async);

// The restore option (keep no source) of the current creation settings.
extern int g_GraphKeepNoRestoreSource;

} // namespace DuZiz
