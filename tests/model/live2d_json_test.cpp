// The Live2D JSON values: the five static values, the answers of every
// value class to the value operations, the shared error value, and that
// making and destroying the static values leaves nothing behind.
#include "model/live2d_json.h"
#include "model/live2d_support_memory.h"
#include "core/tracked_memory.h"
#include <gtest/gtest.h>
#include <cstring>
#include <new>
#include <string>

using namespace DuZiz;

namespace {

// Each test in this fixture runs on freshly made static values plus two values built by hand, a
// plain string and an error that is not static. SetUp records the tracked allocation count before
// making anything, and TearDown releases everything and expects the same count, so every test also
// checks for leaks. Because the statics are remade each time, a test may change the text of a
// shared value without affecting the next one.
class Live2DJson : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before MakeStaticJsonValues, otherwise the blocks of the static values would
        // be part of the baseline and the comparison in TearDown would not balance.
        blocks_ = GetTrackedAllocCount();
        MakeStaticJsonValues();
        // A failed ASSERT leaves SetUp at once and gtest skips the test body, but TearDown still
        // runs, with plain_ and ownError_ still null.
        ASSERT_NE(StaticJsonTrue, nullptr);
        ASSERT_NE(StaticJsonFalse, nullptr);
        ASSERT_NE(StaticJsonError, nullptr);
        ASSERT_NE(StaticJsonNull, nullptr);
        ASSERT_NE(StaticJsonKeys, nullptr);
        // This local is gone when SetUp returns, while the tests go on reading the text of plain_,
        // so the value has to keep its text independently of it.
        D_csmString text("a string");
        // Placement new into support memory: the object must go back through DeleteLive2DObject,
        // not through a plain delete.
        plain_ = new (Live2DSupportAlloc(sizeof(D_JsonString))) D_JsonString(text);
        D_csmString errorText("not static");
        // The false makes IsStaticValue answer false, which sets this error apart from
        // StaticJsonError.
        ownError_ = new (Live2DSupportAlloc(sizeof(D_JsonError))) D_JsonError(errorText, false);
    }
    void TearDown() override {
        // The two hand-made values are not covered by DestroyStaticJsonValues, so they are
        // released here, before the count is compared.
        DeleteLive2DObject(plain_);
        DeleteLive2DObject(ownError_);
        DestroyStaticJsonValues();
        EXPECT_EQ(StaticJsonTrue, nullptr);
        EXPECT_EQ(StaticJsonKeys, nullptr);
        EXPECT_EQ(GetTrackedAllocCount(), blocks_) << "a value or its text was left behind";
    }
    // Copies the characters into a std::string, so the result stays valid when the value's text is
    // reassigned later.
    std::string Text(D_JsonValue* v) { return v->AsText("", "").Chars(); }

    int blocks_ = 0;
    D_JsonString* plain_ = nullptr;
    D_JsonError* ownError_ = nullptr;
};

TEST_F(Live2DJson, EveryValueAnswersItsKindAndText) {
    struct Row {
        const char* name;
        D_JsonValue* value;
        // The kinds are not exclusive: both error rows expect isString as well as isError.
        bool isNull, isBoolean, isString, isError, isStatic;
        const char* text;
    } rows[] = {
        {"true", StaticJsonTrue, false, true, false, false, true, "true"},
        {"false", StaticJsonFalse, false, true, false, false, true, "false"},
        {"null", StaticJsonNull, true, false, false, false, true, "D_JsonNullValue"},
        {"static error", StaticJsonError, false, false, true, true, true, "ERROR"},
        {"string", plain_, false, false, true, false, false, "a string"},
        {"error made not static", ownError_, false, false, true, true, false, "not static"},
    };
    // Only the address matters: getting &dummy back proves that the caller's default was passed
    // through.
    int dummy = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        D_JsonValue* v = row.value;
        EXPECT_EQ(v->IsNullValue(), row.isNull);
        EXPECT_EQ(v->IsBooleanValue(), row.isBoolean);
        EXPECT_EQ(v->IsStringValue(), row.isString);
        EXPECT_EQ(v->IsErrorValue(), row.isError);
        EXPECT_EQ(v->IsStaticValue(), row.isStatic);
        EXPECT_FALSE(v->IsNumberValue());
        EXPECT_FALSE(v->IsArrayValue());
        EXPECT_FALSE(v->IsMapValue());
        EXPECT_EQ(Text(v), row.text);
        EXPECT_EQ(std::string(v->AsUtf8Chars("", "")), row.text);
        EXPECT_EQ(std::string(v->AsCharCodeText("", "")), row.text);
        // Widening char by char is enough because every expected text is plain ASCII.
        EXPECT_EQ(std::wstring(v->AsWideText("", "")), std::wstring(row.text, row.text + std::strlen(row.text)));
        // What does not fit the kind answers the default, 0 or the empty keys.
        EXPECT_EQ(v->AsIntOr(5), 5);
        EXPECT_EQ(v->AsFloatOr(2.5f), 2.5f);
        EXPECT_EQ(v->CountItems(), 0);
        EXPECT_EQ(v->AsArrayOr(&dummy), &dummy);
        EXPECT_EQ(v->AsMapOr(&dummy), &dummy);
        EXPECT_EQ(v->ListKeys(), StaticJsonKeys);
        // Zero is the telling number here: a value that is no number must not compare equal to 0
        // by way of a fallback.
        EXPECT_FALSE(v->EqualsInteger(0));
        EXPECT_FALSE(v->EqualsFloat(0.0f));
    }
    // Checked after the loop, so the shared key list is seen to be still empty once every row has
    // handed it out.
    EXPECT_EQ(StaticJsonKeys->Items, nullptr);
    EXPECT_EQ(StaticJsonKeys->ItemCount, 0);
    EXPECT_EQ(StaticJsonKeys->ItemCapacity, 0);
}

