// The BMP decoder and encoder through the image container, and the packed-DIB file
// writer: files made by ImageMagick and by hand, the properties, damaged files.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codecs/bmp_decoder.h"
#include "codecs/bmp_encoder.h"
#include "codecs/byte_order.h"
#include "codecs/packed_dib_file.h"
#include "codecs/tests/codec_test_support.h"
#include "codecs/tests/decode_outcome_table.h"
#include "foundation/tests/test_helpers.h"
#include "image/tests/image_test_support.h"

using namespace QOR;
using namespace QOR::CodecTest;
using ::testing::StartsWith;

namespace {

// This text has no "Decoder error: " prefix, unlike the decoder's own refusals, so the tests below
// can tell running out of bytes from a header that was refused. The damaged-file tests compare it
// whole, newline included.
const std::string kEndOfData = "End of file reached while decoding.\n";

// The bits of ImageMagick's red, green and blue that a comparison uses: all (5-
// and 6-bit channels included: both repeat their high bits below them), or none
// (not compared).
using ChannelBits = std::array<BYTE, 3>;
constexpr ChannelBits kAll = {0xFF, 0xFF, 0xFF};
// Doubles as a marker: the comparison loop skips a case whose bits equal this value. Masking with
// it would turn ImageMagick's pixels into zeros, which could match nothing but a black picture.
constexpr ChannelBits kNotCompared = {0, 0, 0};

// ImageMagick's pixels with only the given bits kept.
std::vector<BYTE> Masked(std::vector<BYTE> rgb, const ChannelBits& bits) {
    // Pixels are packed red, green, blue without row padding, so i % 3 picks the channel: byte 7
    // is the green of the third pixel and takes bits[1].
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] &= bits[i % 3];
    return rgb;
}

// A bitmap file as the fields say: a file header (pixel offset where the pixels
// really start, unless offset is given), an info header of headerSize bytes (12:
// core header; 52 and more hold the masks), masks, colour table (B, G, R[, 0]), a gap, then the pixel bytes.
struct BmpSpec {
    // Must be 12 or at least 40: Bytes() subtracts 40 from any value but 12, and the subtraction
    // is unsigned. A test that wants another size, such as 0 or 64, patches the finished bytes
    // instead.
    uint32_t headerSize = 40;
    int32_t width = 0;
    // Negative for rows stored top to bottom. Bytes() writes the value as it stands and leaves the
    // order of the rows in pixels to the test.
    int32_t height = 0;
    uint16_t planes = 1;
    uint16_t bitCount = 8;
    uint32_t compression = 0;
    // Written as given and not derived from table, so a test can announce more colours than it
    // stores. 0 stands for the full table of the bit depth, which is how most cases here leave it.
    uint32_t colorsUsed = 0;
    // Pixels per metre, written for both directions; 2835 is about 72 dots per inch (2835 * 0.0254
    // = 72.0).
    int32_t ppm = 2835;
    std::vector<uint32_t> masks;  // red, green, blue[, alpha]
    std::vector<uint32_t> table;  // 0x00RRGGBB
    std::string gap;
    std::string pixels;
    // Negative lets Bytes() compute the real start of the pixels. 0 is not the same thing: it is
    // written to the file, as a header that gives no offset.
    int64_t offset = -1;

    // Joins the parts in file order and fills in what depends on their lengths: file size, image
    // bytes and pixel offset. The other fields go out unchecked, so impossible sizes and depths
    // reach the decoder as the test set them.
    std::string Bytes() const {
        std::string info = Le32(headerSize);
        // The core header holds width and height in 16 bits and ends after the bit count: 4 + 2 +
        // 2 + 2 + 2 = 12 bytes. Compression, resolution, colour count and masks are dropped here
        // even when the spec sets them.
        if (headerSize == 12) {
            info += Le16(static_cast<uint32_t>(width)) + Le16(static_cast<uint32_t>(height)) + Le16(planes) + Le16(bitCount);
        } else {
            info += Le32(static_cast<uint32_t>(width)) + Le32(static_cast<uint32_t>(height)) + Le16(planes) + Le16(bitCount) +
                    Le32(compression) + Le32(static_cast<uint32_t>(pixels.size())) + Le32(static_cast<uint32_t>(ppm)) +
                    Le32(static_cast<uint32_t>(ppm)) + Le32(colorsUsed) + Le32(colorsUsed);
            std::string maskBytes;
            for (uint32_t m : masks) maskBytes += Le32(m);
            // Behind a 40-byte header the masks are separate data that the size field does not
            // count, yet they must come before the colour table. Appending them to info also moves
            // the pixel offset: three masks without a table put it at 14 + 40 + 12 = 66.
            if (headerSize == 40) {
                info += maskBytes;
            } else {
                // 52 bytes hold three masks, 56 and more four.
                maskBytes.resize(std::min<size_t>(headerSize - 40, 16), '\0');
                // The zeros fill the header up to its announced size. For 108 bytes the masks take
                // 16 of the 68 bytes after the first 40, and 52 zeros follow. A missing fourth
                // mask was already made 0 by the resize, which declares no alpha.
                info += maskBytes + std::string(headerSize - 40 - maskBytes.size(), '\0');
            }
        }
        std::string tableBytes;
        for (uint32_t c : table) {
            // The low byte of 0x00RRGGBB is blue, so taking bytes from the low end gives the
            // file's blue, green, red order. Core headers stop there with 3 bytes an entry; other
            // headers need the fourth byte, or later entries would be read shifted.
            tableBytes += {static_cast<char>(c & 0xFF), static_cast<char>((c >> 8) & 0xFF), static_cast<char>((c >> 16) & 0xFF)};
            if (headerSize != 12) tableBytes += '\0';
        }
        // Where the pixels really begin. The file size below is built on this value and not on the
        // written offset, so a spec with a false offset still announces its true length. Example:
        // a 40-byte header with 256 colours and no gap gives 14 + 40 + 1024 = 1078.
        const uint32_t start = static_cast<uint32_t>(14 + info.size() + tableBytes.size() + gap.size());
        const uint32_t pixelOffset = offset >= 0 ? static_cast<uint32_t>(offset) : start;
        return "BM" + Le32(static_cast<uint32_t>(start + pixels.size())) + Le32(0) + Le32(pixelOffset) + info + tableBytes +
               gap + pixels;
    }
};

BmpSpec Bmp(int32_t width, int32_t height, uint16_t bitCount) {
    BmpSpec spec;
    spec.width = width;
    spec.height = height;
    spec.bitCount = bitCount;
    return spec;
}

// The 108-byte-header twin of a file with a 124-byte header.
std::string AsV4(const std::string& v5) {
    const auto* p = reinterpret_cast<const unsigned char*>(v5.data());
    // The longer header ends with 16 bytes that the shorter one lacks; these are file bytes 122 to
    // 137. What follows moves up by 16, so the file size at 2 and the pixel offset at 10 must drop
    // by 16 too. Both are read from v5, which the edits to out do not touch. The input must have a
    // 124-byte header.
    std::string out = v5.substr(0, 14 + 108) + v5.substr(14 + 124);
    out.replace(2, 4, Le32(GetLittleEndian32(p + 2) - 16));
    out.replace(10, 4, Le32(GetLittleEndian32(p + 10) - 16));
    out.replace(14, 4, Le32(108));
    return out;
}

std::vector<uint32_t> RandomTable(size_t count, uint32_t seed) {
    std::vector<BYTE> bytes = RandomBytes(4 * count, seed);
    std::vector<uint32_t> table;
    // The top byte of an entry is reserved and carries no colour, so it is cleared; four random
    // bytes are still used up for each entry.
    for (size_t i = 0; i < count; ++i) table.push_back(GetLittleEndian32(&bytes[4 * i]) & 0xFFFFFF);
    return table;
}

std::vector<BYTE> TableRgb(const std::vector<uint32_t>& table, const std::vector<int>& indexes) {
    std::vector<BYTE> rgb;
    for (int i : indexes) {
        // An index past the table gives black, like the zeroed palette entries behind a short
        // colour table. The indexes are listed top row first, the order in which RgbPixels results
        // are compared, and not in the bottom-up order of the file.
        const uint32_t c = i < static_cast<int>(table.size()) ? table[static_cast<size_t>(i)] : 0;
        rgb.insert(rgb.end(), {static_cast<BYTE>(c >> 16), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c)});
    }
    return rgb;
}

// A file of bytes in a scratch folder, for the outside tools.
std::string FileOf(const TempFolder& folder, const std::string& bytes, const std::string& name = "test.bmp") {
    // A second call with the same name overwrites the file, so a returned path stands for the
    // latest bytes only. The loops below rely on this and use up each file before the next case; a
    // file needed beside another gets its own name.
    const std::string file = folder.File(name);
    WriteFileBytes(file, bytes);
    return file;
}

// The mask as ImageMagick reads the alpha channel.
bool AlphaWithImageMagick(const std::string& file, std::vector<BYTE>* alpha, const TempFolder& folder) {
    const std::string pgm = folder.File("alpha.pgm");
    PortableMap map;
    // Extracting the alpha as a grey picture gives one byte a pixel, the layout of the image's
    // mask, so the two compare directly. On failure *alpha keeps its old contents, which is why
    // callers assert the result.
    if (!RunCommand("convert '" + file + "' -alpha extract -depth 8 pgm:" + pgm + " 2>/dev/null") ||
        !ReadPortableMap(pgm, &map)) {
        return false;
    }
    *alpha = map.pixels;
    return true;
}

