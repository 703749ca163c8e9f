#include "foundation/svg_path.h"

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace QOR;

namespace {

struct Point {
    double x, y;
    int type;
};

std::vector<Point> Record(const char* text, const CMatrix3x3* transform = nullptr) {
    CPathRecorder recorder;
    recorder.Parse(text, transform);
    EXPECT_EQ(recorder.GetPointCount(), recorder.GetTypeCount());
    std::vector<Point> out;
    for (int i = 0; i < recorder.GetPointCount(); ++i) {
        EXPECT_EQ(recorder.GetPoints()[i].z, 0);
        out.push_back({recorder.GetPoints()[i].x, recorder.GetPoints()[i].y, recorder.GetTypes()[i]});
    }
    return out;
}

void ExpectPath(const char* text, const std::vector<Point>& expected) {
    std::vector<Point> got = Record(text);
    ASSERT_EQ(got.size(), expected.size()) << text;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, expected[i].x, 1e-9) << text << " point " << i;
        EXPECT_NEAR(got[i].y, expected[i].y, 1e-9) << text << " point " << i;
        EXPECT_EQ(got[i].type, expected[i].type) << text << " point " << i;
    }
}

constexpr double kThird = 0.3333333333333333;

}  // namespace

TEST(SvgPath, CommandsAndNumbers) {
    struct Case {
        const char* text;
        std::vector<Point> points;
    };
    const Case cases[] = {
        {"M10 20 30 40", {{10, 20, 1}, {30, 40, 2}}},
        {"m10 20 l5 5 z", {{10, 20, 1}, {15, 25, 2}, {10, 20, 1}, {10, 20, 4}}},
        {"M0 0L10 0Z", {{0, 0, 1}, {10, 0, 2}, {0, 0, 1}, {0, 0, 4}}},
        // A closed figure that ends on its start gets no extra move-to.
        {"M0 0L10 0L0 0z", {{0, 0, 1}, {10, 0, 2}, {0, 0, 2}, {0, 0, 4}}},
        {"M1.5.5", {{1.5, 0.5, 1}}},
        {"M-1.5.5", {{-1.5, 0.5, 1}}},
        {"M1e2-3", {{100, -3, 1}}},
        {"M1e-2 3", {{0.01, 3, 1}}},
        {"M1E+2,.5e1", {{100, 5, 1}}},
        {"M10 10 H20 V30", {{10, 10, 1}, {20, 10, 2}, {20, 30, 2}}},
        {"M10 10 h5 v-5", {{10, 10, 1}, {15, 10, 2}, {15, 5, 2}}},
        {"M0 0 Q10 0 20 0", {{0, 0, 1}, {20 * kThird, 0, 3}, {(20 + 20) * kThird, 0, 3}, {20, 0, 3}}},
        {"M0 0 C1 2 3 4 5 6 S9 9 10 10",
         {{0, 0, 1}, {1, 2, 3}, {3, 4, 3}, {5, 6, 3}, {7, 8, 3}, {9, 9, 3}, {10, 10, 3}}},
        {"M1 1 c1 1 2 2 3 3", {{1, 1, 1}, {2, 2, 3}, {3, 3, 3}, {4, 4, 3}}},
        // T reflects the control point of the Q before it.
        {"M0 0 Q10 10 20 0 T40 0",
         {{0, 0, 1},
          {20 * kThird, 20 * kThird, 3},
          {40 * kThird, 20 * kThird, 3},
          {20, 0, 3},
          {(20 + 60) * kThird, -20 * kThird, 3},
          {(40 + 60) * kThird, -20 * kThird, 3},
          {40, 0, 3}}},
        // Numbers before the first command and of unknown commands are dropped.
        {"5 5 M1 2 X 7 8 L3 4", {{1, 2, 1}, {3, 4, 2}}},
        // An incomplete trailing m is dropped; an incomplete l is completed with 0.
        {"M1 2 M3", {{1, 2, 1}}},
        {"M1 2 L3", {{1, 2, 1}, {3, 0, 2}}},
        // Relative and incomplete: the missing numbers take the current point.
        {"M1 2 l3", {{1, 2, 1}, {4, 2, 2}}},
        {"1, 2 ; 3 % #", {}},
        {"", {}},
    };
    for (const Case& c : cases) ExpectPath(c.text, c.points);
}

