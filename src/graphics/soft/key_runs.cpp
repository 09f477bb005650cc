#include "graphics/soft/key_runs.h"
#include <cstring>
#include <new>

namespace DuZiz {
namespace soft {

namespace {

// Fewer pixels a run on average than this and the runs cost more than the
// texel-by-texel copy they replace.
constexpr int64_t kFewestPixelsPerRun = 8;

bool Matches(const MemImgKeyRuns& r, const MemImgStore* s) {
    return r.contentVersion == s->contentVersion && r.colorKey == s->colorKey && r.alphaFlag == s->alphaFlag;
}

// False when the runs would be too short to pay.
bool Build(MemImgKeyRuns& r, const MemImgStore* s) {
    r.rowFirst.assign(size_t(s->height) + 1, 0);
    r.runs.clear();
    const int64_t most = int64_t(s->width) * s->height / kFewestPixelsPerRun + 1;
    const bool alpha = s->alphaFlag == 1;
    for (int y = 0; y < s->height; ++y) {
        r.rowFirst[size_t(y)] = uint32_t(r.runs.size());
        const uint8_t* rowBytes = s->buffer + std::ptrdiff_t(y) * s->pitch;
        int x = 0;
        while (x < s->width) {
            uint32_t v;
            std::memcpy(&v, rowBytes + 4 * x, 4);
            const bool taken = alpha ? (v >> 24) != 0 : v != s->colorKey;
            if (!taken) {
                ++x;
                continue;
            }
            MemImgKeyRun run{x, x, 0};
            for (; x < s->width; ++x) {
                std::memcpy(&v, rowBytes + 4 * x, 4);
                const uint32_t a = v >> 24;
                if (alpha ? a == 0 : v == s->colorKey) break;
                if (alpha && a != 255) run.partial = 1;
            }
            run.end = x;
            if (int64_t(r.runs.size()) >= most) return false;
            r.runs.push_back(run);
        }
    }
    r.rowFirst[size_t(s->height)] = uint32_t(r.runs.size());
    return true;
}

} // namespace

const MemImgKeyRuns* KeyRunsFor(MemImgStore* store) {
    if (store->colorType != 1 || store->paletteFlag == 1 || store->format == nullptr ||
        store->format->bytesPerPixel != 4)
        return nullptr;
    MemImgKeyRuns*& r = store->keyRuns;
    if (r == nullptr) {
        r = new (std::nothrow) MemImgKeyRuns{};
        if (r == nullptr) return nullptr;
    } else if (Matches(*r, store)) {
        if (r->built) return r;
        if (!r->rowFirst.empty()) return nullptr;   // found not worth it at this version
        try {
            if (Build(*r, store)) {
                r->built = true;
                return r;
            }
        } catch (const std::bad_alloc&) {
        }
        // Kept marked (one row entry) so that the scan is not repeated.
        r->runs.clear();
        r->runs.shrink_to_fit();
        r->rowFirst.assign(1, 0);
        return nullptr;
    }
    // First sight of these pixels.
    r->contentVersion = store->contentVersion;
    r->colorKey = store->colorKey;
    r->alphaFlag = store->alphaFlag;
    r->built = false;
    r->rowFirst.clear();
    r->runs.clear();
    return nullptr;
}

void FreeKeyRuns(MemImgStore* store) {
    delete store->keyRuns;
    store->keyRuns = nullptr;
}

} // namespace soft
} // namespace DuZiz
