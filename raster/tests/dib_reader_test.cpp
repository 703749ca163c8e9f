/*
 * Checks the DIB readers of CImgUtil: colours, palette indexes and alpha out of packed DIBs of
 * many depths, header sizes and compressions, and the refusal of damaged ones. DIBs come either
 * from the CImgUtil writers or byte by byte from MakeDib and a local header builder, go into a
 * block of their exact length through Block or straight from memory, and are compared with the
 * rows they were made of. Where bmptopnm is installed, it gives a second reading that shares no
 * code with CImgUtil. Readers return top-down packed rows in global memory, which the tests free
 * with GlobalFree.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/bitmap_info.h"
#include "raster/img_util.h"
#include "raster/tests/raster_test_support.h"

using namespace QOR;
using namespace QOR::RasterTest;
using Platform::BITMAPINFOHEADER;
using Platform::HGLOBAL;

namespace {

// A packed DIB in a global memory block of exactly its size.
HGLOBAL Block(const std::vector<BYTE>& bytes) {
    // GPTR gives fixed memory, whose handle is its address, so it can be written without locking.
    // The caller frees the block.
    HGLOBAL block = Platform::GlobalAlloc(Platform::GPTR, bytes.size());
    memcpy(block, bytes.data(), bytes.size());
    return block;
}

std::vector<BYTE> BytesOf(HGLOBAL dib) {
    const BYTE* p = static_cast<const BYTE*>(dib);
    // Takes the whole block, so the copy's length is the DIB's length as far as GlobalSize reports
    // it exactly.
    return std::vector<BYTE>(p, p + Platform::GlobalSize(dib));
}

// The reference points into the vector's storage and dangles once the vector grows, so callers
// fetch it again instead of keeping it.
BITMAPINFOHEADER& HeaderIn(std::vector<BYTE>& dib) { return *reinterpret_cast<BITMAPINFOHEADER*>(dib.data()); }

// bmptopnm's picture of the DIB written as a BMP file (file header + the DIB).
bool DecodeWithBmptopnm(const TempFolder& folder, const std::vector<BYTE>& dib, PortableMap* map) {
    const std::string bmp = folder.File("dib.bmp"), ppm = folder.File("dib.ppm");
    BITMAPINFOHEADER h;
    memcpy(&h, dib.data(), sizeof h);
    const uint32_t fileSize = static_cast<uint32_t>(14 + dib.size());
    // Up to 8 bits, a count of 0 means a full table, such as 256 entries at 8 bits. Above 8 bits,
    // 0 means no table, and other counts are entries to skip.
    uint32_t tableEntries = h.biBitCount <= 8 ? (h.biClrUsed ? h.biClrUsed : 1u << h.biBitCount) : h.biClrUsed;
    // A 40-byte header's masks follow it; larger headers hold them.
    const uint32_t masks = h.biCompression == Platform::BI_BITFIELDS && h.biSize == 40 ? 12 : 0;
    // The offset counts from the start of the file: 14 + 40 + 4 * 256 = 1078 for an 8-bit DIB with
    // a full table, 14 + 124 = 138 for a bit-field DIB with a 124-byte header. A wrong offset
    // would make bmptopnm read table bytes as pixels.
    const uint32_t offset = 14 + h.biSize + masks + 4 * tableEntries;
    unsigned char fileHeader[14] = {'B', 'M'};
    // The file size belongs at byte 2 and the pixel offset at byte 10, both unaligned for a
    // struct, hence the copies into a byte array. The four bytes between them stay 0.
    memcpy(fileHeader + 2, &fileSize, 4);
    memcpy(fileHeader + 10, &offset, 4);
    {
        // The inner scope closes the stream, which flushes the file before bmptopnm opens it.
        std::ofstream out(bmp, std::ios::binary);
        out.write(reinterpret_cast<const char*>(fileHeader), 14);
        out.write(reinterpret_cast<const char*>(dib.data()), static_cast<std::streamsize>(dib.size()));
    }
    // bmptopnm may answer with a bitmap or grey map for simple palettes; ppmtoppm turns these into
    // a colour map, so the result has three bytes per pixel at each depth.
    if (!RunCommand("bmptopnm '" + bmp + "' 2>/dev/null | ppmtoppm > '" + ppm + "' 2>/dev/null"))
        return false;
    return ReadPortableMap(ppm, map) && map->kind == '6';
}

std::vector<RGBQUAD> RandomPalette(int n, uint32_t seed) {
    std::vector<BYTE> b = RandomBytes(static_cast<size_t>(n) * 4, seed);
    std::vector<RGBQUAD> p(static_cast<size_t>(n));
    // The reserved byte is 0 rather than random, which lets a table read back from a DIB be
    // compared with this one by memcmp.
    for (int i = 0; i < n; ++i) p[i] = RGBQUAD{b[4 * i], b[4 * i + 1], b[4 * i + 2], 0};
    return p;
}

std::vector<BYTE> Expand(const std::vector<BYTE>& indexes, const std::vector<RGBQUAD>& palette) {
    std::vector<BYTE> rgb;
    // The palette must be long enough for the largest index; nothing is checked here.
    for (BYTE i : indexes) rgb.insert(rgb.end(), {palette[i].rgbRed, palette[i].rgbGreen, palette[i].rgbBlue});
    return rgb;
}

// A hand-made DIB: header, table, pixels (stored rows as given).
std::vector<BYTE> MakeDib(int width, int height, int bits, uint32_t compression, const std::vector<RGBQUAD>& table,
                          const std::vector<BYTE>& pixels, const std::vector<uint32_t>& masks = {}) {
    // Pixels are copied as they stand, so the caller pads rows to four bytes and puts the bottom
    // row first, or passes a negative height for top-down rows.
    std::vector<BYTE> dib(40);
    // The header is filled before anything is appended, since appending may move the storage. The
    // colour count is the table's length, so an empty table writes 0.
    HeaderIn(dib) = BITMAPINFOHEADER{40, width, height, 1, static_cast<uint16_t>(bits), compression,
                                     static_cast<uint32_t>(pixels.size()), 3780, 3780,
                                     static_cast<uint32_t>(table.size()), 0};
    // Masks go between the header and the table, where a 40-byte bit-field header expects them.
    for (uint32_t m : masks) dib.insert(dib.end(), reinterpret_cast<const BYTE*>(&m), reinterpret_cast<const BYTE*>(&m) + 4);
    for (const RGBQUAD& q : table) dib.insert(dib.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed, 0});
    dib.insert(dib.end(), pixels.begin(), pixels.end());
    return dib;
}

}  // namespace

// Every depth the writers make comes back as the rows it was made of, and reads
// as bmptopnm reads the same DIB written as a BMP file.
TEST(DibReader, RoundTripOfEveryDepthAgreesWithBmptopnm) {
    const bool tool = HaveTool("bmptopnm");
    TempFolder folder;
    CImgUtil util;
    // Thirteen pixels need padding at the depths other than 32 bits: 39 bytes are stored in 40 at
    // 24 bits and 78 in 80 at 48 bits. A reader that forgets the padding drifts from the second
    // row on.
    const int w = 13, h = 5;
    const std::vector<RGBQUAD> palette = RandomPalette(256, 21);
    for (int bits : {1, 4, 8, 24, 32, 48}) {
        SCOPED_TRACE(bits);
        std::vector<BYTE> source;
        std::vector<BYTE> colours;  // what a 24-bit reader should give
        HGLOBAL dib = nullptr;
        if (bits <= 8) {
            source = RandomBytes(w * h, 22 + bits);
            // Limits indexes to the 1 << bits colours the DIB is given; at 1 bit just the lowest
            // bit is kept.
            for (BYTE& v : source) v = static_cast<BYTE>(v & ((1 << bits) - 1));
            dib = util.CreatePalettedDib(source.data(), w, h, 1 << bits, bits, palette.data(), 96, 96);
            colours = Expand(source, palette);
        } else if (bits == 48) {
            source = RandomBytes(w * h * 6, 23);
            dib = util.CreateDib48(source.data(), w, h, 96, 96);
            for (size_t i = 1; i < source.size(); i += 2) colours.push_back(source[i]);
        } else {
            source = RandomBytes(w * h * bits / 8, 24);
            dib = util.CreateDib24(source.data(), w, h, bits == 32, 96, 96);
            // Steps by the source pixel's size, 3 or 4 bytes, and takes its first three: the
            // fourth byte of a 32-bit source is not part of what FromDib returns.
            for (size_t i = 0; i < source.size(); i += bits / 8) colours.insert(colours.end(), {source[i], source[i + 1], source[i + 2]});
        }
        ASSERT_NE(dib, nullptr);
        int rw = 0, rh = 0, count = 0;
        if (bits <= 8) {
            RGBQUAD table[256];
            // Target depth 8 asks for one byte per pixel, whatever the stored depth, so 1-bit and
            // 4-bit DIBs come back as the unpacked indexes they were written from.
            BYTE* indexes = util.FromDibPaletted(dib, 8, &rw, &rh, &count, table);
            ASSERT_NE(indexes, nullptr) << util.GetErrorText().GetText();
            EXPECT_EQ(std::vector<BYTE>(indexes, indexes + w * h), source);
            EXPECT_EQ(count, 1 << bits);
            // Just the first count entries are compared; at 4 bits these are 16 entries, or 64
            // bytes.
            EXPECT_EQ(memcmp(table, palette.data(), 4 * static_cast<size_t>(count)), 0);
            Platform::GlobalFree(indexes);
        }
        BYTE* rows = util.FromDib(nullptr, dib, &rw, &rh);
        ASSERT_NE(rows, nullptr) << util.GetErrorText().GetText();
        EXPECT_EQ(rw, w);
        EXPECT_EQ(rh, h);
        // A 48-bit DIB keeps its 16-bit samples, six bytes per pixel and 390 here, where the other
        // depths give 195 bytes. A caller must size its copy accordingly.
        if (bits == 48) {
            EXPECT_EQ(std::vector<BYTE>(rows, rows + source.size()), source);
        } else {
            EXPECT_EQ(std::vector<BYTE>(rows, rows + colours.size()), colours);
        }
        Platform::GlobalFree(rows);
        if (tool && bits != 48) {
            PortableMap decoded;
            ASSERT_TRUE(DecodeWithBmptopnm(folder, BytesOf(dib), &decoded));
            EXPECT_EQ(decoded.width, w);
            EXPECT_EQ(decoded.height, h);
            EXPECT_EQ(decoded.pixels, colours);
        }
        Platform::GlobalFree(dib);
    }
    // The skip comes last so that the round trips have run by then; a failure among them still
    // fails the test.
    if (!tool) GTEST_SKIP() << "bmptopnm (netpbm) is not installed: only the round trips were checked";
}

TEST(DibReader, OneBitTargetAndTopDownRows) {
    CImgUtil util;
    // 9 x 2, top row all set, bottom row the first pixel only.
    const BYTE bits[4] = {0xFF, 0x80, 0x80, 0x00};
    const RGBQUAD bw[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    // Nine pixels fill two bytes per source row, given as the row length after width and height.
    // The DIB itself stores four.
    HGLOBAL dib = util.CreateMonochromeDib(bits, 9, 2, 2, bw, 96, 96);
    int w = 0, h = 0, count = 0;
    RGBQUAD table[256];
    BYTE* rows = util.FromDibPaletted(dib, 1, &w, &h, &count, table);
    ASSERT_NE(rows, nullptr);
    // With target depth 1 the rows stay packed eight pixels to a byte and lose the DIB's padding:
    // two rows of two bytes. Top row first, as they went in.
    EXPECT_EQ(std::vector<BYTE>(rows, rows + 4), std::vector<BYTE>(bits, bits + 4));
    EXPECT_EQ(count, 2);
    Platform::GlobalFree(rows);
    Platform::GlobalFree(dib);

    // A 4-bit DIB asked for as 1 bit.
    std::vector<BYTE> four = MakeDib(2, 1, 4, 0, RandomPalette(16, 1), {0x12, 0, 0, 0});
    HGLOBAL block = Block(four);
    // The stored indexes are 1 and 2, and 2 does not fit in one bit; the reader refuses instead of
    // cutting indexes down.
    EXPECT_EQ(util.FromDibPaletted(block, 1, &w, &h, &count, table), nullptr);
    EXPECT_STREQ(util.GetErrorText().GetText(), "Invalid Bitdepth!");
    Platform::GlobalFree(block);

    // Top-down and bottom-up DIBs of the same picture give the same rows.
    const std::vector<BYTE> stored = {1, 2, 3, 0, 4, 5, 6, 0};  // 1 x 2, each row padded
    std::vector<BYTE> up = MakeDib(1, 2, 24, 0, {}, stored);
    // The negative height marks top-down storage, so the same two rows are given in the opposite
    // order.
    std::vector<BYTE> down = MakeDib(1, -2, 24, 0, {}, {4, 5, 6, 0, 1, 2, 3, 0});
    HGLOBAL a = Block(up), b = Block(down);
    BYTE* ra = util.FromDib(nullptr, a, &w, &h);
    BYTE* rb = util.FromDib(nullptr, b, &w, &h);
    ASSERT_TRUE(ra && rb);
    // The second stored row, 4 5 6, is the top one in a bottom-up DIB, and blue comes first in it,
    // so the result starts 6 5 4, followed by 3 2 1.
    EXPECT_EQ(std::vector<BYTE>(ra, ra + 6), (std::vector<BYTE>{6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(memcmp(ra, rb, 6), 0);
    Platform::GlobalFree(ra);
    Platform::GlobalFree(rb);
    Platform::GlobalFree(a);
    Platform::GlobalFree(b);
}

TEST(DibReader, SixteenBitsAndMasksAndSkippedTable) {
    CImgUtil util;
    // 5-5-5: pure red (0x7C00) and 5-6-5 masks: pure green (0x07E0); full scale
    // reads 255 and 0 reads 0.
    std::vector<BYTE> plain = MakeDib(1, 1, 16, 0, {}, {0x00, 0x7C, 0, 0});
    // The bytes E0 07 are the word 0x07E0. Read as 5-5-5, it would also set the lowest red bit,
    // 0x0400, so a reader that ignores the masks cannot give pure green.
    std::vector<BYTE> masked = MakeDib(1, 1, 16, Platform::BI_BITFIELDS, {}, {0xE0, 0x07, 0, 0}, {0xF800, 0x07E0, 0x001F});
    // A 24-bit DIB with a two-entry table: the table is skipped, not read as pixels.
    std::vector<BYTE> withTable = MakeDib(1, 1, 24, 0, RandomPalette(2, 5), {9, 8, 7, 0});
    struct Case {
        std::vector<BYTE>* dib;
        std::vector<BYTE> rgb;
    } cases[] = {{&plain, {255, 0, 0}}, {&masked, {0, 255, 0}}, {&withTable, {7, 8, 9}}};
    // Each DIB is a single pixel whose row is padded to four bytes, so just the first three result
    // bytes count. In the table case 9 8 7 is stored blue first and reads 7 8 9.
    for (const Case& c : cases) {
        HGLOBAL block = Block(*c.dib);
        int w = 0, h = 0;
        BYTE* rows = util.FromDib(nullptr, block, &w, &h);
        ASSERT_NE(rows, nullptr) << util.GetErrorText().GetText();
        EXPECT_EQ(std::vector<BYTE>(rows, rows + 3), c.rgb);
        Platform::GlobalFree(rows);
        Platform::GlobalFree(block);
    }
}

TEST(DibReader, RunLengthData) {
    CImgUtil util;
    std::vector<RGBQUAD> palette = RandomPalette(256, 9);
    // 4 x 2: three pixels of index 5 on the bottom row, end of line, end of data.
    std::vector<BYTE> rle8 = MakeDib(4, 2, 8, Platform::BI_RLE8, palette, {3, 5, 0, 0, 0, 1});
    // MakeDib wrote 256; a count of 0 must be taken as the same full table, or the run-length data
    // would be looked for at the wrong place.
    HeaderIn(rle8).biClrUsed = 0;
    HGLOBAL block = Block(rle8);
    int w = 0, h = 0, count = 0;
    RGBQUAD table[256];
    BYTE* indexes = util.FromDibPaletted(block, 8, &w, &h, &count, table);
    ASSERT_NE(indexes, nullptr) << util.GetErrorText().GetText();
    // The run fills the bottom row, which comes last in the result. Pixels that the data never
    // reaches are index 0.
    EXPECT_EQ(std::vector<BYTE>(indexes, indexes + 8), (std::vector<BYTE>{0, 0, 0, 0, 5, 5, 5, 0}));
    Platform::GlobalFree(indexes);
    BYTE* rgb = util.FromDib(nullptr, block, &w, &h);
    ASSERT_NE(rgb, nullptr);
    std::vector<BYTE> expected;
    // Unreached pixels take the colour of palette entry 0, which is random here, not black.
    for (int i : {0, 0, 0, 0, 5, 5, 5, 0}) expected.insert(expected.end(), {palette[i].rgbRed, palette[i].rgbGreen, palette[i].rgbBlue});
    EXPECT_EQ(std::vector<BYTE>(rgb, rgb + 24), expected);
    Platform::GlobalFree(rgb);
    Platform::GlobalFree(block);

    // RLE4: a run of 3 alternating 1 and 2, then absolute 4 pixels 3 4 5 6 (two
    // bytes, no padding), on 8 x 1.
    std::vector<BYTE> rle4 = MakeDib(8, 1, 4, Platform::BI_RLE4, RandomPalette(16, 10), {3, 0x12, 0, 4, 0x34, 0x56, 0, 1});
    // The handle is reused, which is fine because the first block was freed just above.
    block = Block(rle4);
    indexes = util.FromDibPaletted(block, 8, &w, &h, &count, table);
    ASSERT_NE(indexes, nullptr);
    // The run gives 1 2 1, starting with the high half of the byte, and the absolute part
    // continues at the fourth pixel. The eighth pixel has no data and stays 0.
    EXPECT_EQ(std::vector<BYTE>(indexes, indexes + 8), (std::vector<BYTE>{1, 2, 1, 3, 4, 5, 6, 0}));
    Platform::GlobalFree(indexes);
    Platform::GlobalFree(block);

    // Data running above the top row: code 106, the rows so far kept.
    std::vector<BYTE> over = MakeDib(2, 1, 8, Platform::BI_RLE8, palette, {2, 7, 0, 0, 2, 9, 0, 1});
    // A copy, because the depth is changed further down while the DIB stays as it is.
    BITMAPINFOHEADER hdr = HeaderIn(over);
    // The decoder is given the run-length data itself, past the 40-byte header and 256 * 4 bytes
    // of table, and its length of 8 bytes. The first run fills the single row; the end of line
    // then moves above it, where the second run has no place.
    BYTE* rows = util.DecodeRleDib(over.data() + 40 + 1024, 8, 8, &hdr, palette.data(), 256);
    ASSERT_NE(rows, nullptr);
    // A result and an error code come together here, so a non-null pointer alone does not mean
    // that the data was sound.
    EXPECT_EQ(util.GetErrorCode(), 106);
    EXPECT_EQ(rows[0], 7);
    EXPECT_EQ(rows[1], 7);
    Platform::GlobalFree(rows);
    // The other 8 becomes 48, an output depth the decoder does not offer, and that is refused with
    // its own code.
    EXPECT_EQ(util.DecodeRleDib(over.data(), 8, 48, &hdr, palette.data(), 256), nullptr);
    EXPECT_EQ(util.GetErrorCode(), 128);
    // The header now says 4 bits but still names 8-bit run-length compression; the two must agree.
    hdr.biBitCount = 4;
    EXPECT_EQ(util.DecodeRleDib(over.data(), 8, 8, &hdr, palette.data(), 256), nullptr);
    EXPECT_EQ(util.GetErrorCode(), 107);
}

// The alpha of direct-colour DIBs: a 32-bit DIB's fourth bytes, declared by an
// alpha mask in a header that holds one (56 bytes or more, bit fields) or not; a
// 16-bit bit-field DIB's alpha field; none for the others. The DIB written for a
// picture with alpha (CreateDibWithAlpha) declares it and reads back as written,
// all zeros included, and as bmptopnm reads its colours.
TEST(DibReader, AlphaOfDirectColourDibs) {
    CImgUtil util;
    // Two pixels with alpha 0x40 and 0: different values show that alpha is taken pixel by pixel,
    // and the 0 must come back as it is.
    const std::vector<BYTE> bgra = {1, 2, 3, 0x40, 4, 5, 6, 0};
    auto withHeader = [](uint32_t size, int bits, uint32_t compression, const std::vector<uint32_t>& masks,
                         const std::vector<BYTE>& pixels) {
        // Builds a DIB of 2 x 1 pixels with a header of the given size, zero beyond the fields set
        // here.
        std::vector<BYTE> dib(size, 0);
        HeaderIn(dib) = BITMAPINFOHEADER{size, 2, 1, 1, static_cast<uint16_t>(bits), compression, 0, 0, 0, 0, 0};
        // Masks start at byte 40 in either case: behind a 40-byte header, which makes the DIB 52
        // bytes before its pixels, or inside a larger one. The header size must leave room for
        // them: three need 52 bytes, four need 56.
        if (size == 40 && !masks.empty()) dib.resize(52);
        if (!masks.empty()) memcpy(dib.data() + 40, masks.data(), 4 * masks.size());
        dib.insert(dib.end(), pixels.begin(), pixels.end());
        return dib;
    };
    const std::vector<uint32_t> rgba = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    const struct {
        const char* name;
        std::vector<BYTE> dib;
        std::vector<BYTE> alpha;  // empty: no alpha
        // True where the header's own alpha mask says that there is alpha, false where fourth
        // bytes are handed out without such a promise.
        bool declared;
    } cases[] = {
        {"32 bits, 40 bytes", withHeader(40, 32, Platform::BI_RGB, {}, bgra), {0x40, 0}, false},
        {"32 bits, v5, alpha mask", withHeader(124, 32, Platform::BI_BITFIELDS, rgba, bgra), {0x40, 0}, true},
        {"32 bits, 56 bytes, alpha mask", withHeader(56, 32, Platform::BI_BITFIELDS, rgba, bgra), {0x40, 0}, true},
        {"32 bits, v5 without bit fields", withHeader(124, 32, Platform::BI_RGB, rgba, bgra), {0x40, 0}, false},
        {"32 bits, 52 bytes: no room for an alpha mask",
         withHeader(52, 32, Platform::BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}, bgra), {}, false},
        {"32 bits, 40 bytes and three masks", withHeader(40, 32, Platform::BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}, bgra),
         {}, false},
        {"16 bits, v4, alpha bit", withHeader(108, 16, Platform::BI_BITFIELDS, {0x7C00, 0x03E0, 0x001F, 0x8000},
                                                {0xFF, 0xFF, 0xFF, 0x7F}), {255, 0}, true},
        {"16 bits, 5-5-5", withHeader(40, 16, Platform::BI_RGB, {}, {0xFF, 0xFF, 0xFF, 0x7F}), {}, false},
        {"24 bits", withHeader(40, 24, Platform::BI_RGB, {}, {1, 2, 3, 4, 5, 6, 0, 0}), {}, false},
        {"8 bits", MakeDib(2, 1, 8, 0, RandomPalette(2, 3), {0, 1, 0, 0}), {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as the opposite of the expected value, so a call that leaves the flag alone fails
        // the check below.
        bool declared = !c.declared;
        BYTE* alpha = util.DibAlphaMemory(c.dib.data(), c.dib.size(), &declared);
        // Having no alpha is an ordinary answer: the result is null but no error text is set,
        // which is how a caller tells it from a damaged DIB.
        EXPECT_STREQ(util.GetErrorText().GetText(), "");
        ASSERT_EQ(alpha != nullptr, !c.alpha.empty());
        if (alpha == nullptr) continue;
        // A one-bit alpha field is stretched to the full range: the 16-bit words 0xFFFF and 0x7FFF
        // differ in the top bit and give 255 and 0.
        EXPECT_EQ(std::vector<BYTE>(alpha, alpha + 2), c.alpha);
        EXPECT_EQ(declared, c.declared);
        Platform::GlobalFree(alpha);
    }

    const int w = 5, h = 3;
    std::vector<BYTE> rgbaRows = RandomBytes(4 * w * h, 41);
    // Alpha is 0 throughout, the case in which a reader judging by the values would decide that
    // there is none. The declared mask must win.
    for (int i = 3; i < 4 * w * h; i += 4) rgbaRows[i] = 0;
    HGLOBAL made = util.CreateDibWithAlpha(rgbaRows.data(), w, h, 96, 96);
    ASSERT_NE(made, nullptr);
    // Copied before the block is freed; the later checks read from this vector.
    const std::vector<BYTE> dib = BytesOf(made);
    Platform::GlobalFree(made);
    // The cast is needed because HeaderIn takes a vector it may change; the header is just read
    // here.
    EXPECT_EQ(HeaderIn(const_cast<std::vector<BYTE>&>(dib)).biSize, 124u);
    EXPECT_EQ(HeaderIn(const_cast<std::vector<BYTE>&>(dib)).biCompression, Platform::BI_BITFIELDS);
    bool declared = false;
    BYTE* alpha = util.DibAlphaMemory(dib.data(), dib.size(), &declared);
    ASSERT_NE(alpha, nullptr);
    EXPECT_TRUE(declared);
    EXPECT_EQ(std::vector<BYTE>(alpha, alpha + w * h), std::vector<BYTE>(w * h, 0));
    Platform::GlobalFree(alpha);
    int width = 0, height = 0;
    BYTE* rows = util.FromDibMemory(nullptr, dib.data(), dib.size(), &width, &height);
    ASSERT_NE(rows, nullptr);
    std::vector<BYTE> rgb;
    // Takes three bytes of each four, so pixel 2 comes from bytes 8 to 10.
    for (int i = 0; i < w * h; ++i) rgb.insert(rgb.end(), rgbaRows.begin() + 4 * i, rgbaRows.begin() + 4 * i + 3);
    EXPECT_EQ(std::vector<BYTE>(rows, rows + 3 * w * h), rgb);
    Platform::GlobalFree(rows);
    // Placed after the checks that need no outside program, because the skip leaves the test at
    // once.
    if (!HaveTool("bmptopnm")) GTEST_SKIP() << "bmptopnm is not installed";
    TempFolder folder;
    PortableMap theirs;
    ASSERT_TRUE(DecodeWithBmptopnm(folder, dib, &theirs));
    EXPECT_EQ(theirs.pixels, rgb);
}

// Damaged headers: each is refused with its text, nothing read outside the block
// (run under the sanitizers), nothing huge allocated.
TEST(DibReader, DamagedHeadersAreRefused) {
    CImgUtil util;
    const std::vector<RGBQUAD> palette = RandomPalette(256, 31);
    // Four 8-bit pixels fill a row without padding, so the DIB is exactly 40 + 1024 + 12 = 1076
    // bytes and losing one byte already cuts the last row.
    const std::vector<BYTE> good = MakeDib(4, 3, 8, 0, palette, RandomBytes(12, 32));
    using Edit = std::function<void(std::vector<BYTE>&)>;
    auto header = [](std::vector<BYTE>& d) -> BITMAPINFOHEADER& { return HeaderIn(d); };
    // One kind of damage to the good DIB and the error text both readers of a broken header should
    // lead to. Edits that also shorten the vector change the header first, while it is whole.
    struct Case {
        const char* name;
        Edit edit;
        const char* text;
    } cases[] = {
        {"header size 0", [&](auto& d) { header(d).biSize = 0; }, "Invalid Parameter!"},
        {"core header", [&](auto& d) { header(d).biSize = 12; }, "Invalid Parameter!"},
        {"header size 39", [&](auto& d) { header(d).biSize = 39; }, "Invalid Parameter!"},
        {"header beyond block", [&](auto& d) { header(d).biSize = 0x7FFFFFFF; }, "Invalid Parameter!"},
        {"width 0", [&](auto& d) { header(d).biWidth = 0; }, "Invalid Parameter!"},
        {"width -1", [&](auto& d) { header(d).biWidth = -1; }, "Invalid Parameter!"},
        {"width huge", [&](auto& d) { header(d).biWidth = 0x7FFFFFFF; }, "Invalid Parameter!"},
        {"height 0", [&](auto& d) { header(d).biHeight = 0; }, "Invalid Parameter!"},
        {"height minimum", [&](auto& d) { header(d).biHeight = INT32_MIN; }, "Invalid Parameter!"},
        {"height huge", [&](auto& d) { header(d).biHeight = 1 << 30; }, "Invalid Parameter!"},
        {"top-down huge", [&](auto& d) { header(d).biHeight = -(1 << 30); }, "Invalid Parameter!"},
        {"bit count 0", [&](auto& d) { header(d).biBitCount = 0; }, "Invalid Bitdepth!"},
        {"bit count 2", [&](auto& d) { header(d).biBitCount = 2; }, "Invalid Bitdepth!"},
        {"bit count 7", [&](auto& d) { header(d).biBitCount = 7; }, "Invalid Bitdepth!"},
        {"bit count 64", [&](auto& d) { header(d).biBitCount = 64; }, "Invalid Bitdepth!"},
        {"bit count 65535", [&](auto& d) { header(d).biBitCount = 65535; }, "Invalid Bitdepth!"},
        {"table of 257", [&](auto& d) { header(d).biClrUsed = 257; }, "Invalid Parameter!"},
        {"table of 2^32-1", [&](auto& d) { header(d).biClrUsed = 0xFFFFFFFF; }, "Invalid Parameter!"},
        {"4 bits, 17 colours", [&](auto& d) { header(d).biBitCount = 4; header(d).biClrUsed = 17; }, "Invalid Parameter!"},
        {"24 bits, 300 colours", [&](auto& d) { header(d).biBitCount = 24; header(d).biClrUsed = 300; }, "Invalid Parameter!"},
        {"compression 7", [&](auto& d) { header(d).biCompression = 7; }, "Invalid Bitdepth!"},
        {"RLE4 on 8 bits", [&](auto& d) { header(d).biCompression = Platform::BI_RLE4; }, "Invalid Bitdepth!"},
        {"masks on 8 bits", [&](auto& d) { header(d).biCompression = Platform::BI_BITFIELDS; }, "Invalid Bitdepth!"},
        {"rows cut short", [&](auto& d) { d.resize(d.size() - 1); }, "Invalid Parameter!"},
        {"table cut short", [&](auto& d) { d.resize(40 + 1000); }, "Invalid Parameter!"},
        {"header cut short", [&](auto& d) { d.resize(30); }, "Invalid Parameter!"},
        {"masks cut short", [&](auto& d) { header(d).biBitCount = 16; header(d).biClrUsed = 0; header(d).biCompression = Platform::BI_BITFIELDS; d.resize(46); }, "Invalid Parameter!"},
        {"32-bit rows cut short under an alpha mask", [&](auto& d) { header(d).biBitCount = 32; header(d).biClrUsed = 0; header(d).biSize = 56; header(d).biCompression = Platform::BI_BITFIELDS; d.resize(56 + 4 * 4 * 3 - 1); }, "Invalid Parameter!"},
        {"alpha mask past the block", [&](auto& d) { header(d).biBitCount = 32; header(d).biClrUsed = 0; header(d).biSize = 56; header(d).biCompression = Platform::BI_BITFIELDS; d.resize(54); }, "Invalid Parameter!"},
        {"RLE announcing a huge picture", [&](auto& d) { header(d).biCompression = Platform::BI_RLE8; header(d).biWidth = 30000; header(d).biHeight = 30000; header(d).biSizeImage = 0xFFFFFFFF; }, "Invalid Parameter!"},
    };
    for (const Case& c : cases) {
        // Each edit works on a fresh copy, so damage does not add up from case to case.
        std::vector<BYTE> dib = good;
        c.edit(dib);
        HGLOBAL block = Block(dib);
        // The outputs start at -1 so that the check at the end of the loop can tell whether a
        // refused DIB wrote a width.
        int w = -1, h = -1, count = -1;
        RGBQUAD table[256];
        EXPECT_EQ(util.FromDib(nullptr, block, &w, &h), nullptr) << c.name;
        EXPECT_STREQ(util.GetErrorText().GetText(), c.text) << c.name;
        EXPECT_EQ(util.FromDibPaletted(block, 8, &w, &h, &count, table), nullptr) << c.name;
        // Run-length data has no alpha to read: no alpha, whatever it announces.
        bool declared = true;
        EXPECT_EQ(util.DibAlphaMemory(dib.data(), dib.size(), &declared), nullptr) << c.name;
        const std::string text = util.GetErrorText().GetText();
        // The empty text is allowed just for the run-length case. Reading the compression is
        // possible even in the DIB cut to 30 bytes, as the field ends at byte 20.
        EXPECT_TRUE(text == c.text || (text.empty() && header(dib).biCompression == Platform::BI_RLE8)) << c.name;
        EXPECT_FALSE(declared) << c.name;
        EXPECT_EQ(util.DibToBitmap(block, nullptr, nullptr), nullptr) << c.name;
        // The bitmap conversion gives one code for these cases, whatever text the readers set.
        EXPECT_EQ(util.GetErrorCode(), 135) << c.name;
        EXPECT_EQ(w, -1) << c.name;
        Platform::GlobalFree(block);
    }
    int w = 0, h = 0;
    EXPECT_EQ(util.FromDib(nullptr, nullptr, &w, &h), nullptr);
    EXPECT_STREQ(util.GetErrorText().GetText(), "Invalid Parameter!");
    // Run-length data that ends early or jumps far away stays inside the block.
    for (std::vector<BYTE> data : {std::vector<BYTE>{200}, {0}, {0, 2, 255}, {0, 200, 1, 2}, {0, 2, 255, 0, 9, 9},
                                   {255, 1, 0, 0, 255, 2, 0, 0, 255, 3}}) {
        // The data sets break off after a count, after an escape byte, inside a jump and inside an
        // absolute run of 200; the last two jump 255 pixels right, or write runs of 255 into rows
        // of 4.
        std::vector<BYTE> dib = MakeDib(4, 3, 8, Platform::BI_RLE8, palette, data);
        // With no announced size, the end of the data has to come from the size of the block.
        HeaderIn(dib).biSizeImage = 0;
        HGLOBAL block = Block(dib);
        BYTE* rows = util.FromDib(nullptr, block, &w, &h);
        // Broken run-length data, unlike a broken header, still yields a picture. The check does
        // not stop the test, so the pointer is tested again before it is freed.
        EXPECT_NE(rows, nullptr);
        if (rows) Platform::GlobalFree(rows);
        Platform::GlobalFree(block);
    }
}
