/*
 * Checks the text lookup from its callers' side: what unknown and null keys yield, how results
 * follow the language, and how long a returned pointer stays readable. Narrow results come from a
 * ring of thirty slots per thread, so the tests hold pointers across further lookups, language
 * switches and the end of a thread. MessageLanguageScope sets the shared language for each test, 0
 * for Japanese and 1 for English, and puts the old one back.
 */
#include "engine/messages/localize.h"
#include "message_language.h"
#include "test_support.h"
#include <gtest/gtest.h>
#include <atomic>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace {

using test_support::Narrow;

struct AbsentCase {
    const char* name;
    const wchar_t* key;
};

TEST(LocalizeText, AbsentKeysYieldTheErrorText) {
    // Near misses of real keys, such as "マップEv %d " without its final blank: a key must match
    // exactly, with no trimming, width folding or line-break conversion.
    const AbsentCase cases[] = {
        {"empty", L""},
        {"one character short", L"エラ"},
        {"one character changed", L"エラ―"},
        {"trailing blank added", L"エラー "},
        {"trailing blank dropped", L"マップEv %d"},
        {"half-width for full-width", L"ｴﾗｰ"},
        {"full-width for half-width", L"コモン%d/"},
        {"an English text is no key", L"Error"},
        {"line break form differs", L"Main 初期化開始\r\n"},
    };
    for (int language : {0, 1}) {
        MessageLanguageScope scope(language);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (language ? " (English)" : " (Japanese)"));
            const char* narrow = LocalizeText(c.key);
            EXPECT_STREQ(narrow, "<ERROR STRING>");
            // Compares addresses, not characters: two results from the ring would lie in different
            // slots.
            EXPECT_EQ(LocalizeText(c.key), narrow) << "the fixed text, not a ring slot";
            EXPECT_STREQ(LocalizeTextW(c.key), L"<ERROR STRING>");
            EXPECT_STREQ(LocalizeText(Narrow(c.key).c_str()), "<ERROR STRING>");
            EXPECT_STREQ(LocalizeTextW(Narrow(c.key).c_str()), L"<ERROR STRING>");
        }
        // The cast selects the overload that takes a UTF-8 key.
        EXPECT_STREQ(LocalizeText(static_cast<const char*>(nullptr)), "<ERROR STRING>");
        EXPECT_STREQ(LocalizeTextW(static_cast<const char*>(nullptr)), L"<ERROR STRING>");
    }
}

TEST(LocalizeText, FollowsEveryChangeOfLanguage) {
    MessageLanguageScope scope(0);
    EXPECT_STREQ(LocalizeText(L"エラー"), "エラー");
    EXPECT_STREQ(LocalizeTextW(L"エラー"), L"エラー");
    // Set works inside the scope, whose destructor still restores the value saved before the test.
    MessageLanguageScope::Set(1);
    EXPECT_STREQ(LocalizeText(L"エラー"), "Error");
    EXPECT_STREQ(LocalizeTextW(L"エラー"), L"Error");
    MessageLanguageScope::Set(0);
    EXPECT_STREQ(LocalizeText(L"エラー"), "エラー");
    EXPECT_STREQ(LocalizeTextW(L"エラー"), L"エラー");
}

TEST(LocalizeText, TextsHandedOutSurviveALanguageChange) {
    MessageLanguageScope scope(0);
    const wchar_t* wide = LocalizeTextW(L"読み込みエラー");
    const char* narrow = LocalizeText(L"読み込みエラー");
    MessageLanguageScope::Set(1);
    EXPECT_STREQ(LocalizeTextW(L"読み込みエラー"), L"Read Error");
    EXPECT_STREQ(LocalizeText(L"読み込みエラー"), "Read Error");
    // Read only after the same key was looked up in English, so a lookup that rewrote an earlier
    // result would show here.
    EXPECT_STREQ(wide, L"読み込みエラー");
    EXPECT_STREQ(narrow, "読み込みエラー");
}

// Thirty distinct keys: "ボタン1" to "ボタン20" and "テンキー0" to "テンキー9".
std::vector<std::wstring> ThirtyKeys() {
    // The count and order matter: the ring test needs one key per slot, and the two-thread test
    // splits the list after the twentieth.
    std::vector<std::wstring> keys;
    for (int i = 1; i <= 20; ++i) keys.push_back(L"ボタン" + std::to_wstring(i));
    for (int i = 0; i <= 9; ++i) keys.push_back(L"テンキー" + std::to_wstring(i));
    return keys;
}

