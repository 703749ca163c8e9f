// The TIFF codecs: our own files round trip and pass libtiff's tools; files made by
// tiffcp and ImageMagick decode to ImageMagick's pixels; the decoder's paths,
// properties, frames and regions; the encoder's tags, refusals and pages; libtiff's
// messages kept per image and per thread.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "codecs/tests/tiff_test_support.h"
#include "codecs/tiff/tiff_decoder.h"
#include "codecs/tiff/tiff_encoder.h"
#include "codecs/tiff/tiff_tile_decoder.h"

using namespace QOR;
using namespace QOR::CodecTest;

namespace {

// A random picture of bits 1, 8 (random palette), 24 or 48.
void FillRandom(CQORImg& image, int width, int height, int bits, uint32_t seed) {
    // A fatal assertion in a helper returns from the helper only, so after a failed Create the
    // calling test still runs on, with an image that was not filled.
    ASSERT_TRUE(image.Create(width, height, bits));
    // The random bytes cover the whole buffer, including the unused bits at the end of a 1-bit
    // row. Those bits are not pixels, so RowBytes clears them before two images are compared.
    const std::vector<BYTE> bytes = RandomBytes(static_cast<size_t>(image.GetImageSizeInBytes()), seed);
    std::copy(bytes.begin(), bytes.end(), image.GetImageMemory());
    if (bits == 1) image.GetPalette().SetBlackWhite();
    if (bits == 8) {
        image.GetPalette().CreateForBitDepth(8);
        // The palette takes its own seed, next to the one used for the pixels, so index bytes and
        // colours are drawn separately while both stay repeatable for a given seed.
        const std::vector<BYTE> colours = RandomBytes(256 * 3, seed + 1);
        for (int i = 0; i < 256; ++i) {
            image.GetPalette().SetEntry(i, {colours[3 * i], colours[3 * i + 1], colours[3 * i + 2], 0});
        }
    }
}

// The pixels of an image: the bytes of each row without the padding bits of a
// 1-bit row's last byte.
std::vector<BYTE> RowBytes(const CQORImg& image) {
    std::vector<BYTE> out = PixelsOf(image);
    if (image.GetBitsPerPixel() == 1 && image.GetWidth() % 8 != 0) {
        // The mask keeps the leftmost pixels, since the first pixel sits in the highest bit. A
        // width of 45 leaves 5 pixels in the last byte: 0xFF << 3, cut to a byte, is 0xF8.
        const BYTE keep = static_cast<BYTE>(0xFF << (8 - image.GetWidth() % 8));
        // Starts at the last byte of the first row and steps one row at a time, so it relies on
        // PixelsOf returning rows that lie GetWidthBytes() apart.
        for (size_t i = image.GetWidthBytes() - 1; i < out.size(); i += image.GetWidthBytes()) out[i] &= keep;
    }
    return out;
}

// A pixel's bit, index or red, green, blue bytes.
uint32_t PixelValue(const CQORImg& image, int x, int y) {
    const BYTE* row = image.GetLine(y);
    // Works for 1, 8 and 24 bits. The default branch reads three one-byte samples, so a 48-bit
    // image would give the wrong bytes here. At 1 bit, column 10 is in byte 1 and is shifted down
    // by 7 - 2 = 5.
    switch (image.GetBitsPerPixel()) {
        case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
        case 8: return row[x];
        default: return static_cast<uint32_t>(row[3 * x] << 16 | row[3 * x + 1] << 8 | row[3 * x + 2]);
    }
}

// Runs the decoder class itself instead of loading through CQORImg, so a test can check the error
// code and the exact text in the Outcome. The frame is set on the decoder, not on the image.
Outcome DecodeTiffBytes(const std::string& bytes, CQORImg& image, int frame = 0) {
    return DecodeWith<CTIFFDecoder>(bytes, image, [frame](CTIFFDecoder& d) { d.SetFrameIndex(frame); });
}

// Standard error is merged into the result because libtiff's tools print their warnings and errors
// there, and the tests search this text for them.
std::string ToolOutput(const std::string& command) { return CommandOutput(command + " 2>&1"); }

// ImageMagick's RGB bytes of a file (frame selector allowed), or empty.
std::vector<BYTE> ImageMagickRgb(const std::string& file) {
    // Asks for raw interleaved RGB at one byte per sample, whatever the depth of the file.
    // Messages are dropped, so a failed run shows up as missing bytes and the comparison with our
    // pixels fails.
    const std::string bytes = CommandOutput("convert '" + file + "' -depth 8 rgb:- 2>/dev/null");
    return std::vector<BYTE>(bytes.begin(), bytes.end());
}

}  // namespace

// ---- Our own files -------------------------------------------------------------------------

