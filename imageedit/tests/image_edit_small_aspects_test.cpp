// The ICC, Histogram, Exif and Cnv aspects, and the transfers through system
// objects: module resources, device bitmaps and OLE byte arrays.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include <lcms2.h>

#include "codecs/tests/codec_test_support.h"
#include "imageedit/tests/image_edit_test_support.h"
#include "platform/tests/outside_tools.h"
#include "platform/tests/scratch_folder.h"

using namespace QOR;
using namespace ImageEditTests;

namespace {

// A width x height 24-bit picture of one colour.
void FillColour(IQORImageEditSp* edit, int width, int height, BYTE r, BYTE g, BYTE b) {
    ASSERT_EQ(edit->Create(width, height, 24), 1);
    BYTE* p = static_cast<BYTE*>(edit->GetImageMemory());
    for (int i = 0; i < width * height; ++i, p += 3) p[0] = r, p[1] = g, p[2] = b;
}

std::vector<BYTE> Rgb(IQORImageEditSp* edit, int x, int y) {
    const BYTE* p = static_cast<const BYTE*>(edit->GetImageMemory()) + y * edit->GetWidthBytes() + 3 * x;
    return {p[0], p[1], p[2]};
}

}  // namespace

TEST_F(ImageEditTest, IccAndHdrSettings) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    IQORImageEditICCCpp* icc = edit->GetICC();
    EXPECT_EQ(icc->GetIccEnabled(), 0);
    EXPECT_EQ(icc->GetIccDestinationProfile(), "");
    EXPECT_EQ(icc->GetIccSourceProfile(), "");
    EXPECT_EQ(edit->GetHDR()->GetHdrReduce(), 1);
    icc->SetIccEnabled(1);
    icc->SetIccSourceProfile("/no/such/source.icc");
    icc->SetIccDestinationProfile("");
    EXPECT_EQ(icc->GetIccEnabled(), 1);
    EXPECT_EQ(icc->GetIccSourceProfile(), "/no/such/source.icc");
    edit->GetHDR()->SetHdrReduce(0);
    EXPECT_EQ(edit->GetHDR()->GetHdrReduce(), 0);

    // Without a destination profile a TIFF loads unconverted, the missing source
    // profile never opened.
    ScratchFolder dir;
    const std::string tiff = dir / "plain.tif";
    CQORPtr<IQORImageEditSp> source = NewEdit();
    FillRgb(source, 9, 5);
    source->SaveToFile(tiff, 5);
    edit->LoadFromFile(tiff, 255);
    EXPECT_EQ(Pixels(edit), Pixels(source));

    // The HDR reductions speak for the depth before anything else.
    FillRgb(edit, 4, 4);
    for (auto run : std::vector<std::function<void()>>{[&] { edit->GetHDR()->ScaleHdrToBits(8); },
                                                       [&] { edit->GetHDR()->ScaleHdrToRange(0, 9); },
                                                       [&] { edit->GetHDR()->AutoScaleHdr(); }})
        EXPECT_EQ(MessageOf(run), "Requires High Dynamic Range (HDR) imagedata!");
    EXPECT_EQ(MessageOf([&] { edit->GetHDR()->ScaleHdrToBits(17); }),
              "Invalid BitsPerSample value! BitsPerSample ranges from 1 to 16.");
}

