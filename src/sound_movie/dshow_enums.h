// The enumerators of the library's DirectShow filters: over a filter's
// pins, and over the media types a pin offers (none or one). Each holds
// its own references and copies; the caller releases it.
// Internal to the library's DirectShow filters.
#pragma once
#include <windows.h>
#include <strmif.h>

namespace DuZiz {

// Null when out of memory. `count` is 1 or 2.
IEnumPins* CreatePinEnum(IPin* const* pins, int count);
// `type` null: an enumerator of no types. Each type handed out is a new
// CoTaskMemAlloc block with its own format block.
IEnumMediaTypes* CreateMediaTypeEnum(const AM_MEDIA_TYPE* type);

} // namespace DuZiz