TEST(TiffCodec, EveryDepthAndCompressionRoundTrips) {
    // Compressions 2, 3 and 4 stand only in the 1-bit row; the encoder refuses 2 and 4 for deeper
    // images. JPEG, number 7, is left out because it loses detail and cannot pass an exact
    // comparison; it has a test of its own.
    const struct {
        int bits;
        std::vector<int> compressions;
    } cases[] = {
        {1, {1, 2, 3, 4, 5, 8, 32773, 32946}},
        {8, {1, 5, 8, 32773, 32946}},
        {24, {1, 5, 8, 32773, 32946}},
        {16, {1, 5, 32773, 32946}},
        {48, {1, 5, 32773, 32946}},
    };
    for (const auto& c : cases) {
        for (int compression : c.compressions) {
            SCOPED_TRACE(std::to_string(c.bits) + " bits, compression " + std::to_string(compression));
            CQORImg image;
            // A width of 45 is not a multiple of 8, so 1-bit rows end inside a byte. The seed
            // mixes depth and compression to give each case its own picture, and the same one on
            // every run.
            FillRandom(image, 45, 17, c.bits, static_cast<uint32_t>(c.bits * 100 + compression));
            const std::string bytes = SaveTiff(image, compression);
            // The length is passed explicitly because the literal contains a zero byte; without it
            // the string would end after "MM". The four bytes are the big-endian mark and the
            // number 42, which is '*'.
            EXPECT_EQ(bytes.substr(0, 4), std::string("MM\0*", 4));
            CQORImg back;
            ASSERT_EQ(LoadBytes(back, bytes, qorImgFormatTiff), "");
            ASSERT_EQ(back.GetBitsPerPixel(), c.bits);
            EXPECT_EQ(RowBytes(back), RowBytes(image));
            // Equal rows only prove equal indexes. Comparing the colours as well catches a palette
            // that was lost or changed on the way through the file.
            if (c.bits <= 8) {
                EXPECT_EQ(RgbPixels(back), RgbPixels(image));
            }
            // A 1-bit TIFF must also load when the caller names the fax format, with the same
            // pixels, whichever of the listed compressions it uses.
            if (c.bits == 1) {
                CQORImg fax;
                ASSERT_EQ(LoadBytes(fax, bytes, qorImgFormatFax), "");
                EXPECT_EQ(RowBytes(fax), RowBytes(image));
            }
        }
    }
}

TEST(TiffCodec, JpegCompressionStaysNearTheOriginal) {
    CQORImg image;
    FillFromMap(image, PhotoLike(64, 48, 3));
    image.SetJpegQuality(90);
    const std::string bytes = SaveTiff(image, 7);
    CQORImg back;
    ASSERT_EQ(LoadBytes(back, bytes, qorImgFormatTiff), "");
    // The limit is wide because the decoded picture is held against the original, so the whole
    // loss of the JPEG step counts, not just rounding in a decoder.
    EXPECT_LE(MaxDifference(PixelsOf(back), PixelsOf(image)), 60);
    EXPECT_EQ(PropertyText(back, "SUBTYPE"), "CCIR 601");
    EXPECT_EQ(PropertyText(back, "COMPRESSION"), "JPEG DCT compression");
}

