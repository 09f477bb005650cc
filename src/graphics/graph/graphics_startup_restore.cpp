// The default restore routine: refills every graph from what it was made
// of after the device lost its textures.
#include "graphics/graph/graphics_startup.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graph/graph_transfer.h"
#include "graphics/image_decode_chain.h"
#include "graphics/base_image.h"
#include "core/handle_manager.h"
#include "core/library_modules.h"
#include "core/log.h"
#include "core/string_functions.h"
#include <algorithm>
#include <cstring>
#include <vector>

namespace DuZiz {

namespace {
// The images of the last decode of one kind of source, reused by the next
// graph with the same source.
struct DecodeCache {
    // used means a decode was started, so the two images may need freeing; ok means that it
    // succeeded. A later graph may reuse the pair while both are set.
    bool used = false;
    bool ok = false;
    // The pointers in the key are borrowed from the restore source of the graph decoded last; Free
    // releases the two images but not these.
    const wchar_t* fileName = nullptr;
    const void* memory = nullptr;
    const void* alphaMemory = nullptr;
    int mirror = 0, loadFlag = 0;
    BaseImage image{}, alpha{};
    bool alphaInUse = false;

    // Can be called repeatedly: without a started decode it just zeroes the images. The key fields
    // keep their old values, which cannot match a later graph because the comparison tests used
    // first.
    void Free() {
        if (used) {
            FreeBaseImage(&image);
            FreeBaseImage(&alpha);
        }
        std::memset(&image, 0, sizeof image);
        std::memset(&alpha, 0, sizeof alpha);
        used = ok = alphaInUse = false;
    }
};

// GetTextureFormatIndex returns 11 + blockKind for block formats, so 12 to 18 are the kinds 1 to
// 7.
bool IsBlockFormat(int formatIndex) { return formatIndex >= 12 && formatIndex <= 18; }

// Every live graph record in slot order.
template <class Visit> void ForEachGraph(Visit visit) {
    // The handles are copied out first, so the visitor runs on a private list and not on the live
    // handle list.
    std::vector<int> handles;
    for (HandleListNode* n = GetHandleTypeListHead(kHandleTypeGraph); n; n = n->next)
        if (n->handle != -1) handles.push_back(n->handle);
    // Sorting compares the slot bits alone; the other bits of a handle would otherwise decide the
    // order.
    std::sort(handles.begin(), handles.end(),
              [](int a, int b) { return (a & kHandleSlotMask) < (b & kHandleSlotMask); });
    for (int h : handles)
        if (GraphRecord* r = GetGraphRecord(h, 0)) visit(r);
}
} // namespace

int RestoreGraphsAfterDeviceLoss() {
    // The result is that of this log line. A graph that cannot be reloaded is logged and skipped
    // and does not change it.
    int result = LibraryModules.AddLogLine(L"グラフィックを復帰します\n");
    if (GetHandleTypeListHead(kHandleTypeGraph) != nullptr) {
        // Several graphs can share one image, so the marks are cleared in a pass of their own.
        // Clearing them inside the refill loop would wipe the mark set through an earlier graph of
        // the same image.
        ForEachGraph([](GraphRecord* r) {
            if (r->image) r->image->restored = 0;
        });
        // One cache for each kind of source, so that file and memory graphs in mixed slot order do
        // not push out each other's last decode.
        DecodeCache file, memory;
        ForEachGraph([&](GraphRecord* r) {
            GraphRestoreSource* src = r->restoreSource;
            GraphImage* image = r->image;
            // Graphs without a restore source stay as they are, and so does an image that an
            // earlier graph already refilled.
            if (!src || !image || image->restored) return;
            const BaseImage* decoded = nullptr;
            const BaseImage* alpha = nullptr;
            if (src->fileName) {
                // File names are compared by their text, so two graphs that hold separate copies
                // of one name still share a decode. used and ok come first because the key may be
                // stale.
                const bool same = file.used && file.ok && file.fileName &&
                                  CompareWideString(file.fileName, src->fileName) == 0 &&
                                  file.mirror == src->mirror && file.loadFlag == src->loadFlag;
                if (!same) {
                    file.Free();
                    ImageLoadSettings settings;
                    SnapshotImageLoadSettings(&settings);
                    file.used = true;
                    file.fileName = src->fileName;
                    file.mirror = src->mirror;
                    file.loadFlag = src->loadFlag;
                    // A negative result is a failure, 0 means that the alpha image was filled too,
                    // and a positive one that there is just the colour image.
                    const int r2 = LoadImageWithAlphaImage(&settings, src->fileName, nullptr, 0, 0, nullptr, 0, 0,
                                                           &file.image, &file.alpha, src->mirror, src->colorKeyFlag);
                    file.ok = r2 >= 0;
                    file.alphaInUse = r2 == 0;
                    // The return leaves the lambda, so the loop goes on with the next graph. The
                    // emptied cache makes a later graph with the same name try the load again.
                    if (!file.ok) {
                        AddLogLineFormatNative(L"Image File Load Error : %s", src->fileName);
                        file.Free();
                        return;
                    }
                }
                decoded = &file.image;
                alpha = file.alphaInUse ? &file.alpha : nullptr;
            } else if (src->memoryImage) {
                // Memory sources match by address, not by content.
                const bool same = memory.used && memory.ok && memory.memory == src->memoryImage &&
                                  memory.alphaMemory == src->alphaMemoryImage && memory.mirror == src->mirror &&
                                  memory.loadFlag == src->loadFlag;
                if (!same) {
                    memory.Free();
                    ImageLoadSettings settings;
                    SnapshotImageLoadSettings(&settings);
                    memory.used = true;
                    memory.memory = src->memoryImage;
                    memory.alphaMemory = src->alphaMemoryImage;
                    memory.mirror = src->mirror;
                    memory.loadFlag = src->loadFlag;
                    const int r2 = LoadImageWithAlphaImage(&settings, nullptr, src->memoryImage, src->memoryImageSize,
                                                           1, src->alphaMemoryImage, src->alphaMemoryImageSize, 1,
                                                           &memory.image, &memory.alpha, src->mirror,
                                                           src->colorKeyFlag);
                    memory.ok = r2 >= 0;
                    memory.alphaInUse = r2 == 0;
                    if (!memory.ok) {
                        AddLogLineFormat(L"メモリからの画像データのローができませんでした");
                        memory.Free();
                        return;
                    }
                }
                decoded = &memory.image;
                alpha = memory.alphaInUse ? &memory.alpha : nullptr;
            } else if (src->baseImage) {
                // These images belong to the restore source, so they bypass the caches and are not
                // freed here.
                decoded = src->baseImage;
                alpha = src->alphaBaseImage;
            } else {
                return;
            }
            // A block format is copied whole from the corner, which refills the shared image in
            // one go; the mark then spares the other graphs of that image the same copy.
            if (IsBlockFormat(image->formatIndex)) {
                BltBaseImageToGraphCore(0, 0, decoded->width, decoded->height, 0, 0, r->header.handle, decoded, alpha,
                                        0, 0, 1, 0);
                image->restored = 1;
            } else {
                // Other formats are refilled graph by graph, with the graph's own sourceX and
                // sourceY as its place in the decoded picture.
                BltBaseImageToGraph(decoded, alpha, r->sourceX, r->sourceY, r->header.handle,
                                    g_GraphCreateOptions.noKeying ? 0 : 1, 0);
            }
        });
        // DecodeCache has no destructor, so the last decoded pair must be freed by hand.
        file.Free();
        memory.Free();
    }
    LibraryModules.AddLogLine(L"グラフィックの復帰が完了しました\n");
    return result;
}

} // namespace DuZiz
