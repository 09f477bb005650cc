/*
 * Decides when a store's runs are worth keeping and finds them row by row. KeyRunsFor records the
 * store's state at the first call and sets up the row tables at the second call with the same
 * state. ScanKeyRunsOfRow then appends a row's runs to one shared list, which rowFirst and
 * rowCount index.
 */
#include "graphics/soft/key_runs.h"
#include <cstring>
#include <new>

namespace DuZiz {
namespace soft {

namespace {

// A row gains from its runs while it has at most one per this many texels.
constexpr int kFewestTexelsPerRun = 8;

// The key and the alpha flag are compared too, since either changes which texels are taken even
// when the pixels stay the same.
bool Matches(const MemImgKeyRuns& r, const MemImgStore* s) {
    return r.contentVersion == s->contentVersion && r.colorKey == s->colorKey && r.alphaFlag == s->alphaFlag;
}

// Appends the row's runs; false (nothing appended) when there are too many.
bool ScanRow(MemImgKeyRuns& r, const MemImgStore* s, int row) {
    const size_t first = r.runs.size();
    // A width of 64 allows 64 / 8 + 1 = 9 runs; a tenth gives the row up. The + 1 lets a row
    // narrower than 8 texels keep one.
    const size_t most = size_t(s->width / kFewestTexelsPerRun + 1);
    const bool alpha = s->alphaFlag == 1;
    const uint8_t* bytes = s->buffer + std::ptrdiff_t(row) * s->pitch;
    auto texel = [bytes](int x) {
        uint32_t v;
        std::memcpy(&v, bytes + 4 * x, 4);
        return v;
    };
    auto taken = [&](uint32_t v) { return alpha ? (v >> 24) != 0 : v != s->colorKey; };
    int x = 0;
    while (x < s->width) {
        if (!taken(texel(x))) {
            ++x;
            continue;
        }
        if (r.runs.size() - first == most) {
            r.runs.resize(first);
            return false;
        }
        MemImgKeyRun run{x, x, 0};
        for (uint32_t v; x < s->width && taken(v = texel(x)); ++x)
            if (alpha && (v >> 24) != 255) run.partial = 1;
        run.end = x;
        r.runs.push_back(run);
    }
    return true;
}

} // namespace

MemImgKeyRuns* KeyRunsFor(MemImgStore* store) {
    if (store->colorType != 1 || store->paletteFlag == 1 || store->format == nullptr ||
        store->format->bytesPerPixel != 4 || store->height < 1)
        return nullptr;
    MemImgKeyRuns*& r = store->keyRuns;
    if (r == nullptr) {
        r = new (std::nothrow) MemImgKeyRuns{};
        if (r == nullptr) return nullptr;
    } else if (Matches(*r, store)) {
        if (r->seenTwice) return r;
        try {
            r->rowFirst.assign(size_t(store->height), kKeyRunsRowUnseen);
            r->rowCount.assign(size_t(store->height), 0);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        // Set last: if a table cannot be allocated, the flag stays false and the next call tries
        // again.
        r->seenTwice = true;
        return r;
    }
    // First sight of these pixels.
    r->contentVersion = store->contentVersion;
    r->colorKey = store->colorKey;
    r->alphaFlag = store->alphaFlag;
    r->seenTwice = false;
    r->rowFirst.clear();
    r->rowCount.clear();
    r->runs.clear();
    return nullptr;
}

// The pointer returned leads into the shared list, which may move when another row is scanned, so
// a caller must be done with it by then.
const MemImgKeyRun* ScanKeyRunsOfRow(MemImgKeyRuns* r, const MemImgStore* store, int row, int* count) {
    const size_t start = r->runs.size();
    bool kept = false;
    try {
        kept = ScanRow(*r, store, row);
    } catch (const std::bad_alloc&) {
        // Drops the runs appended before the allocation failed. The row is then marked as drawn by
        // texel and is not scanned again until the state recorded for the store changes.
        r->runs.resize(start);
    }
    r->rowFirst[size_t(row)] = kept ? int32_t(start) : kKeyRunsRowByTexel;
    r->rowCount[size_t(row)] = kept ? int32_t(r->runs.size() - start) : 0;
    if (!kept) return nullptr;
    *count = r->rowCount[size_t(row)];
    return r->runs.data() + start;
}

void FreeKeyRuns(MemImgStore* store) {
    delete store->keyRuns;
    store->keyRuns = nullptr;
}

} // namespace soft
} // namespace DuZiz
