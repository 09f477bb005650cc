#include "sound_movie/dshow_enums.h"
#include "sound_movie/dshow_sample_grabber.h"
#include "core/win_api.h"
#include <algorithm>
#include <cstring>
#include <new>

namespace DuZiz {
namespace {

class PinEnum final : public IEnumPins {
public:
    PinEnum(IPin* const* pins, int count, ULONG at) : count_(std::clamp(count, 0, 2)), at_(at) {
        for (int i = 0; i < count_; ++i) {
            pins_[i] = pins[i];
            pins_[i]->AddRef();
        }
    }
    ~PinEnum() {
        for (int i = 0; i < count_; ++i) pins_[i]->Release();
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(IEnumPins))) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG n = InterlockedDecrement(&refs_);
        if (n == 0) delete this;
        return ULONG(n);
    }
    HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override {
        if (!pins) return E_POINTER;
        ULONG got = 0;
        while (got < count && at_ < ULONG(count_)) {
            pins[got] = pins_[at_++];
            pins[got++]->AddRef();
        }
        if (fetched) *fetched = got;
        return got == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        at_ = std::min<ULONG>(ULONG(count_), at_ + count);
        return at_ < ULONG(count_) ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override { at_ = 0; return S_OK; }
    HRESULT STDMETHODCALLTYPE Clone(IEnumPins** out) override {
        if (!out) return E_POINTER;
        *out = new (std::nothrow) PinEnum(pins_, count_, at_);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
private:
    volatile LONG refs_ = 1;
    IPin* pins_[2] = {};
    int count_;
    ULONG at_;
};

class TypeEnum final : public IEnumMediaTypes {
public:
    TypeEnum(const AM_MEDIA_TYPE* type, ULONG at) : at_(at) {
        if (type && SUCCEEDED(CopyMediaType(&type_, type))) has_ = true;
    }
    ~TypeEnum() { FreeMediaTypeFormat(&type_); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(IEnumMediaTypes))) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG n = InterlockedDecrement(&refs_);
        if (n == 0) delete this;
        return ULONG(n);
    }
    HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override {
        if (!types) return E_POINTER;
        ULONG got = 0;
        if (count > 0 && has_ && at_ == 0) {
            auto* t = static_cast<AM_MEDIA_TYPE*>(WinApi.CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
            if (!t) return E_OUTOFMEMORY;
            if (FAILED(CopyMediaType(t, &type_))) {
                WinApi.CoTaskMemFree(t);
                return E_OUTOFMEMORY;
            }
            types[0] = t;
            at_ = 1;
            got = 1;
        }
        if (fetched) *fetched = got;
        return got == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        at_ = std::min<ULONG>(has_ ? 1 : 0, at_ + count);
        return count == 0 || (has_ && at_ == 1 && count == 1) ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override { at_ = 0; return S_OK; }
    HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** out) override {
        if (!out) return E_POINTER;
        *out = new (std::nothrow) TypeEnum(has_ ? &type_ : nullptr, at_);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
private:
    volatile LONG refs_ = 1;
    AM_MEDIA_TYPE type_{};
    bool has_ = false;
    ULONG at_;
};

} // namespace

IEnumPins* CreatePinEnum(IPin* const* pins, int count) { return new (std::nothrow) PinEnum(pins, count, 0); }
IEnumMediaTypes* CreateMediaTypeEnum(const AM_MEDIA_TYPE* type) { return new (std::nothrow) TypeEnum(type, 0); }

HRESULT CopyMediaType(AM_MEDIA_TYPE* to, const AM_MEDIA_TYPE* from) {
    *to = *from;
    to->pbFormat = nullptr;
    to->cbFormat = 0;
    if (from->pUnk) from->pUnk->AddRef();
    if (from->cbFormat && from->pbFormat) {
        to->pbFormat = static_cast<BYTE*>(WinApi.CoTaskMemAlloc(from->cbFormat));
        if (!to->pbFormat) {
            if (to->pUnk) to->pUnk->Release();
            to->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(to->pbFormat, from->pbFormat, from->cbFormat);
        to->cbFormat = from->cbFormat;
    }
    return S_OK;
}

void FreeMediaTypeFormat(AM_MEDIA_TYPE* type) {
    if (type->pbFormat) WinApi.CoTaskMemFree(type->pbFormat);
    if (type->pUnk) type->pUnk->Release();
    type->pbFormat = nullptr;
    type->cbFormat = 0;
    type->pUnk = nullptr;
}

} // namespace DuZiz
