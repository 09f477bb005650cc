// The pictures' section of save data: the count, then one record per
// picture (version 146 written; every older layout read), and what the
// reader does afterwards (images rebuilt for the live list, pictures that
// cannot be shown again erased, erased pictures removed).
// Save data is untrusted: every field is checked against the bytes left;
// a text length, a filter count or an entry length that the data cannot
// hold, a negative count, picture numbers out of order or twice, and a
// running countdown whose length is 0 mark the data as damaged (the
// cursor's error flag), which makes the save loader refuse the file. The
// writer refuses a list or a text that its 16-bit fields cannot hold.
#include "data/game_dat.h"
#include "data/text_encoding.h"
#include "engine/picture/picture_commands.h"
#include "engine/picture/picture_graphics.h"
#include "engine/picture/picture_image_cache.h"
#include "engine/picture/picture_list.h"
#include "engine/picture/text_codes.h"
#include "engine/state/game_system_state.h"
#include "engine/state/save_data_stream.h"
#include <algorithm>
#include <cmath>

namespace {

SaveDataStream& C() { return g_SaveDataStream; }

const std::string& RecordText(const Game_ScreenPicture& p) { return p.isString ? p.textState.SourceText : p.sourceName; }

// Reads into `field` only when the whole value lies inside the data.
template <class T>
bool Get(T& field) {
    return ReadSaveValue(C(), field);
}
template <class T, class... Rest>
bool Get(T& first, Rest&... rest) {
    if (!Get(first)) return false;
    if constexpr (sizeof...(rest) > 0) return Get(rest...);
    return true;
}
bool GetDouble(double& field) {
    int32_t v;
    if (!C().ReadInt32(v)) return false;
    field = v;
    return true;
}
template <size_t N>
bool GetRun(int32_t (&values)[N], size_t from = 0) {
    for (size_t i = from; i < N; ++i)
        if (!Get(values[i])) return false;
    return true;
}

template <class T>
void Put(T value) {
    if constexpr (sizeof(T) == 1) C().WriteByte(uint8_t(value));
    else if constexpr (sizeof(T) == 2) C().WriteInt16(int16_t(value));
    else C().WriteInt32(int32_t(value));
}
template <class T, class... Rest>
void Put(T first, Rest... rest) {
    Put(first);
    if constexpr (sizeof...(rest) > 0) Put(rest...);
}

bool Damaged() {
    C().readFailed = true;
    return false;
}

// A countdown that runs without a length cannot have been written.
bool CountdownsConsistent(const Game_ScreenPicture& p) {
    const int32_t pairs[][2] = {{p.moveFramesLeft, p.moveFrames},           {p.tintFramesLeft, p.tintFrames},
                                {p.shiftFramesLeft, p.shiftFrames},         {p.scaleFramesLeft, p.scaleFrames},
                                {p.localShiftFramesLeft, p.localShiftFrames}, {p.extraZoomFramesLeft, p.extraZoomFrames},
                                {p.extraAngleFramesLeft, p.extraAngleFrames},
                                {p.extraOpacityFramesLeft, p.extraOpacityFrames}};
    for (const auto& pair : pairs)
        if (pair[0] > 0 && pair[1] == 0) return false;
    return true;
}

} // namespace

// ---- One record -----------------------------------------------------------

void Game_ScreenPicture::WriteToSaveData() const {
    const std::string& text = RecordText(*this);
    Put(number, erasing, erased, anchor, isString, isShape);
    Put(int16_t(text.size() + 1));
    C().WriteBytes(text.data(), uint32_t(text.size()));
    C().WriteByte(0);
    Put(TruncToInt(x), TruncToInt(y), divisionsX, divisionsY, pattern, opacity, blendMode, moveFramesLeft, moveFrames,
        TruncToInt(zoomX), TruncToInt(zoomY), angle);
    for (int32_t v : colorOffset) Put(v);
    for (int32_t v : colorOffsetFrom) Put(v);
    Put(tint, tintFrom, tintFramesLeft, tintFrames, shiftX, shiftY, shiftXFrom, shiftYFrom, shiftFramesLeft,
        shiftFrames, scaleCenterX, scaleCenterXFrom, scaleCenterY, scaleCenterYFrom, scaleFramesLeft, scaleFrames,
        scalePercent, scalePercentFrom);
    Put(followsMapScroll, tileFrameEdges, freeTransform);
    for (double v : cornerX) Put(TruncToInt(v));
    for (double v : cornerY) Put(TruncToInt(v));
    Put(blinkColor, blinkFrames, blinkCounter, blinkVariant);
    Put(pulseZoomX, pulseZoomY, pulseTimer, pulseFrames, pulsePause);
    Put(animFirst, animLast, animTimer, animStepFrames, animMode, animCurrent);
    Put(showOrigin[1], showOrigin[2], showOrigin[3]);
    Put(commandOrigin[1], commandOrigin[2], commandOrigin[3]);
    Put(shapeKind, shapeParam, shapeFilled);
    Put(localShiftX, localShiftXFrom, localShiftY, localShiftYFrom, localShiftFrames, localShiftFramesLeft);
    Put(extraZoomX, extraZoomXFrom, extraZoomY, extraZoomYFrom, extraZoomFrames, extraZoomFramesLeft);
    Put(extraAngle, extraAngleFrom, extraAngleFrames, extraAngleFramesLeft);
    Put(pixelSampling);
    Put(extraOpacity, extraOpacityFrom, extraOpacityFrames, extraOpacityFramesLeft);
    Put(movieSeek, moviePlaying, movieLoop, movieVolume, movieSpeed);
    Put(int32_t(filterOps.size()));
    for (const auto& op : filterOps) {
        Put(int32_t(op.size()));
        for (int32_t v : op) Put(v);
    }
    Put(maskMode, captureSource, cutEnabled, cutX, cutWidth, cutY, cutHeight);
    Put(drawOrderKey, lineWidth);
}

