// The pictures in ascending order of their numbers, each number at most
// once, stored by value in one vector, with a sampled index of 31 numbers
// that bounds a lookup to 31 comparisons and a short forward scan.
// One live list (g_PictureList) is driven by the picture commands, the
// frame update and the drawing; every save snapshot holds another.
// Whoever inserts or removes pictures rebuilds the index before the next
// lookup (a lookup after insertions only, or after one removal, is still
// exact); on the live list they also set pictureListChanged.
// Main thread only.
#pragma once
#include "engine/picture/picture_record.h"
#include <cstdint>
#include <vector>

struct Game_PictureList {
    std::vector<Game_ScreenPicture> pictures;
    int32_t indexedCount = 0;
    int32_t sampleNumbers[32] = {};
    int32_t cursor = 0;   // the last index found by the range effect, the copy and the interpreter

    Game_PictureList();
    Game_PictureList(const Game_PictureList& other);
    Game_PictureList(Game_PictureList&& other) noexcept;
    Game_PictureList& operator=(const Game_PictureList& other);       // CopyAssign
    Game_PictureList& operator=(Game_PictureList&& other) noexcept;   // MoveAssign

    // Destroys every picture, resets the index (the cursor stays); with
    // releaseImages (the live list only) also deletes the pictures'
    // filtered copies and empties the picture image cache.
    void Clear(bool releaseImages);
    // The index of the first picture whose number is not below n (the list
    // size when none); stored through `out` as well.
    int FindIndex(int n, int* out = nullptr) const;
    void RebuildIndex();

    // Once per frame: every picture one frame on, finished erasures
    // removed, unused images released, the draw order rebuilt when needed.
    void Update();

    // The section of save data (count and records) at the save cursor. The
    // writer refuses (false, nothing written) a list that its 16-bit count
    // cannot hold. The reader reads the count itself.
    bool WriteToSaveData() const;
    bool ReadFromSaveData(bool loadImages);
    // The records after a count that the caller has read.
    bool ReadRecordsFromSaveData(int count, bool loadImages);
};

extern Game_PictureList g_PictureList;

// Module state beside the live list.
extern uint8_t pictureListChanged;   // pictures inserted or removed, or a draw-order key set
extern uint8_t drawOrderKeyed;       // some picture has a non-zero draw-order key
extern std::vector<Game_ScreenPicture*> drawOrderList;

// The text "\pic[n]" inserts: a string picture's prepared text, another
// picture's source name; false when the live list has no picture n.
bool LookUpPictureCodeText(int number, std::string* text);
