/*
 * Checks the geometry objects through the interfaces their create functions return, and the two
 * text parsers that fill coordinate lists. One template runs the same steps over the three
 * rectangle types, so they are held to the same rules for negative extents and normalizing. The
 * coordinate parser is driven by a table of good and bad strings. The list tests settle who owns
 * the data: elements are handed out and taken in as copies, and path data replaces what a list
 * held before.
 */
#include "objects/geometry_objects.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "objects/tests/test_support.h"

using namespace QOR;

namespace {

// Takes doubles so that one helper serves the integer, float and double rectangles. The values
// passed in are small whole numbers, which each type holds exactly.
template <typename I>
void ExpectRect(const CQORPtr<I>& r, double left, double top, double right, double bottom) {
    EXPECT_EQ(r->GetLeft(), left);
    EXPECT_EQ(r->GetTop(), top);
    EXPECT_EQ(r->GetRight(), right);
    EXPECT_EQ(r->GetBottom(), bottom);
}

// Every rectangle object behaves alike whatever its number type.
template <typename Object, typename Record>
void CheckRectangleObject(int expectedId) {
    // The sides are left 10, top 20, right 0, bottom 5, so both extents are reversed: the width is
    // 0 - 10 = -10 and the height 5 - 20 = -15. Sizes keep their sign until Normalize is called.
    auto r = Object::Create(Record{10, 20, 0, 5});
    EXPECT_TRUE(r->Supports(expectedId));
    EXPECT_EQ(r->GetWidth(), -10);
    EXPECT_EQ(r->GetHeight(), -15);
    r->Normalize();
    ExpectRect(r, 0, 5, 10, 20);
    // A second call must change nothing: the sides are put in order, not blindly swapped.
    r->Normalize();
    ExpectRect(r, 0, 5, 10, 20);
    // Swaps top and bottom so that top is the larger one, while left and right stay in order.
    r->NormalizeYUp();
    ExpectRect(r, 0, 20, 10, 5);
    r->NormalizeYUp();
    ExpectRect(r, 0, 20, 10, 5);
    // Top and bottom are now both 5. With zero height there is nothing to swap, and both ways of
    // normalizing must leave the sides alone.
    r->SetTop(5);
    r->Normalize();
    r->NormalizeYUp();
    ExpectRect(r, 0, 5, 10, 5);
    r->SetLeft(-1);
    r->SetRight(2);
    r->SetBottom(9);
    ExpectRect(r, -1, 5, 2, 9);
    // GetImplementation answers the record itself.
    auto object = r->GetOwnerObject();
    EXPECT_EQ(static_cast<Record*>(object->GetImplementation())->bottom, 9);
}

// Parses into a fresh list and returns the plain points. A parse error passes through to the
// caller.
std::vector<CCoord3D> Parsed(const std::string& text) {
    CCoords3D list;
    ParseCoordinateList(text, list);
    return list.GetItems();
}

}  // namespace

TEST(GeometryObjects, RectanglesOfEveryType) {
    CheckRectangleObject<CQORRectSp, RECT>(40);
    CheckRectangleObject<CQORRectfSp, RECTF>(110);
    CheckRectangleObject<CQORRectdSp, RECTD>(41);
    // Float widths are computed wider, then rounded.
    auto f = CQORRectfSp::Create(RECTF{-1e8f, 0, 1e8f + 8, 0});
    // The exact width is 200000008, halfway between the neighbouring floats 200000000 and
    // 200000016, and it rounds to the even one, 200000000.
    EXPECT_EQ(f->GetWidth(), 2e8f);
    auto i = CQORRectSp::Create(RECT{-1, 0, INT32_MAX, 0});
    // The width INT32_MAX - (-1) is 2^31, one more than an int32 can hold. The expected answer
    // wraps round to INT32_MIN and is not clamped.
    EXPECT_EQ(i->GetWidth(), INT32_MIN);
}

