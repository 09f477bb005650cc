// The save-data sections of the variable store and the system state.
// Every count read from a file is checked against the bytes left before
// anything is sized from it, so a damaged section fails without a large
// allocation.
#include "data/common_event_file.h"
#include "data/game_dat.h"
#include "data/text_encoding.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/engine_random.h"
#include "engine/state/game_database.h"
#include "engine/state/game_system_state.h"
#include "engine/state/game_variable_store.h"
#include "engine/state/save_data_stream.h"
#include "engine/state/save_file.h"
#include "engine/state/state_links.h"
#include <cstring>

namespace {

// The section code and these helpers work on the one global stream, so the position, failure flag
// and revision that one step leaves are what the next step sees.
SaveDataStream& C() { return g_SaveDataStream; }

// Marks the stream as failed and returns false, so a check can do both in one return. The flag
// stays set, and a later Room call refuses because of it.
bool Fail() {
    C().readFailed = true;
    return false;
}

// Room for `count` items of at least `bytesEach` bytes; otherwise the data
// ends early. `memoryEach`: what one item takes in the records, charged to
// the read's sizing limit.
bool Room(int64_t count, uint32_t bytesEach, uint64_t memoryEach = 0) {
    // The order matters: a negative count has to be refused before the cast to uint64_t, which
    // would turn -1 into a huge count. A count of 3 with bytesEach 4 needs 12 bytes still unread.
    SaveDataStream& c = C();
    if (c.readFailed || count < 0 || c.position > c.size || !c.HasRoomFor(uint64_t(count), bytesEach))
        return Fail();
    // Callers leave memoryEach at 0 where memory is bounded in another way: by a fixed cap, by a
    // one-byte count, or because four file bytes become four bytes in memory.
    return c.Sizes(uint64_t(count), memoryEach);
}

// A text of the file as the game uses it: UTF-8 with the current tags.
// The old tags come first: their code byte stands where a current tag has
// its length, and the code-page conversion keeps that many bytes after it
// as they are.
std::string FileText(std::string raw, bool oldTags) {
    if (oldTags) raw = ConvertOldSaveTextTags(raw);
    if (!C().isUtf8) raw = CodedTextToUtf8(raw, LocaleNameOfCharacterSet(GameCharacterSet));
    return raw;
}

// Reads into a local string first, so `out` keeps its old text when the read fails.
bool ReadText(int lengthBytes, std::string& out, bool oldTags) {
    std::string raw;
    if (!C().ReadRawString(lengthBytes, raw)) return false;
    out = FileText(std::move(raw), oldTags);
    return true;
}

// The caller must have sized `out` for `count` values. One check covers the whole run (100 values
// need 400 bytes), which is why the results of the single reads are not looked at. A count of 0
// never touches `out`, so the data pointer of an empty vector will do.
bool ReadInt32Run(int32_t* out, uint32_t count) {
    if (!Room(count, 4)) return false;
    for (uint32_t i = 0; i < count; ++i) C().ReadInt32(out[i]);
    return true;
}

// Writes the values alone. The caller puts the count in front, as one byte or four, in the width
// the reader expects at that place.
void WriteInt32Run(const int32_t* values, size_t count) {
    for (size_t i = 0; i < count; ++i) C().WriteInt32(values[i]);
}

} // namespace

// ---- Variable store --------------------------------------------------------

