// The image TWAIN object: acquisitions from SANE's test backend handed over as
// image-editing objects, compared with scanimage's pictures of the same settings,
// and the DIBs behind them freed exactly once.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/tests/test_helpers.h"
#include "imageedit/image_edit_palette.h"
#include "imageedit/image_factory.h"
#include "objects/encoder_factory.h"
#include "objects/tests/slot_of.h"
#include "platform/tests/outside_tools.h"
#include "twain/image_twain.h"
#include "twain/tests/twain_test_support.h"

using namespace QOR;

namespace {

constexpr double kMillimetresPerInch = 25.4;

class ImageTwain : public ::testing::Test {
protected:
    void SetUp() override {
        TwainTest::UseLibrary();
        twain_->Initialize();
        twain_->StartTwainSession(nullptr, "");
    }
    void OpenTestSource() {
        twain_->SelectSourceByName("test:0");
        ASSERT_NE(twain_->GetSource(), 0);
        twain_->OpenSource();
    }
    // Resolution, the test picture and an area in millimetres.
    void Configure(double dpi, const std::string& picture, double l, double t, double w, double h) {
        twain_->SetResolution(dpi);
        std::string settings = "test-picture=" + picture + "\n";
        twain_->SetCustomDSData(CArraySimple<unsigned char>(settings.data(), static_cast<int>(settings.size())));
        twain_->SetSourceUnit(DTWAIN_CENTIMETERS);
        twain_->SetAcquireArea(0, l / 10, t / 10, (l + w) / 10, (t + h) / 10);
    }
    // scanimage's netpbm file of the same settings.
    static std::string Scanimage(const char* mode, int depth, double dpi, const std::string& picture, double l,
                                 double t, double w, double h) {
        char command[512];
        std::snprintf(command, sizeof command,
                      "scanimage -d test:0 --mode %s --depth %d --resolution %g --test-picture '%s' -l %g -t %g "
                      "-x %g -y %g --format=pnm 2>/dev/null",
                      mode, depth, dpi, picture.c_str(), l, t, w, h);
        return OutputOf(command);
    }
    // The picture's rows as a netpbm file holds them: 1-bit rows with 1 for
    // black, grey bytes, or red, green, blue.
    static std::string Samples(IQORImageEditSp* image) {
        const int width = image->GetWidth(), height = image->GetHeight(), bits = image->GetBitsPerPixel();
        const size_t row = bits == 1 ? static_cast<size_t>((width + 7) / 8) : static_cast<size_t>(width) * bits / 8;
        const auto* pixels = static_cast<const unsigned char*>(image->GetImageMemory());
        std::string samples;
        for (int y = 0; y < height; ++y)
            samples.append(reinterpret_cast<const char*>(pixels + static_cast<size_t>(y) * image->GetWidthBytes()), row);
        // Index 0 is white in a 1-bit picture of the scanner, as 0 is in the file.
        if (bits == 1 && (image->GetPalette()->GetEntry(0) & 0xFFFFFF) == 0)
            for (char& c : samples) c = static_cast<char>(~c);
        if (bits == 1) ClearRowEnds(samples, width);
        return samples;
    }
    // The bits past the last pixel of 1-bit rows are no picture: cleared.
    static void ClearRowEnds(std::string& rows, int width) {
        const size_t row = static_cast<size_t>((width + 7) / 8);
        if (width % 8 == 0) return;
        const auto mask = static_cast<char>(0xFF << (8 - width % 8));
        for (size_t end = row; end <= rows.size(); end += row) rows[end - 1] = static_cast<char>(rows[end - 1] & mask);
    }

    CQORPtr<IQORUtilsFactorySp> utils_ = CQORUtilsFactorySp::Create();
    CQORPtr<IQOREncoderFactorySp> encoder_ = CQOREncoderFactorySp::Create();
    CQORPtr<IQORImageFactorySp> factory_ = CQORImageFactorySp::Create(utils_, encoder_);
    CQORPtr<IQORImageTwainSp> image_ = factory_->CreateImageTwain();
    CQORPtr<IQORTwainSp> twain_ = image_->GetTwain();
};

}  // namespace

