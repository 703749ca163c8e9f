// The FileFormatSettings aspect: the image's save and load settings, stored as
// given; the defaults a new object and a copy start with; the PDF defaults.

#include "imageedit/tests/image_edit_test_support.h"

using namespace QOR;
using namespace ImageEditTests;

namespace {

using Settings = IQORImageEditFileFormatSettingsCpp;

// A getter and setter pair of the aspect with its value after construction.
struct IntSetting {
    // Streamed into the failure message, so a failing loop pass tells which setting broke.
    const char* name;
    // Member pointers, so one loop can call each pair on whichever settings object it holds: the
    // new edit's or the copy's.
    int (Settings::*get)();
    void (Settings::*set)(int);
    // Expected twice: from a new object and from the result of CreateCopy.
    int initial;
};

// Row order matters: the storing test hands out 150, 151, 152 and so on by position, and its check
// after Clear expects JpegQuality, the second row, to hold 151. A row put in before it shifts that
// number.
const IntSetting kIntSettings[] = {
    {"ApplyFormatDefaults", &Settings::GetApplyFormatDefaults, &Settings::SetApplyFormatDefaults, 1},
    {"JpegQuality", &Settings::GetJpegQuality, &Settings::SetJpegQuality, 60},
    {"JpegProgressive", &Settings::GetJpegProgressive, &Settings::SetJpegProgressive, 0},
    {"JpegGrayscale", &Settings::GetJpegGrayscale, &Settings::SetJpegGrayscale, 0},
    {"BmpRle", &Settings::GetBmpRle, &Settings::SetBmpRle, 0},
    {"TiffCompression", &Settings::GetTiffCompression, &Settings::SetTiffCompression, 1},
    {"TiffPredictor", &Settings::GetTiffPredictor, &Settings::SetTiffPredictor, 2},
    {"TiffT4Options", &Settings::GetTiffT4Options, &Settings::SetTiffT4Options, 0},
    {"TiffT6Options", &Settings::GetTiffT6Options, &Settings::SetTiffT6Options, 0},
    {"TiffFaxMode", &Settings::GetTiffFaxMode, &Settings::SetTiffFaxMode, 1},
    {"PngColorType", &Settings::GetPngColorType, &Settings::SetPngColorType, 2},
    {"PngInterlace", &Settings::GetPngInterlace, &Settings::SetPngInterlace, 0},
    {"ReservedSetting", &Settings::GetReservedSetting, &Settings::SetReservedSetting, 0},
    {"PsdReadResources", &Settings::GetPsdReadResources, &Settings::SetPsdReadResources, 0},
    {"ReservedSetting2", &Settings::GetReservedSetting2, &Settings::SetReservedSetting2, 0},
    {"PdfSubformat", &Settings::GetPdfSubformat, &Settings::SetPdfSubformat, 5},
    {"PnmPlain", &Settings::GetPnmPlain, &Settings::SetPnmPlain, 0},
    {"GifEnabled", &Settings::GetGifEnabled, &Settings::SetGifEnabled, 1},
    {"ExrSetting3", &Settings::GetExrSetting3, &Settings::SetExrSetting3, 1},
    {"MagickSetting1", &Settings::GetMagickSetting1, &Settings::SetMagickSetting1, 0},
    {"MagickSetting2", &Settings::GetMagickSetting2, &Settings::SetMagickSetting2, 0},
    {"MagickSetting3", &Settings::GetMagickSetting3, &Settings::SetMagickSetting3, 0},
    {"MagickSetting4", &Settings::GetMagickSetting4, &Settings::SetMagickSetting4, 72},
    {"MagickSetting5", &Settings::GetMagickSetting5, &Settings::SetMagickSetting5, 0xFFFFFF},
};

}  // namespace

