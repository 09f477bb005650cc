#include "sound_movie/dshow_input_pin.h"
#include "sound_movie/dshow_enums.h"
#include "sound_movie/dshow_sample_grabber.h"
#include <vfwmsgs.h>
#include <cstring>

namespace DuZiz {

HRESULT D_CInputPinBase::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(IPin))) *out = static_cast<IPin*>(this);
    else if (IsEqualIID(iid, __uuidof(IMemInputPin))) *out = static_cast<IMemInputPin*>(this);
    else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

HRESULT D_CInputPinBase::ConnectedTo(IPin** pin) {
    if (!pin) return E_POINTER;
    *pin = connected_;
    if (!connected_) return VFW_E_NOT_CONNECTED;
    connected_->AddRef();
    return S_OK;
}

HRESULT D_CInputPinBase::ConnectionMediaType(AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    if (!connected_) {
        std::memset(type, 0, sizeof *type);
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(type, &type_);
}

HRESULT D_CInputPinBase::QueryDirection(PIN_DIRECTION* direction) {
    if (!direction) return E_POINTER;
    *direction = PINDIR_INPUT;
    return S_OK;
}

HRESULT D_CInputPinBase::EnumMediaTypes(IEnumMediaTypes** types) {
    if (!types) return E_POINTER;
    *types = CreateMediaTypeEnum(nullptr);
    return *types ? S_OK : E_OUTOFMEMORY;
}

HRESULT D_CInputPinBase::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* done) {
    if (!samples || !done) return E_POINTER;
    *done = 0;
    HRESULT hr = S_OK;
    while (*done < count && hr == S_OK) {
        hr = Receive(samples[*done]);
        if (hr == S_OK) ++*done;
    }
    return hr;
}

void D_CInputPinBase::ClearConnectionType() {
    FreeMediaTypeFormat(&type_);
    std::memset(&type_, 0, sizeof type_);
}

} // namespace DuZiz
