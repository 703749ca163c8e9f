#pragma once
// CArraySimple: a typed array with an element count and an owned flag; a type
// code in its base tells code that receives a CArraySimpleBase what it holds.
//
// An owned array frees its buffer (array delete, so element destructors run:
// strings freed, interface references released) when cleared or destroyed; an
// array that does not own its buffer only forgets it. Arrays are owned as
// constructed; only the (count, owned) constructor can say otherwise.
//
// Virtual slots, in order: GetSize, GetDataSlot (both declared by the base),
// Clear, then the destructor.

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/types.h"

namespace QOR {

template <typename T>
class CQORPtr;

// Type codes of the instances; there is no code 6.
template <typename T>
struct ArrayTypeCode;
template <>
struct ArrayTypeCode<unsigned char> { static constexpr int value = 1; };
template <>
struct ArrayTypeCode<qlong> { static constexpr int value = 2; };
template <>
struct ArrayTypeCode<double> { static constexpr int value = 3; };
template <>
struct ArrayTypeCode<std::string> { static constexpr int value = 4; };
template <>
struct ArrayTypeCode<unsigned short> { static constexpr int value = 5; };
template <typename I>
struct ArrayTypeCode<CQORPtr<I>> { static constexpr int value = 7; };

class CArraySimpleBase {
public:
    explicit CArraySimpleBase(int typeCode) : typeCode_(typeCode) {}

    virtual int GetSize() const = 0;
    // The address of the elements (a string array with a C-string view may answer
    // that view instead).
    virtual void* GetDataSlot() = 0;
    // The same slot under its other name; a typed array answers its element type.
    void* GetData() { return GetDataSlot(); }

    int GetTypeCode() const { return typeCode_; }

protected:
    // Not virtual: arrays are never deleted through the base.
    ~CArraySimpleBase() = default;
    CArraySimpleBase(const CArraySimpleBase&) = default;
    CArraySimpleBase& operator=(const CArraySimpleBase&) = default;

private:
    int typeCode_;
};

template <typename T, int TypeCode = ArrayTypeCode<T>::value>
class CArraySimple : public CArraySimpleBase {
public:
    using value_type = T;

    CArraySimple() : CArraySimpleBase(TypeCode) {}
    // count elements (numbers uninitialised); owned 0 leaves the buffer to the caller.
    CArraySimple(int count, int owned) : CArraySimpleBase(TypeCode), owned_(owned) { SetSize(count); }
    // A copy of count elements; empty for a null source or a count of 0 or less.
    CArraySimple(const T* source, int count) : CArraySimpleBase(TypeCode) { SetData(source, count); }
    CArraySimple(const char* source, int count)
        requires std::is_same_v<T, unsigned char>
        : CArraySimpleBase(TypeCode) {
        AssignBytes(source, count);
    }
    explicit CArraySimple(const std::vector<T>& values) : CArraySimpleBase(TypeCode) {
        if (!values.empty()) SetData(values.data(), static_cast<int>(values.size()));
    }
    // Copies the elements, never the buffer.
    CArraySimple(const CArraySimple& other) : CArraySimpleBase(TypeCode) { Copy(other); }
    // Takes the other's buffer and flag; the other is left empty and owned.
    CArraySimple(CArraySimple&& other) noexcept
        : CArraySimpleBase(TypeCode), owned_(other.owned_), data_(other.data_), count_(other.count_) {
        other.owned_ = 1;
        other.data_ = nullptr;
        other.count_ = 0;
    }

    virtual ~CArraySimple() {
        if (owned_) CArraySimple::Clear();
    }

    CArraySimple& operator=(const CArraySimple& other) {
        Copy(other);
        return *this;
    }
    CArraySimple& operator=(CArraySimple&& other) noexcept {
        if (this != &other) {
            Clear();
            std::swap(owned_, other.owned_);
            std::swap(data_, other.data_);
            std::swap(count_, other.count_);
        }
        return *this;
    }
    CArraySimple& Assign(const CArraySimple& other) { return *this = other; }

    int GetSize() const override { return count_; }
    void* GetDataSlot() override { return data_; }
    // Frees the buffer when owned, forgets it otherwise; the array is empty after.
    virtual void Clear() {
        if (owned_) delete[] data_;
        data_ = nullptr;
        count_ = 0;
    }

    T* GetData() { return data_; }
    const T* GetData() const { return data_; }
    // A copy of element index (a holder element: a new owning holder); the caller
    // has checked the index.
    T GetAt(int index) const { return data_[index]; }
    int IsOwned() const { return owned_; }

    // Clear, then n fresh elements (numbers uninitialised, strings empty, holders
    // null) when n > 0. The owned flag is not changed.
    void Allocate(int n) {
        Clear();
        if (n > 0) {
            data_ = new T[n];
            count_ = n;
        }
    }
    void SetSize(int n) { Allocate(n); }

    // The content replaced by a copy of count elements; empty for a null source or
    // a count of 0 or less.
    void SetData(const T* source, int count) {
        if (source == nullptr || count <= 0) {
            SetSize(0);
            return;
        }
        SetSize(count);
        for (int i = 0; i < count; ++i) data_[i] = source[i];
    }
    void AssignBytes(const char* source, int length)
        requires std::is_same_v<T, unsigned char>
    {
        SetData(reinterpret_cast<const unsigned char*>(source), length);
    }

    // The other's elements copied into a buffer of its size. Copying an array
    // onto itself leaves it as it is.
    void Copy(const CArraySimple& other) {
        if (&other == this) return;
        SetSize(other.count_);
        for (int i = 0; i < count_; ++i) data_[i] = other.data_[i];
    }

    // Takes over a buffer made with array new; the array owns it from now on.
    void Attach(T* data, int count) {
        Clear();
        data_ = data;
        count_ = data != nullptr ? count : 0;
        owned_ = 1;
    }

    void CopyToVector(std::vector<T>& out) const {
        out.clear();
        out.assign(data_, data_ + count_);
    }

private:
    int owned_ = 1;
    T* data_ = nullptr;
    int count_ = 0;
};

}  // namespace QOR
