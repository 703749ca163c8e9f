// The picture road of the gallery: the decoding scale a JPEG's outputs allow, a
// reduced decode that ends close to the full one once filtered, and the memory a
// large photo costs when its outputs are small.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "generator/gallery_job.h"
#include "generator/gallery_pictures.h"
#include "image/qor_img.h"
#include "imageedit/image_edit.h"
#include "imageedit/image_factory.h"
#include "objects/encoder_factory.h"
#include "objects/utils_factory.h"
#include "platform/tests/cost_in_child.h"
#include "platform/tests/scratch_folder.h"

using namespace QOR;
using QOR::Testing::ChildCost;
using QOR::Testing::ChildReport;
using QOR::Testing::CostInChild;

namespace {

class GalleryPictures : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        utils_ = CQORUtilsFactorySp::Create();
        encoder_ = CQOREncoderFactorySp::Create();
        g_ImageFactory = CQORImageFactorySp::Create(utils_.Get(), encoder_.Get());
    }
    static void TearDownTestSuite() {
        g_ImageFactory = CQORPtr<IQORImageFactorySp>();
        encoder_ = CQORPtr<IQOREncoderFactorySp>();
        utils_ = CQORPtr<IQORUtilsFactorySp>();
    }

    // A photo-like JPEG of width x height at quality 92: smooth shapes, fine texture
    // and grain in all three channels; without texture, plain ramps.
    std::string MakePhoto(const std::string& name, int width, int height, bool texture = true) {
        CQORPtr<IQORImageEditSp> edit = g_ImageFactory->CreateImageEdit();
        CQORImg& image = edit->GetImageEditCpp()->GetImage();
        EXPECT_TRUE(image.Create(width, height, 24));
        for (int y = 0; !texture && y < height; ++y)
            for (int x = 0; x < width; ++x) image.GetLine(y)[3 * x] = static_cast<BYTE>(x / 24 + y / 16);
        // Separable waves from tables, so that a large photo is quick to make.
        std::vector<double> across(static_cast<size_t>(width) * 6), down(static_cast<size_t>(height) * 6);
        for (int c = 0; texture && c < 3; ++c) {
            for (int x = 0; x < width; ++x) {
                across[x * 6 + c] = std::sin(x * 0.013 * (c + 1));
                across[x * 6 + 3 + c] = std::sin(x * 0.31 * (c + 1) + c);
            }
            for (int y = 0; y < height; ++y) {
                down[y * 6 + c] = std::cos(y * 0.011 * (c + 2));
                down[y * 6 + 3 + c] = std::cos(y * 0.23 + c);
            }
        }
        uint32_t seed = 12345;
        for (int y = 0; texture && y < height; ++y) {
            BYTE* row = image.GetLine(y);
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c) {
                    seed = seed * 1664525u + 1013904223u;
                    const double v = 128 + 70 * across[x * 6 + c] * down[y * 6 + c] +
                                     30 * across[x * 6 + 3 + c] * down[y * 6 + 3 + c] + ((seed >> 24) - 128.0) * 0.12;
                    row[3 * x + c] = static_cast<BYTE>(std::clamp(v, 0.0, 255.0));
                }
        }
        edit->GetFileFormatSettings()->SetApplyFormatDefaults(0);
        edit->GetFileFormatSettings()->SetJpegQuality(92);
        const std::string path = dir_ / name;
        edit->SaveToFile(path, 4);
        return path;
    }

    static CQORPtr<IQORUtilsFactorySp> utils_;
    static CQORPtr<IQOREncoderFactorySp> encoder_;
    ScratchFolder dir_;
};

CQORPtr<IQORUtilsFactorySp> GalleryPictures::utils_;
CQORPtr<IQOREncoderFactorySp> GalleryPictures::encoder_;

std::vector<BYTE> PixelsOf(IQORImageEditSp* edit) {
    const CQORImg& image = edit->GetImageEditCpp()->GetImage();
    const BYTE* data = image.GetImageMemory();
    return std::vector<BYTE>(data, data + image.GetImageSizeInBytes());
}

double Psnr(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * a.size() / sum);
}

}  // namespace