// Turns a bottom-up uncompressed bitmap (40-byte header) into its top-down twin.
std::string TopDown(const std::string& bmp) {
    const auto* p = reinterpret_cast<const unsigned char*>(bmp.data());
    const uint32_t offset = GetLittleEndian32(p + 10);
    const int32_t width = static_cast<int32_t>(GetLittleEndian32(p + 18));
    const int32_t height = static_cast<int32_t>(GetLittleEndian32(p + 22));
    const uint32_t bits = GetLittleEndian16(p + 28);
    // Rows are padded to whole 32-bit words: 19 pixels of 24 bits are 456 bits, (456 + 31) / 32 =
    // 15 words, 60 bytes. The bit count comes from the header, so this works for whichever depth
    // the outside tool chose.
    const size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
    std::string out = bmp.substr(0, offset);
    out.replace(22, 4, Le32(static_cast<uint32_t>(-height)));
    // Copies whole rows, padding included, from the last stored to the first. With the negated
    // height the file then describes the same picture, and its length, header size and pixel
    // offset stay valid. Bytes behind the last row are dropped.
    for (int32_t y = height - 1; y >= 0; --y) out += bmp.substr(offset + stride * static_cast<size_t>(y), stride);
    return out;
}

}  // namespace

// ---- Decoding ---------------------------------------------------------------------------

TEST(BmpDecoder, ImageMagickFilesOfEveryKindDecodeToItsPixels) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    RegisterBuiltInCodecs();
    TempFolder folder;
    const std::string plasma = folder.File("plasma.png");
    // A width of 29 leaves padding at the end of the rows: 29 * 3 = 87 bytes are stored as 88 at
    // 24 bits, and 29 bits as 4 bytes at 1 bit. A decoder with a wrong row length would shear the
    // picture and fail the comparison.
    ASSERT_TRUE(RunCommand("convert -seed 9 -size 29x13 plasma:fractal " + plasma));
    // The alpha of column i is i/29, so it differs from column to column and a mask shifted or
    // mirrored along the row is noticed.
    const std::string alpha = plasma + " -alpha set -channel A -fx 'i/w' +channel";
    struct Case {
        const char* name;
        std::string arguments;
        // The depth of the decoded image, not of the file: 4-bit files are expected as 8 bits, and
        // files of 16 and 32 bits as 24.
        int depth;
        ChannelBits bits;
        bool hasAlpha;
        bool asV4;      // the file's 124-byte header cut to 108 bytes
    } cases[] = {
        // (Bit fields behind a 40-byte header are made by hand below: ImageMagick
        // leaves out their masks.)
        {"v3 1 bit", plasma + " -monochrome BMP3:", 1, kAll, false, false},
        {"v3 4 bit", plasma + " -colors 16 -type palette -compress none BMP3:", 8, kAll, false, false},
        {"v3 8 bit", plasma + " -colors 100 -type palette -compress none BMP3:", 8, kAll, false, false},
        {"v3 RLE8", plasma + " -colors 100 -type palette -compress RLE BMP3:", 8, kAll, false, false},
        {"v3 24 bit", plasma + " -type truecolor BMP3:", 24, kAll, false, false},
        {"core 1 bit", plasma + " -monochrome BMP2:", 1, kAll, false, false},
        {"core 4 bit", plasma + " -colors 16 -type palette BMP2:", 8, kAll, false, false},
        {"core 8 bit", plasma + " -colors 100 -type palette BMP2:", 8, kAll, false, false},
        {"core 24 bit", plasma + " -type truecolor BMP2:", 24, kAll, false, false},
        {"v4 24 bit", plasma + " -type truecolor BMP:", 24, kAll, false, true},
        {"v4 32 bit alpha", alpha + " BMP:", 24, kAll, true, true},
        {"v4 RLE8", plasma + " -colors 100 -type palette BMP:", 8, kAll, false, true},
        {"v5 8 bit", plasma + " -colors 100 -type palette -compress none BMP:", 8, kAll, false, false},
        {"v5 24 bit", plasma + " -type truecolor BMP:", 24, kAll, false, false},
        {"v5 32 bit alpha", alpha + " BMP:", 24, kAll, true, false},
        {"v5 555 bit fields", plasma + " -define bmp:subtype=RGB555 BMP:", 24, kAll, false, false},
        {"v5 565 bit fields", plasma + " -define bmp:subtype=RGB565 BMP:", 24, kAll, false, false},
    };
    for (const Case& c : cases) {
        std::string file = folder.File("made.bmp");
        // The arguments end with a format prefix such as "BMP3:", which convert expects glued to
        // the file name; a space between them would break the command.
        ASSERT_TRUE(RunCommand("convert " + c.arguments + file)) << c.name;
        // The cut file replaces the made one for both readers, so ImageMagick's pixels and the
        // decoder's come from the same bytes.
        if (c.asV4) file = FileOf(folder, AsV4(ReadFileBytes(file)), "v4.bmp");
        PortableMap expected;
        ASSERT_TRUE(DecodeWithImageMagick(file, &expected, folder)) << c.name;
        CQORImg image;
        ASSERT_EQ(LoadBytes(image, ReadFileBytes(file), qorImgFormatBmp), "") << c.name;
        EXPECT_EQ(image.GetBitsPerPixel(), c.depth) << c.name;
        EXPECT_EQ(image.GetWidth(), expected.width) << c.name;
        EXPECT_EQ(image.GetHeight(), expected.height) << c.name;
        const std::vector<BYTE> rgb = RgbPixels(image);
        ASSERT_EQ(rgb.size(), expected.pixels.size()) << c.name;
        EXPECT_EQ(rgb, Masked(expected.pixels, c.bits)) << c.name;
        if (c.hasAlpha) {
            std::vector<BYTE> expectedAlpha;
            ASSERT_TRUE(AlphaWithImageMagick(file, &expectedAlpha, folder));
            ASSERT_NE(image.GetMask(), nullptr) << c.name;
            // Building the vector from GetMaskSize() bytes makes the comparison check the size of
            // the mask as well as its values.
            EXPECT_EQ(std::vector<BYTE>(image.GetMask(), image.GetMask() + image.GetMaskSize()), expectedAlpha) << c.name;
        }
    }
}