TEST(TiffCodec, OurFilesPassLibtiffsToolsAndDecodeAlikeElsewhere) {
    if (!HaveTool("tiffinfo") || !HaveTool("tiffdump") || !HaveTool("convert") || !HaveTool("tiff2rgba")) {
        GTEST_SKIP() << "libtiff's tools or ImageMagick are not installed";
    }
    TempFolder folder;
    const struct {
        int bits, compression;
    } cases[] = {{1, 4}, {1, 3}, {1, 32773}, {8, 5}, {8, 32946}, {24, 1}, {24, 5}, {24, 32773}, {24, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, compression " + std::to_string(c.compression));
        CQORImg image;
        FillRandom(image, 33, 21, c.bits, static_cast<uint32_t>(c.compression + c.bits));
        const std::string path = folder.File("ours.tif");
        WriteFile(path, SaveTiff(image, c.compression));
        const std::string info = ToolOutput("tiffinfo -D '" + path + "'");
        // Searching for "rror" finds both "Error" and "error", so the check does not depend on how
        // the tool capitalises its message. The full output is printed when it fails.
        EXPECT_EQ(info.find("rror"), std::string::npos) << info;
        EXPECT_NE(ToolOutput("tiffdump '" + path + "'").find("Magic: 0x4d4d <big-endian>"), std::string::npos);
        EXPECT_NE(info.find("QORImage - "), std::string::npos);
        EXPECT_EQ(ImageMagickRgb(path), RgbPixels(image));
        const std::string rgba = folder.File("rgba.tif");
        // tiff2rgba converts the file with libtiff's own RGBA reader. Its result has to give the
        // same colours, so our file is checked by a second reader besides ImageMagick's.
        ASSERT_TRUE(RunCommand("tiff2rgba -n '" + path + "' '" + rgba + "'"));
        EXPECT_EQ(ImageMagickRgb(rgba), RgbPixels(image));
    }
}

TEST(TiffEncoder, TagsFollowTheDepthAndTheSettings) {
    if (!HaveTool("tiffinfo")) GTEST_SKIP() << "tiffinfo is not installed";
    TempFolder folder;
    // Each call overwrites the same file and returns tiffinfo's text for it, so the text must be
    // kept before the next call if it is still needed.
    auto info = [&](CQORImg& image, int compression) {
        const std::string path = folder.File("tags.tif");
        WriteFile(path, SaveTiff(image, compression));
        return ToolOutput("tiffinfo '" + path + "'");
    };
    CQORImg rgb;
    FillRandom(rgb, 8, 8, 24, 1);
    std::string text = info(rgb, 1);
    EXPECT_NE(text.find("Samples/Pixel: 3"), std::string::npos) << text;
    EXPECT_NE(text.find("Photometric Interpretation: RGB color"), std::string::npos) << text;
    // The test sets no resolution on the image, so 96 by 96 per inch is what gets written without
    // one.
    EXPECT_NE(text.find("Resolution: 96, 96 pixels/inch"), std::string::npos) << text;
    text = info(rgb, 7);
    EXPECT_NE(text.find("Photometric Interpretation: YCbCr"), std::string::npos) << text;

    CQORImg white;  // entry 0 white: min-is-white, bits as they are
    FillRandom(white, 16, 2, 1, 2);
    // This has to follow FillRandom, which gives 1-bit images a black and white palette. Reversing
    // the palette alone makes the encoder choose the other photometric value.
    white.GetPalette().SetWhiteBlack();
    // The predictor is asked for on purpose: the output must still say "none", which shows that
    // the depth overrides the setting.
    white.SetTiffPredictor(2);
    text = info(white, 32946);
    EXPECT_NE(text.find("min-is-white"), std::string::npos) << text;
    EXPECT_NE(text.find("Predictor: none"), std::string::npos) << "a 1-bit image is written without a predictor";

    CQORImg palette;  // a palette entry of 255 is written as 65535
    FillRandom(palette, 4, 4, 8, 3);
    // An RGBQUAD is initialised in the order blue, green, red, so this entry is pure red and
    // tiffinfo lists 65535 first. The full range needs 255 * 257 = 65535; a plain shift by 8 would
    // stop at 65280.
    palette.GetPalette().SetEntry(0, {0, 0, 255, 0});
    const std::string path = folder.File("map.tif");
    WriteFile(path, SaveTiff(palette, 1));
    EXPECT_NE(ToolOutput("tiffinfo -c '" + path + "'").find("   0: 65535     0     0"), std::string::npos);
}

TEST(TiffEncoder, RefusesWhatTheDepthCannotCarry) {
    const struct {
        int bits, compression, code;
        const char* text;
    } cases[] = {
        {8, 7, 22, "Encoder error: TiffJPEG Compression requires 24bpp image!"},
        {1, 6, 22, "Encoder error: TiffJPEG Compression requires 24bpp image!"},
        {24, 4, 22, "Encoder error: Tiff Compression requires 1bpp image!"},
        {8, 2, 22, "Encoder error: Tiff Compression requires 1bpp image!"},
        {32, 1, 16, "Encoder error: Invalid destination bit depth"},
        {16, 7, 22, "Encoder error: TiffJPEG Compression requires 24bpp image!"},
        {16, 4, 22, "Encoder error: Tiff Compression requires 1bpp image!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CQORImg image;
        FillRandom(image, 5, 5, c.bits, 4);
        image.SetTiffCompression(c.compression);
        // 4096 bytes are ample for a 5 by 5 picture, so a failure here comes from the depth or the
        // compression and not from a full target.
        std::vector<char> block(4096);
        CDataSource target;
        target.OpenMemoryForWrite(block.data(), static_cast<int>(block.size()));
        int written = -1;
        CTIFFEncoder encoder;
        // The encoder is called directly and OutcomeOf turns its failure into a code and a text,
        // so both can be compared with the table.
        const Outcome outcome = OutcomeOf([&] { encoder.Encode(&image, target, &written); });
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(outcome.text, c.text);
        // Only the refused depth, code 16, is checked for an untouched target. For the compression
        // errors, code 22, this test makes no statement about bytes already written.
        if (c.code == 16) {
            EXPECT_EQ(target.GetSize(), 0) << "nothing is written for a depth that is refused";
        }
    }
}

TEST(TiffEncoder, DeflateLeavesTheRowsAloneAndAFullTargetIsAnError) {
    CQORImg image;
    FillRandom(image, 40, 30, 24, 5);
    // The copy is taken before saving because the encoder works on the caller's own image. A
    // compressor that changed rows in place would damage the picture in memory, and the comparison
    // afterwards would show it.
    const std::vector<BYTE> before = PixelsOf(image);
    SaveTiff(image, 8);
    EXPECT_EQ(PixelsOf(image), before);

    // A block too small for the file: the save fails, never reports success.
    std::vector<char> block(600);
    CDataSource target;
    target.OpenMemoryForWrite(block.data(), static_cast<int>(block.size()));
    image.SetTiffCompression(1);
    int written = -1;
    CTIFFEncoder encoder;
    const Outcome outcome = OutcomeOf([&] { encoder.Encode(&image, target, &written); });
    EXPECT_EQ(outcome.code, 18) << outcome.text;
    // The byte count keeps its starting value when the save fails, so a caller cannot mistake a
    // partial file for a finished one.
    EXPECT_EQ(written, -1);
}

TEST(TiffEncoder, PagesMakeDirectoriesAndAppendAddsToThem) {
    RegisterBuiltInCodecs();
    TempFolder folder;
    const std::string path = folder.File("pages.tif");
    CQORImg pages[3];
    FillRandom(pages[0], 20, 10, 24, 6);
    FillRandom(pages[1], 7, 9, 1, 7);
    FillRandom(pages[2], 12, 12, 8, 8);
    pages[1].SetTiffCompression(4);
    pages[2].SetTiffCompression(5);
    // The pages differ in size, depth and compression, so each directory has to carry its own tags
    // and cannot borrow those of the page before it.
    CQORImg* list[3] = {&pages[0], &pages[1], &pages[2]};
    CQORImg writer;
    writer.SetApplyFormatDefaults(0);
    writer.SaveMultiPageToFile(list, 3, path.c_str(), qorImgFormatTiff, 0, nullptr);
    CQORImg counter;
    EXPECT_EQ(counter.GetFrameCountOfFile(path.c_str(), qorImgFormatTiff), 3);

    // The argument after the format is now 1 instead of 0: the two pages are added to the existing
    // file, which makes 3 + 2 = 5 frames.
    writer.SaveMultiPageToFile(list, 2, path.c_str(), qorImgFormatTiff, 1, nullptr);
    EXPECT_EQ(counter.GetFrameCountOfFile(path.c_str(), qorImgFormatTiff), 5);
    for (int frame : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(frame);
        CQORImg back;
        back.SetFrameIndex(frame);
        back.LoadFromFile(path.c_str(), qorImgFormatTiff);
        // Frames 0 to 2 come from the first save and frames 3 and 4 from the append. The remainder
        // maps 3 to page 0 and 4 to page 1.
        const CQORImg& expected = pages[frame % 3];
        EXPECT_EQ(PropertyText(back, "FRAMES"), "5");
        EXPECT_EQ(RgbPixels(back), RgbPixels(expected));
    }
    if (HaveTool("tiffinfo")) {
        EXPECT_EQ(ToolOutput("tiffinfo '" + path + "'").find("rror"), std::string::npos);
    }
}

// ---- Files made by others -----------------------------------------------------------------

// Every layout tiffcp writes decodes to ImageMagick's pixels: exactly for lossless
// files, within 3 per sample for CMYK (ImageMagick's own CMYK-to-RGB step rounds
// differently), 2 for old-style JPEG-free YCbCr, 8 for JPEG.
TEST(TiffDecoder, ToolFilesDecodeLikeImageMagick) {
    if (!HaveTool("tiffcp") || !HaveTool("convert")) GTEST_SKIP() << "tiffcp or ImageMagick is not installed";
    TempFolder folder;
    const std::string base = folder.File("base.png");
    // The base picture is made once, and both readers are later given the same TIFF derived from
    // it, so the comparison does not depend on which random pattern came out.
    ASSERT_TRUE(RunCommand("convert -size 61x37 gradient:'#103070'-'#f0c020' \\( -size 61x37 plasma:fractal -seed 3 "
                           "\\) -compose blend -define compose:args=40 -composite -depth 8 " +
                           base + " 2>/dev/null"));
    const struct {
        const char* name;
        const char* make;  // ImageMagick options for the source TIFF
        int tolerance;  // of each sample
    } sources[] = {
        {"rgb", "-type TrueColor -depth 8", 0},
        {"rgba", "-alpha set -channel A -evaluate set 60% +channel -type TrueColorAlpha -depth 8", 1},
        {"rgb16", "-type TrueColor -depth 16", 1},
        {"grey", "-colorspace gray -depth 8", 0},
        {"grey4", "-colorspace gray -depth 4", 0},
        {"grey16", "-colorspace gray -depth 16", 1},
        {"bilevel", "-colorspace gray -threshold 50% -type bilevel", 0},
        {"palette", "-colors 200 -type Palette", 1},  // tiles: libtiff maps 16-bit colours by >> 8
        {"palette4", "-colors 16 -type Palette -depth 4", 0},
        {"cmyk", "-colorspace cmyk -depth 8", 3},
    };
    // The 61 by 37 picture fits none of these layouts evenly. With 5 rows per strip the last strip
    // has 37 - 7 * 5 = 2 rows, and tiles, whose sides are multiples of 16, overhang the right and
    // bottom edges.
    const char* layouts[] = {"-c none", "-c lzw", "-c zip", "-c packbits", "-c lzw -t", "-c zip -p separate",
                             "-c none -r 5"};
    for (const auto& s : sources) {
        const std::string made = folder.File(std::string(s.name) + ".tif");
        ASSERT_TRUE(RunCommand("convert " + base + " " + s.make + " -compress none " + made + " 2>/dev/null")) << s.name;
        for (const char* layout : layouts) {
            SCOPED_TRACE(std::string(s.name) + " " + layout);
            const std::string path = folder.File("tool.tif");
            // A combination that tiffcp refuses is skipped. Going on would read whatever the
            // previous round left under the same file name.
            if (!RunCommand(std::string("tiffcp ") + layout + " " + made + " " + path + " 2>/dev/null")) continue;
            CQORImg image;
            // With HDR on, 16-bit RGB would stay at 48 bits per pixel. Switching it off gives
            // 8-bit samples that can be compared with ImageMagick's bytes.
            image.SetHdrEnabled(0);
            const std::string bytes = ReadFile(path);
            const Outcome outcome = DecodeTiffBytes(bytes, image);
            ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
            // The alpha is the mask: laid over white, the picture is ImageMagick's.
            if (image.HasMask()) {
                EXPECT_LE(MaxDifference(OverWhite(image), ImageMagickOverWhite(path)), s.tolerance);
            } else {
                EXPECT_LE(MaxDifference(RgbPixels(image), ImageMagickRgb(path)), s.tolerance);
            }
            // Only the source made with an alpha channel may produce a mask; a mask on any other
            // source would mean that an ordinary sample was taken for alpha.
            EXPECT_EQ(image.HasMask(), std::string(s.name) == "rgba");
        }
    }
}

TEST(TiffDecoder, YCbCrAndJpegFilesDecodeNearImageMagick) {
    if (!HaveTool("tiffcp") || !HaveTool("convert")) GTEST_SKIP() << "tiffcp or ImageMagick is not installed";
    TempFolder folder;
    const std::string base = folder.File("base.tif");
    ASSERT_TRUE(RunCommand("convert -size 64x48 plasma:fractal -seed 5 -depth 8 -compress none " + base + " 2>/dev/null"));
    // Strips of 16 rows suit JPEG with halved colour resolution, which codes blocks of 16 by 16
    // pixels. The "r" variant stores RGB instead of YCbCr, so the decoder must not convert its
    // colours.
    for (const char* layout : {"-c jpeg:90 -r 16", "-c jpeg:90 -t", "-c jpeg:r:90 -r 16"}) {
        SCOPED_TRACE(layout);
        const std::string path = folder.File("jpeg.tif");
        ASSERT_TRUE(RunCommand(std::string("tiffcp ") + layout + " " + base + " " + path + " 2>/dev/null"));
        CQORImg image;
        ASSERT_TRUE(DecodeTiffBytes(ReadFile(path), image).Succeeded());
        // Both sides decode the same lossy file, so only differences between decoders count. That
        // is why 8 is enough here while the comparison with an original needs a far wider limit.
        EXPECT_LE(MaxDifference(RgbPixels(image), ImageMagickRgb(path)), 8);
    }
}

// ---- Decoder paths ------------------------------------------------------------------------

TEST(TiffDecoder, SamplesOfEveryDepthUpToEightBecomeIndexes) {
    // 7 pixels of 0, 1, 2, ... (mod 2^bits) per row, two rows.
    for (int bits = 1; bits <= 8; ++bits) {
        SCOPED_TRACE(bits);
        const int width = 7, n = 1 << bits;
        // Samples are packed highest bit first and each row is filled up to a whole byte. For 3
        // bits the first row is 000 001 010 011 100 101 110, then three zero bits, giving the
        // bytes 0x05 0x39 0x70.
        std::string strip;
        for (int y = 0; y < 2; ++y) {
            std::vector<int> bitsOfRow;
            for (int x = 0; x < width; ++x)
                for (int b = bits - 1; b >= 0; --b) bitsOfRow.push_back((((x + y) % n) >> b) & 1);
            while (bitsOfRow.size() % 8) bitsOfRow.push_back(0);
            for (size_t i = 0; i < bitsOfRow.size(); i += 8) {
                int byte = 0;
                for (int k = 0; k < 8; ++k) byte = byte << 1 | bitsOfRow[i + k];
                strip += static_cast<char>(byte);
            }
        }
        CQORImg image;
        // The leading arguments of SimpleTiff are width, height, bits per sample, samples per
        // pixel, photometric value and compression, followed by the strip data.
        ASSERT_TRUE(DecodeTiffBytes(SimpleTiff(width, 2, static_cast<uint16_t>(bits), 1, 1, 1, strip), image).Succeeded());
        // One-bit files stay packed. Depths from 2 to 8 are widened to one index per byte, and the
        // index keeps the stored number; the palette does the scaling to grey.
        ASSERT_EQ(image.GetBitsPerPixel(), bits == 1 ? 1 : 8);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < width; ++x) {
                // Seven 1-bit pixels fit in the first byte of the row, so byte 0 is enough.
                const int index = bits == 1 ? (image.GetLine(y)[0] >> (7 - x)) & 1 : image.GetLine(y)[x];
                ASSERT_EQ(index, (x + y) % n) << x << "," << y;
            }
        }
        RGBQUAD last{};
        image.GetPalette().GetEntry(n - 1, last);
        EXPECT_EQ(last.rgbRed, 255) << "the ramp ends in white";
    }
}

