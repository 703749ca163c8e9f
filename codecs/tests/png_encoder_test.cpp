// The PNG encoder: pngcheck and ImageMagick on its files for every colour type it
// writes, the chunks it adds, the combinations it refuses and its IDAT writer.

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "codecs/builtin_codecs.h"
#include "codecs/png_decoder.h"
#include "codecs/png_encoder.h"
#include "codecs/tests/codec_test_support.h"
#include "codecs/tests/png_test_support.h"
#include "image/tests/image_test_support.h"

using namespace QOR;
using namespace QOR::CodecTest;

namespace {

// An image of the depth with random pixels, a random palette and, when asked, a
// random mask.
void MakeRandomImage(CQORImg& image, int width, int height, int bits, bool mask, uint32_t seed) {
    // A failed ASSERT in this void helper leaves only the helper, so the calling test carries on
    // with the image as it then stands.
    ASSERT_TRUE(image.Create(width, height, bits));
    const std::vector<BYTE> bytes = RasterTest::RandomBytes(static_cast<size_t>(image.GetImageSizeInBytes()), seed);
    std::copy(bytes.begin(), bytes.end(), image.GetImageMemory());
    if (bits == 1 || bits == 8) {
        // The palette draws on seed + 1 and the mask on seed + 2, so neither repeats the pixel
        // bytes. Entry i takes bytes 3i to 3i + 2, and 768 bytes serve up to 256 entries.
        const std::vector<BYTE> colours = RasterTest::RandomBytes(3 * 256, seed + 1);
        for (int i = 0; i < image.GetPalette().GetCount(); ++i) {
            image.GetPalette().SetEntry(i, RGBQUAD{colours[3 * i], colours[3 * i + 1], colours[3 * i + 2], 255});
        }
    }
    if (mask) {
        const int size = width * height;
        // The mask is one byte per pixel with no row padding. The block goes to the image through
        // AttachMask and is not freed here.
        HGLOBAL block = Platform::GlobalAlloc(Platform::GPTR, static_cast<size_t>(size));
        const std::vector<BYTE> alpha = RasterTest::RandomBytes(static_cast<size_t>(size), seed + 2);
        std::copy(alpha.begin(), alpha.end(), static_cast<BYTE*>(block));
        ASSERT_TRUE(image.AttachMask(block, size));
    }
}

// What a PNG of colour type colorType written from image shows: grey types take
// the pixel values themselves (1 bit: black or white), the others the colours.
std::vector<BYTE> ExpectedRgba(const CQORImg& image, int colorType) {
    std::vector<BYTE> rgba = RgbaOf(image);
    // Only the three colour bytes are replaced for grey types; the alpha that RgbaOf found stays.
    // Type 0 or 4 ignores the image's palette, which is random here, so comparing palette colours
    // would fail.
    if (colorType == 0 || colorType == 4) {
        for (int y = 0, i = 0; y < image.GetHeight(); ++y) {
            for (int x = 0; x < image.GetWidth(); ++x, i += 4) {
                const BYTE* row = image.GetLine(y);
                // At 1 bit the leftmost pixel is the highest bit of its byte: x = 10 reads byte 1
                // shifted right by 5, and the bit times 255 gives black or white. At 8 bits the
                // pixel byte is the level itself.
                const BYTE grey = image.GetBitsPerPixel() == 1 ? ((row[x / 8] >> (7 - x % 8)) & 1) * 255 : row[x];
                rgba[i] = rgba[i + 1] = rgba[i + 2] = grey;
            }
        }
    }
    return rgba;
}

// Saves through the container with the format defaults off.
std::string SavePng(CQORImg& image, int colorType, int interlace, const std::string& path) {
    // Registered on every call, so no test relies on another having run first.
    RegisterBuiltInCodecs();
    image.SetApplyFormatDefaults(0);
    image.SetPngColorType(colorType);
    image.SetPngInterlace(interlace);
    image.SaveToFile(path.c_str(), qorImgFormatPng, nullptr);
    return ReadFile(path);
}

// The result points into the caller's vector and is valid only while that vector lives. It is the
// first chunk of the type, or null when there is none, so tests assert on it before reading its
// data.
const PngChunk* FindChunk(const std::vector<PngChunk>& chunks, const std::string& type) {
    for (const PngChunk& chunk : chunks) {
        if (chunk.type == type) return &chunk;
    }
    return nullptr;
}

}  // namespace