bool Game_ScreenPicture::ReadFromSaveData(bool loadImages) {
    SaveDataStream& c = C();
    const int rev = c.formatRevision;
    if (!Get(number, erasing, erased, anchor, isString, isShape)) return false;
    std::string text;
    if (!c.ReadRawString(2, text)) return false;
    // A string's old tags get their length byte before the code-page
    // conversion reads the tags by it.
    if (isString && rev < 125) text = ConvertOldTextTags(text);
    if (!c.isUtf8) text = CodedTextToUtf8(text, LocaleNameOfCharacterSet(GameCharacterSet));
    if (isString) textState.SourceText = text;
    else sourceName = imageName = text;   // the image it shows, let go when a show changes it
    if (!GetDouble(x) || !GetDouble(y) || !Get(divisionsX, divisionsY)) return false;
    // An image picture holds the cells a show made: at least one each way
    // and fewer than 10,000 in all, as the show commands allow. Others only
    // come from damaged data, and would cut the image into as many graphs.
    if (!isString && !isShape && !sourceName.empty() &&
        (divisionsX < 1 || divisionsY < 1 || int64_t(divisionsX) * divisionsY >= 10000))
        return Damaged();

    if (loadImages) {
        if (isString) {
            hidden = 0;
            textState.TypingSpeed = double(g_SystemState.stringPictureSpeed);
            textState.Restart();
            int w = 0, h = 0;
            MeasureTaggedText(textState, &w, &h);
            cellWidth = cellWidthFrom = w;
            cellHeight = cellHeightFrom = h;
        } else if (!sourceName.empty()) {
            if (isShape) {
                const int32_t w = divisionsX, h = divisionsY;
                if (sourceName[0] == '<') {
                    hidden = 0;
                } else {
                    LoadImage(3, 3, sourceName);
                    if (graphHandle != 0) hidden = 0;
                }
                divisionsX = w, divisionsY = h;
            } else {
                LoadImage(divisionsX, divisionsY, sourceName);
                if (graphHandle != 0) {
                    hidden = 0;
                    int w = 0, h = 0;
                    g_PictureGraphics.graphSize(graphHandle, &w, &h);
                    // Counts below 1 only come from damaged data.
                    cellWidthFrom = w / std::max(divisionsX, 1);
                    cellHeightFrom = h / std::max(divisionsY, 1);
                }
            }
        }
    }

    double zx = 0, zy = 0;
    if (!Get(pattern, opacity, blendMode, moveFramesLeft, moveFrames) || !GetDouble(zx) || !GetDouble(zy) ||
        !Get(angle) || !GetRun(colorOffset) || !GetRun(colorOffsetFrom))
        return false;
    zoomX = zx, zoomY = zy;
    if (rev >= 105 && !Get(tint, tintFrom, tintFramesLeft, tintFrames, shiftX, shiftY, shiftXFrom, shiftYFrom,
                           shiftFramesLeft, shiftFrames, scaleCenterX, scaleCenterXFrom, scaleCenterY,
                           scaleCenterYFrom, scaleFramesLeft, scaleFrames, scalePercent, scalePercentFrom))
        return false;
    if (rev >= 107 && !Get(followsMapScroll)) return false;
    if (rev >= 114) {
        if (!Get(tileFrameEdges, freeTransform)) return false;
        for (double& v : cornerX)
            if (!GetDouble(v)) return false;
        for (double& v : cornerY)
            if (!GetDouble(v)) return false;
    }
    if (rev >= 115 && !Get(blinkColor, blinkFrames, blinkCounter, blinkVariant)) return false;
    if (rev >= 116 && !Get(pulseZoomX, pulseZoomY, pulseTimer, pulseFrames, pulsePause)) return false;
    if (rev >= 117 && !Get(animFirst, animLast, animTimer, animStepFrames, animMode, animCurrent)) return false;
    if (rev >= 115 && !(GetRun(showOrigin, 1) && GetRun(commandOrigin, 1))) return false;
    if (rev >= 118 && !Get(shapeKind, shapeParam, shapeFilled)) return false;
    if (rev >= 129) {
        if (!Get(localShiftX, localShiftXFrom, localShiftY, localShiftYFrom, localShiftFrames, localShiftFramesLeft))
            return false;
        if (!Get(extraZoomX, extraZoomXFrom, extraZoomY, extraZoomYFrom, extraZoomFrames, extraZoomFramesLeft))
            return false;
        if (!Get(extraAngle, extraAngleFrom, extraAngleFrames, extraAngleFramesLeft, pixelSampling, extraOpacity,
                 extraOpacityFrom, extraOpacityFrames, extraOpacityFramesLeft))
            return false;
    }
    if (rev >= 135) {
        if (!Get(movieSeek, moviePlaying, movieLoop, movieVolume, movieSpeed)) return false;
        movieApplyPending = 1;
    }
    if (rev >= 137) {
        int32_t n = 0;
        if (!Get(n)) return false;
        if (n < 0 || uint32_t(n) > kMaxPictureFilters || !c.HasRoomFor(uint64_t(n), 4) ||
            !c.Sizes(uint64_t(n), sizeof(filterOps[0])))
            return Damaged();
        filterOps.assign(size_t(n), {});
        for (auto& op : filterOps) {
            int32_t m = 0;
            if (!Get(m)) return false;
            if (m < 0 || !c.HasRoomFor(uint64_t(m), 4) || !c.Sizes(uint64_t(m), 4)) return Damaged();
            op.resize(size_t(m));
            for (int32_t& v : op)
                if (!Get(v)) return false;
        }
        if (!Get(maskMode, captureSource, cutEnabled, cutX, cutWidth, cutY, cutHeight)) return false;
        if (cutEnabled != 0) {
            cellWidth = cellWidthFrom = std::min(cutWidth, cellWidth);
            cellHeight = cellHeightFrom = std::min(cutHeight, cellHeight);
        }
        anchorFrom = anchor;
        // The filters go on once the cut is known, which follows them in
        // the record: the filtered copy of a cut picture is one cell of the
        // whole image, as the filter made it when the game was played.
        if (graphHandle != 0 && graphHandle != -1)
            for (const auto& op : filterOps) ApplyFilter(op);
    }
    if (rev >= 143) {
        if (!Get(drawOrderKey)) return false;
        if (drawOrderKey != 0) drawOrderKeyed = pictureListChanged = 1;
    }
    if (rev >= 145 && !Get(lineWidth)) return false;
    if (!CountdownsConsistent(*this)) return Damaged();
    // Where a running move started is not in the file: the picture stands
    // at the move's targets for the rest of its countdown, instead of
    // sliding in from the top-left corner at opacity 0. A fading erasure
    // goes on as saved.
    if (moveFramesLeft > 0 && !erasing) {
        SetFromToTargets(*this);
        anchorFrom = anchor;
    }
    if ((!isString && sourceName.empty()) || captureSource >= 1) EraseNow();
    return true;
}

