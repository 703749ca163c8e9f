/*
 * Exercises CQORImg as an object: the settings it starts with, what Reset and Clear each leave
 * alone, how it counts references to a cached picture, and what Assign carries from one image to
 * another. Each test builds its own images on the stack, so scope ends matter: destructors drop
 * references and restore options, and the checks after a closing brace rely on that. The last test
 * leaves the image and checks the settings record and the array-to-vector copy.
 */
#include "image/qor_img.h"

#include <gtest/gtest.h>

#include <cstring>

#include "image/tests/image_test_support.h"

using namespace QOR;
using namespace QOR::Platform;

namespace {

class CountedPicture : public IPicture {
public:
    HRESULT QueryInterface(const InterfaceId&, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++count; }
    uint32_t Release() override { return --count; }
    HRESULT get_Handle(OLE_HANDLE*) override { return E_FAIL; }
    HRESULT get_hPal(OLE_HANDLE*) override { return E_FAIL; }
    HRESULT get_Type(int16_t*) override { return E_FAIL; }
    HRESULT get_Width(OLE_XSIZE_HIMETRIC*) override { return E_FAIL; }
    HRESULT get_Height(OLE_YSIZE_HIMETRIC*) override { return E_FAIL; }
    uint32_t count = 1;
};

}  // namespace

// No Reset call is made here: the constructor alone must produce these values.
TEST(ImageObject, ResetValues) {
    CQORImg image;
    EXPECT_EQ(image.GetClassCode(), 13107);
    EXPECT_EQ(image.GetApplyFormatDefaults(), 1);
    EXPECT_EQ(image.GetJpegQuality(), 60);
    EXPECT_EQ(image.GetJpegProgressive(), 0);
    EXPECT_EQ(image.GetTiffCompression(), 1);
    EXPECT_EQ(image.GetTiffPredictor(), 2);
    EXPECT_EQ(image.GetTiffFaxMode(), 1);
    EXPECT_EQ(image.GetPngColorType(), 2);
    EXPECT_EQ(image.GetPdfSubformat(), 5);
    EXPECT_EQ(image.GetGifEnabled(), 1);
    EXPECT_EQ(image.GetGifEncodingMethod(), 1);
    EXPECT_EQ(image.GetGifTransparentIndex(), -1);
    EXPECT_EQ(image.GetGifDelay(), 100);
    EXPECT_EQ(image.GetGifLoopCount(), 0);
    EXPECT_EQ(image.GetGifLocalColorTables(), 1);
    EXPECT_EQ(image.GetPsdMaskOption(), 1);
    EXPECT_EQ(image.GetHdrEnabled(), 1);
    EXPECT_EQ(image.GetIccEnabled(), 0);
    EXPECT_EQ(image.GetDetectByExtension(), 1);
    EXPECT_EQ(image.GetTransparentColor(), 0xFFFFFFu);
    EXPECT_EQ(image.GetWmfBackgroundColor(), 0xFFFFFFu);
    EXPECT_EQ(image.GetFileName(), "");
    const RECT& region = image.GetTiffRegion();
    EXPECT_EQ(region.left, 0);
    EXPECT_EQ(region.top, 0);
    EXPECT_EQ(region.right, -1);
    EXPECT_EQ(region.bottom, -1);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(image.GetJbig2Settings(), (CJbig2Settings{0, 10, 20, 0, 0, 0, 1, 5}));
    EXPECT_EQ(image.GetMagickSettings(), (CMagickSettings{0, 0, 0, 72, 0xFFFFFF}));
    EXPECT_EQ(image.GetJpeg2000Settings().ints, (std::array<qlong, 9>{1, 1, 1, 99, 0, 0, 0, 0, 0}));
    EXPECT_EQ(image.GetJpeg2000Settings().last, 0);
    EXPECT_DOUBLE_EQ(image.GetExrSettings().second, 2.2);
    EXPECT_EQ(image.GetExrSettings().last, 1);
    EXPECT_TRUE(image.GetGifComments().empty());
    EXPECT_STREQ(image.GetPdfTitle().GetText(), "");
    EXPECT_EQ(image.GetDpiX(), 96);
    EXPECT_EQ(image.GetFrameIndex(), 0);
}