TEST(PngEncoder, EveryColourTypePassesPngcheckAndMatchesImageMagick) {
    // Without either tool the whole test is skipped, including the comparison with our own decoder
    // further down.
    if (!HaveTool("pngcheck") || !HaveTool("convert")) GTEST_SKIP() << "pngcheck or ImageMagick is not installed";
    TempFolder folder;
    struct Case {
        int bits, colorType;
    } cases[] = {{1, 0}, {1, 3}, {8, 0}, {8, 3}, {8, 4}, {24, 2}, {24, 6}, {32, 6}};
    uint32_t seed = 60;
    for (const Case& c : cases) {
        for (int interlace : {0, 1}) {
            SCOPED_TRACE(std::to_string(c.bits) + " bits, type " + std::to_string(c.colorType) +
                         (interlace ? ", interlaced" : ""));
            CQORImg image;
            // Type 4 and 24-bit type 6 have no alpha in their pixels and need a mask. The 32-bit
            // case goes without one, as its pixels have a fourth byte.
            const bool mask = c.colorType == 4 || (c.colorType == 6 && c.bits == 24);
            // Width 19 makes 1-bit rows end inside a byte (two bytes and three bits). The seed
            // moves by 10 because each image uses up three consecutive seeds.
            MakeRandomImage(image, 19, 7, c.bits, mask, seed += 10);
            const std::string path = folder.File("ours.png");
            const std::string bytes = SavePng(image, c.colorType, interlace, path);
            // The second pngcheck run happens only on failure, to put its report into the message.
            EXPECT_TRUE(RunCommand("pngcheck -v " + path + " >/dev/null")) << CommandOutput("pngcheck -v " + path);
            const std::vector<BYTE> expected = ExpectedRgba(image, c.colorType);
            EXPECT_EQ(ImageMagickRgba(path), expected);

            // ImageMagick and our decoder are held to the same expected pixels, so an error shared
            // by our encoder and decoder still shows.
            CQORImg decoded;
            ASSERT_TRUE(DecodeWith<CPNGDecoder>(bytes, decoded).Succeeded());
            EXPECT_EQ(RgbaOf(decoded), expected);
        }
    }
}

TEST(PngEncoder, PhysicalChunkHoldsTheResolutionInPixelsPerMetre) {
    TempFolder folder;
    struct Case {
        int dpiX, dpiY;
        uint32_t x, y;
    } cases[] = {{72, 72, 2835, 2835}, {96, 300, 3780, 11812}, {1, 1, 40, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpiX);
        CQORImg image;
        MakeRandomImage(image, 3, 3, 24, false, 70);
        image.SetDpiX(c.dpiX);
        image.SetDpiY(c.dpiY);
        const std::vector<PngChunk> chunks = PngChunks(SavePng(image, 2, 0, folder.File("dpi.png")));
        const PngChunk* physical = FindChunk(chunks, "pHYs");
        ASSERT_NE(physical, nullptr);
        // pHYs holds two big-endian 32-bit numbers, X then Y, and a unit byte, where 1 means the
        // metre.
        EXPECT_EQ(ReadBigEndian(physical->data, 0), c.x);
        EXPECT_EQ(ReadBigEndian(physical->data, 4), c.y);
        EXPECT_EQ(physical->data[8], 1);
    }
}

