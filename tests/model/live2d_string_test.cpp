// The Live2D support strings, vectors and id pool: where a text is kept,
// its hash, comparisons, cached conversions, what a failed allocation
// leaves, and that every owned block goes back.
#include "model/live2d_id_pool.h"
#include "model/live2d_string.h"
#include "model/live2d_support_memory.h"
#include "model/live2d_vector.h"
#include "core/char_code.h"
#include "core/heap_allocator.h"
#include "core/tracked_memory.h"
#include "core/win_api.h"
#include <gtest/gtest.h>
#include <new>
#include <string>

using namespace DuZiz;

namespace {

// Live blocks and bytes of the tracked allocator at construction, to
// compare with later.
struct AllocMark {
    // Both values are read when the object is made, so its place in a test decides what counts as
    // new. Working with differences lets a test run while other blocks are alive.
    int count = GetTrackedAllocCount();
    int bytes = GetTrackedAllocBytes();
    int newBlocks() const { return GetTrackedAllocCount() - count; }
    int newBytes() const { return GetTrackedAllocBytes() - bytes; }
};

// Counts pieces, not bytes: a two-byte piece repeated 126 times gives 252 bytes. Zero times gives
// an empty string.
std::string Repeat(const std::string& piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += piece;
    return s;
}

// The limit is 62 bytes of text. A text of 63 bytes needs 64 with its terminator and goes to the
// heap, where it takes exactly one block; a text kept inside takes none. Leaving the inner scope
// runs the destructor, after which the count must be back where it was.
TEST(Live2DString, ShortTextsStayInsideLongOnesGetAnExactHeapBlock) {
    struct Row { const char* name; int length; bool onHeap; } rows[] = {
        {"empty", 0, false}, {"one byte", 1, false}, {"62 bytes", 62, false},
        {"63 bytes: heap although 64 would fit inside", 63, true}, {"300 bytes", 300, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string text(size_t(row.length), 'x');
        AllocMark mark;
        {
            D_csmString s(text.c_str());
            EXPECT_EQ(s.TextLength, row.length);
            EXPECT_EQ(s.HeapText != nullptr, row.onHeap);
            EXPECT_EQ(s.Chars(), row.onHeap ? static_cast<const char*>(s.HeapText) : s.InlineText);
            EXPECT_EQ(std::string(s.Chars()), text);
            EXPECT_EQ(s.HasNoText(), row.length == 0);
            EXPECT_EQ(mark.newBlocks(), row.onHeap ? 1 : 0);
            if (row.onHeap) {
                MemTag* tag = FindLiveMemTag(s.HeapText);
                ASSERT_NE(tag, nullptr);
                // The text and its terminator; the allocator keeps sizes in whole words.
                EXPECT_GE(tag->userSize, uint32_t(row.length + 1));
                // Allows for rounding up to four bytes: 63 bytes of text ask for 64, and 300 ask
                // for 301, which may become 304 but not 305.
                EXPECT_LT(tag->userSize, uint32_t(row.length + 1 + 4));
                EXPECT_EQ(tag->line, 1354);
                EXPECT_STREQ(tag->name, "ERadErav2OVudede4");   // the source name's last 17 characters
            }
        }
        EXPECT_EQ(mark.newBlocks(), 0);
    }
}

// The hash is the sum of byte i times 31 to the power i, in 32 bits. For "abc" that is 97 + 3038 +
// 95139 = 98274. Bytes from 0x80 up count as negative, so 0xC3 is -61 and 0xA9 is -87, giving -61
// - 2697 = -2758. Constructor and AssignText must agree, since strings made either way are
// compared with each other.
TEST(Live2DString, HashWeighsTheFirstByteOneAndLaterBytesByPowersOf31) {
    struct Row { const char* name; const char* text; int32_t hash; } rows[] = {
        {"empty", "", 0},
        {"abc: 97 + 98*31 + 99*961", "abc", 98274},
        {"bytes read as signed: -61 + -87*31", "\xC3\xA9", -2758},
        // -32 + -92*31 + -121*961 + 4*29791 = -1, which is kept free
        {"a sum of -1 becomes -2", "\xE0\xA4\x87\x04", -2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        D_csmString s(row.text);
        EXPECT_EQ(s.TextHash, row.hash);
        D_csmString assigned;
        assigned.AssignText(row.text);
        EXPECT_EQ(assigned.TextHash, row.hash);
    }
    // Wrap-around: 31^7 alone leaves 32 bits.
    std::string eight = "\x01\x01\x01\x01\x01\x01\x01\x01";
    // Unsigned arithmetic wraps by definition, where signed overflow would be undefined. The eight
    // powers add up to 28429701248, which leaves 2659897472 in 32 bits, or -1635069824 once read
    // as signed.
    uint32_t sum = 0, power = 1;
    for (int i = 0; i < 8; ++i, power *= 31u) sum += power;
    EXPECT_EQ(D_csmString(eight.c_str()).TextHash, int32_t(sum));
}

TEST(Live2DString, ComparisonsLookAtLengthHashAndBytes) {
    // Two separate strings with equal contents, so the long row can come out the same only by
    // comparing bytes, not addresses. They have to outlive the rows, which hold bare pointers into
    // them.
    static const std::string longA = Repeat("0123456789", 10), longB = Repeat("0123456789", 10);
    struct Row { const char* name; const char* a; const char* b; bool same; } rows[] = {
        {"same text", "parameter", "parameter", true},
        {"two empty strings", "", "", true},
        {"different length", "abc", "abcd", false},
        {"same length, other bytes", "abc", "abd", false},
        {"same length, first byte differs", "xbc", "abc", false},
        {"long texts on the heap", longA.c_str(), longB.c_str(), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        D_csmString a(row.a), b(row.b);
        EXPECT_EQ(a.SameAs(b), row.same);
        EXPECT_EQ(a.SameText(row.b), row.same);
    }
}

TEST(Live2DString, CopyAndResetOwnTheirBuffers) {
    AllocMark mark;
    {
        std::string longText = Repeat("abcdefgh", 10);
        D_csmString source(longText.c_str());
        D_csmString target("short");
        // Fills the wide cache with "short" first, so that a copy which forgot to drop it would be
        // noticed: WideReady must be false after CopyFrom.
        target.ToWide();
        target.CopyFrom(source);
        // Each string needs a buffer of its own, since each one's destructor frees what it holds.
        EXPECT_NE(target.HeapText, source.HeapText);
        EXPECT_EQ(std::string(target.Chars()), longText);
        EXPECT_EQ(target.TextLength, 80);
        EXPECT_EQ(target.TextHash, source.TextHash);
        EXPECT_FALSE(target.WideReady);
        EXPECT_TRUE(target.SameAs(source));

        target.ToWide();
        target.ToCharCode();
        // At 80 letters the text and its char format copy are on the heap, while the wide copy
        // fits inside, being below 127 units. Reset thus has two blocks to give back here, and
        // clears the pointers so that a second Reset or the destructor frees nothing twice.
        target.Reset();
        EXPECT_TRUE(target.HasNoText());
        EXPECT_EQ(target.TextLength, 0);
        EXPECT_EQ(target.TextHash, 0);
        EXPECT_EQ(target.HeapText, nullptr);
        EXPECT_EQ(target.WideHeap, nullptr);
        EXPECT_EQ(target.CharCodeHeap, nullptr);
        target.Reset();   // empty: nothing to release

        source.AssignText("x");
        EXPECT_EQ(source.HeapText, nullptr);
        EXPECT_EQ(std::string(source.Chars()), "x");
        // Both strings are still alive here, so the zero shows that Reset and the short assignment
        // released the blocks themselves and did not leave them to the destructors.
        EXPECT_EQ(mark.newBlocks(), 0);
    }
    EXPECT_EQ(mark.newBlocks(), 0);
}

// A text taken from the string itself, whole or a tail of it, inside or
// on the heap: the string ends up holding that text.
TEST(Live2DString, AssigningItsOwnTextKeepsIt) {
    for (const std::string& text : {std::string("inside"), Repeat("on the heap ", 9)}) {
        for (int from : {0, 3}) {
            SCOPED_TRACE(text + " from " + std::to_string(from));
            AllocMark mark;
            {
                D_csmString s(text.c_str());
                // The argument points into the buffer that is about to be replaced, so the new
                // text has to be copied before the old buffer is freed or overwritten. From 3,
                // "inside" becomes "ide", source and target overlapping within the string; the
                // long text shrinks from 108 to 105 bytes and stays on the heap.
                s.AssignText(s.Chars() + from);
                const std::string want = text.substr(size_t(from));
                EXPECT_EQ(std::string(s.Chars()), want);
                EXPECT_EQ(s.TextLength, int(want.size()));
                EXPECT_TRUE(s.SameAs(D_csmString(want.c_str())));
            }
            EXPECT_EQ(mark.newBlocks(), 0);
        }
    }
}

// The string's own cached conversion into the char format (the same bytes
// for a text of plain letters), inside or on the heap, handed back to it:
// the string ends up holding that text.
TEST(Live2DString, AssigningItsOwnCharFormatTextKeepsIt) {
    for (const std::string& text : {std::string("inside"), Repeat("on the heap ", 9)}) {
        SCOPED_TRACE(text);
        AllocMark mark;
        {
            D_csmString s(text.c_str());
            // Here the argument lies in the conversion cache, which an assignment throws away. The
            // cache must therefore stay intact until the text has been taken from it: inside the
            // string for the short text, in a heap block of its own for the long one.
            s.AssignText(s.ToCharCode());
            EXPECT_EQ(std::string(s.Chars()), text);
            EXPECT_EQ(s.TextLength, int(text.size()));
            EXPECT_TRUE(s.SameAs(D_csmString(text.c_str())));
        }
        EXPECT_EQ(mark.newBlocks(), 0);
    }
}

// The limit counts UTF-16 units, not bytes: 126 units and a terminator fit inside, 127 need a heap
// block.
TEST(Live2DString, WideConversionIsInsideBelow127Units) {
    // "é" is two bytes of UTF-8 and one UTF-16 unit.
    struct Row { const char* name; int units; bool onHeap; } rows[] = {
        {"empty", 0, false}, {"126 units", 126, false}, {"127 units", 127, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string text = Repeat("\xC3\xA9", row.units);
        AllocMark mark;
        D_csmString s(text.c_str());
        // The UTF-8 text may have a block of its own, as 126 units are already 252 bytes. It is
        // counted first and subtracted, leaving the blocks of the conversion.
        int textBlocks = mark.newBlocks();
        const wchar_t* wide = s.ToWide();
        EXPECT_EQ(s.WideLength, row.units);
        EXPECT_EQ(wide, row.onHeap ? static_cast<const wchar_t*>(s.WideHeap) : s.WideInline);
        EXPECT_EQ(std::wstring(wide), std::wstring(size_t(row.units), L'\u00E9'));
        EXPECT_EQ(mark.newBlocks() - textBlocks, row.onHeap ? 1 : 0);
        EXPECT_EQ(s.ToWide(), wide);   // cached
        EXPECT_EQ(mark.newBlocks() - textBlocks, row.onHeap ? 1 : 0);
    }
}

TEST(Live2DString, CharCodeConversionIsMadeOnceUntilTheTextChanges) {
    struct Row { const char* name; int length; bool onHeap; } rows[] = {
        {"empty", 0, false}, {"62 bytes", 62, false}, {"63 bytes", 63, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string text(size_t(row.length), 'q');
        AllocMark mark;
        D_csmString s(text.c_str());
        int textBlocks = mark.newBlocks();
        const char* first = s.ToCharCode();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(std::string(first), text);
        EXPECT_EQ(first, row.onHeap ? static_cast<const char*>(s.CharCodeHeap) : s.CharCodeInline);
        EXPECT_EQ(mark.newBlocks() - textBlocks, row.onHeap ? 1 : 0);
        // Marks the cached copy, whichever buffer it is in. If the next call gives the same
        // pointer and the mark is still there, nothing was converted again.
        s.CharCodeInline[0] = '#';   // a second conversion would overwrite this
        if (s.CharCodeHeap) s.CharCodeHeap[0] = '#';
        EXPECT_EQ(s.ToCharCode(), first);
        if (row.length) {
            EXPECT_EQ(s.ToCharCode()[0], '#');
        }
        s.AssignText("next");
        EXPECT_FALSE(s.CharCodeReady);
        EXPECT_EQ(std::string(s.ToCharCode()), "next");
        // The string is still alive: going from 63 bytes to "next" has to release both the text
        // block and the conversion block at once, not at destruction.
        EXPECT_EQ(mark.newBlocks(), 0);
    }
}

// Stands in for VirtualAlloc and refuses requests of 1 MiB and more, while smaller ones pass
// through, so the heap can still grow for ordinary blocks. WINAPI is needed to match the calling
// convention of the function it replaces.
void* WINAPI RefuseLargeVirtualAlloc(void* address, SIZE_T size, DWORD type, DWORD protect) {
    if (size >= 1048576) return nullptr;
    return VirtualAlloc(address, size, type, protect);
}

// Larger than a fresh chunk of the large heap, so the system must give pages.
constexpr size_t kTooLarge = 40u << 20;

TEST(Live2DString, AFailedTextStoreLeavesAnEmptyConsistentString) {
    std::string huge(kTooLarge, 'z');
    // Comes before the slot is swapped, because setting up the function table afterwards could put
    // the real VirtualAlloc back.
    EnsureWindowsApi();
    AllocMark mark;
    {
        WinApiSlotOverride<decltype(WinApi.VirtualAlloc)> refuse(WinApi.VirtualAlloc, &RefuseLargeVirtualAlloc);
        D_csmString constructed(huge.c_str());
        D_csmString assigned("was here");
        // A failed assignment does not keep the old text: "was here" is gone and the string is
        // empty, just like one whose constructor failed. Length, hash and pointer have to agree on
        // that, or later comparisons and conversions would read text that is not there.
        assigned.AssignText(huge.c_str());
        for (D_csmString* s : {&constructed, &assigned}) {
            EXPECT_EQ(s->TextLength, 0);
            EXPECT_EQ(s->HeapText, nullptr);
            EXPECT_TRUE(s->HasNoText());
            EXPECT_EQ(std::string(s->Chars()), "");
            EXPECT_EQ(s->TextHash, 0);
            EXPECT_EQ(std::wstring(s->ToWide()), L"");
            EXPECT_TRUE(s->SameText(""));
        }
    }
    EXPECT_EQ(mark.newBlocks(), 0);
}

// A failed conversion is remembered like one that worked. Both calls still answer null after the
// override has ended and memory is to be had again, and only new text clears that state. Callers
// therefore have to expect null, and asking again does not help.
TEST(Live2DString, AFailedConversionAnswersNullUntilTheTextChanges) {
    std::string huge(kTooLarge, 'z');
    EnsureWindowsApi();
    AllocMark mark;
    {
        // Built before VirtualAlloc is replaced, so the 40 MiB text itself is stored and just the
        // conversions fail.
        D_csmString s(huge.c_str());
        ASSERT_EQ(s.TextLength, int32_t(kTooLarge));
        {
            WinApiSlotOverride<decltype(WinApi.VirtualAlloc)> refuse(WinApi.VirtualAlloc, &RefuseLargeVirtualAlloc);
            EXPECT_EQ(s.ToCharCode(), nullptr);
            EXPECT_EQ(s.ToWide(), nullptr);
        }
        EXPECT_EQ(s.ToCharCode(), nullptr);   // the cache counts as filled
        EXPECT_EQ(s.ToWide(), nullptr);
        s.AssignText("small");
        EXPECT_EQ(std::string(s.ToCharCode()), "small");
        EXPECT_EQ(std::wstring(s.ToWide()), L"small");
    }
    EXPECT_EQ(mark.newBlocks(), 0);
}

TEST(Live2DVector, FreeItemsDestroysTheStringsAndEmptiesTheVector) {
    AllocMark mark;
    D_csmVector<D_csmString> empty;
    empty.FreeItems();
    EXPECT_EQ(empty.Items, nullptr);
    EXPECT_EQ(empty.ItemCount, 0);
    EXPECT_EQ(empty.ItemCapacity, 0);

    D_csmVector<D_csmString> vector;
    // Raw storage for three elements, of which two are then built in place. FreeItems has to run
    // exactly ItemCount destructors and then free the array; the third element was never
    // constructed, so destroying it would work on garbage. The first text, at 100 bytes, has a
    // heap block that would be left over if the destructors were skipped.
    vector.Items = static_cast<D_csmString*>(TrackedAlloc(3 * sizeof(D_csmString), "test", 1));
    vector.ItemCapacity = 3;
    std::string longText = Repeat("k", 100);
    new (&vector.Items[0]) D_csmString(longText.c_str());
    new (&vector.Items[1]) D_csmString("short");
    vector.ItemCount = 2;   // the third element is not in use and not destroyed
    vector.FreeItems();
    EXPECT_EQ(vector.Items, nullptr);
    EXPECT_EQ(vector.ItemCount, 0);
    EXPECT_EQ(vector.ItemCapacity, 0);
    EXPECT_EQ(mark.newBlocks(), 0);
}

TEST(Live2DIdPool, DeletingThePoolFreesItsStringsAndItself) {
    EXPECT_NO_FATAL_FAILURE(DeleteLive2DIdPool(nullptr));
    AllocMark mark;
    Live2DIdPool* pool = CreateLive2DIdPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->IdCount, 0);
    for (D_csmString* slot : pool->IdSlots) ASSERT_EQ(slot, nullptr);
    // One block for the whole pool: the slots are part of the object and not a separate array.
    EXPECT_EQ(mark.newBlocks(), 1);
    EXPECT_GE(mark.newBytes(), int(sizeof(Live2DIdPool)));

    std::string longId = Repeat("ParamAngleX", 8);
    pool->IdSlots[0] = new (Live2DSupportAlloc(sizeof(D_csmString))) D_csmString(longId.c_str());
    pool->IdSlots[2] = new (Live2DSupportAlloc(sizeof(D_csmString))) D_csmString("ParamEyeLOpen");
    // Placed past the count on purpose, to show that deletion goes by IdCount and not by which
    // slots are filled. Code that adds an id must raise the count, or the string stays behind.
    pool->IdSlots[3] = new (Live2DSupportAlloc(sizeof(D_csmString))) D_csmString("beyond the count");
    pool->IdCount = 3;   // slot 1 is null, slot 3 is past the count
    // Kept aside because the slot goes away with the pool.
    D_csmString* beyond = pool->IdSlots[3];
    DeleteLive2DIdPool(pool);
    // Five blocks were live: the pool, the first string and its 88-byte heap text, and the two
    // short strings. Four are freed, and the null slot in between is passed over without ending
    // the loop early.
    EXPECT_EQ(mark.newBlocks(), 1);   // only the string past the count is left
    DeleteLive2DObject(beyond);
    EXPECT_EQ(mark.newBlocks(), 0);
}

} // namespace
