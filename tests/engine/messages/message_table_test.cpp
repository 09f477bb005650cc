#include "engine/messages/localize.h"
#include "engine/messages/message_table.h"
#include "message_language.h"
#include "test_support.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

namespace {

using test_support::Narrow;

// The last row of every key: the one whose texts a lookup returns.
std::map<std::wstring, const MessageRow*> LastRowOfEachKey() {
    std::map<std::wstring, const MessageRow*> rows;
    for (size_t i = 0; i < kMessageRowCount; ++i) rows[kMessageRows[i].key] = &kMessageRows[i];
    return rows;
}

std::wstring JapaneseOf(const MessageRow& row) { return row.japanese ? row.japanese : row.key; }
std::wstring EnglishOf(const MessageRow& row) { return row.english ? row.english : row.key; }

TEST(MessageTable, HoldsEveryKeyOnceAfterItsRepeats) {
    EXPECT_EQ(kMessageRowCount, 771u);
    EXPECT_EQ(LastRowOfEachKey().size(), 750u);
    for (size_t i = 0; i < kMessageRowCount; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(kMessageRows[i].key, nullptr);
        EXPECT_NE(kMessageRows[i].key[0], L'\0');
    }
}

// Every key is found, in both languages and through all four entry points,
// and the four agree: wide or UTF-8 key, wide or UTF-8 result. (What the
// texts say is checked against their stated wording elsewhere.)
TEST(MessageTable, EveryKeyIsFoundThroughEveryEntryPoint) {
    const auto rows = LastRowOfEachKey();
    for (int language : {0, 1}) {
        MessageLanguageScope scope(language);
        for (const auto& [key, row] : rows) {
            SCOPED_TRACE(Narrow(key) + (language ? " (English)" : " (Japanese)"));
            const std::wstring wide = LocalizeTextW(key);
            EXPECT_NE(wide, L"<ERROR STRING>");
            EXPECT_FALSE(wide.empty());
            EXPECT_EQ(std::string(LocalizeText(key)), Narrow(wide));
            const std::string key8 = Narrow(key);
            EXPECT_EQ(std::wstring(LocalizeTextW(key8.c_str())), wide);
            EXPECT_EQ(std::string(LocalizeText(key8.c_str())), Narrow(wide));
        }
    }
}

TEST(MessageTable, JapaneseTextIsTheKeyExceptForMendedFormats) {
    // The key writes "%]", which is no conversion; the line written must
    // not carry it.
    const std::wstring mended[] = {L"Start_Window_Scale[x0.1%]=%d\n"};
    MessageLanguageScope scope(0);
    for (const auto& [key, row] : LastRowOfEachKey()) {
        SCOPED_TRACE(Narrow(key));
        if (std::find(std::begin(mended), std::end(mended), key) != std::end(mended))
            EXPECT_NE(std::wstring(LocalizeTextW(key)), key);
        else
            EXPECT_EQ(std::wstring(LocalizeTextW(key)), key);
    }
}

struct TextCase {
    const char* name;
    const wchar_t* key;
    const wchar_t* japanese;
    const wchar_t* english;
};

// Rows whose wording other code relies on, or whose later repeat replaces the
// earlier English text.
TEST(MessageTable, KnownTexts) {
    const TextCase cases[] = {
        {"error caption", L"エラー", L"エラー", L"Error"},
        {"arrow ends as itself", L"←", L"←", L"←"},
        {"up arrow", L"↑", L"↑", L"↑"},
        {"right arrow", L"→", L"→", L"→"},
        {"down arrow", L"↓", L"↓", L"↓"},
        {"common label, later row", L"ｺﾓﾝ%d/", L"ｺﾓﾝ%d/", L"Common%d/"},
        {"line label, later row", L"%d行]", L"%d行]", L"%dline]"},
        {"same text in English", L"公式サイトのURLには接続できません", L"公式サイトのURLには接続できません",
         L"公式サイトのURLには接続できません"},
        {"type-name read error stays Japanese",
         L"DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (タイプ名を%dに)",
         L"DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (タイプ名を%dに)",
         L"DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (タイプ名を%dに)"},
        {"debug font face", L"Meiryo", L"Meiryo", L"MS Gothic"},
        {"ini line keeps its key", L"NextBoot_BasicFolder=%s\n", L"NextBoot_BasicFolder=%s\n",
         L"NextBoot_BasicFolder=%s\n"},
        {"ini scale line drops the stray percent", L"Start_Window_Scale[x0.1%]=%d\n",
         L"Start_Window_Scale[x0.1]=%d\n", L"Start_Window_Scale[x0.1]=%d\n"},
        {"window title", L"<TITLE><TITLE_PLUS>　 <SOFT>　 F4:画面変更 / F8:情報変更",
         L"<TITLE><TITLE_PLUS>　 <SOFT>　 F4:画面変更 / F8:情報変更",
         L"<TITLE><TITLE_PLUS>   <SOFT>   F4:Change Display / F8:Change Info"},
        {"start-up failure keeps its line breaks",
         L"起動に失敗しました。\r\nすでにKivo.exeが実行されている可能性があります。\r\n\r\n"
         L"※タスクバー上にもKivoを確認できない場合は、\r\n　Ctrl+Alt+Delの「タスクマネージャ」からKivoプロセスを切ってください。",
         nullptr,
         L"Failed to start-up.\r\nKivo.exe may already be running\r\nIf you cannot find it on your Taskbar\r\n"
         L"Hit Ctrl+Alt+Del to end process from Task Manager."},
        {"trailing blank belongs to the key", L"マップEv %d ", L"マップEv %d ", L"MapEv %d "},
        {"half-width and full-width labels are distinct keys", L"；", L"；", L";"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring japanese = c.japanese ? c.japanese : c.key;
        {
            MessageLanguageScope scope(0);
            EXPECT_EQ(std::wstring(LocalizeTextW(c.key)), japanese);
            EXPECT_EQ(std::string(LocalizeText(c.key)), Narrow(japanese));
        }
        for (int english : {1, 2, 5, -1}) {
            SCOPED_TRACE(english);
            MessageLanguageScope scope(english);
            EXPECT_EQ(std::wstring(LocalizeTextW(c.key)), c.english);
            EXPECT_EQ(std::string(LocalizeText(c.key)), Narrow(c.english));
        }
    }
}

// The arguments a printf format consumes, one letter each: i int, l 64-bit
// int, d double, s text, p pointer. Conversions whose behaviour is undefined
// (an unknown conversion letter, a flag on a text) are listed apart; they
// consume no argument here.
struct FormatArgs {
    std::string kinds;
    std::vector<std::wstring> undefined;
};

FormatArgs ParseFormat(std::wstring_view f) {
    FormatArgs out;
    const size_t n = f.size();
    for (size_t i = 0; i < n; ++i) {
        if (f[i] != L'%') continue;
        const size_t start = i++;
        bool flagged = false;
        while (i < n && std::wcschr(L"-+ #0", f[i])) flagged = true, ++i;
        if (i < n && f[i] == L'*') out.kinds += 'i', ++i;
        else while (i < n && f[i] >= L'0' && f[i] <= L'9') ++i;
        if (i < n && f[i] == L'.') {
            ++i;
            if (i < n && f[i] == L'*') out.kinds += 'i', ++i;
            else while (i < n && f[i] >= L'0' && f[i] <= L'9') ++i;
        }
        bool wide = false;
        for (std::wstring_view length : {L"I64", L"I32", L"hh", L"ll", L"h", L"l", L"L", L"j", L"z", L"t"}) {
            if (f.substr(i, length.size()) == length) {
                wide = length == L"I64" || length == L"ll" || length == L"j";
                i += length.size();
                break;
            }
        }
        if (i >= n) {
            out.undefined.emplace_back(f.substr(start));
            break;
        }
        const wchar_t c = f[i];
        if (c == L'%' && i == start + 1) continue;
        if (std::wcschr(L"diouxXc", c)) out.kinds += wide ? 'l' : 'i';
        else if (std::wcschr(L"fFeEgGaA", c)) out.kinds += 'd';
        else if (c == L'p') out.kinds += 'p';
        else if (c == L's') {
            out.kinds += 's';
            if (flagged) out.undefined.emplace_back(f.substr(start, i + 1 - start));
        } else {
            out.undefined.emplace_back(f.substr(start, i + 1 - start));
            i = start;   // the letter after the stray "%" is plain text
        }
    }
    return out;
}

struct ParseCase {
    const char* name;
    const wchar_t* format;
    const char* kinds;
    size_t undefined;
};

TEST(MessageTable, FormatParserReadsConversions) {
    const ParseCase cases[] = {
        {"plain text", L"abc", "", 0},
        {"percent sign", L"100%%", "", 0},
        {"flags, width and precision", L"%-5d %.2i %5d %2d", "iiii", 0},
        {"64-bit numbers", L"%I64d.%I64dms", "ll", 0},
        {"star width takes an int", L"%*d", "ii", 0},
        {"double", L"(%.2f %2dms)", "di", 0},
        {"texts", L"%s%s", "ss", 0},
        {"blank flag on a number is defined", L"pictures% d", "i", 0},
        {"blank flag on a text is not", L"[% s] %d", "si", 1},
        {"stray percent before a bracket", L"[x0.1%]=%d", "i", 1},
        {"percent at the end", L"50%", "", 1},
        {"full-width percent is text", L"横%d％", "i", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FormatArgs a = ParseFormat(c.format);
        EXPECT_EQ(a.kinds, c.kinds);
        EXPECT_EQ(a.undefined.size(), c.undefined);
    }
}

// Callers pass the arguments of the Japanese key whatever the language, so
// every text must consume those or a leading part of them (printf ignores
// the rest), and a format must be well defined, except for the blank flag
// on a text in one stated English wording, which printf ignores.
TEST(MessageTable, EveryTextTakesTheArgumentsOfItsKey) {
    const std::wstring statedFlag = L"The next character could not be cached => Character [% s] font size %d";
    for (size_t i = 0; i < kMessageRowCount; ++i) {
        const MessageRow& row = kMessageRows[i];
        SCOPED_TRACE(Narrow(row.key));
        const FormatArgs key = ParseFormat(row.key);
        const FormatArgs japanese = ParseFormat(JapaneseOf(row));
        const FormatArgs english = ParseFormat(EnglishOf(row));
        EXPECT_EQ(japanese.kinds, key.kinds);
        EXPECT_EQ(key.kinds.compare(0, english.kinds.size(), english.kinds), 0) << english.kinds;
        if (!key.kinds.empty()) {
            // A format: nothing undefined may reach printf. (Labels without
            // conversions, such as "音量[%]", are shown as plain text.)
            EXPECT_TRUE(japanese.undefined.empty()) << Narrow(japanese.undefined[0]);
            if (EnglishOf(row) != statedFlag) {
                EXPECT_TRUE(english.undefined.empty()) << Narrow(english.undefined[0]);
            }
        }
    }
}

std::string Print(const char* format, const char* s, int a, int b) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, s, a, b);
    return buffer;
}

// Stated English wordings that use fewer arguments than their keys print
// with the caller's arguments all the same.
TEST(MessageTable, StatedTextsPrintWithTheCallersArguments) {
    MessageLanguageScope scope(1);
    EXPECT_EQ(Print(LocalizeText(L"■ファイル %s (分割 %d,%d)が見つかりません\n"), "a.png", 4, 2), "File Read Error");
    EXPECT_EQ(Print(LocalizeText(L"次の文字がキャッシュできませんでした。サイズを小さくしてください =>　文字「%s」 フォントサイズ %d"),
                    "x", 96, 0),
              "The next character could not be cached => Character [x] font size 96");

    char line[64];
    for (int language : {0, 1}) {
        MessageLanguageScope inner(language);
        std::snprintf(line, sizeof line, LocalizeText(L"Start_Window_Scale[x0.1%]=%d\n"), 1500);
        EXPECT_STREQ(line, "Start_Window_Scale[x0.1]=1500\n");
    }

    char text[512];
    std::snprintf(text, sizeof text,
                  LocalizeText(L"コモンイベントファイル \"%s\"が破損しています。\r\nコモンイベント %d 番まで復旧できました。"
                               L"\r\n\r\n破損ファイルは\"%s.bak\"にファイル名変更されました。\r\n\r\n手動で再起動して下さい。"),
                  "CommonEvent.dat", 12, "CommonEvent.dat");
    EXPECT_STREQ(text, "Exception : \"CommonEvent.dat\" is broken.\r\nIt restored the common event to 12th.");
}

} // namespace
