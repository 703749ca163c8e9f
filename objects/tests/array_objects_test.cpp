/*
 * Exercises the array interface objects through their owning holders: bounds errors, resizing,
 * equality, references kept by object arrays, file and text transfer of bytes, the array whose
 * type code picks one of several members, and the C string view of a string array. Reference
 * counts are asserted as exact totals, so an additional holder in a test shifts the numbers after
 * it. Errors are recognised by their message text.
 */
#include "objects/array_objects.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "objects/geometry_objects.h"
#include "objects/tests/test_support.h"
#include "platform/tests/scratch_folder.h"

using namespace QOR;

namespace {

constexpr const char* kOutOfBounds = "Array index out of bounds!";
constexpr const char* kInvalidType = "Invalid Any arraytype";

}  // namespace

TEST(ArrayObjects, IndexesAreCheckedInEveryArray) {
    CQORPtr<IQORArrayLongSp> longs = CQORArrayLongSp::Create();
    EXPECT_EQ(longs->GetSize(), 0);
    EXPECT_EQ(MessageOf([&] { longs->GetAt(0); }), kOutOfBounds);
    longs->SetSize(3);
    longs->SetAt(2, 7);
    EXPECT_EQ(longs->GetAt(2), 7);
    // 3 equals the size, so it is the first index past the end. 1 << 30 would put a four-byte
    // element at byte offset 2^32, which wraps to 0 in 32-bit arithmetic.
    for (int bad : {3, -1, 1 << 30}) {
        EXPECT_EQ(MessageOf([&] { longs->GetAt(bad); }), kOutOfBounds) << bad;
        EXPECT_EQ(MessageOf([&] { longs->SetAt(bad, 1); }), kOutOfBounds) << bad;
    }
    CQORPtr<IQORArrayStringSp> strings = CQORArrayStringSp::Create();
    EXPECT_EQ(MessageOf([&] { strings->SetAt(0, "x"); }), kOutOfBounds);
    CQORPtr<IQORArrayObjectSp> objects = CQORArrayObjectSp::Create();
    EXPECT_EQ(MessageOf([&] { objects->GetAt(-1); }), kOutOfBounds);
    CQORPtr<IQORArrayByteSp> bytes = CQORArrayByteSp::Create();
    EXPECT_EQ(MessageOf([&] { bytes->SetAt(0, 1); }), kOutOfBounds);
}