TEST_F(ImageEditTest, SettingsStartAtTheDefaultsAndStoreWhatTheyAreGiven) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    Settings* settings = edit->GetFileFormatSettings();
    for (const IntSetting& s : kIntSettings) EXPECT_EQ((settings->*s.get)(), s.initial) << s.name;
    // These settings are not plain ints, so the table's member pointers cannot hold them and they
    // are checked one by one.
    EXPECT_EQ(settings->GetMetafileBackColor(), 0xFFFFFFu);
    EXPECT_EQ(settings->GetExrSetting1(), 0.0);
    EXPECT_EQ(settings->GetExrSetting2(), 2.2);
    const RECT region = settings->GetTiffRegion();
    EXPECT_EQ(region.left, 0);
    EXPECT_EQ(region.right, -1);
    EXPECT_EQ(region.bottom, -1);
    EXPECT_EQ(settings->GetJpeg2000DllId(), -1);
    EXPECT_EQ(settings->GetJbig2DllId(), -1);

    // Each setter stores its value unchecked and touches no other setting.
    int value = 150;
    // Writing all the values in one pass and reading them in another exposes two settings that
    // share a field, since the later write would have replaced the earlier number. Values such as
    // 150 for an on/off switch also show that nothing is clamped.
    for (const IntSetting& s : kIntSettings) (settings->*s.set)(value++);
    value = 150;
    for (const IntSetting& s : kIntSettings) EXPECT_EQ((settings->*s.get)(), value++) << s.name;
    settings->SetMetafileBackColor(0x010203);
    settings->SetExrSetting1(-1.5);
    settings->SetExrSetting2(3.25);
    // RECT lists left, top, right, bottom, so the checks below expect 20 for top and 109 for
    // right.
    settings->SetTiffRegion(RECT{10, 20, 109, 69});
    EXPECT_EQ(settings->GetMetafileBackColor(), 0x010203u);
    EXPECT_EQ(settings->GetExrSetting1(), -1.5);
    EXPECT_EQ(settings->GetExrSetting2(), 3.25);
    EXPECT_EQ(settings->GetTiffRegion().top, 20);
    EXPECT_EQ(settings->GetTiffRegion().right, 109);

    // Clearing the image keeps them; a copy starts with the defaults.
    FillRgb(edit, 2, 2);
    // The settings pointer fetched before Clear is used again after it, so the test also relies on
    // the aspect object outliving the pixels.
    edit->Clear();
    EXPECT_EQ(settings->GetJpegQuality(), 151);
    FillRgb(edit, 2, 2);
    CQORPtr<IQORImageEditSp> copy = edit->CreateCopy();
    // The source holds 150 to 173 by now and no initial value lies in that range, so a setting
    // carried over into the copy would fail here.
    for (const IntSetting& s : kIntSettings) EXPECT_EQ((copy->GetFileFormatSettings()->*s.get)(), s.initial) << s.name;
}

// Values go in through the aspect and are read back from the CQORImg itself, which shows that the
// aspect passes them on to the image.
TEST_F(ImageEditTest, BlocksForFilterLibrariesReachTheImage) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    Settings* settings = edit->GetFileFormatSettings();
    CQORImg& image = edit->GetImageEditCpp()->GetImage();
    // The twelve arguments land as nine ints, two doubles and a last int: 9 is at ints[8], 1.5 at
    // doubles[1] and 10 in last.
    settings->SetJpeg2000Settings(1, 2, 3, 4, 5, 6, 7, 8, 9, 0.5, 1.5, 10);
    EXPECT_EQ(image.GetJpeg2000Settings().ints[8], 9);
    EXPECT_EQ(image.GetJpeg2000Settings().doubles[1], 1.5);
    EXPECT_EQ(image.GetJpeg2000Settings().last, 10);

    CArraySimple<qlong> items(std::vector<qlong>{4, 5});
    // Set before the data on purpose: without items already in the record, the check that they are
    // gone would prove nothing.
    settings->SetJpeg2000Items(items);
    CArraySimple<unsigned char> bytes(std::vector<unsigned char>{1, 2, 3});
    CArrayString texts(std::vector<std::string>{"a", "b"});
    settings->SetJpeg2000Data(bytes, bytes, bytes, "one", bytes, texts, "two");
    // Held by reference, so the checks after the second SetJpeg2000Items see the changed record
    // without fetching it again.
    CImgSettingsRecord& record = image.GetJpeg2000SettingsRecord();
    EXPECT_EQ(record.GetText1(), "one");
    EXPECT_EQ(record.GetTexts(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(record.GetItems().empty());  // the data replaces the whole record
    // In this order both survive: setting items leaves the texts alone, while setting data drops
    // the items. A caller who needs both must set the data first.
    settings->SetJpeg2000Items(items);
    EXPECT_EQ(record.GetItems(), (std::vector<qlong>{4, 5}));
    EXPECT_EQ(record.GetText2(), "two");

    settings->SetJbig2Settings(8, 7, 6, 5, 4, 3, 2, 1);
    EXPECT_EQ(image.GetJbig2Settings()[0], 8);
    settings->SetPdfInfo("creator", "date", "author", "producer", "title", "subject", "keywords");
    // The first and the last of the seven texts are checked, so arguments shifted by one place
    // would show.
    EXPECT_STREQ(image.GetPdfCreator().GetText(), "creator");
    EXPECT_STREQ(image.GetPdfKeywords().GetText(), "keywords");
}

TEST_F(ImageEditTest, GifSettingsReplaceTheCommentList) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    CQORImg& image = edit->GetImageEditCpp()->GetImage();
    EXPECT_EQ(image.GetGifLoopCount(), 0);
    CArrayString comments(std::vector<std::string>{"first", "second"});
    edit->GetFileFormatSettings()->SetGifSettings(0, comments, 3, 50, 2, 4, 5, 1, 0);
    EXPECT_EQ(image.GetGifComments().size(), 2u);
    EXPECT_EQ(image.GetGifEncodingMethod(), 0);
    EXPECT_EQ(image.GetGifTransparentIndex(), 3);
    EXPECT_EQ(image.GetGifDelay(), 50);
    EXPECT_EQ(image.GetGifDisposal(), 2);
    EXPECT_EQ(image.GetGifLeft(), 4);
    EXPECT_EQ(image.GetGifTop(), 5);
    EXPECT_EQ(image.GetGifLoopCount(), 1);
    EXPECT_EQ(image.GetGifLocalColorTables(), 0);
    // An empty list takes the count from 2 to 0; a setter that appended would leave the two
    // earlier comments in place.
    edit->GetFileFormatSettings()->SetGifSettings(1, CArrayString(), -1, 100, 0, 0, 0, 0, 1);
    EXPECT_TRUE(image.GetGifComments().empty());
}

