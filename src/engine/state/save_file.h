// Save files: the file image (a 20-byte header with three key bytes, a
// check value and the text-encoding mark; the body as one LZ4 block after
// two lengths, scrambled by the data protection), the body's sections in
// their fixed order, the slot file names, the atomic write and the renames
// that take a bad file out of the way (".broken" for damaged files,
// ".anotherGame" for another game's file or a newer revision). A header
// version above 2 keeps its name and ends the game.
// The sections of the map state and the player are those records' own
// (engine/map); records written without them are read without them. The
// pictures' section is the picture list's own.
// Bad input: every length and count of a file is checked against the bytes
// it holds; the unpacked body is limited to kMaxSaveBodyBytes, and what the
// records are sized to from the file's counts to kMaxSaveRecordBytes
// besides (save_data_stream.h). A load reads
// into scratch records and commits only a whole, verified file, so a bad
// file never changes the records it was to be read into.
// Main thread only (one global stream).
#pragma once
#include "data/file_replace.h"
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct Game_SystemState;
struct Game_VariableStore;
struct Game_DataBase;
struct SaveDataStream;
struct Game_PictureList;
class Game_MapState;
class Game_Player;

constexpr int16_t kSaveFormatRevision = 146;
// The largest body the writer writes and the reader unpacks: one limit,
// so that every save written can be read back.
constexpr uint32_t kMaxSaveBodyBytes = 128u << 20;
// The largest file: such a body's LZ4 block at its worst behind the header.
constexpr uint32_t kMaxSaveFileBytes = 28 + kMaxSaveBodyBytes + kMaxSaveBodyBytes / 255 + 16;
constexpr uint32_t kSaveBodyStart = 28;
constexpr int kSaveTrailingTolerance = 200;

// The key-replay block of a save.
struct KeyReplayBlock {
    bool present = false;                          // marker 1 was read
    std::vector<std::pair<uint8_t, int32_t>> entries;
};

// The map state and the player of a save. A save written without them
// (world null) holds neither section, and is read back the same way.
struct SaveWorld {
    Game_MapState* map = nullptr;
    Game_Player* player = nullptr;
};

// One save's records. The writer and ParseSaveFileImage need the system
// state, the variable store and the database; LoadSaveFileInto reads every
// section and commits those whose records are given. Without a picture
// list the writer writes no pictures and the reader reads them into a
// scratch list.
struct SaveRecords {
    Game_SystemState* system = nullptr;
    Game_VariableStore* variables = nullptr;
    Game_DataBase* changeableDb = nullptr;
    KeyReplayBlock* keyReplay = nullptr;
    SaveWorld* world = nullptr;
    Game_PictureList* pictures = nullptr;
};

// Writes the key-replay block (its marker and entries) at the cursor for
// records whose own replay is absent (not read from a file, not set by a
// save). The replay lives with the input in the shell, which installs its
// writer at start-up; without one such a save carries marker 0 (no
// replay). Returns the writer it replaces.
using KeyReplayWriter = void (*)(SaveDataStream& cursor);
KeyReplayWriter SetKeyReplayWriter(KeyReplayWriter writer);

// The two-byte text tags of revisions below 125 into the current form;
// the program's assembly installs the message text's conversion (the
// default keeps the text as it stands).
using OldTextTagConverter = std::string (*)(const std::string&);
OldTextTagConverter SetOldSaveTextTagConverter(OldTextTagConverter converter);
std::string ConvertOldSaveTextTags(const std::string& text);

// The 16-bit check value of bytes 20 to `end` (exclusive) of `image`.
uint16_t ComputeSaveCheckValue(const uint8_t* image, uint32_t end, uint8_t parameter);

// The whole file image of `records` for a game titled `title`. False only
// when the body would not fit the format (a title of 32767 bytes or more,
// 32768 pictures or more, a body above kMaxSaveBodyBytes). `seed` drives
// the key bytes and fillers.
bool BuildSaveFileImage(const SaveRecords& records, const std::string& title, uint32_t seed,
                        std::vector<uint8_t>& out);

enum class SaveReadResult {
    kLoaded,
    kFailed,         // cut short in the header, markers, title or lengths: no rename
    kDamaged,        // rename to ".broken"
    kTooNew,         // header version above 2: no rename; the game ends
    kForeignGame,    // rename to ".anotherGame"
    kNewerRevision,  // rename to ".anotherGame"
    kNoMemory,       // the memory for the read could not be had: no rename, reported
};