// Runs twice over one table of cases. First the decoder is held to pixel values written out by
// hand, which needs no outside tool; then those same values are held to ImageMagick's reading, so
// that an error in the expected lists shows too. The tool's absence therefore skips only the
// second round.
TEST(BmpDecoder, HandMadeFilesDecodeToTheirPixels) {
    RegisterBuiltInCodecs();
    const std::vector<uint32_t> table16 = RandomTable(16, 1);
    const std::vector<uint32_t> table256 = RandomTable(256, 2);
    std::vector<uint32_t> table300 = RandomTable(300, 3);

    // RLE4, 7 x 2, bottom row first: a run alternating nibbles and an absolute run
    // of 4 (two bytes, no padding); then an absolute run of 5 (three bytes and a
    // pad byte) and a run of 2.
    BmpSpec rle4 = Bmp(7, 2, 4);
    rle4.compression = 2;
    rle4.table = table16;
    // Lengths are given because the codes contain zero bytes, which would end a plain literal. 03
    // 12 gives 1 2 1 and 00 04 34 56 gives 3 4 5 6, the bottom row. Then 00 05 AB CD E0 00 gives
    // 10 to 14 and 02 DE gives 13 14, the top row, which the expected list names first.
    rle4.pixels = std::string("\x03\x12\x00\x04\x34\x56\x00\x00", 8) +
                  std::string("\x00\x05\xAB\xCD\xE0\x00\x02\xDE\x00\x00\x00\x01", 12);
    // RLE8: a run longer than the row is cut at its end; the end of the bitmap
    // leaves the rows not reached 0.
    BmpSpec rle8 = Bmp(4, 3, 8);
    rle8.compression = 1;
    rle8.table = table256;
    // 09 05 asks for nine pixels in a row of four, so four 5s remain. 00 03 07 08 09 00 is three
    // literal pixels and a pad byte, leaving the fourth pixel 0. 00 01 then ends the bitmap before
    // the top row, which stays at index 0.
    rle8.pixels = std::string("\x09\x05\x00\x00\x00\x03\x07\x08\x09\x00\x00\x00\x00\x01", 14);
    // A gap between the colour table and the pixels, as the offset says.
    BmpSpec gap = Bmp(3, 1, 8);
    gap.colorsUsed = 16;
    gap.table = table16;
    // The pixels start at 14 + 40 + 64 + 20 = 138. A decoder that read straight on after the table
    // would take 0xAA as indexes, far beyond the 16 colours.
    gap.gap = std::string(20, '\xAA');
    gap.pixels = std::string("\x01\x02\x03\x00", 4);
    // A colour table announcing 300 entries: the first 256 count.
    BmpSpec big = Bmp(2, 1, 8);
    big.colorsUsed = 300;
    big.table = table300;
    big.pixels = std::string("\x00\xFF\x00\x00", 4);
    BmpSpec bigNoOffset = big;
    // Without an offset the decoder must work out the start from the announced colours. All 300
    // entries have to be stepped over although 256 are kept: the pixels lie at 14 + 40 + 1200 =
    // 1254, and stopping after 256 entries would read table bytes as pixels.
    bigNoOffset.offset = 0;
    // 16 bits without bit fields: 5-5-5, each channel's high bits repeated below it.
    BmpSpec rgb555 = Bmp(2, 1, 16);
    // The first pixel has all channel bits set and becomes white. The second has red 1, green 2,
    // blue 31: 1 becomes 1 << 3 = 8, 2 becomes 16, and 31 becomes 248 | 7 = 255. The high bits
    // repeated below are 0 for the two small values.
    rgb555.pixels = Le16(0x7FFF) + Le16((1 << 10) | (2 << 5) | 31);
    // 5-6-5 bit fields: green's high bits repeated below its six.
    BmpSpec rgb565 = Bmp(1, 1, 16);
    rgb565.compression = 3;
    rgb565.masks = {0xF800, 0x07E0, 0x001F};
    // Red 3 becomes 24, green 63 becomes 63 << 2 | 3 = 255 and blue 1 becomes 8. The two zero
    // bytes pad the single 2-byte pixel to a 4-byte row.
    rgb565.pixels = Le16((3u << 11) | (63u << 5) | 1u) + std::string(2, '\0');
    // 32 bits without bit fields: blue, green, red, alpha.
    BmpSpec bgra = Bmp(1, 2, 32);
    bgra.pixels = std::string("\x01\x02\x03\x00\x04\x05\x06\x00", 8);
    // A core header with 24 bits has no colour table.
    BmpSpec core24 = Bmp(2, 1, 24);
    core24.headerSize = 12;
    core24.pixels = std::string("\x01\x02\x03\x04\x05\x06\x00\x00", 8);
    // 52-byte headers hold the red, green and blue masks themselves (here red and
    // blue swapped), 56-byte headers the alpha mask as well.
    BmpSpec masks52 = Bmp(2, 1, 32);
    masks52.headerSize = 52;
    masks52.compression = 3;
    masks52.masks = {0x0000FF, 0x00FF00, 0xFF0000};
    // The red mask covers the lowest byte, which comes first in the file, so 01 02 03 reads as red
    // 1, green 2, blue 3. The bytes 04 and 08 lie under no mask here; in the 56-byte twin below
    // they are alpha.
    masks52.pixels = std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    BmpSpec masks52of16 = rgb565;
    // Yields the same bytes as the 5-6-5 file above except for the size field: the three masks sit
    // right behind the first 40 bytes either way. The decoder must not look for them a second time
    // after a 52-byte header.
    masks52of16.headerSize = 52;
    BmpSpec masks56 = masks52;
    masks56.headerSize = 56;
    masks56.masks.push_back(0xFF000000);
    // RLE8 deltas, 4 x 3: after one pixel, 2 right and 1 up to the last pixel of
    // the middle row; the pixels passed over keep index 0.
    BmpSpec rle8Delta = Bmp(4, 3, 8);
    rle8Delta.compression = 1;
    rle8Delta.table = table256;
    rle8Delta.pixels = std::string("\x01\x05\x00\x02\x02\x01\x01\x07\x00\x00\x04\x09\x00\x00\x00\x01", 16);
    // A delta past the last row ends the bitmap.
    BmpSpec rle8DeltaOut = rle8Delta;
    // After one pixel, 00 02 00 02 moves two rows up at column 1, where 02 07 puts two 7s in the
    // top row. The next delta asks for five more rows, so the run 01 01 behind it must leave no
    // trace.
    rle8DeltaOut.pixels = std::string("\x01\x05\x00\x02\x00\x02\x02\x07\x00\x02\x00\x05\x01\x01\x00\x01", 16);
    // A delta past the end of the row stops at it: the rest of the row is dropped.
    BmpSpec rle8DeltaRight = rle8Delta;
    // The move of 200 columns stops at column 4, so the two 7s have nowhere to go. The end-of-row
    // code then starts the middle row normally, and the four 9s land there.
    rle8DeltaRight.pixels = std::string("\x01\x05\x00\x02\xC8\x00\x02\x07\x00\x00\x04\x09\x00\x01", 14);
    // RLE4 deltas, 5 x 3: 1 right and 1 up to the last pixel of the middle row.
    BmpSpec rle4Delta = Bmp(5, 3, 4);
    rle4Delta.compression = 2;
    rle4Delta.table = table16;
    // 03 12 leaves the position at column 3, the delta moves it to column 4 of the middle row, and
    // 01 34 writes one pixel from the high nibble, 3. The run 05 56 then alternates 5 6 5 6 5 in
    // the top row.
    rle4Delta.pixels = std::string("\x03\x12\x00\x02\x01\x01\x01\x34\x00\x00\x05\x56\x00\x00\x00\x01", 16);

    // ImageMagick reads a table of more than 256 entries differently and runs (and
    // moves) past a row's end into the next row: those are not compared with it.
    struct Case {
        const char* name;
        std::string bytes;
        int depth;
        std::vector<BYTE> rgb;
        ChannelBits imageMagickBits;
    } cases[] = {
        {"RLE4", rle4.Bytes(), 8, TableRgb(table16, {10, 11, 12, 13, 14, 13, 14, 1, 2, 1, 3, 4, 5, 6}), kAll},
        {"RLE8", rle8.Bytes(), 8, TableRgb(table256, {0, 0, 0, 0, 7, 8, 9, 0, 5, 5, 5, 5}), kNotCompared},
        {"gap before the pixels", gap.Bytes(), 8, TableRgb(table16, {1, 2, 3}), kAll},
        {"300 colours", big.Bytes(), 8, TableRgb(table300, {0, 255}), kNotCompared},
        {"300 colours, no offset", bigNoOffset.Bytes(), 8, TableRgb(table300, {0, 255}), kNotCompared},
        {"16 bits 5-5-5", rgb555.Bytes(), 24, {255, 255, 255, 8, 16, 255}, kAll},
        {"16 bits 5-6-5", rgb565.Bytes(), 24, {24, 255, 8}, kAll},
        {"32 bits", bgra.Bytes(), 24, {6, 5, 4, 3, 2, 1}, kAll},
        {"core 24 bits", core24.Bytes(), 24, {3, 2, 1, 6, 5, 4}, kAll},
        {"52-byte header, 32 bits", masks52.Bytes(), 24, {1, 2, 3, 5, 6, 7}, kAll},
        {"52-byte header, 5-6-5", masks52of16.Bytes(), 24, {24, 255, 8}, kAll},
        {"56-byte header, 32 bits", masks56.Bytes(), 24, {1, 2, 3, 5, 6, 7}, kAll},
        {"RLE8 deltas", rle8Delta.Bytes(), 8, TableRgb(table256, {9, 9, 9, 9, 0, 0, 0, 7, 5, 0, 0, 0}), kAll},
        {"RLE8 delta past the last row", rle8DeltaOut.Bytes(), 8,
         TableRgb(table256, {0, 7, 7, 0, 0, 0, 0, 0, 5, 0, 0, 0}), kAll},
        {"RLE8 delta past the row end", rle8DeltaRight.Bytes(), 8,
         TableRgb(table256, {0, 0, 0, 0, 9, 9, 9, 9, 5, 0, 0, 0}), kNotCompared},
        {"RLE4 deltas", rle4Delta.Bytes(), 8, TableRgb(table16, {5, 6, 5, 6, 5, 0, 0, 0, 0, 3, 1, 2, 1, 0, 0}), kAll},
    };
    for (const Case& c : cases) {
        CQORImg image;
        ASSERT_EQ(LoadBytes(image, c.bytes, qorImgFormatBmp), "") << c.name;
        EXPECT_EQ(image.GetBitsPerPixel(), c.depth) << c.name;
        EXPECT_EQ(RgbPixels(image), c.rgb) << c.name;
    }

    // A 4-bit file gives indexes 0 to 15 under its 16 colours and 240 zeroed entries.
    CQORImg image;
    ASSERT_EQ(LoadBytes(image, rle4.Bytes(), qorImgFormatBmp), "");
    ASSERT_EQ(image.GetPalette().GetCount(), 256);
    EXPECT_EQ(image.GetLine(1)[6], 6);
    for (int i = 16; i < 256; ++i) EXPECT_EQ(GetLittleEndian32(reinterpret_cast<const BYTE*>(&image.GetPalette().GetEntries()[i])), 0u);
    // The fourth bytes of a 32-bit file without bit fields are its mask; here all 0,
    // which writers leave when they store no alpha: the mask is opaque.
    ASSERT_EQ(LoadBytes(image, bgra.Bytes(), qorImgFormatBmp), "");
    ASSERT_NE(image.GetMask(), nullptr);
    EXPECT_EQ(std::vector<BYTE>(image.GetMask(), image.GetMask() + 2), std::vector<BYTE>(2, 255));

    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    TempFolder folder;
    for (const Case& c : cases) {
        if (c.imageMagickBits == kNotCompared) continue;
        PortableMap expected;
        ASSERT_TRUE(DecodeWithImageMagick(FileOf(folder, c.bytes), &expected, folder)) << c.name;
        // Compares ImageMagick with the hand-written list, not with the decoder's output, which
        // was already held to that list above.
        EXPECT_EQ(Masked(expected.pixels, c.imageMagickBits), c.rgb) << c.name;
    }
}

