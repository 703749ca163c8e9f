// Regions made from polygons: the pixels whose centres lie inside (even-odd or
// winding), checked against a per-pixel count of edge crossings on random
// polygons; and polygons of a few hundred bytes that describe millions of rows,
// made or refused within a bounded time and memory.

#include <climits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/drawing/gdi.h"
#include "platform/tests/cost_in_child.h"

using namespace QOR::Platform;
using namespace QOR::Testing;

namespace {

// Whether the centre of pixel (x, y) lies inside the rings: the crossings of the
// row's centre line at or left of the pixel's centre, each edge counted on the
// rows whose centres lie in [its lower y, its upper y).
bool CentreInside(const std::vector<std::vector<POINT>>& rings, int x, int y, bool winding) {
    const double xc = x + 0.5, yc = y + 0.5;
    int count = 0;
    for (const auto& ring : rings) {
        for (size_t i = 0; i < ring.size(); ++i) {
            POINT a = ring[i], b = ring[(i + 1) % ring.size()];
            if (a.y == b.y) continue;
            int direction = 1;
            if (a.y > b.y) {
                std::swap(a, b);
                direction = -1;
            }
            if (yc < a.y || yc >= b.y) continue;
            const double cx = a.x + (yc - a.y) * (static_cast<double>(b.x) - a.x) / (static_cast<double>(b.y) - a.y);
            if (cx <= xc) count += winding ? direction : 1;
        }
    }
    return winding ? count != 0 : (count & 1) != 0;
}

HRGN MakeRegion(const std::vector<std::vector<POINT>>& rings, int mode) {
    std::vector<POINT> points;
    std::vector<int> counts;
    for (const auto& ring : rings) {
        points.insert(points.end(), ring.begin(), ring.end());
        counts.push_back(static_cast<int>(ring.size()));
    }
    return CreatePolyPolygonRgn(points.data(), counts.data(), static_cast<int>(counts.size()), mode);
}

// A ring of count points whose y alternates between -amplitude and +amplitude
// while x moves on by step: every edge crosses every row in between.
std::vector<POINT> Zigzag(int count, int step, int amplitude) {
    std::vector<POINT> ring;
    for (int i = 0; i < count; ++i) ring.push_back(POINT{i * step, i % 2 == 0 ? -amplitude : amplitude});
    return ring;
}

}  // namespace

TEST(Region, PolygonsHoldThePixelsWhoseCentresLieInside) {
    std::mt19937 random(4512);
    std::uniform_int_distribution<int> coordinate(-4, 44), corners(3, 12), ringCount(1, 3);
    for (int i = 0; i < 300; ++i) {
        std::vector<std::vector<POINT>> rings(ringCount(random));
        for (auto& ring : rings) {
            ring.resize(corners(random));
            for (POINT& p : ring) p = POINT{coordinate(random), coordinate(random)};
        }
        for (int mode : {ALTERNATE, WINDING}) {
            HRGN region = MakeRegion(rings, mode);
            ASSERT_NE(region, nullptr);
            std::string made, expected;
            for (int y = -6; y < 46; ++y) {
                for (int x = -6; x < 46; ++x) {
                    made += PtInRegion(region, x, y) ? '#' : '.';
                    expected += CentreInside(rings, x, y, mode == WINDING) ? '#' : '.';
                }
                made += '\n';
                expected += '\n';
            }
            DeleteObject(region);
            ASSERT_EQ(made, expected) << "polygon " << i << ", fill mode " << mode;
        }
    }
}

// Polygons of a few hundred bytes whose edges cross every row of the region's
// range: made when their rows repeat enough to fit, refused (null) otherwise,
// always within a bounded time and memory.
TEST(Region, PolygonsOfMillionsOfRowsAreMadeOrRefusedCheaply) {
    struct Case {
        const char* name;
        std::vector<std::vector<POINT>> rings;
        int mode;
        bool made;
    };
    std::vector<POINT> spikes;  // all on one column: crossings everywhere, no pixel inside
    for (int i = 0; i < 1000; ++i) spikes.push_back(POINT{0, i % 2 == 0 ? -1000000000 : 1000000000});
    const std::vector<Case> cases = {
        {"100-point zigzag, rows all differ", {Zigzag(100, 20000000, 1000000000)}, ALTERNATE, false},
        {"30-point zigzag, rows repeat", {Zigzag(30, 1000, 1000000000)}, WINDING, true},
        {"1000-point zigzag", {Zigzag(1000, 2000000, 1000000000)}, ALTERNATE, false},
        {"1000 spikes on one column", {spikes}, WINDING, false},
        {"triangle of the whole range", {{{-2000000000, -2000000000}, {2000000000, -2000000000}, {0, 2000000000}}},
         ALTERNATE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildCost cost = CostInChildWithin(
            [&](ChildReport& report) {
                HRGN region = MakeRegion(c.rings, c.mode);
                report.code = region != nullptr;
                if (region == nullptr) return;
                // A few pixels near the middle, as the crossings count them.
                for (int y = -2; y < 2; ++y)
                    for (int x = -2; x < 30; ++x)
                        report.values[0] += PtInRegion(region, x, y) != CentreInside(c.rings, x, y, c.mode == WINDING);
                RECT box{};
                report.values[1] = GetRgnBox(region, &box);
                DeleteObject(region);
            }, 1.0, 100,
            std::chrono::seconds(30), 1024);
        ASSERT_TRUE(cost.finished) << cost.Describe();
        EXPECT_EQ(cost.report.code, c.made ? 1 : 0);
        EXPECT_EQ(cost.report.values[0], 0);
        EXPECT_CHEAP(cost, 1.0, 100);
    }
}
