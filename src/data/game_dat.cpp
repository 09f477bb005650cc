#include "data/game_dat.h"
#include "core/library.h"
#include "data/data_read_stream.h"
#include "data/protected_data_file.h"
#include "data/text_encoding.h"
#include "data/data_report.h"
#include "data/data_globals.h"
#include <algorithm>
#include <cstdio>

BasicGameData g_BasicGameData = [] { BasicGameData d; d.SetDefaults(); return d; }();
int GameCharacterSet = 1;

namespace {

constexpr size_t kMinBytes = 35, kMinShorts = 23, kMinStrings = 14;
constexpr size_t kMaxStringBytes = 512;          // with the terminator
constexpr uint32_t kMaxSettings = 0x10000;       // far above what the tool writes

const char* const kLocaleNames[10] = {"jpn_jpn.932", "jpn_jpn.932", "KOR_KOR.949", "cht_hkg.950", "chs_chn.936",
                                      "ENU_USA.1252", "DEU_DEU.1252", "", "", ""};

const char kDamaged[] = "基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めませんでした。";

std::string VersionText(int v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d.%02d", v / 100, v % 100);
    return buffer;
}

// The damaged-file report; a message box while no game runs yet.
void ReportDamaged(int showErrors) {
    if (showErrors || DuZiz::IsLibraryStarted()) DataReportFileError(DataText(kDamaged), DataText("読み込みエラー"));
}

// True when the vector grew.
template <class T>
bool GrowTo(std::vector<T>& v, size_t n) {
    if (v.size() >= n) return false;
    v.resize(n);
    return true;
}

} // namespace

const char* LocaleNameOfCharacterSet(int characterSet) {
    return characterSet >= 0 && characterSet < 10 ? kLocaleNames[characterSet] : "";
}

void BindBasicDataFields(BasicGameData& data) {
    if (data.strings.size() > 2) data.strings[2].resize(12, '\0');
}