TEST(ImageObject, ResetRestoresSettingsButNotPixels) {
    CQORImg image;
    ASSERT_EQ(image.Create(3, 3, 24), 1);
    // The settings are moved off their starting values first, so that Reset has something visible
    // to undo.
    image.SetJpegQuality(95);
    image.SetGifLoopCount(1);
    image.GetGifComments().push_back("hello");
    image.SetPdfAuthor(String("me"));
    image.SetTiffRegion(RECT{1, 2, 3, 4});
    image.SetTransparentColor(0x123456);
    image.SetAdvancedProcessingAvailable(1);
    image.SetFileName("a.jpg");
    image.Reset();
    EXPECT_EQ(image.GetJpegQuality(), 60);
    EXPECT_EQ(image.GetGifLoopCount(), 0);
    EXPECT_TRUE(image.GetGifComments().empty());
    EXPECT_STREQ(image.GetPdfAuthor().GetText(), "");
    EXPECT_EQ(image.GetTiffRegion().right, -1);
    EXPECT_EQ(image.GetTransparentColor(), 0xFFFFFFu);
    EXPECT_EQ(image.IsAdvancedProcessingEnabled(), 0);
    EXPECT_EQ(image.GetFileName(), "a.jpg");
    EXPECT_TRUE(image.IsValid());
}

// The mirror image of Reset, which keeps the file name and restores the settings.
TEST(ImageObject, ClearEmptiesTheFileNameAndKeepsSettings) {
    CQORImg image;
    image.SetFileName("picture.png");
    image.SetPngInterlace(1);
    // HDR starts at 1, so a 0 that survives shows Clear did not fall back to the defaults.
    image.SetHdrEnabled(0);
    image.Clear();
    EXPECT_EQ(image.GetFileName(), "");
    EXPECT_EQ(image.GetPngInterlace(), 1);
    EXPECT_EQ(image.GetHdrEnabled(), 0);
}

TEST(ImageObject, PictureReferences) {
    CQORImg image;
    EXPECT_EQ(image.GetPicture(), nullptr);
    CountedPicture picture;
    image.SetPicture(&picture);
    // One reference is the test's and one the image's. GetPicture below adds a third for its
    // caller, who has to release it.
    EXPECT_EQ(picture.count, 2u);
    IPicture* got = image.GetPicture();
    EXPECT_EQ(got, &picture);
    EXPECT_EQ(picture.count, 3u);
    got->Release();
    // Any change of the pixels drops the cached picture.
    ASSERT_EQ(image.Create(2, 2, 8), 1);
    EXPECT_EQ(picture.count, 1u);
    EXPECT_EQ(image.GetPicture(), nullptr);
    image.SetPicture(&picture);
    // Reset leaves the pixels alone but still gives up the picture, taking the count from 2 back
    // to 1.
    image.Reset();
    EXPECT_EQ(picture.count, 1u);
    image.SetPicture(&picture);
    {
        // Two images may hold the same picture: the count goes to 3, and the destructor of the
        // inner image brings it back to 2.
        CQORImg other;
        other.SetPicture(&picture);
        EXPECT_EQ(picture.count, 3u);
    }
    EXPECT_EQ(picture.count, 2u);
    // Needed before the test ends: picture is declared after image and so is destroyed first, and
    // an image still holding it would call Release on a dead object.
    image.SetPicture(nullptr);
    EXPECT_EQ(picture.count, 1u);
}

TEST(ImageObject, AssignCopiesPixelsPaletteMasksAndResolution) {
    CQORImg source;
    ASSERT_EQ(source.Create(3, 2, 8), 1);
    source.GetImageMemory()[4] = 99;
    RGBQUAD red{0, 0, 255, 0};
    source.GetPalette().SetEntry(99, red);
    source.SetDpiX(300);
    source.SetDpiY(150);
    // The image takes over the block, so the test does not free it. Six bytes are one for each
    // pixel of the 3 x 2 picture; the second mask below has its own size, 2 x 2, hence 4 bytes.
    source.AttachMask(GlobalAlloc(GPTR, 6), 6);
    source.SetMask2Width(2);
    source.SetMask2Height(2);
    source.AttachMask2(GlobalAlloc(GPTR, 4), 4);
    source.SetTransparentColor(0x00FF00);
    source.SetJpegQuality(99);

    CQORImg copy;
    copy.Assign(source);
    EXPECT_EQ(copy.GetWidth(), 3);
    EXPECT_EQ(copy.GetBitsPerPixel(), 8);
    // Different addresses with equal bytes prove a deep copy rather than a shared block.
    EXPECT_NE(copy.GetImageMemory(), source.GetImageMemory());
    EXPECT_EQ(copy.GetImageMemory()[4], 99);
    RGBQUAD e;
    copy.GetPalette().GetEntry(99, e);
    EXPECT_EQ(e.rgbRed, 255);
    EXPECT_EQ(copy.GetDpiX(), 300);
    EXPECT_EQ(copy.GetDpiY(), 150);
    EXPECT_TRUE(copy.HasMask());
    EXPECT_EQ(copy.GetMask2Size(), 4);
    EXPECT_EQ(copy.GetMask2Width(), 2);
    EXPECT_EQ(copy.GetTransparentColor(), 0x00FF00u);
    // The source had 99. Assign takes the transparent colour along but not the encoder settings,
    // so the copy keeps its own 60.
    EXPECT_EQ(copy.GetJpegQuality(), 60);

    // Self-assignment must not release the pixels before they have been read.
    copy.Assign(copy);
    EXPECT_EQ(copy.GetImageMemory()[4], 99);
}