// A 16-bit grey TIFF loads through the object, HdrReduce 1 (its own setting),
// as 8-bit grey levels, as the container's 8-bit path loads grey: its grey
// profile still describes the picture and stays with it, and the levels are
// ImageMagick's reading of the file. Before, it came out 24-bit RGB and its grey
// profile was left out. Strips and tiles, min-is-black and min-is-white, as
// tiffcp writes them.
TEST_F(ImageEditTest, SixteenBitGreyTiffsLoadAsGreyWithTheirProfile) {
    if (!HaveTool("convert") || !HaveTool("tiffcp")) GTEST_SKIP() << "ImageMagick's convert or tiffcp is not installed";
    ScratchFolder dir;
    // A grey of gamma 1.8, stored in the file.
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.8);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<unsigned char> greyProfile(size);
    cmsSaveProfileToMem(profile, greyProfile.data(), &size);
    cmsCloseProfile(profile);
    const std::string icc = dir / "grey18.icc";
    std::ofstream(icc, std::ios::binary).write(reinterpret_cast<const char*>(greyProfile.data()), size);
    const std::string ramp = dir / "ramp.pgm";
    {
        // 16-bit levels across the whole range, every 8-bit level's neighbours too.
        std::ofstream out(ramp, std::ios::binary);
        out << "P5\n61 17\n65535\n";
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 61; ++x) {
                const int v = (x * 1093 + y * 3851 + x * y * 7) % 65536;
                out.put(static_cast<char>(v >> 8)).put(static_cast<char>(v & 0xFF));
            }
    }
    struct Layout {
        const char* name;
        std::string tiffcp;  // how the 16-bit file is rewritten
        bool minIsWhite;
    } layouts[] = {{"strips", "-s -r 5", false}, {"tiles", "-t -w 16 -l 16", false}, {"min-is-white strips", "-s -r 5", true}};
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const std::string made = dir / "made.tif", file = dir / "grey16.tif";
        ASSERT_TRUE(CodecTest::RunCommand("convert '" + ramp + "' -depth 16 -profile '" + icc + "' " +
                               (layout.minIsWhite ? "-define quantum:polarity=min-is-white " : "") + "'" + made + "'"));
        ASSERT_TRUE(CodecTest::RunCommand("tiffcp -c none " + layout.tiffcp + " '" + made + "' '" + file + "'"));
        const std::string theirs = CodecTest::CommandOutput("convert '" + file + "' -depth 8 gray:- 2>/dev/null");
        ASSERT_EQ(theirs.size(), 61u * 17u);

        CQORPtr<IQORImageEditSp> edit = NewEdit();
        edit->LoadFromFile(file, 255);
        const CQORImg& loaded = edit->GetImageEditCpp()->GetImage();
        ASSERT_EQ(loaded.GetBitsPerPixel(), 8);
        EXPECT_TRUE(loaded.IsGray8());
        // A min-is-white file's profile is left out as for 8 bits (its levels are
        // stored inverted).
        if (!layout.minIsWhite) {
            ASSERT_TRUE(loaded.GetProperties().Contains("ICCPROFILE"));
            const CArraySimple<unsigned char>& kept = loaded.GetProperties().Get("ICCPROFILE").Bytes();
            ASSERT_EQ(kept.GetSize(), static_cast<int>(greyProfile.size()));
            EXPECT_TRUE(std::equal(greyProfile.begin(), greyProfile.end(), kept.GetData()));
        }
        int most = 0;
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 61; ++x)
                most = std::max(most, std::abs(loaded.GetLine(y)[x] - static_cast<BYTE>(theirs[y * 61 + x])));
        EXPECT_LE(most, 1);
    }
}

// HdrReduce 1, a new object's setting, loads 16-bit TIFFs through the 8-bit path;
// 0 keeps 48-bit colour and 16-bit grey. The image's own HdrEnabled says the
// opposite, and a bare image keeps 16 bits by its default.
TEST_F(ImageEditTest, HdrReduceDecidesHowSixteenBitTiffsLoad) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    ScratchFolder dir;
    CQORImg rgb, grey;
    ASSERT_EQ(rgb.Create(4, 3, 48), 1);
    ASSERT_EQ(grey.Create(4, 3, 16), 1);
    for (CQORImg* image : {&rgb, &grey}) {
        for (int i = 0; i < image->GetImageSizeInBytes(); ++i) image->GetImageMemory()[i] = static_cast<BYTE>(i * 37 + 5);
        image->SetApplyFormatDefaults(0);
    }
    const std::string rgbPath = dir / "rgb16.tif", greyPath = dir / "grey16.tif";
    rgb.SaveToFile(rgbPath.c_str(), 5, nullptr);
    grey.SaveToFile(greyPath.c_str(), 5, nullptr);
    EXPECT_EQ(CQORImg().GetHdrEnabled(), 1);

    EXPECT_EQ(edit->GetHDR()->GetHdrReduce(), 1);
    EXPECT_EQ(edit->GetImageEditCpp()->GetImage().GetHdrEnabled(), 0);
    edit->LoadFromFile(rgbPath, 255);
    EXPECT_EQ(edit->GetBitsPerPixel(), 24);
    edit->LoadFromFile(greyPath, 255);
    EXPECT_EQ(edit->GetBitsPerPixel(), 8);
    EXPECT_TRUE(edit->GetImageEditCpp()->GetImage().IsGray8());

    edit->GetHDR()->SetHdrReduce(0);
    EXPECT_EQ(edit->GetHDR()->GetHdrReduce(), 0);
    EXPECT_EQ(edit->GetImageEditCpp()->GetImage().GetHdrEnabled(), 1);
    for (const CQORImg* source : {&rgb, &grey}) {
        edit->LoadFromFile(source == &rgb ? rgbPath : greyPath, 255);
        const CQORImg& loaded = edit->GetImageEditCpp()->GetImage();
        ASSERT_EQ(loaded.GetBitsPerPixel(), source->GetBitsPerPixel());
        EXPECT_TRUE(std::equal(loaded.GetImageMemory(), loaded.GetImageMemory() + loaded.GetImageSizeInBytes(),
                               source->GetImageMemory()));
    }
    edit->GetHDR()->SetHdrReduce(7);
    EXPECT_EQ(edit->GetHDR()->GetHdrReduce(), 1);
}

