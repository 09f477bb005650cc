/*
 * Gives the JSON value classes their answers and builds the static values they share. The root
 * class holds the answers for a kind that does not fit, and a derived class overrides just the
 * operations of its own kind. The text conversions all go through the virtual AsText, so a class
 * supplies its string once and that string's caches serve them. MakeStaticJsonValues has to run
 * first, since the subscripts and ListKeys answer from the static pointers, which are null before
 * it and after DestroyStaticJsonValues.
 */
#include "model/live2d_json.h"
#include "model/live2d_support_memory.h"
#include <new>

namespace DuZiz {

D_JsonBoolean* StaticJsonTrue = nullptr;
D_JsonBoolean* StaticJsonFalse = nullptr;
D_JsonError* StaticJsonError = nullptr;
D_JsonNullValue* StaticJsonNull = nullptr;
D_csmVector<D_csmString>* StaticJsonKeys = nullptr;

namespace {
constexpr const char* kTypeMismatch = "D_JsonError:type mismatch";

// The support allocator hands out raw bytes, so the object is constructed in place; without a
// block no constructor runs and the answer is null.
template <class T, class... Args> T* MakeSupportObject(Args&&... args) {
    void* block = Live2DSupportAlloc(sizeof(T));
    return block ? new (block) T(static_cast<Args&&>(args)...) : nullptr;
}
} // namespace

// The pointer leads into the value's own JsonText, so it must not be kept past a change of that
// text or the value's deletion.
const char* D_JsonValue::AsUtf8Chars(const char* defaultText, const char* indent) {
    return AsText(defaultText, indent).Chars();
}
const char* D_JsonValue::AsCharCodeText(const char* defaultText, const char* indent) {
    return AsText(defaultText, indent).ToCharCode();
}
const wchar_t* D_JsonValue::AsWideText(const char* defaultText, const char* indent) {
    return AsText(defaultText, indent).ToWide();
}
int32_t D_JsonValue::AsIntOr(int32_t defaultValue) { return defaultValue; }
float D_JsonValue::AsFloatOr(float defaultValue) { return defaultValue; }
bool D_JsonValue::AsBoolOr(bool defaultValue) { return defaultValue; }
int32_t D_JsonValue::CountItems() { return 0; }
void* D_JsonValue::AsArrayOr(void* defaultValue) { return defaultValue; }
void* D_JsonValue::AsMapOr(void* defaultValue) { return defaultValue; }
// Each caller gets the same shared vector, so adding a key to it would change the answer for all
// values.
D_csmVector<D_csmString>* D_JsonValue::ListKeys() { return StaticJsonKeys; }
D_JsonValue* D_JsonValue::SubscriptA(const char*) {
    // The null value's answer to an error text is the error value as it is.
    return StaticJsonNull ? StaticJsonNull->WithErrorText(kTypeMismatch) : StaticJsonError;
}
// The call is virtual: a class that overrides SubscriptA alone would get null here, not the key.
D_JsonValue* D_JsonValue::SubscriptB(const D_csmString&) { return SubscriptA(nullptr); }
// Unlike the key subscripts, this one rewrites the error's text: "ERROR" from the start-up becomes
// the type mismatch text.
D_JsonValue* D_JsonValue::SubscriptC(int32_t) {
    return StaticJsonError ? StaticJsonError->WithErrorText(kTypeMismatch) : nullptr;
}
bool D_JsonValue::IsErrorValue() { return false; }
bool D_JsonValue::IsNullValue() { return false; }
bool D_JsonValue::IsBooleanValue() { return false; }
bool D_JsonValue::IsNumberValue() { return false; }
bool D_JsonValue::IsStringValue() { return false; }
bool D_JsonValue::IsArrayValue() { return false; }
bool D_JsonValue::IsMapValue() { return false; }
bool D_JsonValue::EqualsBoolean(bool) { return false; }
bool D_JsonValue::EqualsInteger(int32_t) { return false; }
bool D_JsonValue::EqualsFloat(float) { return false; }
bool D_JsonValue::EqualsChars(const char*) { return false; }
bool D_JsonValue::EqualsCsmString(const D_csmString&) { return false; }
bool D_JsonValue::IsStaticValue() { return false; }
// The text is dropped here; D_JsonError is the class that stores it.
D_JsonValue* D_JsonValue::WithErrorText(const char*) { return StaticJsonError; }

D_JsonNullValue::D_JsonNullValue() { JsonText.AssignText("D_JsonNullValue"); }
D_csmString& D_JsonNullValue::AsText(const char*, const char*) { return JsonText; }
bool D_JsonNullValue::IsNullValue() { return true; }
bool D_JsonNullValue::IsStaticValue() { return true; }

D_JsonBoolean::D_JsonBoolean(bool value) : BoolValue(value) {}
D_csmString& D_JsonBoolean::AsText(const char*, const char*) {
    D_csmString fresh(BoolValue ? "true" : "false");
    JsonText.CopyFrom(fresh);
    return JsonText;
}
// The default is ignored, so false here is the stored value and not a sign of a missing one.
bool D_JsonBoolean::AsBoolOr(bool) { return BoolValue; }
bool D_JsonBoolean::IsBooleanValue() { return true; }
bool D_JsonBoolean::EqualsBoolean(bool value) { return value == BoolValue; }
bool D_JsonBoolean::IsStaticValue() { return true; }

D_JsonString::D_JsonString(const D_csmString& text) { JsonText.CopyFrom(text); }
D_csmString& D_JsonString::AsText(const char*, const char*) { return JsonText; }
bool D_JsonString::IsStringValue() { return true; }
bool D_JsonString::EqualsChars(const char* text) { return JsonText.SameText(text); }
bool D_JsonString::EqualsCsmString(const D_csmString& text) { return JsonText.SameAs(text); }

D_JsonError::D_JsonError(const D_csmString& text, bool isStatic) : D_JsonString(text), StaticFlag(isStatic) {}
bool D_JsonError::IsErrorValue() { return true; }
bool D_JsonError::IsStaticValue() { return StaticFlag; }
D_JsonValue* D_JsonError::WithErrorText(const char* text) {
    // AssignText copes with a pointer into JsonText itself, so the error's own message may be
    // passed back in.
    JsonText.AssignText(text);
    return this;
}

void MakeStaticJsonValues() {
    StaticJsonTrue = MakeSupportObject<D_JsonBoolean>(true);
    StaticJsonFalse = MakeSupportObject<D_JsonBoolean>(false);
    if (void* block = Live2DSupportAlloc(sizeof(D_JsonError))) {
        // The constructor copies this text into JsonText, so the local may go at the end of the
        // block.
        D_csmString text("ERROR");
        StaticJsonError = new (block) D_JsonError(text, true);
    } else {
        StaticJsonError = nullptr;
    }
    StaticJsonNull = MakeSupportObject<D_JsonNullValue>();
    StaticJsonKeys = MakeSupportObject<D_csmVector<D_csmString>>();
}

// Each pointer is nulled once its object is gone, so the null checks in the subscripts hold again
// and a second call finds nothing left to delete.
void DestroyStaticJsonValues() {
    DeleteLive2DObject(StaticJsonTrue);
    StaticJsonTrue = nullptr;
    DeleteLive2DObject(StaticJsonFalse);
    StaticJsonFalse = nullptr;
    DeleteLive2DObject(StaticJsonError);
    StaticJsonError = nullptr;
    DeleteLive2DObject(StaticJsonNull);
    StaticJsonNull = nullptr;
    DeleteLive2DObject(StaticJsonKeys);
    StaticJsonKeys = nullptr;
}

} // namespace DuZiz
