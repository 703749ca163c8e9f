#include "foundation/safe_array_bytes.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace QOR {

using namespace Platform;

bool BytesToVariant(const void* data, int count, VARIANT& out) {
    VariantClear(&out);
    if (count < 0 || (count > 0 && data == nullptr)) return false;
    SAFEARRAYBOUND bound;
    bound.cElements = static_cast<uint32_t>(count);
    bound.lLbound = 0;
    SAFEARRAY* array = SafeArrayCreate(VT_UI1, 1, &bound);
    if (array == nullptr) return false;
    void* target = nullptr;
    if (SafeArrayAccessData(array, &target) != S_OK) {
        SafeArrayDestroy(array);
        return false;
    }
    if (count > 0) std::memcpy(target, data, static_cast<size_t>(count));
    SafeArrayUnaccessData(array);
    VariantClear(&out);
    out.vt = VT_ARRAY | VT_UI1;
    out.parray = array;
    return true;
}

int GetSafeArrayCount(SAFEARRAY* array) {
    int32_t lower = 0;
    int32_t upper = -1;
    if (SafeArrayGetLBound(array, 1, &lower) != S_OK || SafeArrayGetUBound(array, 1, &upper) != S_OK) return 0;
    return static_cast<int>(static_cast<int64_t>(upper) - lower + 1);
}

namespace {

// The element count of dimension 1 in 64 bits, so bounds that lie far apart or
// the wrong way round cannot wrap into a plausible count. False when either
// bound cannot be read.
bool GetWideCount(SAFEARRAY* array, int64_t* count) {
    int32_t lower = 0;
    int32_t upper = -1;
    if (SafeArrayGetLBound(array, 1, &lower) != S_OK || SafeArrayGetUBound(array, 1, &upper) != S_OK) return false;
    *count = static_cast<int64_t>(upper) - lower + 1;
    return true;
}

}  // namespace

bool SafeArrayToBytes(SAFEARRAY* array, void** data, int* count, int allocate) {
    if (allocate != 0) {
        *data = nullptr;
        *count = 0;
    }
    if (array == nullptr) return false;
    // A count that no int holds, or below 0, cannot be handed over.
    int64_t wide = 0;
    if (!GetWideCount(array, &wide) || wide < 0 || wide > INT32_MAX) return false;
    if (allocate != 0) {
        *data = new (std::nothrow) unsigned char[static_cast<size_t>(wide)];
        if (*data == nullptr) return false;
        *count = static_cast<int>(wide);
    } else if (*data == nullptr || wide != *count) {
        return false;
    }
    void* source = nullptr;
    if (SafeArrayAccessData(array, &source) != S_OK) return false;
    if (*count > 0) std::memcpy(*data, source, static_cast<size_t>(*count));
    SafeArrayUnaccessData(array);
    return true;
}

}  // namespace QOR
