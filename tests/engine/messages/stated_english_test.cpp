// English texts whose wording is fixed: texts that players and game authors
// know by their exact wording, texts that read the same in both languages and
// texts that other code uses beyond a message (font faces, Game.ini lines).
// One row per key, so a table change that alters one of them fails here.
// A stated wording stands even where it uses fewer of the caller's
// arguments than the key (printf ignores the rest).
#include "engine/messages/localize.h"
#include "engine/messages/message_table.h"
#include "message_language.h"
#include "test_support.h"
#include <gtest/gtest.h>
#include <string>

namespace {

using test_support::Narrow;

// One expectation about the message table. LookupsYieldTheStatedText passes `key` to the wide and
// the narrow lookup and compares both results with `english`. RepeatedRowsHoldTheSameText searches
// the raw table for `key` and compares what its rows store, which also covers rows whose text a
// lookup does not return. The members point to string literals, so a row owns no memory.
struct StatedText {
    // Compared with the table character by character, so line breaks, full-width spaces and
    // half-width kana must match exactly. A key written with \n where the table has \r\n is a
    // different key, and RepeatedRowsHoldTheSameText then finds no row for it.
    const wchar_t* key;
    // The text a lookup must return, which for a repeated key is the text of its last row. It may
    // equal the key, as for L"New".
    const wchar_t* english;
    // Keys stored more than once with different English texts: the text of
    // every row before the last. Null: every row holds `english`.
    const wchar_t* earlier = nullptr;
};

// The order of the rows has no effect, since both tests treat each row by itself. A row with two
// values leaves `earlier` null. A third value is needed only where the table's rows for that key
// differ, as for L"←", whose last row holds L"←" and whose earlier rows hold L"Left". A listed
// text can only be changed in the table and here together.
const StatedText kStated[] = {
    {L"ファイル %s が改竄されたか、破損している可能性があります。\nファイル名を変更しました。", L"The file %s may be corrupted or missing. The file has been renamed."},
    {L"起動に失敗しました。\r\nすでにKivo.exeが実行されている可能性があります。\r\n\r\n※タスクバー上にもKivoを確認できない場合は、\r\n　Ctrl+Alt+Delの「タスクマネージャ」からKivoプロセスを切ってください。", L"Failed to start-up.\r\nKivo.exe may already be running\r\nIf you cannot find it on your Taskbar\r\nHit Ctrl+Alt+Del to end process from Task Manager."},
    {L"以下のゲームデータが古すぎるバージョンで読み込めないか、\r\nゲームデータと認識できませんでした。起動を中止します。\r\n\r\n %s", L"The following game data could not be read or recognized as game data due to too old versions. Abort startup.\r\n\r\n %s"},
    {L"以下の暗号化データは、現在の Kivo.exe では\r\n動作させられない未知のバージョンのため読み込めません。\r\n起動を中断します。\r\n\r\n %s", L"The following encrypted data cannot be loaded because of unknown versions that cannot be made to work with the current Kivo.exe.\r\nStartup has been aborted.\r\n\r\n %s"},
    {L"以下の暗号化データは、古すぎるフォーマットのため\r\n読み込むことができませんでした。\r\n起動を中断します。\r\n\r\n %s", L"The following encrypted data is too old format and The following encrypted data could not be read.\r\nStartup has been aborted.\r\n\r\n %s"},
    {L"以下の2つの暗号化データの種類が異なります。\r\n暗号化のバージョンが統一されていなければデータを読み込むことはできません。\r\n起動を中断します。\r\n\r\n %s\r\n\r\n %s", L"The following two types of encrypted data are different Data cannot be read unless the encryption versions are unified.\r\nStartup has been aborted.\r\n\r\n %s\r\n\r\n %s"},
    {L"<TITLE><TITLE_PLUS>　 <SOFT>　 F4:画面変更 / F8:情報変更", L"<TITLE><TITLE_PLUS>   <SOFT>   F4:Change Display / F8:Change Info"},
    {L"←", L"←", L"Left"},
    {L"↑", L"↑", L"Up"},
    {L"→", L"→", L"Right"},
    {L"↓", L"↓", L"Down"},
    {L"Meiryo", L"MS Gothic"},
    {L"左上", L"LU"},
    {L"中心", L"Center"},
    {L"左下", L"LB"},
    {L"右上", L"RU"},
    {L"右下", L"RB"},
    {L"中央上", L"CU"},
    {L"中央下", L"CB"},
    {L"デバッグウィンドウの内容をDebugLog.txtにセーブしました", L"Saved the contents of the debug window to DebugLog.txt"},
    {L"【注意】テストプレイ時はShiftを押しながらF11で全画面化になります（【非テストプレイ時】ならF11だけで全画面化です！）", L"- Map File"},
    {L"・マップファイル", L"- Tile Setting"},
    {L"・タイルセット設定", L"- User Database"},
    {L"・ユーザデータベース・システムデータベース", L"- System Database"},
    {L"・コモンイベント", L"- Common Event"},
    {L"以上のファイルを最新版に更新しています。", L"The above files have been updated to the latest versions."},
    {L"※可変データベースは更新されませんのでご注意下さい。", L"* Please note that the variable database will not be updated."},
    {L"[DEFAULT]\r\nStart=%d\nSoftModeFlag=%d\nWindowModeFlag=%d\nSEandBGM=%d  # 0:SE･BGMなし 1:SEのみ 2:BGMのみ 3:SE+BGMあり\nFrameSkip=%d\nProxy=%s\nProxyPort=%s\nScreenShotFlag=%d\nF12_Reset=%d\nDisplay_Number=%d\nOld_DirectX_Use=%d\nClipBoard_Use=%d\nMainText_to_ClipBoard=%d\nSelectedText_to_ClipBoard_F2=%d\n", L"[DEFAULT]\r\nStart=%d\nSoftModeFlag=%d\nWindowModeFlag=%d\nSEandBGM=%d  # 0:No Sound 1:Only SE 2:Only BGM 3:SE+BGM ON\nFrameSkip=%d\nProxy=%s\nProxyPort=%s\nScreenShotFlag=%d\nF12_Reset=%d\nDisplay_Number=%d\nOld_DirectX_Use=%d\nClipBoard_Use=%d\nMainText_to_ClipBoard=%d\nSelectedText_to_ClipBoard_F2=%d\n"},
    {L"Start_Window_Scale[x0.1%]=%d\n", L"Start_Window_Scale[x0.1]=%d\n"},
    {L"NextBoot_BasicFolder=%s\n", L"NextBoot_BasicFolder=%s\n"},
    {L"Game.iniに書き込めませんでした。\r\nアクセス権限などをご確認下さい。", L"Cannot write to Game.ini \r\nCheck Access Permission settings."},
    {L";", L";"},
    {L":", L":"},
    {L",", L","},
    {L"公式サイトのURLには接続できません", L"公式サイトのURLには接続できません"},
    {L"[ダウンロード] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。", L"[ダウンロード] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"},
    {L"エラー", L"Error"},
    {L"書き込みエラー", L"Writing Error"},
    {L"ｺﾓﾝ%d/", L"Common%d/", L"Common %d/"},
    {L"%d行]", L"%dline]", L"%d Line]"},
    {L"処理地点:【", L"Process mark:["},
    {L"マップEv %d ", L"MapEv %d "},
    {L"コモンEv %d ", L"CommonEv %d "},
    {L"行 %d 】", L"Line %d] "},
    {L"# PictureWatch=> %d <%s>", L"# PictureWatch=> %d <%s>"},
    {L"New", L"New"},
    {L"Move", L"Move"},
    {L"Delete", L"Delete"},
    {L"D", L"D"},
    {L"新しい実行ファイルで生成されたセーブデータをロードしようとしました。\n読み込めないためセーブファイル名を変更します。", L"Attempted to load saved data generated with a new executable file. Because it can not be loaded, change the save file name."},
    {L"データベースファイル\n%sが\n破損しているか、バージョンが古い可能性があります。", L"Database file \n%s is corrupted ot an older version."},
    {L"ゲーム側がクリップボード情報を要求しています。\r\n\r\nクリップボード情報を送信しても問題ありませんか？\r\n「いいえ」にするとこのプレイ中はクリップボード情報を渡しません。", L"The game is requesting clipboard information.\r\nIs it safe to send clipboard information ?\r\nIf you choose No, the game will not pass clipboard information during this play."},
    {L"DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (タイプ名を%dに)", L"DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (タイプ名を%dに)"},
    {L"Effect", L"Effect"},
    {L"次の文字がキャッシュできませんでした。サイズを小さくしてください =>　文字「%s」 フォントサイズ %d", L"The next character could not be cached => Character [% s] font size %d"},
    {L"【エラー】ﾋﾟｸﾁｬ %d の分割数が10000個以上です！ > 横%d 縦%d", L"[ERROR] Number of divisions of the pictures% d is greater than or equal to 10,000!  > W%d H%d "},
    {L"■ファイル %s (分割 %d,%d)が見つかりません\n", L"File Read Error"},
    {L"圧縮の初期化を失敗しました。", L"圧縮の初期化を失敗しました。"},
    {L"圧縮に失敗しました", L"圧縮に失敗しました"},
    {L"書き込みバッファがおかしいですよ", L"書き込みバッファがおかしいですよ"},
    {L"書き込み失敗", L"書き込み失敗"},
    {L"圧縮の開放も失敗しました", L"圧縮の開放も失敗しました"},
    {L"解凍の初期化", L"解凍の初期化"},
    {L"解凍を失敗しました", L"解凍を失敗しました"},
    {L"書き込み失敗しました", L"書き込み失敗しました"},
    {L"データの書き込みを失敗しました", L"データの書き込みを失敗しました"},
    {L"解凍の開放を失敗しました。", L"解凍の開放を失敗しました。"},
    {L"解凍の初期化に失敗しました。", L"解凍の初期化に失敗しました。"},
    {L"解凍を失敗しました。", L"解凍を失敗しました。"},
    {L"ファイル出力バッファがつきました。", L"ファイル出力バッファがつきました。"},
    {L"ファイルのリストがおかしいです。", L"ファイルのリストがおかしいです。"},
    {L"なんかおかしいよ", L"なんかおかしいよ"},
    {L"%sの書き込み成功\n", L"%sの書き込み成功\n"},
    {L"ファイルリストのファイル名がおかしいですよ", L"ファイルリストのファイル名がおかしいですよ"},
    {L"書き込み成功", L"書き込み成功"},
    {L"そんなファイル格納されていませんよ", L"そんなファイル格納されていませんよ"},
    {L"分割する元のファイルがないですよ", L"分割する元のファイルがないですよ"},
    {L"結合ファイルの読み込み成功", L"結合ファイルの読み込み成功"},
    {L"引数の設定がおかしいです", L"引数の設定がおかしいです"},
    {L"ファイルがないですよ", L"ファイルがないですよ"},
    {L"This game data is the %s version.\n\nIf the game crashes, please change\nSystem Locale to [ %s ].\n\nYour System Locale => %s", L"This game data is the %s version.\n\nIf the game crashes, please change\nSystem Locale to [ %s ].\n\nYour System Locale => %s"},
    {L"ファイル %s が改竄されたか、破損している可能性があります。\nロードを中止します。", L"The file %s may be corrupted or missing. Loading procedure aborted."},
    {L"Basicdataフォルダのdatファイルの自動バックアップ(コピー)に失敗しました。\r\n「読み取り専用」になっていないか、使用中でないか確認してください。\r\n\r\n[上書きできなかったコピー先ファイル]\r\n%s", L"An automatic backup of the dat file in the Basicdata folder failed.\r\n\r\n%s"},
    {L"比較シード保存 %d", L"比較シード保存 %d"},
    {L"■PictureControl ファイル %s は同名ファイルが読み込み済みです\n", L"PictureControl file  %s file of the same name already exists."},
    {L"ｻｳﾝﾄﾞ:ﾌｧｲﾙ「%s」が音声ファイルとして認識できませんでした\n", L"Could not recognize file [%s] as an audio file."},
    {L"新しいイベントが作成できませんでした。\r\nこれ以上のイベントは作成できません。", L"A new event could not be created. You can not create any more events."},
    {L"データベースファイル\n%sが\nありませんでした", L"Cannot find database file \n%s"},
    {L" -----", L" -----"},
    {L"コモンイベントファイル \"%s\"が破損しています。\r\nコモンイベント %d 番まで復旧できました。\r\n\r\n破損ファイルは\"%s.bak\"にファイル名変更されました。\r\n\r\n手動で再起動して下さい。", L"Exception : \"%s\" is broken.\r\nIt restored the common event to %dth."},
};

// Looks up each key under three language settings and expects the same English text each time.
// `earlier` plays no part here: for L"ｺﾓﾝ%d/" the lookup must give L"Common%d/" from the last row,
// and the L"Common %d/" of an earlier row would fail.
TEST(StatedEnglish, LookupsYieldTheStatedText) {
    for (int language : {1, 2, -1}) {
        // Built anew on each pass and destroyed at its end, so the scope of one language is over
        // before the next one starts.
        MessageLanguageScope scope(language);
        for (const StatedText& row : kStated) {
            // The comparisons below print only the two texts, so the trace adds which key and
            // which language failed.
            SCOPED_TRACE(Narrow(row.key) + " (language " + std::to_string(language) + ")");
            // The std::wstring makes EXPECT_EQ compare characters; two bare wide pointers would be
            // compared by address.
            EXPECT_EQ(std::wstring(LocalizeTextW(row.key)), row.english);
            // The narrow lookup also takes the wide key. Its expected value is converted from the
            // same stated text, so the wide and the narrow result cannot drift apart unnoticed.
            EXPECT_EQ(std::string(LocalizeText(row.key)), Narrow(row.english));
        }
    }
}

// A repeated key must not hide a different text in an earlier row: only the
// keys that are meant to change their text do so.
TEST(StatedEnglish, RepeatedRowsHoldTheSameText) {
    // Goes over the table twice for each key, because which row is the last one is known only
    // after the whole table has been seen. The first pass counts the matches and notes the last
    // index, the second compares texts. With matches at indexes 10 and 40, `seen` ends at 2 and
    // `last` at 40; row 40 must then hold `english`, and row 10 must hold `earlier` if that is
    // set.
    for (const StatedText& row : kStated) {
        SCOPED_TRACE(Narrow(row.key));
        size_t seen = 0, last = 0;
        for (size_t i = 0; i < kMessageRowCount; ++i)
            if (std::wstring(kMessageRows[i].key) == row.key) ++seen, last = i;
        // ASSERT leaves the whole test and not just this pass of the loop, so after one missing
        // key the keys behind it are not checked in that run. `last` has a meaning only past this
        // point.
        ASSERT_GT(seen, 0u);
        // With a single row, that row would be the last one and only `english` would be compared,
        // so an outdated `earlier` would go unnoticed without this check.
        if (row.earlier) { EXPECT_GT(seen, 1u); }
        for (size_t i = 0; i < kMessageRowCount; ++i) {
            const MessageRow& r = kMessageRows[i];
            if (std::wstring(r.key) != row.key) continue;
            // A null `english` in the table makes the key its own English text. A row stated here
            // with equal key and text therefore passes whether the table repeats the text or
            // stores null.
            const std::wstring english = r.english ? r.english : r.key;
            // The condition groups as (i == last || !row.earlier). For L"%d行]" the last row must
            // hold L"%dline]" and the rows before it L"%d Line]". EXPECT lets the loop go on, so
            // each wrong row is reported with its index.
            EXPECT_EQ(english, i == last || !row.earlier ? row.english : row.earlier) << "row " << i;
        }
    }
}

} // namespace
