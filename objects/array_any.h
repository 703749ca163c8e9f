#pragma once
// CArrayAny: five arrays side by side (bytes, longs, doubles, strings and interface
// objects) of which a type code selects the one the element operations address:
// 1 bytes, 2 longs, 3 doubles, 4 strings, 5 objects. Changing the type converts
// and clears nothing. Element accessors raise "Invalid Any arraytype" when the
// type is not theirs and "Array index out of bounds!" for an index outside the
// selected array; GetSize, SetSize and IsEqual raise "Invalid Any arraytype" for a
// type outside 1 to 5.

#include <string>

#include "foundation/array_simple.h"
#include "foundation/array_string.h"
#include "objects/query_interface.h"

namespace QOR {

using CArrayObjects = CArraySimple<CQORPtr<IQORObjectSp>>;

// "Array index out of bounds!" unless 0 <= index < count.
void CheckArrayIndex(int index, int count);

class CArrayAny {
public:
    enum Type { TypeByte = 1, TypeLong = 2, TypeDouble = 3, TypeString = 4, TypeObject = 5 };

    CArrayAny() = default;
    explicit CArrayAny(const CArraySimple<qlong>& values) : longs(values), type(TypeLong) {}
    explicit CArrayAny(const CArraySimple<double>& values) : doubles(values), type(TypeDouble) {}
    explicit CArrayAny(const CArrayString& values) : strings(values), type(TypeString) {}

    void SetLong(int index, qlong value);
    void SetDouble(int index, double value);
    void SetString(int index, const std::string& value);
    void SetByte(int index, unsigned char value);
    qlong GetLong(int index) const;
    double GetDouble(int index) const;
    std::string GetString(int index) const;
    unsigned char GetByte(int index) const;

    int GetSize() const;
    // SetSize of the selected array: numbers uninitialised, strings empty, holders null.
    void SetSize(int n);
    int GetType() const { return type; }
    // Stored as given.
    void SetType(int newType) { type = newType; }
    // False for another type code, else the selected arrays compared.
    bool IsEqual(const CArrayAny& other) const;

    CArraySimple<qlong> ToArrayLong() const { return longs; }
    CArraySimple<double> ToArrayDouble() const { return doubles; }
    CArrayString ToArrayString() const { return strings; }
    CArraySimple<unsigned char> ToArrayByte() const { return bytes; }
    CArrayObjects ToArrayObject() const { return objects; }

    CArraySimple<qlong> longs;
    CArraySimple<double> doubles;
    CArrayString strings;
    CArraySimple<unsigned char> bytes;
    CArrayObjects objects;
    int type = TypeLong;
};

// Same count and every element pair equal: numbers by ==, so NaN never equals and
// 0.0 equals -0.0; strings by their bytes; objects by identity.
template <typename T, int Code>
bool ArraysEqual(const CArraySimple<T, Code>& a, const CArraySimple<T, Code>& b) {
    if (a.GetSize() != b.GetSize()) return false;
    for (int i = 0; i < a.GetSize(); ++i) {
        if constexpr (requires { a.GetData()[i].Get(); }) {
            if (a.GetData()[i].Get() != b.GetData()[i].Get()) return false;
        } else {
            if (!(a.GetData()[i] == b.GetData()[i])) return false;
        }
    }
    return true;
}

}  // namespace QOR