TEST(LocalizeText, RingKeepsThirtyResultsThenReusesTheOldest) {
    MessageLanguageScope scope(0);
    const auto keys = ThirtyKeys();
    std::vector<const char*> results;
    // If a miss took a slot, each round would use two, and the sixteenth key would overwrite the
    // first result.
    for (const auto& key : keys) {
        results.push_back(LocalizeText(key));
        EXPECT_STREQ(LocalizeText(L"no such message"), "<ERROR STRING>");   // does not advance
    }
    for (size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(i);
        // Compares characters with the std::string, while the pointer pairs below are compared by
        // address.
        EXPECT_EQ(results[i], Narrow(keys[i]));
        for (size_t j = 0; j < i; ++j) EXPECT_NE(results[i], results[j]);
    }
    const char* thirtyFirst = LocalizeText(L"エラー");
    EXPECT_EQ(thirtyFirst, results[0]);
    EXPECT_STREQ(results[0], "エラー");
    EXPECT_EQ(results[1], Narrow(keys[1])) << "the second result still holds";
}

// Each thread looks up its own keys and keeps its last 29 results, which must
// all still read right: no other thread's lookup may write into them.
void LookUpAndCheck(const std::vector<std::wstring>& keys, int rounds, std::atomic<int>& failures) {
    std::deque<std::pair<const char*, std::string>> held;
    for (int round = 0; round < rounds; ++round) {
        const std::wstring& key = keys[round % keys.size()];
        held.emplace_back(LocalizeText(key), Narrow(key));
        // Holds one result fewer than the ring has slots, so this thread's own lookups never reuse
        // a held one.
        if (held.size() > 29) held.pop_front();
        for (const auto& [text, want] : held)
            if (want != text) ++failures;
        if (std::wstring(LocalizeTextW(key)) != key) ++failures;
    }
}

TEST(LocalizeText, TwoThreadsGetTheirOwnTexts) {
    MessageLanguageScope scope(0);
    const auto keys = ThirtyKeys();
    // The two key sets share no text, so a result written by the other thread cannot pass as the
    // expected one.
    const std::vector<std::wstring> buttons(keys.begin(), keys.begin() + 20);
    const std::vector<std::wstring> keypad(keys.begin() + 20, keys.end());
    std::atomic<int> failures{0};
    std::thread worker([&] { LookUpAndCheck(keypad, 3000, failures); });
    LookUpAndCheck(buttons, 3000, failures);
    worker.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(LocalizeText, WorkerLooksUpWhileTheLanguageChanges) {
    MessageLanguageScope scope(0);
    const wchar_t* before = LocalizeTextW(L"書き込みエラー");
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::thread worker([&] {
        while (!done.load()) {
            // The language may switch between these two lookups, so they may disagree, but each
            // must be one whole text and not a mixture.
            std::string narrow = LocalizeText(L"書き込みエラー");
            std::wstring wide = LocalizeTextW(L"書き込みエラー");
            if (narrow != "書き込みエラー" && narrow != "Writing Error") ++failures;
            if (wide != L"書き込みエラー" && wide != L"Writing Error") ++failures;
        }
    });
    // Ends on 19999 % 2 = 1, English, so the Japanese text checked last is older than the final
    // switch.
    for (int i = 0; i < 20000; ++i) MessageLanguageScope::Set(i % 2);
    done = true;
    worker.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_STREQ(before, L"書き込みエラー");
}

TEST(LocalizeText, ResultOfAnEndedThreadStaysReadable) {
    MessageLanguageScope scope(1);
    const char* fromWorker = nullptr;
    std::thread worker([&] { fromWorker = LocalizeText(L"ファイル %s のダウンロードに失敗しました"); });
    // Joining first makes the worker's write to the pointer visible here.
    worker.join();
    ASSERT_NE(fromWorker, nullptr);
    EXPECT_STREQ(fromWorker, "Failed to download file %s");
    // The main thread's own lookups write into its own ring, not the worker's.
    for (const auto& key : ThirtyKeys()) LocalizeText(key);
    // Thirty lookups go once round a ring, so a slot shared with the ended thread would be
    // overwritten by now.
    EXPECT_STREQ(fromWorker, "Failed to download file %s");
}

} // namespace