TEST(GeometryObjects, PointsAndSizes) {
    auto point = CQORPointSp::Create(POINT{3, 4});
    EXPECT_EQ(point->GetX(), 3);
    EXPECT_EQ(point->GetY(), 4);
    point->SetX(-1);
    EXPECT_EQ(point->GetX(), -1);
    auto pointf = CQORPointfSp::Create(POINTF{0.5f, 1});
    pointf->SetY(2.25f);
    EXPECT_EQ(pointf->GetY(), 2.25f);
    auto pointd = CQORPointdSp::Create(POINTD{0.1, 0.2});
    EXPECT_EQ(pointd->GetX(), 0.1);
    auto size = CQORSizeSp::Create(SIZE{7, 8});
    size->SetCy(9);
    EXPECT_EQ(size->GetCx(), 7);
    EXPECT_EQ(size->GetCy(), 9);
    auto sizef = CQORSizefSp::Create(SIZEF{1, 2});
    EXPECT_EQ(sizef->GetCy(), 2);
    auto sized = CQORSizedSp::Create(SIZED{-1, 2});
    sized->SetCx(3.5);
    EXPECT_EQ(sized->GetCx(), 3.5);
    // Runs parallel to the array below and serves to name the id in a failure message, so both
    // must keep the same order.
    const int ids[] = {50, 108, 51, 60, 109, 61};
    const bool supported[] = {point->Supports(50), pointf->Supports(108), pointd->Supports(51),
                              size->Supports(60), sizef->Supports(109), sized->Supports(61)};
    for (int k = 0; k < 6; ++k) EXPECT_TRUE(supported[k]) << ids[k];
    EXPECT_FALSE(point->Supports(60));
}

TEST(GeometryObjects, CoordinateStrings) {
    struct Case {
        const char* text;
        std::vector<std::pair<double, double>> points;
    };
    // The rules these cases fix: a leading E or e is skipped, a comma works as a decimal point,
    // empty tokens are ignored, and a number left without a partner is dropped. So "1;2;3" gives
    // just (1, 2), and " 1;-2.5e1" gives (1, -25).
    const Case cases[] = {
        {"1;2|3;4", {{1, 2}, {3, 4}}},
        {"E1;2", {{1, 2}}},
        {"e1;2", {{1, 2}}},
        {"1,5;2", {{1.5, 2}}},
        {";;1;;2;;", {{1, 2}}},
        {"1;2;3", {{1, 2}}},
        {"", {}},
        {"|;|", {}},
        {" 1;-2.5e1", {{1, -25}}},
    };
    for (const Case& c : cases) {
        std::vector<CCoord3D> got = Parsed(c.text);
        // Stops before the loop below could index past the shorter of the two lists.
        ASSERT_EQ(got.size(), c.points.size()) << c.text;
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].x, c.points[k].first) << c.text;
            EXPECT_EQ(got[k].y, c.points[k].second) << c.text;
            EXPECT_EQ(got[k].z, 0) << c.text;
        }
    }
    // A blank after a number is an error, though a leading one is accepted above. "1;2;y" fails as
    // well: an unpaired last token is still parsed before it is dropped.
    for (const char* bad : {"1;x", "E", "1;2 ", "1;2;y", "1 2;3"})
        EXPECT_EQ(MessageOf([&] { Parsed(bad); }), "Can't parse double value in coordinates!") << bad;

    // The points before a bad token stay; CreateFromString makes no object.
    CCoords3D list;
    EXPECT_EQ(MessageOf([&] { ParseCoordinateList("1;2;3;4;x;5", list); }),
              "Can't parse double value in coordinates!");
    // The numbers 1 to 4 formed two points before x stopped the parser.
    EXPECT_EQ(list.GetCount(), 2);
    int live = g_LibraryContext.GetLiveObjectCount();
    EXPECT_EQ(MessageOf([] { CQORCoords3DSp::CreateFromString("1;q"); }), "Can't parse double value in coordinates!");
    EXPECT_EQ(g_LibraryContext.GetLiveObjectCount(), live);
    EXPECT_EQ(CQORCoords3DSp::CreateFromString("1;2|3;4")->GetCount(), 2);
}

