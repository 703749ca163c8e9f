/*
 * Checks how ApplyFormatDefaults fits a picture to a target format: it converts the pixels to a
 * depth the format holds and resets the format's settings to fixed values. Picture builds a small
 * patterned image, a test changes settings away from the expected results, applies the defaults
 * and reads depth, pixels and settings back. Most rules are tables with one fresh image per row,
 * since the call works in place. Saving applies the same step to a copy, so the caller's image
 * must stay as it was. Ids from 101 upwards stand for filter libraries, whose exports decide the
 * rule.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "image/qor_img.h"
#include "image/tests/image_test_support.h"
#include "platform/tests/scratch_folder.h"

using namespace QOR;

namespace {

// A picture of the given depth: 24 and 32 bits with several colours, 8 bits with
// a colour palette (grey: the grey ramp), 1 bit with the palette white, black.
std::unique_ptr<CQORImg> Picture(int bits, bool gray = false) {
    auto image = std::make_unique<CQORImg>();
    // With 8 pixels a row, rows of 8, 16, 24 and 48 bits are 8, 16, 24 and 48 bytes long, all
    // multiples of 4. They need no padding, so the tests can index samples in one run across rows.
    EXPECT_TRUE(image->Create(8, 4, bits));
    BYTE* pixels = image->GetImageMemory();
    // 37 is odd, so the values do not repeat within 256 bytes, and the two bytes of a 16-bit
    // sample always differ. The product wraps to a byte: at 7 it is 259, stored as 3.
    for (int i = 0; i < image->GetImageSizeInBytes(); ++i) pixels[i] = static_cast<BYTE>(i * 37);
    if (bits == 8) {
        CImgPalette& palette = image->GetPalette();
        if (gray) {
            palette.SetGrayRamp();
        } else {
            // RGBQUAD lists blue, green, red. Blue i and green 255 - i can never be equal, so no
            // entry is grey and the palette cannot pass for a grey ramp.
            for (int i = 0; i < 256; ++i) palette.SetEntry(i, RGBQUAD{BYTE(i), BYTE(255 - i), BYTE(i * 3), 0});
        }
    }
    if (bits == 1) image->GetPalette().SetWhiteBlack();
    return image;
}

}  // namespace

TEST(FormatDefaults, DepthsEachFormatHolds) {
    // The grey column matters for JPEG: an 8-bit grey picture stays at 8 bits, while one with a
    // colour palette becomes 24. Depth can also go up, as from 1 to 8 bits for PCX. The plain
    // number 101 is a library id, and with no library in the list the picture keeps its 32 bits.
    struct Case {
        qorImgFormat format;
        int bits;
        bool gray;
        int expected;  // 0: "Can't convert to required bitdepth!"
    } cases[] = {
        {qorImgFormatBmp, 32, false, 24},  {qorImgFormatBmp, 8, false, 8},   {qorImgFormatBmp, 16, false, 8},
        {qorImgFormatPcx, 1, false, 8},    {qorImgFormatTga, 1, false, 8},   {qorImgFormatPcx, 24, false, 24},
        {qorImgFormatJpeg, 8, false, 24},  {qorImgFormatJpeg, 8, true, 8},   {qorImgFormatJpeg, 1, false, 24},
        {qorImgFormatJpeg, 32, false, 24}, {qorImgFormatJpeg, 16, false, 8}, {qorImgFormatPng, 32, false, 32},
        {qorImgFormatPng, 16, false, 16},  {qorImgFormatTiff, 16, false, 16}, {qorImgFormatPsd, 32, false, 24},
        {qorImgFormatPbm, 24, false, 1},   {qorImgFormatPgm, 24, false, 8},  {qorImgFormatPgm, 1, false, 8},
        {qorImgFormatPpm, 8, false, 24},   {qorImgFormatGif, 24, false, 8},  {qorImgFormatGif, 32, false, 8},
        {qorImgFormatWbmp, 8, false, 1},   {qorImgFormatDcx, 16, false, 8},  {qorImgFormatFax, 32, false, 32},
        {qorImgFormatJbig, 24, false, 24}, {qorImgFormatWmf, 16, false, 16}, {101, 32, false, 32},
        // Deeper than a format holds: 48 bits become 24 and 16-bit grey 8-bit grey,
        // where TIFF and PNG keep them.
        {qorImgFormatBmp, 48, false, 24},  {qorImgFormatJpeg, 48, false, 24}, {qorImgFormatPng, 48, false, 48},
        {qorImgFormatTiff, 48, false, 48}, {qorImgFormatTga, 48, false, 24}, {qorImgFormatPcx, 48, false, 24},
        {qorImgFormatPpm, 48, false, 24},  {qorImgFormatPgm, 16, false, 8},  {qorImgFormatPbm, 16, false, 1},
        {qorImgFormatGif, 48, false, 8},   {qorImgFormatDcx, 48, false, 24}, {qorImgFormatPsd, 16, false, 8},
        {qorImgFormatPpm, 16, false, 24},  {qorImgFormatWbmp, 48, false, 1},
    };
    for (const Case& c : cases) {
        auto image = Picture(c.bits, c.gray);
        // MessageOf returns "(no exception)" when the call does not raise, so success is checked
        // through the same string.
        std::string message = MessageOf([&] { image->ApplyFormatDefaults(c.format); });
        if (c.expected == 0) {
            EXPECT_EQ(message, "Can't convert to required bitdepth!") << c.format << " from " << c.bits;
            EXPECT_EQ(image->GetBitsPerPixel(), c.bits);
        } else {
            EXPECT_EQ(message, "(no exception)") << c.format << " from " << c.bits;
            EXPECT_EQ(image->GetBitsPerPixel(), c.expected) << c.format << " from " << c.bits;
        }
    }
    // A grey image for PGM is the grey ramp picture.
    auto gray = Picture(24);
    gray->ApplyFormatDefaults(qorImgFormatPgm);
    // Depth 8 alone would not prove this, since a colour palette has 8 bits too.
    EXPECT_EQ(gray->IsGray8(), 1);
}

// 16 bits per sample come down by their high byte: 16-bit grey to the same grey
// levels, 48 bits to the same colours.
TEST(FormatDefaults, DeepSamplesKeepTheirHighByte) {
    auto grey = Picture(16);
    // The samples are copied first, because the conversion changes the image they are compared
    // with.
    const std::vector<BYTE> wide(grey->GetImageMemory(), grey->GetImageMemory() + grey->GetImageSizeInBytes());
    grey->ApplyFormatDefaults(qorImgFormatBmp);
    ASSERT_EQ(grey->GetBitsPerPixel(), 8);
    EXPECT_EQ(grey->IsGray8(), 1);
    // Samples are stored low byte first, so the high byte of sample i is at 2 * i + 1. Pixel 1 is
    // made of the bytes 74 and 111 and becomes grey 111.
    for (int i = 0; i < 8 * 4; ++i) EXPECT_EQ(grey->GetImageMemory()[i], wide[2 * i + 1]) << i;

    auto colour = Picture(48);
    const std::vector<BYTE> samples(colour->GetImageMemory(), colour->GetImageMemory() + colour->GetImageSizeInBytes());
    colour->ApplyFormatDefaults(qorImgFormatPpm);
    ASSERT_EQ(colour->GetBitsPerPixel(), 24);
    // There are three samples per pixel, 96 in all, and each drops its low byte: sample 5 takes
    // byte 11, which is 407 wrapped to 151.
    for (int i = 0; i < 8 * 4 * 3; ++i) EXPECT_EQ(colour->GetImageMemory()[i], samples[2 * i + 1]) << i;

    // 16-bit grey under its standard table reads grey as 24 bits too.
    auto shown = Picture(16);
    shown->ConvertBitDepth(24, 0, 1);
    for (int i = 0; i < 8 * 4; ++i) {
        // Picture gives the same bytes for the same depth, so the copy taken from the first 16-bit
        // image serves here as well. The first and third byte of a pixel are blue and red, and
        // equal values there mean grey.
        EXPECT_EQ(shown->GetImageMemory()[3 * i], wide[2 * i + 1]) << i;
        EXPECT_EQ(shown->GetImageMemory()[3 * i + 2], wide[2 * i + 1]) << i;
    }
}

TEST(FormatDefaults, JpegSettingsAreFixed) {
    for (bool gray : {false, true}) {
        auto image = Picture(8, gray);
        image->SetJpegQuality(90);
        image->SetJpegProgressive(1);
        // The flag is set to the opposite of the expected result, so only the defaults can make
        // the check pass: a grey picture starts with 0 and ends with 1.
        image->SetJpegGrayscale(gray ? 0 : 1);
        image->ApplyFormatDefaults(qorImgFormatJpeg);
        EXPECT_EQ(image->GetJpegQuality(), 75);
        EXPECT_EQ(image->GetJpegProgressive(), 0);
        EXPECT_EQ(image->GetJpegGrayscale(), gray ? 1 : 0);
    }
}

TEST(FormatDefaults, SaveAppliesThemOnlyWhileSwitchedOn) {
    ScratchFolder folder;
    // Applied to the caller's own image, the defaults would have turned this colour picture into
    // 24 bits with quality 75. With the switch on or off, it has to keep 8 bits and quality 90.
    for (int apply : {1, 0}) {
        auto image = Picture(8);
        image->SetApplyFormatDefaults(apply);
        image->SetJpegQuality(90);
        // No codec is registered here: the save fails after the defaults, which
        // worked on a copy: the caller's picture and settings stay.
        EXPECT_EQ(MessageOf([&] { image->SaveToFile((folder / "x.jpg").c_str(), qorImgFormatJpeg, nullptr); }),
                  "Error saving image. Invalid ImageFormat!; ");
        EXPECT_EQ(image->GetJpegQuality(), 90);
        EXPECT_EQ(image->GetBitsPerPixel(), 8);
    }
    // Formats without a saver still get their defaults first, on the copy.
    auto image = Picture(32);
    EXPECT_EQ(MessageOf([&] { image->SaveToFile((folder / "x.ico").c_str(), qorImgFormatPsd, nullptr); }),
              "Error saving image. Invalid ImageFormat!; ");
    // The PSD defaults bring 32 bits down to 24, so an unchanged depth shows that the conversion
    // stayed on the copy.
    EXPECT_EQ(image->GetBitsPerPixel(), 32);
    EXPECT_EQ(MessageOf([&] { image->SaveToFile((folder / "x.dib").c_str(), qorImgFormatDib, nullptr); }),
              "Error saving the image! No format provider found.");
    // None of the failed saves above may leave a file behind.
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

TEST(FormatDefaults, TiffCompressionByDepth) {
    // A compression that does not suit the depth is replaced, by 32773 above 1 bit and by 4 at 1
    // bit. Code 7 is kept at 24 bits but not at 48. Code 5 is kept and the picture gives way
    // instead: 24 and 32 bits become 8, while 48 stays.
    struct Case {
        int bits;
        int compression;
        int expectedBits;
        int expectedCompression;
        int expectedFaxMode;
    } cases[] = {
        {48, 5, 48, 5, 7},    {48, 7, 48, 32773, 7}, {16, 4, 16, 32773, 7}, {16, 32946, 16, 32946, 7},
        {24, 5, 8, 5, 7},     {24, 1, 24, 32773, 7}, {24, 7, 24, 7, 7},  {24, 6, 24, 6, 7},
        {24, 32946, 24, 32946, 7}, {32, 5, 8, 5, 7}, {8, 1, 8, 32773, 7}, {8, 5, 8, 5, 7},
        {8, 32946, 8, 32946, 7}, {8, 4, 8, 32773, 7}, {1, 3, 1, 4, 1},    {1, 1, 1, 4, 1},
        {1, 5, 1, 5, 7},      {1, 32946, 1, 32946, 7},
        // Deflate's other code, 8 (libtiff's and most files'), is Deflate too: it
        // became PackBits or CCITT group 4.
        {48, 8, 48, 8, 7},    {16, 8, 16, 8, 7},     {24, 8, 24, 8, 7},  {8, 8, 8, 8, 7},
        {1, 8, 1, 8, 7},
    };
    for (const Case& c : cases) {
        auto image = Picture(c.bits);
        image->SetTiffCompression(c.compression);
        // Fax mode 7 and options 9 are marker values. They must survive unless the defaults choose
        // compression 4, which sets the mode to 1 and the options to 0.
        image->SetTiffFaxMode(7);
        image->SetTiffGroup4Options(9);
        image->ApplyFormatDefaults(qorImgFormatTiff);
        EXPECT_EQ(image->GetBitsPerPixel(), c.expectedBits) << c.bits << "/" << c.compression;
        EXPECT_EQ(image->GetTiffCompression(), c.expectedCompression) << c.bits << "/" << c.compression;
        EXPECT_EQ(image->GetTiffFaxMode(), c.expectedFaxMode) << c.bits << "/" << c.compression;
        // The options follow the fax mode, so the table needs no column of its own for them.
        EXPECT_EQ(image->GetTiffGroup4Options(), c.expectedFaxMode == 1 ? 0 : 9);
    }
}

TEST(FormatDefaults, PdfSubformats) {
    // The PDF writer codes every depth and keeps the picture: the defaults choose a
    // compression and leave the pixels alone.
    struct Case {
        // Subformat 5 picks its compression much as TIFF does, but without changing the depth:
        // code 5 on 24 bits would give 8 bits there. Subformat 4 leaves the compression alone, and
        // 7 and -1 are refused.
        int subformat;
        int compression;
        int bits;
        int expectedCompression;
        // A null message means that the call must not raise.
        const char* message;
    } cases[] = {
        {5, 32946, 24, 32946, nullptr},
        {5, 8, 24, 8, nullptr},
        {5, 7, 24, 7, nullptr},
        {5, 1, 32, 32773, nullptr},
        {5, 5, 24, 5, nullptr},  // LZW of 24 bits stays 24 bits
        {5, 3, 24, 32773, nullptr},
        {5, 6, 8, 32773, nullptr},
        {5, 3, 1, 4, nullptr},
        {5, 5, 1, 5, nullptr},
        {5, 8, 1, 8, nullptr},
        {5, 32773, 1, 4, nullptr},
        {5, 32773, 8, 32773, nullptr},
        {5, 5, 16, 5, nullptr},
        {5, 1, 48, 32773, nullptr},
        {4, 1, 8, 1, nullptr},
        {4, 1, 32, 1, nullptr},
        {7, 1, 24, 1, "Invalid PDF subformat. Supported values are JPEG, TIFF, JBIG2, JPEG2000!"},
        {-1, 1, 24, 1, "Invalid PDF subformat. Supported values are JPEG, TIFF, JBIG2, JPEG2000!"},
    };
    for (const Case& c : cases) {
        auto image = Picture(c.bits);
        image->SetPdfSubformat(c.subformat);
        image->SetTiffCompression(c.compression);
        std::vector<BYTE> pixels(image->GetImageMemory(), image->GetImageMemory() + image->GetImageSizeInBytes());
        std::string message = MessageOf([&] { image->ApplyFormatDefaults(qorImgFormatPdf); });
        EXPECT_EQ(message, c.message ? c.message : "(no exception)") << c.subformat << "/" << c.compression;
        // These checks also run for the refused subformats, so an exception must leave depth,
        // pixels and compression as they were.
        EXPECT_EQ(image->GetBitsPerPixel(), c.bits) << c.subformat << "/" << c.compression;
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), image->GetImageMemory()))
            << c.subformat << "/" << c.compression;
        EXPECT_EQ(image->GetTiffCompression(), c.expectedCompression) << c.subformat << "/" << c.compression;
    }
}

TEST(FormatDefaults, PngColourTypeFollowsDepthAndMask) {
    struct Case {
        int bits;
        bool mask;
        // PNG colour types are sums: 1 for a palette, 2 for colour, 4 for alpha. A palette picture
        // is 1 + 2 = 3, and a mask adds 4, which turns 0 into 4 and 2 into 6. A 32-bit picture
        // gets 6 without a mask.
        int colourType;
    } cases[] = {{1, false, 3},  {8, false, 3},  {24, false, 2}, {24, true, 6}, {32, false, 6},
                 {48, false, 2}, {48, true, 6},  {16, false, 0}, {16, true, 4}};
    for (const Case& c : cases) {
        auto image = Picture(c.bits);
        if (c.mask) {
            // The mask has one byte per pixel, 8 * 4 = 32, and GPTR memory starts out zeroed.
            HGLOBAL mask = Platform::GlobalAlloc(Platform::GPTR, 8 * 4);
            ASSERT_EQ(image->AttachMask(mask, 8 * 4), 1);
        }
        // Interlacing is switched on first, so that the 0 below has to come from the defaults.
        image->SetPngInterlace(1);
        image->ApplyFormatDefaults(qorImgFormatPng);
        EXPECT_EQ(image->GetPngColorType(), c.colourType) << c.bits;
        EXPECT_EQ(image->GetPngInterlace(), 0);
    }
}

TEST(FormatDefaults, GifSettings) {
    auto image = Picture(8);
    // Each setting is first given a value that differs from its default, so a setting the defaults
    // skipped would fail its check. The comment is not kept either.
    image->GetGifComments().push_back("hello");
    image->SetGifEncodingMethod(0);
    image->SetGifTransparentIndex(3);
    image->SetGifDelay(5);
    image->SetGifDisposal(2);
    image->SetGifLeft(4);
    image->SetGifTop(6);
    image->SetGifLoopCount(0);
    image->SetGifLocalColorTables(0);
    image->ApplyFormatDefaults(qorImgFormatGif);
    EXPECT_EQ(image->GetGifEncodingMethod(), 1);
    EXPECT_TRUE(image->GetGifComments().empty());
    EXPECT_EQ(image->GetGifTransparentIndex(), -1);
    EXPECT_EQ(image->GetGifDelay(), 100);
    EXPECT_EQ(image->GetGifDisposal(), 0);
    EXPECT_EQ(image->GetGifLeft(), 0);
    EXPECT_EQ(image->GetGifTop(), 0);
    EXPECT_EQ(image->GetGifLoopCount(), 1);
    EXPECT_EQ(image->GetGifLocalColorTables(), 1);

    auto bmp = Picture(24);
    bmp->ApplyFormatDefaults(qorImgFormatBmp);
    // This flag and the PNM one are not set beforehand, so only their final value is checked.
    EXPECT_EQ(bmp->GetBmpRleCompression(), 1);
    auto pnm = Picture(24);
    pnm->ApplyFormatDefaults(qorImgFormatPpm);
    EXPECT_EQ(pnm->GetPnmBinary(), 1);
}

TEST(FormatDefaults, MinIsBlackAndMinIsWhiteKeepThePicture) {
    auto image = Picture(1);  // palette white, black
    std::vector<BYTE> before(image->GetImageMemory(), image->GetImageMemory() + image->GetImageSizeInBytes());
    // The palette is swapped and every bit inverted together, so each pixel keeps its colour: a
    // white pixel was index 0 and is now index 1, where white has moved.
    image->MakeMinIsBlack();
    RGBQUAD entry{};
    image->GetPalette().GetEntry(0, entry);
    EXPECT_EQ(entry.rgbRed, 0);
    // The cast is needed because ~ works on an int: ~37 is -38, which as a byte is 218.
    for (int i = 0; i < image->GetImageSizeInBytes(); ++i) EXPECT_EQ(image->GetImageMemory()[i], BYTE(~before[i]));
    std::vector<BYTE> once(image->GetImageMemory(), image->GetImageMemory() + image->GetImageSizeInBytes());
    // The second call finds black already at index 0 and must do nothing; inverting again without
    // looking at the palette would spoil the picture.
    image->MakeMinIsBlack();
    EXPECT_TRUE(std::equal(once.begin(), once.end(), image->GetImageMemory()));

    image->MakeMinIsWhite();
    image->GetPalette().GetEntry(0, entry);
    EXPECT_EQ(entry.rgbRed, 255);
    // Going back restores the original bytes exactly, so the two calls undo each other.
    EXPECT_TRUE(std::equal(before.begin(), before.end(), image->GetImageMemory()));

    auto colour = Picture(8);
    std::vector<BYTE> pixels(colour->GetImageMemory(), colour->GetImageMemory() + colour->GetImageSizeInBytes());
    // An 8-bit picture is not a two-colour one, so its pixels are left alone.
    colour->MakeMinIsBlack();
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), colour->GetImageMemory()));
}

TEST(FormatDefaults, FilterLibraryIdsTakeTheirRules) {
    // Only the address is used, as a non-null mark that a library has that kind of settings. It is
    // static so that the stored pointers stay valid.
    static int settingsExport = 0;
    auto image = Picture(24);
    // Position 1 in the list corresponds to the id 101, and position 2 to 102.
    auto both = std::make_unique<CImportExportFilterDll>(1, "");
    both->GetExports().jbig2Settings = &settingsExport;
    both->GetExports().jpeg2000Settings = &settingsExport;
    image->GetImportExportFilterDlls().Append(std::move(both));
    auto jpeg2000 = std::make_unique<CImportExportFilterDll>(2, "");
    jpeg2000->GetExports().jpeg2000Settings = &settingsExport;
    image->GetImportExportFilterDlls().Append(std::move(jpeg2000));

    // One library with both settings takes the JBIG2 rule: 1 bit, bit 1 black.
    image->ApplyFormatDefaults(101);
    EXPECT_EQ(image->GetBitsPerPixel(), 1);
    // The picture started with white at index 0, so the rule has to reverse the order as well as
    // reduce the depth.
    EXPECT_EQ(image->GetPalette().IsMinIsWhite(), 0);

    // A grey picture stays 8-bit for JPEG-coded PDF pages.
    auto gray = Picture(8, true);
    gray->SetPdfSubformat(4);
    gray->ApplyFormatDefaults(qorImgFormatPdf);
    EXPECT_EQ(gray->IsGray8(), 1);

    auto colour = Picture(32);
    auto only = std::make_unique<CImportExportFilterDll>(1, "");
    // With the JPEG 2000 settings alone, the same id 101 now leads to 24 bits instead of 1: the
    // rule comes from the exports, not from the number.
    only->GetExports().jpeg2000Settings = &settingsExport;
    colour->GetImportExportFilterDlls().Append(std::move(only));
    colour->ApplyFormatDefaults(101);
    EXPECT_EQ(colour->GetBitsPerPixel(), 24);
    // A PDF subformat can be a library id too. The picture already has 24 bits from the call
    // before, and the library's rule keeps them.
    colour->SetPdfSubformat(101);
    colour->ApplyFormatDefaults(qorImgFormatPdf);
    EXPECT_EQ(colour->GetBitsPerPixel(), 24);
}
