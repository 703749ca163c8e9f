// A picture's kept colour profile on its PDF page, on both roads: the page writer
// (AddImagePage) and the image's PDF save. The page is rendered by pdftoppm and
// compared with ImageMagick's conversion of the same picture to sRGB.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/srgb_conversion.h"
#include "codecs/tests/codec_test_support.h"
#include "codecs/tests/icc_test_support.h"
#include "image/format_registry.h"
#include "image/qor_img.h"
#include "imageedit/image_edit.h"
#include "pdf/tests/pdf_factories.h"
#include "pdf/tests/pdf_file_fixtures.h"
#include "pdf/tests/pdf_picture_pages.h"

using namespace QOR;
using namespace QOR::CodecTest;

namespace {

constexpr int kWidth = 32;
constexpr int kHeight = 24;

std::string SrgbProfile() { return ProfileBytes(SrgbV2Profile()); }

// How a picture is coded on its page.
struct Coding {
    const char* label;
    int bits;          // 24 (saturated colours), 8 (a palette of them, or the grey ramp with grey)
    bool grey;         // 8 bits: the grey ramp
    int subformat;     // 5 TIFF, 4 JPEG
    int compression;   // of subformat 5
};

// A picture of saturated colours, where Adobe RGB lies farthest from sRGB, and a
// smooth part, in its profile.
void FillPicture(CQORImg& img, const Coding& c, const std::string& profile) {
    ASSERT_TRUE(img.Create(kWidth, kHeight, c.bits));
    for (int y = 0; y < kHeight; ++y) {
        BYTE* row = img.GetLine(y);
        for (int x = 0; x < kWidth; ++x) {
            if (c.bits == 8) {
                row[x] = static_cast<BYTE>(c.grey ? x * 8 + y / 3 : (x / 4 + y / 4 * 8) % 64);
                continue;
            }
            row[3 * x] = static_cast<BYTE>(y < 8 ? 255 - x * 4 : x * 8);
            row[3 * x + 1] = static_cast<BYTE>(y < 8 ? x * 8 : y < 16 ? 255 : y * 10);
            row[3 * x + 2] = static_cast<BYTE>(y < 16 ? 20 : 255 - x * 6);
        }
    }
    if (c.bits == 8 && c.grey) img.GetPalette().SetGrayRamp();
    if (c.bits == 8 && !c.grey) {
        img.GetPalette().SetCount(64);
        for (int i = 0; i < 64; ++i) {
            RGBQUAD entry{};
            entry.rgbRed = static_cast<BYTE>(i % 4 * 85);
            entry.rgbGreen = static_cast<BYTE>(i / 4 % 4 * 85);
            entry.rgbBlue = static_cast<BYTE>(i / 16 * 85);
            img.GetPalette().SetEntry(i, entry);
        }
    }
    img.SetDpiX(72);
    img.SetDpiY(72);
    img.SetApplyFormatDefaults(0);
    img.SetPdfSubformat(c.subformat);
    img.SetTiffCompression(c.compression);
    img.SetJpegQuality(100);
    if (!profile.empty()) SetEmbeddedProfile(img, reinterpret_cast<const unsigned char*>(profile.data()), profile.size());
}

struct Difference {
    double mean = 1e9;
    int largest = 1 << 30;
};

// The page rendered at four pixels a picture pixel, read at each picture pixel's
// centre, against ImageMagick's sRGB pixels of the picture.
Difference CompareRendered(const ScratchFolder& folder, const std::string& pdf, const std::string& expectedPpm) {
    const std::string prefix = folder / "rendered";
    OutputOf("pdftoppm -r 288 -aa no -aaVector no -singlefile " + ShellQuoted(pdf) + " " + ShellQuoted(prefix) + " 2>&1");
    PortableMap page, expected;
    if (!ReadPortableMap(prefix + ".ppm", &page) || !ReadPortableMap(expectedPpm, &expected) || page.kind != '6' ||
        expected.kind != '6' || expected.width != kWidth || expected.height != kHeight || page.width != 4 * kWidth ||
        page.height != 4 * kHeight) {
        return {};
    }
    Difference d{0, 0};
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            for (int k = 0; k < 3; ++k) {
                const int got = page.pixels[(static_cast<size_t>(4 * y + 2) * page.width + 4 * x + 2) * 3 + k];
                const int want = expected.pixels[(static_cast<size_t>(y) * kWidth + x) * 3 + k];
                d.mean += std::abs(got - want);
                d.largest = std::max(d.largest, std::abs(got - want));
            }
        }
    }
    d.mean /= kWidth * kHeight * 3;
    return d;
}

