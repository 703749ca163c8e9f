// The picture road of the gallery: the decoding scale a JPEG's outputs allow, a
// reduced decode that ends close to the full one once filtered, and the memory a
// large photo costs when its outputs are small.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lcms2.h>

#include "codecs/jbig_codec.h"
#include "generator/gallery_job.h"
#include "generator/gallery_pictures.h"
#include "image/codec_table.h"
#include "image/format_registry.h"
#include "image/img_transparency.h"
#include "image/tests/transparent_pictures.h"
#include "image/qor_img.h"
#include "imageedit/image_edit.h"
#include "imageedit/image_factory.h"
#include "objects/encoder_factory.h"
#include "objects/utils_factory.h"
#include "raster/img_util.h"
#include "raster/lanczos_resize.h"
#include "platform/tests/cost_in_child.h"
#include "platform/tests/outside_tools.h"
#include "platform/tests/scratch_folder.h"
#include "generator/tests/exact_lanczos.h"
#include "codecs/tests/icc_test_support.h"
#include "codecs/tests/tiff_test_support.h"
#include "exif/tests/exif_test_support.h"

using namespace QOR;
using QOR::Testing::ChildCost;
using QOR::Testing::ChildReport;
using QOR::Testing::CostInChild;
using QOR::Testing::CostInChildWithin;
using QOR::Testing::ExactLanczos3;
using QOR::Testing::Psnr;

namespace {

// The picture at path loaded along the gallery's road for outputs of the given
// largest sizes (thumbnail first): probed, then loaded as the probe says.
CLoadedPicture LoadAsGallery(CPictureEdits& edits, const std::string& path, const int (&maxSizes)[2]) {
    std::string warnings;
    return LoadPicture(edits, String(path), ProbePicture(edits, String(path), maxSizes, 1), &warnings);
}

// The JPEG at path decoded by the gallery's JPEG road at 1/denominator of its size.
CLoadedPicture DecodeJpegAt(CPictureEdits& edits, const std::string& path, int denominator) {
    const int maxSizes[2] = {600, 600};
    CPictureProbe probe = ProbePicture(edits, String(path), maxSizes, 1);
    EXPECT_EQ(probe.format, qorImgFormatJpeg) << path;
    probe.jpegScale = denominator;
    std::string warnings;
    return LoadPicture(edits, String(path), probe, &warnings);
}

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

}  // namespace

