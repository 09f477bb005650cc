/*
 * Copies, clears and searches the ordered picture list. RebuildIndex samples the numbers at 31
 * evenly spaced positions and notes the count it used; FindIndex turns that count and the samples
 * into a starting position, then scans forward over the pictures themselves. The samples fit only
 * the list they were taken from, so copies and moves carry the index along with the pictures.
 */
#include "engine/picture/picture_list.h"
#include "engine/picture/picture_image_cache.h"
#include "engine/picture/text_expansion.h"
#include <algorithm>
#include <cstring>

Game_PictureList g_PictureList;
uint8_t pictureListChanged = 0;
uint8_t drawOrderKeyed = 0;
std::vector<Game_ScreenPicture*> drawOrderList;

namespace {

void CopyIndex(Game_PictureList& to, const Game_PictureList& from) {
    to.indexedCount = from.indexedCount;
    std::memcpy(to.sampleNumbers, from.sampleNumbers, sizeof to.sampleNumbers);
    to.cursor = from.cursor;
}

} // namespace

Game_PictureList::Game_PictureList() { Clear(false); }

Game_PictureList::Game_PictureList(const Game_PictureList& other) : pictures(other.pictures) {
    CopyIndex(*this, other);
}

Game_PictureList::Game_PictureList(Game_PictureList&& other) noexcept : pictures(std::move(other.pictures)) {
    other.pictures.clear();
    CopyIndex(*this, other);
}

Game_PictureList& Game_PictureList::operator=(const Game_PictureList& other) {
    if (this != &other) pictures = other.pictures;
    CopyIndex(*this, other);
    return *this;
}

Game_PictureList& Game_PictureList::operator=(Game_PictureList&& other) noexcept {
    // Without this test a self-move would clear the very pictures it has to keep.
    if (this != &other) {
        pictures = std::move(other.pictures);
        other.pictures.clear();
    }
    CopyIndex(*this, other);
    return *this;
}

void Game_PictureList::Clear(bool releaseImages) {
    // Only the live list is cleared with its images; its pictures' filtered
    // copies are their own (a snapshot's pictures share them and keep them).
    if (releaseImages)
        for (Game_ScreenPicture& p : pictures) p.RemoveFilters();
    pictures.clear();
    indexedCount = 0;
    std::fill_n(sampleNumbers, 32, 0);
    if (releaseImages) ClearPictureImageCache();
}

// Lower bound by number. With 64 pictures numbered 1 to 64 the samples are 3, 5, 7 and so on; for
// n = 10 the fourth sample, 9, is the last one below n and gives index 8, and the scan steps once
// to index 9.
int Game_PictureList::FindIndex(int n, int* out) const {
    int result = 0;
    if (out) *out = 0;
    for (int j = 0; j < 31; ++j) {
        if (sampleNumbers[j] >= n) break;
        result = int(int64_t(indexedCount) * (j + 1) / 32);
        if (out) *out = result;
    }
    // After several removals without a rebuild a sample may point past the
    // end; the answer is then the end, never beyond it, so that callers can
    // insert there.
    const int size = int(pictures.size());
    result = std::min(result, size);
    if (out) *out = result;
    while (result < size && pictures[size_t(result)].number < n) {
        ++result;
        if (out) *out = result;
    }
    return result;
}

void Game_PictureList::RebuildIndex() {
    const int count = int(pictures.size());
    indexedCount = count;
    // With a count of 0 FindIndex starts at 0 whatever the old samples say.
    if (count <= 0) return;
    for (int j = 1; j <= 31; ++j)
        sampleNumbers[j - 1] = pictures[size_t(int64_t(count) * j / 32)].number;
}

bool LookUpPictureCodeText(int number, std::string* text) {
    const Game_PictureList& list = g_PictureList;
    const int i = list.FindIndex(number);
    // FindIndex gives an insertion place, so both the end and a higher number mean that the
    // picture is absent.
    if (i >= int(list.pictures.size()) || list.pictures[size_t(i)].number != number) return false;
    const Game_ScreenPicture& p = list.pictures[size_t(i)];
    if (text) *text = p.isString ? p.textState.SourceText : p.sourceName;
    return true;
}
