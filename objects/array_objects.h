/*
 * Puts plain arrays behind reference-counted interfaces in four layers: abstract interfaces with
 * fixed slots, embedded arrays that hold the data and check indexes, forwarders that override the
 * slots by calling the embedded array, and object classes that join the three. A call on an
 * interface pointer runs through the forwarder to Embedded() and does its work there. Templates
 * cover what the five single-type arrays share; the any array has its interface and forwarder
 * written out, because its accessors are named per type. Objects are made by the static Create
 * functions, which answer an owning holder.
 */
#pragma once
// Typed array objects: reference-counted arrays of 32-bit integers (id 42),
// doubles (43), strings (44), bytes (45) and interface objects (55), and the any
// array (46) of one selectable element type.
//
// Each embedded array owns its elements; GetImplementation answers it, so callers
// that know the class read its data and count directly. Indexes from callers are
// checked: "Array index out of bounds!".

#include <string>
#include <vector>

#include "foundation/array_simple.h"
#include "foundation/array_string.h"
#include "objects/array_any.h"
#include "objects/interface_object.h"

namespace QOR {

// ---- Interfaces ------------------------------------------------------------------

// The slots the five single-type arrays share. TGet is what GetAt answers, TSet
// what SetAt takes, TArray what IsEqual compares with.
template <typename TGet, typename TSet, typename TArray, int Id>
class TQORArraySp : public IQORUnknownSp, public IQORQueryInterfaceSp {
public:
    // Each instantiation carries its id as a constant, so code that is given just the interface
    // type can find the id to ask for.
    static constexpr int kInterfaceId = Id;
    using GetType = TGet;
    using SetType = TSet;
    using ArrayType = TArray;

    // The trailing numbers are slot positions. Declaration order fixes the virtual table, so a
    // method inserted between these would shift the slots after it for callers compiled against
    // the old order.
    virtual CQORPtr<IQORObjectSp> GetOwnerObject() = 0;  // 3
    virtual TGet GetAt(int index) = 0;                    // 4
    // Strings arrive by const reference and objects as a raw pointer, whereas GetAt answers a
    // string by value and an object as an owning holder.
    virtual void SetAt(int index, TSet value) = 0;        // 5
    virtual int GetSize() = 0;                            // 6
    // Discards every element, then n new ones (n <= 0: empty).
    virtual void SetSize(int n) = 0;                      // 7
    virtual bool IsEqual(const TArray& other) = 0;        // 8

protected:
    // Protected and not virtual: delete through an interface pointer does not compile, so an
    // object's life is ended by its reference count.
    ~TQORArraySp() = default;
};

class IQORArrayLongSp : public TQORArraySp<qlong, qlong, CArraySimple<qlong>, qorIID_ArrayLong> {};
class IQORArrayDoubleSp : public TQORArraySp<double, double, CArraySimple<double>, qorIID_ArrayDouble> {};
class IQORArrayStringSp
    : public TQORArraySp<std::string, const std::string&, CArrayString, qorIID_ArrayString> {};
class IQORArrayObjectSp
    : public TQORArraySp<CQORPtr<IQORObjectSp>, IQORObjectSp*, CArrayObjects, qorIID_ArrayObject> {};

// The three extra slots follow the shared ones, so a slot added to the template would move them
// from 9, 10 and 11 to 10, 11 and 12.
class IQORArrayByteSp
    : public TQORArraySp<unsigned char, unsigned char, CArraySimple<unsigned char>, qorIID_ArrayByte> {
public:
    // The bytes written to path; false when not every byte reached the file.
    virtual bool SaveToFile(const std::string& path) = 0;       // 9
    // The file's bytes; a missing, unreadable or empty file leaves the array empty.
    virtual void LoadFromFile(const std::string& path) = 0;     // 10
    // The text with its terminating zero; an empty text gives an empty array.
    virtual void SetFromString(const std::string& text) = 0;    // 11
};

// Does not use the shared template: one GetAt type cannot serve four element types, so each has
// its own Set and Get pair. Objects have no such pair in this interface and are reached through
// ToArrayObject.
class IQORArrayAnySp : public IQORUnknownSp, public IQORQueryInterfaceSp {
public:
    static constexpr int kInterfaceId = qorIID_ArrayAny;
    virtual CQORPtr<IQORObjectSp> GetOwnerObject() = 0;                 // 3
    virtual void SetLong(int index, qlong value) = 0;                   // 4
    virtual void SetDouble(int index, double value) = 0;                // 5
    virtual void SetString(int index, const std::string& value) = 0;    // 6
    virtual void SetByte(int index, unsigned char value) = 0;           // 7
    virtual qlong GetLong(int index) = 0;                               // 8
    virtual double GetDouble(int index) = 0;                            // 9
    virtual std::string GetString(int index) = 0;                       // 10
    virtual unsigned char GetByte(int index) = 0;                       // 11
    virtual int GetSize() = 0;                                          // 12
    virtual void SetSize(int n) = 0;                                    // 13
    virtual int GetType() = 0;                                          // 14
    // Selects which of the five arrays later calls address. Longs stored under code 2 are still
    // there after a switch to 3 and back.
    virtual void SetType(int type) = 0;                                 // 15
    virtual bool IsEqual(const CArrayAny& other) = 0;                   // 16
    // Answers a copy of the long array whatever the type code is, and so raises no type error; the
    // four slots below do the same for their arrays.
    virtual CArraySimple<qlong> ToArrayLong() = 0;                      // 17
    virtual CArraySimple<double> ToArrayDouble() = 0;                   // 18
    virtual CArrayString ToArrayString() = 0;                           // 19
    virtual CArraySimple<unsigned char> ToArrayByte() = 0;              // 20
    virtual CArrayObjects ToArrayObject() = 0;                          // 21

protected:
    ~IQORArrayAnySp() = default;
};

// ---- Embedded arrays -------------------------------------------------------------

// A single-type array with checked element access and its owner pointer.
template <typename TBase>
class TQORArray : public TBase, public CQOROwner {
public:
    using ValueType = TBase;