// The smallest decode that still leaves the margin of its scale: three times the
// target at 1/2, sixteen times at 1/4 and 1/8, whose blocks and colour are coarser.
TEST(ReducedJpegScale, TheSmallestDecodeThatLeavesTheMarginOfItsScale) {
    const struct {
        int width, height, needWidth, needHeight, denominator;
    } cases[] = {
        {4000, 3000, 600, 450, 2}, {4000, 3000, 80, 60, 2},   {3600, 2400, 600, 400, 2}, {3599, 2400, 600, 400, 1},
        {6000, 4000, 600, 400, 2}, {7200, 4800, 600, 400, 2}, {1300, 500, 600, 231, 1},  {9000, 150, 600, 10, 2},
        {150, 9000, 1, 600, 2},    {600, 450, 600, 450, 1},   {4000, 3000, 0, 0, 8},     {6000, 4000, 40, 27, 8},
        {6000, 4000, 80, 53, 4},   {6000, 4000, 100, 67, 2},  {6400, 4096, 50, 32, 8},   {6399, 4096, 50, 32, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReducedJpegScale(c.width, c.height, c.needWidth, c.needHeight), c.denominator)
            << c.width << "x" << c.height << " for " << c.needWidth << "x" << c.needHeight;
}

// A thumbnail of a JPEG decoded at 1/8 of its size and then filtered ends close to
// the one made from the full decode: the scaled decode averages 8 x 8 blocks, and
// the filter has sixteen times the thumbnail's size left to work on.
TEST_F(GalleryPictures, AnEighthScaleDecodeEndsCloseToTheFullOne) {
    const std::string path = MakePhoto("photo.jpg", 1600, 1200);
    CPictureEdits edits = MakePictureEdits(1).front();
    const COutputPlan plan = PlanOutput(edits.picture.Get(), String("photo.jpg"), 1600, 1200, 12, 0);
    ASSERT_EQ(plan.resize, 1);
    ASSERT_EQ(ReducedJpegScale(1600, 1200, plan.width, plan.height), 8);
    std::vector<BYTE> made[2];
    for (int denominator : {8, 1}) {
        const CLoadedPicture picture = DecodeJpegAt(edits, path, denominator);
        ASSERT_NE(picture.edit, nullptr);
        EXPECT_EQ(picture.width, 1600);
        EXPECT_EQ(picture.height, 1200);
        EXPECT_EQ(picture.edit->GetWidth(), 1600 / denominator);
        CQORPtr<IQORImageEditSp> copy = MakeWorkingCopy(picture, plan);
        ASSERT_EQ(copy->GetWidth(), plan.width);
        ASSERT_EQ(copy->GetHeight(), plan.height);
        made[denominator == 8 ? 0 : 1] = PixelsOf(copy.Get());
    }
    EXPECT_GE(Psnr(made[0], made[1]), 45.0);
}

// Only a file that holds a JPEG is decoded reduced, whatever its name; any other
// file is left to the usual load, which reports its failure as it always has.
TEST_F(GalleryPictures, OnlyJpegFilesAreDecodedReduced) {
    CPictureEdits edits = MakePictureEdits(1).front();
    const int maxSizes[2] = {12, 12};
    const std::string text = dir_.Write("notes.jpg", "not a picture");
    EXPECT_EQ(ProbePicture(edits, String(text), maxSizes, 1).jpegScale, 0);
    EXPECT_THROW(LoadAsGallery(edits, text, maxSizes), CTextException);
    const std::string photo = MakePhoto("photo.jpg", 1600, 1200);
    const std::string png = dir_ / "photo.png";
    std::filesystem::copy_file(photo, png);
    for (const std::string& path : {photo, png}) {
        const CLoadedPicture picture = LoadAsGallery(edits, path, maxSizes);
        ASSERT_NE(picture.edit, nullptr) << path;
        EXPECT_EQ(picture.scaleDenominator, 8) << path;
        EXPECT_EQ(picture.edit->GetWidth(), 200) << path;
    }
}

// A 24-megapixel photo whose outputs are at most 600 pixels is decoded at 1/2: the
// load costs about a quarter of the 69 MB of its full picture.
TEST_F(GalleryPictures, ALargePhotoForSmallOutputsCostsLittleMemory) {
    const std::string path = MakePhoto("large.jpg", 6000, 4000, false);
    CPictureEdits edits = MakePictureEdits(1).front();
    const ChildCost cost = CostInChild([&](ChildReport& report) {
        const int maxSizes[2] = {80, 600};
        const CLoadedPicture picture = LoadAsGallery(edits, path, maxSizes);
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

namespace {

// A random picture of one of the layouts the gallery reduces without widening it
// whole, set up in image; alpha (the alpha of each palette index) is filled when
// the picture carries one as a decoder would leave it.
struct NarrowCase {
    const char* name;
    void (*make)(CQORImg& image, int width, int height, uint32_t& seed);
};

BYTE NextByte(uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<BYTE>(seed >> 24);
}

void FillRandom(CQORImg& image, uint32_t& seed) {
    BYTE* pixels = image.GetImageMemory();
    for (int i = 0; i < image.GetImageSizeInBytes(); ++i) pixels[i] = NextByte(seed);
}

void SetRandomPalette(CQORImg& image, int count, uint32_t& seed) {
    std::vector<RGBQUAD> entries(static_cast<size_t>(count));
    for (RGBQUAD& e : entries) e = RGBQUAD{NextByte(seed), NextByte(seed), NextByte(seed), 0};
    image.GetPalette().SetEntries(entries.data(), count);
}

void AttachRandomMask(CQORImg& image, uint32_t& seed) {
    const size_t size = static_cast<size_t>(image.GetWidth()) * image.GetHeight();
    HGLOBAL mask = Platform::GlobalAlloc(Platform::GPTR, size);
    ASSERT_NE(mask, nullptr);
    BYTE* alpha = static_cast<BYTE*>(mask);
    // Opaque, clear and partly covered pixels alike.
    for (size_t i = 0; i < size; ++i) {
        const BYTE b = NextByte(seed);
        alpha[i] = b < 80 ? 255 : b < 160 ? 0 : b;
    }
    ASSERT_EQ(image.AttachMask(mask, static_cast<int>(size)), 1);
}

void SetPaletteAlpha(CQORImg& image, int count, uint32_t& seed) {
    std::vector<unsigned char> alpha(static_cast<size_t>(count));
    for (unsigned char& a : alpha) a = NextByte(seed) < 128 ? 255 : NextByte(seed);
    CQORVariant value;
    value.SetBytes(CArraySimple<unsigned char>(alpha));
    image.GetProperties().Set("PALETTEALPHA", value);
}

const NarrowCase kNarrowCases[] = {
    {"1-bit, two colours",
     [](CQORImg& image, int width, int height, uint32_t& seed) {
         ASSERT_EQ(image.Create(width, height, 1), 1);
         FillRandom(image, seed);
         SetRandomPalette(image, 2, seed);
     }},
    {"1-bit without palette",
     [](CQORImg& image, int width, int height, uint32_t& seed) {
         ASSERT_EQ(image.Create(width, height, 1), 1);
         FillRandom(image, seed);
         image.GetPalette().SetCount(0);
     }},
    {"1-bit, a transparent index",
     [](CQORImg& image, int width, int height, uint32_t& seed) {
         ASSERT_EQ(image.Create(width, height, 1), 1);
         FillRandom(image, seed);
         SetRandomPalette(image, 2, seed);
         image.SetPropertyLong("TRANSPARENTCOLOR" + std::to_string(image.GetFrameIndex()), 1);
     }},
    {"4-bit palette (16 colours, one index a byte)",
     [](CQORImg& image, int width, int height, uint32_t& seed) {
         ASSERT_EQ(image.Create(width, height, 8), 1);
         FillRandom(image, seed);
         BYTE* pixels = image.GetImageMemory();
         for (int i = 0; i < image.GetImageSizeInBytes(); ++i) pixels[i] &= 15;
         SetRandomPalette(image, 16, seed);
     }},
    {"8-bit palette",
     [](CQORImg& image, int width, int height, uint32_t& seed) {
         ASSERT_EQ(image.Create(width, height, 8), 1);
         FillRandom(image, seed);
         SetRandomPalette(image, 256, seed);
     }},
    {"8-bit, a short palette with alpha",
     [](CQORImg& image, int width, int height, uint32_t& seed) {
         ASSERT_EQ(image.Create(width, height, 8), 1);
         FillRandom(image, seed);
         SetRandomPalette(image, 200, seed);
         SetPaletteAlpha(image, 180, seed);
     }},
    {"8-bit palette with a mask",
     [](CQORImg& image, int width, int height, uint32_t& seed) {
         ASSERT_EQ(image.Create(width, height, 8), 1);
         FillRandom(image, seed);
         SetRandomPalette(image, 256, seed);
         AttachRandomMask(image, seed);
     }},
    {"8-bit grey",
     [](CQORImg& image, int width, int height, uint32_t& seed) {
         // Grey levels under a colourful palette that they ignore, in rows the
         // image borrows as a decoder's may be.
         static std::vector<std::vector<BYTE>> borrowed;
         borrowed.emplace_back(static_cast<size_t>(width) * height);
         for (BYTE& b : borrowed.back()) b = NextByte(seed);
         SetRandomPalette(image, 256, seed);
         ASSERT_EQ(image.AttachNoFree(borrowed.back().data(), width * height, width, height, 9), 1);
     }},
    {"8-bit grey with a mask",
     [](CQORImg& image, int width, int height, uint32_t& seed) {
         ASSERT_EQ(image.Create(width, height, 8), 1);
         FillRandom(image, seed);
         image.GetPalette().SetGrayRamp();
         AttachRandomMask(image, seed);
     }},
    {"16-bit grey",
     [](CQORImg& image, int width, int height, uint32_t& seed) {
         ASSERT_EQ(image.Create(width, height, 16), 1);
         FillRandom(image, seed);
         image.GetPalette().SetGray16();
     }},
    {"16-bit, a table of its own",
     [](CQORImg& image, int width, int height, uint32_t& seed) {
         ASSERT_EQ(image.Create(width, height, 16), 1);
         FillRandom(image, seed);
         SetRandomPalette(image, 65536, seed);
     }},
    {"16-bit, a short table (values past it black)",
     [](CQORImg& image, int width, int height, uint32_t& seed) {
         ASSERT_EQ(image.Create(width, height, 16), 1);
         FillRandom(image, seed);
         BYTE* pixels = image.GetImageMemory();
         for (int i = 1; i < image.GetImageSizeInBytes(); i += 2) pixels[i] &= 1;
         SetRandomPalette(image, 256, seed);
     }},
};

// The reduction of the whole picture widened to 24 bits, laid over white by its
// mask or its palette's alpha, as the gallery made it before pictures were
// widened a row at a time.
std::vector<BYTE> ReducedWhenWidenedWhole(IQORImageEditSp* edit, int width, int height) {
    const CQORImg& original = edit->GetImageEditCpp()->GetImage();
    CQORPtr<IQORImageEditSp> copy = edit->CreateCopyEx(original.GetBitsPerPixel() == 9 ? 0 : 1);
    CQORImg& image = copy->GetImageEditCpp()->GetImage();
    if (original.GetBitsPerPixel() == 9) {
        // Borrowed grey rows are not copied: the same levels as indexes of the
        // grey ramp, which is how they widen.
        EXPECT_EQ(image.Create(original.GetWidth(), original.GetHeight(), 8), 1);
        memcpy(image.GetImageMemory(), original.GetImageMemory(), static_cast<size_t>(image.GetImageSizeInBytes()));
        image.GetPalette().SetGrayRamp();
    }
    const int bits = image.GetBitsPerPixel();
    // The decoder's properties stay with the loaded picture.
    const CNameVariantPairs& properties = original.GetProperties();
    const std::string transparent = "TRANSPARENTCOLOR" + std::to_string(image.GetFrameIndex());
    if (!image.HasMask() && (bits == 1 || bits == 8) &&
        (properties.Contains(transparent) || properties.Contains("PALETTEALPHA"))) {
        std::vector<BYTE> alpha(256, 255);
        if (properties.Contains(transparent)) {
            alpha[static_cast<size_t>(properties.Get(transparent).GetLong())] = 0;
        } else {
            const CArraySimple<unsigned char> bytes = properties.Get("PALETTEALPHA").GetBytes();
            std::copy(bytes.GetData(), bytes.GetData() + bytes.GetSize(), alpha.begin());
        }
        const size_t size = static_cast<size_t>(image.GetWidth()) * image.GetHeight();
        HGLOBAL mask = Platform::GlobalAlloc(Platform::GPTR, size);
        BYTE* out = static_cast<BYTE*>(mask);
        for (int y = 0; y < image.GetHeight(); ++y)
            for (int x = 0; x < image.GetWidth(); ++x)
                *out++ = alpha[bits == 8 ? image.GetLine(y)[x] : (image.GetLine(y)[x >> 3] >> (7 - (x & 7))) & 1];
        EXPECT_EQ(image.AttachMask(mask, static_cast<int>(size)), 1);
    }
    image.ConvertBitDepth(24, 2, 1);
    EXPECT_EQ(image.GetBitsPerPixel(), 24);
    if (image.HasMask()) {
        CImgUtil util;
        EXPECT_TRUE(util.FlattenOnBackground24(image.GetImageMemory(), image.GetMask(), image.GetWidth(),
                                               image.GetHeight(), 0xFFFFFF));
    }
    std::vector<BYTE> reduced(static_cast<size_t>(width) * height * 3);
    ReduceSharp(image.GetImageMemory(), image.GetWidth(), image.GetHeight(), 3, reduced.data(), width, height);
    return reduced;
}

// The rows of a 24-bit picture without their padding.
std::vector<BYTE> PackedPixels(const CQORImg& image) {
    std::vector<BYTE> pixels;
    for (int y = 0; y < image.GetHeight(); ++y)
        pixels.insert(pixels.end(), image.GetLine(y), image.GetLine(y) + 3 * image.GetWidth());
    return pixels;
}

// The real camera photos at hand: the samples' JPEGs, and the wallpapers of
// lomiri-wallpapers-20.04 (a 4096 x 4096 night sky and a 6028 x 3391 daylight
// photo) where that package is installed.
std::vector<std::string> CameraPhotos() {
    const std::string samples =
        (std::filesystem::path(TINDRAVEL_TEST_DATA).parent_path().parent_path() / "samples/").string();
    std::vector<std::string> photos = {samples + "landscape.jpg", samples + "portrait.jpg",
                                       samples + "camera-exif.jpg"};
    for (const char* name : {"Infinite-Sea_by_Aury88.jpg", "Kleiber_by_Lukas_Baubkus.jpg"}) {
        const std::string path = std::string("/usr/share/backgrounds/") + name;
        if (std::filesystem::exists(path)) photos.push_back(path);
    }
    return photos;
}

}  // namespace

// Pictures of 1 to 16 bits are widened a row at a time into the reduction, and end
// with the very bytes of widening them whole first: for every layout, at sizes that
// box the picture on both sides, on one, and not at all.
TEST_F(GalleryPictures, NarrowPicturesReduceAsWhenWidenedWhole) {
    const int kWidth = 1203, kHeight = 611;
    uint32_t seed = 99;
    for (const NarrowCase& c : kNarrowCases) {
        SCOPED_TRACE(c.name);
        CQORPtr<IQORImageEditSp> edit = g_ImageFactory->CreateImageEdit();
        c.make(edit->GetImageEditCpp()->GetImage(), kWidth, kHeight, seed);
        ASSERT_FALSE(HasFatalFailure());
        const CLoadedPicture picture{edit.Get(), kWidth, kHeight, 1};
        for (const int maxSize : {80, 160, 600}) {
            SCOPED_TRACE(maxSize);
            const COutputPlan plan = PlanOutput(edit.Get(), String("page.png"), kWidth, kHeight, maxSize, 0);
            ASSERT_EQ(plan.resize, 1);
            CQORPtr<IQORImageEditSp> copy = MakeWorkingCopy(picture, plan);
            ASSERT_EQ(copy->GetImageEditCpp()->GetImage().GetBitsPerPixel(), 24);
            EXPECT_TRUE(PixelsOf(copy.Get()) == ReducedWhenWidenedWhole(edit.Get(), plan.width, plan.height));
        }
    }
}

// The gallery's road for a real photo (decoded at the scale its output allows, then
// reduced and written at quality 100) against the road for the same file decoded
// whole: measured against the unrounded Lanczos-3 reduction of the whole decode,
// the scaled road is never more than 0.3 dB further away, at any output size from
// 20 to 600 pixels. Under the former rule (every scale at three times the target)
// the 1/4 and 1/8 decodes of these photos lost 0.3 to 0.9 dB.
TEST_F(GalleryPictures, TheScaledDecodeStaysWithinAThirdOfADecibelOfTheWholeDecode) {
    std::vector<CPictureEdits> edits = MakePictureEdits(3);
    // An output as the gallery writes it at quality 100, read back.
    const auto Written = [&](IQORImageEditSp* copy, CPictureEdits& reader) {
        const std::string path = dir_.Write("written.jpg", EncodeJpeg(copy, 100));
        const CLoadedPicture read = DecodeJpegAt(reader, path, 1);
        EXPECT_NE(read.edit, nullptr);
        return PackedPixels(reader.picture->GetImageEditCpp()->GetImage());
    };
    for (const std::string& path : CameraPhotos()) {
        SCOPED_TRACE(path);
        const CLoadedPicture loaded = DecodeJpegAt(edits[0], path, 1);
        ASSERT_NE(loaded.edit, nullptr);
        IQORImageEditSp* whole = loaded.edit;
        const int width = loaded.width, height = loaded.height;
        const CQORImg& full = whole->GetImageEditCpp()->GetImage();
        const std::vector<BYTE> fullPixels = PackedPixels(full);
        for (int size : {20, 40, 60, 80, 100, 120, 150, 200, 250, 300, 400, 500, 600}) {
            SCOPED_TRACE(size);
            const COutputPlan plan = PlanOutput(whole, String("photo.jpg"), width, height, size, 1);
            if (plan.resize == 0) continue;
            const int denominator = ReducedJpegScale(width, height, plan.width, plan.height);
            if (denominator == 1) continue;
            const std::vector<double> reference = ExactLanczos3(fullPixels, width, height, plan.width, plan.height);
            const double wholeRoad = Psnr(Written(MakeWorkingCopy(loaded, plan).Get(), edits[2]), reference);
            const CLoadedPicture picture = DecodeJpegAt(edits[1], path, denominator);
            ASSERT_NE(picture.edit, nullptr);
            const double scaledRoad = Psnr(Written(MakeWorkingCopy(picture, plan).Get(), edits[2]), reference);
            EXPECT_LE(wholeRoad - scaledRoad, 0.3) << "1/" << denominator;
        }
    }
}

// A blank page of 1 bit a pixel costs its own rows, not a 24-bit copy of them: an
// 11000 x 11000 page as JBIG, an 8000 x 8000 one as PNG, and a strip of
// 1,000,000 x 32 as JBIG (as much as a JBIG stream of a few bytes may decode), go
// through the whole picture road (load, thumbnail, picture) within 2 s and 150 MB;
// whole, the 24-bit copy alone would be 363, 192 and 96 MB.
TEST_F(GalleryPictures, ALargeOneBitPageCostsLittle) {
    const struct {
        const char* name;
        int width, height;
        qorImgFormat format;
        int outputWidth, outputHeight;
    } pages[] = {
        {"page.jbg", 11000, 11000, qorImgFormatJbig, 600, 600},
        {"page.png", 8000, 8000, qorImgFormatPng, 600, 600},
        {"strip.jbg", 1000000, 32, qorImgFormatJbig, 600, 1},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.name);
        const std::string path = dir_ / page.name;
        {
            CQORPtr<IQORImageEditSp> edit = g_ImageFactory->CreateImageEdit();
            CQORImg& image = edit->GetImageEditCpp()->GetImage();
            ASSERT_EQ(image.Create(page.width, page.height, 1), 1);
            image.GetPalette().SetBlackWhite();
            memset(image.GetImageMemory(), 0xFF, static_cast<size_t>(image.GetImageSizeInBytes()));
            edit->SaveToFile(path, page.format);
        }
        CPictureEdits edits = MakePictureEdits(1).front();
        const ChildCost cost = CostInChildWithin([&](ChildReport& report) {
            const int maxSizes[2] = {80, 600};
            const CPictureWork work = MakePictureWork(edits, String(path), ProbePicture(edits, String(path), maxSizes),
                                                      600, 80);
            report.code = work.reached;
            report.values[0] = work.picture.width;
            report.values[1] = work.picture.height;
            report.values[2] = static_cast<int64_t>(work.picture.jpeg.size());
        }, 2.0, 150);
        ASSERT_TRUE(cost.finished) << cost.Describe();
        EXPECT_EQ(cost.report.code, CPictureWork::kDone) << cost.Describe();
        EXPECT_EQ(cost.report.values[0], page.outputWidth);
        EXPECT_EQ(cost.report.values[1], page.outputHeight);
        EXPECT_GT(cost.report.values[2], 0);
        EXPECT_CHEAP(cost, 2.0, 150);
    }
}

// A JBIG stream of 22 bytes (a header announcing an 8000 x 8000 page with typical
// prediction, and the end of its one stripe) is a blank page the decoder admits.
// Its thumbnail and picture are counted from its bits, a few reduced rows at a
// time: the whole road stays within 1 s and 50 MB (the page and the decoder's
// planes are 18 MB), where the averaged picture of 600 pixels held whole in 24 bits
// would be 48 MB more.
TEST_F(GalleryPictures, AFewBytesAnnouncingAHugePageCostLittle) {
    const unsigned char stream[] = {0, 0, 1, 0, 0, 0, 0x1F, 0x40, 0, 0, 0x1F, 0x40, 0, 0, 0x1F, 0x40,
                                    8, 0, 3, 0x08, 0xFF, 0x02};
    const std::string path = dir_.Write("page.jbg", std::string(reinterpret_cast<const char*>(stream), sizeof stream));
    CPictureEdits edits = MakePictureEdits(1).front();
    const ChildCost cost = CostInChildWithin([&](ChildReport& report) {
        const int maxSizes[2] = {80, 600};
        const CPictureWork work =
            MakePictureWork(edits, String(path), ProbePicture(edits, String(path), maxSizes), 600, 80);
        report.code = work.reached;
        report.values[0] = work.picture.width;
        report.values[1] = work.thumbnail.width;
    }, 1.0, 50);
    ASSERT_TRUE(cost.finished) << cost.Describe();
    EXPECT_EQ(cost.report.code, CPictureWork::kDone) << cost.Describe();
    EXPECT_EQ(cost.report.values[0], 600);
    EXPECT_EQ(cost.report.values[1], 80);
    EXPECT_CHEAP(cost, 1.0, 50);
}

namespace {

// An ICC profile made by LittleCMS: Adobe RGB (1998), or sRGB.
std::string ProfileBytes(bool adobe) {
    return adobe ? CodecTest::AdobeRgbProfile() : CodecTest::ProfileBytes(cmsCreate_sRGBProfile());
}

// A JPEG file with profile in one APP2 marker after its SOI.
std::string WithProfile(const std::string& jpeg, const std::string& profile) {
    return CodecTest::WithIccMarkers(jpeg, {profile}, {1}, 1);
}

}  // namespace

// A photo that carries an Adobe RGB profile comes out in sRGB: its thumbnail (from
// a scaled decode) and its picture (from the whole decode) are within 40 dB of
// LittleCMS's conversion of the whole decode reduced to their size; left in the
// profile's numbers they are about 24 dB away. A photo with an sRGB profile, or
// with one LittleCMS cannot read, gives the same pixels as without.
TEST_F(GalleryPictures, AnEmbeddedColourProfileIsConvertedToSrgb) {
    const std::string plain = ScratchFolder::Read(MakePhoto("plain.jpg", 1600, 1200));
    const std::string adobe = ProfileBytes(true);
    const std::string adobePath = dir_.Write("adobe.jpg", WithProfile(plain, adobe));
    const std::string srgbPath = dir_.Write("srgb.jpg", WithProfile(plain, ProfileBytes(false)));
    const std::string brokenPath = dir_.Write("broken.jpg", WithProfile(plain, std::string(600, 'x')));
    CPictureEdits edits = MakePictureEdits(1).front();
    IQORImageEditSp* edit = edits.picture.Get();

    // The reference: the whole decode converted by LittleCMS, then filtered.
    const CLoadedPicture whole = DecodeJpegAt(edits, dir_ / "plain.jpg", 1);
    ASSERT_NE(whole.edit, nullptr);
    const int width = whole.width, height = whole.height;
    std::vector<BYTE> converted = PackedPixels(whole.edit->GetImageEditCpp()->GetImage());
    cmsHPROFILE source = cmsOpenProfileFromMem(adobe.data(), static_cast<cmsUInt32Number>(adobe.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = cmsCreateTransform(source, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    ASSERT_NE(transform, nullptr);
    cmsDoTransform(transform, converted.data(), converted.data(), static_cast<cmsUInt32Number>(width * height));
    cmsDeleteTransform(transform);
    cmsCloseProfile(srgb);
    cmsCloseProfile(source);

    for (int size : {80, 600}) {
        SCOPED_TRACE(size);
        const COutputPlan plan = PlanOutput(edit, String("photo.jpg"), width, height, size, 1);
        std::vector<BYTE> reference(static_cast<size_t>(plan.width) * plan.height * 3);
        ResizeLanczos3(converted.data(), width, height, 3, reference.data(), plan.width, plan.height);
        std::vector<BYTE> plainOutput;
        for (const std::string& path : {dir_ / "plain.jpg", adobePath, srgbPath, brokenPath}) {
            SCOPED_TRACE(path);
            const int maxSizes[2] = {size, size};
            const CLoadedPicture picture = LoadAsGallery(edits, path, maxSizes);
            EXPECT_EQ(picture.scaleDenominator, size == 80 ? 2 : 1);
            const std::vector<BYTE> made = PackedPixels(MakeWorkingCopy(picture, plan)->GetImageEditCpp()->GetImage());
            if (path == adobePath) {
                EXPECT_GE(Psnr(made, reference), 40.0);
                EXPECT_LT(Psnr(plainOutput, reference), 31.0);
            } else if (plainOutput.empty()) {
                plainOutput = made;
            } else {
                EXPECT_TRUE(made == plainOutput);
            }
        }
    }
}

// The same photo converted by ImageMagick from sRGB into Adobe RGB (a PNG and a
// TIFF), a SWOP CMYK profile and a grey one (JPEGs at quality 95), each stored with
// its profile: the gallery's picture (reduced, at quality 95) is as close to
// ImageMagick's own conversion back to sRGB reduced to its size as the untagged
// sRGB photo's picture is to ImageMagick's reduction of it, within 0.5 dB; made
// without the conversion it is far from it.
TEST_F(GalleryPictures, EveryKindOfProfileComesOutAsImageMagickConvertsIt) {
    const std::string icc = "/usr/share/color/icc/";
    const std::string srgb = icc + "sRGB.icc", adobe = icc + "compatibleWithAdobeRGB1998.icc";
    const std::string cmyk = icc + "ghostscript/default_cmyk.icc", grey = icc + "ghostscript/default_gray.icc";
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    for (const std::string& path : {srgb, adobe, cmyk, grey})
        if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed (icc-profiles-free, libgs-common)";
    const std::string photo = MakePhoto("photo.jpg", 1200, 900);
    const auto rgbOf = [](const std::string& command) {
        const std::string raw = OutputOf(command + " -colorspace sRGB -type TrueColor -depth 8 rgb:- 2>/dev/null");
        return std::vector<BYTE>(raw.begin(), raw.end());
    };
    // The gallery's picture of a file at most 400 pixels a side, encoded at quality 95
    // and read back; ImageMagick's conversion of the file to sRGB reduced to its size.
    CPictureEdits edits = MakePictureEdits(1).front();
    const auto score = [&](const std::string& path, bool tagged, bool toSrgb) {
        edits.picture->GetImageEditCpp()->GetImage().SetSrgbConversion(toSrgb ? 1 : 0);
        const int maxSizes[2] = {400, 400};
        const CLoadedPicture picture = LoadAsGallery(edits, path, maxSizes);
        const COutputPlan plan = PlanOutput(picture.edit, String("photo.jpg"), picture.width, picture.height, 400, 1);
        const std::string made = dir_.Write("made.jpg", EncodeJpeg(MakeWorkingCopy(picture, plan).Get(), 95));
        const std::string size = std::to_string(plan.width) + "x" + std::to_string(plan.height) + "!";
        return Psnr(rgbOf("convert '" + made + "'"),
                    rgbOf("convert '" + path + "'" + (tagged ? " -profile '" + srgb + "'" : "") + " -resize " + size));
    };
    const double floor = score(photo, false, true);
    const struct {
        std::string profile, options, name;
    } cases[] = {
        {adobe, "-depth 8", "adobe.png"},
        {adobe, "-depth 8", "adobe.tif"},
        {cmyk, "-quality 95", "cmyk.jpg"},
        {grey, "-quality 95", "grey.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ / c.name;
        const std::string command =
            "convert '" + photo + "' -profile '" + srgb + "' -profile '" + c.profile + "' " + c.options + " '" + path + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const double ours = score(path, true, true);
        EXPECT_GE(ours, floor - 0.5) << "untagged " << floor;
        // ghostscript's grey profile has the sRGB curve: it changes nothing.
        if (c.profile != grey) {
            EXPECT_LT(score(path, true, false), floor - 5);
        }
    }
    edits.picture->GetImageEditCpp()->GetImage().SetSrgbConversion(1);
}

namespace {

// The JBIG decoder, counting its header reads and its decodes.
struct CCountingJbigDecoder : CJBIGDecoder {
    static inline int headers = 0;
    static inline int decodes = 0;
    int ReadHeader(CDataSource& source, CImgFileInfo* info) override {
        ++headers;
        return CJBIGDecoder::ReadHeader(source, info);
    }
    void DecodeImage(CDataSource& source, int* param) override {
        ++decodes;
        CJBIGDecoder::DecodeImage(source, param);
    }
};

}  // namespace

// The probe reads the picture's header (detection and size); the load then decodes
// it once, in the format the probe found, without detecting it again.
TEST_F(GalleryPictures, APictureIsDecodedOnceAndItsLoadDoesNotDetectItAgain) {
    CQORPtr<IQORImageEditSp> page = g_ImageFactory->CreateImageEdit();
    CQORImg& bits = page->GetImageEditCpp()->GetImage();
    ASSERT_TRUE(bits.Create(300, 200, 1));
    bits.GetPalette().SetWhiteBlack();
    for (int y = 50; y < 150; ++y) bits.GetLine(y)[y / 8] = 0xFF;
    const std::string path = dir_ / "page.jbg";
    page->SaveToFile(path, qorImgFormatJbig);

    CPictureEdits edits = MakePictureEdits(1).front();
    const CCodecEntryPoints saved = RegisterDecoder<CCountingJbigDecoder>(qorImgFormatJbig);
    CCountingJbigDecoder::headers = CCountingJbigDecoder::decodes = 0;
    const int maxSizes[2] = {80, 600};
    const CPictureProbe probe = ProbePicture(edits, String(path), maxSizes);
    EXPECT_EQ(probe.format, qorImgFormatJbig);
    EXPECT_EQ(CCountingJbigDecoder::decodes, 0);
    CCountingJbigDecoder::headers = 0;
    std::string warnings;
    const CLoadedPicture picture = LoadPicture(edits, String(path), probe, &warnings);
    EXPECT_EQ(CCountingJbigDecoder::headers, 0);
    EXPECT_EQ(CCountingJbigDecoder::decodes, 1);
    EXPECT_EQ(picture.width, 300);
    CCodecTable::Restore(qorImgFormatJbig, saved);
}

// A TIFF stored sideways (Orientation 6) is turned upright once, as it loads: its
// outputs are listed upright and show what ImageMagick's -auto-orient shows. Its
// first pixels spell a JPEG start and an Exif block of orientation 8, which say
// nothing about a TIFF and must not turn it again.
TEST_F(GalleryPictures, ATiffStoredSidewaysIsTurnedOnce) {
    const int width = 60, height = 40;
    exif_test::TiffBuilder exif(true);
    exif.AddIfd({exif.Short(274, {8})}, true);
    std::string strip = "\xFF\xD8" + exif_test::ExifSegment(exif.Build());
    ASSERT_LT(strip.size(), static_cast<size_t>(width));
    strip.resize(static_cast<size_t>(width) * height, '\x30');
    // A bright corner, first stored row and column.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            if (y > 0) strip[static_cast<size_t>(y) * width + x] = '\xF0';
    const std::string path = dir_ / "sideways.tif";
    std::ofstream(path, std::ios::binary)
        << CodecTest::SimpleTiff(width, height, 8, 1, 1, 1, strip, {CodecTest::TiffShort(274, 6)});
    CPictureEdits edits = MakePictureEdits(1).front();
    const int maxSizes[2] = {30, 600};
    const CPictureProbe probe = ProbePicture(edits, String(path), maxSizes);
    EXPECT_EQ(probe.orientation, 1);
    const CPictureWork work = MakePictureWork(edits, String(path), probe, 600, 30);
    ASSERT_EQ(work.reached, CPictureWork::kDone);
    EXPECT_EQ(work.picture.width, height);
    EXPECT_EQ(work.picture.height, width);
    EXPECT_NEAR(work.thumbnail.width, 20, 1);
    EXPECT_EQ(work.thumbnail.height, 30);
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    const std::string written = dir_ / "picture.jpg";
    std::ofstream(written, std::ios::binary) << work.picture.jpeg;
    const std::string ours = OutputOf("convert '" + written + "' -depth 8 gray:- 2>/dev/null");
    const std::string theirs = OutputOf("convert '" + path + "' -auto-orient -depth 8 gray:- 2>/dev/null");
    ASSERT_EQ(ours.size(), static_cast<size_t>(width) * height);
    ASSERT_EQ(theirs.size(), ours.size());
    double sum = 0;
    for (size_t i = 0; i < ours.size(); ++i)
        sum += std::abs(static_cast<unsigned char>(ours[i]) - static_cast<unsigned char>(theirs[i]));
    EXPECT_LT(sum / ours.size(), 6);
}

// The gallery lays a picture's transparency over white as a program does with the
// library's FlattenOnBackground: the same pixels, for palette pictures whose
// transparent entries a load keeps as properties and for pictures with a mask (an
// alpha channel, a colour key).
TEST_F(GalleryPictures, TheGalleryFlattensAsTheLibraryCallDoes) {
    using namespace QOR::CodecTest;
    const struct {
        const char* name;
        Made made;
    } files[] = {
        {"index.gif", Gif(true, 3)},
        {"trns8.png", Png(3, 8, {0, 128, 255, 7}, false, 21)},
        {"trns1.png", Png(3, 1, {0}, false, 22)},
        {"grey.png", Png(0, 8, {}, true, 23)},
        {"alpha.png", Png(6, 8, {}, false, 24)},
        {"key.png", Png(2, 8, {}, true, 25)},
        {"greykey16.png", Png(0, 16, {}, true, 26)},
    };
    std::vector<CPictureEdits> edits = MakePictureEdits(1);
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const std::string path = dir_.Write(file.name, file.made.bytes);
        const int maxSizes[2] = {600, 600};
        const CLoadedPicture picture = LoadAsGallery(edits[0], path, maxSizes);
        ASSERT_NE(picture.edit, nullptr);
        COutputPlan plan;
        plan.width = picture.width;
        plan.height = picture.height;
        CQORPtr<IQORImageEditSp> copy = MakeWorkingCopy(picture, plan);

        CQORImg image;
        RegisterBuiltInCodecs();
        image.LoadFromFile(path.c_str(), 0);
        ASSERT_EQ(FlattenOnBackground(image, 0xFFFFFF), 1);
        EXPECT_EQ(PixelsOf(copy.Get()), PackedPixels(image));
    }
}