TEST(GeometryObjects, CoordinateListHandsOutCopies) {
    auto list = CQORCoords3DSp::Create();
    // Growing the list fills it with zero points, which is why the element at 1 still answers x =
    // 0 further down.
    list->SetCount(3);
    EXPECT_EQ(list->GetCount(), 3);
    CQORPtr<IQORCoord3DSp> element = list->GetAt(1);
    // Changes the copy. The list sees the new value once SetAt writes it back.
    element->SetX(5);
    EXPECT_EQ(list->GetAt(1)->GetX(), 0);
    list->SetAt(1, element);
    EXPECT_EQ(list->GetAt(1)->GetX(), 5);
    list->Add(CQORCoord3DSp::CreateFromXYZ(CCoord3D{1, 2, 3}));
    EXPECT_EQ(list->GetCount(), 4);
    EXPECT_EQ(list->GetAt(3)->GetZ(), 3);
    // The list holds four points, so valid indexes are 0 to 3, and 4 is the first one past the
    // end.
    for (int bad : {-1, 4}) {
        EXPECT_EQ(MessageOf([&] { list->GetAt(bad); }), "Array index out of bounds!") << bad;
        EXPECT_EQ(MessageOf([&] { list->SetAt(bad, element); }), "Array index out of bounds!") << bad;
    }
    // A negative count empties the list instead of raising an error.
    list->SetCount(-2);
    EXPECT_EQ(list->GetCount(), 0);

    auto origin = CQORCoord3DSp::Create();
    EXPECT_EQ(origin->GetX(), 0);
    origin->SetZ(-7);
    EXPECT_EQ(origin->GetZ(), -7);

    CCoords3D plain;
    plain.Append(CCoord3D{1, 1, 0});
    auto copy = CQORCoords3DSp::CreateFromList(plain);
    plain.Append(CCoord3D{2, 2, 0});
    EXPECT_EQ(copy->GetCount(), 1);
}

TEST(GeometryObjects, PathDataFillsPointsAndTypes) {
    CCoords3D list;
    list.Append(CCoord3D{9, 9, 9});
    CArraySimple<unsigned char> types;
    // The three commands give four points. After the move to (10, 20) and the line to (15, 25), z
    // adds the starting point twice, with types 1 and 4. The point (9, 9, 9) from before is gone.
    ParsePathData("m10 20 l5 5 z", list, types);
    ASSERT_EQ(list.GetCount(), 4);
    ASSERT_EQ(types.GetSize(), 4);
    const double expected[4][2] = {{10, 20}, {15, 25}, {10, 20}, {10, 20}};
    const unsigned char expectedTypes[4] = {1, 2, 1, 4};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(list[k].x, expected[k][0]);
        EXPECT_EQ(list[k].y, expected[k][1]);
        EXPECT_EQ(types.GetData()[k], expectedTypes[k]);
    }
    // Text that is not path data empties both outputs and raises no error, so results of an
    // earlier call don't linger.
    ParsePathData("no path", list, types);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(types.GetSize(), 0);

    auto target = CQORCoords3DSp::CreateFromString("1;1|2;2|3;3");
    // The move gives one point and the curve three, two control points and the end, so the three
    // old points are replaced by four.
    SetCoords3DFromPathData("M0 0 C1 1 2 2 3 3", target.Get(), types);
    EXPECT_EQ(target->GetCount(), 4);
    EXPECT_EQ(target->GetAt(3)->GetX(), 3);
    EXPECT_EQ(types.GetSize(), 4);
    EXPECT_EQ(target->GetRefCount(), 1);
    // The list keeps its owner: it still hands out its object.
    EXPECT_EQ(static_cast<IQORUnknownSp*>(target->GetOwnerObject().Get()),
              target->QueryInterfaceNoAddRef(1));
}