void BasicGameData::SetDefaults() {
    bool grown = GrowTo(bytes, kMinBytes);
    grown = GrowTo(shorts, kMinShorts) || grown;
    grown = GrowTo(strings, kMinStrings) || grown;
    if (grown) BindBasicDataFields(*this);
    static const uint8_t kByteDefaults[35] = {32, 8, 8, 1, 60, 1, 0, 3, 0, 0, 0, 6, 6, 0, 0, 4, 4, 1,
                                              0,  1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
    std::copy(std::begin(kByteDefaults), std::end(kByteDefaults), bytes.begin());
    for (int i = 1; i <= 14; ++i) shorts[i] = int16_t(1 << ((i + 1) / 2 - 1));
    shorts[15] = 10000;
    customTitle = -1;
    shorts[16] = 640;
    shorts[17] = 480;
    shorts[18] = int16_t(ProgramVersion);
    shorts[19] = 0;
    shorts[20] = 0;
    shorts[22] = 1000;
    strings[0] = DataText("新規ゲーム名");
    strings[1] = "0000-0000";
    strings[2].assign(12, '\0');
    for (int i = 8; i <= 12; ++i) strings[i].clear();
    utf8 = -1;
    protectionKind = -1;
}

int LoadGameDat(const std::string& path, int showErrors, const std::string&) {
    DataReadStream& s = g_DataReadStream;
    if (!s.LoadFile(path)) {   // checks the path's length first
        if (showErrors) {
            char text[2048];
            std::snprintf(text, sizeof text, "%s", DataText("基本情報データ %s の読み込みに失敗しました。\r\n\r\n以下のどちらかの理由が考えられます。\r\n\r\n・ファイルが存在しない。\r\n・実行ファイルのバージョンが古い。"));
            std::string message = text;
            size_t at = message.find("%s");
            if (at != std::string::npos) message.replace(at, 2, path);   // a "%" in the path stays text
            DataMessageBox(message.c_str(), DataText("読み込みエラー"), nullptr, 0x1 /* OK and Cancel */);
        }
        return 0;
    }
    BasicGameData& g = g_BasicGameData;
    DataFileLayout layout;
    bool ok = OpenDataFileBody(s.data(), s.size(), DataFileKind::kGameDat, path, layout) && s.Seek(layout.bodyStart);
    g.protectionKind = layout.protectionKind;
    g.utf8 = layout.utf8 ? 1 : 0;
    s.utf8 = g.utf8;

    // Byte settings.
    uint32_t n = ok ? uint32_t(s.ReadInt32()) : 0;
    ok = ok && s.ok() && n <= kMaxSettings && s.HasRoomFor(n, 1);
    if (ok) {
        if (GrowTo(g.bytes, n)) BindBasicDataFields(g);
        s.ReadBytes(g.bytes.data(), n);
    }
    // Character set and message language.
    if (ok) {
        int c = int8_t(g.bytes[17]);
        GameCharacterSet = c < 1 ? 1 : c;
        MessageLanguage = int8_t(g.bytes[20]);   // a signed byte: -1 reads back as -1
        if (c >= 2) MessageLanguage = 1;
        s.localeName = LocaleNameOfCharacterSet(GameCharacterSet);
    }
    // Strings.
    uint32_t m = ok ? uint32_t(s.ReadInt32()) : 0;
    ok = ok && s.ok() && m <= kMaxSettings && s.HasRoomFor(m, 4);
    if (ok) {
        if (GrowTo(g.strings, m)) BindBasicDataFields(g);
        for (uint32_t i = 0; i < m && s.ok(); ++i) g.strings[i] = s.ReadString(kMaxStringBytes);
        ok = s.ok();
    }
    // Trailer offset and the length of the gathered string 2.
    uint32_t trailer = ok ? uint32_t(s.ReadInt32()) : 0;
    uint32_t gathered = ok ? uint32_t(s.ReadInt32()) : 0;
    ok = ok && s.ok() && gathered <= s.size() / 2;
    if (ok) {
        if (GrowTo(g.strings, 3)) BindBasicDataFields(g);
        g.strings[2].assign(gathered, '\0');
    }
    // 16-bit settings.
    uint32_t k = ok ? uint32_t(s.ReadInt32()) : 0;
    ok = ok && s.ok() && k <= kMaxSettings && s.HasRoomFor(k, 2);
    if (ok) {
        if (GrowTo(g.shorts, k)) BindBasicDataFields(g);
        for (uint32_t i = 0; i < k; ++i) g.shorts[i] = s.ReadInt16();
        ok = s.ok();
    }
    if (ok && showErrors && g.shorts[18] > ProgramVersion) {
        std::wstring text = DataTextW("編集されたゲームデータのバージョンよりKivo.exeのバージョンの方が\r\n古いため、クラッシュする可能性があります。\r\nその場合は新しいKivo.exeを使用してください。\r\n\r\nゲームデータのバージョン:%s\r\nKivo.exeのバージョン:%s");
        std::string message = WideToUtf8(text);
        for (const std::string& v : {VersionText(g.shorts[18]), VersionText(ProgramVersion)}) {
            size_t at = message.find("%s");
            if (at != std::string::npos) message.replace(at, 2, v);
        }
        DataMessageBox(message.c_str(), DataText("エラー"), nullptr, 0);
    }
    // String 2 is gathered from the file: character j is the byte at
    // A[j] + B[j] (a 16-bit sum).
    uint32_t tableA = ok ? uint32_t(s.ReadInt32()) : 0;
    uint32_t tableB = ok ? uint32_t(s.ReadInt32()) : 0;
    ok = ok && s.ok() && tableA <= s.size() && gathered <= (s.size() - tableA) / 2 && tableB <= s.size() &&
         gathered <= (s.size() - tableB) / 2;
    if (ok) {
        // String 2 holds as many characters as the last rebinding left
        // (12 when the 16-bit list grew), whatever L says: characters
        // beyond it are not stored.
        std::string& key = g.strings[2];
        const uint8_t* b = s.data();
        for (uint32_t j = 0; j < gathered && ok; ++j) {
            uint16_t a = uint16_t(b[tableA + 2 * j] | b[tableA + 2 * j + 1] << 8);
            uint16_t c = uint16_t(b[tableB + 2 * j] | b[tableB + 2 * j + 1] << 8);
            uint16_t at = uint16_t(a + c);
            if (at >= s.size()) ok = false;
            else if (j < key.size()) key[j] = char(b[at]);
        }
    }
    ok = ok && trailer < s.size() && s.data()[trailer] >= 0xC2 && s.data()[trailer] <= 0xC4;
    s.Free();
    // The game goes on after a failed load with what the file gave, so the
    // ranges hold then too: a damaged file's screen width of 30000 would
    // otherwise open the game as a strip too thin to play in.
    if (g.shorts.size() < kMinShorts && GrowTo(g.shorts, kMinShorts)) BindBasicDataFields(g);
    for (int i = 1; i <= 14; ++i) g.shorts[i] = std::max<int16_t>(g.shorts[i], 1);
    // The size derived from the chip size is held to the same ranges: a
    // chip size of 0 or a negative one would leave no screen at all.
    if (ok && g.bytes[21] == 0) {
        g.shorts[16] = int16_t(int8_t(g.bytes[0]) * 20);
        g.shorts[17] = int16_t(int8_t(g.bytes[0]) * 15);
    }
    g.shorts[16] = std::clamp<int16_t>(g.shorts[16], 150, 1920);
    g.shorts[17] = std::clamp<int16_t>(g.shorts[17], 100, 1440);
    if (!ok) {
        ReportDamaged(showErrors);
        return 0;
    }
    if (g.utf8 == 0 && g.shorts[15] >= 10000) g.shorts[15] = 229;
    if (g.shorts[15] >= 10000) g.shorts[15] = std::max<int16_t>(g.shorts[18], 330);
    return 1;
}
