// What the library's DirectShow input pins share: the interfaces they
// answer (IPin and IMemInputPin), the reference count of the filter that
// owns them, the connection's peer, media type and allocator, and the
// queries that only read them. The owning filter keeps the pin alive; the
// pin counts its references on the filter.
#pragma once
#include <windows.h>
#include <strmif.h>

namespace DuZiz {

class D_CInputPinBase : public IPin, public IMemInputPin {
public:
    explicit D_CInputPinBase(IBaseFilter* owner) : owner_(owner) {}
    virtual ~D_CInputPinBase() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return owner_->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return owner_->Release(); }
    HRESULT STDMETHODCALLTYPE Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override;
    // An input pin offers no types of its own.
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) override;
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    // Receives the samples in turn until one is not taken with S_OK.
    HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, LONG count, LONG* done) override;

protected:
    // Frees the stored media type's format block and clears the type.
    void ClearConnectionType();

    IBaseFilter* owner_;
    IPin* connected_ = nullptr;
    AM_MEDIA_TYPE type_{};
    IMemAllocator* allocator_ = nullptr;
};

} // namespace DuZiz