struct SaveReadInfo {
    std::string fileTitle;
    int headerVersion = -1;
    int32_t seed = 0;      // the variable store's saved random seed
    bool unreadable = false;   // the file could not be read (absent, or held by another program)
};

// Parses a file image into `into` (records the caller owns; on any result
// but kLoaded they may hold part of the file, so callers pass scratch
// records). `live` loads the saved map into the map state, makes the
// system state apply its effects and the pictures load their images;
// `requireDatabase` reports a changeable-database section without types.
SaveReadResult ParseSaveFileImage(std::vector<uint8_t> image, const std::string& title,
                                  const SaveRecords& into, bool live, bool requireDatabase,
                                  SaveReadInfo& info);

// Slot file names: slot above 0 "<prefix>NN.sav" below the game folder;
// slot 0 the prefix itself ("<<MYGAMES>>" resolved; a path holding ":\"
// stands alone). Empty for a negative slot or a name of 260 bytes or more.
std::string ComposeSavePath(int slot, const std::string& prefix, const std::string& gameFolder,
                            const std::string& title);
// The cache key: ASCII A-Z lower-cased and backslashes turned to slashes,
// so that every spelling of one file's name finds the same snapshot.
std::string SaveCacheKey(const std::string& path);

// File access behind the writer and the renames; tests replace parts. The
// write members are those of the library's whole-file writer
// (data/file_replace.h): setting them here sets them there, for every file
// the game writes whole.
struct SaveFileIo {
    void* (*createFile)(const std::string& pathUtf8);            // null on failure
    bool (*writeBytes)(void* file, const uint8_t* data, uint32_t count);
    bool (*closeFile)(void* file);                                // flushes; false on failure
    bool (*replaceFile)(const std::string& fromUtf8, const std::string& toUtf8);
    bool (*removeFile)(const std::string& pathUtf8);
    int (*renameFile)(const std::string& fromUtf8, const std::string& toUtf8);   // 0 ok, 1 taken, 2 failed
    int64_t (*freeBytes)(const std::string& pathUtf8);             // -1 unknown
    bool (*readFile)(const std::string& pathUtf8, std::vector<uint8_t>& out);
};
SaveFileIo SetSaveFileIo(const SaveFileIo& io);
const SaveFileIo& DefaultSaveFileIo();
const SaveFileIo& CurrentSaveFileIo();

using SaveWriteResult = DuZiz::FileWriteResult;

// Writes `image` through the library's whole-file writer: a temporary file
// beside `path` takes its place in one step; on any failure the temporary
// file is removed and an existing file at `path` is untouched.
SaveWriteResult WriteSaveFileAtomically(const std::string& path, const std::vector<uint8_t>& image);

// Renames `path` to path + suffix, appending "x" while the name is taken,
// at most 100 names; returns the new name (empty when no rename worked).
std::string RenameSaveFileAside(const std::string& path, const std::string& suffix);

// The images of `list`'s pictures become release candidates: the picture
// update frees, at the end of the frame, those that no live picture shows.
// A load replaces the live pictures this way, as the pictures it read hold
// images of the same cache.
void ReleasePictureImagesLater(const Game_PictureList& list);

// Deletes the graphs that a live read made for records that will not be
// used (a refused file, or replaced live records): the system state's
// screen-effect graph and the pictures' filtered images. The shared images
// of the picture cache are left to ReleasePictureImagesLater.
void ReleaseGraphsOfRecords(Game_SystemState& system, Game_PictureList& pictures);

// Reads the file at `path` into `into` through scratch records and commits
// them only when the whole file was read and verified; a damaged, foreign
// or newer-revision file is renamed and reported, a file of a newer header
// version reported and the game ended. Missing files give kFailed
// without a report. With `live` the global variable store is a fresh one
// while the file is read (the saved map's events choose their pages by
// it), and the running game's again afterwards. `prepare`, when given,
// runs on the whole, verified records before they are put in place; when
// it runs short of memory (std::bad_alloc) the file is refused as one the
// read could not get the memory for, and everything the read did is undone.
SaveReadResult LoadSaveFileInto(const std::string& path, const std::string& title, const SaveRecords& into,
                                bool live, bool requireDatabase, SaveReadInfo& info,
                                const std::function<void(const SaveRecords& read)>& prepare = {});