bool Game_VariableStore::WriteToSaveData() {
    // The order and widths here are the file layout, and ReadFromSaveData must walk through them
    // in the same sequence. Texts get four-byte lengths, which the reader expects from revision
    // 111 on.
    SaveDataStream& c = C();
    // The value got with mode 1 is what the read hands back to GetRandom with mode 2 as the seed.
    c.WriteInt32(int32_t(GetRandom(1)));
    c.WriteInt32(int32_t(mapSelfVariables.size()));
    for (const auto& map : mapSelfVariables) {
        c.WriteInt32(int32_t(map.size()));
        for (const auto& event : map) {
            // The count is one byte, so the run below is masked the same way to keep count and
            // data in step: 300 values would give the count 44 and 44 values. At most 255 values
            // can be stored.
            c.WriteByte(uint8_t(event.size()));
            WriteInt32Run(event.data(), event.size() & 0xFF);
        }
    }
    // The reader refuses more than 9999 blocks.
    c.WriteInt32(int32_t(variableBlocks.size()));
    for (const auto& block : variableBlocks) {
        c.WriteInt32(int32_t(block.size()));
        WriteInt32Run(block.data(), block.size());
    }
    c.WriteInt32(int32_t(stringVariables.size()));
    for (const auto& text : stringVariables) c.WriteString(4, text);
    // Both common-event tables are written with all their rows, including rows beyond the common
    // events now loaded. The reader accepts at most 10000 rows in each.
    c.WriteInt32(int32_t(commonSelfNumbers.size()));
    for (const auto& slots : commonSelfNumbers) {
        c.WriteByte(uint8_t(slots.size()));
        WriteInt32Run(slots.data(), slots.size() & 0xFF);
    }
    c.WriteInt32(int32_t(commonSelfStrings.size()));
    for (const auto& texts : commonSelfStrings) {
        c.WriteByte(uint8_t(texts.size()));
        for (size_t i = 0; i < (texts.size() & 0xFF); ++i) c.WriteString(4, texts[i]);
    }
    return true;
}