TEST(TiffDecoder, FourBitGreyAndColourMaps) {
    // Odd width: the last pixel is the high nibble of the row's last byte.
    CQORImg grey;
    ASSERT_TRUE(DecodeTiffBytes(SimpleTiff(3, 1, 4, 1, 1, 1, "\x12\x30"), grey).Succeeded());
    EXPECT_EQ(std::vector<BYTE>(grey.GetLine(0), grey.GetLine(0) + 3), (std::vector<BYTE>{1, 2, 3}));
    RGBQUAD entry{};
    // Sixteen greys spread over 0 to 255 are 255 / 15 = 17 apart, so entry 1 is 17. Entry 16 lies
    // beyond what 4 bits can address and must stay black.
    grey.GetPalette().GetEntry(1, entry);
    EXPECT_EQ(entry.rgbRed, 17);
    grey.GetPalette().GetEntry(16, entry);
    EXPECT_EQ(entry.rgbRed, 0);

    // A TIFF colour map stores all reds, then all greens, then all blues, here 16 of each. Red
    // climbs to 15 * 4369 = 65535, green stays 0 and blue is full, so entry 15 must come out as
    // 255, 0, 255.
    std::vector<uint16_t> map(48, 0);
    for (int i = 0; i < 16; ++i) map[i] = static_cast<uint16_t>(i * 4369), map[32 + i] = 65535;
    CQORImg mapped;
    ASSERT_TRUE(DecodeTiffBytes(SimpleTiff(2, 1, 4, 1, 3, 1, "\xF0", {TiffShorts(320, map)}), mapped).Succeeded());
    mapped.GetPalette().GetEntry(15, entry);
    EXPECT_EQ(entry.rgbRed, 255);
    EXPECT_EQ(entry.rgbGreen, 0);
    EXPECT_EQ(entry.rgbBlue, 255);
}