// Writes the picture's page to pdf on road; a refusal fails the test: false.
bool WritePage(const PdfRoad& road, Factories& f, IQORImageEditSp* edit, const std::string& pdf) {
    try {
        road.write(f, edit, pdf);
        return true;
    } catch (const CTextException& e) {
        ADD_FAILURE() << e.GetText();
        return false;
    }
}

std::string WarningsOf(const CQORImg& img) {
    std::string text;
    for (int i = 0; img.GetProperties().Contains("WARNING" + std::to_string(i)); ++i)
        text += img.GetProperties().Get("WARNING" + std::to_string(i)).AsString();
    return text;
}

// The file with its streams uncompressed, as qpdf writes it.
std::string QdfOf(const ScratchFolder& folder, const std::string& pdf) {
    const std::string qdf = folder / "qdf.pdf";
    OutputOf("qpdf --qdf --object-streams=disable " + ShellQuoted(pdf) + " " + ShellQuoted(qdf) + " 2>&1");
    return ScratchFolder::Read(qdf);
}

}  // namespace

// A kept Adobe RGB, palette or grey profile becomes the image's ICC-based colour
// space, so the page shows the colours ImageMagick's conversion to sRGB gives;
// written as the device space before, such pages were 4 levels off on average
// and over 40 at most. The caller's picture keeps its profile and gets no warning.
TEST(PdfPictureProfiles, AKeptProfileIsDrawnOnBothRoadsAsImageMagickConvertsIt) {
    if (!::HaveTool("pdftoppm") || !::HaveTool("convert")) GTEST_SKIP() << "pdftoppm or ImageMagick missing";
    const std::string adobe = AdobeRgbProfile(), grey = GreyProfile();
    ASSERT_FALSE(adobe.empty());
    ASSERT_FALSE(grey.empty());
    ScratchFolder folder;
    const std::string srgb = folder.Write("srgb.icc", SrgbProfile());
    Factories f;
    const Coding codings[] = {
        {"24 bits, LZW", 24, false, 5, 5},
        {"24 bits, run length", 24, false, 5, 1},
        {"palette, Flate", 8, false, 5, 8},
        {"grey ramp, LZW", 8, true, 5, 5},
        {"grey ramp, run length", 8, true, 5, 1},
    };
    for (const Coding& c : codings) {
        const std::string& profile = c.grey ? grey : adobe;
        // What ImageMagick makes of the picture with its profile, in sRGB.
        CQORPtr<IQORImageEditSp> reference = f.image->CreateImageEdit();
        FillPicture(reference->GetImageEditCpp()->GetImage(), c, profile);
        reference->GetImageEditCpp()->GetImage().SetPngColorType(c.bits == 24 ? 2 : c.grey ? 0 : 3);
        const std::string png = folder / "picture.png";
        reference->SaveToFile(png, qorImgFormatPng);
        const std::string expected = folder / "expected.ppm";
        OutputOf("convert " + ShellQuoted(png) + " -profile " + ShellQuoted(srgb) + " -type TrueColor " +
                 ShellQuoted(expected) + " 2>&1");
        for (const PdfRoad& road : kPdfRoads) {
            SCOPED_TRACE(std::string(c.label) + ", " + road.label);
            CQORPtr<IQORImageEditSp> edit = f.image->CreateImageEdit();
            CQORImg& img = edit->GetImageEditCpp()->GetImage();
            FillPicture(img, c, profile);
            const std::string pdf = folder / "page.pdf";
            if (!WritePage(road, f, edit.Get(), pdf)) continue;
            if (::HaveTool("qpdf")) EXPECT_EQ(QpdfCheck(pdf), "");
            const Difference d = CompareRendered(folder, pdf, expected);
            EXPECT_LE(d.mean, 1.0);
            EXPECT_LE(d.largest, 4);
            EXPECT_EQ(WarningsOf(img), "");
            EXPECT_EQ(KeptProfile(img), profile);
        }
    }
}

