/*
 * Drives the clip stack against a real drawing surface and compares its own bookkeeping with the
 * clip the DC reports. Each push or pop is given the DC and must leave it with the clip of the
 * entries that remain. The tests cover plain intersection, where a bounding rectangle is enough,
 * exclusion, which needs the entries replayed, and polygon regions. In these pushes a last
 * argument of 1 intersects, 4 excludes and 5 replaces the clip.
 */
#include "foundation/clip_region_hierarchy.h"

#include <gtest/gtest.h>

#include "platform/tests/drawing_canvas.h"

using namespace QOR;
namespace P = QOR::Platform;

namespace {

RECT ClipBox(HDC dc, int* type = nullptr) {
    RECT box;
    int t = P::GetClipBox(dc, &box);
    if (type) *type = t;
    return box;
}

// GetClipRgn copies into a region that must already exist, hence the empty one made first and
// deleted afterwards. It returns 1 only if the DC has a clip region; 0 means no clipping.
bool Clipped(HDC dc) {
    HRGN region = P::CreateRectRgn(0, 0, 0, 0);
    bool clipped = P::GetClipRgn(dc, region) == 1;
    P::DeleteObject(region);
    return clipped;
}

void ExpectRect(const RECT& r, int left, int top, int right, int bottom) {
    EXPECT_EQ(r.left, left);
    EXPECT_EQ(r.top, top);
    EXPECT_EQ(r.right, right);
    EXPECT_EQ(r.bottom, bottom);
}

}  // namespace

TEST(ClipRegionHierarchy, IntersectingRectanglesClipToTheirIntersection) {
    P::TestCanvas canvas(300, 300);
    CClipRegionHierarchy stack;
    // With no entry the bounds are practically unlimited, so the first intersection yields the
    // pushed rectangle itself.
    ExpectRect(stack.GetBoundingRect(), -2147483647, -2147483647, 2147483647, 2147483647);
    RECT a{0, 0, 100, 100}, b{200, 200, 50, 50};  // b with swapped corners
    stack.PushRect(canvas.dc, &a, 2, 1);
    stack.PushRect(canvas.dc, &b, 2, 1);
    // Once its corners are ordered, b spans 50 to 200 on both axes; together with 0 to 100 from a,
    // that leaves 50 to 100.
    ExpectRect(stack.GetBoundingRect(), 50, 50, 100, 100);
    int type;
    ExpectRect(ClipBox(canvas.dc, &type), 50, 50, 100, 100);
    EXPECT_EQ(type, P::SIMPLEREGION);
    EXPECT_EQ(stack.IsRectOnly(), 1);
    // Disjoint rectangles clip everything away.
    RECT c{150, 150, 160, 160};
    stack.PushRect(canvas.dc, &c, 2, 1);
    ExpectRect(stack.GetBoundingRect(), 0, 0, 0, 0);
    ClipBox(canvas.dc, &type);
    EXPECT_EQ(type, P::NULLREGION);
    // Popping everything leaves the DC without clipping; one more pop changes nothing.
    for (int i = 0; i < 4; ++i) stack.Pop(canvas.dc);
    EXPECT_FALSE(Clipped(canvas.dc));
    EXPECT_EQ(stack.GetCount(), 0);
}

TEST(ClipRegionHierarchy, CapacityGrowsByHalf) {
    CClipRegionHierarchy stack;
    RECT r{0, 0, 1, 1};
    std::vector<int> capacities;
    for (int i = 0; i < 6; ++i) {
        stack.PushRect(nullptr, &r, 2, 1);
        capacities.push_back(stack.GetCapacity());
    }
    // The numbers fit growth to one and a half times the needed count, rounded down, whenever the
    // list is full: 1 gives 1, 2 gives 3, 4 gives 6, 7 gives 10 and 11 gives 16. The DC is null,
    // so only the bookkeeping is exercised.
    EXPECT_EQ(capacities, (std::vector<int>{1, 3, 3, 6, 6, 6}));
    for (int i = 0; i < 10; ++i) stack.PushRect(nullptr, &r, 2, 1);
    EXPECT_EQ(stack.GetCapacity(), 16);
}

TEST(ClipRegionHierarchy, AnExcludedRectangleIsReplayedUntilReset) {
    P::TestCanvas canvas(20, 20);
    CClipRegionHierarchy stack;
    RECT outer{0, 0, 10, 10}, hole{2, 2, 4, 4};
    stack.PushRect(canvas.dc, &outer, 2, 1);
    stack.PushRect(canvas.dc, &hole, 2, 4);
    EXPECT_EQ(stack.IsRectOnly(), 0);
    RECT all{0, 0, 20, 20};
    P::FillRect(canvas.dc, &all, static_cast<P::HBRUSH>(P::GetStockObject(P::BLACK_BRUSH)));
    EXPECT_EQ(canvas.At(1, 1), 0u);
    EXPECT_EQ(canvas.At(2, 2), P::RGB(255, 255, 255));  // excluded
    EXPECT_EQ(canvas.At(10, 10), P::RGB(255, 255, 255));  // outside
    // The fill covers the whole canvas, so the clip alone decides what turns black: 10 x 10 pixels
    // less the 2 x 2 hole, 96 in all.
    EXPECT_EQ(canvas.Count(0), 100 - 4);
    // Popping the exclusion keeps the entry-by-entry replay; the clip is the outer rectangle again.
    stack.Pop(canvas.dc);
    EXPECT_EQ(stack.IsRectOnly(), 0);
    ExpectRect(ClipBox(canvas.dc), 0, 0, 10, 10);
    EXPECT_EQ(stack.HasIntersectEntry(), 1);
    stack.Reset(canvas.dc);
    EXPECT_EQ(stack.IsRectOnly(), 1);
    EXPECT_FALSE(Clipped(canvas.dc));
    // Only exclusions: no intersecting entry.
    stack.PushRect(canvas.dc, &hole, 2, 4);
    EXPECT_EQ(stack.HasIntersectEntry(), 0);
    // The hole lies inside the canvas, so the bounding box of what remains is still the full 20 x
    // 20.
    ExpectRect(ClipBox(canvas.dc), 0, 0, 20, 20);
}

TEST(ClipRegionHierarchy, APolygonChainKeepsItsFirstFillMode) {
    // A ring drawn twice in the same direction: alternate cancels it, winding keeps it.
    POINT points[] = {{0, 0}, {8, 0}, {8, 8}, {0, 8}, {0, 0}, {8, 0}, {8, 8}, {0, 8}};
    int counts[] = {4, 4};
    P::TestCanvas canvas(10, 10);
    CClipRegionHierarchy stack;
    auto chain = std::make_shared<CAPIPolygonChain>(2, counts, points);
    stack.PushRegion(canvas.dc, chain, 1, 5);  // made with alternate: empty
    int type;
    ClipBox(canvas.dc, &type);
    EXPECT_EQ(type, P::NULLREGION);
    stack.Pop(canvas.dc);
    stack.PushRegion(canvas.dc, chain, 2, 5);  // winding later does not remake it
    ClipBox(canvas.dc, &type);
    EXPECT_EQ(type, P::NULLREGION);
    auto fresh = std::make_shared<CAPIPolygonChain>(2, counts, points);
    // Pushed on top of the empty clip without a pop. Mode 5 replaces that clip; an intersection
    // with it would have stayed empty.
    stack.PushRegion(canvas.dc, fresh, 2, 5);
    ExpectRect(ClipBox(canvas.dc), 0, 0, 8, 8);
    EXPECT_EQ(chain->GetKind(), 3);
}
