#pragma once
// CQORPtr: the holder through which callers keep a reference-counted interface.
//
// A holder adds a reference when it takes a pointer and releases what it owns.
// Every holder the library makes owns its reference (owned 1). Assignment adds
// the reference for the new pointer before it releases the old one, so giving a
// holder the pointer it already holds is safe. A holder never deletes an object
// itself; the object goes when its count reaches zero.

#include "foundation/unknown.h"

namespace QOR {

template <typename T>
class CQORPtr;

// holder->p = newP: AddRef on newP, then Release on the old pointer. The owned
// flag is neither read nor changed. A null holder does nothing and answers null.
template <typename T>
T* AssignInterfacePointer(CQORPtr<T>* holder, T* newP);

template <typename T>
class CQORPtr {
public:
    CQORPtr() = default;
    // Adds a reference to p (when not null).
    explicit CQORPtr(T* p) : p_(p) {
        if (p_ != nullptr) p_->AddRef();
    }
    CQORPtr(const CQORPtr& other) : CQORPtr(other.p_) {}
    // Hands the reference over; the other holder is left empty.
    CQORPtr(CQORPtr&& other) noexcept : p_(other.p_), owned_(other.owned_) {
        other.p_ = nullptr;
        other.owned_ = 1;
    }
    ~CQORPtr() { ReleaseIfOwned(); }

    CQORPtr& operator=(const CQORPtr& other) {
        AssignFrom(other);
        return *this;
    }
    CQORPtr& operator=(CQORPtr&& other) noexcept {
        if (this != &other) {
            T* old = p_;
            int oldOwned = owned_;
            p_ = other.p_;
            owned_ = other.owned_;
            other.p_ = nullptr;
            other.owned_ = 1;
            if (old != nullptr && oldOwned) old->Release();
        }
        return *this;
    }
    CQORPtr& operator=(T* p) {
        AssignPointer(p);
        return *this;
    }

    T* AssignPointer(T* p) { return AssignInterfacePointer(this, p); }
    T* SetPointer(T* p) { return AssignInterfacePointer(this, p); }
    void AssignFrom(const CQORPtr& other) { AssignInterfacePointer(this, other.p_); }
    void Assign(const CQORPtr& other) { AssignFrom(other); }

    // Releases p when it is set and owned; p keeps its value.
    void ReleaseIfOwned() {
        if (p_ != nullptr && owned_) p_->Release();
    }

    // Takes over a reference the caller already holds (no AddRef), releasing the
    // one held before; create functions hand out their first reference this way.
    void Attach(T* p) {
        T* old = p_;
        int oldOwned = owned_;
        p_ = p;
        owned_ = 1;
        if (old != nullptr && oldOwned) old->Release();
    }
    // Gives the held reference to the caller; the holder is left empty.
    T* Detach() {
        T* p = p_;
        p_ = nullptr;
        return p;
    }

    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    operator T*() const { return p_; }
    int IsOwned() const { return owned_; }

private:
    friend T* AssignInterfacePointer<T>(CQORPtr<T>* holder, T* newP);

    T* p_ = nullptr;
    int owned_ = 1;
};

template <typename T>
T* AssignInterfacePointer(CQORPtr<T>* holder, T* newP) {
    if (holder == nullptr) return nullptr;
    if (newP != nullptr) newP->AddRef();
    if (holder->p_ != nullptr) holder->p_->Release();
    holder->p_ = newP;
    return newP;
}

}  // namespace QOR
