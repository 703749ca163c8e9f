/*
 * Builds a small object with two interfaces on the library's object template and checks the rules
 * that every user of such objects depends on. References are counted per object, whichever
 * interface they were taken through, and the last release destroys it. The tests follow the count
 * through queries, failed lookups, a constructor that throws and chains released from destructors.
 * The last two repeat the counting across threads, and the live object count shows whether each
 * object was freed.
 */
#include "objects/interface_object.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/text_exception.h"
#include "objects/tests/test_support.h"

using namespace QOR;

namespace {

// Two interfaces of one test object, declared the way every interface object is.
class IQORFirstSp : public IQORUnknownSp, public IQORQueryInterfaceSp {
public:
    static constexpr int kInterfaceId = 900;
    virtual int GetValue() = 0;
    virtual void SetValue(int value) = 0;

protected:
    // Protected and not virtual, so code holding an interface pointer can't delete it and has to
    // call Release.
    ~IQORFirstSp() = default;
};

class IQORSecondSp : public IQORUnknownSp, public IQORQueryInterfaceSp {
public:
    static constexpr int kInterfaceId = 901;
    virtual std::string GetName() = 0;

protected:
    ~IQORSecondSp() = default;
};

template <typename C>
class IQORFirstSpImpl : public TInterfaceImpl<C, IQORFirstSp> {
public:
    // Embedded() reaches the CTestObject inside the object. The this-> is required because the
    // base class depends on the template parameter C.
    int GetValue() override { return this->Embedded().value; }
    void SetValue(int value) override { this->Embedded().value = value; }
};

template <typename C>
class IQORSecondSpImpl : public TInterfaceImpl<C, IQORSecondSp> {
public:
    std::string GetName() override { return this->Embedded().name; }
};

// The embedded object: it may hold another interface object, which its
// destruction releases.
struct CTestObject : public CQOROwner {
    explicit CTestObject(int start = 0, const char* text = "test") : value(start), name(text) {
        // Lets a test make construction fail: a negative start throws after the members are set
        // up, and the language then destroys them again.
        if (start < 0) ThrowTextException("bad start");
    }
    int value;
    std::string name;
    CQORPtr<IQORFirstSp> held;
};

// Ties the parts together: the class itself, the embedded type, and one implementation template
// for each interface the object answers.
class CQORTestSp : public TQORObject<CQORTestSp, CTestObject, IQORFirstSpImpl, IQORSecondSpImpl> {
public:
    using TQORObject::TQORObject;
    // The start value goes on to the CTestObject constructor, so Create(7) gives an object whose
    // GetValue answers 7.
    static CQORPtr<IQORFirstSp> Create(int start = 0) { return CreateInstance(start); }
};

}  // namespace

TEST(InterfaceObject, CountsFromCreateToTheLastRelease) {
    int live = g_LibraryContext.GetLiveObjectCount();
    CQORPtr<IQORFirstSp> object = CQORTestSp::Create(7);
    EXPECT_EQ(g_LibraryContext.GetLiveObjectCount(), live + 1);
    EXPECT_EQ(object->GetRefCount(), 1);
    EXPECT_EQ(object->GetValue(), 7);

    // QueryInterface returns a raw pointer that carries its own reference, so the count goes from
    // 1 to 2 and the caller must release it. AddRef and Release answer the new count.
    IQORUnknownSp* asObject = object->QueryInterface(1);
    EXPECT_EQ(object->GetRefCount(), 2);
    EXPECT_EQ(asObject->Release(), 1);
    EXPECT_EQ(object->AddRef(), 2);
    EXPECT_EQ(object->Release(), 1);

    // Detach gives up the pointer without releasing it. The reference now belongs to raw, whose
    // Release is the last one and answers 0, and raw must not be used after that.
    IQORFirstSp* raw = object.Detach();
    EXPECT_EQ(raw->Release(), 0);
    EXPECT_EQ(g_LibraryContext.GetLiveObjectCount(), live);
}

TEST(InterfaceObject, UnknownIdsLeaveTheCountAlone) {
    CQORPtr<IQORFirstSp> object = CQORTestSp::Create();
    for (int id : {0, -1, 16, 42, 6, 124}) {
        // The failed query throws before a reference is left behind, so the count stays at 1.
        EXPECT_EQ(MessageOf([&] { object->QueryInterface(id); }), "Interface not available!") << id;
        EXPECT_EQ(object->GetRefCount(), 1) << id;
        EXPECT_EQ(MessageOf([&] { object->QueryInterfaceNoAddRef(id); }), "Interface not available!") << id;
        EXPECT_FALSE(object->Supports(id)) << id;
    }
    EXPECT_TRUE(object->Supports(1));
    EXPECT_TRUE(object->Supports(900));
    EXPECT_TRUE(object->Supports(901));
}