TEST(TiffDecoder, SixteenBitRgbKeepsItsSamplesWhileHdrIsOn) {
    const std::string strip = Le16(0x1234) + Le16(0xFFFF) + Le16(0x0080);
    const std::string file = SimpleTiff(1, 1, 16, 3, 2, 1, strip);
    CQORImg kept;
    ASSERT_TRUE(DecodeTiffBytes(file, kept).Succeeded());
    ASSERT_EQ(kept.GetBitsPerPixel(), 48);
    // The row is compared byte for byte with the strip, which fixes the order in memory: the low
    // byte of each 16-bit sample comes first.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept.GetLine(0)), 6), strip);
    CQORImg reduced;
    reduced.SetHdrEnabled(0);
    ASSERT_TRUE(DecodeTiffBytes(file, reduced).Succeeded());
    ASSERT_EQ(reduced.GetBitsPerPixel(), 24);
    // Reduction takes the high byte of each sample: 0x1234 becomes 0x12 and 0x0080 becomes 0x00.
    // Adding half before the shift would have given 0x01 for the last one.
    EXPECT_EQ(std::vector<BYTE>(reduced.GetLine(0), reduced.GetLine(0) + 3), (std::vector<BYTE>{0x12, 0xFF, 0x00}));
}

TEST(TiffDecoder, OldStyleJpegGoesThroughTheJpegDecoder) {
    CQORImg source;
    FillFromMap(source, PhotoLike(24, 16, 9));
    RegisterBuiltInCodecs();
    const std::string jpeg = SaveBytes(source, qorImgFormatJpeg);
    // Tags 513 and 514 give the offset and length of the embedded JPEG stream. The offset is 8
    // because SimpleTiff places the strip directly after the 8-byte file header.
    const std::string file = SimpleTiff(24, 16, 8, 3, 6, 6, jpeg, {TiffLong(513, 8), TiffLong(514, static_cast<uint32_t>(jpeg.size()))});
    CQORImg image, direct;
    ASSERT_TRUE(DecodeTiffBytes(file, image).Succeeded());
    ASSERT_EQ(LoadBytes(direct, jpeg, qorImgFormatJpeg), "");
    EXPECT_EQ(PixelsOf(image), PixelsOf(direct));
    // The type names JPEG and not TIFF, because the properties come from the decoder that the
    // stream was handed to.
    EXPECT_EQ(PropertyText(image, "TYPE"), "JPEG (JPG)");
}

