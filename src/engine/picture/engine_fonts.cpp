/*
 * Picks font faces, makes font handles on demand and loads numbered icon images, keeping the
 * results in g_EngineFontTable. SelectDefaultFonts fills in the face names and font types that
 * font creation reads, so it comes before the first handle is made. EnsureFontHandle creates and
 * stores a font for a slot, edge size, smoothing kind and pixel size; FontHandleOf then looks it
 * up without creating anything. SetEngineFontName and LoadIconImages both empty the handle tables
 * through ResetFontHandleCache, so handles must be ensured again after them.
 */
#include "engine/picture/engine_fonts.h"
#include "data/data_globals.h"
#include "data/data_read_stream.h"
#include "data/game_dat.h"
#include "data/path_utils.h"
#include "data/stream_function_table.h"
#include "engine/picture/graphic_cache.h"
#include "engine/picture/picture_graphics.h"
#include "engine/picture/text_layout.h"
#include "engine/shell/error_report.h"
#include "engine/state/game_system_state.h"
#include "engine/state/state_report.h"
#include "font_input/font/font.h"
#include <algorithm>

EngineFontTable g_EngineFontTable;
std::string Slot4FontName;

namespace {

// EnsureFontHandle drops all fonts once its count has passed this, so the reset comes on the call
// after the 101st counted font.
constexpr int kFontCountLimit = 100;
// Length of each size table after a reset, covering sizes 0-199; larger sizes grow their own table
// when first asked for.
constexpr int kTableLength = 200;
constexpr int64_t kMaxListBytes = int64_t(16) << 20;

std::vector<std::string> FindFilesDefault(const std::string& pattern) {
    std::vector<std::string> names;
    DuZiz::FindFileData data{};
    DuZiz::FindHandle find = DuZiz::FileFindFirst(pattern.c_str(), &data);
    if (find == -1) return names;
    // The first match is already in `data`, so it is handled before FileFindNext is asked for
    // another.
    do {
        data.name[sizeof data.name - 1] = 0;
        if (!data.directory) names.push_back(data.name);
    } while (DuZiz::FileFindNext(find, &data) == 0);
    DuZiz::FileFindClose(find);
    return names;
}

// The entries are matched to the members of EngineFontCalls by position. Several members have the
// same signature, so a swapped pair would still compile; keep both orders in step.
const EngineFontCalls kDefaults = {
    [](const std::string& face, int charset) { return DuZiz::CheckFontFaceExists(face.c_str(), charset); },
    [](const std::string& face, int size, int thickness, int type, int charset, int edge) {
        return DuZiz::CreateFontToHandle(face.c_str(), size, thickness, type, charset, edge);
    },
    [] { DuZiz::ReinitializeFontsWithDefault(); },
    [](const std::string& face, int charset) { DuZiz::SetDefaultFontFace(face.c_str(), charset); },
    [](int size) { DuZiz::SetDefaultFontSize(size); },
    [](int thickness) { DuZiz::SetDefaultFontThickness(thickness); },
    [](int fontType) { DuZiz::SetDefaultFontType(fontType); },
    [] { DuZiz::SetFontCacheCharCountTo170(); },
    &FindFilesDefault,
};

// SelectDefaultFonts tries each list from the left and takes its last name without a check. Some
// lists therefore repeat their first choice at the end, to fall back on it when no listed face is
// found.
const std::vector<std::vector<const char*>> kFaceLists = {
    {"Yu Gothic UI", "Meiryo", "MS Gothic"},
    {"Malgun Gothic", "Batang", "Gulim", "Malgun Gothic"},
    {"Microsoft JhengHei", "微軟正黑體", "PMingLiu", "新細明體", "Microsoft JhengHei"},
    {"Microsoft YaHei", "黑体", "SimHei", "KaiTi", "楷体", "SimSun", "宋体", "SimSun-ExtB", "中易宋体",
     "Microsoft YaHei"},
    {"Tahoma", "Segoe UI", "Times New Roman", "MS Serif", "System", "Arial"},
    {"Segoe UI", "Times New Roman", "MS Serif", "Arial"},
};

std::string GameDatString(size_t n) {
    // Game data with fewer entries gives an empty string here, which the callers treat as "no font
    // set" and replace with the main font.
    const auto& s = g_BasicGameData.strings;
    return n < s.size() ? s[n] : std::string();
}

int GameDatByte(size_t n, int fallback) {
    const auto& b = g_BasicGameData.bytes;
    return n < b.size() ? b[n] : fallback;
}

// Any slot outside 0-3 gives the slot 4 name, so callers check the range first. It reads the table
// at each call, which lets EnsureFontHandle change a slot's name and simply call Create again.
const std::string& SlotName(int slot) {
    EngineFontTable& t = g_EngineFontTable;
    if (slot >= 0 && slot < 4) return t.slotFontNames[size_t(slot)];
    return Slot4FontName;
}

int SlotCharset(int slot) { return slot >= 0 && slot < 4 ? g_EngineFontTable.slotCharset[slot] : 7; }

// Edge size 0 takes the normal font type, any other edge size the edged one.
int Create(int slot, int size, int thickness, int edge, int normal, int edged) {
    return g_EngineFontCalls.createFont(SlotName(slot), size, thickness, edge == 0 ? normal : edged, SlotCharset(slot),
                                        edge);
}

// The decimal value at the start of `text` (up to `digits` characters);
// 0 when it does not begin with a digit.
int LeadingNumber(const std::string& text, size_t digits) {
    int value = 0;
    // "012.png" with 3 digits gives 12. The callers pass 3 or 4 digits, which keeps the value at
    // 9999 or below and far from overflow.
    for (size_t i = 0; i < text.size() && i < digits && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

// The list file read whole up to its first zero byte; false when it cannot
// be opened.
bool ReadListFile(const std::string& path, std::string& text) {
    const PictureGraphics& g = g_PictureGraphics;
    CheckPathLength(path);
    const int file = g.openFile(path);
    if (file == 0) return false;
    const int64_t size = g.fileSize(path);
    text.clear();
    // A file that is empty or above 16,777,216 bytes leaves the text empty but still returns true,
    // so LoadIconImages then loads no icons rather than falling back to the folder search.
    if (size > 0 && size <= kMaxListBytes) {
        text.assign(size_t(size), '\0');
        const int64_t got = g.readFile(&text[0], text.size(), file);
        // The text is cut to the bytes really read; a negative result from a failed read becomes
        // length 0.
        text.resize(size_t(std::clamp<int64_t>(got, 0, size)));
    }
    g.closeHandle(file);
    const size_t zero = text.find('\0');
    if (zero != std::string::npos) text.resize(zero);
    return true;
}

std::string BackslashFolder() {
    std::string folder = BasicDataFolder;
    std::replace(folder.begin(), folder.end(), '/', '\\');
    return folder;
}

} // namespace

// A copy, so replacing entries here leaves kDefaults intact and DefaultEngineFontCalls can be used
// to restore them.
EngineFontCalls g_EngineFontCalls = kDefaults;
const EngineFontCalls& DefaultEngineFontCalls() { return kDefaults; }

void SelectDefaultFonts() {
    EngineFontTable& t = g_EngineFontTable;
    const EngineFontCalls& f = g_EngineFontCalls;
    t.slotFontNames.resize(4);
    // Strings 3-6 of the game data name the fonts of slots 0-3. Empty ones stay empty until the
    // main font is known further down.
    for (int i = 0; i < 4; ++i) t.slotFontNames[size_t(i)] = GameDatString(size_t(3 + i));
    f.setDefaultSize(10);
    f.setDefaultThickness(5);
    // The byte is read as signed and reduced to its last two digits: 103 gives 3, and 255 gives
    // -1. Settings up to 1 use list 0, 2-5 use lists 1-4, and 6 and 7 share list 5, so 103 picks
    // list 2. Above 7 no list is chosen and mainFontName stays as it was.
    const int setting = int(int8_t(uint8_t(GameDatByte(17, 1)))) % 100;
    int list = -1;
    if (setting <= 1) list = 0;
    else if (setting <= 5) list = setting - 1;
    else if (setting <= 7) list = 5;
    if (list >= 0) {
        const auto& names = kFaceLists[size_t(list)];
        for (size_t i = 0; i < names.size(); ++i) {
            t.mainFontName = names[i];
            // The last name is accepted unchecked, so the loop always leaves a name set. A result
            // of -1 from faceExists counts as not found.
            if (i + 1 == names.size() || f.faceExists(t.mainFontName, -1) == 1) break;
        }
    }
    t.textCodePage = 65001;
    Slot4FontName = t.mainFontName;
    f.setDefaultFace(t.mainFontName, 7);
    for (int i = 0; i < 4; ++i) {
        if (t.slotFontNames[size_t(i)].empty()) t.slotFontNames[size_t(i)] = t.mainFontName;
        t.slotCharset[i] = 7;
    }
    // Runs after the names and defaults are set, so that fonts made from here on use the new ones
    // and no handle of an earlier face is still found.
    ResetFontHandleCache();
    // Set ahead of the switch because only case 2 changes it, to 200.
    t.textScale = 100;
    switch (GameDatByte(14, 0)) {
    case 0: t.normalFontType = 34, t.edgedFontType = 35, t.smoothingKind = 1; break;
    case 1: t.normalFontType = 0, t.edgedFontType = 1, t.smoothingKind = 0; break;
    case 2: t.normalFontType = 0, t.edgedFontType = 1, t.textScale = 200; break;
    default: break;
    }
    // The text walk reads the smoothing kind and scale from its renderer.
    TextRenderer r = SetTextRenderer(DefaultTextRenderer());
    // Only these two fields change; the rest of the returned renderer is installed again as it
    // came.
    r.smoothing = t.smoothingKind;
    r.textScale = t.textScale;
    SetTextRenderer(r);
}

// Makes sure the table holds a font for these settings, creating it if its entry is 0. Thickness
// is not part of the key, so an existing entry is kept whatever thickness is passed. The call may
// empty every table, so look handles up with FontHandleOf after it, not before.
void EnsureFontHandle(int slot, int size, int thickness, int edge, int mode) {
    EngineFontTable& t = g_EngineFontTable;
    if (slot < 0 || slot >= kFontSlots || edge < 0 || edge >= kEdgeSizes || size < 0 || size > kMaxFontSize) return;
    g_EngineFontCalls.setCacheCount170();
    int normal = t.normalFontType, edged = t.edgedFontType, kind = t.smoothingKind;
    if (mode == 0) normal = 0, edged = 1, kind = 0;
    else if (mode == 1) normal = 34, edged = 35, kind = 1;
    // The kind indexes the last table dimension, which has two places, so any nonzero value
    // becomes 1.
    kind = kind != 0 ? 1 : 0;
    if (t.createdFontCount > kFontCountLimit) ResetFontHandleCache();
    std::vector<int>& v = t.fontHandles[slot][edge][kind];
    // Size 250 grows a 200-entry table to 251 entries; the size limit above keeps this at 2001 at
    // most.
    if (v.size() <= size_t(size)) v.resize(size_t(size) + 1, 0);
    if (v[size_t(size)] != 0) return;
    int font = Create(slot, size, thickness, edge, normal, edged);
    v[size_t(size)] = font;
    // First retry after a reset, which frees the tables for a fresh start. If that fails too, the
    // slot is switched for good to the main font and tried a last time.
    if (font <= 0) {
        ResetFontHandleCache();
        font = Create(slot, size, thickness, edge, normal, edged);
        if (font <= 0) {
            ReportStateError(true, SlotName(slot), "This font was not generable.", "");
            if (slot < 4) t.slotFontNames[size_t(slot)] = t.mainFontName;
            else Slot4FontName = t.mainFontName;
            font = Create(slot, size, thickness, edge, normal, edged);
        }
        // The reset emptied the tables.
        std::vector<int>& w = t.fontHandles[slot][edge][kind];
        // The reset cut the table back to 200 entries, so for size 250 it has to grow again before
        // the write.
        if (w.size() <= size_t(size)) w.resize(size_t(size) + 1, 0);
        w[size_t(size)] = font;
    }
    ++t.createdFontCount;
}

int FontHandleOf(int slot, int size, int edge, int mode) {
    const EngineFontTable& t = g_EngineFontTable;
    if (slot < 0 || slot >= kFontSlots || edge < 0 || edge >= kEdgeSizes || size < 0) return 0;
    // Must choose the kind exactly as EnsureFontHandle does, or a font that was made would not be
    // found.
    const int kind = mode == 0 ? 0 : mode == 1 ? 1 : (t.smoothingKind != 0 ? 1 : 0);
    const std::vector<int>& v = t.fontHandles[slot][edge][kind];
    return size_t(size) < v.size() ? v[size_t(size)] : 0;
}

// Reinitializes the font system and zeroes every table along with the count, so the stored numbers
// never outlive the reset.
void ResetFontHandleCache() {
    EngineFontTable& t = g_EngineFontTable;
    g_EngineFontCalls.reinitialize();
    t.createdFontCount = 0;
    for (auto& slot : t.fontHandles)
        for (auto& edge : slot)
            for (auto& kind : edge) kind.assign(kTableLength, 0);
}

// Records the requested name in the system state even when the face is not found, while the slot
// itself gets a usable face. An out-of-range slot changes nothing and still returns true.
bool SetEngineFontName(int slot, const std::string& name) {
    if (slot < 0 || slot >= kFontSlots) return true;
    EngineFontTable& t = g_EngineFontTable;
    Game_SystemState& g = g_SystemState;
    if (g.fontNames.size() < size_t(kFontSlots)) g.fontNames.resize(kFontSlots);
    if (g.fontSlots.size() < size_t(kFontSlots)) g.fontSlots.resize(kFontSlots, 0);
    g.fontNames[size_t(slot)] = name;
    std::string chosen;
    if (!name.empty() && g_EngineFontCalls.faceExists(name, 7) == 1) {
        g.fontSlots[size_t(slot)] = 1;
        chosen = name;
    } else {
        // The state keeps 1 for a found face, 0 for an empty name and -1 for a face that was not
        // found. Slots 0-3 then go back to the game data's name, slot 4 to the main font.
        g.fontSlots[size_t(slot)] = name.empty() ? 0 : -1;
        const std::string own = slot < 4 ? GameDatString(size_t(3 + slot)) : std::string();
        chosen = own.empty() ? t.mainFontName : own;
    }
    if (slot < 4) {
        t.slotFontNames.resize(4);
        t.slotFontNames[size_t(slot)] = chosen;
    } else {
        Slot4FontName = chosen;
    }
    // Tables are keyed by slot and not by face, so without this the slot would go on showing its
    // old font. The other slots lose their handles too.
    ResetFontHandleCache();
    return true;
}

// Closes the old icons, collects file names with their numbers, then loads them. The folder search
// runs only when the list file cannot be opened.
void LoadIconImages() {
    EngineFontTable& t = g_EngineFontTable;
    ResetFontHandleCache();
    for (int h : t.iconHandles)
        if (h > 0) g_PictureGraphics.closeHandle(h);
    t.iconHandles.clear();
    t.iconWidths.assign(kIconCount, 0);
    t.iconHeights.assign(kIconCount, 0);

    const std::string folder = BackslashFolder();
    std::vector<std::pair<std::string, int>> icons;
    std::string list;
    if (ReadListFile(DataFolderPath + folder + "EncodedIconList.xxxxx", list)) {
        // A list saved by an editor that marks UTF-8 starts with a byte-order
        // mark, which no file name begins with.
        if (list.compare(0, 3, "\xEF\xBB\xBF") == 0) list.erase(0, 3);
        list.erase(std::remove(list.begin(), list.end(), '\r'), list.end());
        size_t start = 0;
        while (start < list.size()) {
            size_t end = list.find('\n', start);
            const std::string line = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // A line of four characters or fewer has no number.
            if (line.size() > 4) icons.push_back({folder + line, LeadingNumber(line.substr(4), 4)});
            if (end == std::string::npos) break;
            start = end + 1;
        }
    } else {
        const std::string search = DataFolderPath + BasicDataFolder;
        for (const std::string& found : g_EngineFontCalls.findFiles(search + "icon???.png"))
            if (found.size() == 11) icons.push_back({folder + found, LeadingNumber(found.substr(4), 3)});
        for (const std::string& found : g_EngineFontCalls.findFiles(search + "icon????.png")) {
            const int n = found.size() == 12 ? LeadingNumber(found.substr(4), 4) : -1;
            // Four-digit names count from 1000 up, so icon0012.png is passed over and cannot
            // replace icon012.png. A name of another length has -1 and drops out here.
            if (n >= 1000) icons.push_back({folder + found, n});
        }
    }
    for (const auto& [file, number] : icons) {
        if (number < 0 || number >= kIconCount) continue;
        const int handle = LoadDividedGraphic(1, 1, nullptr, true, file);
        // A failed load keeps an earlier icon of the same number.
        if (handle == -1) continue;
        if (t.iconHandles.size() <= size_t(number)) t.iconHandles.resize(size_t(number) + 1, 0);
        // A later file of the same number replaces the earlier one.
        if (t.iconHandles[size_t(number)] > 0) g_PictureGraphics.closeHandle(t.iconHandles[size_t(number)]);
        t.iconHandles[size_t(number)] = handle;
        g_PictureGraphics.graphSize(handle, &t.iconWidths[size_t(number)], &t.iconHeights[size_t(number)]);
    }
}

int IconOf(int number, int* width, int* height) {
    const EngineFontTable& t = g_EngineFontTable;
    // Out of range, the width and height are left unwritten. A number in range without an icon
    // gives 0 for the handle and both sizes.
    if (number < 0 || size_t(number) >= t.iconHandles.size() || number >= kIconCount) return 0;
    *width = t.iconWidths[size_t(number)];
    *height = t.iconHeights[size_t(number)];
    return t.iconHandles[size_t(number)];
}