// A 16-bit grey TIFF with a grey profile, with alpha or without, loaded by the
// image-editing object (HdrReduce 1, its own setting), loads as 8-bit grey (its
// alpha the mask) and makes its page on both roads with the profile as the
// image's ICC-based colour space, the alpha as its soft mask: it loaded as 24-bit
// RGB, which the grey profile does not describe, and both roads left the profile
// out (with alpha until now; without it since the last change).
TEST(PdfPictureProfiles, ASixteenBitGreyTiffKeepsItsProfileOnBothRoads) {
    if (!::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    const std::string grey = GreyProfile();
    ASSERT_FALSE(grey.empty());
    ScratchFolder folder;
    Factories f;
    for (const bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "with alpha" : "without alpha");
        // An image-editing object registers the codecs the TIFF save below needs.
        CQORPtr<IQORImageEditSp> maker = f.image->CreateImageEdit();
        CQORImg& wide = maker->GetImageEditCpp()->GetImage();
        ASSERT_TRUE(wide.Create(kWidth, kHeight, 16));
        for (int i = 0; i < wide.GetImageSizeInBytes(); ++i) wide.GetImageMemory()[i] = static_cast<BYTE>(i * 37 + 5);
        if (alpha) {
            CGlobalHandle mask(Platform::GlobalAlloc(Platform::GPTR, kWidth * kHeight));
            for (int i = 0; i < kWidth * kHeight; ++i) static_cast<BYTE*>(mask.Get())[i] = static_cast<BYTE>(i * 29);
            ASSERT_TRUE(wide.AttachMask(mask.Get(), kWidth * kHeight));
            mask.Detach();
        }
        SetEmbeddedProfile(wide, reinterpret_cast<const unsigned char*>(grey.data()), grey.size());
        wide.SetApplyFormatDefaults(0);
        const std::string tiff = folder / "grey16.tif";
        wide.SaveToFile(tiff.c_str(), qorImgFormatTiff, nullptr);
        for (const PdfRoad& road : kPdfRoads) {
            SCOPED_TRACE(road.label);
            CQORPtr<IQORImageEditSp> edit = f.image->CreateImageEdit();
            edit->LoadFromFile(tiff, 255);
            CQORImg& img = edit->GetImageEditCpp()->GetImage();
            ASSERT_EQ(img.GetBitsPerPixel(), 8);
            EXPECT_TRUE(img.IsGray8());
            EXPECT_EQ(img.HasMask() != 0, alpha);
            EXPECT_EQ(KeptProfile(img), grey);
            const std::string pdf = folder / "grey16.pdf";
            if (!WritePage(road, f, edit.Get(), pdf)) continue;
            EXPECT_EQ(QpdfCheck(pdf), "");
            const std::string qdf = QdfOf(folder, pdf);
            EXPECT_EQ(CountOf(qdf, "/ICCBased"), 1);
            EXPECT_EQ(CountOf(qdf, "/SMask"), alpha ? 1 : 0);
            EXPECT_NE(qdf.find(grey.substr(0, 128)), std::string::npos) << "the profile is not in the file";
        }
    }
}

// A picture of an LZW TIFF with a 387 KB RGB profile makes its page on both roads
// (the profile's bytes overflowed the block the strips were coded in: "Error
// writing to file!"); the page carries the profile whole.
TEST(PdfPictureProfiles, ALargeProfileMakesItsPageOnBothRoads) {
    const std::string large = LargeRgbProfile();
    ASSERT_GT(large.size(), 380000u);
    ScratchFolder folder;
    Factories f;
    for (const PdfRoad& road : kPdfRoads) {
        SCOPED_TRACE(road.label);
        CQORPtr<IQORImageEditSp> edit = f.image->CreateImageEdit();
        CQORImg& img = edit->GetImageEditCpp()->GetImage();
        FillPicture(img, {"LZW", 24, false, 5, 5}, large);
        const std::string pdf = folder / "large.pdf";
        if (!WritePage(road, f, edit.Get(), pdf)) continue;
        EXPECT_EQ(WarningsOf(img), "");
        if (!::HaveTool("qpdf")) continue;
        EXPECT_EQ(QpdfCheck(pdf), "");
        const std::string qdf = QdfOf(folder, pdf);
        EXPECT_EQ(CountOf(qdf, "/ICCBased"), 1);
        EXPECT_NE(qdf.find(large.substr(0, 4000)), std::string::npos) << "the profile is not in the file";
    }
}

