/*
 * Calls the create methods of the utilities factory and checks what comes back: the interface id
 * each object answers, its single reference and the values it carries. The first test drives a
 * table of ids and creating functions, and uses the live object count to show that nothing is left
 * behind. The others look at the contents of created objects and at path parsing into a list that
 * already exists.
 */
#include "objects/encoder_factory.h"
#include "objects/utils_factory.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "objects/tests/test_support.h"

using namespace QOR;

namespace {

// The object interface of a freshly made object, after checking that the caller
// received the one reference there is.
template <typename I>
CQORPtr<IQORObjectSp> Fresh(const CQORPtr<I>& created) {
    // The temporary pointer passed in holds the one reference, so a count of 2 here would mean
    // that the factory kept or leaked one.
    EXPECT_EQ(created->GetRefCount(), 1);
    // The query adds a second reference for the returned pointer. The caller's temporary then goes
    // away, which brings the count back to 1 by the time the loop below checks it.
    return QueryInterfacePtr<IQORObjectSp>(created.Get());
}

}  // namespace

TEST(UtilsFactory, EveryCreateSlotMakesAFreshObjectOfItsKind) {
    // Taken before the factory is made, so the final comparison covers the factory as well as
    // everything it creates.
    int live = g_LibraryContext.GetLiveObjectCount();
    CQORPtr<IQORUtilsFactorySp> f = CQORUtilsFactorySp::Create();
    CArraySimple<qlong> longs(std::vector<qlong>{1, 2});
    CArraySimple<double> doubles(std::vector<double>{0.5});
    CArrayString strings(std::vector<std::string>{"a"});
    CArraySimple<unsigned char> bytes(std::vector<unsigned char>{7});
    CArrayObjects objects;
    CArrayAny any(longs);
    CCoords3D list;
    list.Append(CCoord3D{1, 2, 3});
    // Each entry pairs the expected interface id with a function that makes the object. The
    // lambdas put off creation until the loop calls them, so the table itself holds no objects.
    // Ids repeat where several methods make the same kind: 40 stands for CreateRect and for
    // CreateRectFromStruct.
    const std::vector<std::pair<int, std::function<CQORPtr<IQORObjectSp>()>>> cases = {
        {50, [&] { return Fresh(f->CreatePoint(3, 4)); }},
        {108, [&] { return Fresh(f->CreatePointf(3, 4)); }},
        {51, [&] { return Fresh(f->CreatePointd(3, 4)); }},
        {60, [&] { return Fresh(f->CreateSize(3, 4)); }},
        {109, [&] { return Fresh(f->CreateSizef(3, 4)); }},
        {61, [&] { return Fresh(f->CreateSized(3, 4)); }},
        {40, [&] { return Fresh(f->CreateRect(1, 2, 3, 4)); }},
        {40, [&] { return Fresh(f->CreateRectFromStruct(RECT{1, 2, 3, 4})); }},
        {110, [&] { return Fresh(f->CreateRectf(1, 2, 3, 4)); }},
        {110, [&] { return Fresh(f->CreateRectfFromStruct(RECTF{1, 2, 3, 4})); }},
        {41, [&] { return Fresh(f->CreateRectd(1, 2, 3, 4)); }},
        {41, [&] { return Fresh(f->CreateRectdFromStruct(RECTD{1, 2, 3, 4})); }},
        {52, [&] { return Fresh(f->CreateCoord3D(1, 2, 3)); }},
        {52, [&] { return Fresh(f->CreateEmptyCoord3D()); }},
        {53, [&] { return Fresh(f->CreateCoords3D()); }},
        {53, [&] { return Fresh(f->CreateCoords3DFromString("1;2")); }},
        {53, [&] { return Fresh(f->CreateCoords3DFromList(list)); }},
        {42, [&] { return Fresh(f->CreateArrayLong()); }},
        {43, [&] { return Fresh(f->CreateArrayDouble()); }},
        {44, [&] { return Fresh(f->CreateArrayString()); }},
        {45, [&] { return Fresh(f->CreateArrayByte()); }},
        {55, [&] { return Fresh(f->CreateArrayObject()); }},
        {46, [&] { return Fresh(f->CreateArrayAny()); }},
        {42, [&] { return Fresh(f->CreateArrayLongFrom(longs)); }},
        {43, [&] { return Fresh(f->CreateArrayDoubleFrom(doubles)); }},
        {44, [&] { return Fresh(f->CreateArrayStringFrom(strings)); }},
        {45, [&] { return Fresh(f->CreateArrayByteFrom(bytes)); }},
        {55, [&] { return Fresh(f->CreateArrayObjectFrom(objects)); }},
        {46, [&] { return Fresh(f->CreateArrayAnyFrom(any)); }},
        {47, [&] { return Fresh(f->CreateVariant()); }},
        {47, [&] { return Fresh(f->CreateVariantFromString("x")); }},
        {47, [&] { return Fresh(f->CreateVariantFromDouble(1.5)); }},
        {47, [&] { return Fresh(f->CreateVariantFromLong(2)); }},
        {48, [&] { return Fresh(f->CreateNameVariantPairs()); }},
        {49, [&] { return Fresh(f->CreateNameValuePairs()); }},
        {35, [&] { return Fresh(f->CreateClipRegionHierarchy()); }},
        {79, [&] { return Fresh(f->CreateDeviceContext(nullptr)); }},
        {56, [&] { return Fresh(f->CreateCast()); }},
        {88, [&] { return Fresh(f->CreateFont("DejaVu Sans", 10)); }},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // Holds the last reference to the object, so each one is destroyed at the end of its
        // round, before the next is made.
        CQORPtr<IQORObjectSp> object = cases[i].second();
        EXPECT_TRUE(object->Supports(cases[i].first)) << "case " << i;
        EXPECT_EQ(object->GetRefCount(), 1) << "case " << i;
    }
    // The factory is counted too and has to be released before the comparison. The plain arrays
    // declared above are still alive at that point, so they must not count as live objects.
    f = nullptr;
    EXPECT_EQ(g_LibraryContext.GetLiveObjectCount(), live);
}

