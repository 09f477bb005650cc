/*
 * Keeps graph records behind handles and builds what drawing needs from them. SetupGraphRecord
 * gives a record its image, either one software image or a list of texture tiles, and
 * BuildGraphDrawInfo then works out the software view or the tile parts the graph covers. A sub
 * graph shares its source's image and restore source, both counted, and differs in its position
 * and size. DeleteGraphCallback undoes this, with the image going at the last reference. A record
 * pointer must be fetched again after a call that may wait or resize the handle object.
 */
#include "graphics/graph/graph_handle.h"
#include "core/log.h"
#include "core/tracked_memory.h"
#include "data/full_path.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graph_device.h"
#include "graphics/three_d/gpu_objects.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graphics_system_state.h"
#include "graphics/screen_capture.h"
#include <windows.h>
#include <cstring>
#include <cwchar>

namespace DuZiz {

// When not 0, SetGraphRestoreSourceImages keeps no source and drops the one the graph had; sub
// graphs are affected too, as they share through it.
int g_GraphKeepNoRestoreSource = 0;

namespace {

constexpr const char* kSourceFile = "VeDadeVuzer";
// Most pieces one axis may be cut into; it sizes the two stack arrays in SetupGraphRecord, which
// refuses a larger division.
constexpr int kMaxPieces = 64;
constexpr int kMaxMarkedTiles = 256;

int NoInit(HandleHeader*) { return 0; }

// Negative values, such as those that name screens, are never graphs; for the others the five type
// bits decide.
bool IsGraphValue(int handle) {
    return handle >= 0 && ((handle >> kHandleTypeShift) & 0x1F) == kHandleTypeGraph;
}

int ScreenWidth() {
    return g_GraphicsSystemState.screen.width > 0 ? g_GraphicsSystemState.screen.width : 640;
}
int ScreenHeight() {
    return g_GraphicsSystemState.screen.height > 0 ? g_GraphicsSystemState.screen.height : 480;
}

// The record lets go of the pointer first and the block is freed with its last holder. File name,
// memory data and image copies lie in that same block, so one free is enough.
void ReleaseRestoreSource(GraphRecord* record) {
    GraphRestoreSource* source = record->restoreSource;
    record->restoreSource = nullptr;
    if (source != nullptr && --source->refCount <= 0) TrackedFree(source);
}

// A base-image view of a GDI bitmap for the restore source.
bool BitmapAsBaseImage(void* bitmap, const ColorFormat* format, BaseImage* out) {
    // The result is a view: its pixels belong to the bitmap and last only as long as it does. A
    // bitmap without directly reachable bits leaves bmBits null and is refused.
    BITMAP info = {};
    if (bitmap == nullptr || format == nullptr || GetObjectA(static_cast<HBITMAP>(bitmap), sizeof(info), &info) == 0)
        return false;
    std::memset(out, 0, sizeof(*out));
    out->format = *format;
    out->width = info.bmWidth;
    out->height = info.bmHeight;
    // Rounds the row size up to a multiple of 4 bytes, so 30 becomes 32.
    out->pitch = (info.bmWidthBytes + 3) / 4 * 4;
    out->pixels = info.bmBits;
    return out->pixels != nullptr;
}

// Copies of a base image and its alpha image, records first, into `dest`.
size_t BaseImageCopyBytes(const BaseImage* image) {
    // Must count exactly what CopyBaseImageTo writes, because the restore source is allocated from
    // this sum before the copies are made.
    if (image == nullptr) return 0;
    int bytes = image->pixels != nullptr ? ComputeBaseImageByteSize(image) : 0;
    return sizeof(BaseImage) + size_t(bytes > 0 ? bytes : 0);
}
// Writes the record and then its pixels, and returns the first byte after them, where the next
// copy goes. The pixel pointer is turned to the copy, so the caller's image may be freed
// afterwards.
uint8_t* CopyBaseImageTo(uint8_t* dest, const BaseImage* image, BaseImage** out) {
    if (image == nullptr) {
        *out = nullptr;
        return dest;
    }
    BaseImage* copy = reinterpret_cast<BaseImage*>(dest);
    *copy = *image;
    dest += sizeof(BaseImage);
    int bytes = image->pixels != nullptr ? ComputeBaseImageByteSize(image) : 0;
    if (bytes > 0) {
        std::memcpy(dest, image->pixels, size_t(bytes));
        copy->pixels = dest;
        dest += bytes;
    } else {
        copy->pixels = nullptr;
    }
    *out = copy;
    return dest;
}

// Screen-capture side: a software graph's area as a base image.
int CaptureIsGraphLive(int graph) { return GetGraphRecord(graph, 1) != nullptr ? 1 : 0; }
// The waiting lookup does the work: it returns after a pending load, or null when the graph is
// dead or the wait fails.
int CaptureWaitGraph(int graph) { return GetGraphRecord(graph, 0) != nullptr ? 0 : -1; }
int CaptureGraphSize(int graph, int* width, int* height) { return QueryGraphSize(graph, width, height); }
// A graph in GPU textures is read back through the back end's draw-target
// lock, which copies the rectangle out of the tile's texture; the copy
// stays mapped until CaptureUnlockGraph. One tile only: a graph cut into
// several textures is refused.
int g_captureDeviceLocked = 0;
int CaptureLockDeviceGraph(int graph, GraphRecord* record, int left, int top, int right, int bottom, int mipLevel,
                           int surface, BaseImage* image) {
    const GraphImage* gi = record->image;
    const GraphicsBackEnd* backEnd = ActiveGraphicsBackEnd();
    // One device lock at a time: a second request is refused until CaptureUnlockGraph clears the
    // flag.
    if (g_captureDeviceLocked || !backEnd || !backEnd->LockDeviceDrawTarget || gi->tileCount != 1 || !gi->tiles)
        return -1;
    const GraphTile& tile = gi->tiles[0];
    // Turns graph coordinates into image coordinates. For a sub graph at imageX 32, left 8 is
    // image column 40.
    const IntRect rect = {record->imageX + left, record->imageY + top, record->imageX + right,
                          record->imageY + bottom};
    // The rectangle must lie in the used part of the tile; the texture may be larger than that.
    if (rect.left < tile.x || rect.top < tile.y || rect.right > tile.x + tile.usedWidth ||
        rect.bottom > tile.y + tile.usedHeight)
        return -1;
    std::memset(image, 0, sizeof(*image));
    if (LockDeviceDrawTarget(&rect, image, graph, record, surface < 0 ? 0 : surface, mipLevel < 0 ? 0 : mipLevel, 1,
                             0) < 0)
        return -1;
    g_captureDeviceLocked = 1;
    // A lock that gives no pixels or another size than asked is undone here, as the caller unlocks
    // only after success.
    if (image->pixels == nullptr || image->width != right - left || image->height != bottom - top) {
        UnlockDeviceDrawTarget();
        g_captureDeviceLocked = 0;
        return -1;
    }
    return 0;
}

int CaptureLockGraph(int graph, int left, int top, int right, int bottom, int mipLevel, int surface,
                     BaseImage* image) {
    GraphRecord* record = GetGraphRecord(graph, 0);
    if (record == nullptr || record->image == nullptr) return -1;
    // Empty, reversed or outside rectangles are refused rather than cut, so the image size handed
    // out is always the size asked for.
    if (left < 0 || top < 0 || right > record->width || bottom > record->height || left >= right || top >= bottom)
        return -1;
    if (record->image->hardware)
        return CaptureLockDeviceGraph(graph, record, left, top, right, bottom, mipLevel, surface, image);
    MEMIMG& view = record->view;
    if (view.magic != kMemImgMagic || view.store == nullptr || view.store->format == nullptr) return -1;
    MemImg_MarkChanged(&view);   // the pixels handed out may be written until the unlock
    std::memset(image, 0, sizeof(*image));
    image->format = *view.store->format;
    image->width = right - left;
    image->height = bottom - top;
    // The pitch stays that of the whole store, since the rows handed out lie inside it.
    image->pitch = view.store->pitch;
    // Address of the rectangle's first pixel within the view. With a pitch of 256 and 4 bytes per
    // pixel, left 3 and top 2 start 2 * 256 + 3 * 4 = 524 bytes in.
    image->pixels = view.pixels + top * view.store->pitch + left * view.store->format->bytesPerPixel;
    return 0;
}
// The screen's side: the current draw target.
int CaptureLockDrawTarget(int left, int top, int right, int bottom, BaseImage* image) {
    const IntRect rect = {left, top, right, bottom};
    return LockDrawTargetToBaseImage(&rect, image, -1, -1, -1, 0, 0) < 0 ? -1 : 0;
}
int CaptureUnlockDrawTarget() { return UnlockDrawTarget(); }
int CaptureUnlockGraph(int) {
    // Only a device lock has to be undone; a software lock handed out plain pointers. The flag
    // tells the two apart, so the graph argument is not needed.
    if (g_captureDeviceLocked) UnlockDeviceDrawTarget();
    g_captureDeviceLocked = 0;
    return 0;
}

} // namespace

int InitializeGraphHandles() {
    int r = RegisterHandleType(kHandleTypeGraph, sizeof(GraphRecord), kGraphMaxHandles, NoInit, DeleteGraphCallback,
                               DumpGraphHandle, L"Graph");
    if (r < 0) return -1;
    // The capture code reaches graphs through these pointers, which are set only once the handle
    // type is registered.
    ScreenCaptureNeighbours.LockDrawTargetToBaseImage = CaptureLockDrawTarget;
    ScreenCaptureNeighbours.UnlockDrawTarget = CaptureUnlockDrawTarget;
    ScreenCaptureNeighbours.IsGraphLive = CaptureIsGraphLive;
    ScreenCaptureNeighbours.WaitGraphLoad = CaptureWaitGraph;
    ScreenCaptureNeighbours.GetGraphSize = CaptureGraphSize;
    ScreenCaptureNeighbours.LockGraphToBaseImage = CaptureLockGraph;
    ScreenCaptureNeighbours.UnlockGraph = CaptureUnlockGraph;
    return 0;
}

int TerminateGraphHandles() { return UnregisterHandleType(kHandleTypeGraph); }

int AddGraphHandle(int fixedHandle, int async) { return CreateHandle(kHandleTypeGraph, async, fixedHandle); }

// Finds the record of a live graph handle, or null. With noWait 0 a graph still loading is waited
// for; set-up code passes 1 or its async flag, because the pending load may be its own.
GraphRecord* GetGraphRecord(int handle, int noWait) {
    if (!IsGraphValue(handle)) return nullptr;
    HandleHeader* header = GetHandleObject(handle);
    if (header == nullptr) return nullptr;
    if (!noWait && header->pendingLoads > 0) {
        if (WaitHandleLoadDone(handle) < 0) return nullptr;
        // Looked up again, since the handle may have been deleted or its object moved during the
        // wait.
        header = GetHandleObject(handle);
        if (header == nullptr) return nullptr;
    }
    // Relies on the header being the first member of GraphRecord.
    return reinterpret_cast<GraphRecord*>(header);
}

int IsGraphHandleValid(int handle) { return GetGraphRecord(handle, 0) != nullptr ? 1 : 0; }

int QueryGraphSize(int handle, int* width, int* height) {
    // Both screens answer with the screen size, or 640 x 480 for a dimension not set yet.
    if (handle == kGraphBackScreen || handle == kGraphFrontScreen) {
        if (width) *width = ScreenWidth();
        if (height) *height = ScreenHeight();
        return 0;
    }
    GraphRecord* record = GetGraphRecord(handle, 0);
    // What is not a graph may still be a shadow map, so that side gives the answer.
    if (record == nullptr) return QueryShadowMapSize(handle, width, height);
    if (width) *width = record->width;
    if (height) *height = record->height;
    return 0;
}

int QueryGraphTextureSize(int handle, int* width, int* height) {
    GraphRecord* record = GetGraphRecord(handle, 0);
    if (record == nullptr) return QueryShadowMapSize(handle, width, height);
    // A hardware graph answers with the texture size of its first tile, which can be larger than
    // the graph; without tiles the graph's own size is given.
    if (record->image != nullptr && record->image->hardware && record->image->tileCount > 0) {
        if (width) *width = record->image->tiles[0].textureWidth;
        if (height) *height = record->image->tiles[0].textureHeight;
    } else {
        if (width) *width = record->width;
        if (height) *height = record->height;
    }
    return 0;
}

int GetGraphHandleCount() {
    HandleListNode* head = GetHandleTypeListHead(kHandleTypeGraph);
    if (head == nullptr) return 0;
    int count = 0;
    // The head node is not counted; the walk stops at the end of the list or at a node without an
    // object.
    for (HandleListNode* node = head->next; node != nullptr && node->object != nullptr; node = node->next) ++count;
    return count;
}

int SetGraphDeleteNotifyFlag(int handle, int* flag) {
    GraphRecord* record = GetGraphRecord(handle, 0);
    if (record == nullptr) return -1;
    // The pointer is kept, so the int must outlive the graph or be replaced by null first. It is
    // set to 0 now and to 1 when the graph is deleted.
    record->deleteNotify = flag;
    if (flag != nullptr) *flag = 0;
    return 0;
}

int MarkGraphAsInternal(int handle) {
    GraphRecord* record = GetGraphRecord(handle, 1);
    if (record == nullptr) return -1;
    record->internal = 1;
    return 0;
}

int DeleteGraph(int handle) {
    if (GetGraphRecord(handle, 1) == nullptr) return -1;
    return DeleteHandle(handle, 0, 0);
}

namespace {
// As in IsGraphKeptOnDeleteAll, 1 means keep. Here everything stays but internal graphs that have
// an image.
int KeepUnlessInternal(HandleHeader* header) {
    GraphRecord* record = reinterpret_cast<GraphRecord*>(header);
    return (record->image != nullptr && record->internal) ? 0 : 1;
}
} // namespace

int DeleteInternalGraphs() {
    DeleteAllHandlesOfType(kHandleTypeGraph, KeepUnlessInternal);
    return 0;
}

int IsGraphKeptOnDeleteAll(HandleHeader* header) {
    GraphRecord* record = reinterpret_cast<GraphRecord*>(header);
    // keepAlways holds even at shutdown; the second flag stops protecting the graph once the
    // system is terminating.
    if (record->keepAlways) return 1;
    return (record->keepUnlessShuttingDown && !g_GraphicsSystemState.terminating) ? 1 : 0;
}

int DeleteAllGraphs() {
    DeleteAllHandlesOfType(kHandleTypeGraph, IsGraphKeptOnDeleteAll);
    int r = 0;
    // Shadow maps are deleted only if their handle type has a list; without one the result stays
    // 0.
    if (GetHandleTypeListHead(kHandleTypeShadowMap) != nullptr)
        r = DeleteAllHandlesOfType(kHandleTypeShadowMap, nullptr);
    if (IsGpuPath()) GraphDeviceDispatch.ReleaseWorkTextures();
    return r;
}

int DumpGraphHandle(HandleHeader* header) {
    GraphRecord* record = reinterpret_cast<GraphRecord*>(header);
    const wchar_t* file = (record->restoreSource != nullptr && record->restoreSource->fileName != nullptr)
                              ? record->restoreSource->fileName
                              : L"None";
    AddLogLineFormatNative(L"Handle:0x%08x Size:%dx%d UsePos:%d,%d File:%s", record->header.handle, record->width,
                           record->height, record->imageX, record->imageY, file);
    return 0;
}

// A graph bound as render target 1-7 or as the depth buffer goes back to
// none and to the default depth buffer, so that no draw reaches a dead
// handle's slot. The draw target itself goes back to the front screen
// while the graph's textures still exist, so that drawing goes on there.
static void ReleaseTargetSlots(int handle) {
    auto& d = g_DrawState;
    // If the normal change of target fails, the state is written directly, so the dying handle
    // does not stay behind as the draw target.
    if (d.drawTarget == handle && SetDrawTargetNoWait(kDrawTargetFrontScreen) < 0) {
        d.drawTarget = kDrawTargetFrontScreen;
        d.targetSurface[0] = 0;
        d.targetMipLevel[0] = 0;
    }
    for (int n = 1; n < 8; ++n) {
        // Targets 1 to 7 are stored from index 0, while the surface and mip level arrays also hold
        // target 0: target 3 is renderTargets[2] and targetSurface[3].
        if (d.renderTargets[n - 1] != handle) continue;
        // Slots beyond the supported count are not sent through the setter. Whatever still names
        // the graph afterwards, because of that or a failed call, is cleared by hand.
        if (n < g_GraphicsSystemState.simultaneousRenderTargets) SetRenderTargetGraph(n, -1, 0, 0);
        if (d.renderTargets[n - 1] == handle) {
            d.renderTargets[n - 1] = -1;
            d.targetSurface[n] = 0;
            d.targetMipLevel[n] = 0;
        }
    }
    if (d.depthBuffer == handle && ResetDrawZBuffer() < 0) d.depthBuffer = -2;
}

// Takes the graph off the draw targets while its textures still exist, then gives up the view, the
// image reference and the restore source, and sets the notify flag last, when the rest is done.
int DeleteGraphCallback(HandleHeader* header) {
    GraphRecord* record = reinterpret_cast<GraphRecord*>(header);
    if (record->header.handle != -1 && record->header.handle != 0) ReleaseTargetSlots(record->header.handle);
    GraphImage* image = record->image;
    if (image != nullptr) {
        // The view belongs to this record and not to the image, so it goes even when other graphs
        // still use the image.
        if (!image->hardware) MemImg_Release(&record->view);
        // Sub graphs hold a reference too. Deleting the source graph first leaves the pixels in
        // place until the last piece is gone.
        if (--image->refCount <= 0) {
            if (image->movie != -1 && image->movie != 0) DeleteHandle(image->movie, 0, 0);
            if (image->hardware)
                GraphDeviceDispatch.ReleaseImageTextures(image);
            else
                MemImg_Release(&image->soft);
            // Tiles and their back-end slots were allocated in one block with the image, so they
            // go with it.
            TrackedFree(image);
        }
        record->image = nullptr;
    }
    ReleaseRestoreSource(record);
    if (record->deleteNotify != nullptr) *record->deleteNotify = 1;
    return 0;
}

int IsGraphMultiSampled(int handle) {
    GraphRecord* record = GetGraphRecord(handle, 0);
    if (record == nullptr || record->image == nullptr || !record->image->hardware) return 0;
    return record->image->request.multisampleCount != 0 ? 1 : 0;
}

// Gives a new record its image. The format request decides between hardware tiles and one software
// image. A failure after the image is attached leaves it on the record, so the caller must delete
// the handle, as CreateEmptyGraphRequest does.
int SetupGraphRecord(const GraphCreateSettings* settings, int handle, int width, int height, int, int alpha,
                     int paletted, int paletteBits, int blockKind, int mipLevels, int async) {
    GraphRecord* record = GetGraphRecord(handle, 1);
    if (record == nullptr || settings == nullptr || width < 1 || height < 1) return -1;
    if (record->image != nullptr) return -1;   // an image is given once
    TextureFormatRequest request = {};
    if (BuildTextureFormatRequest(&request, settings, width, height, alpha, paletted, paletteBits, blockKind,
                                  mipLevels) < 0)
        return -1;
    int blockFlag = (request.blockKind >= 1 && request.blockKind <= 7) ? 1 : 0;
    const bool hardware = request.hardware == 1;

    // Tile list (hardware form only).
    int tileCount = 0;
    GraphTile* tileList = nullptr;
    if (hardware) {
        int widths[kMaxPieces], heights[kMaxPieces];
        int across, down;
        if (settings->singleTexture) {
            across = down = 1;
            widths[0] = width;
            heights[0] = height;
        } else {
            across = DivideIntoTextureSizes(width, widths, kMaxPieces, settings->largestTileSize, blockFlag);
            down = DivideIntoTextureSizes(height, heights, kMaxPieces, settings->largestTileSize, blockFlag);
            if (across < 1 || down < 1 || across > kMaxPieces || down > kMaxPieces) return -1;
        }
        int count = across * down;
        // A draw target must be a single texture; one that would be cut into several tiles is
        // refused.
        if (request.drawTarget && count > 1) return -1;
        int total = count;
        if (g_GraphicsSystemState.squareTexturesRequired) {
            // Counts the squares first, so the list can be allocated in one go: a 256 x 64 piece
            // counts as 256 / 64 = 4 tiles.
            total = 0;
            for (int j = 0; j < down; ++j)
                for (int i = 0; i < across; ++i) {
                    int s = widths[i] < heights[j] ? widths[i] : heights[j];
                    int l = widths[i] > heights[j] ? widths[i] : heights[j];
                    total += l / s;
                }
        }
        // This list is temporary. The tiles move into the image's own block once their number is
        // known, and the list is freed there.
        tileList = static_cast<GraphTile*>(TrackedAllocZeroed(sizeof(GraphTile) * size_t(total), kSourceFile, __LINE__));
        if (tileList == nullptr) {
            AddLogLine(L"グラフィックのオリジナル画像データ保存用メモリの確保に失敗しました\n");
            return -1;
        }
        int n = 0, y = 0;
        for (int j = 0; j < down; ++j) {
            int x = 0;
            for (int i = 0; i < across; ++i) {
                // Positions are running sums of the piece sizes, so with widths 256 and 64 the
                // second column starts at x = 256.
                GraphTile& t = tileList[n++];
                t.x = x;
                t.y = y;
                t.textureWidth = widths[i];
                t.textureHeight = heights[j];
                x += widths[i];
            }
            y += heights[j];
        }
        if (g_GraphicsSystemState.squareTexturesRequired) {
            // The number of original tiles is fixed here; squares appended behind them are not
            // looked at again.
            int base = n;
            for (int k = 0; k < base; ++k) {
                // A copy, because the entry itself is cut down below while its old position and
                // size are still needed.
                GraphTile t = tileList[k];
                if (t.textureWidth == t.textureHeight) continue;
                bool wide = t.textureWidth > t.textureHeight;
                int s = wide ? t.textureHeight : t.textureWidth;
                int l = wide ? t.textureWidth : t.textureHeight;
                tileList[k].textureWidth = tileList[k].textureHeight = s;
                // The original entry keeps the first square and the others are appended along the
                // longer side: 256 x 64 at x = 0 becomes squares at 0, 64, 128 and 192.
                for (int m = 1; m < l / s; ++m) {
                    GraphTile& e = tileList[n++];
                    e.x = t.x + (wide ? m * s : 0);
                    e.y = t.y + (wide ? 0 : m * s);
                    e.textureWidth = e.textureHeight = s;
                }
            }
        }
        tileCount = n;
    }

    size_t bytes = sizeof(GraphImage);
    // One block holds the image, then its tiles, then kGraphBackEndSlots pointers for each tile.
    if (hardware) bytes += size_t(tileCount) * (sizeof(GraphTile) + sizeof(void*) * kGraphBackEndSlots);
    GraphImage* image = static_cast<GraphImage*>(TrackedAllocZeroed(bytes, kSourceFile, __LINE__));
    if (image == nullptr) {
        TrackedFree(tileList);
        AddLogLine(L"グラフィックのオリジナル画像データ保存用メモリの確保に失敗しました\n");
        return -1;
    }
    record = GetGraphRecord(handle, 1);
    record->image = image;
    image->request = request;
    image->transparentColor = settings->transparentColor;
    image->singleTexture = settings->singleTexture;
    // Means no movie; DeleteGraphCallback deletes a movie handle only when this is neither -1 nor
    // 0.
    image->movie = -1;
    image->width = width;
    image->height = height;
    // The first reference belongs to this record; SetupSubGraphRecord adds one for each sub graph.
    image->refCount = 1;
    image->hardware = hardware ? 1 : 0;
    record->keepAlways = settings->keepAlways;
    record->keepUnlessShuttingDown = settings->keepUnlessShuttingDown;
    record->imageX = record->imageY = 0;
    record->imageXf = record->imageYf = 0.0f;
    record->width = width;
    record->height = height;
    record->widthf = float(width);
    record->heightf = float(height);

    if (hardware) {
        image->formatIndex = GetTextureFormatIndex(&request);
        image->mipLevels = request.mipLevels;
        image->tileCount = tileCount;
        image->tiles = reinterpret_cast<GraphTile*>(image + 1);
        // The pointer area starts right behind the last tile, and each tile gets its own run of
        // slots in it.
        void** areas = reinterpret_cast<void**>(image->tiles + tileCount);
        for (int k = 0; k < tileCount; ++k) {
            GraphTile& t = image->tiles[k];
            t = tileList[k];
            t.objects = areas + k * kGraphBackEndSlots;
            // The last piece may reach past the image. With a width of 300, a 64 wide texture at x
            // = 256 uses 44 columns.
            t.usedWidth = width - t.x < t.textureWidth ? width - t.x : t.textureWidth;
            t.usedHeight = height - t.y < t.textureHeight ? height - t.y : t.textureHeight;
        }
        TrackedFree(tileList);
        if (request.drawTarget && settings->drawTargetDepthBuffer) {
            image->depthBuffer = 1;
            // Depth formats are numbered 1 for 24 bits and 2 for 32 bits; any other setting gives
            // 0.
            image->depthFormat = settings->drawTargetDepthBits == 24 ? 1 : settings->drawTargetDepthBits == 32 ? 2 : 0;
        }
        // Called with the tiles complete, as the back end makes one set of textures per tile from
        // them.
        if (GraphDeviceDispatch.CreateImageTextures(image, async) < 0) return -1;
    } else if (request.blendGraph == 1) {
        if (MemImg_Create(&image->soft, width, height, 0, 0, 2, 0, 0) < 0) {
            AddLogLine(L"ブレンド画像用メモリイメージの作成に失敗しました\n");
            return -1;
        }
    } else {
        bool sixteen = request.colorBits == 16;
        // The software formats are 51 and 52 for 16 bits and 53 and 54 otherwise, the second of
        // each pair with alpha.
        image->formatIndex = sixteen ? (request.alpha ? 52 : 51) : (request.alpha ? 54 : 53);
        int colorType = sixteen ? 0 : 1;
        // A paletted image keeps this key; for the others the transparent colour is split as
        // 0xRRGGBB and packed into the image's own format with alpha 255.
        uint32_t key = 0xFFFF;
        if (!request.paletted) {
            const ColorFormat* format = MemImg_GetColorFormat(colorType, request.alpha, 0);
            int c = settings->transparentColor;
            key = format != nullptr ? PackColorForFormat(format, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, 255) : 0;
        }
        if (MemImg_Create(&image->soft, width, height, 0, key, colorType, request.paletted, request.alpha) < 0) {
            AddLogLine(L"メモリイメージの作成に失敗しました\n");
            return -1;
        }
    }
    // A software image is made with its pixels uncleared: every graph starts
    // black and clear, as the devices' textures do, and never shows what its
    // memory held before (a blank graph, or one whose pixels could not be
    // written in).
    if (!hardware) MemImg_FillRect(&image->soft, nullptr, 0);
    return BuildGraphDrawInfo(handle, 0, async);
}

GraphDrawInfo* GetGraphDrawInfo(GraphRecord* record) { return record->drawInfo; }

namespace {
// One axis of a covered part: graph offset, tile-local offset, size.
void CoverWhole(int tilePos, int used, int imagePos, int size, int* graphPos, int* local, int* length) {
    // The tile and the graph must overlap on this axis. With tiles 0-256 and 256-300 and a graph
    // at 200 of width 80, the first gives graph offset 0, local 200, length 56, and the second
    // gives 56, 0 and 24; the lengths add up to 80.
    if (tilePos > imagePos) {
        *graphPos = tilePos - imagePos;
        *local = 0;
        *length = tilePos + used > imagePos + size ? imagePos + size - tilePos : used;
    } else {
        *graphPos = 0;
        *local = imagePos - tilePos;
        *length = tilePos + used > imagePos + size ? size : tilePos + used - imagePos;
    }
}
void CoverFloat(float tilePos, float used, float imagePos, float size, float* graphPos, float* local, float* length) {
    if (tilePos > imagePos) {
        *graphPos = tilePos - imagePos;
        *local = 0.0f;
        *length = tilePos + used > imagePos + size ? imagePos + size - tilePos : used;
    } else {
        *graphPos = 0.0f;
        *local = imagePos - tilePos;
        *length = tilePos + used > imagePos + size ? size : tilePos + used - imagePos;
    }
}
void SubPixelInts(float graphPos, float local, float length, int used, int* graphInt, int* localInt, int* lengthInt) {
    *graphInt = int(graphPos);
    *localInt = int(local);
    float exact = local + length - float(*localInt);
    *lengthInt = int(exact);
    // A remainder up to 0.01 is taken as rounding noise and adds no pixel.
    if (exact - float(*lengthInt) > 0.01f) {
        *lengthInt += 1;
        // The added pixel must not pass the used part of the tile: with 30 used columns the 21
        // above goes back to 20.
        if (*localInt + *lengthInt > used) *lengthInt = used - *localInt;
    }
}
} // namespace

// Rebuilds what drawing reads from the record's position and size, so it must run after these are
// set. `async` serves as the no-wait flag of the lookup.
int BuildGraphDrawInfo(int handle, int subPixel, int async) {
    GraphRecord* record = GetGraphRecord(handle, async);
    if (record == nullptr || record->image == nullptr) return -1;
    GraphImage* image = record->image;
    if (!image->hardware) {
        // A view from an earlier build is released before a new one is made in its place. Software
        // graphs need no draw info entries.
        MemImg_Release(&record->view);
        MemImg_CreateView(&record->view, &image->soft, record->imageX, record->imageY, record->width, record->height);
        return MemImg_IsValid(&record->view) ? 0 : -1;
    }
    if (image->tileCount <= 0) {
        AddLogLine(L"テクスチャ描画情報の作成に失敗しました\n");
        return -1;
    }
    int tileCount = image->tileCount < kMaxMarkedTiles ? image->tileCount : kMaxMarkedTiles;
    uint8_t covered[kMaxMarkedTiles] = {};
    int count = 0;
    for (int k = 0; k < tileCount; ++k) {
        const GraphTile& t = image->tiles[k];
        bool hit;
        // Edges are exclusive: a tile that ends exactly where the graph begins is not covered. A
        // first pass only marks and counts, so that the room can be secured before entries are
        // written.
        if (subPixel)
            hit = float(t.x) < record->imageXf + record->widthf && record->imageXf < float(t.x + t.usedWidth) &&
                  float(t.y) < record->imageYf + record->heightf && record->imageYf < float(t.y + t.usedHeight);
        else
            hit = t.x < record->imageX + record->width && record->imageX < t.x + t.usedWidth &&
                  t.y < record->imageY + record->height && record->imageY < t.y + t.usedHeight;
        if (hit) {
            covered[k] = 1;
            ++count;
        }
    }
    if (count == 0) {
        AddLogLine(L"テクスチャ描画情報の作成に失敗しました\n");
        return -1;
    }
    // The record has room for kGraphInlineDrawInfo entries; a graph over more tiles gets a larger
    // handle object, unless an earlier build already enlarged it.
    if (count > kGraphInlineDrawInfo) {
        int needed = int(sizeof(GraphRecord) + sizeof(GraphDrawInfo) * (count - kGraphInlineDrawInfo));
        if (record->header.objectSize < needed) {
            if (ResizeHandleObject(handle, needed) < 0) {
                AddLogLine(L"画像描画情報格納用メモリの確保に失敗しました\n");
                return -1;
            }
            // Resizing may move the object, so the old record pointer must not be used after it.
            record = reinterpret_cast<GraphRecord*>(GetHandleObject(handle));
            if (record == nullptr) return -1;
        }
    }
    record->drawInfoCount = count;
    GraphDrawInfo* info = record->drawInfo;
    // Slope of the graph's diagonal from bottom left to top right, used for the corner flags
    // below.
    float ratio = record->heightf / record->widthf;
    for (int k = 0; k < tileCount; ++k) {
        if (!covered[k]) continue;
        GraphTile* t = &image->tiles[k];
        GraphDrawInfo& d = *info++;
        std::memset(&d, 0, sizeof(d));
        if (!subPixel) {
            CoverWhole(t->x, t->usedWidth, record->imageX, record->width, &d.graphX, &d.tileX, &d.width);
            CoverWhole(t->y, t->usedHeight, record->imageY, record->height, &d.graphY, &d.tileY, &d.height);
            d.graphXf = float(d.graphX);
            d.graphYf = float(d.graphY);
            d.tileXf = float(d.tileX);
            d.tileYf = float(d.tileY);
            d.widthf = float(d.width);
            d.heightf = float(d.height);
        } else {
            CoverFloat(float(t->x), float(t->usedWidth), record->imageXf, record->widthf, &d.graphXf, &d.tileXf,
                       &d.widthf);
            CoverFloat(float(t->y), float(t->usedHeight), record->imageYf, record->heightf, &d.graphYf, &d.tileYf,
                       &d.heightf);
            // The whole-number fields are derived from the exact ones and may reach slightly
            // further; the corners use the exact ones.
            SubPixelInts(d.graphXf, d.tileXf, d.widthf, t->usedWidth, &d.graphX, &d.tileX, &d.width);
            SubPixelInts(d.graphYf, d.tileYf, d.heightf, t->usedHeight, &d.graphY, &d.tileY, &d.height);
        }
        float xl = d.graphXf, yt = d.graphYf, xr = xl + d.widthf, yb = yt + d.heightf;
        float tw = float(t->textureWidth), th = float(t->textureHeight);
        // Texture coordinates divide by the full texture size and not by the used part: 44 used
        // columns of a 64 wide texture end at 0.6875.
        float ul = d.tileXf / tw, ur = (d.tileXf + d.widthf) / tw;
        float vt = d.tileYf / th, vb = (d.tileYf + d.heightf) / th;
        d.corners[0] = {xl, yt, ul, vt};
        d.corners[1] = {xr, yt, ur, vt};
        d.corners[2] = {xl, yb, ul, vb};
        d.corners[3] = {xr, yb, ur, vb};
        // Marks the corners on or above the line from bottom left to top right. In a 100 x 50
        // graph on one tile, three corners get 1 and the bottom right one gets 0, as 50 - 100 *
        // 0.5 = 0 is less than 50.
        for (int c = 0; c < 4; ++c)
            d.antiDiagonal[c] = record->heightf - d.corners[c].x * ratio >= d.corners[c].y ? 1 : 0;
        // Points into the image's block, which stays while this record holds its reference.
        d.tile = t;
    }
    return 0;
}

int CreateSubGraph(int x, int y, int width, int height, int source) {
    return CreateSubGraphCore(x, float(x), y, float(y), width, float(width), height, float(height), source, 0);
}

int CreateSubGraphCore(int x, float xf, int y, float yf, int width, float widthf, int height, float heightf,
                       int source, int async) {
    int handle = AddGraphHandle(-1, async);
    if (handle < 0) return -1;
    // A failure inside may come after the image was shared; deleting the handle then gives the
    // reference back.
    int r = SetupSubGraphChecked(handle, 0, x, xf, y, yf, width, widthf, height, heightf, source, async);
    if (async) EndHandleAsyncLoad(handle);
    if (r < 0) {
        DeleteHandle(handle, 0, 0);
        return -1;
    }
    return handle;
}

int SetupSubGraphChecked(int handle, int subPixel, int x, float xf, int y, float yf, int width, float widthf,
                         int height, float heightf, int source, int async) {
    GraphRecord* src = GetGraphRecord(source, async);
    if (src == nullptr || src->image == nullptr) return -1;
    // A part must start inside the source; just its end may lie outside and is cut below.
    if (x < 0 || y < 0 || x >= src->width || y >= src->height) return -1;
    if (xf < 0.0f || yf < 0.0f || xf >= src->widthf || yf >= src->heightf) return -1;
    // Written as a negated comparison, so that a float that is not a number is refused as well.
    if (width < 1 || height < 1 || !(widthf > 0.0f) || !(heightf > 0.0f)) return -1;
    // In 64 bits: a size from save data may end past the largest int.
    if (int64_t(x) + width > src->width) width = src->width - x;
    // The exact sizes are cut separately from the whole ones: from a source 100 wide, 50 columns
    // at 80 become 20.
    if (xf + widthf > src->widthf) widthf = src->widthf - xf;
    if (int64_t(y) + height > src->height) height = src->height - y;
    if (yf + heightf > src->heightf) heightf = src->heightf - yf;
    return SetupSubGraphRecord(handle, subPixel, x, xf, y, yf, width, widthf, height, heightf, source, async);
}

int SetupSubGraphRecord(int handle, int subPixel, int x, float xf, int y, float yf, int width, float widthf,
                        int height, float heightf, int source, int async) {
    GraphRecord* record = GetGraphRecord(handle, 1);
    GraphRecord* src = GetGraphRecord(source, async);
    if (record == nullptr || src == nullptr || src->image == nullptr || record->image != nullptr) return -1;
    record->image = src->image;
    // Counted as soon as the pointer is taken, so that deleting either graph leaves the image to
    // the other.
    src->image->refCount += 1;
    ShareGraphRestoreSource(handle, source, async);
    // The sharing call looks up both handles and may wait, so the pointers are fetched again.
    record = GetGraphRecord(handle, 1);
    src = GetGraphRecord(source, 1);
    record->sourceX = src->sourceX + x;
    record->sourceY = src->sourceY + y;
    record->sourceXf = src->sourceXf + xf;
    record->sourceYf = src->sourceYf + yf;
    // Positions add up through the source, so a part of a part still refers to the image itself: x
    // = 8 in a graph at imageX 32 lies at 40.
    record->imageX = src->imageX + x;
    record->imageY = src->imageY + y;
    record->imageXf = src->imageXf + xf;
    record->imageYf = src->imageYf + yf;
    record->width = width;
    record->height = height;
    record->widthf = widthf;
    record->heightf = heightf;
    // A part is kept or deleted by DeleteAllGraphs on the same terms as its source.
    record->keepAlways = src->keepAlways;
    record->keepUnlessShuttingDown = src->keepUnlessShuttingDown;
    return BuildGraphDrawInfo(handle, subPixel, async);
}

namespace {
// Rounds up to the next multiple of 4, the side of a compressed block: 5 gives 8, and 8 stays 8.
int Round4(int v) { return (v + 3) / 4 * 4; }

int TransferRect(int tx, int ty, int tw, int th, int destX, int destY, int w, int h, int x0, int y0,
                 IntRect* tileRect, IntRect* sourceRect, int blockFlag) {
    // Finds what an area of w x h placed at (x0, y0) shares with one tile, or -1 for nothing. For
    // a 64 wide tile at 64 and 100 columns placed at 10, the tile takes its columns 0-46 from
    // source columns 54-100.
    if (tx >= x0 + w || x0 >= tx + tw || ty >= y0 + h || y0 >= ty + th) return -1;
    IntRect t, s;
    t.left = x0 - tx > 0 ? x0 - tx : 0;
    s.left = tx - x0 > 0 ? tx - x0 : 0;
    if (tx + tw >= x0 + w) {
        t.right = x0 + w - tx;
        s.right = w;
    } else {
        t.right = tw;
        s.right = tx + tw - x0;
    }
    t.top = y0 - ty > 0 ? y0 - ty : 0;
    s.top = ty - y0 > 0 ? ty - y0 : 0;
    if (ty + th >= y0 + h) {
        t.bottom = y0 + h - ty;
        s.bottom = h;
    } else {
        t.bottom = th;
        s.bottom = ty + th - y0;
    }
    // Despite their names, destX and destY are where the area starts in the source image, so they
    // shift the source rectangle alone.
    s.left += destX;
    s.right += destX;
    s.top += destY;
    s.bottom += destY;
    if (blockFlag) {
        t = {Round4(t.left), Round4(t.top), Round4(t.right), Round4(t.bottom)};
        s = {Round4(s.left), Round4(s.top), Round4(s.right), Round4(s.bottom)};
    }
    if (tileRect) *tileRect = t;
    if (sourceRect) *sourceRect = s;
    return 0;
}
} // namespace

int ComputeTileTransferRect(const GraphTile* tile, int destX, int destY, int width, int height, int x, int y,
                            IntRect* tileRect, IntRect* sourceRect, int blockFlag) {
    if (tile == nullptr) return -1;
    // Tile positions count from the image's corner, so x and y must be image coordinates here,
    // unlike in ComputeDrawInfoTransferRect.
    return TransferRect(tile->x, tile->y, tile->usedWidth, tile->usedHeight, destX, destY, width, height, x, y,
                        tileRect, sourceRect, blockFlag);
}

int ComputeDrawInfoTransferRect(const GraphDrawInfo* info, int destX, int destY, int width, int height, int x,
                                int y, IntRect* tileRect, IntRect* sourceRect, int blockFlag) {
    if (info == nullptr) return -1;
    IntRect t;
    // Works in graph coordinates, since graphX and graphY say where the covered part lies in the
    // graph.
    if (TransferRect(info->graphX, info->graphY, info->width, info->height, destX, destY, width, height, x, y, &t,
                     sourceRect, blockFlag) < 0)
        return -1;
    // The part may start inside its tile, as in a sub graph, so the result is moved by that
    // offset.
    t.left += info->tileX;
    t.right += info->tileX;
    t.top += info->tileY;
    t.bottom += info->tileY;
    if (tileRect) *tileRect = t;
    return 0;
}

// Replaces what the graph can be restored from. A source is copied into one counted block, from
// the file name if there is one, else the memory image, else the base image. A share graph takes
// precedence: its source is used and nothing is copied.
int StoreGraphRestoreSource(int keepNothing, int handle, const wchar_t* fileName, const ColorFormat* format,
                            void* bitmap, void* alphaBitmap, const void* memoryImage, int memoryImageSize,
                            const void* alphaMemoryImage, int alphaMemoryImageSize, const BaseImage* baseImage,
                            const BaseImage* alphaBaseImage, int mirror, int loadFlag, int colorKeyFlag,
                            int shareHandle, int async) {
    GraphRecord* record = GetGraphRecord(handle, async);
    if (record == nullptr) return -1;
    GraphRecord* share = shareHandle >= 0 ? GetGraphRecord(shareHandle, async) : nullptr;
    record = GetGraphRecord(handle, 1);
    if (record == nullptr) return -1;
    GraphRestoreSource* shared = share != nullptr ? share->restoreSource : nullptr;
    if (shared != nullptr) shared->refCount += 1;   // held while the old source goes
    ReleaseRestoreSource(record);
    BaseImage bitmapImage, alphaBitmapImage;
    // The views stand on the stack and point at the bitmaps' bits; they serve only this call, as
    // the pixels are copied below.
    if (bitmap != nullptr && BitmapAsBaseImage(bitmap, format, &bitmapImage)) baseImage = &bitmapImage;
    if (alphaBitmap != nullptr && BitmapAsBaseImage(alphaBitmap, format, &alphaBitmapImage))
        alphaBaseImage = &alphaBitmapImage;
    // The old source is already released here, so keeping nothing also clears what the graph had;
    // the reference taken for sharing is given back.
    if (keepNothing) {
        if (shared != nullptr) --shared->refCount;
        return 0;
    }
    bool given = fileName != nullptr || memoryImage != nullptr || baseImage != nullptr;
    if (given && share == nullptr) {
        GraphRestoreSource* source = nullptr;
        if (fileName != nullptr) {
            wchar_t full[1024];
            if (MakeFullPathW(fileName, full, sizeof(full)) < 0) {
                // When no full path can be made the name is kept as given, cut to 1023 characters,
                // with the terminator written by hand because wcsncpy may leave it out.
                std::wcsncpy(full, fileName, 1023);
                full[1023] = 0;
            }
            size_t length = std::wcslen(full);
            source = static_cast<GraphRestoreSource*>(
                TrackedAllocZeroed(sizeof(GraphRestoreSource) + (length + 1) * 2 + 2, kSourceFile, __LINE__));
            if (source == nullptr) {
                AddLogLine(L"転送する画像ファイルのファイル名を保存するメモリ領域の確保に失敗しました\n");
                return -1;
            }
            // The name lies right behind the record in the same block, and the pointer leads
            // there.
            source->fileName = reinterpret_cast<wchar_t*>(source + 1);
            std::memcpy(source->fileName, full, (length + 1) * 2);
        } else if (memoryImage != nullptr) {
            if (memoryImageSize < 0 || alphaMemoryImageSize < 0) return -1;
            size_t alphaBytes = alphaMemoryImage != nullptr ? size_t(alphaMemoryImageSize) : 0;
            source = static_cast<GraphRestoreSource*>(TrackedAllocZeroed(
                sizeof(GraphRestoreSource) + size_t(memoryImageSize) + alphaBytes, kSourceFile, __LINE__));
            if (source == nullptr) {
                AddLogLine(L"転送する画像データを保存するメモリ領域の確保に失敗しました\n");
                return -1;
            }
            uint8_t* data = reinterpret_cast<uint8_t*>(source + 1);
            std::memcpy(data, memoryImage, size_t(memoryImageSize));
            source->memoryImage = data;
            source->memoryImageSize = memoryImageSize;
            if (alphaMemoryImage != nullptr) {
                // The alpha file data follows directly after the colour data in the block, which
                // was sized for both.
                std::memcpy(data + memoryImageSize, alphaMemoryImage, alphaBytes);
                source->alphaMemoryImage = data + memoryImageSize;
                source->alphaMemoryImageSize = alphaMemoryImageSize;
            }
        } else {
            size_t bytes = sizeof(GraphRestoreSource) + BaseImageCopyBytes(baseImage) + BaseImageCopyBytes(alphaBaseImage);
            source = static_cast<GraphRestoreSource*>(TrackedAllocZeroed(bytes, kSourceFile, __LINE__));
            if (source == nullptr) {
                AddLogLine(L"転送する基本イメージを保存するメモリ領域の確保に失敗しました\n");
                return -1;
            }
            uint8_t* data = reinterpret_cast<uint8_t*>(source + 1);
            data = CopyBaseImageTo(data, baseImage, &source->baseImage);
            CopyBaseImageTo(data, alphaBaseImage, &source->alphaBaseImage);
        }
        source->mirror = mirror;
        source->loadFlag = loadFlag;
        source->colorKeyFlag = colorKeyFlag;
        // This reference is the record's own; later sharing raises the count.
        source->refCount = 1;
        record->restoreSource = source;
        return 0;
    }
    // Shared (possibly none): the reference taken above passes to the record.
    if (share != nullptr) record->restoreSource = shared;
    return 0;
}

int SetGraphRestoreSourceImages(int handle, const ColorFormat* format, void* bitmap, void* alphaBitmap,
                                const BaseImage* baseImage, const BaseImage* alphaBaseImage, int shareHandle,
                                int async) {
    // The zeros say that images given here were neither mirrored nor loaded with flags.
    return StoreGraphRestoreSource(g_GraphKeepNoRestoreSource, handle, nullptr, format, bitmap, alphaBitmap, nullptr,
                                   0, nullptr, 0, baseImage, alphaBaseImage, 0, 0, 0, shareHandle, async);
}

// With no images given, the source of `shareHandle` is the only thing passed on; the graph's
// former source is released either way once the handle is found.
int ShareGraphRestoreSource(int handle, int shareHandle, int async) {
    return SetGraphRestoreSourceImages(handle, nullptr, nullptr, nullptr, nullptr, nullptr, shareHandle, async);
}

} // namespace DuZiz
