#pragma once
// IQORUnknownSp: the root of every reference-counted interface. Every interface
// of the library derives from it first, so its three slots come first in every
// interface (0 AddRef, 1 Release, 2 GetRefCount) and all act on the one count of
// the object behind the pointer.
//
// Header only: the foundation's holders (CQORPtr) include it without linking
// the interface object layer.

namespace QOR {

class IQORUnknownSp {
public:
    // Adds one reference; returns the new count.
    virtual int AddRef() = 0;
    // Removes one reference; returns the new count. At 0 the object is destroyed
    // before the call returns.
    virtual int Release() = 0;
    virtual int GetRefCount() = 0;

protected:
    // Objects are destroyed only through Release, never deleted through an interface.
    ~IQORUnknownSp() = default;
};

}  // namespace QOR