    TQORArray() = default;
    explicit TQORArray(const TBase& values) : TBase(values) {}

    // Answers the element by value, so the caller's copy is unaffected by a later SetAt or
    // SetSize; for objects the copy is a holder with its own reference.
    typename TBase::value_type GetAt(int index) const {
        CheckArrayIndex(index, this->GetSize());
        return this->GetData()[index];
    }
    // A holder element adds a reference to the new pointer and releases its old one.
    template <typename V>
    void SetAt(int index, V&& value) {
        // Checked before anything changes, so a bad index leaves the array as it was. With 3
        // elements 0 to 2 pass; an empty array accepts no index.
        CheckArrayIndex(index, this->GetSize());
        // Compiled in just for arrays that have a FreeView member, and run before the element is
        // overwritten.
        if constexpr (requires { this->FreeView(); }) this->FreeView();
        this->GetData()[index] = std::forward<V>(value);
    }
    // Compares contents alone; the owner pointer takes no part. Two object arrays are equal when
    // they hold the same pointers in the same order, even if other objects have the same contents.
    bool IsEqual(const TBase& other) const { return ArraysEqual(*this, other); }
};

class CQORArrayLong : public TQORArray<CArraySimple<qlong>> {
public:
    using TQORArray::TQORArray;
};

class CQORArrayDouble : public TQORArray<CArraySimple<double>> {
public:
    using TQORArray::TQORArray;
};

class CQORArrayString : public TQORArray<CArrayString> {
public:
    using TQORArray::TQORArray;
    explicit CQORArrayString(const std::vector<std::string>& values) : TQORArray(CArrayString(values)) {}
};

class CQORArrayObject : public TQORArray<CArrayObjects> {
public:
    using TQORArray::TQORArray;
};

class CQORArrayByte : public TQORArray<CArraySimple<unsigned char>> {
public:
    using TQORArray::TQORArray;
    bool SaveToFile(const std::string& path) const;
    // Takes over the reader's buffer instead of copying it.
    void LoadFromFile(const std::string& path);
    // The count includes the zero, so "abc" gives a GetSize() of 4, and a SaveToFile after it
    // writes the zero too.
    void SetFromString(const std::string& text);
};

// Needs no TQORArray layer: the type and index checks are in CArrayAny itself, and this class adds
// the owner.
class CQORArrayAny : public CArrayAny, public CQOROwner {
public:
    using ValueType = CArrayAny;
    CQORArrayAny() = default;
    // Copies all five arrays and the type code, not just the selected array.
    explicit CQORArrayAny(const CArrayAny& other) : CArrayAny(other) {}
};

// ---- Forwarders ------------------------------------------------------------------

template <typename C, typename I>
class TQORArraySpImpl : public TInterfaceImpl<C, I> {
public:
    CQORPtr<IQORObjectSp> GetOwnerObject() override { return this->Embedded().GetOwnerObject(); }
    // The result and argument types come from the interface I, so one forwarder serves five
    // element types; override makes the compiler reject a signature that has drifted from its
    // slot.
    typename I::GetType GetAt(int index) override { return this->Embedded().GetAt(index); }
    void SetAt(int index, typename I::SetType value) override { this->Embedded().SetAt(index, value); }
    int GetSize() override { return this->Embedded().GetSize(); }
    void SetSize(int n) override { this->Embedded().SetSize(n); }
    bool IsEqual(const typename I::ArrayType& other) override { return this->Embedded().IsEqual(other); }
};

// Fixes the interface and leaves C open, giving the one-parameter template that the object classes
// below pass as IImpl.
template <typename C>
using IQORArrayLongSpImpl = TQORArraySpImpl<C, IQORArrayLongSp>;
template <typename C>
using IQORArrayDoubleSpImpl = TQORArraySpImpl<C, IQORArrayDoubleSp>;
template <typename C>
using IQORArrayStringSpImpl = TQORArraySpImpl<C, IQORArrayStringSp>;
template <typename C>
using IQORArrayObjectSpImpl = TQORArraySpImpl<C, IQORArrayObjectSp>;

template <typename C>
class IQORArrayByteSpImpl : public TQORArraySpImpl<C, IQORArrayByteSp> {
public:
    bool SaveToFile(const std::string& path) override { return this->Embedded().SaveToFile(path); }
    void LoadFromFile(const std::string& path) override { this->Embedded().LoadFromFile(path); }
    void SetFromString(const std::string& text) override { this->Embedded().SetFromString(text); }
};

template <typename C>
class IQORArrayAnySpImpl : public TInterfaceImpl<C, IQORArrayAnySp> {
public:
    CQORPtr<IQORObjectSp> GetOwnerObject() override { return this->Embedded().GetOwnerObject(); }
    void SetLong(int index, qlong value) override { this->Embedded().SetLong(index, value); }
    void SetDouble(int index, double value) override { this->Embedded().SetDouble(index, value); }
    void SetString(int index, const std::string& value) override { this->Embedded().SetString(index, value); }
    void SetByte(int index, unsigned char value) override { this->Embedded().SetByte(index, value); }
    qlong GetLong(int index) override { return this->Embedded().GetLong(index); }
    double GetDouble(int index) override { return this->Embedded().GetDouble(index); }
    std::string GetString(int index) override { return this->Embedded().GetString(index); }
    unsigned char GetByte(int index) override { return this->Embedded().GetByte(index); }
    int GetSize() override { return this->Embedded().GetSize(); }
    void SetSize(int n) override { this->Embedded().SetSize(n); }
    int GetType() override { return this->Embedded().GetType(); }
    void SetType(int type) override { this->Embedded().SetType(type); }
    bool IsEqual(const CArrayAny& other) override { return this->Embedded().IsEqual(other); }
    CArraySimple<qlong> ToArrayLong() override { return this->Embedded().ToArrayLong(); }
    CArraySimple<double> ToArrayDouble() override { return this->Embedded().ToArrayDouble(); }
    CArrayString ToArrayString() override { return this->Embedded().ToArrayString(); }
    CArraySimple<unsigned char> ToArrayByte() override { return this->Embedded().ToArrayByte(); }
    CArrayObjects ToArrayObject() override { return this->Embedded().ToArrayObject(); }
};

// ---- Objects -----------------------------------------------------------------------

// Create () makes an empty array; CreateFromValue a copy of the plain array given
// (object elements each with a reference of their own).
template <typename C, typename TImpl, template <typename> class IImpl>
class TQORArrayObjectSp : public TQORObject<C, TImpl, IImpl> {
    using Base = TQORObject<C, TImpl, IImpl>;

public:
    using Base::Base;
    static CQORPtr<typename Base::MainInterface> Create() { return Base::CreateInstance(); }
    // ValueType is the plain array class, without an owner; CreateInstance passes it to the
    // embedded array's explicit constructor.
    static CQORPtr<typename Base::MainInterface> CreateFromValue(const typename TImpl::ValueType& values) {
        return Base::CreateInstance(values);
    }
};

class CQORArrayLongSp : public TQORArrayObjectSp<CQORArrayLongSp, CQORArrayLong, IQORArrayLongSpImpl> {
public:
    using TQORArrayObjectSp::TQORArrayObjectSp;
};

class CQORArrayDoubleSp : public TQORArrayObjectSp<CQORArrayDoubleSp, CQORArrayDouble, IQORArrayDoubleSpImpl> {
public:
    using TQORArrayObjectSp::TQORArrayObjectSp;
};

class CQORArrayStringSp : public TQORArrayObjectSp<CQORArrayStringSp, CQORArrayString, IQORArrayStringSpImpl> {
public:
    using TQORArrayObjectSp::TQORArrayObjectSp;
    // The strings of values, in order (the name lists hand out their names so).
    static CQORPtr<IQORArrayStringSp> CreateFromVector(const std::vector<std::string>& values) {
        // The vector reaches the CQORArrayString constructor that takes one, whereas
        // CreateFromValue takes a CArrayString.
        return CreateInstance(values);
    }
};

class CQORArrayByteSp : public TQORArrayObjectSp<CQORArrayByteSp, CQORArrayByte, IQORArrayByteSpImpl> {
public:
    using TQORArrayObjectSp::TQORArrayObjectSp;
};

class CQORArrayObjectSp : public TQORArrayObjectSp<CQORArrayObjectSp, CQORArrayObject, IQORArrayObjectSpImpl> {
public:
    using TQORArrayObjectSp::TQORArrayObjectSp;
};

class CQORArrayAnySp : public TQORArrayObjectSp<CQORArrayAnySp, CQORArrayAny, IQORArrayAnySpImpl> {
public:
    using TQORArrayObjectSp::TQORArrayObjectSp;
};

}  // namespace QOR