// Fills the store in place, section by section. A false return leaves the sections read so far
// overwritten and the rest as they were, so the store is then a mix of two states.
bool Game_VariableStore::ReadFromSaveData(bool restoreSeed, int32_t* seedOut) {
    SaveDataStream& c = C();
    // Two changes of format meet here: revision 110 has two-byte lengths and old tags, 111 to 124
    // four-byte lengths and old tags, and 125 onwards four-byte lengths and current tags.
    const int lengthBytes = c.formatRevision >= 111 ? 4 : 2;
    const bool oldTags = c.formatRevision < 125;
    // Current UTF-8 texts go straight into their entry, reusing its storage.
    const bool plain = c.isUtf8 && !oldTags;
    auto readString = [&](std::string& out) {
        return plain ? c.ReadRawString(lengthBytes, out) : ReadText(lengthBytes, out, oldTags);
    };

    int32_t seed = 0;
    if (!c.ReadInt32(seed)) return false;
    // The seed is handed out even when it is not restored; a null seedOut means the caller does
    // not want it.
    if (seedOut) *seedOut = seed;
    // This reseeds the running generator at once; a failure further down does not undo it.
    if (restoreSeed) GetRandom(2, uint32_t(seed));

    int32_t maps = 0;
    if (!c.ReadInt32(maps)) return false;
    if (maps < 0) return false;
    // A map takes at least the four bytes of its event count, while in memory even an empty one
    // costs a whole vector. Both limits are checked before the resize.
    if (!Room(maps, 4, sizeof(mapSelfVariables[0]))) return false;
    mapSelfVariables.resize(size_t(maps));
    for (auto& map : mapSelfVariables) {
        int32_t events = 0;
        if (!c.ReadInt32(events)) return false;
        if (events < 0) return false;
        // An event without variables is a single count byte in the file, so one byte is the least
        // that each can take.
        if (!Room(events, 1, sizeof(map[0]))) return false;
        map.resize(size_t(events));
        for (auto& event : map) {
            uint8_t n = 0;
            if (!c.ReadByte(n)) return false;
            if (!Room(n, 4, 4)) return false;
            event.resize(n);
            if (!ReadInt32Run(event.data(), n)) return false;
        }
    }

    int32_t blocks = 0;
    if (!c.ReadInt32(blocks)) return false;
    // The unsigned comparison refuses negative counts too: -1 becomes 4294967295, which is above
    // 9999.
    if (uint32_t(blocks) > 9999) return false;
    if (!Room(blocks, 4, sizeof(variableBlocks[0]))) return false;
    variableBlocks.resize(size_t(blocks));
    for (auto& block : variableBlocks) {
        int32_t count = 0;
        if (!c.ReadInt32(count)) return false;
        if (count < 0) return false;
        if (!Room(count, 4, 4)) return false;
        // A block only grows here. If it holds 1000 numbers and the file has 800, it keeps its
        // length, and entries 800 to 999 are zeroed after the read so that no old values survive.
        if (block.size() < size_t(count)) block.resize(size_t(count));
        if (!ReadInt32Run(block.data(), uint32_t(count))) return false;
        std::fill(block.begin() + count, block.end(), 0);
    }

    int32_t strings = 0;
    if (!c.ReadInt32(strings)) return false;
    if (strings < 0) return false;
    if (!Room(strings, uint32_t(lengthBytes), sizeof(std::string))) return false;
    // Same rule as for the number blocks: the list never gets shorter, and texts past the file's
    // count are emptied below.
    if (stringVariables.size() < size_t(strings)) stringVariables.resize(size_t(strings));
    for (int32_t i = 0; i < strings; ++i)
        if (!readString(stringVariables[size_t(i)])) return false;
    for (size_t i = size_t(strings); i < stringVariables.size(); ++i) stringVariables[i].clear();

    // The tables must have a row for each common event now loaded, even if the save was written
    // when there were fewer.
    const size_t loaded = CommonEventList.size();
    int32_t commons = 0;
    if (!c.ReadInt32(commons)) return false;
    if (commons < 0 || commons > 10000) return false;
    if (!Room(commons, 1)) return false;
    // With 40 rows in the file and 50 events loaded, rows 40 to 49 get 100 zeros each. With 60
    // rows in the file, all 60 are kept.
    if (size_t(commons) < loaded) {
        commonSelfNumbers.resize(loaded);
        for (size_t i = size_t(commons); i < loaded; ++i) commonSelfNumbers[i].assign(100, 0);
    } else {
        commonSelfNumbers.resize(size_t(commons));
    }
    for (int32_t i = 0; i < commons; ++i) {
        uint8_t n = 0;
        if (!c.ReadByte(n)) return false;
        auto& slots = commonSelfNumbers[size_t(i)];
        // The row takes the length given in the file. A one-byte count allows at most 255 numbers,
        // so sizing before the check in ReadInt32Run costs little.
        slots.resize(n);
        if (!ReadInt32Run(slots.data(), n)) return false;
    }

    int32_t commonTexts = 0;
    if (!c.ReadInt32(commonTexts)) return false;
    if (commonTexts < 0 || commonTexts > 10000) return false;
    if (!Room(commonTexts, 1)) return false;
    // Filled up like the number table, but a row missing from the file gets five empty texts.
    if (size_t(commonTexts) < loaded) {
        commonSelfStrings.resize(loaded);
        for (size_t i = size_t(commonTexts); i < loaded; ++i) commonSelfStrings[i].assign(5, {});
    } else {
        commonSelfStrings.resize(size_t(commonTexts));
    }
    for (int32_t i = 0; i < commonTexts; ++i) {
        uint8_t n = 0;
        if (!c.ReadByte(n)) return false;
        // Even an empty text takes its length field, so `n` texts need at least `n` times two or
        // four bytes, depending on the revision.
        if (!Room(n, uint32_t(lengthBytes))) return false;
        auto& texts = commonSelfStrings[size_t(i)];
        texts.resize(n);
        for (auto& text : texts)
            if (!readString(text)) return false;
    }
    return true;
}

// ---- System state ----------------------------------------------------------