TEST(SvgPath, ArcsBecomeCurves) {
    // A half circle needs two segments (pi over pi / 2 + 0.001), a quarter circle one.
    std::vector<Point> half = Record("M0 0 A10 10 0 0 1 20 0");
    ASSERT_EQ(half.size(), 7u);
    // Sweep 1 runs through growing angles: from 180 over 270 degrees.
    EXPECT_NEAR(half[3].x, 10, 1e-9);
    EXPECT_NEAR(half[3].y, -10, 1e-9);
    EXPECT_NEAR(half[6].x, 20, 1e-9);
    EXPECT_NEAR(half[6].y, 0, 1e-9);
    // Control points of a quarter circle lie 0.5523 of the radius along the tangents.
    std::vector<Point> quarter = Record("M10 0 A10 10 0 0 1 0 10");
    ASSERT_EQ(quarter.size(), 4u);
    EXPECT_NEAR(quarter[1].x, 10, 1e-9);
    EXPECT_NEAR(quarter[1].y, 5.5228474983, 1e-6);
    EXPECT_NEAR(quarter[3].x, 0, 1e-9);
    EXPECT_NEAR(quarter[3].y, 10, 1e-9);
    // The large arc takes three segments; the relative form adds the current point to
    // the end point only.
    EXPECT_EQ(Record("M10 0 A10 10 0 1 1 0 10").size(), 1u + 3 * 3);
    EXPECT_EQ(Record("M10 0 a10 10 0 0 1 -10 10").back().y, 10);
}

TEST(SvgPath, DegenerateArcsFollowTheSvgRules) {
    // Zero radius: a straight line; end point on the start: nothing; no division by zero.
    ExpectPath("M0 0 A0 10 0 0 1 20 5", {{0, 0, 1}, {20, 5, 2}});
    ExpectPath("M3 4 A10 10 0 0 1 3 4 L5 5", {{3, 4, 1}, {5, 5, 2}});
}

TEST(SvgPath, NumbersAfterACloseAreBoundedAndMoveToTheStart) {
    // After z the pending move-to the subpath start collects at most 7 numbers.
    std::string text = "M1 2 L3 4 z";
    for (int i = 0; i < 100; ++i) text += " 9";
    text += " L7 8";
    ExpectPath(text.c_str(), {{1, 2, 1}, {3, 4, 2}, {1, 2, 1}, {1, 2, 4}, {1, 2, 1}, {7, 8, 2}});
}

TEST(SvgPath, TransformMapsEveryPointProjectively) {
    CMatrix3x3 scale{{2, 0, 1, 0, 3, 0, 0, 0, 2}};
    std::vector<Point> got = Record("M1 1 L2 2 Z", &scale);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].x, 1.5);
    EXPECT_EQ(got[0].y, 1.5);
    EXPECT_EQ(got[1].x, 2.5);
    EXPECT_EQ(got[1].y, 3);
    EXPECT_EQ(got[2].x, 1.5);
    EXPECT_EQ(got[3].type, qorPathClose);
}

TEST(SvgPath, RecorderReusesItsRoomAndGrowsByHalf) {
    CPathRecorder recorder;
    recorder.Parse("M0 0 L1 1 L2 2", nullptr);
    EXPECT_EQ(recorder.GetPointCount(), 3);
    EXPECT_EQ(recorder.GetPointCapacity(), 3);  // 1, then 3 (2 x 1.5), then 3
    recorder.Parse("M0 0 L1 1 L2 2 L3 3", nullptr);
    EXPECT_EQ(recorder.GetPointCapacity(), 6);
    recorder.Parse("M5 5", nullptr);
    EXPECT_EQ(recorder.GetPointCount(), 1);
    EXPECT_EQ(recorder.GetPointCapacity(), 6);
    recorder.ClosePath();
    EXPECT_EQ(recorder.GetPointCount(), 2);
}

TEST(SvgPath, ParsesOnSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::vector<int> counts(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&counts, t] {
            for (int i = 0; i < 2000; ++i) {
                CPathRecorder recorder;
                recorder.Parse(t % 2 ? "M0 0 L1 1 L2 2" : "M0 0 Z", nullptr);
                counts[t] += recorder.GetPointCount();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(counts[0], 2 * 2000);
    EXPECT_EQ(counts[1], 3 * 2000);
}

TEST(SvgPath, Matrix3fConstants) {
    EXPECT_EQ(kMatrix3fIdentity.m[0], 1.0f);
    EXPECT_EQ(kMatrix3fIdentity.m[4], 1.0f);
    EXPECT_EQ(kMatrix3fIdentity.m[1], 0.0f);
    for (float v : kMatrix3fZero.m) EXPECT_EQ(v, 0.0f);
}