TEST(ArrayObjects, SetSizeDiscardsTheOldElements) {
    CQORPtr<IQORArrayStringSp> strings = CQORArrayStringSp::CreateFromVector({"a", "b"});
    EXPECT_EQ(strings->GetAt(1), "b");
    // Growing from two to three keeps nothing: even the slots that held a and b come back empty.
    strings->SetSize(3);
    EXPECT_EQ(strings->GetSize(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(strings->GetAt(i), "");
    strings->SetSize(-4);
    EXPECT_EQ(strings->GetSize(), 0);

    CQORPtr<IQORArrayObjectSp> objects = CQORArrayObjectSp::Create();
    CQORPtr<IQORObjectSp> element = QueryInterfacePtr<IQORObjectSp>(strings.Get());
    objects->SetSize(1);
    objects->SetAt(0, element.Get());
    EXPECT_EQ(strings->GetRefCount(), 3);
    // Growing discards here too, so the slot's reference is given back and 3 falls to 2.
    objects->SetSize(2);
    EXPECT_EQ(strings->GetRefCount(), 2);
    EXPECT_EQ(objects->GetAt(0).Get(), nullptr);
}

TEST(ArrayObjects, EqualityComparesElements) {
    // NaN differs from itself and 0.0 equals -0.0, which shows that elements are compared as
    // numbers; a comparison of bytes would answer the opposite in both cases.
    const double nan = std::nan("");
    CQORPtr<IQORArrayDoubleSp> doubles = CQORArrayDoubleSp::CreateFromValue(CArraySimple<double>(std::vector<double>{1.0, nan}));
    EXPECT_FALSE(doubles->IsEqual(CArraySimple<double>(std::vector<double>{1.0, nan})));
    CQORPtr<IQORArrayDoubleSp> zero = CQORArrayDoubleSp::CreateFromValue(CArraySimple<double>(std::vector<double>{0.0}));
    EXPECT_TRUE(zero->IsEqual(CArraySimple<double>(std::vector<double>{-0.0})));
    EXPECT_TRUE(CQORArrayLongSp::Create()->IsEqual(CArraySimple<qlong>()));
    CQORPtr<IQORArrayStringSp> strings = CQORArrayStringSp::CreateFromVector({"a", "B"});
    EXPECT_TRUE(strings->IsEqual(CArrayString(std::vector<std::string>{"a", "B"})));
    EXPECT_FALSE(strings->IsEqual(CArrayString(std::vector<std::string>{"a", "b"})));
    EXPECT_FALSE(strings->IsEqual(CArrayString(std::vector<std::string>{"a"})));
}

TEST(ArrayObjects, ObjectArraysHoldOneReferencePerElement) {
    CQORPtr<IQORPointSp> point = CQORPointSp::Create(POINT{1, 2});
    // Has the same coordinates as point, so a comparison by content could not tell them apart.
    CQORPtr<IQORPointSp> twin = CQORPointSp::Create(POINT{1, 2});
    CQORPtr<IQORObjectSp> object = QueryInterfacePtr<IQORObjectSp>(point.Get());
    CQORPtr<IQORObjectSp> twinObject = QueryInterfacePtr<IQORObjectSp>(twin.Get());
    EXPECT_EQ(point->GetRefCount(), 2);

    CArrayObjects plain;
    plain.SetSize(2);
    plain.GetData()[0] = object;
    plain.GetData()[1] = object;
    // Two named holders plus two slots: an object stored twice is counted twice.
    EXPECT_EQ(point->GetRefCount(), 4);
    {
        CQORPtr<IQORObjectSp> held = plain.GetAt(1);
        EXPECT_EQ(point->GetRefCount(), 5);
    }
    CQORPtr<IQORArrayObjectSp> copy = CQORArrayObjectSp::CreateFromValue(plain);
    EXPECT_EQ(point->GetRefCount(), 6);
    EXPECT_TRUE(copy->IsEqual(plain));
    // Identity, not content.
    plain.GetData()[1] = twinObject;
    EXPECT_FALSE(copy->IsEqual(plain));

    CQORPtr<IQORObjectSp> got = copy->GetAt(0);
    EXPECT_EQ(got.Get(), object.Get());
    EXPECT_EQ(point->GetRefCount(), 6);  // one moved to plain's twin, one to got
    // Replacing slot 0 gives up its reference to point, leaving point, object, plain's slot 0, the
    // copy's slot 1 and got.
    copy->SetAt(0, twinObject.Get());
    EXPECT_EQ(point->GetRefCount(), 5);
    copy = nullptr;
    EXPECT_EQ(point->GetRefCount(), 4);
}

TEST(ArrayObjects, ByteArraysReadWriteFilesAndText) {
    CQORPtr<IQORArrayByteSp> bytes = CQORArrayByteSp::Create();
    bytes->SetFromString("abc");
    // Three letters and the terminating zero; the empty text below gives no bytes at all.
    ASSERT_EQ(bytes->GetSize(), 4);
    EXPECT_EQ(bytes->GetAt(0), 'a');
    EXPECT_EQ(bytes->GetAt(3), 0);
    bytes->SetFromString("");
    EXPECT_EQ(bytes->GetSize(), 0);

    ScratchFolder dir;
    std::string path = dir.Write("ten.bin", std::string("0123456789"));
    bytes->LoadFromFile(path);
    ASSERT_EQ(bytes->GetSize(), 10);
    EXPECT_EQ(bytes->GetAt(9), '9');
    EXPECT_TRUE(bytes->SaveToFile(dir / "copy.bin"));
    EXPECT_EQ(ScratchFolder::Read(dir / "copy.bin"), "0123456789");
    EXPECT_FALSE(bytes->SaveToFile(dir / "no/such/folder/x.bin"));

    // The array still holds ten bytes here, so size 0 shows that a missing file clears it and
    // raises nothing.
    bytes->LoadFromFile(dir / "missing.bin");
    EXPECT_EQ(bytes->GetSize(), 0);
    bytes->LoadFromFile(dir.Write("empty.bin", ""));
    EXPECT_EQ(bytes->GetSize(), 0);
}

TEST(ArrayObjects, AnyArraySelectsOneMemberByType) {
    CQORPtr<IQORArrayAnySp> any = CQORArrayAnySp::Create();
    EXPECT_EQ(any->GetType(), 2);
    EXPECT_EQ(any->GetSize(), 0);
    // Code 3 selects the doubles; the other valid codes used below are 1 for bytes, 2 for longs
    // and 4 for strings.
    any->SetType(3);
    any->SetSize(2);
    any->SetDouble(1, 2.5);
    EXPECT_EQ(any->GetDouble(1), 2.5);
    // Index 1 is valid for the doubles, so the error comes from the type alone.
    EXPECT_EQ(MessageOf([&] { any->GetLong(1); }), kInvalidType);
    EXPECT_EQ(MessageOf([&] { any->SetString(0, "x"); }), kInvalidType);
    EXPECT_EQ(MessageOf([&] { any->GetDouble(2); }), kOutOfBounds);
    EXPECT_EQ(MessageOf([&] { any->SetDouble(-1, 0); }), kOutOfBounds);
    EXPECT_EQ(any->ToArrayDouble().GetSize(), 2);
    any->SetType(2);
    EXPECT_EQ(any->GetSize(), 0);
    // Switching the type only changes which member is addressed: the two doubles survive while the
    // longs are empty.
    EXPECT_EQ(any->ToArrayDouble().GetSize(), 2);
    // An unknown code is stored without complaint and raises only when a member has to be chosen.
    any->SetType(9);
    EXPECT_EQ(any->GetType(), 9);
    EXPECT_EQ(MessageOf([&] { any->GetSize(); }), kInvalidType);
    EXPECT_EQ(MessageOf([&] { any->SetSize(1); }), kInvalidType);

    any->SetType(4);
    any->SetSize(1);
    any->SetString(0, "text");
    EXPECT_EQ(any->GetString(0), "text");
    any->SetType(1);
    any->SetSize(1);
    // 200 does not fit a signed byte, so reading it back unchanged needs unsigned elements.
    any->SetByte(0, 200);
    EXPECT_EQ(any->GetByte(0), 200);

    CArrayAny other;
    other.type = 1;
    other.bytes.SetSize(1);
    other.bytes.GetData()[0] = 200;
    EXPECT_TRUE(any->IsEqual(other));
    // Differing types are simply unequal. Two arrays of the same unknown type have no member to
    // compare, hence the error at the end.
    other.type = 4;
    EXPECT_FALSE(any->IsEqual(other));
    other.type = 9;
    any->SetType(9);
    EXPECT_EQ(MessageOf([&] { any->IsEqual(other); }), kInvalidType);
}

TEST(ArrayObjects, AnyArrayCopiesKeepTypeAndObjects) {
    CQORPtr<IQORPointSp> point = CQORPointSp::Create(POINT{});
    CArrayAny source;
    source.type = 5;
    source.objects.SetSize(1);
    source.objects.GetData()[0] = QueryInterfacePtr<IQORObjectSp>(point.Get());
    CQORPtr<IQORArrayAnySp> copy = CQORArrayAnySp::CreateFromValue(source);
    EXPECT_EQ(copy->GetType(), 5);
    EXPECT_EQ(copy->GetSize(), 1);
    CArrayObjects objects = copy->ToArrayObject();
    EXPECT_EQ(objects.GetData()[0].Get(), source.objects.GetData()[0].Get());
    // The holders are point, the slot in source, the slot in copy and the one in objects.
    EXPECT_EQ(point->GetRefCount(), 4);

    EXPECT_EQ(CArrayAny(CArraySimple<qlong>(std::vector<qlong>{4})).type, 2);
    EXPECT_EQ(CArrayAny(CArraySimple<double>()).type, 3);
    EXPECT_EQ(CArrayAny(CArrayString()).type, 4);
}

TEST(ArrayObjects, GetImplementationAnswersThePlainArray) {
    CQORPtr<IQORArrayLongSp> longs = CQORArrayLongSp::CreateFromValue(CArraySimple<qlong>(std::vector<qlong>{5, 6}));
    CQORPtr<IQORObjectSp> object = longs->GetOwnerObject();
    EXPECT_EQ(longs->GetRefCount(), 2);
    // The void pointer is the address of the embedded CQORArrayLong, so it must be cast to that
    // class first; only then can the compiler find the base within it.
    auto* plain = static_cast<CArraySimple<qlong>*>(static_cast<CQORArrayLong*>(object->GetImplementation()));
    EXPECT_EQ(plain->GetSize(), 2);
    EXPECT_EQ(plain->GetData()[1], 6);
    EXPECT_EQ(plain->GetTypeCode(), 2);
    EXPECT_EQ(object->QueryInterfaceNoAddRef(42), static_cast<IQORUnknownSp*>(longs.Get()));
}

TEST(ArrayObjects, StringArrayChangesDropItsCStringView) {
    CQORPtr<IQORArrayStringSp> strings = CQORArrayStringSp::CreateFromVector({"one", "two"});
    CQORPtr<IQORObjectSp> object = strings->GetOwnerObject();
    auto* plain = static_cast<CArrayString*>(static_cast<CQORArrayString*>(object->GetImplementation()));
    // The slot is read as an array of C strings. SetAt and SetSize drop this view, so the pointer
    // must be fetched again after either of them.
    auto** view = static_cast<char**>(plain->GetDataSlot());
    EXPECT_STREQ(view[1], "two");
    strings->SetAt(1, "a much longer text than the one before");
    EXPECT_FALSE(plain->HasView());
    view = static_cast<char**>(plain->GetDataSlot());
    EXPECT_STREQ(view[1], "a much longer text than the one before");
    strings->SetSize(1);
    EXPECT_FALSE(plain->HasView());
}