TEST(TiffDecoder, FramesAndTheirLimits) {
    RegisterBuiltInCodecs();
    CQORImg a, b;
    FillRandom(a, 5, 5, 24, 10);
    FillRandom(b, 3, 3, 8, 11);
    CQORImg* list[2] = {&a, &b};
    std::vector<char> block(8192);
    int written = 0;
    CQORImg writer;
    writer.SetApplyFormatDefaults(0);
    writer.SaveMultiPageToMemory(list, 2, block.data(), static_cast<int>(block.size()), qorImgFormatTiff, &written);
    const std::string file(block.data(), static_cast<size_t>(written));
    // The file has frames 0 and 1, so 2 is just past the end. Cut to 16 bits, 65536 and 65537
    // would become 0 and 1, both valid frames, so the range check must use the full number.
    for (int frame : {2, -1, 65536, 65537}) {
        CQORImg image;
        const Outcome outcome = DecodeTiffBytes(file, image, frame);
        EXPECT_EQ(outcome.code, 14);
        EXPECT_EQ(outcome.text, "Decoder error: Invalid TIFF Frame " + std::to_string(frame));
    }
    CQORImg second;
    ASSERT_TRUE(DecodeTiffBytes(file, second, 1).Succeeded());
    EXPECT_EQ(RgbPixels(second), RgbPixels(b));
}

TEST(TiffDecoder, HeaderPropertiesAndResolution) {
    // In PackBits a count byte n from 0 to 127 is followed by n + 1 literal bytes, so each 0x03
    // introduces one row of four pixels. Resolution unit 3 is the centimetre, and 11811 / 100 is
    // 118.11.
    const std::string file = SimpleTiff(4, 2, 8, 1, 1, 32773, "\x03\x01\x02\x03\x04\x03\x05\x06\x07\x08",
                                        {TiffShort(296, 3), TiffRational(282, 11811, 100), TiffRational(283, 11811, 100)});
    CImgFileInfo info;
    ASSERT_TRUE(InfoWith<CTIFFDecoder>(file, &info).Succeeded());
    EXPECT_EQ(info.width, 4);
    EXPECT_EQ(info.bitsPerPixel, 8);
    // 118.11 per centimetre times 2.54 is 299.9994 per inch, and the fraction is dropped instead
    // of rounded, which gives 299.
    EXPECT_EQ(info.dpiX, 299);
    CQORImg probed;
    CDataSource source;
    source.OpenMemory(file.data(), static_cast<int>(file.size()));
    CTIFFDecoder decoder;
    // CanDecode does more than answer yes or no: on a match it also fills in the image's
    // properties and its compression setting, without decoding pixels into a picture first.
    EXPECT_EQ(decoder.CanDecode(&probed, source), 1);
    EXPECT_EQ(PropertyText(probed, "TYPE"), "Tagged Image File (TIFF)");
    EXPECT_EQ(PropertyText(probed, "DPIX"), "118.11pixels/cm");
    EXPECT_EQ(PropertyText(probed, "DPIY2"), "118.11pixels/cm");
    EXPECT_EQ(PropertyText(probed, "COMPRESSION"), "Packbits RLE");
    EXPECT_EQ(PropertyText(probed, "SUBTYPE"), "min value is black");
    EXPECT_EQ(PropertyText(probed, "FRAMES"), "1");
    EXPECT_EQ(probed.GetTiffCompression(), 32773);
    EXPECT_STREQ(CTIFFDecoderBase::GetCompressionName(32771), "CCITT RLE with word alignment");
    EXPECT_STREQ(CTIFFDecoderBase::GetPhotometricName(32845), "CIE Log2(L) (u',v')");
    // A photometric value without a name gives an empty string, not a null pointer, so callers can
    // use the result as text.
    EXPECT_STREQ(CTIFFDecoderBase::GetPhotometricName(7), "");

    CQORImg none;
    ASSERT_TRUE(DecodeTiffBytes(SimpleTiff(1, 1, 8, 1, 1, 1, "\x01"), none).Succeeded());
    EXPECT_EQ(PropertyText(none, "DPIX"), "0.00pixels/inch");
}