namespace {

// A saved sound number: the last ten rows of the type hold sounds played
// by file name, whose numbers mean nothing after a load.
int32_t SavedSoundNumber(int32_t number, int32_t type) {
    // A database without this type gives -1 rows, which puts the limit below at -11, so that any
    // number from 0 up is saved as -3.
    const int32_t rows = int32_t(g_SystemDataBase.types.size()) < type + 1
                             ? -1
                             : g_SystemDataBase.GetDataCount(type);
    // With 30 rows the limit is 20: number 19 is saved as it is, 20 and above become -3. With
    // fewer than ten rows the limit is negative, and no row number is kept.
    return number >= rows - 10 ? -3 : number;
}

// Four-byte count, then texts with four-byte lengths; ReadStringList relies on exactly these
// widths.
void WriteStringList(const std::vector<std::string>& list) {
    C().WriteInt32(int32_t(list.size()));
    for (const auto& text : list) C().WriteString(4, text);
}

// A list count below 0 reads nothing; a shorter list grows to the count.
bool ReadStringList(std::vector<std::string>& list) {
    // Entries past the count keep what they held, and a count of 0 leaves the whole list alone, so
    // the result depends on the list's content before the read.
    int32_t n = 0;
    if (!C().ReadInt32(n)) return false;
    if (n <= 0) return true;
    if (!Room(n, 4, sizeof(std::string))) return false;
    if (list.size() < size_t(n)) list.resize(size_t(n));
    for (int32_t i = 0; i < n; ++i)
        if (!ReadText(4, list[size_t(i)], false)) return false;
    return true;
}

// Reads one value of type T into `field`, leaving it alone on failure.
template <class T>
bool Get(T& field) {
    return ReadSaveValue(C(), field);
}

// The width in the file follows from the type of the argument: one, two or four bytes. Changing
// the declared type of a saved field therefore changes the file layout. A float passed directly
// would lose its fraction.
template <class T>
void Put(T value) {
    if constexpr (sizeof(T) == 1) C().WriteByte(uint8_t(value));
    else if constexpr (sizeof(T) == 2) C().WriteInt16(int16_t(value));
    else C().WriteInt32(int32_t(value));
}

// Reads the fields in argument order and stops at the first failure; fields before it already hold
// new values. For a single argument the compiler prefers the overload above, being the more
// specialised one, and that ends the recursion.
template <class T, class... Rest>
bool Get(T& first, Rest&... rest) {
    if (!Get(first)) return false;
    if constexpr (sizeof...(rest) > 0) return Get(rest...);
    return true;
}

// Writes the values in argument order, so reordering the arguments of a call changes the file.
template <class T, class... Rest>
void Put(T first, Rest... rest) {
    Put(first);
    if constexpr (sizeof...(rest) > 0) Put(rest...);
}

// The twelve effect places of items 41 and 42 in their file order.
void EffectTargets(Game_SystemStateData& s, int32_t* out[12]) {
    // Collects pointers into `s`, so that the writer and the reader go through one table and their
    // order cannot drift apart. Layer 1 fills out[0] to out[5], layer 2 out[6] to out[11].
    ScreenEffectLayer* layers[2] = {&s.effectLayer1, &s.effectLayer2};
    for (int l = 0; l < 2; ++l) {
        int32_t** o = out + 6 * l;
        o[0] = &layers[l]->hsbTarget[0], o[1] = &layers[l]->hsbTarget[1], o[2] = &layers[l]->hsbTarget[2];
        o[3] = &layers[l]->blurTarget, o[4] = &layers[l]->hsbFramesLeft, o[5] = &layers[l]->blurFramesLeft;
    }
}
// Same layout as EffectTargets, with start values and total frames. Callers reuse one array for
// both, so they must be done with the targets before calling this.
void EffectStarts(Game_SystemStateData& s, int32_t* out[12]) {
    ScreenEffectLayer* layers[2] = {&s.effectLayer1, &s.effectLayer2};
    for (int l = 0; l < 2; ++l) {
        int32_t** o = out + 6 * l;
        o[0] = &layers[l]->hsbStart[0], o[1] = &layers[l]->hsbStart[1], o[2] = &layers[l]->hsbStart[2];
        o[3] = &layers[l]->blurStart, o[4] = &layers[l]->hsbFramesTotal, o[5] = &layers[l]->blurFramesTotal;
    }
}

} // namespace

