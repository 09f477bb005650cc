// The Live2D support code's JSON values: the abstract root D_JsonValue with
// its 29 virtual operations (in this order, which the virtual table keeps),
// and the null, boolean, string and error classes, with the five static
// values that the Live2D module makes at start-up and destroys at
// shut-down. An operation that does not fit a value's kind answers the
// caller's default, 0, false, the empty key vector or the static error
// value; a subscript answers the static error value, so a chain of
// subscripts ends there. This program has no JSON reader and no number,
// array or map value.
// Values come from Live2DSupportAlloc and are released with
// DeleteLive2DObject. The static values are shared without a lock: the
// error value's text is changed by SubscriptC and WithErrorText for every
// holder. While a static value is missing (its allocation failed) the
// operations that would answer it answer null.
// Main thread only.
#pragma once
#include "model/live2d_string.h"
#include "model/live2d_vector.h"
#include <cstdint>

namespace DuZiz {

class D_JsonValue {
public:
    D_JsonValue() = default;
    virtual ~D_JsonValue() = default;
    D_JsonValue(const D_JsonValue&) = delete;
    D_JsonValue& operator=(const D_JsonValue&) = delete;

    // The two arguments are not read by any value of this program.
    virtual D_csmString& AsText(const char* defaultText, const char* indent) = 0;
    virtual const char* AsUtf8Chars(const char* defaultText, const char* indent);
    virtual const char* AsCharCodeText(const char* defaultText, const char* indent);
    virtual const wchar_t* AsWideText(const char* defaultText, const char* indent);
    virtual int32_t AsIntOr(int32_t defaultValue);
    virtual float AsFloatOr(float defaultValue);
    virtual bool AsBoolOr(bool defaultValue);
    virtual int32_t CountItems();
    virtual void* AsArrayOr(void* defaultValue);
    virtual void* AsMapOr(void* defaultValue);
    virtual D_csmVector<D_csmString>* ListKeys();
    virtual D_JsonValue* SubscriptA(const char* key);
    virtual D_JsonValue* SubscriptB(const D_csmString& key);
    virtual D_JsonValue* SubscriptC(int32_t index);
    virtual bool IsErrorValue();
    virtual bool IsNullValue();
    virtual bool IsBooleanValue();
    virtual bool IsNumberValue();
    virtual bool IsStringValue();
    virtual bool IsArrayValue();
    virtual bool IsMapValue();
    virtual bool EqualsBoolean(bool value);
    virtual bool EqualsInteger(int32_t value);
    virtual bool EqualsFloat(float value);
    virtual bool EqualsChars(const char* text);
    virtual bool EqualsCsmString(const D_csmString& text);
    virtual bool IsStaticValue();
    virtual D_JsonValue* WithErrorText(const char* text);

    D_csmString JsonText;
};

class D_JsonNullValue : public D_JsonValue {
public:
    D_JsonNullValue();
    D_csmString& AsText(const char* defaultText, const char* indent) override;
    bool IsNullValue() override;
    bool IsStaticValue() override;
};

class D_JsonBoolean : public D_JsonValue {
public:
    explicit D_JsonBoolean(bool value);
    // "true" or "false", stored afresh on every call (which empties the
    // string's cached conversions).
    D_csmString& AsText(const char* defaultText, const char* indent) override;
    bool AsBoolOr(bool defaultValue) override;
    bool IsBooleanValue() override;
    bool EqualsBoolean(bool value) override;
    bool IsStaticValue() override;

    bool BoolValue;
};

class D_JsonString : public D_JsonValue {
public:
    explicit D_JsonString(const D_csmString& text);
    D_csmString& AsText(const char* defaultText, const char* indent) override;
    bool IsStringValue() override;
    bool EqualsChars(const char* text) override;
    bool EqualsCsmString(const D_csmString& text) override;
};

class D_JsonError : public D_JsonString {
public:
    D_JsonError(const D_csmString& text, bool isStatic);
    bool IsErrorValue() override;
    bool IsStaticValue() override;
    // Takes the text as its own and answers itself.
    D_JsonValue* WithErrorText(const char* text) override;

    bool StaticFlag;
};

extern D_JsonBoolean* StaticJsonTrue;
extern D_JsonBoolean* StaticJsonFalse;
extern D_JsonError* StaticJsonError;
extern D_JsonNullValue* StaticJsonNull;
extern D_csmVector<D_csmString>* StaticJsonKeys;

// Makes the five static values; a failed allocation leaves that one null,
// silently.
void MakeStaticJsonValues();
// Deletes them (also a missing one) and sets the pointers to null.
void DestroyStaticJsonValues();

} // namespace DuZiz