TEST(TiffDecoder, LibtiffMessagesBecomePropertiesOfTheirOwnImage) {
    // An unknown tag draws a warning, a cut strip an error.
    const std::string warned = SimpleTiff(8, 2, 8, 1, 1, 1, std::string(16, '\x40'), {TiffShort(65000, 1), TiffShort(65001, 2)});
    CQORImg image;
    // Warnings do not make a decode fail. They are kept on the image as numbered properties
    // starting at 0, one for each of the two unknown tags.
    ASSERT_TRUE(DecodeTiffBytes(warned, image).Succeeded());
    const std::string first = PropertyText(image, "WARNING0");
    EXPECT_EQ(first.rfind("Warning in LIBTIFF(", 0), 0u) << first;
    EXPECT_EQ(first.substr(first.size() - 2), ";\n");
    EXPECT_NE(PropertyText(image, "WARNING1"), "(none)");
    EXPECT_EQ(TiffMessageState().owner, nullptr) << "no image is named once its decode is over";

    // Not a TIFF: libtiff's complaint and ";", code 0, no prefix.
    CQORImg other;
    const Outcome outcome = DecodeTiffBytes("GIF89a and more bytes", other);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.text.back(), ';');
    EXPECT_EQ(outcome.text.find("Decoder error"), std::string::npos);

    // Probing another format's file leaves nothing on the image.
    CQORImg probed;
    CDataSource source;
    const std::string png = "\x89PNG\r\n\x1a\n and more";
    source.OpenMemory(png.data(), static_cast<int>(png.size()));
    CTIFFDecoder probe;
    // The probe must say no quietly. Formats are tried in turn on the same image, so a message
    // left here would cling to a picture that another codec goes on to load.
    EXPECT_EQ(probe.CanDecode(&probed, source), 0);
    EXPECT_EQ(PropertyText(probed, "ERROR0"), "(none)");

    // Written files carry no messages as properties.
    CQORImg written;
    FillRandom(written, 4, 4, 24, 12);
    SaveTiff(written, 5);
    EXPECT_EQ(PropertyText(written, "WARNING0"), "(none)");
    EXPECT_EQ(PropertyText(written, "ERROR0"), "(none)");
}

TEST(TiffDecoder, TwoThreadsKeepTheirMessagesApart) {
    const std::string a = SimpleTiff(8, 2, 8, 1, 1, 1, std::string(16, '\x40'), {TiffShort(65000, 1)});
    const std::string b = SimpleTiff(8, 2, 8, 1, 1, 1, std::string(16, '\x40'), {TiffShort(65100, 1)});
    std::atomic<int> mixed{0};
    // Each thread's file has a different unknown tag, whose number appears in the warning text. A
    // message that names the other tag, or a second message, means that the threads share state.
    auto run = [&](const std::string& bytes, const char* own) {
        for (int i = 0; i < 200; ++i) {
            CQORImg image;
            DecodeTiffBytes(bytes, image);
            const std::string warning = PropertyText(image, "WARNING0");
            if (warning.find(own) == std::string::npos || PropertyText(image, "WARNING1") != "(none)") ++mixed;
        }
    };
    std::thread first(run, a, "65000"), second(run, b, "65100");
    // Both threads are joined before the counter is read. They only count mismatches, and the
    // single expectation runs on the test's own thread.
    first.join();
    second.join();
    EXPECT_EQ(mixed.load(), 0);
}

TEST(TiffDecoder, ACorruptLaterStripLeavesZeroRowsAFirstOneFails) {
    // Four LZW strips of one row each; the later ones cut to nothing.
    CQORImg source;
    FillRandom(source, 16, 4, 8, 13);
    source.GetPalette().SetGrayRamp();
    const std::string good = SaveTiff(source, 1);
    // One row per strip and compression 1 make each strip 16 plain bytes. The data starts at
    // offset 8, so the first three strips lie at 8, 24 and 40, while 9999 is past the end of the
    // file.
    std::vector<TiffEntry> entries = {TiffLong(256, 16), TiffLong(257, 4), TiffShort(258, 8), TiffShort(259, 1),
                                      TiffShort(262, 1), TiffLongs(273, {8, 24, 40, 9999}), TiffShort(277, 1),
                                      TiffLong(278, 1), TiffLongs(279, {16, 16, 16, 16})};
    std::string strips(48, '\x77');
    CQORImg partial;
    ASSERT_TRUE(DecodeTiffBytes(TiffFile(entries, strips), partial).Succeeded());
    EXPECT_EQ(partial.GetLine(2)[0], 0x77);
    EXPECT_EQ(partial.GetLine(3)[0], 0);
    // Index 5 is the strip offset entry, tag 273, so its place in the list must not shift. Now the
    // first strip is the unreadable one, and the decode fails instead of returning rows of zeros.
    entries[5] = TiffLongs(273, {9999, 24, 40, 56});
    CQORImg failed;
    EXPECT_EQ(DecodeTiffBytes(TiffFile(entries, strips), failed).code, 7);
}

// ---- Regions -------------------------------------------------------------------------------