// Writes the complete newest layout without conditions, while the reader skips items by revision.
// A new item therefore needs a revision check at the same place in ReadFromSaveData, or older
// files would be read out of step.
bool Game_SystemState::WriteToSaveData() {
    SaveDataStream& c = C();
    Put(spareByte1, spareByte2, playSeconds, spareInt);
    Put(SavedSoundNumber(bgmNumber, 1), SavedSoundNumber(bgsNumber, 2));
    // The bits are copied because Put converts to an integer: a factor of 1.5 would be stored as
    // 1.
    int32_t speedBits;
    std::memcpy(&speedBits, &speedFactor, 4);
    Put(speedBits, frameSkipMode);
    Put(freeValue, messageWindowX, messageWindowY, choiceWindowX, choiceWindowY, choiceDecideSe,
        choiceCursorSe, choiceCancelSe, nextChoiceCursor);
    for (int16_t v : toneCurrent) Put(v);
    for (int16_t v : toneTarget) Put(v);
    for (int16_t v : toneStart) Put(v);
    Put(toneFramesLeft, toneFramesTotal);
    for (int16_t v : flashColor) Put(v);
    Put(flashFramesLeft, flashFramesTotal);
    Put(messageFontSize, panoramaNumber, panoramaSpeedX, panoramaSpeedY, fogNumber, fogSpeedX, fogSpeedY,
        fogBlendMode, fogOpacity);
    Put(movementDuringEvents, playerShadow, keyRepeatDelay, keyRepeatInterval);
    Put(messageCenterX, messageBoxHeight, textInputX, textInputY);
    Put(messageSpeed, stringPictureSpeed, messageWindowOption, choiceOption);
    Put(scrollLock);
    Put(taggedTextOption, messageInputMode);
    Put(transitionSettingNumber, transitionSettingDuration, transitionSettingHold);
    WriteStringList(partyGraphicNames);
    c.WriteInt32(int32_t(followerShadows.size()));
    WriteInt32Run(followerShadows.data(), followerShadows.size());
    Put(choiceDrawMode, panoramaParallax, fogParallax, keyInputSetting1, keyInputSetting2);
    // Pairs the two halves of the array, giving the file order 0, 3, 1, 4, 2, 5.
    for (int slot = 0; slot < 3; ++slot) Put(keyConfig[slot], keyConfig[3 + slot]);
    Put(followerSpacing);
    // This text and the file names below have two-byte lengths, unlike the window title and the
    // string lists with four. The reader has to use the same width for each.
    c.WriteString(2, messageString1);
    c.WriteString(2, messageString2);
    Put(taggedTextCounter);
    Put(bgmMasterVolume, bgsMasterVolume, seMasterVolume);
    c.WriteString(2, currentBgmFile);
    Put(bgmVolume, bgmValue2, bgmValue3);
    c.WriteString(2, currentBgsFile);
    Put(bgsVolume, bgsValue2, bgsValue3);
    c.WriteString(2, panoramaFile);
    c.WriteString(2, fogFile);
    Put(mouseCursorVisible);
    Put(followersInFormation);
    // The file order is 1, 3, 2, and the reader follows it.
    c.WriteString(2, spareString1);
    c.WriteString(2, spareString3);
    c.WriteString(2, spareString2);
    // Written in one go, but the reader takes these items under separate revision checks from 121
    // to 131, so their order must stay.
    Put(spriteDrawOption, fontQuality, routesWhileMoving, textSpacing, tileMode, pictureOption,
        textRenderLevel, smoothDrawing, saveWithoutTileLayers);
    Put(diagonalSpeedX, diagonalSpeedY, cameraOffsetX, cameraOffsetY);
    Put(inputSwitch1, inputSwitch2);
    Put(tileRangeMode, effectsActive, hsbMode1, hsbMode2);
    int32_t* places[12];
    EffectTargets(*this, places);
    for (int32_t* p : places) Put(*p);
    EffectStarts(*this, places);
    for (int32_t* p : places) Put(*p);
    Put(mapMaskSetting, choiceMarginX, choiceMarginY, messageLanguage);
    c.WriteString(4, windowTitle);
    WriteStringList(fontNames);
    // A raw block without a count in front: kInputFlagsCopySize is itself part of the format.
    c.WriteBytes(inputFlagsCopy, kInputFlagsCopySize);
    Put(padTypeMapping);
    c.WriteInt32(int32_t(partyOverlayLists.size()));
    for (const auto& list : partyOverlayLists) WriteStringList(list);
    return true;
}