TEST_F(ImageTwain, SlotsAndWhatTheyNeed) {
    EXPECT_EQ(SlotOf(&IQORImageTwainSp::GetCurrentAcquiredImage), 11);
    EXPECT_EQ(SlotOf(&IQORImageTwainSp::GetAcquiredImage), 12);
    EXPECT_EQ(SlotOf(&IQORImageTwainSp::GetAcquiredImages), 13);
    EXPECT_EQ(SlotOf(&IQORImageEditSp::CreateFromDib), 116);
    // No source: the current image needs one; the store answers empty.
    EXPECT_EQ(MessageOf([&] { image_->GetCurrentAcquiredImage(); }), "Source not available!");
    CQORPtr<IQORImageEditSp> none = image_->GetAcquiredImage(0, 0);
    ASSERT_NE(none.Get(), nullptr);
    EXPECT_EQ(none->HasImage(), 0);
    EXPECT_EQ(image_->GetAcquiredImages(3)->GetSize(), 0);
    // Without the factory links: their messages, also for an empty store.
    image_->SetImageFactory(nullptr);
    EXPECT_EQ(MessageOf([&] { image_->GetAcquiredImage(0, 0); }),
              "This QORImageTwain object requires the QORImageFactory!");
    image_->SetUtilsFactory(nullptr);
    EXPECT_EQ(MessageOf([&] { image_->GetAcquiredImages(0); }),
              "This QORImageTwain object requires the QORUtilsFactory!");
    // Before any page: no current image.
    OpenTestSource();
    image_->SetImageFactory(factory_);
    EXPECT_EQ(MessageOf([&] { image_->GetCurrentAcquiredImage(); }), "No image available!");
}

// Line art, grey and colour at several resolutions and areas: each picture has
// the size asked for and scanimage's pixels.
TEST_F(ImageTwain, AcquiredImagesHaveTheSizeAndPatternAsked) {
    TwainTest::ScanInChild([&] {
        if (!HaveTool("scanimage")) GTEST_SKIP() << "scanimage (sane-utils) is not installed";
        OpenTestSource();
        struct Case {
            LONG type;
            const char* mode;
            int depth, bits;
            const char* picture;
            double dpi, l, t, w, h;
        };
        const Case cases[] = {
            {DTWAIN_PT_BW, "Gray", 1, 1, "Grid", 75, 0, 0, 40, 30},
            {DTWAIN_PT_BW, "Gray", 1, 1, "Grid", 150, 3, 7, 21, 9},
            {DTWAIN_PT_GRAY, "Gray", 8, 8, "Grid", 50, 0, 0, 60, 45},
            {DTWAIN_PT_GRAY, "Gray", 8, 8, "Grid", 200, 10, 5, 13, 11},
            {DTWAIN_PT_RGB, "Color", 8, 24, "Color pattern", 30, 0, 0, 80, 100},
            {DTWAIN_PT_RGB, "Color", 8, 24, "Color pattern", 127, 5, 10, 30, 20},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.mode << " " << c.bits << " bits at " << c.dpi << " dpi");
            Configure(c.dpi, c.picture, c.l, c.t, c.w, c.h);
            twain_->AcquireNative(c.type, 1, 0, 0);
            ASSERT_EQ(twain_->GetNumAcquiredImages(0), 1);
            CQORPtr<IQORImageEditSp> image = image_->GetAcquiredImage(0, 0);
            ASSERT_EQ(image->HasImage(), 1);
            EXPECT_NEAR(image->GetWidth(), c.w / kMillimetresPerInch * c.dpi, 1);
            EXPECT_NEAR(image->GetHeight(), c.h / kMillimetresPerInch * c.dpi, 1);
            EXPECT_EQ(image->GetBitsPerPixel(), c.bits);
            EXPECT_NEAR(image->GetDpiX(), c.dpi, 1);
            // scanimage's picture: the same size, the same samples.
            std::string pnm = Scanimage(c.mode, c.depth, c.dpi, c.picture, c.l, c.t, c.w, c.h);
            int width = 0, height = 0;
            ASSERT_EQ(std::sscanf(pnm.c_str(), "P%*d\n# SANE data follows\n%d %d", &width, &height), 2) << pnm.substr(0, 40);
            EXPECT_EQ(image->GetWidth(), width);
            EXPECT_EQ(image->GetHeight(), height);
            std::string samples = Samples(image);
            ASSERT_GE(pnm.size(), samples.size());
            std::string expected = pnm.substr(pnm.size() - samples.size());
            if (c.bits == 1) ClearRowEnds(expected, width);
            EXPECT_EQ(samples, expected);
            // The current image is the same picture, made from a DIB of its own.
            CQORPtr<IQORImageEditSp> current = image_->GetCurrentAcquiredImage();
            EXPECT_EQ(Samples(current), samples);
        }
    });
}

