#pragma once
// The building blocks of every interface object: the shared reference count, the
// owner back pointer, and TQORObject, which turns an embedded implementation
// object plus a list of interface implementations into a complete object.
//
// Declaring an interface object takes three steps:
//
//   1. The interface: abstract slots after the two roots, and its id.
//        class IQORFooSp : public IQORUnknownSp, public IQORQueryInterfaceSp {
//        public:
//            static constexpr int kInterfaceId = 77;
//            virtual int GetValue() = 0;                              // slot 3
//        protected:
//            ~IQORFooSp() = default;
//        };
//   2. Its forwarders, one line per slot, over any object class C:
//        template <typename C>
//        class IQORFooSpImpl : public TInterfaceImpl<C, IQORFooSp> {
//        public:
//            int GetValue() override { return this->Embedded().GetValue(); }
//        };
//   3. The object: TQORObject over itself, the embedded class and the forwarders
//      (several for an object with several interfaces, in lookup order).
//        class CQORFooSp : public TQORObject<CQORFooSp, CQORFoo, IQORFooSpImpl> {
//        public:
//            using TQORObject::TQORObject;
//            static CQORPtr<IQORFooSp> Create(int start) { return CreateInstance(start); }
//        };
//
// Life cycle: Create allocates the object (count 0, the embedded object built from
// Create's arguments, the live-object count raised, the owner set when the embedded
// class derives from CQOROwner) and returns the first reference in an owning
// CQORPtr. The Release that brings the count to 0 destroys the object after the
// count's lock is released, so a destructor may release other objects.

#include <cstdint>
#include <utility>

#include "foundation/library_context.h"
#include "objects/query_interface.h"

namespace QOR {

// Count changes and reads, each one short section under g_RefCountMutex.
void RefCountReset(int32_t* count);
int32_t RefCountIncrement(int32_t* count);
// Lowers the count and answers the new value in *result; true when it reached 0,
// so the caller destroys the object now that the lock is released.
bool RefCountDecrement(int32_t* count, int32_t* result);
int32_t RefCountRead(const int32_t* count);
// "Interface not available!"
[[noreturn]] void ThrowInterfaceNotAvailable();

// The back pointer from an embedded implementation object to the interface object
// that contains it (not owning). Copying an implementation object never copies it.
class CQOROwner {
public:
    CQOROwner() = default;
    CQOROwner(const CQOROwner&) {}
    CQOROwner& operator=(const CQOROwner&) { return *this; }

    void SetOwner(IQORObjectSp* owner) { owner_ = owner; }
    IQORObjectSp* GetOwner() const { return owner_; }
    // The owner's IQORObjectSp with a reference added; empty without an owner.
    CQORPtr<IQORObjectSp> GetOwnerObject() const;

private:
    IQORObjectSp* owner_ = nullptr;
};

// The count of object class C; Release deletes the C at 0.
template <typename C>
class CQORRefCountBase {
protected:
    CQORRefCountBase() { RefCountReset(&count_); }

    int AddRefCount() { return RefCountIncrement(&count_); }
    int ReleaseCount() {
        int32_t result = 0;
        if (RefCountDecrement(&count_, &result)) delete static_cast<C*>(this);
        return result;
    }
    int ReadRefCount() const { return RefCountRead(&count_); }

private:
    int32_t count_;
};

template <typename C>
class IQORObjectSpImpl : public IQORObjectSp {
public:
    void* GetImplementation() override { return static_cast<C*>(this)->GetImplementationAddress(); }
};

// Base of every interface's forwarders: Embedded() is C's implementation object.
template <typename C, typename I>
class TInterfaceImpl : public I {
public:
    using Interface = I;

protected:
    auto& Embedded() { return static_cast<C*>(this)->GetEmbedded(); }
};

template <typename C, typename TImpl, template <typename> class... IImpls>
class TQORObject : public CQORRefCountBase<C>, public IQORObjectSpImpl<C>, public IImpls<C>... {
    static_assert(sizeof...(IImpls) > 0, "an interface object implements at least one interface");

    template <typename First, typename...>
    struct FirstOf {
        using Type = First;
    };

public:
    using EmbeddedType = TImpl;
    // The interface Create hands out.
    using MainInterface = typename FirstOf<typename IImpls<C>::Interface...>::Type;

    template <typename... A>
    explicit TQORObject(A&&... args) : impl_(std::forward<A>(args)...) {
        g_LibraryContext.IncrementObjectCount();
        if constexpr (requires(TImpl& impl, IQORObjectSp* owner) { impl.SetOwner(owner); })
            impl_.SetOwner(static_cast<IQORObjectSp*>(this));
    }
    TQORObject(const TQORObject&) = delete;
    TQORObject& operator=(const TQORObject&) = delete;
    virtual ~TQORObject() { g_LibraryContext.DecrementObjectCount(); }

    int AddRef() override { return this->AddRefCount(); }
    int Release() override { return this->ReleaseCount(); }
    int GetRefCount() override { return this->ReadRefCount(); }

    IQORUnknownSp* QueryInterface(int id) override {
        AddRef();
        IQORUnknownSp* found = Find(id);
        if (found == nullptr) {
            Release();
            ThrowInterfaceNotAvailable();
        }
        return found;
    }
    IQORUnknownSp* QueryInterfaceNoAddRef(int id) override {
        IQORUnknownSp* found = Find(id);
        if (found == nullptr) ThrowInterfaceNotAvailable();
        return found;
    }
    bool Supports(int id) override { return Find(id) != nullptr; }

    TImpl& GetEmbedded() { return impl_; }
    const TImpl& GetEmbedded() const { return impl_; }
    // What GetImplementation answers; an object class may hide it to answer a part.
    void* GetImplementationAddress() { return &impl_; }

protected:
    // A new C built from args, returned with its one reference.
    template <typename... A>
    static CQORPtr<MainInterface> CreateInstance(A&&... args) {
        C* object = new C(std::forward<A>(args)...);
        return QueryInterfacePtr<MainInterface>(static_cast<MainInterface*>(object));
    }

private:
    template <typename Impl>
    bool Match(int id, IQORUnknownSp** found) {
        using I = typename Impl::Interface;
        if (id != I::kInterfaceId) return false;
        *found = static_cast<I*>(static_cast<Impl*>(this));
        return true;
    }
    // Id 1, then the own ids in declaration order.
    IQORUnknownSp* Find(int id) {
        if (id == IQORObjectSp::kInterfaceId) return static_cast<IQORObjectSp*>(this);
        IQORUnknownSp* found = nullptr;
        (Match<IImpls<C>>(id, &found) || ...);
        return found;
    }

    TImpl impl_;
};

}  // namespace QOR
