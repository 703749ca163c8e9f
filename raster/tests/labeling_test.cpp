// Labelling: the worked examples, tolerance, argument checks and large images.

#include "foundation/text_exception.h"
#include "platform/tests/cost_in_child.h"
#include "raster/labeling.h"
#include "raster/tests/raster_test_support.h"

using namespace QOR;
using namespace QOR::RasterTest;

namespace {

struct FeatureRow {
    int label, value, area, border;
    double minX, minY, maxX, maxY;
    bool operator==(const FeatureRow&) const = default;
};

void PrintTo(const FeatureRow& f, std::ostream* out) {
    *out << "{label " << f.label << ", value " << f.value << ", area " << f.area << ", border " << f.border << ", box "
         << f.minX << " " << f.minY << " " << f.maxX << " " << f.maxY << "}";
}

std::vector<FeatureRow> Label(const std::vector<BYTE>& pixels, int width, int height, int tolerance) {
    CLabeling labeling;
    labeling.Run(pixels.data(), width, height, 8, tolerance);
    labeling.ComputeFeatures();
    CFeature** list = nullptr;
    int count = 0;
    labeling.GetFeatures(&list, &count);
    std::vector<FeatureRow> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back({list[i]->label, list[i]->value, list[i]->area, list[i]->borderPixels, list[i]->box[0],
                        list[i]->box[1], list[i]->box[2], list[i]->box[3]});
    return rows;
}

std::vector<BYTE> FromRows(const std::vector<std::string>& rows) {
    std::vector<BYTE> pixels;
    for (const std::string& row : rows)
        for (char c : row) pixels.push_back(static_cast<BYTE>(c - '0'));
    return pixels;
}

TEST(Labeling, WorkedExamples) {
    EXPECT_TRUE(Label(std::vector<BYTE>(2 * 5, 1), 2, 5, 0).empty());
    EXPECT_EQ(Label(std::vector<BYTE>(9, 1), 3, 3, 0), (std::vector<FeatureRow>{{1, 1, 1, 0, 1, 1, 1, 1}}));
    // The last column is never labelled, so the three pixels beside it count as border.
    EXPECT_EQ(Label(std::vector<BYTE>(30, 7), 6, 5, 0), (std::vector<FeatureRow>{{1, 7, 12, 3, 1, 1, 4, 3}}));
    // A U of value 1: the arms (1 and 3) meet in the bottom row and become group -4.
    const std::vector<BYTE> u = FromRows({"0000000", "0100010", "0100010", "0111110", "0000000"});
    EXPECT_EQ(Label(u, 7, 5, 0),
              (std::vector<FeatureRow>{{-4, 1, 9, 9, 1, 1, 5, 3}, {2, 0, 6, 5, 2, 1, 4, 2}}));
}

std::vector<int32_t> Labels(const std::vector<BYTE>& pixels, int width, int height, int tolerance) {
    CLabeling labeling;
    labeling.Run(pixels.data(), width, height, 8, tolerance);
    return std::vector<int32_t>(labeling.GetLabels(), labeling.GetLabels() + pixels.size());
}

TEST(Labeling, ToleranceAndDiagonals) {
    const std::vector<BYTE> dots = FromRows({"000000", "010200", "002010", "000000"});
    EXPECT_EQ(Labels(dots, 6, 4, 0), Labels(dots, 6, 4, 1));
    // Interior row 10, 12, 10 (then 10, 13, 10): joined at tolerance 3 or not.
    std::vector<BYTE> pixels = {0, 0, 0, 0, 0, 0, 10, 12, 10, 0, 0, 0, 0, 0, 0};
    std::vector<int32_t> labels = Labels(pixels, 5, 3, 3);
    EXPECT_EQ(labels[6], labels[7]);
    EXPECT_EQ(labels[7], labels[8]);
    pixels[7] = 13;
    labels = Labels(pixels, 5, 3, 3);
    EXPECT_NE(labels[6], labels[7]);
    // Two pixels of 1 touching only at a corner share one label.
    labels = Labels(FromRows({"00000", "01000", "00100", "00000"}), 5, 4, 0);
    EXPECT_EQ(labels[6], labels[12]);
    EXPECT_NE(labels[6], labels[7]);
}

TEST(Labeling, ArgumentChecks) {
    const BYTE pixels[9] = {};
    struct Case {
        int bits, tolerance;
        const char* message;
    } cases[] = {{16, 0, "Invalid colordepth!"}, {24, 0, "Invalid colordepth!"}, {8, -1, "Invalid color tolerance!"}};
    for (const Case& c : cases) {
        CLabeling labeling;
        try {
            labeling.Run(pixels, 3, 3, c.bits, c.tolerance);
            ADD_FAILURE() << c.message;
        } catch (const CTextException& e) {
            EXPECT_STREQ(e.GetText(), c.message);
        }
    }
}

// A picture of more regions than its budget (one per 8 pixels, and 65536): a
// record per region would cost gigabytes for a few megapixels of noise, so the
// features are refused before any record is made (those of a region per pixel
// here would take 165 MB); pictures of many regions within the budget, more
// than any picture may have, are labelled. The refusal is bounded like any
// hostile input; the labelled picture, a megapixel and a half of real work, by
// what that work costs.
TEST(Labeling, RegionsPastTheBudgetAreRefused) {
    const int width = 1500, height = 1000;
    struct Case {
        const char* what;
        BYTE (*value)(int x, int y);
        bool refused;
        double seconds;
    } cases[] = {
        {"a region per pixel", [](int x, int y) { return static_cast<BYTE>(x + 3 * y); }, true, 1.0},
        {"3 x 3 blocks", [](int x, int y) { return static_cast<BYTE>((x / 3 + y / 3) % 2 ? 100 : 7 * (x / 3) + y / 3); },
         false, 2.0},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> pixels(size_t(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) pixels[size_t(y) * width + x] = c.value(x, y);
        const Testing::ChildCost cost = Testing::CostInChildWithin(
            [&](Testing::ChildReport& report) {
                CLabeling labeling;
                try {
                    labeling.Run(pixels.data(), width, height, 8, 0);
                    labeling.ComputeFeatures();
                    CFeature** list = nullptr;
                    int count = 0;
                    labeling.GetFeatures(&list, &count);
                    report.values[0] = count;
                } catch (const CTextException& e) {
                    report.SetText(e.GetText());
                }
            },
            c.seconds, 100);
        ASSERT_TRUE(cost.finished) << c.what << ": " << cost.Describe();
        EXPECT_CHEAP(cost, c.seconds, 100) << c.what;
        if (c.refused) {
            EXPECT_STREQ(cost.report.text, "Out of memory!") << c.what;
        } else {
            EXPECT_STREQ(cost.report.text, "") << c.what;
            EXPECT_GT(cost.report.values[0], CLabeling::kRegionsInAnyPicture) << c.what;
        }
    }
}

// Every pixel of each colour of a checkerboard is one 8-connected region: the
// first pass makes millions of touching labels that the group walk must join.
TEST(Labeling, LargeCheckerboardJoinsIntoTwoRegions) {
    const int width = 4000, height = 3000;
    std::vector<BYTE> pixels(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[size_t(y) * width + x] = (x + y) % 2 ? 200 : 50;
    const std::vector<FeatureRow> rows = Label(pixels, width, height, 0);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].area + rows[1].area, (width - 2) * (height - 2));
    EXPECT_EQ(rows[0].minX, 1);
    EXPECT_EQ(rows[0].maxY, height - 2);
}

// A serpentine of value 1 whose arms join only at alternate ends: a long chain of
// equivalences, walked to its end without recursion.
TEST(Labeling, LongChainOfEquivalences) {
    const int width = 2003, height = 1001;
    std::vector<BYTE> pixels(size_t(width) * height, 0);
    for (int x = 1; x < width - 1; x += 2) {
        for (int y = 1; y < height - 1; ++y) pixels[size_t(y) * width + x] = 1;
    }
    for (int x = 1; x + 2 < width - 1; x += 2) {
        const int y = (x / 2) % 2 ? 1 : height - 2;
        pixels[size_t(y) * width + x + 1] = 1;
    }
    ScriptedSink sink;
    CLabeling labeling(&sink);
    labeling.Run(pixels.data(), width, height, 8, 0);
    labeling.ComputeFeatures();
    CFeature** list = nullptr;
    int count = 0;
    labeling.GetFeatures(&list, &count);
    int serpentines = 0;
    for (int i = 0; i < count; ++i)
        if (list[i]->value == 1) {
            ++serpentines;
            EXPECT_LT(list[i]->label, 0);
        }
    EXPECT_EQ(serpentines, 1);
    EXPECT_EQ(sink.begins, sink.ends);
}

}  // namespace
