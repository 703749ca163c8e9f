#pragma once
// OLE automation values of bytes: a one-dimensional SAFEARRAY of unsigned bytes and
// the VARIANT that carries one. Only what the library exchanges with its hosts
// exists here: byte arrays (VT_UI1) and empty variants.

#include <cstdint>

#include "platform/ole_stream.h"

namespace QOR::Platform {

// HRESULT, S_OK, E_INVALIDARG and E_OUTOFMEMORY come with the streams.
using VARTYPE = uint16_t;

constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);
constexpr HRESULT DISP_E_ARRAYISLOCKED = static_cast<HRESULT>(0x8002000Du);
constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008u);

constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_UI1 = 17;
constexpr VARTYPE VT_ARRAY = 0x2000;
constexpr VARTYPE VT_BYREF = 0x4000;

struct SAFEARRAYBOUND {
    uint32_t cElements = 0;
    int32_t lLbound = 0;
};

// A block of elements with its bounds and a lock count; made and freed only by the
// functions below.
struct SAFEARRAY {
    uint16_t cDims = 1;
    uint16_t fFeatures = 0;
    uint32_t cbElements = 1;
    uint32_t cLocks = 0;
    void* pvData = nullptr;
    SAFEARRAYBOUND rgsabound[1];
};

struct VARIANT {
    VARTYPE vt = VT_EMPTY;
    union {
        SAFEARRAY* parray;
        SAFEARRAY** pparray;  // VT_BYREF | VT_ARRAY | VT_UI1: the caller's array
        uint8_t bVal;
        int64_t reserved;
    };
    VARIANT() : reserved(0) {}
};

// A zero-filled array of one dimension of VT_UI1 elements; null for another type,
// another number of dimensions, or when the memory cannot be had.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, uint32_t dims, const SAFEARRAYBOUND* bounds);
// Frees the array and its data; DISP_E_ARRAYISLOCKED while it is accessed.
HRESULT SafeArrayDestroy(SAFEARRAY* array);
// The address of the elements; every access counts a lock until Unaccess.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
// Bounds of dimension dim (1-based).
HRESULT SafeArrayGetLBound(SAFEARRAY* array, uint32_t dim, int32_t* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, uint32_t dim, int32_t* bound);

void VariantInit(VARIANT* value);
// Frees what the variant owns (its array, not one it refers to) and makes it VT_EMPTY. An array that is
// still accessed is left in place and the error is answered.
HRESULT VariantClear(VARIANT* value);

}  // namespace QOR::Platform