TEST_F(ImageEditTest, PdfDefaultsFollowTheDepth) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    Settings* settings = edit->GetFileFormatSettings();
    ASSERT_EQ(edit->Create(8, 8, 1), 1);
    // Moved away from what the PDF defaults choose, so the checks for 1 and 0 below can pass only
    // if the call rewrites both.
    settings->SetTiffFaxMode(0);
    settings->SetTiffT6Options(3);
    settings->ApplyPdfDefaults();
    EXPECT_EQ(settings->GetPdfSubformat(), 5);
    EXPECT_EQ(settings->GetTiffCompression(), 4);
    EXPECT_EQ(settings->GetTiffFaxMode(), 1);
    EXPECT_EQ(settings->GetTiffT6Options(), 0);

    // The same settings object goes on to the next depth, so compression has to move from the 4 of
    // the 1-bit picture to 5.
    FillPalette(edit, 2, 2);
    settings->ApplyPdfDefaults();
    EXPECT_EQ(settings->GetPdfSubformat(), 5);
    EXPECT_EQ(settings->GetTiffCompression(), 5);

    // With RGB pixels the subformat changes from 5 to 4.
    FillRgb(edit, 2, 2);
    settings->ApplyPdfDefaults();
    EXPECT_EQ(settings->GetPdfSubformat(), 4);

    // Creating a 32-bit picture succeeds; it is the PDF defaults that refuse it, naming the depth
    // in the text.
    ASSERT_EQ(edit->Create(2, 2, 32), 1);
    EXPECT_EQ(MessageOf([&] { settings->ApplyPdfDefaults(); }), "Invalid bit depth 32!");
    // A cleared edit reports depth 0, so an empty image is refused by the same kind of message.
    edit->Clear();
    EXPECT_EQ(MessageOf([&] { settings->ApplyPdfDefaults(); }), "Invalid bit depth 0!");
}

// Calling the defaults directly converts the edit's own picture, whereas saving applies them to a
// copy.
TEST_F(ImageEditTest, ApplyFormatDefaultsChangesImageAndSettingsAtOnce) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    Settings* settings = edit->GetFileFormatSettings();
    FillPalette(edit, 3, 3);
    settings->SetJpegQuality(90);
    settings->SetJpegProgressive(1);
    // Format 4 is JPEG. The palette picture becomes 24-bit, quality falls from 90 to 75 and
    // progressive goes from 1 to 0.
    settings->ApplyFormatDefaults(4);
    EXPECT_EQ(edit->GetBitsPerPixel(), 24);
    EXPECT_EQ(settings->GetJpegQuality(), 75);
    EXPECT_EQ(settings->GetJpegProgressive(), 0);
    EXPECT_EQ(settings->GetJpegGrayscale(), 0);

    FillPalette(edit, 3, 3, 256);
    // The grey ramp decides the case: the picture stays at 8 bits and the grayscale switch turns
    // on, where the earlier palette was expanded to colour.
    edit->GetPalette()->SetGrayRamp();
    settings->ApplyFormatDefaults(4);
    EXPECT_EQ(edit->GetBitsPerPixel(), 8);
    EXPECT_EQ(settings->GetJpegGrayscale(), 1);
}

// The PNM switch means binary when non-zero, in the aspect as in the image, and
// the format defaults set it so.
TEST_F(ImageEditTest, PnmSwitchNonZeroWritesBinaryMaps) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    Settings* settings = edit->GetFileFormatSettings();
    FillPalette(edit, 3, 3, 256);
    edit->GetPalette()->SetGrayRamp();
    CArraySimple<unsigned char> bytes;
    for (int binary : {0, 1}) {
        // Must be off here, or the defaults would override the switch and the pass with 0 would
        // also write '5', as the last part of the test shows.
        settings->SetApplyFormatDefaults(0);
        settings->SetPnmPlain(binary);
        edit->SaveToArray(bytes, 13);
        ASSERT_GT(bytes.GetSize(), 2);
        // The second byte of a PNM header is the type digit: P2 is a plain-text grey map, P5 a
        // binary one.
        EXPECT_EQ(bytes.GetAt(1), binary ? '5' : '2');
    }
    settings->SetApplyFormatDefaults(1);
    settings->SetPnmPlain(0);
    edit->SaveToArray(bytes, 13);
    EXPECT_EQ(bytes.GetAt(1), '5');
    EXPECT_EQ(settings->GetPnmPlain(), 0);  // the defaults worked on a copy
}