TEST(PngEncoder, OneBitPaletteHasTwoEntriesAndEveryFileItsTime) {
    TempFolder folder;
    for (int entries : {2, 1}) {
        SCOPED_TRACE(entries);
        CQORImg image;
        MakeRandomImage(image, 10, 2, 1, false, 71);
        // Both entries are copied out before the palette is set again, so the source of SetEntries
        // is not the palette's own storage and the expected colours outlast the change.
        const RGBQUAD first[2] = {image.GetPalette().GetEntries()[0], image.GetPalette().GetEntries()[1]};
        image.GetPalette().SetEntries(first, entries);
        const std::time_t before = std::time(nullptr);
        const std::vector<PngChunk> chunks = PngChunks(SavePng(image, 3, 0, folder.File("bits.png")));
        const PngChunk* palette = FindChunk(chunks, "PLTE");
        ASSERT_NE(palette, nullptr);
        // Two entries of three bytes, even when the image's palette has only one; the missing
        // second entry is then written as black.
        EXPECT_EQ(palette->data.size(), 6u);
        EXPECT_EQ(static_cast<BYTE>(palette->data[0]), first[0].rgbRed);
        EXPECT_EQ(static_cast<BYTE>(palette->data[2]), first[0].rgbBlue);
        if (entries == 1) {
            EXPECT_EQ(palette->data.substr(3), std::string(3, '\0'));
        }

        const PngChunk* time = FindChunk(chunks, "tIME");
        ASSERT_NE(time, nullptr);
        std::tm utc = {};
        gmtime_r(&before, &utc);
        // The year is stored high byte first, so 2024 is the bytes 7 and 232. The casts to
        // unsigned keep 232 from turning negative where char is signed. Only the year is compared,
        // in UTC.
        EXPECT_EQ((static_cast<unsigned char>(time->data[0]) << 8) | static_cast<unsigned char>(time->data[1]),
                  utc.tm_year + 1900);
    }
}