// ---- The section ------------------------------------------------------------

bool Game_PictureList::WriteToSaveData() const {
    if (pictures.size() > 32767) return false;
    for (const Game_ScreenPicture& p : pictures)
        if (RecordText(p).size() >= 32767) return false;
    C().WriteInt16(int16_t(pictures.size()));
    for (const Game_ScreenPicture& p : pictures) p.WriteToSaveData();
    return true;
}

bool Game_PictureList::ReadFromSaveData(bool loadImages) {
    SaveDataStream& c = C();
    if (c.position > c.size || c.size - c.position < 2) return Damaged();
    int16_t count = 0;
    if (!c.ReadInt16(count)) return false;
    if (count < 0) return Damaged();
    return ReadRecordsFromSaveData(count, loadImages);
}

bool Game_PictureList::ReadRecordsFromSaveData(int count, bool loadImages) {
    SaveDataStream& c = C();
    if (count < 0) return Damaged();
    // Pictures are made as their records are read, so a short file cannot
    // make the list allocate for a count it does not hold. The records
    // after one that ends early are not there to be read.
    pictures.clear();
    for (int i = 0; i < count; ++i) {
        if (!c.Sizes(1, sizeof(Game_ScreenPicture))) break;
        pictures.emplace_back();
        if (!pictures.back().ReadFromSaveData(loadImages)) {
            if (loadImages) {
                MarkPictureImageUse(1, pictures.back().number, pictures.back().sourceName);
                pictures.back().RemoveFilters();
            }
            pictures.pop_back();
            c.readFailed = true;
            break;
        }
    }
    for (size_t i = 1; i < pictures.size(); ++i)
        if (pictures[i].number <= pictures[i - 1].number) {
            c.readFailed = true;
            break;
        }
    // Erased pictures go; the images they loaded become release candidates
    // and the filtered copies they made are deleted.
    for (Game_ScreenPicture& p : pictures)
        if (p.erased && loadImages) {
            MarkPictureImageUse(1, p.number, p.sourceName);
            p.RemoveFilters();
        }
    pictures.erase(std::remove_if(pictures.begin(), pictures.end(), [](const Game_ScreenPicture& p) { return p.erased; }),
                   pictures.end());
    RebuildIndex();
    if (loadImages) pictureListChanged = 1;
    return true;
}