TEST(ImageObject, AssignFromAnEmptyOrOddImage) {
    CQORImg empty;
    CQORImg target;
    ASSERT_EQ(target.Create(2, 2, 24), 1);
    EXPECT_EQ(MessageOf([&] { target.Assign(empty); }),
              "Invalid Image Size! The specified size does not fit to the imagedata.\n"
              "For 1Bit black white imagedata: ((Width+7)/8)*Height.\n"
              "For 8Bit palette imagedata: Width*Height.\n"
              "For 24Bit RGB imagedata: Width*3*Height");
    // The target held a valid 2 x 2 picture before the call. A failed Assign does not bring it
    // back.
    EXPECT_FALSE(target.IsValid());

    // A grey image held without ownership cannot be attached by layout: the copy
    // fails with "Error" and leaves the target empty but sound.
    HGLOBAL grey = GlobalAlloc(GPTR, 6);
    {
        // The inner scope ends source before GlobalFree below, so no image refers to the block
        // once it is gone.
        CQORImg source;
        ASSERT_EQ(source.AttachNoFree(grey, 6, 3, 2, 9), 1);
        EXPECT_EQ(MessageOf([&] { target.Assign(source); }), "Error");
        EXPECT_FALSE(target.IsValid());
        // The row pointers have to go together with the pixels, or they would point into memory no
        // longer held.
        EXPECT_EQ(target.GetLineArray(), nullptr);
    }
    GlobalFree(grey);
}

TEST(ImageObject, BitOptionGuardRestoresAndEnds) {
    RecordingSink sink;
    CQORImg image(&sink);
    image.SetBitOption(3);
    {
        CBitOptionGuard guard(image);
        guard.Set(1);
        EXPECT_EQ(image.GetBitOption(), 1);
    }
    // Leaving the scope puts back the 3 that was set before the guard, not a default, and reports
    // exactly one end to the sink.
    EXPECT_EQ(image.GetBitOption(), 3);
    EXPECT_EQ(sink.ends, 1);
}

TEST(ImageObject, SettingsRecordAndArrayCopies) {
    CImgSettingsRecord record;
    CArraySimple<unsigned char> a("ab", 2), b("c", 1), c, d("xyz", 3);
    CArraySimple<std::string> texts(2, 1);
    texts.GetData()[0] = "one";
    texts.GetData()[1] = "two";
    record.SetItems({7, 8});
    record.Set(a, b, c, "first", d, texts, "second");
    EXPECT_EQ(record.GetBytes1().GetSize(), 2);
    EXPECT_EQ(record.GetBytes4().GetData()[2], 'z');
    EXPECT_EQ(record.GetTexts(), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(record.GetText2(), "second");
    // Set also empties the items given just before it, so a caller who wants both must call
    // SetItems after Set, as the next line does.
    EXPECT_TRUE(record.GetItems().empty());
    record.SetItems({7, 8});
    EXPECT_EQ(record.GetItems().size(), 2u);
    record.Clear();
    EXPECT_EQ(record.GetText1(), "");
    EXPECT_TRUE(record.GetItems().empty());

    CArraySimple<qlong> values(3, 1);
    values.GetData()[0] = 4;
    values.GetData()[1] = 5;
    values.GetData()[2] = 6;
    // Starts with an element so that the result, 4, 5, 6 without the 1, shows the vector is
    // replaced and not appended to. The return value is the number of elements copied.
    std::vector<qlong> out{1};
    EXPECT_EQ(CopyLongArrayToVector(values, out), 3);
    EXPECT_EQ(out, (std::vector<qlong>{4, 5, 6}));
}