// The smallest decode that still leaves the filter at least a factor of three: a
// scaled decode averages blocks of pixels, and closer to the target that average
// shows (fine texture ends 5 to 15 dB further from the full decode at less than
// twice, a photo a dB further at two and a half times).
TEST(ReducedJpegScale, TheSmallestDecodeThatLeavesThriceTheTarget) {
    const struct {
        int width, height, needWidth, needHeight, denominator;
    } cases[] = {
        {4000, 3000, 600, 450, 2}, {4000, 3000, 80, 60, 8},  {3600, 2400, 600, 400, 2}, {3599, 2400, 600, 400, 1},
        {6000, 4000, 600, 400, 2}, {7200, 4800, 600, 400, 4}, {1300, 500, 600, 231, 1}, {9000, 150, 600, 10, 4},
        {150, 9000, 1, 600, 4},    {600, 450, 600, 450, 1},   {4000, 3000, 0, 0, 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReducedJpegScale(c.width, c.height, c.needWidth, c.needHeight), c.denominator)
            << c.width << "x" << c.height << " for " << c.needWidth << "x" << c.needHeight;
}

// A thumbnail of a JPEG decoded at 1/8 of its size and then filtered ends close to
// the one made from the full decode: the scaled decode averages 8 x 8 blocks, and
// the filter has three times the thumbnail's size left to work on.
TEST_F(GalleryPictures, AnEighthScaleDecodeEndsCloseToTheFullOne) {
    const std::string path = MakePhoto("photo.jpg", 1600, 1200);
    CPictureEdits edits = MakePictureEdits(1).front();
    const COutputPlan plan = PlanOutput(edits.picture.Get(), String("photo.jpg"), 1600, 1200, 60, 0);
    ASSERT_EQ(plan.resize, 1);
    ASSERT_EQ(ReducedJpegScale(1600, 1200, plan.width, plan.height), 8);
    std::vector<BYTE> made[2];
    for (int denominator : {8, 1}) {
        int width = 0, height = 0;
        ASSERT_TRUE(LoadJpegReduced(edits.picture.Get(), String(path), denominator, &width, &height));
        EXPECT_EQ(width, 1600);
        EXPECT_EQ(height, 1200);
        EXPECT_EQ(edits.picture->GetWidth(), 1600 / denominator);
        const CLoadedPicture picture{edits.picture.Get(), width, height, denominator};
        CQORPtr<IQORImageEditSp> copy = MakeWorkingCopy(picture, plan);
        ASSERT_EQ(copy->GetWidth(), plan.width);
        ASSERT_EQ(copy->GetHeight(), plan.height);
        made[denominator == 8 ? 0 : 1] = PixelsOf(copy.Get());
    }
    EXPECT_GE(Psnr(made[0], made[1]), 45.0);
}

// A file the built-in JPEG decoder does not take is left to the usual load.
TEST_F(GalleryPictures, OnlyJpegFilesAreDecodedReduced) {
    CPictureEdits edits = MakePictureEdits(1).front();
    int width = 0, height = 0;
    const std::string text = dir_.Write("notes.jpg", "not a picture");
    EXPECT_FALSE(LoadJpegReduced(edits.picture.Get(), String(text), 8, &width, &height));
    EXPECT_EQ(edits.picture->HasImage(), 0);
    const std::string photo = MakePhoto("photo.jpg", 64, 48);
    const std::string png = dir_ / "photo.png";
    std::filesystem::copy_file(photo, png);
    EXPECT_FALSE(LoadJpegReduced(edits.picture.Get(), String(png), 8, &width, &height));
    EXPECT_TRUE(LoadJpegReduced(edits.picture.Get(), String(photo), 8, &width, &height));
    EXPECT_EQ(edits.picture->GetWidth(), 8);
}

// A 24-megapixel photo whose outputs are at most 600 pixels is decoded at 1/2: the
// load costs about a quarter of the 69 MB of its full picture.
TEST_F(GalleryPictures, ALargePhotoForSmallOutputsCostsLittleMemory) {
    const std::string path = MakePhoto("large.jpg", 6000, 4000, false);
    CPictureEdits edits = MakePictureEdits(1).front();
    const ChildCost cost = CostInChild([&](ChildReport& report) {
        std::string warnings;
        const int maxSizes[2] = {80, 600};
        const CLoadedPicture picture = LoadPicture(edits, String(path), String("large.jpg"), maxSizes, 1, &warnings);
        report.values[0] = picture.scaleDenominator;
        report.values[1] = picture.edit->GetWidth();
        report.values[2] = picture.width;
    });
    ASSERT_TRUE(cost.finished) << cost.Describe();
    EXPECT_EQ(cost.report.values[0], 2);
    EXPECT_EQ(cost.report.values[1], 3000);
    EXPECT_EQ(cost.report.values[2], 6000);
    EXPECT_LT(cost.peakGrowthKb, Testing::MegabytesBound(25) * 1024) << cost.Describe();
}
