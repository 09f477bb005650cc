// The Theora movie decoder.
#include "sound_movie/theora_decoder.h"
#include <theora/theora.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include "core/clocks.h"
#include "core/handle_manager.h"
#include "core/library_thread.h"
#include "core/log.h"
#include "core/tracked_lock.h"
#include "core/tracked_memory.h"
#include "graphics/graph/graph_blank.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graph/graph_transfer.h"
#include "graphics/graphics_system_state.h"
#include "sound_movie/movie_planes.h"

namespace DuZiz {
namespace {

constexpr const char* kSourceFile = "ZuDurODuzOgg";
// Bytes asked of the stream per read. ReadData also uses it as the upper bound for what a read may
// report.
constexpr int kReadBlock = 4096;
// Entries added each time Grow enlarges an index table.
constexpr int kTableStep = 1000;
// A picture larger than this in either direction is refused at open.
constexpr int kMaxPictureSide = 16384;
constexpr int kMaxFrameJump = 1000;

// What the decode thread last reported, written under the lock. kPaused and kEnded are answers to
// a request: SetTheoraFrame waits for the first before it moves the target, CloseTheoraDecoder for
// the second before it frees anything.
enum ThreadState { kIdle = 0, kDecoding = 1, kSeeking = 2, kEnded = 3, kPaused = 4 };

// One page that started new data packets in the index. When a packet spans several pages, the
// entry takes the start of the last page read for it, and later packets finished on that same page
// are counted in packetCount.
struct PageEntry {
    int64_t offset;
    int firstPacket;
    int packetCount;
};

// One decoded picture waiting to be shown. Clearing `valid` gives the entry up but keeps its two
// buffers, so the next picture of the same size is copied in without an allocation. The chroma
// rows hold U and V bytes in turn.
struct StockEntry {
    int valid;
    int packet;
    uint8_t* y;
    uint8_t* uv;
    int yWidth, yHeight, yStride;
    int uvWidth, uvHeight, uvStride;   // uvStride: bytes of one interleaved row
};

} // namespace

// State shared by the calling thread and one decode thread. The caller sets the target and the
// requests under `lock`. The thread reads and decodes outside it, so once it runs, `sync`, `os`,
// `state` and `decodePosition` belong to it. The index tables are filled before the thread starts
// and do not change afterwards, so both sides read them without the lock. The record is allocated
// zeroed and no constructor runs.
struct TheoraDecoder {
    TrackedLock lock;
    int lockReady;
    StreamDataOps ops;
    void* stream;

    ogg_sync_state sync;
    ogg_stream_state os;
    int streamReady;
    int serial;
    theora_info info;
    theora_comment comment;
    theora_state state;
    // Set once theora_decode_init has succeeded. Like lockReady and streamReady, it tells
    // CloseTheoraDecoder which parts of a half-opened decoder exist.
    int stateReady;
    int headerCount;

    PageEntry* pages;
    int pageCount, pageCapacity;
    // One byte per data packet, 1 for a key frame. DecodePackets uses it to choose where feeding
    // the decoder may begin.
    uint8_t* keyFrames;
    int keyCapacity;
    // Movie frame number to data packet index. Neighbouring frames may name the same packet, in
    // which case moving between them needs no new picture.
    int* frames;
    int frameCount, frameCapacity;
    int64_t packetTotal;

    int selectedFrame;
    // Packet of the selected frame, taken from `frames`. The thread fills the stock from here
    // onwards.
    int targetPacket;
    int decodePosition;        // packet of the picture decoded last, -1 none
    // Whether the decoder has taken a packet since it was made. Until then
    // its output picture is not set (the library leaves it uninitialised),
    // so no picture is asked of it.
    int pictureDecoded;

    int threadState;
    int pauseRequest, closeRequest;
    // A seek asked for by SetTheoraFrame and not finished yet. While it is pending, the stock and
    // endOfData still describe the old position.
    int seekPending, seekTarget;
    int decodingEnabled;
    int endOfData;
    int stockCompleteTime;
    LibraryThread thread;
    int threadRunning;

    StockEntry* stock;