TEST_F(ImageEditTest, HistogramsAndTheirCharts) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    FillColour(edit, 256, 403, 128, 128, 128);
    BYTE* p = static_cast<BYTE*>(edit->GetImageMemory());
    p[0] = 255, p[1] = 0, p[2] = 0;  // one red pixel
    CArraySimple<qlong> l, r, g, b;
    edit->GetHistogram()->GetHistograms(l, r, g, b);
    ASSERT_EQ(l.GetSize(), 256);
    ASSERT_EQ(r.GetSize(), 256);
    EXPECT_EQ(r.GetData()[255], 1);
    EXPECT_EQ(r.GetData()[128], 256 * 403 - 1);
    EXPECT_EQ(g.GetData()[0], 1);
    // The grey's luminance level, whatever the weights round it to.
    const int level = static_cast<int>(std::max_element(l.GetData(), l.GetData() + 256) - l.GetData());
    EXPECT_NEAR(level, 128, 1);
    EXPECT_EQ(l.GetData()[level], 256 * 403 - 1);
    CArraySimple<qlong> luminance = edit->GetHistogram()->GetLuminanceHistogram();
    EXPECT_TRUE(std::equal(l.GetData(), l.GetData() + 256, luminance.GetData()));

    // Four charts of 256 x 100 a row apart, a full black bar at level 128 on
    // white, laid in with overlay mode 1, the average, whatever mode the caller
    // set (here 2, darken), which stays set.
    edit->SetOverlayMode(2);
    edit->GetHistogram()->DrawHistograms(0, 1);
    EXPECT_EQ(edit->GetOverlayMode(), 2);
    const std::vector<BYTE> bar{64, 64, 64}, paper{191, 191, 191}, grey{128, 128, 128};
    for (int top : {0, 101, 202, 303}) {
        const int x = top == 0 ? level : 128;
        EXPECT_EQ(Rgb(edit, x, top + 50), bar) << top;
        EXPECT_EQ(Rgb(edit, x, top + 99), bar) << top;
        EXPECT_EQ(Rgb(edit, 10, top + 50), paper) << top;
    }
    for (int gap : {100, 201, 302}) EXPECT_EQ(Rgb(edit, 10, gap), grey) << gap;

    // An 8-bit image gets the luminance chart only, in the same mode.
    CQORPtr<IQORImageEditSp> indexed = NewEdit();
    ASSERT_EQ(indexed->Create(256, 120, 8), 1);
    indexed->GetPalette()->SetGrayRamp();
    memset(indexed->GetImageMemory(), 60, static_cast<size_t>(indexed->GetImageSizeInBytes()));
    indexed->GetHistogram()->DrawHistograms(50, 1);
    EXPECT_EQ(indexed->GetOverlayMode(), 0);
    const BYTE* q = static_cast<const BYTE*>(indexed->GetImageMemory());
    EXPECT_EQ(q[25 * 256 + 60], 30);
    EXPECT_EQ(q[25 * 256 + 10], (60 + 255) >> 1);
    EXPECT_EQ(q[60 * 256 + 10], 60);

    CQORPtr<IQORImageEditSp> bilevel = NewEdit();
    ASSERT_EQ(bilevel->Create(8, 8, 1), 1);
    EXPECT_EQ(MessageOf([&] { bilevel->GetHistogram()->GetLuminanceHistogram(); }), "Requires 8bpp or 24bpp Image!");
}