// Alpha as the mask: a file without an alpha mask whose fourth bytes are 0
// everywhere stored none (its writer left the bytes 0), and its picture is opaque;
// an alpha mask in the header declares the alpha, which is kept as it is, all
// zeros included, and other alpha is kept too.
TEST(BmpDecoder, AlphaThatIsZeroEverywhereIsOpaqueUnlessTheHeaderDeclaresIt) {
    RegisterBuiltInCodecs();
    const std::string pixels = std::string("\x01\x02\x03\x00\x04\x05\x06\x00", 8);
    BmpSpec bgra = Bmp(2, 1, 32);
    bgra.pixels = pixels;
    BmpSpec someAlpha = bgra;
    // Byte 7 is the fourth byte of the second pixel. One non-zero alpha is enough to make the
    // alpha count, so the first pixel must stay at 0 and not turn opaque.
    someAlpha.pixels[7] = '\x40';
    BmpSpec noAlphaMask = bgra;
    noAlphaMask.compression = 3;
    noAlphaMask.masks = {0xFF0000, 0x00FF00, 0x0000FF};
    // Fourth bytes of 9 under three masks belong to no channel. They must not become the mask,
    // which is expected opaque at 255.
    noAlphaMask.pixels = std::string("\x01\x02\x03\x09\x04\x05\x06\x09", 8);
    BmpSpec alphaMask = noAlphaMask;
    alphaMask.headerSize = 56;
    alphaMask.masks.push_back(0xFF000000);
    alphaMask.pixels = std::string("\x01\x02\x03\x80\x04\x05\x06\xFF", 8);
    BmpSpec alphaMaskZero = alphaMask;
    // The same pixel bytes as the first file, whose mask is expected opaque. Here the header names
    // an alpha mask, so the zeros are kept: the outcome depends on the header and not on the bytes
    // alone.
    alphaMaskZero.pixels = pixels;
    BmpSpec alpha16 = Bmp(2, 1, 16);
    alpha16.headerSize = 108;
    alpha16.compression = 3;
    alpha16.masks = {0x7C00, 0x03E0, 0x001F, 0x8000};
    // Bit 15 is the alpha mask, and both 0x7FFF and 0x001F have it clear, so both pixels are
    // expected fully transparent even though their colour bits are set.
    alpha16.pixels = Le16(0x7FFF) + Le16(0x001F);

    // ImageMagick reads no alpha from a 32-bit file without bit fields: that one is
    // not compared.
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<BYTE> mask;
        bool compareWithImageMagick;
    } cases[] = {
        {"32 bits, fourth bytes all 0", bgra.Bytes(), {255, 255}, true},
        {"32 bits, fourth bytes not all 0", someAlpha.Bytes(), {0, 0x40}, false},
        {"32-bit bit fields without an alpha mask", noAlphaMask.Bytes(), {255, 255}, true},
        {"32-bit bit fields with an alpha mask", alphaMask.Bytes(), {0x80, 0xFF}, true},
        {"32-bit bit fields with an alpha mask, alpha all 0", alphaMaskZero.Bytes(), {0, 0}, true},
        {"16-bit bit fields with an alpha mask, alpha all 0", alpha16.Bytes(), {0, 0}, true},
    };
    const bool haveConvert = HaveTool("convert");
    TempFolder folder;
    for (const Case& c : cases) {
        CQORImg image;
        ASSERT_EQ(LoadBytes(image, c.bytes, qorImgFormatBmp), "") << c.name;
        ASSERT_NE(image.GetMask(), nullptr) << c.name;
        EXPECT_EQ(std::vector<BYTE>(image.GetMask(), image.GetMask() + image.GetMaskSize()), c.mask) << c.name;
        if (!haveConvert || !c.compareWithImageMagick) continue;
        // Compares colours and mask together, so alpha that leaks into a colour channel is noticed
        // as well as a wrong mask.
        const std::vector<BYTE> expected = ImageMagickRgba(FileOf(folder, c.bytes));
        EXPECT_EQ(RgbaOf(image), expected) << c.name;
    }
    if (!haveConvert) GTEST_SKIP() << "ImageMagick's convert is not installed";
}

// A bitmap stored after other bytes and loaded from its start: the pixel offset
// of its file header counts from that start.
TEST(BmpDecoder, BitmapsAtAStartOffsetFindTheirPixelsByTheirOwnOffset) {
    RegisterBuiltInCodecs();
    const std::vector<uint32_t> table16 = RandomTable(16, 7);
    BmpSpec indexed = Bmp(3, 2, 8);
    indexed.colorsUsed = 16;
    indexed.table = table16;
    indexed.gap = std::string(20, '\xAA');
    indexed.pixels = std::string("\x01\x02\x03\x00\x04\x05\x06\x00", 8);
    BmpSpec rgb = Bmp(2, 2, 24);
    rgb.gap = std::string(36, '\x55');
    rgb.pixels = std::string("\x01\x02\x03\x04\x05\x06\x00\x00\x07\x08\x09\x0A\x0B\x0C\x00\x00", 16);
    BmpSpec rle = Bmp(4, 2, 8);
    rle.compression = 1;
    rle.colorsUsed = 16;
    rle.table = table16;
    // The filling is itself a valid run-length code: 03 03 is a run of three pixels of index 3. A
    // decoder that starts too early inside the gap would get a plausible wrong picture instead of
    // an error.
    rle.gap = std::string(30, '\x03');
    rle.pixels = std::string("\x04\x03\x00\x00\x02\x05\x02\x06\x00\x01", 10);
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<BYTE> rgb;
    } cases[] = {
        {"8 bits", indexed.Bytes(), TableRgb(table16, {4, 5, 6, 1, 2, 3})},
        {"24 bits", rgb.Bytes(), {9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4}},
        {"RLE8", rle.Bytes(), TableRgb(table16, {5, 5, 6, 6, 3, 3, 3, 3})},
    };
    TempFolder folder;
    // A few leading bytes put the offset inside the gap, many put it before the
    // colour table.
    for (int lead : {7, 300}) {
        for (const Case& c : cases) {
            // For the 8-bit file the header says 138. Taken from the start of the whole file with
            // 7 bytes in front, that is byte 131 of the bitmap, inside its gap (118 to 137); with
            // 300 in front it falls among the 0x11 bytes. Only 138 + lead reaches the pixels.
            const std::string file = FileOf(folder, std::string(static_cast<size_t>(lead), '\x11') + c.bytes);
            CQORImg image;
            std::string message;
            try {
                image.LoadFromFileAt(file.c_str(), qorImgFormatBmp, lead);
            } catch (const CTextException& e) {
                // Keeping the text instead of letting the exception escape lets the remaining
                // cases run and puts the decoder's message into the failure report.
                message = e.GetText();
            }
            EXPECT_EQ(message, "") << c.name << " after " << lead;
            EXPECT_EQ(RgbPixels(image), c.rgb) << c.name << " after " << lead;
        }
    }
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    for (const Case& c : cases) {
        PortableMap expected;
        // ImageMagick gets the bitmaps without leading bytes. This confirms the expected pixel
        // lists and not the handling of the start position.
        ASSERT_TRUE(DecodeWithImageMagick(FileOf(folder, c.bytes), &expected, folder)) << c.name;
        EXPECT_EQ(expected.pixels, c.rgb) << c.name;
    }
}

// The same pictures as ImageMagick writes them, with their rows reversed by TopDown and the height
// negated. Both readers get the reversed file, over 1-bit, palette and 24-bit pictures whose width
// of 19 leaves padding in the rows.
TEST(BmpDecoder, TopDownBitmapsDecodeToTheSamePicture) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    RegisterBuiltInCodecs();
    TempFolder folder;
    const std::string plasma = folder.File("plasma.png");
    ASSERT_TRUE(RunCommand("convert -seed 2 -size 19x11 plasma:fractal " + plasma));
    for (const char* type : {"-monochrome", "-colors 16 -type palette -compress none",
                             "-colors 60 -type palette -compress none", "-type truecolor"}) {
        const std::string file = folder.File("bottom-up.bmp");
        ASSERT_TRUE(RunCommand("convert " + plasma + " " + type + " BMP3:" + file));
        const std::string topDown = TopDown(ReadFileBytes(file));
        PortableMap expected;
        ASSERT_TRUE(DecodeWithImageMagick(FileOf(folder, topDown, "top-down.bmp"), &expected, folder)) << type;
        CQORImg image;
        ASSERT_EQ(LoadBytes(image, topDown, qorImgFormatBmp), "") << type;
        // The header holds -11. The sign tells the order of the rows and must not reach the
        // image's height or its HEIGHT property.
        EXPECT_EQ(image.GetHeight(), 11);
        EXPECT_EQ(PropertyText(image, "HEIGHT"), "11");
        EXPECT_EQ(RgbPixels(image), expected.pixels) << type;
    }
}