// The revision checks rise in file order, so an older file simply ends earlier: revision 127 is
// read up to textSpacing and then succeeds. Fields the file lacks keep their values from before
// the call, so the caller decides what they start from. With applyEffects false, the mouse cursor,
// effect graph and global message language are left alone.
bool Game_SystemState::ReadFromSaveData(bool applyEffects) {
    SaveDataStream& c = C();
    const int rev = c.formatRevision;
    const bool oldTags = rev < 125;
    int32_t skipped = 0;
    if (!Get(spareByte1, spareByte2, playSeconds, spareInt, bgmNumber, bgsNumber)) return false;
    // The values are read only to move past them; speedFactor and frameSkipMode keep their current
    // values.
    if (!Get(skipped, skipped)) return false;   // speed factor and frame-skip mode
    if (!Get(freeValue, messageWindowX, messageWindowY, choiceWindowX, choiceWindowY, choiceDecideSe,
             choiceCursorSe, choiceCancelSe, nextChoiceCursor))
        return false;
    for (int16_t& v : toneCurrent) if (!Get(v)) return false;
    for (int16_t& v : toneTarget) if (!Get(v)) return false;
    for (int16_t& v : toneStart) if (!Get(v)) return false;
    if (!Get(toneFramesLeft, toneFramesTotal)) return false;
    for (int16_t& v : flashColor) if (!Get(v)) return false;
    if (!Get(flashFramesLeft, flashFramesTotal)) return false;
    if (!Get(messageFontSize, panoramaNumber, panoramaSpeedX, panoramaSpeedY, fogNumber, fogSpeedX, fogSpeedY,
             fogBlendMode, fogOpacity))
        return false;
    if (!Get(movementDuringEvents, playerShadow, keyRepeatDelay, keyRepeatInterval)) return false;
    if (!Get(messageCenterX, messageBoxHeight, textInputX, textInputY)) return false;
    if (!Get(messageSpeed, stringPictureSpeed, messageWindowOption, choiceOption)) return false;
    // Files up to revision 96 have one more 32-bit value here. Without this step scrollLock and
    // all that follows would be read from the wrong place.
    if (rev <= 96 && !Get(skipped)) return false;
    if (!Get(scrollLock)) return false;
    if (rev >= 98 && !Get(taggedTextOption, messageInputMode)) return false;
    if (rev >= 100) {
        if (!Get(transitionSettingNumber, transitionSettingDuration, transitionSettingHold)) return false;
        if (!ReadStringList(partyGraphicNames)) return false;
        int32_t n = 0;
        if (!c.ReadInt32(n)) return false;
        // A count of 0 or less leaves the list untouched; a longer list keeps its entries past the
        // count.
        if (n > 0) {
            if (!Room(n, 4)) return false;
            if (followerShadows.size() < size_t(n)) followerShadows.resize(size_t(n), 0);
            if (!ReadInt32Run(followerShadows.data(), uint32_t(n))) return false;
        }
        if (!Get(choiceDrawMode, panoramaParallax, fogParallax, keyInputSetting1, keyInputSetting2))
            return false;
    }
    if (rev >= 101)   // per slot (confirm, cancel, sub) its key, then its pad bit
        for (int slot = 0; slot < 3; ++slot)
            if (!Get(keyConfig[slot], keyConfig[3 + slot])) return false;
    if (rev >= 102 && !Get(followerSpacing)) return false;
    if (rev >= 103 && !(ReadText(2, messageString1, false) && ReadText(2, messageString2, false))) return false;
    if (rev >= 104 && !Get(taggedTextCounter)) return false;
    if (rev >= 106 && !Get(bgmMasterVolume, bgsMasterVolume, seMasterVolume)) return false;
    if (rev >= 108) {
        if (!ReadText(2, currentBgmFile, false) || !Get(bgmVolume, bgmValue2, bgmValue3)) return false;
        if (!ReadText(2, currentBgsFile, false) || !Get(bgsVolume, bgsValue2, bgsValue3)) return false;
    }
    if (rev >= 109) {
        if (!ReadText(2, panoramaFile, oldTags) || !ReadText(2, fogFile, oldTags)) return false;
        if (!Get(mouseCursorVisible)) return false;
        // Takes effect at once, before the rest of the section is read, and is not taken back if a
        // later item fails. The link may be null.
        if (applyEffects && g_StateLinks.setMouseCursorVisible) g_StateLinks.setMouseCursorVisible(mouseCursorVisible);
    }
    if (rev >= 110 && !Get(followersInFormation)) return false;
    if (rev >= 119 && !(ReadText(2, spareString1, oldTags) && ReadText(2, spareString3, oldTags) &&
                        ReadText(2, spareString2, oldTags)))
        return false;
    if (rev >= 121 && !Get(spriteDrawOption)) return false;
    if (rev >= 122 && !Get(fontQuality)) return false;
    if (rev >= 124 && !Get(routesWhileMoving)) return false;
    if (rev >= 126 && !Get(textSpacing)) return false;
    if (rev >= 128 && !Get(tileMode)) return false;
    if (rev >= 129 && !Get(pictureOption, textRenderLevel)) return false;
    if (rev >= 130 && !Get(smoothDrawing)) return false;
    if (rev >= 131 && !Get(saveWithoutTileLayers)) return false;
    if (rev >= 132 && !Get(diagonalSpeedX, diagonalSpeedY, cameraOffsetX, cameraOffsetY)) return false;
    if (rev >= 134 && !Get(inputSwitch1)) return false;
    if (rev >= 136 && !Get(inputSwitch2)) return false;
    if (rev >= 137) {
        if (!Get(tileRangeMode, effectsActive, hsbMode1, hsbMode2)) return false;
        // All twelve targets come before the first start value, as in the writer, so the array can
        // be filled a second time.
        int32_t* places[12];
        EffectTargets(*this, places);
        for (int32_t* p : places) if (!Get(*p)) return false;
        EffectStarts(*this, places);
        for (int32_t* p : places) if (!Get(*p)) return false;
        // Only an effectGraph of -1 leads to the call, so a graph that is already there is kept.
        if (applyEffects && effectsActive && effectGraph == -1) EnsureEffectGraph();
    }
    if (rev >= 138) {
        if (!Get(mapMaskSetting, choiceMarginX, choiceMarginY, messageLanguage)) return false;
        // -1 leaves the global language as it is. Otherwise it is reduced to 0 or 1: 2 gives 1,
        // and 0 or -2 gives 0.
        if (applyEffects && messageLanguage != -1) MessageLanguage = messageLanguage > 0 ? 1 : 0;
        if (!ReadText(4, windowTitle, false)) return false;
        if (!ReadStringList(fontNames)) return false;
    }
    if (rev >= 141 && !c.ReadBytes(inputFlagsCopy, kInputFlagsCopySize)) return false;
    if (rev >= 142 && !Get(padTypeMapping)) return false;
    if (rev >= 146) {
        int32_t n = 0;
        if (!c.ReadInt32(n)) return false;
        if (n > 0) {
            // An empty inner list is four bytes in the file but a whole vector in memory, hence
            // the separate memory charge.
            if (!Room(n, 4, sizeof(std::vector<std::string>))) return false;
            if (partyOverlayLists.size() < size_t(n)) partyOverlayLists.resize(size_t(n));
            for (int32_t i = 0; i < n; ++i) {
                auto& list = partyOverlayLists[size_t(i)];
                int32_t m = 0;
                if (!c.ReadInt32(m)) return false;
                // A negative inner count is taken as an empty list and does not fail the read.
                if (m < 0) m = 0;
                if (!Room(m, 4, sizeof(std::string))) return false;
                // Unlike in ReadStringList, the inner list takes exactly the file's length, so old
                // entries past it are dropped. Outer lists past `n` stay as they were.
                list.resize(size_t(m));
                for (auto& text : list)
                    if (!ReadText(4, text, false)) return false;
            }
        }
    }
    return true;
}