// A feeder run of three pages gives three image-editing objects; each acquire
// call frees the DIBs of the one before exactly once, also when it fails or its
// pages are all skipped, and a handed-out image keeps its own copy.
TEST_F(ImageTwain, FeederPagesAndTheStoresDibsFreedOnce) {
    TwainTest::ScanInChild([&] {
        OpenTestSource();
        Configure(20, "Grid", 0, 0, 40, 25);
        twain_->EnableFeeder(1);
        const size_t before = Platform::GlobalBlockCount();
        twain_->AcquireNative(DTWAIN_PT_GRAY, 3, 0, 0);
        ASSERT_EQ(twain_->GetNumAcquiredImages(0), 3);
        // Three DIBs in the store, and the library's copy of the last page.
        const size_t withThree = Platform::GlobalBlockCount();
        EXPECT_EQ(withThree, before + 4);
        {
            CQORPtr<IQORArrayObjectSp> pages = image_->GetAcquiredImages(0);
            ASSERT_EQ(pages->GetSize(), 3);
            CQORPtr<IQORImageEditSp> first = QueryInterfacePtr<IQORImageEditSp>(pages->GetAt(0).Get());
            for (int k = 0; k < 3; ++k) {
                CQORPtr<IQORImageEditSp> page = QueryInterfacePtr<IQORImageEditSp>(pages->GetAt(k).Get());
                EXPECT_NEAR(page->GetWidth(), 40 / kMillimetresPerInch * 20, 1);
                EXPECT_NEAR(page->GetHeight(), 25 / kMillimetresPerInch * 20, 1);
                EXPECT_EQ(Samples(page), Samples(first));
            }
            // The store keeps its DIBs while the images live.
            EXPECT_EQ(Platform::GlobalBlockCount(), withThree + 3);
            EXPECT_TRUE(Platform::GlobalIsBlock(twain_->GetAcquiredImageDib(0, 2)));
        }
        EXPECT_EQ(Platform::GlobalBlockCount(), withThree);

        // The current image's DIB is freed after the object is made, and also when
        // no object can be made.
        image_->GetCurrentAcquiredImage();
        EXPECT_EQ(Platform::GlobalBlockCount(), withThree);
        image_->SetImageFactory(nullptr);
        EXPECT_EQ(MessageOf([&] { image_->GetCurrentAcquiredImage(); }),
                  "This QORImageTwain object requires the QORImageFactory!");
        EXPECT_EQ(Platform::GlobalBlockCount(), withThree);
        image_->SetImageFactory(factory_);

        // Pages skipped by a callback: the three DIBs go, none come.
        twain_->EnableMsgNotify(1);
        twain_->SetNotification1009Callback([](int32_t* result) { *result = 0; });
        CQORPtr<IQORImageEditSp> kept = image_->GetAcquiredImage(0, 1);
        const size_t withKept = Platform::GlobalBlockCount();
        twain_->AcquireNative(DTWAIN_PT_GRAY, 2, 0, 0);
        EXPECT_EQ(twain_->GetNumAcquiredImages(0), 0);
        // The library's copy of the last page goes too.
        EXPECT_EQ(Platform::GlobalBlockCount(), withKept - 4);
        EXPECT_EQ(kept->HasImage(), 1);
        twain_->SetNotification1009Callback(nullptr);

        // One page, then a failing call (the source takes no more acquisitions): the
        // page's DIB goes, nothing is stored and the call says why.
        const size_t beforeOne = Platform::GlobalBlockCount();
        twain_->AcquireBuffered(DTWAIN_PT_RGB, 1, 0, 0, 0);
        ASSERT_EQ(twain_->GetNumAcquiredImages(0), 1);
        EXPECT_EQ(image_->GetAcquiredImage(0, 0)->GetBitsPerPixel(), 24);
        // One DIB in the store and the library's copy of it.
        EXPECT_EQ(Platform::GlobalBlockCount(), beforeOne + 2);
        twain_->SetMaxAcquisitions(1);
        EXPECT_EQ(MessageOf([&] { twain_->AcquireNative(DTWAIN_PT_GRAY, 1, 0, 0); }),
                  "The source's maximum number of acquisitions is reached");
        EXPECT_EQ(MessageOf([&] { twain_->AcquireBuffered(DTWAIN_PT_GRAY, 1, 0, 0, 0); }),
                  "The source's maximum number of acquisitions is reached");
        EXPECT_EQ(Platform::GlobalBlockCount(), beforeOne + 1);
        EXPECT_EQ(twain_->GetNumAcquisitions(), 0);
        EXPECT_EQ(image_->GetAcquiredImages(0)->GetSize(), 0);
    });
}