TEST(BmpDecoder, HeadersBecomeProperties) {
    BmpSpec core = Bmp(1, 1, 24);
    // This header has no resolution and no compression field, so the expected "0ppm" and "RGB" are
    // what the decoder reports when the file says nothing.
    core.headerSize = 12;
    core.pixels = std::string(4, '\0');
    BmpSpec v3 = Bmp(1, 1, 8);
    // The bitmap format asks for 1 plane. The unusual 3 shows that CHANNELS repeats the planes
    // field and does not count colour channels, and that the decoder still loads such a file.
    v3.planes = 3;
    v3.colorsUsed = 2;
    v3.ppm = 3938;
    v3.table = {0, 0xFFFFFF};
    v3.pixels = std::string(4, '\0');
    BmpSpec v4 = Bmp(1, 1, 16);
    v4.headerSize = 108;
    v4.compression = 3;
    v4.masks = {0xF800, 0x07E0, 0x001F};
    v4.pixels = std::string(4, '\0');
    // A negative height, to check that HEIGHT reports 1 without the sign.
    BmpSpec v5 = Bmp(2, -1, 8);
    v5.headerSize = 124;
    v5.compression = 1;
    v5.colorsUsed = 1;
    v5.table = {0};
    // One run of two pixels of index 0, which fills the single row, and then the end-of-bitmap
    // code without an end of row before it.
    v5.pixels = std::string("\x02\x00\x00\x01", 4);
    // The 52- and 56-byte headers are the 40-byte one with its masks inside.
    BmpSpec masks52 = v4;
    masks52.headerSize = 52;
    BmpSpec masks56 = v4;
    masks56.headerSize = 56;
    masks56.masks.push_back(0x8000);
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::pair<const char*, const char*>> properties;
    } cases[] = {
        {"core", core.Bytes(),
         {{"TYPE", "Windows Bitmap (BMP)"}, {"SUBTYPE", ""}, {"COMPRESSION", "RGB"}, {"COLORDEPTH", "24"},
          {"DPIX", "0ppm"}}},
        {"v3", v3.Bytes(),
         {{"SUBTYPE", "v3"}, {"CHANNELS", "3"}, {"DPIX", "3938ppm"}, {"DPIY", "3938ppm"}, {"WIDTH", "1"}}},
        {"v4", v4.Bytes(), {{"SUBTYPE", "v4"}, {"COMPRESSION", "BITFIELDS"}, {"COLORDEPTH", "16"}}},
        {"v5", v5.Bytes(), {{"SUBTYPE", "v5"}, {"COMPRESSION", "RLE"}, {"HEIGHT", "1"}, {"WIDTH", "2"}}},
        {"52 bytes", masks52.Bytes(), {{"SUBTYPE", "v3"}, {"COMPRESSION", "BITFIELDS"}, {"COLORDEPTH", "16"}}},
        {"56 bytes", masks56.Bytes(), {{"SUBTYPE", "v3"}, {"COMPRESSION", "BITFIELDS"}, {"DPIY", "2835ppm"}}},
    };
    for (const Case& c : cases) {
        CQORImg image;
        ASSERT_EQ(LoadBytes(image, c.bytes, qorImgFormatBmp), "") << c.name;
        // The pairs name only the properties that matter for that header kind; others the decoder
        // sets are not looked at.
        for (auto [name, value] : c.properties) EXPECT_EQ(PropertyText(image, name), value) << c.name << " " << name;
    }
    // 3938 pixels per metre are 100 dots per inch.
    CQORImg image;
    ASSERT_EQ(LoadBytes(image, v3.Bytes(), qorImgFormatBmp), "");
    EXPECT_EQ(image.GetDpiX(), 100);
}

// Works in three stages, with the decoding done in child processes: named damage with its exact
// message, then prefixes and small changes near the start, then changes spread over headers and
// pixel data. The later stages accept a picture or a known error, so they look for crashes,
// foreign messages and excessive cost, not for particular pixels.
TEST(BmpDecoder, DamagedFilesEndInTheirErrorOrAPicture) {
    const std::vector<uint32_t> table = RandomTable(256, 4);
    BmpSpec plain = Bmp(5, 3, 8);
    plain.table = table;
    // Three rows of 5 pixels padded to 8 bytes. The whole file is 14 + 40 + 1024 + 24 = 1102
    // bytes, and the patches below count on this layout.
    plain.pixels = std::string(24, '\x07');
    const std::string good = plain.Bytes();
    // Takes the spec by value, so a change stays within its own case and plain is the same for the
    // next. The file is built after the change, which keeps sizes and offset in step with it.
    auto with = [](BmpSpec spec, auto change) {
        change(spec);
        return spec.Bytes();
    };
    // Overwrites bytes of the finished file without changing its length, for damage that BmpSpec
    // would not write consistently. The offsets used are 0 for the magic, 10 pixel offset, 14
    // header size, 18 width, 22 height and 28 bit count.
    auto patched = [&](size_t offset, const std::string& bytes) {
        std::string copy = good;
        copy.replace(offset, bytes.size(), bytes);
        return copy;
    };
    // A run of two pixels, an end of row and the end of the bitmap: six bytes that are valid codes
    // for a picture of whatever size the header announces.
    const std::string rle(std::string("\x02\x01\x00\x00\x00\x01", 6));
    struct Case {
        const char* name;
        // Run-length data can describe a large picture in few bytes, so the size decides: with the
        // same six bytes, 4000 x 4000 (16 million pixels) is a picture and 20000 x 20000 (400
        // million) ends in the end-of-data error. A height of -2^31 is listed because its positive
        // counterpart does not fit 32 signed bits.
        std::string bytes;
        // Compared exactly, so a case also fixes which check comes first. An absurd colour count,
        // for example, gives a picture when the offset is there, but runs out of data without it,
        // because the pixels are then sought behind that many entries.
        std::string message;  // "" for a picture
    } cases[] = {
        {"magic", patched(0, "MB"), "Decoder error: Bitmap decoder: This isn't a bitmap."},
        {"header size 64", patched(14, Le32(64)), "Decoder error: Bitmap decoder: BITMAPINFOHEADER has wrong size."},
        {"header size 0", patched(14, Le32(0)), "Decoder error: Bitmap decoder: BITMAPINFOHEADER has wrong size."},
        {"bit count 0", patched(28, Le16(0)), "Decoder error: Decoding bmp: Illegal bpp value."},
        {"bit count 2", patched(28, Le16(2)), "Decoder error: Decoding bmp: Illegal bpp value."},
        {"bit count 64", patched(28, Le16(64)), "Decoder error: Decoding bmp: Illegal bpp value."},
        {"width 0", patched(18, Le32(0)), "Decoder error: Invalid Size!"},
        {"width -5", patched(18, Le32(static_cast<uint32_t>(-5))), "Decoder error: Invalid Size!"},
        {"height 0", patched(22, Le32(0)), "Decoder error: Invalid Size!"},
        {"height -2^31", patched(22, Le32(0x80000000u)), kEndOfData},
        {"width 30000", patched(18, Le32(30000)), kEndOfData},
        {"30000 x 30000 at 24 bits", with(plain, [](BmpSpec& s) { s.width = s.height = 30000; s.bitCount = 24; s.table.clear(); }),
         kEndOfData},
        {"RLE8 of 20000 x 20000", with(plain, [&](BmpSpec& s) { s.width = s.height = 20000; s.compression = 1; s.pixels = rle; }),
         kEndOfData},
        {"RLE8 of 4000 x 4000", with(plain, [&](BmpSpec& s) { s.width = s.height = 4000; s.compression = 1; s.pixels = rle; }), ""},
        {"RLE delta", with(plain, [](BmpSpec& s) { s.compression = 1; s.pixels = std::string("\x00\x02\x01\x01\x00\x01", 6); }), ""},
        {"RLE4 delta", with(plain, [](BmpSpec& s) { s.bitCount = 4; s.table.resize(16); s.compression = 2; s.pixels = std::string("\x00\x02\x01\x01\x00\x01", 6); }),
         ""},
        {"RLE delta cut short", with(plain, [](BmpSpec& s) { s.compression = 1; s.pixels = std::string("\x00\x02\x01", 3); }), kEndOfData},
        {"RLE deltas as far as they go",
         with(plain, [](BmpSpec& s) { s.compression = 1; s.pixels = std::string("\x00\x02\xFF\xFF\x00\x02\xFF\xFF\x07\x07", 10); }), ""},
        {"RLE4 deltas past the last row",
         with(plain, [](BmpSpec& s) { s.bitCount = 4; s.table.resize(16); s.compression = 2; s.pixels = std::string("\x00\x02\x00\x02\x00\x02\x00\x02\x02\x11", 10); }), ""},
        {"RLE8 deltas of 20000 x 20000",
         with(plain, [&](BmpSpec& s) { s.width = s.height = 20000; s.compression = 1; s.pixels = std::string(100, '\x00').replace(0, 4, "\x00\x02\xFF\xFF"); }),
         kEndOfData},
        {"RLE4 deltas of 4000 x 4000",
         with(plain, [&](BmpSpec& s) { s.width = s.height = 4000; s.bitCount = 4; s.table.resize(16); s.compression = 2; s.pixels = std::string("\x00\x02\xFF\xFF\x00\x02\xFF\xFF\x00\x01", 10); }),
         ""},
        {"52-byte header of 30000 x 30000 at 32 bits",
         with(plain, [](BmpSpec& s) { s.headerSize = 52; s.width = s.height = 30000; s.bitCount = 32; s.compression = 3; s.masks = {0xFF, 0xFF00, 0xFF0000}; s.table.clear(); }),
         kEndOfData},
        {"56-byte header cut short", with(plain, [](BmpSpec& s) { s.headerSize = 56; }).substr(0, 14 + 50), kEndOfData},
        {"RLE runs past the row",
         with(plain, [](BmpSpec& s) { s.compression = 1; s.pixels = std::string("\xFF\x01\x00\xFF") + std::string(256, '\x02') + std::string("\0\1", 2); }), ""},
        {"RLE4 runs past the row",
         with(plain, [](BmpSpec& s) { s.bitCount = 4; s.table.resize(16); s.compression = 2; s.pixels = std::string("\xFF\x12\x00\xFF") + std::string(128, '\x34') + std::string("\0\1", 2); }), ""},
        {"RLE past the last row",
         with(plain, [](BmpSpec& s) { s.compression = 1; s.pixels = std::string(40, '\0') + "\x05\x05"; }), ""},
        {"RLE ends early", with(plain, [](BmpSpec& s) { s.compression = 1; s.pixels = std::string("\x03\x01\x00", 3); }), kEndOfData},
        {"colours used 2^32 - 1, no offset",
         with(plain, [](BmpSpec& s) { s.colorsUsed = 0xFFFFFFFF; s.offset = 0; }), kEndOfData},
        {"colours used 2^32 - 1, offset", with(plain, [](BmpSpec& s) { s.colorsUsed = 0xFFFFFFFF; }), ""},
        {"offset past the end", patched(10, Le32(100000)), ""},
        {"rows cut short", good.substr(0, good.size() - 3), kEndOfData},
        {"no pixels", good.substr(0, 14 + 40 + 1024), kEndOfData},
        {"info header cut short", good.substr(0, 30), kEndOfData},
    };
    // Each in a child process, held to the bound of a small hostile file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildDecode decode = DecodeInChild([&](CQORImg& image) {
            const std::string message = LoadBytes(image, c.bytes, qorImgFormatBmp);
            // LoadBytes hands back the error text, empty for a picture. The outcome carries that
            // text out of the child process, where the comparison below can use it.
            return Outcome{message.empty() ? kDecodesToAPicture : 0, message};
        });
        EXPECT_DECODE_CHEAP(decode);
        EXPECT_EQ(decode.outcome.text, c.message);
    }
    // Every prefix and many changed bytes decode or fail with the decoder's or the
    // data source's error (the sanitizer build checks the memory).
    const std::string rleFile =
        with(plain, [](BmpSpec& s) { s.compression = 1; s.pixels = std::string("\x03\x09\x00\x03\x01\x02\x03\x00\x00\x00\x02\x05\x06\x00\x01", 15); });
    const std::string rleDeltaFile = with(plain, [](BmpSpec& s) {
        s.compression = 1;
        s.pixels = std::string("\x02\x09\x00\x02\x01\x01\x00\x03\x01\x02\x03\x00\x00\x02\x02\x00\x00\x00\x01", 19);
    });
    const std::string rle4DeltaFile = with(plain, [](BmpSpec& s) {
        s.bitCount = 4;
        s.table.resize(16);
        s.compression = 2;
        s.pixels = std::string("\x03\x12\x00\x02\x01\x01\x00\x03\x34\x50\x00\x02\x02\x00\x02\x06\x00\x01", 18);
    });
    // The table is emptied because BmpSpec writes whatever table it has, whatever the depth. Five
    // 2-byte pixels are padded to 12 bytes, so three rows need the 36 bytes; the 32-bit file below
    // needs 3 * 20 = 60.
    const std::string masks52File = with(plain, [](BmpSpec& s) {
        s.headerSize = 52;
        s.bitCount = 16;
        s.compression = 3;
        s.masks = {0xF800, 0x07E0, 0x001F};
        s.table.clear();
        s.pixels = std::string(36, '\x5A');
    });
    const std::string masks56File = with(plain, [](BmpSpec& s) {
        s.headerSize = 56;
        s.bitCount = 32;
        s.compression = 3;
        s.masks = {0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000};
        s.table.clear();
        s.pixels = std::string(60, '\x5A');
    });
    // "" when a load of bytes ends in a picture or the decoder's error.
    auto endsWell = [](const std::string& bytes) -> std::string {
        CQORImg image;
        const std::string message = LoadBytes(image, bytes, qorImgFormatBmp);
        // rfind with position 0 tests for the prefix alone. Any other message is returned as it
        // is, so a failing batch shows what came out instead of a bare failure.
        return message.empty() || message == kEndOfData || message.rfind("Decoder error: ", 0) == 0 ? "" : message;
    };
    for (const std::string& base : {good, rleFile, rleDeltaFile, rle4DeltaFile, masks52File, masks56File}) {
        const BatchCost prefixes =
            CheckInChild(static_cast<int>(base.size()) - 1, [&](int i) { return endsWell(base.substr(0, i + 1)); });
        EXPECT_BATCH_WELL(prefixes);
        const BatchCost changed = CheckInChild(300, [&](int i) {
            const uint32_t seed = static_cast<uint32_t>(i) + 1;
            // Each copy takes its noise from its own number, so a failing index can be repeated
            // without running the ones before it.
            std::string copy = base;
            const std::vector<BYTE> noise = RandomBytes(6, seed);
            // Changes up to three bytes, all among the first 60: the headers and the few bytes
            // that follow them. The last modulo keeps the position inside a base that is shorter
            // than that.
            for (int k = 0; k < 3; ++k) copy[(noise[2 * k] * 17 + noise[2 * k + 1] + seed) % 60 % copy.size()] = static_cast<char>(noise[k] ^ seed);
            return endsWell(copy);
        });
        EXPECT_BATCH_WELL(changed);
    }
    // Changes in the headers and in the pixel data (run-length codes included): a
    // file of a few hundred bytes never takes a second, nor a picture and mask of
    // more than 100 MB, whatever its header announces.
    std::mt19937 rng(12);
    for (const std::string& base : {rleFile, rleDeltaFile, rle4DeltaFile, masks52File, masks56File}) {
        // Read from the unchanged base, since the copies may have this very field altered. It
        // marks where the positions for changes to pixel data begin.
        const size_t pixels = GetLittleEndian32(reinterpret_cast<const BYTE*>(base.data()) + 10);
        std::vector<std::string> copies;
        for (int n = 0; n < 400; ++n) {
            std::string copy = base;
            for (int changes = 1 + static_cast<int>(rng() % 4); changes > 0; --changes) {
                // Half of the changes fall in the first 70 bytes, the headers with the masks or
                // the start of the table, and half in the pixel data. An even spread would mostly
                // hit the 1024-byte colour table, where a change alters colours and nothing else.
                // The base must hold at least 70 bytes.
                const size_t at = rng() % 2 ? rng() % 70 : pixels + rng() % (base.size() - pixels);
                // About a third of the new bytes are 0xFF, which random values would seldom give.
                // It makes the largest counts and deltas in run-length codes and very large or
                // negative header fields.
                copy[at] = static_cast<char>(rng() % 3 == 0 ? 0xFF : rng());
            }
            // The copies are made before the batch starts because they draw on one shared
            // generator. Copy n then depends on the seed and not on how the child processes divide
            // the work.
            copies.push_back(std::move(copy));
        }
        const BatchCost batch = CheckInChild(400, [&](int n) { return endsWell(copies[static_cast<size_t>(n)]); });
        EXPECT_BATCH_WELL(batch);
    }
}