TEST_F(Live2DJson, BooleansAnswerTheirOwnValue) {
    // For the booleans the default is the opposite of the value, so a returned default would fail;
    // the null and string rows expect the default itself.
    struct Row { const char* name; D_JsonValue* value; bool defaultValue; bool answer; } asBool[] = {
        {"true with default false", StaticJsonTrue, false, true},
        {"false with default true", StaticJsonFalse, true, false},
        {"null with default true", StaticJsonNull, true, true},
        {"string with default false", plain_, false, false},
    };
    for (const Row& row : asBool) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.value->AsBoolOr(row.defaultValue), row.answer);
    }
    EXPECT_TRUE(StaticJsonTrue->EqualsBoolean(true));
    EXPECT_FALSE(StaticJsonTrue->EqualsBoolean(false));
    EXPECT_FALSE(StaticJsonFalse->EqualsBoolean(true));
    EXPECT_TRUE(StaticJsonFalse->EqualsBoolean(false));
    EXPECT_FALSE(StaticJsonNull->EqualsBoolean(false));
    EXPECT_FALSE(plain_->EqualsBoolean(true));
}

TEST_F(Live2DJson, StringsCompareTheirText) {
    EXPECT_TRUE(StaticJsonError->EqualsChars("ERROR"));
    // A prefix must not match, and below a difference in the case of the last letter must not
    // either.
    EXPECT_FALSE(StaticJsonError->EqualsChars("ERRO"));
    EXPECT_TRUE(plain_->EqualsChars("a string"));
    EXPECT_FALSE(plain_->EqualsChars("a strinG"));
    EXPECT_TRUE(plain_->EqualsCsmString(D_csmString("a string")));
    EXPECT_FALSE(plain_->EqualsCsmString(D_csmString("another")));
    // The text would match, but null is not a string value, so the comparison answers false; the
    // same holds for true against "true".
    EXPECT_FALSE(StaticJsonNull->EqualsChars("D_JsonNullValue"));
    EXPECT_FALSE(StaticJsonTrue->EqualsCsmString(D_csmString("true")));
}

TEST_F(Live2DJson, BooleanTextIsMadeOnDemandAndAfreshEachTime) {
    EXPECT_TRUE(StaticJsonTrue->JsonText.HasNoText());
    const wchar_t* wide = StaticJsonTrue->AsWideText("", "");
    EXPECT_EQ(std::wstring(wide), L"true");
    EXPECT_TRUE(StaticJsonTrue->JsonText.WideReady);
    // Marks the cached wide text: if the cache were reused after the next AsText, the last check
    // would read "#rue" instead of "true".
    StaticJsonTrue->JsonText.WideInline[0] = L'#';
    StaticJsonTrue->AsText("", "");   // a fresh string: the cached conversion goes
    EXPECT_FALSE(StaticJsonTrue->JsonText.WideReady);
    EXPECT_EQ(std::wstring(StaticJsonTrue->AsWideText("", "")), L"true");
}

TEST_F(Live2DJson, SubscriptsEndInTheSharedErrorValue) {
    // The error value has to stay last: its WithErrorText call replaces the shared text, and any
    // row after it would then fail the check for "ERROR".
    struct Row { const char* name; D_JsonValue* value; } rows[] = {
        {"true", StaticJsonTrue}, {"null", StaticJsonNull}, {"string", plain_}, {"error", StaticJsonError}};
    // Before any index subscript the error value keeps its text.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.value->SubscriptA("key"), StaticJsonError);
        EXPECT_EQ(row.value->SubscriptB(D_csmString("key")), StaticJsonError);
        EXPECT_EQ(Text(StaticJsonError), "ERROR");
        EXPECT_EQ(row.value->WithErrorText("ignored"), StaticJsonError);
    }
    // WithErrorText on the error value itself took the text.
    EXPECT_EQ(Text(StaticJsonError), "ignored");
    // Puts the known text back, so that the mismatch text expected below can only come from
    // SubscriptC.
    StaticJsonError->JsonText.AssignText("ERROR");

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.value->SubscriptC(0), StaticJsonError);
        EXPECT_EQ(Text(StaticJsonError), "D_JsonError:type mismatch");
        // Every holder sees the changed text, and it is never set back.
        EXPECT_EQ(row.value->SubscriptA("key"), StaticJsonError);
        EXPECT_EQ(Text(StaticJsonError), "D_JsonError:type mismatch");
        EXPECT_TRUE(StaticJsonError->IsStaticValue());
    }
    // A chain of subscripts stays on the error value.
    EXPECT_EQ(plain_->SubscriptC(1)->SubscriptA("x")->SubscriptC(2), StaticJsonError);
}

// Uses TEST and not the fixture, since SetUp would make the very values that have to be missing
// here.
TEST(Live2DJsonStatics, MissingStaticValuesAreAnsweredWithNull) {
    DestroyStaticJsonValues();   // nothing made: deleting null values is harmless
    D_csmString text("s");
    D_JsonString value(text);
    EXPECT_EQ(value.SubscriptA("k"), nullptr);
    // The index subscript normally writes its message into the shared error value, so it has to
    // cope with that pointer being null. A chain like the one in the test above would call through
    // null here, so chaining needs the static values made first.
    EXPECT_EQ(value.SubscriptC(0), nullptr);
    EXPECT_EQ(value.ListKeys(), nullptr);
    EXPECT_EQ(value.WithErrorText("e"), nullptr);
}

} // namespace