TEST_F(ImageEditTest, ExifEntriesOfFilesAndMemory) {
    if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    ScratchFolder dir;
    const std::string jpeg = dir / "camera.jpg";
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    FillRgb(edit, 16, 8);
    edit->SaveToFile(jpeg, 4);
    EXPECT_NE(MessageOf([&] { edit->GetExif()->ReadExifFromFile(jpeg); }), "(no exception)");
    OutputOf("exiftool -q -overwrite_original -Make=Tindravel -Model=Bench '" + jpeg + "'");

    CArrayString entries = edit->GetExif()->ReadExifFromFile(jpeg);
    ASSERT_EQ(entries.GetSize() % 5, 0);
    auto hasValue = [](const CArrayString& list, const std::string& value) {
        for (int i = 4; i < list.GetSize(); i += 5)
            if (list.GetData()[i] == value) return true;
        return false;
    };
    EXPECT_TRUE(hasValue(entries, "Tindravel"));
    EXPECT_TRUE(hasValue(entries, "Bench"));
    const std::string bytes = ScratchFolder::Read(jpeg);
    std::vector<std::string> fromMemory;
    edit->GetExif()->ReadExifFromMemoryTo(bytes.data(), static_cast<int>(bytes.size()), fromMemory);
    EXPECT_EQ(static_cast<int>(fromMemory.size()), entries.GetSize());
    EXPECT_TRUE(hasValue(edit->GetExif()->ReadExifFromMemory(bytes.data(), static_cast<int>(bytes.size())), "Bench"));
    EXPECT_EQ(MessageOf([&] { edit->GetExif()->ReadExifFromFile(""); }), "Invalid Filename!");
}

TEST_F(ImageEditTest, ConversionsBetweenUnitsAndView) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    IQORImageEditCnvCpp* cnv = edit->GetCnv();
    EXPECT_EQ(MessageOf([&] { cnv->ImagePointToView({0, 0}); }), "No imagedata!");
    EXPECT_EQ(MessageOf([&] { cnv->ViewPointToImage({0, 0}); }), "No imagedata!");

    FillRgb(edit, 200, 100);
    edit->SetDpiX(300);
    edit->SetDpiY(150);
    Platform::SIZE s = cnv->HimetricToImagePixels({2540, 2540});
    EXPECT_EQ(s.cx, 300);
    EXPECT_EQ(s.cy, 150);
    s = cnv->ImagePixelsToTwips({300, 150});
    EXPECT_EQ(s.cx, 1440);
    EXPECT_EQ(s.cy, 1440);
    s = cnv->HimetricToPixels(nullptr, {2540, 1270});
    EXPECT_EQ(s.cx, 96);
    EXPECT_EQ(s.cy, 48);
    s = cnv->PixelsToTwips(nullptr, {96, 48});
    EXPECT_EQ(s.cx, 1440);
    EXPECT_EQ(s.cy, 720);

    edit->GetImageEditCpp()->SetWorldRect({0, 100, 200, 0});
    Platform::POINTD v = cnv->ImagePointToView({0, 0});
    EXPECT_EQ(v.x, 0);
    EXPECT_EQ(v.y, 100);
    v = cnv->ImagePointToView({200, 100});
    EXPECT_EQ(v.x, 200);
    EXPECT_EQ(v.y, 0);
    Platform::POINT i = cnv->ViewPointToImage({0, 100});
    EXPECT_EQ(i.x, 0);
    EXPECT_EQ(i.y, 0);
    i = cnv->ViewPointToImage({50.5, 25});
    EXPECT_EQ(i.x, 50);
    EXPECT_EQ(i.y, 75);
    const Platform::RECTD r = cnv->ImageRectToView({10, 10, 20, 20});
    EXPECT_GE(r.top, r.bottom);
    EXPECT_EQ(r.top, 90);
    const Platform::RECT back = cnv->ViewRectToImage(r);
    EXPECT_EQ(back.left, 10);
    EXPECT_EQ(back.top, 10);
    EXPECT_EQ(back.right, 20);
    EXPECT_EQ(back.bottom, 20);

    // A world rectangle without width or height, or a point far outside, has no pixel.
    edit->GetImageEditCpp()->SetWorldRect({0, 0, 200, 0});
    EXPECT_EQ(MessageOf([&] { cnv->ViewPointToImage({1, 1}); }), "Invalid Parameter!");
    edit->GetImageEditCpp()->SetWorldRect({0, 1e-300, 1e-300, 0});
    EXPECT_EQ(MessageOf([&] { cnv->ViewPointToImage({1, 1}); }), "Invalid Parameter!");
}