TEST(TiffRegion, ARectangleIsThatPartOfTheWholePicture) {
    RegisterBuiltInCodecs();
    CQORImg full;
    FillRandom(full, 400, 300, 24, 14);
    const std::string rgb = SaveTiff(full, 5);
    CQORImg grey1;
    FillRandom(grey1, 37, 9, 1, 15);
    const std::string bilevel = SaveTiff(grey1, 4);
    // Each row is 9 pixels in 5 bytes, with half a byte unused at the end. A region that starts at
    // column 5 begins in the low half of the byte 0x45, so the decoder cannot simply copy whole
    // bytes.
    const std::string grey4 = SimpleTiff(9, 2, 4, 1, 1, 1, "\x01\x23\x45\x67\x80\x89\xAB\xCD\xEF\x00");

    const struct {
        const char* name;
        const std::string* file;
        RECT region;
    } cases[] = {
        {"inside", &rgb, {10, 20, 109, 69}},
        {"past the right edge", &rgb, {350, 0, 449, 9}},
        {"left of the picture", &rgb, {-5, -3, 20, 10}},
        {"one bit from column 3", &bilevel, {3, 1, 30, 8}},
        {"one bit left of the picture", &bilevel, {-2, 0, 12, 3}},
        {"four bits from column 5", &grey4, {5, 0, 8, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CQORImg whole, region;
        ASSERT_EQ(LoadBytes(whole, *c.file, qorImgFormatTiff), "");
        region.SetTiffRegion(c.region);
        ASSERT_EQ(LoadBytes(region, *c.file, qorImgFormatTiff), "");
        // Right and bottom belong to the region, hence the + 1: columns 10 to 109 are 100 pixels.
        // The size stays as requested even where the rectangle leaves the picture.
        ASSERT_EQ(region.GetWidth(), c.region.right - c.region.left + 1);
        ASSERT_EQ(region.GetHeight(), c.region.bottom - c.region.top + 1);
        for (int y = 0; y < region.GetHeight(); ++y) {
            for (int x = 0; x < region.GetWidth(); ++x) {
                // Maps a region pixel back to the whole picture. With a left edge of -5 and a top
                // of -3, region pixel (5, 3) is the picture's pixel (0, 0), and those above or
                // left of it are expected to be zero.
                const int sx = c.region.left + x, sy = c.region.top + y;
                const bool inside = sx >= 0 && sy >= 0 && sx < whole.GetWidth() && sy < whole.GetHeight();
                // Outside the directory the picture stays zero.
                const uint32_t expected = inside ? PixelValue(whole, sx, sy) : 0;
                ASSERT_EQ(PixelValue(region, x, y), expected) << x << "," << y;
            }
        }
    }
}

TEST(TiffRegion, SixteenBitSamplesAndTheLayoutsItRefuses) {
    const std::string strip = Le16(1) + Le16(2) + Le16(3) + Le16(4) + Le16(5) + Le16(6);
    CQORImg region;
    region.SetTiffRegion({1, 0, 1, 0});
    ASSERT_EQ(LoadBytes(region, SimpleTiff(2, 1, 16, 3, 2, 1, strip), qorImgFormatTiff), "");
    ASSERT_EQ(region.GetBitsPerPixel(), 48);
    // One RGB pixel takes three 2-byte samples, so skipping 6 bytes leaves the second pixel, 4, 5,
    // 6, which is the one the region selects.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(region.GetLine(0)), 6), strip.substr(6));

    CQORImg rgba;
    rgba.SetTiffRegion({0, 0, 1, 0});
    rgba.SetHdrEnabled(0);
    // Tag 338 with value 2 marks the fourth sample as alpha. The region decoder is called
    // directly, so the refusal seen is its own, with its code and text.
    const Outcome four = DecodeWith<CTIFFTileDecoder>(SimpleTiff(2, 1, 8, 4, 2, 1, std::string(8, '\x10'),
                                                                 {TiffShort(338, 2)}),
                                                      rgba);
    EXPECT_EQ(four.code, 13);
    EXPECT_EQ(four.text, "Decoder error: Scanline size mismatch!");
}

// ---- The glue ------------------------------------------------------------------------------

TEST(TiffHandle, AFailedSeekIsNeverTakenForTheStartOfTheFile) {
    const std::string file = SimpleTiff(1, 1, 8, 1, 1, 1, "\x01");
    CDataSource source;
    source.OpenMemory(file.data(), static_cast<int>(file.size()));
    CTIFFHandle handle(nullptr, 0);
    handle.Open(source, "r");
    // TIFFGetSeekProc returns the callback that the handle gave to libtiff, so the test can call
    // it exactly as the library would.
    TIFFSeekProc seek = TIFFGetSeekProc(handle.Get());
    // toff_t is unsigned, so the failure value is its largest number. Returning 0 instead would
    // look like a successful seek to the start, and libtiff would go on reading the header as
    // data.
    EXPECT_EQ(seek(TIFFClientdata(handle.Get()), 100000, SEEK_SET), static_cast<toff_t>(-1));
    EXPECT_EQ(seek(TIFFClientdata(handle.Get()), 4, SEEK_SET), 4u);
}

TEST(TiffHandle, AnIccProfileThatCannotBeWrittenIsAnError) {
    const std::string profile(40, '\x11');
    // Tag 34675 holds the ICC profile as type 7, untyped bytes, with the byte count as its length.
    // Forty equal bytes are no real profile, which is enough because extraction copies them
    // without parsing.
    const std::string file = SimpleTiff(1, 1, 8, 1, 1, 1, "\x01", {{34675, 7, static_cast<uint32_t>(profile.size()), profile}});
    CDataSource source;
    source.OpenMemory(file.data(), static_cast<int>(file.size()));
    CTIFFHandle handle(nullptr, 1);
    handle.Open(source, "r");
    ASSERT_EQ(CTIFFDecoderBase::HasIccProfile(handle.Get()), 1);
    TempFolder folder;
    const std::string path = folder.File("profile.icc");
    CTIFFDecoderBase::ExtractIccProfile(handle.Get(), path.c_str());
    EXPECT_EQ(ReadFile(path), profile);
    // The same handle has just written the profile successfully, so this failure can only come
    // from the target folder that does not exist.
    const Outcome outcome = OutcomeOf([&] { CTIFFDecoderBase::ExtractIccProfile(handle.Get(), "/nonexistent/dir/p.icc"); });
    EXPECT_EQ(outcome.text, "Can't extract tiff ICC Profile!");
}
