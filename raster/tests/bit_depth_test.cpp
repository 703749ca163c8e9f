/*
 * Checks CImgUtil's conversions between 1, 8, 24 and 32 bits per pixel, on small pictures whose
 * results are worked out by hand and, in one test, against ImageMagick. Some conversions allocate
 * their result and hand out a buffer, at times with a palette; the tests collect these in a
 * Handed, which frees them at the end of its scope. Others write into memory the caller provides.
 * A closing table of bad calls expects the return value 0, a fixed error text and nothing handed
 * out.
 */
#include <cstring>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "platform/global_memory.h"
#include "raster/img_util.h"
#include "raster/tests/raster_test_support.h"

using namespace QOR;
using namespace QOR::RasterTest;

namespace {

std::string Text(const CImgUtil& util) { return util.GetErrorText().GetText(); }

// Frees what a conversion handed out.
struct Handed {
    // Null until a conversion succeeds, so after a refused call the destructor has nothing to free
    // and the test can see that nothing was handed out.
    BYTE* buffer = nullptr;
    RGBQUAD* palette = nullptr;
    // No conversion can report -1 entries, so a count that was left unset fails the comparison.
    int count = -1;
    ~Handed() {
        // The two blocks come from different allocators: the buffer must go back through
        // GlobalFree and the palette through delete[]. Swapping them would corrupt the heap.
        if (buffer != nullptr) Platform::GlobalFree(buffer);
        delete[] palette;
    }
};

// Expects the entry's red, green and blue.
void ExpectEntry(const RGBQUAD& entry, int red, int green, int blue) {
    // Compared by field name because RGBQUAD lies in memory as blue, green, red, reserved, which
    // is the reverse of the order of the arguments here.
    EXPECT_EQ(entry.rgbRed, red);
    EXPECT_EQ(entry.rgbGreen, green);
    EXPECT_EQ(entry.rgbBlue, blue);
}

TEST(Convert1To8, OneEntryPaletteGivesBlackAndWhite) {
    // 9 x 2: the ninth pixel comes from bit 7 of each row's second byte.
    const BYTE source[4] = {0xA5, 0x80, 0x0F, 0x00};
    const RGBQUAD one[1] = {{10, 20, 30, 0}};
    CImgUtil util;
    Handed out;
    // A single entry cannot colour two bit values, so 10, 20, 30 is dropped and black and white
    // take its place.
    ASSERT_EQ(util.Convert1To8(source, &out.buffer, 1, one, 9, 2, &out.palette), 1);
    // Row 0 is 0xA5 = 10100101 followed by the top bit of 0x80, row 1 is 0x0F = 00001111 followed
    // by the top bit of 0x00. The other seven bits of each second byte are padding.
    const BYTE expected[18] = {1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0};
    EXPECT_EQ(0, memcmp(out.buffer, expected, 18));
    // 9 x 2 = 18 bytes: rows of the 8-bit result follow each other without padding.
    EXPECT_EQ(Platform::GlobalSize(out.buffer), 18u);
    const RGBQUAD black = {0, 0, 0, 0}, white = {255, 255, 255, 0};
    EXPECT_EQ(0, memcmp(&out.palette[0], &black, 4));
    EXPECT_EQ(0, memcmp(&out.palette[1], &white, 4));
    // The palette handed out has room for 256 entries even though the picture uses two, so a
    // caller may index it with any byte.
    for (int i = 2; i < 256; ++i) EXPECT_EQ(out.palette[i].rgbRed, 0);
}

// The first pixel is the highest bit: 0x40 = 01000000 gives index 0, then index 1. The 99 in the
// reserved bytes must come out as 0, which is why whole entries of four bytes are compared.
TEST(Convert1To8, TwoEntriesAreCopiedWithoutTheReservedByte) {
    const BYTE source[1] = {0x40};
    const RGBQUAD two[2] = {{1, 2, 3, 99}, {4, 5, 6, 99}};
    CImgUtil util;
    Handed out;
    ASSERT_EQ(util.Convert1To8(source, &out.buffer, 2, two, 2, 1, &out.palette), 1);
    const RGBQUAD e0 = {1, 2, 3, 0}, e1 = {4, 5, 6, 0};
    EXPECT_EQ(0, memcmp(&out.palette[0], &e0, 4));
    EXPECT_EQ(0, memcmp(&out.palette[1], &e1, 4));
    EXPECT_EQ(out.buffer[0], 0);
    EXPECT_EQ(out.buffer[1], 1);
}

TEST(Convert1To24, UsesThePaletteColoursAsRedGreenBlue) {
    const BYTE source[2] = {0x80, 0x00};  // 9 x 1: 1 then eight 0
    const RGBQUAD two[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    CImgUtil util;
    Handed out;
    ASSERT_EQ(util.Convert1To24(&out.buffer, source, 2, two, 9, 1), 1);
    // The initialiser {4, 5, 6} sets blue 4, green 5 and red 6, so a pixel written as red, green,
    // blue reads 6, 5, 4.
    EXPECT_EQ(out.buffer[0], 6);  // red of entry 1
    EXPECT_EQ(out.buffer[1], 5);
    EXPECT_EQ(out.buffer[2], 4);
    // The ninth pixel starts at byte 8 * 3 = 24 and takes its bit from the second source byte.
    EXPECT_EQ(out.buffer[24], 3);  // ninth pixel: entry 0
    Handed bw;
    // Without a palette a set bit becomes white and a clear bit black. Byte 3 is the red of the
    // second pixel. A second Handed is used because the first still owns its buffer.
    ASSERT_EQ(util.Convert1To24(&bw.buffer, source, 0, nullptr, 9, 1), 1);
    EXPECT_EQ(bw.buffer[0], 255);
    EXPECT_EQ(bw.buffer[3], 0);
}

// An 8-bit BMP with a full palette, rows bottom-up padded to four bytes.
void WriteBmp8(const std::string& path, int width, int height, const std::vector<BYTE>& indexes,
               const RGBQUAD* palette) {
    // Rounds up to a multiple of four: a width of 37 gives (37 + 3) & ~3 = 40, so three padding
    // bytes end each row.
    const int stride = (width + 3) & ~3;
    // The file header, the info header and 256 palette entries of four bytes come before the
    // pixels, 1078 bytes in all.
    const uint32_t offset = 14 + 40 + 1024;
    const uint32_t fileSize = offset + static_cast<uint32_t>(stride * height);
    std::vector<BYTE> file(fileSize, 0);
    // BMP numbers are little-endian whatever the host is, so they are stored byte by byte: 1078 =
    // 0x0436 is written as 36 04.
    auto put16 = [&](size_t at, uint32_t v) {
        file[at] = v & 0xFF;
        file[at + 1] = (v >> 8) & 0xFF;
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, fileSize);
    put32(10, offset);
    put32(14, 40);
    // A positive height in the next field marks the rows as bottom-up. Fields that are not set
    // here, the compression among them, keep the 0 the vector was filled with, which means
    // uncompressed.
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    put16(26, 1);
    put16(28, 8);
    put32(46, 256);
    // RGBQUAD has the same byte order as a BMP palette entry, so the table can be copied whole.
    memcpy(&file[54], palette, 1024);
    // The top row goes last: with 23 rows of 40 bytes, row 0 lands at 1078 + 22 * 40 = 1958.
    for (int y = 0; y < height; ++y)
        memcpy(&file[offset + static_cast<size_t>(height - 1 - y) * stride], &indexes[y * width],
               static_cast<size_t>(width));
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before another program opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(fileSize));
}

TEST(Convert8To24, EqualsImageMagick) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    // An odd width makes the padded rows of the file differ from the tight rows that Convert8To24
    // reads, so a mix-up of the two strides would show.
    const int width = 37, height = 23;
    std::vector<BYTE> indexes = RandomBytes(width * height, 21);
    std::vector<BYTE> paletteBytes = RandomBytes(1024, 22);
    RGBQUAD palette[256];
    memcpy(palette, paletteBytes.data(), 1024);
    for (RGBQUAD& e : palette) e.rgbReserved = 0;
    TempFolder folder;
    WriteBmp8(folder.File("in.bmp"), width, height, indexes, palette);
    ASSERT_TRUE(RunCommand("convert " + folder.File("in.bmp") + " -depth 8 ppm:" + folder.File("out.ppm")));
    PortableMap expected;
    ASSERT_TRUE(ReadPortableMap(folder.File("out.ppm"), &expected));
    // Kind 6 is the binary PPM, three bytes per pixel in the order red, green, blue, the layout
    // Convert8To24 is expected to write.
    ASSERT_EQ(expected.kind, '6');