TEST(InterfaceObject, EveryInterfaceSharesOneObject) {
    CQORPtr<IQORFirstSp> first = CQORTestSp::Create(3);
    CQORPtr<IQORSecondSp> second = QueryInterfacePtr<IQORSecondSp>(first.Get());
    EXPECT_EQ(second->GetName(), "test");
    EXPECT_EQ(first->GetRefCount(), 2);
    // From the second interface back to the first: the same pointer, the same count.
    CQORPtr<IQORFirstSp> again = QueryInterfacePtr<IQORFirstSp>(second.Get());
    EXPECT_EQ(again.Get(), first.Get());
    EXPECT_EQ(second->GetRefCount(), 3);
    // Both calls give the same pointer, but QueryInterface adds a reference, taking the count from
    // 3 to 4. The Release below takes it back to 3.
    EXPECT_EQ(second->QueryInterfaceNoAddRef(900), first->QueryInterface(900));
    EXPECT_EQ(first->Release(), 3);
    again = nullptr;
    EXPECT_EQ(first->GetRefCount(), 2);

    // GetImplementation answers the embedded object; its owner is the object.
    CQORPtr<IQORObjectSp> object = QueryInterfacePtr<IQORObjectSp>(second.Get());
    auto* embedded = static_cast<CTestObject*>(object->GetImplementation());
    // Written through the embedded object and read back through the interface, which shows that
    // there is one value and no copy.
    embedded->value = 11;
    EXPECT_EQ(first->GetValue(), 11);
    EXPECT_EQ(embedded->GetOwner(), object.Get());
    CQORPtr<IQORObjectSp> owner = embedded->GetOwnerObject();
    EXPECT_EQ(owner.Get(), object.Get());
    // Four pointers hold the object: first, second, object and owner. The raw embedded pointer
    // adds nothing.
    EXPECT_EQ(first->GetRefCount(), 4);
}

TEST(InterfaceObject, AFailedConstructionCountsNothing) {
    int live = g_LibraryContext.GetLiveObjectCount();
    EXPECT_EQ(MessageOf([] { CQORTestSp::Create(-1); }), "bad start");
    EXPECT_EQ(g_LibraryContext.GetLiveObjectCount(), live);
}

TEST(InterfaceObject, ADestructorMayReleaseOtherObjects) {
    // A chain: each object holds the next; releasing the head releases all of them
    // from inside destructors. A lock held during destruction would deadlock here.
    int live = g_LibraryContext.GetLiveObjectCount();
    CQORPtr<IQORFirstSp> head = CQORTestSp::Create();
    // Walks along the chain as its current tail, while head keeps the first object alive.
    CQORPtr<IQORFirstSp> current = head;
    for (int i = 0; i < 5; ++i) {
        CQORPtr<IQORFirstSp> next = CQORTestSp::Create(i);
        CQORPtr<IQORObjectSp> object = QueryInterfacePtr<IQORObjectSp>(current.Get());
        // The held pointer takes its own reference, so the new object outlives next and is kept by
        // the one before it.
        static_cast<CTestObject*>(object->GetImplementation())->held = next;
        current = next;
    }
    // Drops the extra reference to the tail, so that the whole chain now hangs on head alone. The
    // count is one head plus five links, six objects.
    current = nullptr;
    EXPECT_EQ(g_LibraryContext.GetLiveObjectCount(), live + 6);
    head = nullptr;
    EXPECT_EQ(g_LibraryContext.GetLiveObjectCount(), live);
}

TEST(InterfaceObject, CountsStayExactUnderThreads) {
    int live = g_LibraryContext.GetLiveObjectCount();
    CQORPtr<IQORFirstSp> object = CQORTestSp::Create();
    constexpr int kThreads = 6;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                object->AddRef();
                // Each round adds two references, one by AddRef and one by the query, and gives
                // both back. After 6 x 20000 rounds the count must be exactly 1 again.
                IQORUnknownSp* other = object->QueryInterface(901);
                other->Release();
                object->Release();
                // Objects made and released on this thread while others count.
                CQORPtr<IQORFirstSp> local = CQORTestSp::Create(i);
                CQORPtr<IQORFirstSp> copy = local;
                // The copy still holds the object, so it is destroyed at the end of the round and
                // not here.
                local = nullptr;
            }
        });
    }
    // The count is final once every thread has ended. A thread that is still joinable when the
    // vector is destroyed would end the program.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(object->GetRefCount(), 1);
    object = nullptr;
    EXPECT_EQ(g_LibraryContext.GetLiveObjectCount(), live);
}

TEST(InterfaceObject, ObjectsMovedBetweenThreadsAreReleasedOnce) {
    // One thread hands references to another, which releases them: the last
    // release, wherever it runs, destroys the object exactly once.
    int live = g_LibraryContext.GetLiveObjectCount();
    std::vector<IQORFirstSp*> handed;
    {
        CQORPtr<IQORFirstSp> object = CQORTestSp::Create();
        for (int i = 0; i < 1000; ++i) {
            // Pays for the raw pointer stored below: each of the 1000 entries owns one reference,
            // which makes 1001 together with object.
            object->AddRef();
            handed.push_back(object.Get());
        }
        std::thread releaser([&] {
            for (IQORFirstSp* p : handed) p->Release();
        });
        // Runs alongside the releasing thread, so either thread may perform the last release.
        object = nullptr;
        // Must come before the live count is read, and before releaser goes out of scope.
        releaser.join();
    }
    EXPECT_EQ(g_LibraryContext.GetLiveObjectCount(), live);
}
