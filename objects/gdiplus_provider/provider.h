#pragma once
// The anti-aliased drawing provider's library, QORGDPAP50.DLL: one export,
//
//     CQORPtr<IQORDeviceContextSp> QORGDIPLUS_CreateCQORDeviceContextGDIPlus(int32_t a, int32_t b, int32_t c)
//
// returning by value an owning holder of a device-context object that draws on
// the caller's DC with anti-aliased edges (shapes and text); the DC stays the
// caller's and must outlive the object. The three values:
//   a: the low 32 bits of the HDC,
//   b: the high 32 bits of the HDC (0 where pointers have 32 bits),
//   c: flags, 0 (no flags are defined yet).
// Other flags, a null HDC or one that is not a live DC fail with the library's
// CTextException; nothing is drawn then.
//
// The library holds no state of its own: it is linked without the platform,
// foundation and objects libraries, and makes its objects with the loading
// program's CQORDeviceContextSp::CreateAntialiased, which the program registers
// as the host function "CreateAntialiased" and hands to it when it is bound
// (platform/runtime_host.h); the program need not export its symbols. Opened
// other than by the library's loader, it makes nothing (an empty holder).
// It is reached through the utilities factory's CreateGdiPlusDeviceContext, which
// finds it by the run-time libraries' one search (platform/dynamic_library.h).

#include <cstdint>

#include "objects/device_context_object.h"

namespace QOR {

// The two halves of dc as the export expects them.
inline int32_t GdiPlusProviderLow(HDC dc) {
    return static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(dc)));
}
inline int32_t GdiPlusProviderHigh(HDC dc) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(dc)) >> 32));
}
// The HDC of the two halves.
inline HDC GdiPlusProviderDC(int32_t low, int32_t high) {
    uint64_t bits = static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32 | static_cast<uint32_t>(low);
    if (sizeof(uintptr_t) < sizeof(uint64_t) && (bits >> 32) != 0) return nullptr;
    return reinterpret_cast<HDC>(static_cast<uintptr_t>(bits));
}

}  // namespace QOR

extern "C" QOR::CQORPtr<QOR::IQORDeviceContextSp> QORGDIPLUS_CreateCQORDeviceContextGDIPlus(int32_t a, int32_t b,
                                                                                            int32_t c);
