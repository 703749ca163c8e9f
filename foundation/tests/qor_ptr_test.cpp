/*
 * Checks by reference counts that CQORPtr takes and gives back references correctly. Counted is
 * the object under test: it records its Release calls, deletes itself when its count reaches 0 and
 * reports that through an int owned by the test. MakeHeld gives the test one reference of its own,
 * so an object outlives the holders until that reference is released or attached to a holder. The
 * tests cover construction, assignment, moves, Attach and Detach, and arrays of holders.
 */
#include "foundation/qor_ptr.h"

#include <utility>

#include <gtest/gtest.h>

#include "foundation/array_simple.h"

using QOR::AssignInterfacePointer;
using QOR::CArraySimple;
using QOR::CQORPtr;
using QOR::IQORUnknownSp;

namespace {

class ICounted : public IQORUnknownSp {
public:
    virtual int Id() = 0;

protected:
    // Protected, so an object cannot be deleted through the interface; its life ends through
    // Release.
    ~ICounted() = default;
};

// Counts its references and its calls; deletes itself at count 0.
class Counted final : public ICounted {
public:
    Counted(int id, int* destroyed) : id_(id), destroyed_(destroyed) {}
    int AddRef() override {
        ++addRefs;
        return ++count_;
    }
    int Release() override {
        ++releases;
        // The new count is kept in a local because no member may be read after delete this, and
        // the return still needs it.
        int n = --count_;
        if (n == 0) {
            ++*destroyed_;
            delete this;
        }
        return n;
    }
    int GetRefCount() override { return count_; }
    int Id() override { return id_; }

    int addRefs = 0;
    int releases = 0;

private:
    int count_ = 0;
    int id_;
    int* destroyed_;
};

// An object with one reference held by the test, as a create function leaves it.
Counted* MakeHeld(int id, int* destroyed) {
    auto* object = new Counted(id, destroyed);
    object->AddRef();
    return object;
}

}  // namespace

TEST(CQORPtr, ConstructionAndDestructionCountReferences) {
    int destroyed = 0;
    Counted* object = MakeHeld(1, &destroyed);
    {
        CQORPtr<ICounted> empty;
        EXPECT_EQ(empty.Get(), nullptr);
        EXPECT_EQ(empty.IsOwned(), 1);
        CQORPtr<ICounted> a(object);
        EXPECT_EQ(object->GetRefCount(), 2);
        CQORPtr<ICounted> b(a);
        EXPECT_EQ(b.IsOwned(), 1);
        // The test's reference plus a and b make 3. Moving b hands its reference on, so the count
        // stays at 3.
        EXPECT_EQ(object->GetRefCount(), 3);
        EXPECT_EQ(b->Id(), 1);
        CQORPtr<ICounted> moved(std::move(b));
        EXPECT_EQ(b.Get(), nullptr);
        EXPECT_EQ(object->GetRefCount(), 3);
    }
    EXPECT_EQ(object->GetRefCount(), 1);
    EXPECT_EQ(object->Release(), 0);
    EXPECT_EQ(destroyed, 1);
}

TEST(CQORPtr, AssigningItsOwnPointerKeepsTheCount) {
    int destroyed = 0;
    Counted* object = MakeHeld(1, &destroyed);
    CQORPtr<ICounted> holder;
    holder.Attach(object);  // the holder now has the only reference
    // The count is 1 here, so releasing before adding would destroy the object during the
    // assignment to itself.
    holder.Assign(holder);
    holder = object;
    holder.SetPointer(object);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(object->GetRefCount(), 1);
    // Assigning null releases the old pointer.
    holder = nullptr;
    EXPECT_EQ(holder.Get(), nullptr);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(AssignInterfacePointer<ICounted>(nullptr, nullptr), nullptr);
}

TEST(CQORPtr, AssignmentAddsBeforeItReleases) {
    int destroyed = 0;
    Counted* first = MakeHeld(1, &destroyed);
    Counted* second = MakeHeld(2, &destroyed);
    CQORPtr<ICounted> a(first), b(second);
    a = b;
    EXPECT_EQ(a->Id(), 2);
    // Both objects stood at 2. The assignment drops a's reference to first, leaving 1, and adds
    // one to second, making 3.
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_EQ(second->GetRefCount(), 3);
    a.AssignFrom(CQORPtr<ICounted>());
    EXPECT_EQ(second->GetRefCount(), 2);
    // Move assignment releases what the target held and takes the other's reference.
    a.AssignPointer(first);
    a = std::move(b);
    EXPECT_EQ(first->GetRefCount(), 1);
    // The move passes on b's reference without adding another: second is held by a and by the
    // test.
    EXPECT_EQ(second->GetRefCount(), 2);
    EXPECT_EQ(b.Get(), nullptr);
    {
        CQORPtr<ICounted> adopted;
        // Detach gives up the pointer without a Release and Attach takes it without an AddRef, so
        // the count stays at 2.
        adopted.Attach(a.Detach());
        EXPECT_EQ(a.Get(), nullptr);
        EXPECT_EQ(adopted.Get(), second);
        EXPECT_EQ(second->GetRefCount(), 2);
        second->Release();
        first->Release();
        // Releasing the test's references destroys first at once; second lives on in adopted until
        // the scope ends.
        EXPECT_EQ(destroyed, 1);
    }
    EXPECT_EQ(destroyed, 2);
}

TEST(CQORPtr, ArraysOfHoldersReleaseEachElementOnce) {
    int destroyed = 0;
    Counted* a = MakeHeld(1, &destroyed);
    Counted* b = MakeHeld(2, &destroyed);
    {
        CArraySimple<CQORPtr<ICounted>> holders(3, 1);
        EXPECT_EQ(holders.GetTypeCode(), 7);
        holders.GetData()[0] = a;
        holders.GetData()[1] = a;
        holders.GetData()[2] = b;
        EXPECT_EQ(a->GetRefCount(), 3);
        // A copy holds references of its own.
        CArraySimple<CQORPtr<ICounted>> copy(holders);
        // The copy adds one reference for each of its elements: a goes from 3 to 5, b from 2 to 3.
        EXPECT_EQ(a->GetRefCount(), 5);
        EXPECT_EQ(b->GetRefCount(), 3);
        // Resizing does not keep the old elements: even element 0 is null afterwards, and a drops
        // back to 3.
        copy.SetSize(1);
        EXPECT_EQ(copy.GetData()[0].Get(), nullptr);
        EXPECT_EQ(a->GetRefCount(), 3);
    }
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_EQ(b->GetRefCount(), 1);
    // Two releases came from the copy and two from the original array. This must be read before
    // the Release below, which deletes the object.
    EXPECT_EQ(a->releases, 4);
    a->Release();
    b->Release();
    EXPECT_EQ(destroyed, 2);
}
