/*
 * Copies lists of numbers and texts between DTWAIN's array handles and the library's array
 * classes, one element at a time through CDTwainBinding. An owning object gets its handle in the
 * constructor or through its handle address, and gives it back in the destructor. The plain
 * functions work on raw handles, and the ToArray functions wrap them for owning objects. Two
 * switches pick the conversion for values whose element type is known only at run time.
 */
#include "twain/dtwain_array.h"

#include <cstring>

#include "foundation/text_exception.h"
#include "twain/dtwain_binding.h"

namespace QOR {

namespace {

// Being noreturn, it lets a switch end in its default case without a return value.
[[noreturn]] void ThrowCantConvert() { ThrowTextException("Can't convert array!"); }

// A null handle counts as empty without a call into the binding, so the loops below are skipped
// and no loader error can arise from it.
int32_t CountOf(DTWAIN_ARRAY handle) { return handle != nullptr ? CDTwainBinding::ArrayGetCount(handle) : 0; }

}  // namespace

CDTwainArray::CDTwainArray(int32_t typeCode, int32_t size) : typeCode_(typeCode) {
    if (CDTwainBinding::IsInitialized()) {
        handle_ = CDTwainBinding::ArrayCreate(typeCode, size < 0 ? 0 : size);
        // Tells which branch ran, not whether the handle is non-null. A negative size becomes 0
        // for DTWAIN, while requestedSize_ keeps the number as given.
        created_ = 1;
    } else {
        requestedSize_ = size;
    }
}

CDTwainArray::~CDTwainArray() {
    // Never throws: a loader that failed earlier cannot have made an array.
    try {
        // Tests the handle, not created_, so an array that DTWAIN stored through
        // GetHandleAddress() is freed too.
        if (handle_ != nullptr && CDTwainBinding::IsInitialized()) {
            CDTwainBinding::ArrayRemoveAll(handle_);
            CDTwainBinding::ArrayDestroy(handle_);
        }
    } catch (const CTextException&) {
    }
}

// The count is taken once before the loop, so appending an array of 3 elements to itself stops at
// 6. After a failed add, the elements already added stay.
int CDTwainArray::Append(DTWAIN_ARRAY other) {
    int32_t count = CountOf(other);
    for (int32_t i = 0; i < count; ++i) {
        LONG value = 0;
        CDTwainBinding::ArrayGetAt(other, i, &value);
        if (CDTwainBinding::ArrayAdd(handle_, &value) == 0) return 0;
    }
    return 1;
}

std::unique_ptr<CArraySimple<qlong>> DTwainArrayToLongs(DTWAIN_ARRAY handle) {
    int32_t count = CountOf(handle);
    if (count <= 0) return nullptr;
    auto values = std::make_unique<CArraySimple<qlong>>(count, 1);
    for (int32_t i = 0; i < count; ++i) {
        // The local has the type DTWAIN writes through the pointer; the assignment below converts
        // it to qlong.
        LONG value = 0;
        CDTwainBinding::ArrayGetAt(handle, i, &value);
        values->GetData()[i] = value;
    }
    return values;
}

std::unique_ptr<CArraySimple<double>> DTwainArrayToDoubles(DTWAIN_ARRAY handle) {
    int32_t count = CountOf(handle);
    if (count <= 0) return nullptr;
    auto values = std::make_unique<CArraySimple<double>>(count, 1);
    for (int32_t i = 0; i < count; ++i) {
        double value = 0;
        CDTwainBinding::ArrayGetAt(handle, i, &value);
        values->GetData()[i] = value;
    }
    return values;
}

void DTwainArrayToStrings(DTWAIN_ARRAY handle, std::vector<std::string>& texts) {
    texts.clear();
    int32_t count = CountOf(handle);
    for (int32_t i = 0; i < count; ++i) {
        // DTWAIN's texts hold at most DTWAIN_MAXSTRING characters.
        char buffer[DTWAIN_MAXSTRING + 1] = {};
        CDTwainBinding::ArrayGetAt(handle, i, buffer);
        // Ends the text even if DTWAIN filled the whole buffer, since emplace_back reads up to the
        // first zero.
        buffer[DTWAIN_MAXSTRING] = '\0';
        texts.emplace_back(buffer);
    }
}

std::unique_ptr<CDTwainLongArray> LongsToDTwainArray(const CArraySimple<qlong>& values) {
    // Created at full size, so the elements already exist and are set by index, not added.
    auto array = std::make_unique<CDTwainLongArray>(values.GetSize());
    for (int i = 0; i < values.GetSize(); ++i) {
        LONG value = values.GetData()[i];
        CDTwainBinding::ArraySetAt(array->GetHandle(), i, &value);
    }
    return array;
}

std::unique_ptr<CDTwainDoubleArray> DoublesToDTwainArray(const CArraySimple<double>& values) {
    auto array = std::make_unique<CDTwainDoubleArray>(values.GetSize());
    for (int i = 0; i < values.GetSize(); ++i) {
        double value = values.GetData()[i];
        CDTwainBinding::ArraySetAt(array->GetHandle(), i, &value);
    }
    return array;
}

std::unique_ptr<CDTwainStringArray> StringsToDTwainArray(const CArrayString& values) {
    auto array = std::make_unique<CDTwainStringArray>(values.GetSize());
    for (int i = 0; i < values.GetSize(); ++i) {
        char buffer[DTWAIN_MAXSTRING + 1] = {};
        const std::string& text = values.GetData()[i];
        // The buffer starts zeroed and its last byte is never copied over, so a terminator always
        // remains: a text of 300 characters fills 255 bytes and byte 255 stays zero.
        std::memcpy(buffer, text.data(), std::min<size_t>(text.size(), DTWAIN_MAXSTRING));
        CDTwainBinding::ArraySetAt(array->GetHandle(), i, buffer);
    }
    return array;
}

// The casts are unchecked: the type code must match the object's real element type.
std::unique_ptr<CDTwainArray> ToDTwainArray(CArraySimpleBase& values) {
    switch (values.GetTypeCode()) {
        case 2: return LongsToDTwainArray(static_cast<CArraySimple<qlong>&>(values));
        case 3: return DoublesToDTwainArray(static_cast<CArraySimple<double>&>(values));
        case 4: return StringsToDTwainArray(CArrayString(static_cast<CArraySimple<std::string>&>(values)));
        default: ThrowCantConvert();
    }
}

CArraySimple<qlong> ToArrayLong(const CDTwainArray& array) {
    std::unique_ptr<CArraySimple<qlong>> values = DTwainArrayToLongs(array.GetHandle());
    // Turns the null that stands for no elements into an empty array, so callers need no null
    // test.
    return values ? *values : CArraySimple<qlong>();
}

CArraySimple<double> ToArrayDouble(const CDTwainArray& array) {
    std::unique_ptr<CArraySimple<double>> values = DTwainArrayToDoubles(array.GetHandle());
    return values ? *values : CArraySimple<double>();
}

CArrayString ToArrayString(const CDTwainArray& array) {
    std::vector<std::string> texts;
    DTwainArrayToStrings(array.GetHandle(), texts);
    return CArrayString(texts);
}

CArrayAny ToArrayAny(const CDTwainArray& array) {
    switch (array.GetKind()) {
        case CDTwainArray::KindLong: return CArrayAny(ToArrayLong(array));
        case CDTwainArray::KindDouble: return CArrayAny(ToArrayDouble(array));
        case CDTwainArray::KindString: return CArrayAny(ToArrayString(array));
        default: ThrowCantConvert();
    }
}

std::unique_ptr<CDTwainArray> AnyArrayToDTwainArray(const CArrayAny& values) {
    switch (values.GetType()) {
        case CArrayAny::TypeLong: return LongsToDTwainArray(values.ToArrayLong());
        case CArrayAny::TypeDouble: return DoublesToDTwainArray(values.ToArrayDouble());
        case CArrayAny::TypeString: return StringsToDTwainArray(values.ToArrayString());
        default: ThrowCantConvert();
    }
}

}  // namespace QOR