TEST(UtilsFactory, CreatedObjectsCarryTheValuesGiven) {
    CQORPtr<IQORUtilsFactorySp> f = CQORUtilsFactorySp::Create();
    auto point = f->CreatePoint(3, 4);
    EXPECT_EQ(point->GetX(), 3);
    EXPECT_EQ(point->GetY(), 4);
    auto size = f->CreateSized(0.5, -2);
    EXPECT_EQ(size->GetCx(), 0.5);
    EXPECT_EQ(size->GetCy(), -2);
    // Both ways of making a rectangle must give the same sides in the same order.
    for (const auto& rect : {f->CreateRect(1, 2, 3, 4), f->CreateRectFromStruct(RECT{1, 2, 3, 4})}) {
        EXPECT_EQ(rect->GetLeft(), 1);
        EXPECT_EQ(rect->GetTop(), 2);
        EXPECT_EQ(rect->GetRight(), 3);
        EXPECT_EQ(rect->GetBottom(), 4);
    }
    auto rectf = f->CreateRectf(1.5f, 2, 3, 4.5f);
    EXPECT_EQ(rectf->GetLeft(), 1.5f);
    EXPECT_EQ(rectf->GetBottom(), 4.5f);
    // Right (-3) is less than left (-1) and bottom (-4) less than top (-2). The sides must come
    // back as given, so creation does not normalize.
    auto rectd = f->CreateRectdFromStruct(RECTD{-1, -2, -3, -4});
    EXPECT_EQ(rectd->GetTop(), -2);
    EXPECT_EQ(rectd->GetRight(), -3);

    auto coord = f->CreateCoord3D(1, 2, 3);
    EXPECT_EQ(coord->GetZ(), 3);
    EXPECT_EQ(f->CreateEmptyCoord3D()->GetX(), 0);
    // The string holds the points (1, 2) and (3, 4), so index 1 is the second point and its x is
    // 3.
    EXPECT_EQ(f->CreateCoords3DFromString("1;2|3;4")->GetAt(1)->GetX(), 3);
    EXPECT_EQ(MessageOf([&] { f->CreateCoords3DFromString("1;x"); }), "Can't parse double value in coordinates!");

    CArraySimple<qlong> longs(std::vector<qlong>{1, 2});
    auto array = f->CreateArrayLongFrom(longs);
    // Changing the source after creation must not reach the object: its first element stays 1, so
    // it holds its own copy.
    longs.GetData()[0] = 9;
    EXPECT_EQ(array->GetAt(0), 1);
    EXPECT_EQ(array->GetSize(), 2);

    // A variant converts when it is read: the text "7" is answered as the number 7, and below the
    // number -3 as the text "-3".
    EXPECT_EQ(f->CreateVariantFromString("7")->AsLong(), 7);
    EXPECT_EQ(f->CreateVariantFromDouble(1.5)->GetKind(), 3);
    EXPECT_EQ(f->CreateVariantFromLong(-3)->AsString(), "-3");
    EXPECT_EQ(f->CreateVariant()->GetKind(), 0);
}

TEST(UtilsFactory, ParseCoords3DReplacesTheListAndFillsTheTypes) {
    CQORPtr<IQORUtilsFactorySp> f = CQORUtilsFactorySp::Create();
    // Begins with three points, so the count of 2 after parsing shows that the old points were
    // replaced and not added to.
    CQORPtr<IQORCoords3DSp> list = f->CreateCoords3DFromString("9;9|8;8|7;7");
    CArraySimple<unsigned char> types;
    // Lower-case commands are relative. The line runs from (10, 20) by (5, 5) and ends at (10 + 5,
    // 20 + 5) = (15, 25).
    f->ParseCoords3D("m10 20 l5 5", list, types);
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->GetAt(1)->GetX(), 15);
    EXPECT_EQ(list->GetAt(1)->GetY(), 25);
    // Types run parallel to the points: one byte per point, here 1 for the move and 2 for the line
    // end. The size is asserted first because the next lines index the raw data.
    ASSERT_EQ(types.GetSize(), 2);
    EXPECT_EQ(types.GetData()[0], 1);
    EXPECT_EQ(types.GetData()[1], 2);
    // Parsing must not keep a reference to the caller's list.
    EXPECT_EQ(list->GetRefCount(), 1);
}
