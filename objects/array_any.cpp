/*
 * Carries out the element access, sizing and comparison of a five-way array by dispatching on its
 * type code. The element accessors go through one helper that checks the type code and then the
 * index before it hands out a reference, while the whole-array operations switch on the code
 * themselves. A code without a case falls out of the switch into the type error.
 */
#include "objects/array_any.h"

#include "foundation/text_exception.h"

namespace QOR {

void CheckArrayIndex(int index, int count) {
    if (index < 0 || index >= count) ThrowTextException("Array index out of bounds!");
}

namespace {

[[noreturn]] void ThrowInvalidType() { ThrowTextException("Invalid Any arraytype"); }

// The element of the array of the accessor's own type, after both checks.
template <typename A>
auto& ElementOf(A& array, int index, int type, int wanted) {
    // The type is tested before the index, so GetDouble(99) on a long array of 3 elements reports
    // the type, not the index.
    if (type != wanted) ThrowInvalidType();
    CheckArrayIndex(index, array.GetSize());
    return array.GetData()[index];
}

}  // namespace

void CArrayAny::SetLong(int index, qlong value) { ElementOf(longs, index, type, TypeLong) = value; }
void CArrayAny::SetDouble(int index, double value) { ElementOf(doubles, index, type, TypeDouble) = value; }
void CArrayAny::SetString(int index, const std::string& value) {
    // Called for its two checks alone; the reference it answers is dropped and the write goes
    // through SetAt of the string array.
    ElementOf(strings, index, type, TypeString);
    strings.SetAt(index, value);
}
void CArrayAny::SetByte(int index, unsigned char value) { ElementOf(bytes, index, type, TypeByte) = value; }

qlong CArrayAny::GetLong(int index) const { return ElementOf(longs, index, type, TypeLong); }
double CArrayAny::GetDouble(int index) const { return ElementOf(doubles, index, type, TypeDouble); }
std::string CArrayAny::GetString(int index) const { return ElementOf(strings, index, type, TypeString); }
unsigned char CArrayAny::GetByte(int index) const { return ElementOf(bytes, index, type, TypeByte); }

int CArrayAny::GetSize() const {
    switch (type) {
    case TypeByte: return bytes.GetSize();
    case TypeLong: return longs.GetSize();
    case TypeDouble: return doubles.GetSize();
    case TypeString: return strings.GetSize();
    case TypeObject: return objects.GetSize();
    }
    ThrowInvalidType();
}

void CArrayAny::SetSize(int n) {
    switch (type) {
    case TypeByte: bytes.SetSize(n); return;
    case TypeLong: longs.SetSize(n); return;
    case TypeDouble: doubles.SetSize(n); return;
    case TypeString: strings.SetSize(n); return;
    case TypeObject: objects.SetSize(n); return;
    }
    ThrowInvalidType();
}

bool CArrayAny::IsEqual(const CArrayAny& other) const {
    // Codes 2 and 9 give false here, while 9 and 9 pass this test and end in the type error below.
    if (type != other.type) return false;
    switch (type) {
    case TypeByte: return ArraysEqual(bytes, other.bytes);
    case TypeLong: return ArraysEqual(longs, other.longs);
    case TypeDouble: return ArraysEqual(doubles, other.doubles);
    case TypeString: return ArraysEqual(strings, other.strings);
    case TypeObject: return ArraysEqual(objects, other.objects);
    }
    ThrowInvalidType();
}

}  // namespace QOR