// ---- Encoding ---------------------------------------------------------------------------

namespace {

void FillPalette(CQORImg& image, uint32_t seed) {
    const std::vector<uint32_t> table = RandomTable(static_cast<size_t>(image.GetPalette().GetCount()), seed);
    for (size_t i = 0; i < table.size(); ++i) {
        // RGBQUAD lists blue, green, red, so the colour is taken apart from the low byte up, like
        // the tables BmpSpec writes. The number of entries comes from the palette itself, 2 or 256
        // in these tests.
        image.GetPalette().SetEntry(static_cast<int>(i), RGBQUAD{static_cast<BYTE>(table[i]), static_cast<BYTE>(table[i] >> 8),
                                                                 static_cast<BYTE>(table[i] >> 16), 0});
    }
}

// Pixels of noise in the top half and runs in the bottom half.
void MakeImage(CQORImg& image, int width, int height, int bits, uint32_t seed) {
    // ASSERT_TRUE needs a function that returns nothing, and on failure it leaves just this
    // helper: the calling test goes on with an image that was not made.
    ASSERT_TRUE(image.Create(width, height, bits));
    if (bits != 24) FillPalette(image, seed);
    const std::vector<BYTE> noise = RandomBytes(static_cast<size_t>(image.GetImageSizeInBytes()), seed + 1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < image.GetWidthBytes(); ++x) {
            // In the lower half the value changes every 9 bytes along the row: byte 20 of row 10
            // is 20 / 9 * 23 + 10 / 3 = 49. An RLE8 save thus meets long runs there and literal
            // stretches in the noise. A picture one row high has no upper half and consists of
            // runs.
            image.GetLine(y)[x] = y < height / 2 ? noise[static_cast<size_t>(y) * image.GetWidthBytes() + x]
                                                 : static_cast<BYTE>(x / 9 * 23 + y / 3);
        }
    }
}

std::string Field(const std::string& bytes, size_t offset, size_t length) { return bytes.substr(offset, length); }

}  // namespace

