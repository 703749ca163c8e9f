// The Histogram aspect's charts: made only as far down as the picture shows them.

#include <cstring>
#include <random>

#include "imageedit/tests/image_edit_test_support.h"
#include "platform/tests/cost_in_child.h"

using namespace ImageEditTests;

namespace {

// A picture of random colours: every level of every channel takes part.
CQORPtr<IQORImageEditSp> RandomPicture(CQORPtr<IQORImageEditSp> edit, int width, int height, int bits) {
    EXPECT_EQ(edit->Create(width, height, bits), 1);
    if (bits == 8) edit->GetPalette()->SetGrayRamp();
    std::mt19937 rng(93);
    BYTE* pixels = static_cast<BYTE*>(edit->GetImageMemory());
    for (int i = 0; i < edit->GetImageSizeInBytes(); ++i) pixels[i] = static_cast<BYTE>(rng() % 200);
    return edit;
}

// The charts as first drawn: each whole, laid over the picture with the
// averaging blend, where the overlay cuts what falls off the picture.
std::vector<BYTE> ChartsDrawnWhole(IQORImageEditSp* picture, IQORImageEditSp* chart, int height) {
    CArraySimple<qlong> histograms[4];
    picture->GetHistogram()->GetHistograms(histograms[0], histograms[1], histograms[2], histograms[3]);
    const bool colour = picture->GetBitsPerPixel() == 24;
    CQORPtr<IQORImageEditSp> result = picture->CreateCopy();
    result->SetOverlayMode(1);
    int position = 0;
    for (int i = 0; i < (colour ? 4 : 1); ++i) {
        chart->CreateHistogramImage(histograms[i], height);
        if (colour) chart->GetColor()->ConvertBitDepth(24, 2, 1);
        result->Overlay(chart, 0, position, 100, 0);
        position += height + 1;
    }
    const BYTE* bytes = static_cast<const BYTE*>(result->GetImageMemory());
    return std::vector<BYTE>(bytes, bytes + result->GetImageSizeInBytes());
}

TEST_F(ImageEditTest, HistogramChartsClippedEqualTheWholeOnes) {
    struct Case {
        int bits, width, height, chartHeight;
    } cases[] = {{24, 300, 150, 100}, {24, 256, 150, 40},  {24, 200, 97, 96}, {24, 256, 40, 1000},
                 {8, 256, 150, 200},  {8, 300, 60, 59},    {8, 256, 60, 60},  {24, 256, 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits " << c.width << " x " << c.height << ", charts of "
                                        << c.chartHeight);
        CQORPtr<IQORImageEditSp> edit = RandomPicture(NewEdit(), c.width, c.height, c.bits);
        const std::vector<BYTE> expected = ChartsDrawnWhole(edit, NewEdit(), c.chartHeight);
        edit->GetHistogram()->DrawHistograms(c.chartHeight, 1);
        EXPECT_EQ(Pixels(edit), expected);
    }
}

// A chart a million rows high over a small picture: before, each of the four was
// made whole (256 x 10^6, at 8 and then 24 bits) and cut by the overlay, 4.4 s.
TEST_F(ImageEditTest, HistogramChartsOfAHugeHeightCostWhatThePictureShows) {
    const Testing::ChildCost cost = Testing::CostInChildWithin(
        [&](Testing::ChildReport& report) {
            CQORPtr<IQORImageEditSp> edit = RandomPicture(NewEdit(), 256, 120, 24);
            edit->GetHistogram()->DrawHistograms(1000000, 1);
            report.code = edit->GetHeight();
        },
        0.2, 20);
    ASSERT_TRUE(cost.finished) << cost.Describe();
    EXPECT_EQ(cost.report.code, 120);
    EXPECT_CHEAP(cost, 0.2, 20);
}

}  // namespace
