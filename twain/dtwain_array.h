#pragma once
// DTWAIN arrays owned by small objects, and their conversion to and from the
// library's arrays (CArraySimple, CArrayString, CArrayAny).
//
// An owning object makes its DTWAIN array only while DTWAIN is initialised, and
// frees it only while DTWAIN still is (DTWAIN frees its arrays itself when it
// ends). Code that receives an array from DTWAIN passes GetHandleAddress().
// Texts going to DTWAIN are cut to 255 characters; texts read back are read into
// a buffer of DTWAIN's largest text (255 characters and the terminator).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/array_simple.h"
#include "foundation/array_string.h"
#include "objects/array_any.h"
#include "twain/dtwain_library/dtwain_api.h"

namespace QOR {

class CDTwainArray {
public:
    enum Kind { KindLong = 1, KindDouble = 2, KindString = 3, KindFrame = 5 };

    CDTwainArray(int32_t typeCode, int32_t size);
    CDTwainArray(const CDTwainArray&) = delete;
    CDTwainArray& operator=(const CDTwainArray&) = delete;
    virtual ~CDTwainArray();
    virtual int GetKind() const = 0;

    // Adds every element of other (32-bit values; long arrays only). 0 at the
    // first add that fails, else 1.
    int Append(DTWAIN_ARRAY other);

    DTWAIN_ARRAY GetHandle() const { return handle_; }
    DTWAIN_ARRAY* GetHandleAddress() { return &handle_; }
    int32_t GetTypeCode() const { return typeCode_; }
    int32_t IsCreated() const { return created_; }
    int32_t GetRequestedSize() const { return requestedSize_; }

private:
    int32_t typeCode_;
    int32_t created_ = 0;
    int32_t requestedSize_ = 0;
    DTWAIN_ARRAY handle_ = nullptr;
};

class CDTwainLongArray : public CDTwainArray {
public:
    explicit CDTwainLongArray(int32_t size = 0) : CDTwainArray(DTWAIN_ARRAYLONG, size) {}
    int GetKind() const override { return KindLong; }
};

class CDTwainDoubleArray : public CDTwainArray {
public:
    explicit CDTwainDoubleArray(int32_t size = 0) : CDTwainArray(DTWAIN_ARRAYFLOAT, size) {}
    int GetKind() const override { return KindDouble; }
};

class CDTwainStringArray : public CDTwainArray {
public:
    explicit CDTwainStringArray(int32_t size = 0) : CDTwainArray(DTWAIN_ARRAYSTRING, size) {}
    int GetKind() const override { return KindString; }
};

class CDTwainFrameArray : public CDTwainArray {
public:
    explicit CDTwainFrameArray(int32_t size = 0) : CDTwainArray(DTWAIN_ARRAYFRAME, size) {}
    int GetKind() const override { return KindFrame; }
};

// DTWAIN arrays to new library arrays: null (no array) for a count of 0 or less.
std::unique_ptr<CArraySimple<qlong>> DTwainArrayToLongs(DTWAIN_ARRAY handle);
std::unique_ptr<CArraySimple<double>> DTwainArrayToDoubles(DTWAIN_ARRAY handle);
// Clears texts first; nothing added for a count below 1.
void DTwainArrayToStrings(DTWAIN_ARRAY handle, std::vector<std::string>& texts);

std::unique_ptr<CDTwainLongArray> LongsToDTwainArray(const CArraySimple<qlong>& values);
std::unique_ptr<CDTwainDoubleArray> DoublesToDTwainArray(const CArraySimple<double>& values);
std::unique_ptr<CDTwainStringArray> StringsToDTwainArray(const CArrayString& values);
// By element type: 2 longs, 3 doubles, 4 texts; any other: "Can't convert array!".
std::unique_ptr<CDTwainArray> ToDTwainArray(CArraySimpleBase& values);

// An owning object's array as a library array (empty when DTWAIN has none).
CArraySimple<qlong> ToArrayLong(const CDTwainArray& array);
CArraySimple<double> ToArrayDouble(const CDTwainArray& array);
CArrayString ToArrayString(const CDTwainArray& array);
// By kind: longs, doubles or texts; frames and others: "Can't convert array!".
CArrayAny ToArrayAny(const CDTwainArray& array);
// A copy of the Any array's member array of its type (2, 3 or 4) as a DTWAIN
// array; any other type: "Can't convert array!".
std::unique_ptr<CDTwainArray> AnyArrayToDTwainArray(const CArrayAny& values);

}  // namespace QOR