    BaseImage rgb;
    // Cleared whenever targetPacket changes, as are the flags for the planes and the surface, so
    // that a repeated request for the same picture costs nothing.
    int rgbUpToDate;
    int yGraph, uvGraph;
    int planesUpToDate;
    uint8_t* planeWork;    // the planes expanded to full range on their way to the graphs
    size_t planeWorkSize;
    void* surface;
    int surfaceLost, surfaceUpToDate;
    int noYuvPlanes;
};

namespace {

struct Locked {
    explicit Locked(TheoraDecoder* d) : d_(d) { ENTER_TRACKED_LOCK(&d_->lock); }
    ~Locked() { LeaveTrackedLock(&d_->lock); }
    TheoraDecoder* d_;
};

// Moves one block from the stream into the Ogg reader and gives the number of bytes, 0 at the end
// of the data or when there is no buffer. A count larger than the block counts as nothing read,
// since it would put the reader's fill mark past its buffer.
int ReadData(TheoraDecoder* d) {
    char* buffer = ogg_sync_buffer(&d->sync, kReadBlock);
    if (buffer == nullptr) return 0;
    size_t n = d->ops.read(buffer, 1, kReadBlock, d->stream);
    if (n > size_t(kReadBlock)) n = 0;
    ogg_sync_wrote(&d->sync, long(n));
    return int(n);
}

// Restarts reading at the file's start.
void Rewind(TheoraDecoder* d) {
    // Both resets are needed: bytes or half a packet left from the old position would otherwise be
    // joined to the pages at the file's start. The header packets come by again after this, and
    // NextDataPacket passes over them.
    ogg_sync_reset(&d->sync);
    ogg_stream_reset(&d->os);
    d->ops.seek(d->stream, 0, 0);
}

// The top bit of the first byte marks a Theora header. An empty packet counts as data, because in
// Theora it stands for a repeat of the previous picture and so takes an index of its own.
bool IsHeaderPacket(const ogg_packet& p) { return p.bytes > 0 && (p.packet[0] & 0x80) != 0; }

// The next data packet of the Theora stream. pageBytes (may be null)
// receives the bytes of the pages read on the way, and pageRead whether one
// of them belonged to the stream (pageStart: where that page began,
// counted from `base`). 1, or 0 at the end of the data.
int NextDataPacket(TheoraDecoder* d, ogg_packet* packet, int64_t* position, int* pageRead, int64_t* pageStart) {
    // Packets already in the stream state are taken first, and a page is read when none is left.
    // pageRead therefore stays untouched for a packet that was finished on an earlier page.
    for (;;) {
        int r = ogg_stream_packetout(&d->os, packet);
        if (r == 1) {
            if (IsHeaderPacket(*packet)) continue;
            return 1;
        }
        // A gap in the data is reported once; asking again goes on with the packets behind it.
        if (r < 0) continue;
        ogg_page page;
        // The seeking call is used because it tells how many bytes it passed: negative for skipped
        // bytes that are no page, positive for a whole page. Both are added to the position, which
        // so stays a true file offset.
        long n = ogg_sync_pageseek(&d->sync, &page);
        if (n < 0) {
            if (position) *position += -n;
            continue;
        }
        if (n == 0) {
            if (ReadData(d) == 0) return 0;
            continue;
        }
        // Pages of other streams in the file, such as its sound, are dropped here but still count
        // in the position below.
        if (ogg_page_serialno(&page) == d->serial) {
            if (pageRead) *pageRead = 1;
            if (pageStart && position) *pageStart = *position;
            ogg_stream_pagein(&d->os, &page);
        }
        if (position) *position += n;
    }
}

// Enlarges a table by one fixed step, not to `needed`, so callers may ask for just one entry more
// than they have. On failure the table and its capacity stay as they were and CloseTheoraDecoder
// still frees them. The bound keeps the capacity within 2^28 entries.
template <class T> bool Grow(T** table, int* capacity, int needed) {
    if (needed <= *capacity) return true;
    if (*capacity > (1 << 28) - kTableStep) return false;
    int bigger = *capacity + kTableStep;
    T* grown = static_cast<T*>(TrackedRealloc(*table, size_t(bigger) * sizeof(T), kSourceFile, __LINE__));
    if (grown == nullptr) return false;
    *table = grown;
    *capacity = bigger;
    return true;
}

// The three headers: the first beginning-of-stream page whose first packet
// is a Theora header names the stream.
bool ReadHeaders(TheoraDecoder* d) {
    ogg_packet packet;
    while (d->headerCount == 0) {
        ogg_page page;
        // Anything but a whole page, be it missing data or lost sync, is answered by reading
        // another block.
        if (ogg_sync_pageout(&d->sync, &page) != 1) {
            if (ReadData(d) == 0) return false;
            continue;
        }
        if (!ogg_page_bos(&page)) return false;   // every beginning came first and none was Theora
        // Each beginning page is tried in a stream state of its own, since its type is known only
        // after its first packet has been looked at.
        ogg_stream_state candidate;
        if (ogg_stream_init(&candidate, ogg_page_serialno(&page)) != 0) return false;
        ogg_stream_pagein(&candidate, &page);
        if (ogg_stream_packetout(&candidate, &packet) == 1 &&
            theora_decode_header(&d->info, &d->comment, &packet) >= 0) {
            // The copy hands the candidate's buffers over to the decoder, so the candidate is
            // cleared only in the other branch; clearing it here as well would free them twice.
            d->os = candidate;
            d->streamReady = 1;
            d->serial = ogg_page_serialno(&page);
            d->headerCount = 1;
        } else {
            ogg_stream_clear(&candidate);
        }
    }
    while (d->headerCount < 3) {
        int r = ogg_stream_packetout(&d->os, &packet);
        // A gap among the headers is fatal, unlike one among the data packets, because the decoder
        // cannot be set up without all three.
        if (r < 0) return false;
        if (r == 1) {
            if (theora_decode_header(&d->info, &d->comment, &packet) < 0) return false;
            ++d->headerCount;
            continue;
        }
        ogg_page page;
        if (ogg_sync_pageout(&d->sync, &page) != 1) {
            if (ReadData(d) == 0) return false;
            continue;
        }
        // The remaining headers may lie behind the beginning pages of other streams, which are
        // passed over here by their serial number.
        if (ogg_page_serialno(&page) == d->serial) ogg_stream_pagein(&d->os, &page);
    }
    return true;
}

// The index: one pass over the whole file.
bool ScanFile(TheoraDecoder* d) {
    // Needs the reader rewound first, since position counts from byte 0. It runs on the opening
    // thread before the decode thread exists, so nothing else moves the stream.
    ogg_packet packet;
    int64_t position = 0, pageStart = 0;
    int previousFrame = -1;
    for (;;) {
        int pageRead = 0;
        if (NextDataPacket(d, &packet, &position, &pageRead, &pageStart) == 0) break;
        // Keeps the packet index well inside an int and within what Grow allows.
        if (d->packetTotal >= (1 << 28)) return false;
        const int index = int(d->packetTotal);
        // A page was fed to get this packet, so a new entry begins with it. Packets that follow
        // without another page are added to the same entry further down.
        if (pageRead || d->pageCount == 0) {
            if (!Grow(&d->pages, &d->pageCapacity, d->pageCount + 1)) {
                AddLogLine(L"Theora ページ情報格納用メモリの確保に失敗しました\n");
                return false;
            }
            d->pages[d->pageCount++] = {pageStart, index, 0};
        }
        if (!Grow(&d->keyFrames, &d->keyCapacity, index + 1)) {
            AddLogLine(L"Theora キーフレーム情報格納用メモリの確保に失敗しました\n");
            return false;
        }
        d->keyFrames[index] = theora_packet_iskeyframe(&packet) == 1 ? 1 : 0;
        // The granule position names the frame (counted from 0); packets
        // without one follow the previous packet.
        // A claimed jump of more than kMaxFrameJump frames is not believed:
        // each frame costs an entry in the frame table. Nor is a frame
        // beyond the bytes read so far: every frame has a packet of its own,
        // and each packet takes at least one byte of its page, so the jumps
        // of many small pages cannot make the table outgrow the file.
        int frame = previousFrame + 1;
        if (packet.granulepos >= 0) {
            int64_t f = theora_granule_frame(&d->state, packet.granulepos);
            if (f >= 0 && f <= int64_t(previousFrame) + kMaxFrameJump && f < position) frame = int(f);
        }
        // Frame numbers never run backwards: a granule position naming an earlier frame is
        // replaced by the next number. One that names the previous frame again is kept, and the
        // packet then gets no entry in the frame table.
        if (frame < previousFrame) frame = previousFrame + 1;
        // Fills skipped frame numbers with the packet that follows the gap. With frames 0 to 9
        // known and a packet that names frame 12, entries 10, 11 and 12 all get this packet's
        // index.
        while (frame >= d->frameCount) {
            if (!Grow(&d->frames, &d->frameCapacity, d->frameCount + 1)) {
                AddLogLine(L"Theora タイムフレームとデータフレーム対応情報格納用メモリの確保に失敗しました\n");
                return false;
            }
            d->frames[d->frameCount++] = index;
        }
        previousFrame = frame;
        d->pages[d->pageCount - 1].packetCount++;
        d->packetTotal++;
    }
    if (d->pageCount > 0) d->pages[0].offset = 0;
    // A movie without a single frame is refused, because SetTheoraFrame and AdvanceTheoraFrames
    // count on frameCount being at least 1.
    return d->frameCount > 0;
}

// Decodes the next n packets after the decode position, feeding the
// decoder from the key frame before the last key frame among them (all of
// them when there is none). 1 when the last was a key frame, 0 when not,
// -1 at the end of the data.
int DecodePackets(TheoraDecoder* d, int n) {
    // For example, with the decode position at 9, n = 30 and key frames at 12, 24 and 36, the
    // range is 10 to 39 and feeding starts at 24. Packets 10 to 23 are read but not decoded. With
    // 36 as the only key frame, all of 10 to 39 would be fed. The reader must stand right behind
    // decodePosition, or the indices no longer match the packets.
    const int first = d->decodePosition + 1;
    int lastKey = -1, keyBefore = -1;
    for (int i = first; i < first + n && i < d->packetTotal; ++i)
        if (d->keyFrames[i]) {
            keyBefore = lastKey;
            lastKey = i;
        }
    const int feedFrom = keyBefore >= 0 ? keyBefore : first;
    int result = 0;
    ogg_packet packet;
    for (int i = 0; i < n; ++i) {
        if (NextDataPacket(d, &packet, nullptr, nullptr, nullptr) == 0) return -1;
        const int index = d->decodePosition + 1;
        if (index >= feedFrom && theora_decode_packetin(&d->state, &packet) == 0) d->pictureDecoded = 1;
        if (packet.granulepos >= 0) {
            ogg_int64_t granule = packet.granulepos;
            // Packets read without being fed leave the decoder's own count behind; the position
            // carried by the packet sets it right again.
            theora_control(&d->state, TH_DECCTL_SET_GRANPOS, &granule, sizeof(granule));
        }
        d->decodePosition = index;
        // The callers in DecodeStep look only at the sign of this result.
        result = index < d->packetTotal && d->keyFrames[index] ? 1 : 0;
    }
    return result;
}

// Call with the lock held, as the entries are published under it.
bool StockHolds(TheoraDecoder* d, int packet) {
    for (int i = 0; i < kTheoraStockSize; ++i)
        if (d->stock[i].valid && d->stock[i].packet == packet) return true;
    return false;
}

// Copies the decoder's current picture into a stock entry (outside the
// lock: the entry is not valid yet, so nobody else reads it).
bool StorePicture(TheoraDecoder* d, StockEntry* e) {
    yuv_buffer yuv;
    // The picture test comes first, so that the library is not asked for an output it has not set
    // yet.
    if (!d->pictureDecoded || theora_decode_YUVout(&d->state, &yuv) != 0) return false;
    // The sizes come from the decoder and decide the allocations and copies below, so they are
    // bounded here. Chroma must not be larger than luma in either direction.
    if (yuv.y_width <= 0 || yuv.y_height <= 0 || yuv.uv_width <= 0 || yuv.uv_height <= 0 ||
        yuv.y_width > kMaxPictureSide || yuv.y_height > kMaxPictureSide || yuv.uv_width > yuv.y_width ||
        yuv.uv_height > yuv.y_height || yuv.y == nullptr || yuv.u == nullptr || yuv.v == nullptr)
        return false;
    // Both buffers are replaced together as soon as one size differs, so the recorded sizes hold
    // for the pair.
    if (e->yWidth != yuv.y_width || e->yHeight != yuv.y_height || e->uvWidth != yuv.uv_width ||
        e->uvHeight != yuv.uv_height || e->y == nullptr || e->uv == nullptr) {
        TrackedFree(e->y);
        TrackedFree(e->uv);
        e->y = static_cast<uint8_t*>(TrackedAlloc(size_t(yuv.y_width) * yuv.y_height, kSourceFile, __LINE__));
        e->uv = static_cast<uint8_t*>(
            TrackedAlloc(size_t(yuv.uv_width) * 2 * yuv.uv_height, kSourceFile, __LINE__));
        if (e->y == nullptr || e->uv == nullptr) {
            TrackedFree(e->y);
            TrackedFree(e->uv);
            e->y = e->uv = nullptr;
            // With null buffers and zero sizes, the next call for this entry takes the allocation
            // path again.
            e->yWidth = e->yHeight = e->uvWidth = e->uvHeight = 0;
            return false;
        }
        e->yWidth = yuv.y_width;
        e->yHeight = yuv.y_height;
        e->yStride = yuv.y_width;
        e->uvWidth = yuv.uv_width;
        e->uvHeight = yuv.uv_height;
        e->uvStride = yuv.uv_width * 2;
    }
    // The decoder's rows may run bottom-up (a negative stride).
    for (int y = 0; y < e->yHeight; ++y)
        std::memcpy(e->y + size_t(y) * e->yStride, yuv.y + ptrdiff_t(y) * yuv.y_stride, size_t(e->yWidth));
    // The two chroma planes are woven into one, U0 V0 U1 V1 and so on, which is the layout both
    // the RGB conversion and the two-channel plane graph read.
    for (int y = 0; y < e->uvHeight; ++y) {
        const uint8_t* u = yuv.u + ptrdiff_t(y) * yuv.uv_stride;
        const uint8_t* v = yuv.v + ptrdiff_t(y) * yuv.uv_stride;
        uint8_t* out = e->uv + size_t(y) * e->uvStride;
        for (int x = 0; x < e->uvWidth; ++x) {
            out[2 * x] = u[x];
            out[2 * x + 1] = v[x];
        }
    }
    return true;
}

// One step of the decode thread: 0 or -1 to go on, 2 to end.
int DecodeStep(TheoraDecoder* d) {
    // Each step decides under the lock, decodes outside it and takes it again to publish the
    // result, so callers are not held up by decoding. Close is looked at before pause, which lets
    // a paused thread end, and pause before seek, which lets SetTheoraFrame set up a seek
    // undisturbed.
    ENTER_TRACKED_LOCK(&d->lock);
    if (d->closeRequest) {
        d->threadState = kEnded;
        LeaveTrackedLock(&d->lock);
        return 2;
    }
    if (d->pauseRequest) {
        d->threadState = kPaused;
        LeaveTrackedLock(&d->lock);
        SleepMilliseconds(1);
        return 0;
    }
    if (d->seekPending) {
        d->threadState = kSeeking;
        const int target = d->seekTarget;
        LeaveTrackedLock(&d->lock);
        const PageEntry& last = d->pages[d->pageCount - 1];
        // If the last page starts at packet 90 and holds 10, packet 99 can be reached and packet
        // 100 cannot.
        bool reachable = target >= 0 && last.firstPacket + last.packetCount > target;
        int r = -1;
        if (reachable) {
            // A seek reads again from the file's start: for target 5 the position goes back to -1
            // and 6 packets, 0 to 5, are read. How many of them are decoded is up to the key
            // frames.
            Rewind(d);
            d->decodePosition = -1;
            r = DecodePackets(d, target + 1);
        }
        ENTER_TRACKED_LOCK(&d->lock);
        // Old pictures are dropped with the seek. The one just decoded is not stored here; the
        // next step finds it at the decode position and stores it through storeCurrent.
        for (int i = 0; i < kTheoraStockSize; ++i) d->stock[i].valid = 0;
        // A target no page holds ends the seek with the end of the data
        // instead of asking again on every step.
        d->endOfData = r < 0 ? 1 : 0;
        d->decodePosition = r < 0 ? d->decodePosition : target;
        d->seekPending = 0;
        LeaveTrackedLock(&d->lock);
        return r < 0 ? -1 : 0;
    }
    // Comes after the seek, so a new seek still gets through when the data has ended or decoding
    // is not enabled yet.
    if (!d->decodingEnabled || d->endOfData) {
        int s = d->threadState;
        if (d->endOfData && d->threadState != kIdle) d->threadState = kIdle;
        LeaveTrackedLock(&d->lock);
        SleepMilliseconds(s == kIdle ? 1 : 0);
        return 0;
    }
    const int target = d->targetPacket;
    const int total = int(d->packetTotal);
    for (int i = 0; i < kTheoraStockSize; ++i) {
        StockEntry& e = d->stock[i];
        if (!e.valid) continue;
        // Keeps pictures from the movie's start while the target nears its end. If the stock had 8
        // entries, with 100 packets and target 97, packets 0 to 4 would be kept although they are
        // below the target, because playback reaches them after the wrap.
        bool wrapKeeps = target + kTheoraStockSize > total && e.packet < target + kTheoraStockSize - total;
        // The second half drops pictures left from the movie's end once the target and the decode
        // position have both gone round: with target 1 and decode position 5, a picture of packet
        // 98 goes.
        if ((e.packet < target && !wrapKeeps) || (e.packet > d->decodePosition && e.packet > target + kTheoraStockSize))
            e.valid = 0;
    }
    StockEntry* free = nullptr;
    for (int i = 0; i < kTheoraStockSize && !free; ++i)
        if (!d->stock[i].valid) free = &d->stock[i];
    const bool holdsTarget = StockHolds(d, target);
    // A full stock holding the target leaves the thread idle until the target moves. A full stock
    // without it is of no use and is emptied, so that the next step can decode towards the target.
    if (free == nullptr) {
        if (!holdsTarget) {
            for (int i = 0; i < kTheoraStockSize; ++i) d->stock[i].valid = 0;
        } else if (d->threadState != kIdle) {
            d->threadState = kIdle;
            d->stockCompleteTime = GetMillisecondCount();
        }
        int s = d->threadState;
        LeaveTrackedLock(&d->lock);
        SleepMilliseconds(s == kIdle ? 1 : 0);
        return 0;
    }
    d->threadState = kDecoding;
    int steps = 1;
    // Catches up in one go when the target is ahead: from position 10 to target 14 it takes 4
    // packets, and the pictures between are not stored.
    if (!holdsTarget && d->decodePosition < target) steps = target - d->decodePosition;
    // True after a seek, when the wanted picture is decoded but not in the stock yet. Decoding on
    // first would lose it.
    const bool storeCurrent =
        d->decodePosition >= 0 && !StockHolds(d, d->decodePosition) && d->decodePosition >= target;
    LeaveTrackedLock(&d->lock);
    if (!storeCurrent) {
        if (d->decodePosition + steps < total) {
            if (DecodePackets(d, steps) < 0) {
                ENTER_TRACKED_LOCK(&d->lock);
                d->endOfData = 1;
                LeaveTrackedLock(&d->lock);
                SleepMilliseconds(1);
                return 0;
            }
        } else {
            // Decoding runs on from the last packet into the first, so a looping movie needs no
            // seek. With 100 packets, position 98 and 3 steps, wrapped is 1 and two packets are
            // decoded from the start, ending at packet 1.
            const int wrapped = d->decodePosition + steps - total;
            Rewind(d);
            d->decodePosition = -1;
            if (DecodePackets(d, wrapped + 1) < 0) {
                ENTER_TRACKED_LOCK(&d->lock);
                d->endOfData = 1;
                LeaveTrackedLock(&d->lock);
                SleepMilliseconds(1);
                return 0;
            }
        }
    }
    // The thread alone fills entries, so the one chosen under the lock is still free here.
    const bool stored = StorePicture(d, free);
    ENTER_TRACKED_LOCK(&d->lock);
    // The entry becomes visible to ConvertTheoraFrame only now, with the whole picture copied.
    if (stored) {
        free->valid = 1;
        free->packet = d->decodePosition;
    } else {
        // A picture that cannot be had ends the supply until the next seek.
        d->endOfData = 1;
    }
    int s = d->threadState;
    LeaveTrackedLock(&d->lock);
    SleepMilliseconds(s == kIdle ? 1 : 0);
    return 0;
}

void DecodeThread(LibraryThread*, uintptr_t value) {
    auto* d = reinterpret_cast<TheoraDecoder*>(value);
    while (DecodeStep(d) != 2) {
    }
}

int StartDecodeThread(TheoraDecoder* d) {
    // The thread starts paused, so that it touches nothing before the first SetTheoraFrame has
    // given it a target and lifted the pause.
    d->pauseRequest = 1;
    d->threadState = kIdle;
    d->stockCompleteTime = GetMillisecondCount();
    if (CreateLibraryThread(&d->thread, &DecodeThread, reinterpret_cast<uintptr_t>(d)) != 0) {
        AddLogLine(L"Theora ムービーデコード用スレッドの作成に失敗しました\n");
        return -1;
    }
    int resumed;
    while ((resumed = ResumeLibraryThread(&d->thread)) == 0) SleepMilliseconds(0);
    if (resumed < 0) {
        // The thread stays asleep for good; the movie cannot be decoded.
        AddLogLine(L"Theora ムービーデコード用スレッドを開始できませんでした\n");
        // threadRunning is still 0 here, so CloseTheoraDecoder will not wait for an end that a
        // sleeping thread could not report.
        CloseLibraryThread(&d->thread);
        return -1;
    }
    d->threadRunning = 1;
    return 0;
}

void ConvertToRgb(TheoraDecoder* d, const StockEntry& e) {
    BaseImage& img = d->rgb;
    // The image has the size from the header and the entry the size the decoder delivered; the
    // overlap keeps both within their buffers.
    const int w = std::min(img.width, e.yWidth), h = std::min(img.height, e.yHeight);
    const bool is420 = e.uvWidth * 2 == e.yWidth && e.uvHeight * 2 == e.yHeight;
    auto* base = static_cast<uint8_t*>(img.pixels);
    if (is420) {
        const uint8_t* clamp = ByteClampTable;
        for (int y = 0; y < h; y += 2) {
            const uint8_t* uvRow = e.uv + size_t(y / 2) * e.uvStride;
            for (int x = 0; x < w; x += 2) {
                // x is even, so it is also the byte offset of the U sample: pixel 6 uses chroma
                // sample 3, whose U and V are bytes 6 and 7. The two values serve a block of 2 by
                // 2 pixels.
                const int u = uvRow[x], v = uvRow[x + 1];
                const int r0 = YuvToRgbTables[0][v], g0 = YuvToRgbTables[1][u] + YuvToRgbTables[2][v],
                          b0 = YuvToRgbTables[3][u];
                // The inner bounds cut the block off at an odd right or bottom edge.
                for (int dy = 0; dy < 2 && y + dy < h; ++dy) {
                    const uint8_t* yRow = e.y + size_t(y + dy) * e.yStride;
                    uint8_t* out = base + size_t(y + dy) * img.pitch;
                    for (int dx = 0; dx < 2 && x + dx < w; ++dx) {
                        const int l = YuvToRgbTables[4][yRow[x + dx]];
                        uint8_t* p = out + size_t(x + dx) * 4;
                        // The table sums carry 14 fraction bits. After the shift they can lie
                        // below 0 or above 255, which the clamp table has to cover. The bytes are
                        // stored as blue, green, red.
                        p[0] = clamp[(l + b0) >> 14];
                        p[1] = clamp[(l + g0) >> 14];
                        p[2] = clamp[(l + r0) >> 14];
                        p[3] = 255;
                    }
                }
            }
        }
    } else {
        auto channel = [](float f) -> uint8_t {
            int i = int(f);
            return uint8_t(i < 0 ? 0 : i > 255 ? 255 : i);
        };
        for (int y = 0; y < h; ++y) {
            // Other chroma layouts take the nearest sample by proportion, without blending. With
            // 640 luma and 320 chroma columns, column 101 uses sample 50.
            const int cy = int(int64_t(y) * e.uvHeight / e.yHeight);
            const uint8_t* yRow = e.y + size_t(y) * e.yStride;
            const uint8_t* uvRow = e.uv + size_t(cy) * e.uvStride;
            uint8_t* out = base + size_t(y) * img.pitch;
            for (int x = 0; x < w; ++x) {
                const int cx = int(int64_t(x) * e.uvWidth / e.yWidth);
                const float l = (float(yRow[x]) - 16.0f) * 1.164f;
                const float u = float(uvRow[2 * cx]) - 128.0f, v = float(uvRow[2 * cx + 1]) - 128.0f;
                uint8_t* p = out + size_t(x) * 4;
                p[0] = channel(l + 2.018f * u);
                p[1] = channel(l - 0.391f * u - 0.813f * v);
                p[2] = channel(l + 1.596f * v);
                p[3] = 255;
            }
        }
    }
}

int CreatePlaneGraph(int width, int height, int channels, int* handle) {
    return CreateMoviePlaneGraph(width, height, channels, handle);
}

bool TransferPlane(int graph, const uint8_t* data, int width, int height, int pitch, int channels) {
    return TransferMoviePlane(graph, data, width, height, pitch, channels) == 0;
}

// The plane graphs are turned into colour with the full-range YCbCr
// equations; Theora's planes are studio range (luma 16-235, chroma 16-240
// about 128). Each byte goes through these tables on its way, so that the
// colours equal those of the RGB conversion above.
struct FullRangeTables {
    uint8_t luma[256], chroma[256];
};
const FullRangeTables& StudioToFullRange() {
    // Built on the first call and shared by all decoders afterwards.
    static const FullRangeTables tables = [] {
        FullRangeTables t{};
        for (int i = 0; i < 256; ++i) {
            // Adding 219 before dividing by 438 rounds to the nearest value: 16 gives 0, 126 gives
            // 128 and 235 gives 255. Bytes outside 16 to 235 are clamped.
            t.luma[i] = uint8_t(std::clamp(((i - 16) * 255 * 2 + 219) / (219 * 2), 0, 255));
            const int c = (i - 128) * 255 * 2;
            // The half is added with the sign of c because integer division cuts towards zero;
            // this rounds both sides of 128 alike. 16 gives 0, 128 stays 128, and 240 gives 256,
            // clamped to 255.
            t.chroma[i] = uint8_t(std::clamp(128 + (c >= 0 ? c + 224 : c - 224) / (224 * 2), 0, 255));
        }
        return t;
    }();
    return tables;
}

void ExpandPlane(uint8_t* out, const uint8_t* in, size_t bytes, const uint8_t (&table)[256]) {
    for (size_t i = 0; i < bytes; ++i) out[i] = table[in[i]];
}

void ConvertToPlanes(TheoraDecoder* d, const StockEntry& e) {
    // The graphs are made the first time planes are wanted and then kept; -1 means not made yet.
    // If the second one fails, the first stays and is used by the next attempt.
    if (d->yGraph == -1 && CreatePlaneGraph(e.yWidth, e.yHeight, 1, &d->yGraph) < 0) return;
    if (d->uvGraph == -1 && CreatePlaneGraph(e.uvWidth, e.uvHeight, 2, &d->uvGraph) < 0) return;
    const size_t yBytes = size_t(e.yStride) * size_t(e.yHeight), uvBytes = size_t(e.uvStride) * size_t(e.uvHeight);
    if (d->planeWorkSize < yBytes + uvBytes) {
        // The new buffer is obtained before the old one is freed, so a failed allocation leaves
        // the old one and its size in step.
        auto* grown = static_cast<uint8_t*>(TrackedAlloc(yBytes + uvBytes, kSourceFile, __LINE__));
        if (grown == nullptr) return;
        TrackedFree(d->planeWork);
        d->planeWork = grown;
        d->planeWorkSize = yBytes + uvBytes;
    }
    const FullRangeTables& t = StudioToFullRange();
    uint8_t* y = d->planeWork;
    uint8_t* uv = d->planeWork + yBytes;
    ExpandPlane(y, e.y, yBytes, t.luma);
    ExpandPlane(uv, e.uv, uvBytes, t.chroma);
    // The planes count as current only when both transfers worked; otherwise the next request
    // tries again.
    if (TransferPlane(d->yGraph, y, e.yWidth, e.yHeight, e.yStride, 1) &&
        TransferPlane(d->uvGraph, uv, e.uvWidth, e.uvHeight, e.uvStride, 2))
        d->planesUpToDate = 1;
}

bool PlanesPossible(const TheoraDecoder* d) {
    return d->noYuvPlanes == 0 && IsGpuPath();
}

} // namespace

// Also takes a decoder that OpenTheoraDecoder gave up on halfway, which is why several parts are
// tested before they are released. The stream itself is not closed here.
int CloseTheoraDecoder(TheoraDecoder* d) {
    if (d == nullptr) return -1;
    if (d->threadRunning) {
        ENTER_TRACKED_LOCK(&d->lock);
        d->closeRequest = 1;
        LeaveTrackedLock(&d->lock);
        // The thread uses nearly everything freed below, so nothing may go before it has reported
        // its end. The lock is released between looks to let it do so.
        for (;;) {
            ENTER_TRACKED_LOCK(&d->lock);
            const bool ended = d->threadState == kEnded;
            LeaveTrackedLock(&d->lock);
            if (ended) break;
            SleepMilliseconds(1);
        }
        CloseLibraryThread(&d->thread);
        d->threadRunning = 0;
    }
    if (d->stock) {
        for (int i = 0; i < kTheoraStockSize; ++i) {
            TrackedFree(d->stock[i].y);
            TrackedFree(d->stock[i].uv);
        }
        TrackedFree(d->stock);
    }
    TrackedFree(d->pages);
    TrackedFree(d->keyFrames);
    TrackedFree(d->frames);
    if (d->rgb.pixels) FreeBaseImageCore(&d->rgb);
    TrackedFree(d->planeWork);
    if (d->yGraph != -1) DeleteHandle(d->yGraph, 0, 0);
    if (d->uvGraph != -1) DeleteHandle(d->uvGraph, 0, 0);
    if (d->streamReady) ogg_stream_clear(&d->os);
    if (d->stateReady) theora_clear(&d->state);
    theora_comment_clear(&d->comment);
    theora_info_clear(&d->info);
    ogg_sync_clear(&d->sync);
    if (d->lockReady) DeleteTrackedLock(&d->lock);
    TrackedFree(d);
    return 0;
}

// Returns with frame 0 already selected and, if it could be decoded, converted to RGB. On failure
// it gives null and leaves the stream open, possibly moved from where it was.
TheoraDecoder* OpenTheoraDecoder(const StreamDataOps* ops, void* stream, int noYuvPlanes, int) {
    if (ops == nullptr || stream == nullptr) return nullptr;
    char magic[4] = {};
    if (ops->read(magic, 1, 4, stream) != 4 || std::memcmp(magic, "OggS", 4) != 0) return nullptr;
    ops->seek(stream, 0, 0);

    // The zeroed record matters: CloseTheoraDecoder tells unused pointers and flags by their being
    // 0.
    auto* d = static_cast<TheoraDecoder*>(TrackedAllocZeroed(sizeof(TheoraDecoder), kSourceFile, __LINE__));
    if (d == nullptr) {
        AddLogLine(L"Theora ムービーデコード処理用のメモリ確保に失敗しました\n");
        return nullptr;
    }
    d->lockReady = InitTrackedLock(&d->lock) == 0 ? 1 : 0;
    d->ops = *ops;
    d->stream = stream;
    d->selectedFrame = -1;
    // No packet has index -1, so the first SetTheoraFrame sees a change of target and lifts the
    // pause the thread starts with.
    d->targetPacket = -1;
    d->decodePosition = -1;
    d->yGraph = d->uvGraph = -1;
    d->noYuvPlanes = noYuvPlanes;
    // These three are set up before the first path that can fail, because CloseTheoraDecoder
    // clears them without a test.
    ogg_sync_init(&d->sync);
    theora_info_init(&d->info);
    theora_comment_init(&d->comment);
    // A zero in the frame rate is refused here since GetTheoraInfo and SeekTheoraTimeUs divide by
    // its parts.
    if (!d->lockReady || !ReadHeaders(d) || d->info.width == 0 || d->info.height == 0 ||
        d->info.width > kMaxPictureSide || d->info.height > kMaxPictureSide || d->info.fps_numerator == 0 ||
        d->info.fps_denominator == 0 || theora_decode_init(&d->state, &d->info) != 0) {
        CloseTheoraDecoder(d);
        return nullptr;
    }
    d->stateReady = 1;
    Rewind(d);
    if (!Grow(&d->pages, &d->pageCapacity, 1)) {
        AddLogLine(L"Theora ページ情報格納用メモリの確保に失敗しました\n");
        CloseTheoraDecoder(d);
        return nullptr;
    }
    if (!ScanFile(d)) {
        CloseTheoraDecoder(d);
        return nullptr;
    }
    Rewind(d);
    if (AllocBaseImageXRGB8(int(d->info.width), int(d->info.height), &d->rgb) != 0) {
        AddLogLine(L"Theora ムービーデコードフレームストック用画像バッファの確保に失敗しました\n");
        CloseTheoraDecoder(d);
        return nullptr;
    }
    // The image is defined from the start, all zero bytes, in case the first picture cannot be
    // decoded.
    std::memset(d->rgb.pixels, 0, size_t(d->rgb.pitch) * d->rgb.height);
    d->stock = static_cast<StockEntry*>(
        TrackedAllocZeroed(sizeof(StockEntry) * kTheoraStockSize, kSourceFile, __LINE__));
    if (d->stock == nullptr) {
        AddLogLine(L"Theora ムービーデコードフレームストック用のメモリ確保に失敗しました\n");
        CloseTheoraDecoder(d);
        return nullptr;
    }
    if (StartDecodeThread(d) != 0) {
        CloseTheoraDecoder(d);
        return nullptr;
    }
    // The order counts: the target is set first and decoding enabled afterwards, so the thread
    // does not fill the stock for the initial target of -1.
    SetTheoraFrame(d, 0);
    ENTER_TRACKED_LOCK(&d->lock);
    d->decodingEnabled = 1;
    LeaveTrackedLock(&d->lock);
    // Waits until the thread has delivered the first picture or reported the end of the data.
    ConvertTheoraFrame(d, 1, 0, 0, 0);
    return d;
}

int GetTheoraInfo(TheoraDecoder* d, TheoraInfo* out) {
    if (d == nullptr || out == nullptr) return -1;
    // The rate is a fraction in the file, for example 30000 / 1001 for about 29.97.
    out->framesPerSecond = double(d->info.fps_numerator) / double(d->info.fps_denominator);
    out->frameCount = d->frameCount;
    // The visible size, which can be smaller than the coded size the RGB image is allocated with;
    // Theora codes in blocks of 16, so 1080 visible rows take 1088 coded ones.
    out->width = int(d->info.frame_width);
    out->height = int(d->info.frame_height);
    return 0;
}

int SetTheoraFrame(TheoraDecoder* d, int frame) {
    if (d == nullptr) return -1;
    // Frame numbers outside the movie are moved to its first or last frame.
    if (frame < 0) frame = 0;
    if (frame >= d->frameCount) frame = d->frameCount - 1;
    ENTER_TRACKED_LOCK(&d->lock);
    const int packet = d->frames[frame];
    // A frame that shows the same packet needs no seek, and the stock stays as it is.
    if (packet != d->targetPacket) {
        d->rgbUpToDate = d->planesUpToDate = d->surfaceUpToDate = 0;
        d->pauseRequest = 1;
        // Waits until the thread is between steps. Before it works outside the lock it sets
        // kSeeking or kDecoding, so seeing kPaused under the lock means that no decoding is going
        // on. The lock is released in each round, or the thread could not answer. Needs a running
        // decode thread.
        while (d->threadState != kPaused) {
            LeaveTrackedLock(&d->lock);
            SleepMilliseconds(0);
            ENTER_TRACKED_LOCK(&d->lock);
        }
        d->targetPacket = packet;
        d->seekTarget = packet;
        d->seekPending = 1;
        d->pauseRequest = 0;
    }
    d->selectedFrame = frame;
    LeaveTrackedLock(&d->lock);
    return 0;
}

int SeekTheoraTimeUs(TheoraDecoder* d, int64_t microseconds) {
    if (d == nullptr) return -1;
    // At 25 frames a second this is 40000 us, so 1,000,000 us gives frame 25, and so does
    // 1,039,999 because the fraction is cut.
    const double frameUs = 1000000.0 * d->info.fps_denominator / d->info.fps_numerator;
    double f = double(microseconds) / frameUs;
    if (f < 0) f = 0;
    // Bounded before the conversion to int, which a very late time would overflow. The value
    // frameCount itself is brought down to the last frame by SetTheoraFrame.
    if (f > double(d->frameCount)) f = double(d->frameCount);
    return SetTheoraFrame(d, int(f));
}

// Steps forward without pausing or seeking, so pictures already in the stock are used. This is the
// path for normal playback, where SetTheoraFrame would start reading from the file's beginning.
int AdvanceTheoraFrames(TheoraDecoder* d, int n) {
    if (d == nullptr || n <= 0) return -1;
    Locked hold(d);
    // Wraps at the end of the movie: with 100 frames, frame 95 and n = 210, it adds 10 and ends at
    // frame 5. The remainder is taken first, so one subtraction is enough.
    int frame = d->selectedFrame + n % d->frameCount;
    if (frame >= d->frameCount) frame -= d->frameCount;
    d->selectedFrame = frame;
    const int packet = d->frames[frame];
    if (packet != d->targetPacket) {
        d->targetPacket = packet;
        d->rgbUpToDate = d->planesUpToDate = d->surfaceUpToDate = 0;
    }
    return 0;
}

int GetTheoraCurrentFrame(TheoraDecoder* d) { return d ? d->selectedFrame : -1; }

// Gives 1 when the target's picture was found for a conversion that was due, and 0 when everything
// wanted is current, the thread has ended or the data ran out. It blocks while the picture is
// still being decoded.
int ConvertTheoraFrame(TheoraDecoder* d, int wantRgb, int wantPlanes, int wantSurface, int) {
    if (d == nullptr) return 0;
    const bool planesWanted = wantPlanes && PlanesPossible(d);
    const bool needRgb = wantRgb && !d->rgbUpToDate;
    const bool needPlanes = planesWanted && !d->planesUpToDate;
    const bool needSurface = wantSurface && d->surface != nullptr && !d->surfaceUpToDate;
    if (!needRgb && !needPlanes && !needSurface) return 0;
    StockEntry* entry = nullptr;
    for (;;) {
        ENTER_TRACKED_LOCK(&d->lock);
        const int s = d->threadState;
        if (s == kEnded) {
            LeaveTrackedLock(&d->lock);
            return 0;
        }
        // Until a seek is finished, neither the stock nor endOfData may be believed: an end
        // reported before the seek would make this give up on a picture that is about to come.
        if (s != kSeeking && !d->seekPending) {
            for (int i = 0; i < kTheoraStockSize && !entry; ++i)
                if (d->stock[i].valid && d->stock[i].packet == d->targetPacket) entry = &d->stock[i];
            // The stock is searched first, since pictures decoded before the end of the data can
            // still be shown.
            if (entry == nullptr && d->endOfData) {
                LeaveTrackedLock(&d->lock);
                return 0;
            }
        }
        LeaveTrackedLock(&d->lock);
        if (entry) break;
        SleepMilliseconds(s == kSeeking ? 1 : 0);
    }
    // The thread only invalidates entries below the target or far beyond
    // it, and the target does not move during this call.
    if (needPlanes) ConvertToPlanes(d, *entry);
    if (needRgb) {
        ConvertToRgb(d, *entry);
        d->rgbUpToDate = 1;
    }
    return 1;
}

BaseImage* GetTheoraFrameImage(TheoraDecoder* d) {
    if (d == nullptr) return nullptr;
    // If no new picture can be had, the image is returned with the content it had before.
    if (!d->rgbUpToDate) ConvertTheoraFrame(d, 1, 0, 0, 0);
    return &d->rgb;
}

int GetTheoraYPlaneGraph(TheoraDecoder* d) { return d ? d->yGraph : -1; }
int GetTheoraUVPlaneGraph(TheoraDecoder* d) { return d ? d->uvGraph : -1; }
void* GetTheoraSurfaceD3D9(TheoraDecoder*) { return nullptr; }

int MarkTheoraSurfaceLost(TheoraDecoder* d) {
    if (d == nullptr) return -1;
    d->surfaceLost = 1;
    // Makes the next ConvertTheoraFrame that wants planes transfer them again, even though the
    // target has not moved.
    d->planesUpToDate = 0;
    return 0;
}

int IsTheoraSurfaceLost(const TheoraDecoder* d) { return d && d->surfaceLost ? 1 : 0; }

int IsTheoraThreadRunning(const TheoraDecoder* d) { return d && d->threadRunning ? 1 : 0; }

} // namespace DuZiz