// Pages of one profile share one profile stream in a document; a page of another
// profile has its own. The image's save writes its pages in one file too.
TEST(PdfPictureProfiles, PagesOfOneProfileShareItsStream) {
    if (!::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
    const std::string adobe = AdobeRgbProfile(), grey = GreyProfile();
    ScratchFolder folder;
    Factories f;
    const Coding codings[] = {{"LZW", 24, false, 5, 5}, {"run length", 24, false, 5, 1}, {"JPEG", 24, false, 4, 0},
                              {"palette", 8, false, 5, 5}, {"grey", 8, true, 5, 5}};
    std::vector<CQORPtr<IQORImageEditSp>> edits;
    CQORPtr<IQORPdfDocumentSp> document = f.NewDocument();
    CQORPtr<IQORArrayObjectSp> array = f.utils->CreateArrayObject();
    array->SetSize(static_cast<int>(std::size(codings)));
    for (const Coding& c : codings) {
        CQORPtr<IQORImageEditSp> edit = f.image->CreateImageEdit();
        FillPicture(edit->GetImageEditCpp()->GetImage(), c, c.grey ? grey : adobe);
        ASSERT_EQ(document->AddImagePage(edit.Get()), 1);
        array->SetAt(static_cast<int>(edits.size()), edit->GetOwnerObject().Get());
        edits.push_back(edit);
    }
    const std::string built = folder / "built.pdf";
    document->SaveToFile(built);
    EXPECT_EQ(QpdfCheck(built), "");
    const std::string saved = folder / "saved.pdf";
    edits[0]->SaveMultiPageToFile(array.Get(), saved, qorImgFormatPdf, 0);
    EXPECT_EQ(QpdfCheck(saved), "");
    for (const std::string& pdf : {built, saved}) {
        SCOPED_TRACE(pdf);
        const std::string qdf = QdfOf(folder, pdf);
        // Five colour spaces, each ICC-based; two profile streams.
        EXPECT_EQ(CountOf(qdf, "/ICCBased"), 5);
        EXPECT_EQ(CountOf(qdf, "/Alternate /DeviceRGB"), 1);
        EXPECT_EQ(CountOf(qdf, "/Alternate /DeviceGray"), 1);
        EXPECT_EQ(CountOf(qdf, "/DeviceRGB ") + CountOf(qdf, "/DeviceRGB\n"), 1);  // the alternate
    }
    EXPECT_EQ(ScratchFolder::Read(saved).substr(0, 8), "%PDF-1.3");
}

// A profile that does not describe the samples as coded is left out of the page
// with the standard warning on both roads, the page drawn in the device space: a
// grey profile on colour, a CMYK one, a grey one on a picture coded as colour JPEG.
TEST(PdfPictureProfiles, AProfileThatDoesNotFitIsLeftOutWithTheWarning) {
    const std::string grey = GreyProfile(), cmyk = InstalledCmykProfile();
    ScratchFolder folder;
    Factories f;
    struct Case {
        const char* label;
        Coding coding;
        std::string profile;
        const char* why;
    };
    std::vector<Case> cases = {
        {"grey on 24 bits", {"LZW", 24, false, 5, 5}, grey, "it describes 'GRAY' samples, the file stores 'RGB '"},
        {"grey on a palette", {"palette", 8, false, 5, 1}, grey, "it describes 'GRAY' samples, the file stores 'RGB '"},
    };
    if (!cmyk.empty()) {
        cases.push_back({"CMYK on 24 bits", {"JPEG", 24, false, 4, 0}, cmyk,
                         "it describes 'CMYK' samples, the file stores 'RGB '"});
    }
    for (const Case& c : cases) {
        for (const PdfRoad& road : kPdfRoads) {
            SCOPED_TRACE(std::string(c.label) + ", " + road.label);
            CQORPtr<IQORImageEditSp> edit = f.image->CreateImageEdit();
            CQORImg& img = edit->GetImageEditCpp()->GetImage();
            FillPicture(img, c.coding, c.profile);
            const std::string pdf = folder / "unfit.pdf";
            road.write(f, edit.Get(), pdf);
            EXPECT_EQ(WarningsOf(img),
                      std::string("Warning in PDF encoder: the ICC profile was left out of the saved file: ") + c.why +
                          ";\n");
            if (!::HaveTool("qpdf")) continue;
            EXPECT_EQ(QpdfCheck(pdf), "");
            EXPECT_EQ(CountOf(QdfOf(folder, pdf), "/ICCBased"), 0);
        }
    }
}