    CImgUtil util;
    Handed out;
    ASSERT_EQ(util.Convert8To24(indexes.data(), &out.buffer, width, height, 256, palette), 1);
    EXPECT_EQ(0, memcmp(out.buffer, expected.pixels.data(), expected.pixels.size()));
}

TEST(PaletteToRgb24, IndexesAtOrBeyondTheCountGiveBlack) {
    // A palette of exactly three entries: indexes 3 and up must not be read.
    RGBQUAD* palette = new RGBQUAD[3]{{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
    const BYTE source[5] = {2, 3, 0, 255, 1};
    BYTE out[15];
    // Filled with a value that is not expected anywhere, so black has to be written and cannot
    // merely be left over.
    memset(out, 0xEE, sizeof(out));
    CImgUtil util;
    ASSERT_EQ(util.PaletteToRgb24(source, out, 5, 1, 3, palette), 1);
    // Index 2 is the entry {7, 8, 9}, written red first as 9, 8, 7. Indexes 3 and 255 lie past the
    // three entries and become 0, 0, 0.
    const BYTE expected[15] = {9, 8, 7, 0, 0, 0, 3, 2, 1, 0, 0, 0, 6, 5, 4};
    EXPECT_EQ(0, memcmp(out, expected, 15));
    // A negative count reads nothing.
    ASSERT_EQ(util.PaletteToRgb24(source, out, 5, 1, -4, palette), 1);
    // The buffer still held the colours of the first call, so the zeros show that the second call
    // wrote each pixel.
    EXPECT_EQ(std::vector<BYTE>(out, out + 15), std::vector<BYTE>(15, 0));
    delete[] palette;
}

TEST(Convert24To1, OneColourKeepsItsColourAndBlack) {
    std::vector<BYTE> white(5 * 3 * 3, 255);
    CImgUtil util;
    Handed out;
    ASSERT_EQ(util.Convert24To1(white.data(), &out.buffer, 5, 3, &out.count, &out.palette, 0), 1);
    EXPECT_EQ(out.count, 2);
    ExpectEntry(out.palette[0], 255, 255, 255);
    ExpectEntry(out.palette[1], 0, 0, 0);
    // Five pixels fit in one byte and rows are padded to whole bytes only, hence 3 bytes for 3
    // rows.
    EXPECT_EQ(Platform::GlobalSize(out.buffer), 3u);
    // White is entry 0, so its bits are clear, just like the three padding bits of each row.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out.buffer[i], 0);
}

TEST(Convert24To1, BlackAndWhiteStayExact) {
    // 10 x 1: five black then five white pixels.
    std::vector<BYTE> source(30, 0);
    std::fill(source.begin() + 15, source.end(), 255);
    // Each pixel already equals one of the two entries, so both dither values must give the same
    // bits.
    for (int dither : {0, 2}) {
        CImgUtil util;
        Handed out;
        ASSERT_EQ(util.Convert24To1(source.data(), &out.buffer, 10, 1, &out.count, &out.palette,
                                    dither),
                  1);
        EXPECT_EQ(out.count, 2);
        ExpectEntry(out.palette[0], 0, 0, 0);
        ExpectEntry(out.palette[1], 255, 255, 255);
        EXPECT_EQ(out.buffer[0], 0x07);  // pixels 5..7 set
        EXPECT_EQ(out.buffer[1], 0xC0);  // pixels 8 and 9, padding bits clear
    }
}

TEST(Convert24To8, EntryCountsOfTheTwoQuantisers) {
    std::vector<BYTE> source = RandomBytes(16 * 16 * 3, 5);
    CImgUtil util;
    Handed twoPass, onePass;
    // The last argument chooses the quantiser: with 1 these 256 random pixels give 256 entries,
    // with 0 they give 252. Callers must therefore use the returned count and not assume 256.
    ASSERT_EQ(util.Convert24To8(source.data(), &twoPass.buffer, 16, 16, &twoPass.count,
                                &twoPass.palette, 0, 1),
              1);
    EXPECT_EQ(twoPass.count, 256);
    ASSERT_EQ(util.Convert24To8(source.data(), &onePass.buffer, 16, 16, &onePass.count,
                                &onePass.palette, 0, 0),
              1);
    EXPECT_EQ(onePass.count, 252);
    EXPECT_EQ(Platform::GlobalSize(onePass.buffer), 256u);
}

TEST(Convert8To1, GoesThroughThePalette) {
    const RGBQUAD palette[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    const BYTE source[4] = {1, 0, 0, 1};
    CImgUtil util;
    Handed out;
    ASSERT_EQ(util.Convert8To1(source, &out.buffer, 2, palette, 4, 1, &out.count, &out.palette, 0),
              1);
    EXPECT_EQ(out.count, 2);
    // The colours in the order they first appear: white, then black.
    EXPECT_EQ(out.palette[0].rgbRed, 255);
    EXPECT_EQ(out.palette[1].rgbRed, 0);
    // Pixels white, black, black, white become entries 0, 1, 1, 0, and with four clear padding
    // bits that is 01100000 = 0x60.
    EXPECT_EQ(out.buffer[0], 0x60);
}

TEST(Pack8To1, NonZeroBytesBecomeSetBits) {
    const BYTE source[20] = {0, 7, 0, 0, 0, 0, 0, 1, 255, 0,  //
                             1, 1, 1, 1, 1, 1, 1, 1, 0, 1};
    CImgUtil util;
    Handed out;
    ASSERT_EQ(util.Pack8To1(source, &out.buffer, 10, 2, nullptr), 1);
    // Rows are ten pixels, so each takes two bytes. Row 0 gives 01000001 and 10, row 1 gives
    // 11111111 and 01, the pairs padded with zeros. The values 7 and 255 set a bit just as 1 does.
    const BYTE expected[4] = {0x41, 0x80, 0xFF, 0x40};
    EXPECT_EQ(0, memcmp(out.buffer, expected, 4));
}

TEST(Convert24To32, AlphaMaskAndBack) {
    const BYTE rgb[6] = {1, 2, 3, 4, 5, 6};
    const BYTE mask[2] = {77, 88};
    BYTE rgba[8];
    CImgUtil util;
    ASSERT_EQ(util.Convert24To32(rgb, 2, 1, 0, rgba), 1);
    const BYTE noAlpha[8] = {1, 2, 3, 0, 4, 5, 6, 0};
    EXPECT_EQ(0, memcmp(rgba, noAlpha, 8));
    // Writes over the result of the call before, so 77 and 88 must replace the zeros in the fourth
    // bytes.
    ASSERT_EQ(util.Convert24To32WithMask(rgb, mask, 2, 1, rgba), 1);
    const BYTE masked[8] = {1, 2, 3, 77, 4, 5, 6, 88};
    EXPECT_EQ(0, memcmp(rgba, masked, 8));
    BYTE back[6] = {};
    ASSERT_EQ(util.Convert32To24(rgba, 2, 1, back), 1);
    EXPECT_EQ(0, memcmp(back, rgb, 6));
}

TEST(ConversionArguments, RefusedWithNothingHandedOut) {
    BYTE guard[8] = {};
    const RGBQUAD palette[2] = {};
    // Lambdas without captures convert to plain function pointers, which is why each call receives
    // its util, buffer, palette and Handed as arguments.
    struct Case {
        const char* name;
        int (*call)(CImgUtil&, BYTE*, const RGBQUAD*, Handed&);
        const char* text;
    };
    // The text depends on which side is too large. For 8 to 24 bits, 40000 x 40000 is a source of
    // 1.6e9 bytes, below 2^31, but a result of 4.8e9, so memory is the complaint; at 70000 x 70000
    // the source alone is 4.9e9 bytes and the arguments are refused. A stride of 5 fails because
    // two pixels need 6 bytes.
    const Case cases[] = {
        {"1to8 null source", [](CImgUtil& u, BYTE*, const RGBQUAD* p, Handed& h) { return u.Convert1To8(nullptr, &h.buffer, 2, p, 1, 1, &h.palette); }, "Invalid Parameter!"},
        {"1to8 null palette", [](CImgUtil& u, BYTE* g, const RGBQUAD*, Handed& h) { return u.Convert1To8(g, &h.buffer, 2, nullptr, 1, 1, &h.palette); }, "Invalid Parameter!"},
        {"1to8 zero height", [](CImgUtil& u, BYTE* g, const RGBQUAD* p, Handed& h) { return u.Convert1To8(g, &h.buffer, 2, p, 1, 0, &h.palette); }, "Invalid Parameter!"},
        {"1to8 huge", [](CImgUtil& u, BYTE* g, const RGBQUAD* p, Handed& h) { return u.Convert1To8(g, &h.buffer, 2, p, 60000, 60000, &h.palette); }, "Out of memory!"},
        {"1to24 negative", [](CImgUtil& u, BYTE* g, const RGBQUAD* p, Handed& h) { return u.Convert1To24(&h.buffer, g, 2, p, -8, 1); }, "Invalid Parameter!"},
        {"8to24 null palette", [](CImgUtil& u, BYTE* g, const RGBQUAD*, Handed& h) { return u.Convert8To24(g, &h.buffer, 1, 1, 2, nullptr); }, "Invalid Parameter!"},
        {"8to24 huge", [](CImgUtil& u, BYTE* g, const RGBQUAD* p, Handed& h) { return u.Convert8To24(g, &h.buffer, 40000, 40000, 2, p); }, "Out of memory!"},
        {"8to24 too big a source", [](CImgUtil& u, BYTE* g, const RGBQUAD* p, Handed& h) { return u.Convert8To24(g, &h.buffer, 70000, 70000, 2, p); }, "Invalid Parameter!"},
        {"8to1 null source", [](CImgUtil& u, BYTE*, const RGBQUAD* p, Handed& h) { return u.Convert8To1(nullptr, &h.buffer, 2, p, 1, 1, &h.count, &h.palette, 0); }, "Invalid Parameter!"},
        {"24to1 null count", [](CImgUtil& u, BYTE* g, const RGBQUAD*, Handed& h) { return u.Convert24To1(g, &h.buffer, 1, 1, nullptr, &h.palette, 0); }, "Invalid Parameter!"},
        {"24to8 huge", [](CImgUtil& u, BYTE* g, const RGBQUAD*, Handed& h) { return u.Convert24To8(g, &h.buffer, 0x7FFFFFFF, 2, &h.count, &h.palette, 0, 1); }, "Invalid Parameter!"},
        {"pack null out", [](CImgUtil& u, BYTE* g, const RGBQUAD*, Handed&) { return u.Pack8To1(g, nullptr, 1, 1, nullptr); }, "Invalid Parameter!"},
        {"24to32 null", [](CImgUtil& u, BYTE* g, const RGBQUAD*, Handed&) { return u.Convert24To32(g, 1, 1, 0, nullptr); }, "Invalid Parameter!"},
        {"24to32 mask null", [](CImgUtil& u, BYTE* g, const RGBQUAD*, Handed&) { return u.Convert24To32WithMask(g, nullptr, 1, 1, g); }, "Invalid Parameter!"},
        {"32to24 huge", [](CImgUtil& u, BYTE* g, const RGBQUAD*, Handed&) { return u.Convert32To24(g, 0x40000000, 1, g); }, "Invalid Parameter!"},
        {"16to24 null palette", [](CImgUtil& u, BYTE* g, const RGBQUAD*, Handed& h) { return u.Convert16To24(g, &h.buffer, 1, 1, 2, nullptr); }, "Invalid Parameter!"},
        {"16to24 huge", [](CImgUtil& u, BYTE* g, const RGBQUAD* p, Handed& h) { return u.Convert16To24(g, &h.buffer, 30000, 30000, 2, p); }, "Out of memory!"},
        {"stride below 3 x width", [](CImgUtil& u, BYTE* g, const RGBQUAD*, Handed& h) { return u.Convert24StrideTo24(g, 5, &h.buffer, 2, 1); }, "Invalid Parameter!"},
        {"stride too big a source", [](CImgUtil& u, BYTE* g, const RGBQUAD*, Handed& h) { return u.Convert24StrideTo24(g, 0x40000000, &h.buffer, 1, 2); }, "Invalid Parameter!"},
        {"48to24 null out", [](CImgUtil& u, BYTE* g, const RGBQUAD*, Handed&) { return u.Convert48To24(g, nullptr, 1, 1); }, "Invalid Parameter!"},
        {"48to24 zero width", [](CImgUtil& u, BYTE* g, const RGBQUAD*, Handed& h) { return u.Convert48To24(g, &h.buffer, 0, 1); }, "Invalid Parameter!"},
    };
    for (const Case& c : cases) {
        // A new util for each case, so the text can only come from this call.
        CImgUtil util;
        Handed handed;
        EXPECT_EQ(c.call(util, guard, palette, handed), 0) << c.name;
        EXPECT_EQ(Text(util), c.text) << c.name;
        EXPECT_EQ(handed.buffer, nullptr) << c.name;
        EXPECT_EQ(handed.palette, nullptr) << c.name;
        EXPECT_EQ(std::vector<BYTE>(guard, guard + 8), std::vector<BYTE>(8, 0)) << c.name;
    }
}

}  // namespace