// Rows of another layout than the colour type announces would make libpng read past
// them (8 bits as RGB) or shift the pixels: refused before anything is written.
TEST(PngEncoder, RefusesColourTypesThatDoNotFitTheDepth) {
    struct Case {
        int bits, colorType;
        bool mask;
    } cases[] = {{8, 2, false}, {32, 2, false}, {24, 4, true}, {8, 6, true}, {24, 3, false},
                 {24, 0, false}, {1, 2, false},  {1, 4, true},  {32, 4, false}, {16, 2, false},
                 {48, 0, false}, {16, 6, true},  {48, 4, true}, {24, 5, false}, {8, 7, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, type " + std::to_string(c.colorType));
        CQORImg image;
        MakeRandomImage(image, 5, 4, c.bits, c.mask, 72);
        image.SetPngColorType(c.colorType);
        std::string bytes;
        const Outcome outcome = EncodeWith<CPNGEncoder>(image, &bytes);
        EXPECT_EQ(outcome.code, 23);
        EXPECT_EQ(outcome.text, "Encoder error: Encoding PNG: Color type " + std::to_string(c.colorType) +
                                    " does not fit " + std::to_string(c.bits) + " bits per pixel!");
        EXPECT_EQ(bytes.size(), 0u);
    }
}

TEST(PngEncoder, AlphaTypesNeedAMaskOfTheImagesSize) {
    CQORImg without;
    MakeRandomImage(without, 4, 4, 24, false, 73);
    // 24 bits does fit type 6, so the absent mask is all that is wrong here.
    without.SetPngColorType(6);
    std::string bytes;
    EXPECT_EQ(EncodeWith<CPNGEncoder>(without, &bytes).text, "Encoder error: No maskdata available!");
    EXPECT_EQ(bytes.size(), 0u);

    // Attaching other pixels keeps the mask of the old size.
    CQORImg resized;
    MakeRandomImage(resized, 4, 4, 8, true, 74);
    CGlobalMemory block;
    block.Alloc(Platform::GPTR, 25);
    // The new picture has 25 pixels in unpadded rows of 5 bytes, while the mask kept from the 4x4
    // image has 16 bytes.
    resized.Attach(block, 25, 5, 5, 8);
    resized.SetPngColorType(4);
    const Outcome outcome = EncodeWith<CPNGEncoder>(resized, &bytes);
    EXPECT_EQ(outcome.code, 23);
    EXPECT_EQ(outcome.text, "Encoder error: Mask has wrong size!");
}

TEST(PngEncoder, InterlacedRowsGoOutOncePerPassWithRisingProgress) {
    CQORImg image;
    MakeRandomImage(image, 9, 6, 24, false, 75);
    image.SetPngInterlace(1);
    RecordingSink sink;
    std::string bytes;
    int written = 0;
    ASSERT_TRUE(EncodeWith<CPNGEncoder>(image, &bytes, &written, &sink).Succeeded());
    EXPECT_EQ(written, static_cast<int>(bytes.size()));
    // Adam7 has seven passes, and all six rows are handed over in each of them, which makes 42
    // steps.
    ExpectRisingProgress(sink.fractions, 7 * 6);
    EXPECT_GT(sink.fractions.back(), 0.95);
}

TEST(PngEncoder, FailingWriteIsLibpngsCode24) {
    CQORImg image;
    MakeRandomImage(image, 64, 64, 24, false, 76);
    // The 64x64 random pixels are 12288 bytes that deflate cannot shrink to anything near 200, so
    // this fixed buffer must run out.
    std::vector<char> small(200);
    CDataSource target;
    target.OpenMemoryForWrite(small.data(), static_cast<int>(small.size()));
    CPNGEncoder encoder;
    int written = -1;
    const Outcome outcome = OutcomeOf([&] { encoder.Encode(&image, target, &written); });
    EXPECT_EQ(outcome.code, 24);
    EXPECT_EQ(outcome.text, "Encoder error: Write error");
    // The count is left untouched on failure; starting it at -1 tells that apart from a written
    // zero.
    EXPECT_EQ(written, -1);
}

// The IDAT writer: the caller's zlib stream of filtered rows as the file's one IDAT
// chunk, under the image's header chunks.
TEST(PngEncoder, IdatFileCarriesTheCallersDataUnderTheImagesHeader) {
    CQORImg image;
    MakeRandomImage(image, 6, 4, 8, false, 77);
    image.SetPngColorType(0);
    // Rows with filter type 1 (Sub): each byte minus the one to its left.
    std::string rows;
    for (int y = 0; y < 4; ++y) {
        rows += '\1';
        for (int x = 0; x < 6; ++x) {
            // The left neighbour is the original pixel, not the filtered one, and the difference
            // wraps at 256: 10 after 20 is stored as 246, and adding 20 back gives 10 again.
            rows += static_cast<char>(image.GetLine(y)[x] - (x > 0 ? image.GetLine(y)[x - 1] : 0));
        }
    }
    std::vector<Bytef> packed(compressBound(static_cast<uLong>(rows.size())));
    uLongf packedSize = static_cast<uLongf>(packed.size());
    ASSERT_EQ(compress(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(rows.data()), rows.size()), Z_OK);

    // The same stream must come through unchanged under each accepted predictor: the filter byte
    // at the start of each row, not this number, tells the decoder how to undo the filter.
    for (int predictor : {10, 11, 12, 13, 14, 15}) {
        SCOPED_TRACE(predictor);
        CDataSource target;
        target.OpenGrowableBuffer();
        CPNGEncoder encoder;
        int written = 0;
        encoder.WriteIdatFile(&image, target, packed.data(), static_cast<int>(packedSize), predictor, &written);
        const std::string bytes = WrittenBytes(target);
        EXPECT_EQ(written, static_cast<int>(bytes.size()));
        std::vector<std::string> types;
        for (const PngChunk& chunk : PngChunks(bytes)) types.push_back(chunk.type);
        // The order is part of the check. Grey type 0 has no PLTE, although the 8-bit image does
        // have a palette.
        EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "pHYs", "tIME", "IDAT", "IEND"}));
        EXPECT_EQ(FindChunk(PngChunks(bytes), "IDAT")->data,
                  std::string(reinterpret_cast<const char*>(packed.data()), packedSize));
        CQORImg decoded;
        ASSERT_TRUE(DecodeWith<CPNGDecoder>(bytes, decoded).Succeeded());
        EXPECT_EQ(PixelsOf(decoded), PixelsOf(image));
    }
    // The nearest values outside 10 to 15. This refusal has code 0 and no "Encoder error" prefix,
    // and it comes after output has begun: more than the 8 signature bytes are already in the
    // target.
    for (int predictor : {9, 16}) {
        CDataSource target;
        target.OpenGrowableBuffer();
        CPNGEncoder encoder;
        int written = -1;
        const Outcome outcome = OutcomeOf([&] {
            encoder.WriteIdatFile(&image, target, packed.data(), static_cast<int>(packedSize), predictor, &written);
        });
        EXPECT_EQ(outcome.code, 0);
        EXPECT_EQ(outcome.text, "Invalid PNG predictor value " + std::to_string(predictor) + "!");
        EXPECT_GT(target.GetSize(), 8) << "the header chunks were written";
        EXPECT_EQ(written, -1);
    }
}