TEST_F(ImageEditTest, TransfersThroughSystemObjects) {
    using namespace Platform;
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    FillRgb(edit, 5, 3);
    const std::vector<BYTE> pixels = Pixels(edit);

    EXPECT_EQ(MessageOf([&] { edit->LoadFromResource(nullptr, "101", 2, 255); }),
              "Can't find the specified resource! Modules on Linux carry no resources.");
    EXPECT_EQ(Pixels(edit), pixels);

    // The device bitmap shows the pixels.
    HBITMAP bitmap = edit->CreateBitmap(nullptr);
    ASSERT_NE(bitmap, nullptr);
    BITMAPINFO info{};
    info.bmiHeader = BITMAPINFOHEADER{40, 5, -3, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<uint32_t> shown(15);
    ASSERT_EQ(GetDIBits(nullptr, bitmap, 0, 3, shown.data(), &info, DIB_RGB_COLORS), 3);
    DeleteObject(bitmap);
    for (int k = 0; k < 15; ++k) {
        const BYTE* p = &pixels[static_cast<size_t>(3 * k)];
        EXPECT_EQ(shown[static_cast<size_t>(k)] & 0xFFFFFF, (uint32_t{p[0]} << 16) | (p[1] << 8) | p[2]) << k;
    }

    // Out as a byte array, in again directly and by reference.
    VARIANT out;
    EXPECT_EQ(edit->GetImageDataAsVariant(&out), 1);
    ASSERT_EQ(out.vt, VT_ARRAY | VT_UI1);
    CQORPtr<IQORImageEditSp> copy = NewEdit();
    copy->SetImageDataFromVariant(&out, 5, 3, 24);
    EXPECT_EQ(Pixels(copy), pixels);
    VARIANT reference;
    reference.vt = VT_BYREF | VT_ARRAY | VT_UI1;
    reference.pparray = &out.parray;
    CQORPtr<IQORImageEditSp> again = NewEdit();
    again->SetImageDataFromVariant(&reference, 45, 1, 8);
    EXPECT_EQ(Pixels(again), pixels);
    // A size that does not fit leaves the image; so does anything but bytes.
    EXPECT_EQ(MessageOf([&] { again->SetImageDataFromVariant(&out, 5, 4, 24); }).rfind("Invalid Image Size!", 0), 0u);
    VARIANT empty;
    EXPECT_EQ(MessageOf([&] { again->SetImageDataFromVariant(&empty, 1, 1, 8); }), "Invalid array type");
    EXPECT_EQ(MessageOf([&] { again->SetImageDataFromVariant(nullptr, 1, 1, 8); }), "Invalid array type");
    EXPECT_EQ(again->GetWidth(), 45);
    EXPECT_EQ(VariantClear(&out), S_OK);

    // Without pixels: an emptied variant.
    CQORPtr<IQORImageEditSp> none = NewEdit();
    VARIANT filled;
    EXPECT_EQ(edit->GetImageDataAsVariant(&filled), 1);
    EXPECT_EQ(none->GetImageDataAsVariant(&filled), 0);
    EXPECT_EQ(filled.vt, VT_EMPTY);
}
