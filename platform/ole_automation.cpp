/*
 * Makes, locks, measures and frees one-dimensional byte arrays, and clears the variants that carry
 * them. The lock count inside the array ties the functions together: a successful access raises
 * it, an unaccess lowers it, and destruction is refused until it is back at zero. Clearing a
 * variant goes through the same destruction, so a locked array leaves the variant unchanged too.
 */
#include "platform/ole_automation.h"

#include <cstring>
#include <new>

namespace QOR::Platform {

SAFEARRAY* SafeArrayCreate(VARTYPE vt, uint32_t dims, const SAFEARRAYBOUND* bounds) {
    if (vt != VT_UI1 || dims != 1 || bounds == nullptr) return nullptr;
    auto* array = new (std::nothrow) SAFEARRAY;
    if (array == nullptr) return nullptr;
    array->rgsabound[0] = bounds[0];
    uint32_t count = bounds[0].cElements;
    // An array of no elements keeps a null pvData, so accessing it succeeds and yields a null
    // address.
    if (count > 0) {
        array->pvData = new (std::nothrow) uint8_t[count]();
        if (array->pvData == nullptr) {
            delete array;
            return nullptr;
        }
    }
    return array;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
    if (array == nullptr) return S_OK;
    if (array->cLocks > 0) return DISP_E_ARRAYISLOCKED;
    // The cast restores the type used by new[] in SafeArrayCreate; for an empty array the pointer
    // is null and delete[] does nothing.
    delete[] static_cast<uint8_t*>(array->pvData);
    delete array;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data) {
    if (array == nullptr || data == nullptr) return E_INVALIDARG;
    ++array->cLocks;
    *data = array->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* array) {
    if (array == nullptr) return E_INVALIDARG;
    // Without this test the unsigned count would wrap from 0 to its maximum and SafeArrayDestroy
    // would go on refusing the array.
    if (array->cLocks == 0) return E_UNEXPECTED;
    --array->cLocks;
    return S_OK;
}

namespace {

HRESULT GetBound(SAFEARRAY* array, uint32_t dim, int32_t* bound, bool upper) {
    if (array == nullptr || bound == nullptr) return E_INVALIDARG;
    if (dim < 1 || dim > array->cDims) return DISP_E_BADINDEX;
    const SAFEARRAYBOUND& b = array->rgsabound[dim - 1];
    // In 64 bits: the upper bound of an empty array lies one below the lower one.
    int64_t value = upper ? static_cast<int64_t>(b.lLbound) + b.cElements - 1 : b.lLbound;
    *bound = static_cast<int32_t>(value);
    return S_OK;
}

}  // namespace

HRESULT SafeArrayGetLBound(SAFEARRAY* array, uint32_t dim, int32_t* bound) {
    return GetBound(array, dim, bound, false);
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, uint32_t dim, int32_t* bound) {
    // Five elements from lower bound 0 give 4, and no elements give -1.
    return GetBound(array, dim, bound, true);
}

// Overwrites without freeing, so a variant that owns an array must go through VariantClear
// instead.
void VariantInit(VARIANT* value) {
    if (value == nullptr) return;
    value->vt = VT_EMPTY;
    value->reserved = 0;
}

HRESULT VariantClear(VARIANT* value) {
    if (value == nullptr) return E_INVALIDARG;
    // A reference belongs to whoever holds the array it points to.
    if ((value->vt & VT_ARRAY) != 0 && (value->vt & VT_BYREF) == 0 && value->parray != nullptr) {
        HRESULT result = SafeArrayDestroy(value->parray);
        if (result != S_OK) return result;
    }
    VariantInit(value);
    return S_OK;
}

}  // namespace QOR::Platform