TEST(BmpEncoder, UncompressedFilesHaveTheLayoutReadersExpect) {
    CQORImg rgb;
    ASSERT_TRUE(rgb.Create(3, 2, 24));
    for (int i = 0; i < 9; ++i) {
        // Row 0 holds 1 to 9 and row 1 holds 11 to 19, so the expected bytes show at once which
        // row and which channel they came from.
        rgb.GetLine(0)[i] = static_cast<BYTE>(i + 1);
        rgb.GetLine(1)[i] = static_cast<BYTE>(i + 11);
    }
    rgb.SetResolution(300, 300, 1);
    std::string bytes = SaveBytes(rgb, qorImgFormatBmp);
    ASSERT_EQ(bytes.size(), 54u + 24u);
    EXPECT_EQ(Field(bytes, 0, 14), "BM" + Le32(78) + Le32(0) + Le32(54));
    // In order: header size, width, height, planes, bits, compression, image bytes, two
    // resolutions and two colour counts. Both resolutions are expected 0 although the image was
    // given 300 dots per inch.
    EXPECT_EQ(Field(bytes, 14, 40), Le32(40) + Le32(3) + Le32(2) + Le16(1) + Le16(24) + Le32(0) + Le32(24) + Le32(0) +
                                        Le32(0) + Le32(0) + Le32(0));
    // Bottom row first, blue, green, red, 3 pad bytes.
    EXPECT_EQ(Field(bytes, 54, 12), std::string("\x0D\x0C\x0B\x10\x0F\x0E\x13\x12\x11\x00\x00\x00", 12));
    EXPECT_EQ(Field(bytes, 66, 12), std::string("\x03\x02\x01\x06\x05\x04\x09\x08\x07\x00\x00\x00", 12));

    CQORImg bits;
    ASSERT_TRUE(bits.Create(10, 2, 1));
    // The 9 in the reserved byte must not reach the file: the entry is expected as 01 02 03 00
    // below.
    bits.GetPalette().SetEntry(1, RGBQUAD{1, 2, 3, 9});
    bits.GetLine(0)[0] = 0xA5;
    bits.GetLine(0)[1] = 0xC0;
    bits.SetBmpRleCompression(1);  // has no effect on 1 bit
    bytes = SaveBytes(bits, qorImgFormatBmp);
    // Two colours of 4 bytes put the pixels at 54 + 8 = 62. Ten pixels take 2 bytes, padded to 4,
    // so two rows need 8. In the second byte of a row only the top two bits are pixels, which is
    // why 0xC0 is used.
    ASSERT_EQ(bytes.size(), 62u + 8u);
    EXPECT_EQ(Field(bytes, 10, 4), Le32(62));
    EXPECT_EQ(Field(bytes, 28, 6), Le16(1) + Le32(0));
    EXPECT_EQ(Field(bytes, 46, 8), Le32(2) + Le32(2));
    EXPECT_EQ(Field(bytes, 54, 8), std::string("\x00\x00\x00\x00\x01\x02\x03\x00", 8));
    // The untouched lower row comes out first as zeros, then the upper row with its two pad bytes.
    EXPECT_EQ(Field(bytes, 62, 8), std::string("\x00\x00\x00\x00\xA5\xC0\x00\x00", 8));
}

// The cases pin down how a row is divided. 300 equal pixels become runs of 255 and 45 (0x2D),
// since a count is one byte. Three distinct pixels are coded as runs of one, while four become an
// absolute run of 3, padded to an even length, and a run of one. An absolute run cannot be shorter
// than 3, because 0, 1 and 2 after a zero byte are the end-of-row, end-of-bitmap and delta codes.
TEST(BmpEncoder, Rle8CodesRunsAndAbsoluteRunsOfEveryRow) {
    struct Case {
        const char* name;
        std::vector<BYTE> row;
        std::string codes;  // of the row, with its end-of-line code
    } cases[] = {
        {"300 equal pixels", std::vector<BYTE>(300, 4), std::string("\xFF\x04\x2D\x04\x00\x00", 6)},
        {"three distinct", {1, 2, 3}, std::string("\x01\x01\x01\x02\x01\x03\x00\x00", 8)},
        {"four distinct", {1, 2, 3, 4}, std::string("\x00\x03\x01\x02\x03\x00\x01\x04\x00\x00", 10)},
        {"one pixel", {9}, std::string("\x01\x09\x00\x00", 4)},
        {"pairs", {5, 5, 6, 6}, std::string("\x02\x05\x02\x06\x00\x00", 6)},
    };
    for (const Case& c : cases) {
        CQORImg image;
        ASSERT_TRUE(image.Create(static_cast<int>(c.row.size()), 1, 8));
        std::copy(c.row.begin(), c.row.end(), image.GetLine(0));
        image.SetBmpRleCompression(1);
        const std::string bytes = SaveBytes(image, qorImgFormatBmp);
        const size_t pixels = 54 + 1024;
        // The image-bytes field counts the codes of the row and the two bytes that end the bitmap.
        // For "one pixel" that is 4 + 2 = 6.
        EXPECT_EQ(Field(bytes, 30, 8), Le32(1) + Le32(static_cast<uint32_t>(c.codes.size() + 2))) << c.name;
        EXPECT_EQ(Field(bytes, 2, 4), Le32(static_cast<uint32_t>(bytes.size()))) << c.name;
        EXPECT_EQ(bytes.substr(pixels), c.codes + std::string("\x00\x01", 2)) << c.name;
    }

    // Alternating values: absolute runs of at most 254 pixels, padded to even counts.
    CQORImg image;
    ASSERT_TRUE(image.Create(600, 1, 8));
    for (int x = 0; x < 600; ++x) image.GetLine(0)[x] = static_cast<BYTE>(x & 1);
    image.SetBmpRleCompression(1);
    const std::string bytes = SaveBytes(image, qorImgFormatBmp);
    size_t at = 54 + 1024;
    int pixels = 0;
    // Walks over the absolute runs by their own lengths. A second byte below 3 is an escape code,
    // so the loop stops at the end of the row at the latest, and earlier if the encoder finishes
    // with ordinary runs.
    while (bytes[at] == 0 && static_cast<BYTE>(bytes[at + 1]) >= 3) {
        const int k = static_cast<BYTE>(bytes[at + 1]);
        EXPECT_LE(k, 254);
        // Two bytes for the code, then the pixels and a pad byte after an odd count. Forgetting
        // the pad would make the next byte pair be read one byte off.
        at += 2 + static_cast<size_t>(k + (k & 1));
        pixels += k;
    }
    // Up to three pixels may be left over for ordinary runs at the end of the row, as in the "four
    // distinct" case, where the last pixel stands alone. The reload below covers those.
    EXPECT_GE(pixels, 597);
    CQORImg loaded;
    ASSERT_EQ(LoadBytes(loaded, bytes, qorImgFormatBmp), "");
    EXPECT_EQ(RgbPixels(loaded), RgbPixels(image));
}

// Saves pictures of each depth and reads them back with the decoder, then with the outside tools
// that are installed. The outside readers matter because an encoder and a decoder that share the
// same mistake would agree with each other.
TEST(BmpEncoder, SavedFilesDecodeToTheSamePixels) {
    const bool haveConvert = HaveTool("convert");
    const bool haveNetpbm = HaveTool("bmptopnm");
    TempFolder folder;
    struct Case {
        int bits;
        int rle;
    } cases[] = {{1, 0}, {8, 0}, {24, 0}, {8, 1}};
    for (const Case& c : cases) {
        // 1 x 1 is the smallest picture. A width of 33 needs padding at every depth used: 5 bytes
        // to 8, 33 to 36 and 99 to 100. A row of 300 noisy pixels is longer than one absolute run
        // can be.
        for (auto [width, height] : {std::pair{1, 1}, std::pair{33, 17}, std::pair{300, 40}}) {
            CQORImg image;
            MakeImage(image, width, height, c.bits, static_cast<uint32_t>(width * c.bits));
            image.SetBmpRleCompression(c.rle);
            const std::string name = std::to_string(c.bits) + (c.rle ? " bit RLE " : " bit ") + std::to_string(width);
            const std::string bytes = SaveBytes(image, qorImgFormatBmp);
            CQORImg loaded;
            ASSERT_EQ(LoadBytes(loaded, bytes, qorImgFormatBmp), "") << name;
            EXPECT_EQ(RgbPixels(loaded), RgbPixels(image)) << name;
            const std::string file = FileOf(folder, bytes);
            PortableMap decoded;
            if (haveConvert) {
                ASSERT_TRUE(DecodeWithImageMagick(file, &decoded, folder)) << name;
                EXPECT_EQ(decoded.pixels, RgbPixels(image)) << name;
            }
            if (haveNetpbm) {
                ASSERT_TRUE(DecodeWithBmptopnm(file, &decoded, folder)) << name;
                EXPECT_EQ(decoded.pixels, RgbPixels(image)) << name;
            }
        }
    }
    // A 1-bit image with 256 palette entries (as the GIF decoder makes them) still
    // gets the 2-entry table its depth allows.
    CQORImg oneBit;
    MakeImage(oneBit, 12, 3, 1, 5);
    ASSERT_TRUE(oneBit.GetPalette().SetCount(256));
    FillPalette(oneBit, 6);
    const std::string bytes = SaveBytes(oneBit, qorImgFormatBmp);
    EXPECT_EQ(Field(bytes, 46, 4), Le32(2));
    if (haveNetpbm) {
        PortableMap decoded;
        ASSERT_TRUE(DecodeWithBmptopnm(FileOf(folder, bytes), &decoded, folder));
        EXPECT_EQ(decoded.pixels, RgbPixels(oneBit));
    }
    // Skips at the end, so the checks with the project's own decoder, and with whichever tool is
    // there, have already run.
    if (!haveConvert || !haveNetpbm) GTEST_SKIP() << "ImageMagick or netpbm is not installed";
}

