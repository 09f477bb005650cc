/*
 * Lends out system-memory textures and surfaces by table index, so that an object once made serves
 * many transfers. An acquire goes through one template walk that reuses an idle entry of the same
 * description, or else creates an object in a free or evicted slot. A release only marks the entry
 * idle and stamps the time; the free functions and the idle sweeps drop objects later. Both tables
 * share `g_D3D9UploadPool`, where each count must equal the number of valid entries, because the
 * walk stops by it. Around a device loss, `Graphics_D3D9_UploadPool_ReleaseObjects` has to run
 * before `Graphics_D3D9_UploadPool_RestoreObjects`.
 */
#include "graphics/d3d9/d3d9_upload.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_device.h"
#include "graphics/graph/graph_handle.h"
#include "core/async_load.h"
#include "core/clocks.h"
#include "core/log.h"
#include "core/tracked_memory.h"
#include <cstring>
#include <functional>

namespace DuZiz {

D3D9UploadPool g_D3D9UploadPool = {};
// Releases stamp entries with this clock and the idle sweeps subtract from it, so both must read
// the same time base.
int (*g_D3D9UploadClock)() = GetMillisecondCount;

namespace {
D3D9UploadPool& P = g_D3D9UploadPool;
// Once set, these stay set for the life of the process, so each table is dumped to the log at most
// once.
bool g_textureDiagnosed = false, g_surfaceDiagnosed = false;

int RunPosted(MainThreadCall* call) { return (*static_cast<std::function<int()>*>(call->arguments[0]))(); }

// Runs the body at once when `post` is null, else through the main-thread queue, and passes on its
// result. The queued call holds a pointer to `body` in this stack frame, so it must have finished
// before this function returns.
int Posted(void* post, std::function<int()> body) {
    if (!post) return body();
    MainThreadCall call{};
    call.function = RunPosted;
    call.arguments[0] = &body;
    return RequestMainThreadCall(&call);
}

// Fills `e.texture` from the description already in the entry and leaves it null on failure. A
// cube takes its edge from `width` alone, though `height` still counts when entries are matched.
HRESULT CreateTextureObject(UploadTextureEntry& e) {
    if (e.cube) {
        IDirect3DCubeTexture9* cube = nullptr;
        const HRESULT hr = CreateD3D9CubeTexture(e.width, e.mipLevels, D3DUSAGE_DYNAMIC, e.format, D3DPOOL_SYSTEMMEM,
                                                 &cube, nullptr);
        e.texture = SUCCEEDED(hr) ? cube : nullptr;
        return hr;
    }
    IDirect3DTexture9* texture = nullptr;
    const HRESULT hr = CreateD3D9Texture(e.width, e.height, e.mipLevels, D3DUSAGE_DYNAMIC, e.format, D3DPOOL_SYSTEMMEM,
                                         &texture, nullptr);
    e.texture = SUCCEEDED(hr) ? texture : nullptr;
    return hr;
}

HRESULT CreateSurfaceObject(D3D9UploadSurfaceEntry& e) {
    IDirect3DSurface9* surface = nullptr;
    const HRESULT hr = CreateD3D9OffscreenPlainSurface(e.width, e.height, e.format, D3DPOOL_SYSTEMMEM, &surface, nullptr);
    e.surface = SUCCEEDED(hr) ? surface : nullptr;
    return hr;
}

// Zeroes the whole entry, which also makes it invalid, but leaves the table's count alone; a
// caller that clears a valid entry must lower the count itself.
void ClearTexture(UploadTextureEntry& e) {
    if (e.texture) ReleaseD3D9Object(e.texture);
    e = UploadTextureEntry{};
}
void ClearSurface(D3D9UploadSurfaceEntry& e) {
    if (e.surface) ReleaseD3D9Object(e.surface);
    e = D3D9UploadSurfaceEntry{};
}

void LogTextureFailure(const UploadTextureEntry& e, HRESULT hr) {
    const int bytes = GetTrackedAllocBytes();
    const wchar_t* format = e.cube ? L"メモリキューブマップテクスチャの作成に失敗しました  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d 総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)"
                                   : L"メモリテクスチャの作成に失敗しました  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d 総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)";
    AddLogLineFormat(format, static_cast<unsigned>(hr), e.width, e.height, static_cast<int>(e.format),
                     GetTrackedAllocCount(), bytes, bytes / 1024);
    // Only the first flat-texture failure goes on to dump the table; cube failures stop here and
    // do not use up the flag. The failing entry is not in the dump, since it is not yet valid.
    if (e.cube || g_textureDiagnosed) return;
    g_textureDiagnosed = true;
    AddLogLineFormat(format, static_cast<unsigned>(hr), e.width, e.height, static_cast<int>(e.format),
                     GetTrackedAllocCount(), bytes, bytes / 1024);
    AddLogLineFormat(L"非管理テクスチャへのデータ転送用システムメモリ配置テクスチャの数：%d", P.textureCount);
    for (int i = 0; i < kD3D9UploadEntries; ++i) {
        const UploadTextureEntry& t = P.textures[i];
        if (t.valid)
            AddLogLineFormat(L"No%d. UseFlag:%d UseCount:%d CubeMap:%d SizeX:%d SizeY:%d MipMapCount:%d Format:%d", i,
                             t.inUse, t.useCount, t.cube, t.width, t.height, t.mipLevels, static_cast<int>(t.format));
    }
}

void LogSurfaceFailure(const D3D9UploadSurfaceEntry& e, HRESULT hr) {
    const int bytes = GetTrackedAllocBytes();
    auto line = [&](int position) {
        AddLogLineFormat(L"メモリサーフェスの作成に失敗しました PosNo.%d  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d 総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)",
                         position, static_cast<unsigned>(hr), e.width, e.height, static_cast<int>(e.format),
                         GetTrackedAllocCount(), bytes, bytes / 1024);
    };
    line(1);
    if (g_surfaceDiagnosed) return;
    g_surfaceDiagnosed = true;
    line(2);
    AddLogLineFormat(L"非管理テクスチャへのデータ転送用システムメモリ配置サーフェスの数：%d", P.surfaceCount);
    for (int i = 0; i < kD3D9UploadEntries; ++i) {
        const D3D9UploadSurfaceEntry& s = P.surfaces[i];
        if (s.valid)
            AddLogLineFormat(L"No%d. UseFlag:%d UseCount:%d SizeX:%d SizeY:%d Format:%d", i, s.inUse, s.useCount, s.width,
                             s.height, static_cast<int>(s.format));
    }
}

// The shared acquire walk of both tables.
template <class Entry, class Match, class Create, class Clear, class LogFailure>
int Acquire(Entry* table, int& count, Match match, Entry description, Create create, Clear clear, LogFailure logFailure,
            int onlyFreeAndRetry(int)) {
    // `seen` counts valid entries, so the walk ends once all of them were met rather than at the
    // table's end. `firstInvalid` remembers the lowest gap passed on the way.
    int seen = 0, firstInvalid = -1, busy = 0, i = 0;
    for (; i < kD3D9UploadEntries && seen < count; ++i) {
        Entry& e = table[i];
        if (!e.valid) {
            if (firstInvalid < 0) firstInvalid = i;
            continue;
        }
        ++seen;
        if (!match(e)) continue;
        if (!e.inUse) {
            ++e.useCount;
            e.inUse = 1;
            return i;
        }
        // The 16th held entry of one description ends the search before a 17th object could be
        // created. Idle matches met earlier have already been returned.
        if (++busy >= kD3D9UploadBusyLimit) return -1;
    }
    int slot;
    if (count >= kD3D9UploadEntries) {
        // A full table gives up its least used idle entry. The `<=` lets the later index win a
        // tie: idle entries with use counts 5, 2, 2 lose the third. When every entry is held there
        // is nothing to evict.
        int victim = -1;
        for (int k = 0; k < kD3D9UploadEntries; ++k)
            if (table[k].valid && !table[k].inUse && (victim < 0 || table[k].useCount <= table[victim].useCount))
                victim = k;
        if (victim < 0) return -1;
        clear(table[victim]);
        --count;
        slot = victim;
    } else {
        // With entries 0, 1 and 3 valid, the walk notes gap 2 and stops at `i` = 4, so slot 2 is
        // taken. With 0, 1 and 2 valid there is no gap, and `i` = 3 is the first unused slot.
        slot = firstInvalid >= 0 ? firstInvalid : i;
        if (slot >= kD3D9UploadEntries) return -1;
    }
    Entry& e = table[slot];
    // The description arrives with `valid` 0, so the slot stays out of the count and is skipped by
    // the freeing callback below until creation has succeeded.
    e = description;
    e.useCount = 1;
    HRESULT hr = create(e);
    if (FAILED(hr)) {
        logFailure(e, hr);
        // Gives the device its memory back from idle entries only; held ones stay. The callback
        // lowers the same `count` this function refers to, so the increment at the end still adds
        // up.
        onlyFreeAndRetry(1);
        e = description;
        e.useCount = 1;
        hr = create(e);
        if (FAILED(hr)) {
            // The slot goes back to empty. An entry evicted for it has already left the count, so
            // nothing needs undoing.
            e = Entry{};
            return kD3D9UploadCreateFailed;
        }
    }
    e.valid = 1;
    e.inUse = 1;
    ++count;
    return slot;
}
} // namespace

int Graphics_D3D9_UploadPool_AcquireTexture(int cube, int width, int height, int mipLevels, D3DFORMAT format,
                                            void* post) {
    return Posted(post, [=] {
        UploadTextureEntry d{};
        // `cube` is reduced to 0 or 1 so that any non-zero argument matches the stored entries.
        d.cube = cube ? 1 : 0, d.width = width, d.height = height, d.mipLevels = mipLevels, d.format = format;
        auto match = [&](const UploadTextureEntry& e) {
            return e.cube == d.cube && e.width == width && e.height == height && e.mipLevels == mipLevels &&
                   e.format == format;
        };
        return Acquire(P.textures, P.textureCount, match, d, CreateTextureObject, ClearTexture, LogTextureFailure,
                       [](int onlyFree) { return Graphics_D3D9_UploadPool_FreeTextures(onlyFree); });
    });
}

int Graphics_D3D9_UploadPool_AcquireTileTexture(const GraphImage* image, int tile, void* post) {
    if (!image || tile < 0 || tile >= image->tileCount || image->formatIndex < 0 ||
        image->formatIndex >= kD3D9TextureFormatSlots)
        return -1;
    const GraphTile& t = image->tiles[tile];
    // A mip count of 0 becomes 1, because Direct3D takes 0 levels as a request for the full chain.
    return Graphics_D3D9_UploadPool_AcquireTexture(image->request.cubeMap, t.textureWidth, t.textureHeight,
                                                   image->mipLevels > 0 ? image->mipLevels : 1,
                                                   static_cast<D3DFORMAT>(g_D3D9Caps.TextureFormatTable[image->formatIndex]),
                                                   post);
}

int Graphics_D3D9_UploadPool_AcquireSurface(int width, int height, D3DFORMAT format, void* post) {
    return Posted(post, [=] {
        D3D9UploadSurfaceEntry d{};
        d.width = width, d.height = height, d.format = format;
        auto match = [&](const D3D9UploadSurfaceEntry& e) {
            return e.width == width && e.height == height && e.format == format;
        };
        return Acquire(P.surfaces, P.surfaceCount, match, d, CreateSurfaceObject, ClearSurface, LogSurfaceFailure,
                       [](int onlyFree) { return Graphics_D3D9_UploadPool_FreeSurfaces(onlyFree); });
    });
}

// Keeps the object for the next acquire. Negative indices are ignored, so the result of a failed
// acquire may be passed in. The index does not tell holders apart: release once per acquire, or a
// later holder's entry is marked idle.
int Graphics_D3D9_UploadPool_ReleaseTexture(int index, void* post) {
    return Posted(post, [=] {
        if (index < 0 || index >= kD3D9UploadEntries) return 0;
        UploadTextureEntry& e = P.textures[index];
        if (!e.valid || !e.inUse) return 0;
        e.inUse = 0;
        e.lastRelease = g_D3D9UploadClock();
        return 0;
    });
}

int Graphics_D3D9_UploadPool_ReleaseSurface(int index, void* post) {
    return Posted(post, [=] {
        if (index < 0 || index >= kD3D9UploadEntries) return 0;
        D3D9UploadSurfaceEntry& e = P.surfaces[index];
        if (!e.valid || !e.inUse) return 0;
        e.inUse = 0;
        e.lastRelease = g_D3D9UploadClock();
        return 0;
    });
}

// With `onlyFree` 0 held entries go too, and their holders' indices then name empty slots, which a
// later release ignores.
int Graphics_D3D9_UploadPool_FreeTextures(int onlyFree, void* post) {
    return Posted(post, [=] {
        for (UploadTextureEntry& e : P.textures)
            if (e.valid && (!onlyFree || !e.inUse)) {
                ClearTexture(e);
                --P.textureCount;
            }
        return 0;
    });
}

int Graphics_D3D9_UploadPool_FreeSurfaces(int onlyFree, void* post) {
    return Posted(post, [=] {
        for (D3D9UploadSurfaceEntry& e : P.surfaces)
            if (e.valid && (!onlyFree || !e.inUse)) {
                ClearSurface(e);
                --P.surfaceCount;
            }
        return 0;
    });
}

int Graphics_D3D9_UploadPool_FreeAll(void* post) {
    // The nested calls pass no `post`, since this body already runs on the right thread.
    return Posted(post, [] {
        Graphics_D3D9_UploadPool_FreeTextures(0);
        Graphics_D3D9_UploadPool_FreeSurfaces(0);
        return 0;
    });
}

int Graphics_D3D9_UploadPool_FreeIdleTextures(void* post) {
    return Posted(post, [] {
        const int now = g_D3D9UploadClock();
        // Idle entries have been released at least once, so `lastRelease` is set. One released at
        // 5000 survives a sweep at 6999 and goes at 7000.
        for (UploadTextureEntry& e : P.textures)
            if (e.valid && !e.inUse && now - e.lastRelease >= kD3D9UploadIdleMs) {
                ClearTexture(e);
                --P.textureCount;
            }
        return 0;
    });
}

int Graphics_D3D9_UploadPool_FreeIdleSurfaces(void* post) {
    return Posted(post, [] {
        const int now = g_D3D9UploadClock();
        for (D3D9UploadSurfaceEntry& e : P.surfaces)
            if (e.valid && !e.inUse && now - e.lastRelease >= kD3D9UploadIdleMs) {
                ClearSurface(e);
                --P.surfaceCount;
            }
        return 0;
    });
}

// Valid and in-use marks, descriptions and counts stay as they are, so indices held by callers
// keep their meaning while the objects are gone. There is no `post` argument: call it on the main
// thread.
int Graphics_D3D9_UploadPool_ReleaseObjects() {
    for (UploadTextureEntry& e : P.textures)
        if (e.valid && e.texture) ReleaseD3D9Object(e.texture), e.texture = nullptr;
    for (D3D9UploadSurfaceEntry& e : P.surfaces)
        if (e.valid && e.surface) ReleaseD3D9Object(e.surface), e.surface = nullptr;
    return 0;
}

// Creates only what is missing, so entries that still have their object are left untouched.
// Failures here are neither logged nor retried, unlike in an acquire.
int Graphics_D3D9_UploadPool_RestoreObjects() {
    // An entry whose object the new device refuses leaves the table: kept,
    // it would be handed out without an object. A holder's later release
    // finds it invalid and leaves it alone.
    for (UploadTextureEntry& e : P.textures)
        if (e.valid && !e.texture && FAILED(CreateTextureObject(e))) {
            // There is no object to release at this point; the call just empties the entry, and
            // the count follows so the acquire walk still ends correctly.
            ClearTexture(e);
            --P.textureCount;
        }
    for (D3D9UploadSurfaceEntry& e : P.surfaces)
        if (e.valid && !e.surface && FAILED(CreateSurfaceObject(e))) {
            ClearSurface(e);
            --P.surfaceCount;
        }
    return 0;
}

} // namespace DuZiz