TEST(BmpEncoder, RefusalsAndFailedWritesRaiseTheirCodes) {
    CQORImg deep16, deep32, noPalette, rlePalette, good, goodRle;
    ASSERT_TRUE(deep16.Create(2, 2, 16));
    ASSERT_TRUE(deep32.Create(2, 2, 32));
    ASSERT_TRUE(noPalette.Create(2, 2, 8));
    // The palette is emptied after Create, which gives an 8-bit image the palette it normally has.
    // The plain and the run-length path refuse this with different codes, 17 and 19.
    ASSERT_TRUE(noPalette.GetPalette().SetCount(0));
    ASSERT_TRUE(rlePalette.Create(2, 2, 8));
    ASSERT_TRUE(rlePalette.GetPalette().SetCount(0));
    rlePalette.SetBmpRleCompression(1);
    MakeImage(good, 20, 10, 8, 1);
    MakeImage(goodRle, 20, 10, 8, 1);
    goodRle.SetBmpRleCompression(1);
    CQORImg empty;

    // Capacity of the memory target (it never uses its last byte); 0: a growable buffer.
    struct Case {
        const char* name;
        CQORImg* image;
        // The capacities end the file in successive parts: 10 is inside the 14-byte file header,
        // 40 inside the info header, 100 inside the colour table, and 54 + 1024 + 100 inside the
        // rows. 54 + 1024 + 200 is the exact file size of the 20 x 10 picture, which still fails
        // because the last byte of the target stays unused.
        int capacity;
        int code;
        const char* message;
    } cases[] = {
        {"16 bits", &deep16, 0, 2, "Encoder error: Encoding BMP: Illegal bpp value."},
        {"32 bits", &deep32, 0, 2, "Encoder error: Encoding BMP: Illegal bpp value."},
        {"no pixels", &empty, 0, 2, "Encoder error: Encoding BMP: Illegal bpp value."},
        {"no palette", &noPalette, 0, 17, "Encoder error: No Palette available!"},
        {"no palette, RLE8", &rlePalette, 0, 19, "Encoder error: Invalid parameter!"},
        {"file header", &good, 10, 20, "Encoder error: Can't write BMP FileHeader!"},
        {"info header", &good, 40, 20, "Encoder error: Can't write BMP InfoHeader!"},
        {"colour table", &good, 100, 21, "Encoder error: Error writing to memory!"},
        {"rows", &good, 54 + 1024 + 100, 21, "Encoder error: Error writing to memory!"},
        {"last pad bytes", &good, 54 + 1024 + 200, 21, "Encoder error: Error writing to memory!"},
        {"RLE8 codes", &goodRle, 54 + 1024 + 10, 21, "Encoder error: Error writing to memory!"},
    };
    for (const Case& c : cases) {
        // No case expects these starting values, so an Encode that returns without an exception
        // fails on both code and message.
        int code = -1;
        std::string message = "(no exception)";
        int written = -1;
        // Declared before target so that it is destroyed after it: the target writes into this
        // memory. It is empty for the growable buffer, which brings its own.
        std::vector<char> block(static_cast<size_t>(c.capacity));
        CDataSource target;
        if (c.capacity > 0) {
            target.OpenMemoryForWrite(block.data(), c.capacity);
        } else {
            target.OpenGrowableBuffer();
        }
        try {
            CBMPEncoder encoder;
            encoder.Encode(c.image, target, &written);
        } catch (const CTextException& e) {
            code = e.GetCode();
            message = e.GetText();
        }
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(message, c.message) << c.name;
        // Still the starting value: after a failure the encoder must not report a number of
        // written bytes, even when part of the file went out.
        EXPECT_EQ(written, -1) << c.name;
    }
}

// ---- Packed DIBs as files ---------------------------------------------------------------

namespace {

// A packed DIB in global memory: header bytes (its own size field first), colour
// table and pixels.
Platform::HGLOBAL MakeDib(const std::string& bytes, size_t extra = 0) {
    // GHND asks for a movable block filled with zeros, so its memory is reachable only between
    // lock and unlock, and extra bytes behind the DIB read as 0. The caller frees the block.
    Platform::HGLOBAL block = Platform::GlobalAlloc(Platform::GHND, bytes.size() + extra);
    memcpy(Platform::GlobalLock(block), bytes.data(), bytes.size());
    Platform::GlobalUnlock(block);
    return block;
}

// A 40-byte DIB of a bmp file made by BmpSpec (the file header dropped).
std::string DibOf(const BmpSpec& spec) { return spec.Bytes().substr(14); }

}  // namespace

// Sends one small picture through the writer in five forms: bottom-up, top-down, and behind three
// other headers. The pixels are the last 12 bytes in each, and every written file must load as the
// same picture as the reference.
TEST(PackedDibFile, WritesTheDibWithCompletedSizes) {
    RegisterBuiltInCodecs();
    TempFolder folder;
    const std::vector<uint32_t> table = RandomTable(2, 3);
    // 1 bit, 10 x 3, image-bytes and colours-used fields left 0.
    BmpSpec spec = Bmp(10, 3, 1);
    spec.table = table;
    spec.pixels = std::string("\xA5\xC0\x00\x00\x5A\x40\x00\x00\xFF\xC0\x00\x00", 12);
    std::string dib = DibOf(spec);
    // Offsets in a DIB count without the 14-byte file header: 20 is the image-bytes field and 32
    // the colours-used field. Zero is legitimate in both for an uncompressed picture, so a writer
    // has to derive the sizes from width, height and depth: 3 rows of 4 bytes and 2 colours.
    dib.replace(20, 4, Le32(0));
    dib.replace(32, 4, Le32(0));
    // The same picture stored top-down with a negative height.
    BmpSpec flipped = spec;
    flipped.height = -3;
    // The three rows in reverse order, which together with the negative height describes the same
    // picture.
    flipped.pixels = std::string("\xFF\xC0\x00\x00\x5A\x40\x00\x00\xA5\xC0\x00\x00", 12);
    std::string topDownDib = DibOf(flipped);
    topDownDib.replace(20, 4, Le32(0));
    // The same picture behind a 124-byte, a 56-byte and a core header.
    BmpSpec v5 = spec;
    v5.headerSize = 124;
    BmpSpec masks56 = spec;
    masks56.headerSize = 56;
    BmpSpec core = spec;
    core.headerSize = 12;

    CQORImg reference;
    ASSERT_EQ(LoadBytes(reference, spec.Bytes(), qorImgFormatBmp), "");
    for (const std::string& bytes : {dib, topDownDib, DibOf(v5), DibOf(masks56), DibOf(core)}) {
        Platform::HGLOBAL block = MakeDib(bytes);
        const std::string file = folder.File("clip.bmp");
        ASSERT_EQ(WriteDibToBmpFile(file.c_str(), block), 1);
        // Freed here because the writer leaves the block with its caller.
        Platform::GlobalFree(block);
        const std::string written = ReadFileBytes(file);
        EXPECT_EQ(written.size(), 14 + bytes.size());
        // The pixel offset is the file size less the 12 pixel bytes. For the core header, with
        // 3-byte colours, that is 14 + 12 + 6 = 32 in a file of 44 bytes.
        EXPECT_EQ(Field(written, 0, 14), "BM" + Le32(static_cast<uint32_t>(written.size())) + Le32(0) +
                                             Le32(static_cast<uint32_t>(written.size() - 12)));
        if (bytes.size() > 40 + 20 && GetLittleEndian32(reinterpret_cast<const BYTE*>(bytes.data())) != 12) {
            EXPECT_EQ(Field(written, 14 + 20, 4), Le32(12));
            EXPECT_EQ(Field(written, 14 + 32, 4), Le32(2));
        }
        CQORImg loaded;
        ASSERT_EQ(LoadBytes(loaded, written, qorImgFormatBmp), "");
        EXPECT_EQ(RgbPixels(loaded), RgbPixels(reference));
        if (HaveTool("convert")) {
            PortableMap decoded;
            ASSERT_TRUE(DecodeWithImageMagick(file, &decoded, folder));
            EXPECT_EQ(decoded.pixels, RgbPixels(reference));
        }
    }
}

// The damaged DIBs must be refused before the target file is opened for writing: the old contents
// are checked after each attempt, so a writer that emptied the file first and then gave up would
// fail.
TEST(PackedDibFile, RefusesDibsThatDoNotFitTheirBlock) {
    TempFolder folder;
    const std::string file = folder.File("kept.bmp");
    WriteFileBytes(file, "old");
    // A DIB of 40 + 8 + 8 = 56 bytes that is valid as it stands. The cases replace fields in
    // copies of it: 0 header size, 8 height, 20 image bytes, 32 colours used.
    BmpSpec spec = Bmp(4, 2, 8);
    spec.colorsUsed = 2;
    spec.table = {0, 0xFFFFFF};
    spec.pixels = std::string(8, '\x01');
    const std::string dib = DibOf(spec);
    struct Case {
        const char* name;
        // For the height case the image-bytes field is cleared too, so the size has to come from
        // the height: 100 rows of 4 bytes against the 8 bytes present. Three bytes are too few
        // even for the size field at the start of the header.
        std::string bytes;
    } cases[] = {
        {"image bytes beyond the block", std::string(dib).replace(20, 4, Le32(1000))},
        {"colours beyond the block", std::string(dib).replace(32, 4, Le32(100000))},
        {"height beyond the block", std::string(dib).replace(20, 4, Le32(0)).replace(8, 4, Le32(100))},
        {"header size 64", std::string(dib).replace(0, 4, Le32(64))},
        {"header cut short", dib.substr(0, 30)},
        {"three bytes", dib.substr(0, 3)},
    };
    for (const Case& c : cases) {
        Platform::HGLOBAL block = MakeDib(c.bytes);
        EXPECT_EQ(WriteDibToBmpFile(file.c_str(), block), 0) << c.name;
        Platform::GlobalFree(block);
        EXPECT_EQ(ReadFileBytes(file), "old") << c.name;
    }
    EXPECT_EQ(WriteDibToBmpFile(file.c_str(), nullptr), 0);
    Platform::HGLOBAL block = MakeDib(dib);
    // The unchanged DIB, so the 0 can come from nothing but the folder that does not exist.
    EXPECT_EQ(WriteDibToBmpFile(folder.File("no/such/folder.bmp").c_str(), block), 0);
    Platform::GlobalFree(block);
}
