/*
 * Exercises CImgPalette, a resizable table of RGBQUAD entries, through its defaults, lookups,
 * copies and limits. The tests set up a palette and read it back through GetEntry, GetCount or the
 * predicates. Refusals come in two forms: a bad index or a negative count returns 0, while a
 * positive count that no layout uses throws CTextException.
 */
#include "image/palette.h"

#include <gtest/gtest.h>

#include "foundation/text_exception.h"

using namespace QOR;

namespace {

// RGBQUAD stores blue first, so the helper reorders its red, green, blue arguments.
RGBQUAD Rgb(BYTE r, BYTE g, BYTE b) { return RGBQUAD{b, g, r, 0}; }

}  // namespace

TEST(Palette, DefaultPalettesForEachDepth) {
    CImgPalette p;
    p.SetDefaultForBitDepth(1);
    ASSERT_EQ(p.GetCount(), 2);
    RGBQUAD e;
    p.GetEntry(1, e);
    EXPECT_EQ(e.rgbRed, 255);
    EXPECT_EQ(e.rgbReserved, 255);
    p.SetDefaultForBitDepth(8);
    EXPECT_TRUE(p.IsGrayRamp());
    p.SetDefaultForBitDepth(16);
    ASSERT_EQ(p.GetCount(), 65536);
    // The entry encodes its own index: low byte 0x34 in red, high byte 0x12 in green.
    p.GetEntry(0x1234, e);
    EXPECT_EQ(e.rgbRed, 0x34);
    EXPECT_EQ(e.rgbGreen, 0x12);
    EXPECT_EQ(e.rgbBlue, 0);
    // 24-bit images take no palette, so this call leaves the 65536 entries in place.
    p.SetDefaultForBitDepth(24);
    EXPECT_EQ(p.GetCount(), 65536);
}

TEST(Palette, ADefaultKeepsAPaletteOfTheRightSize) {
    CImgPalette p;
    p.SetCount(256);
    p.SetEntry(7, Rgb(1, 2, 3));
    p.SetDefaultForBitDepth(8);
    RGBQUAD e;
    p.GetEntry(7, e);
    EXPECT_EQ(e.rgbRed, 1);
    p.SetCount(2);
    p.SetDefaultForBitDepth(8);
    EXPECT_TRUE(p.IsGrayRamp());
    EXPECT_EQ(p.CreateForBitDepth(24), 0);
    EXPECT_EQ(p.GetCount(), 256);
    // Unlike SetDefaultForBitDepth, which makes entry 1 white, this gives a zeroed entry.
    EXPECT_EQ(p.CreateForBitDepth(1), 1);
    p.GetEntry(1, e);
    EXPECT_EQ(e.rgbRed + e.rgbGreen + e.rgbBlue + e.rgbReserved, 0);
}

TEST(Palette, MinIsWhite) {
    CImgPalette p;
    RGBQUAD whites[2] = {Rgb(255, 255, 255), Rgb(255, 255, 255)};
    p.SetEntries(whites, 2);
    EXPECT_EQ(p.IsMinIsWhite(), 0);
    p.SetWhiteBlack();
    EXPECT_EQ(p.IsMinIsWhite(), 1);
    p.SetBlackWhite();
    EXPECT_EQ(p.IsMinIsWhite(), 0);
    p.SetCount(1);
    EXPECT_EQ(p.IsMinIsWhite(), 0);
}

TEST(Palette, FindNearestTakesTheFirstOfEquals) {
    CImgPalette p;
    RGBQUAD entries[3] = {Rgb(0, 0, 0), Rgb(255, 0, 0), Rgb(255, 0, 0)};
    p.SetEntries(entries, 3);
    // The color holds red in its low byte. Entries 1 and 2 match it exactly and the lower index
    // wins.
    EXPECT_EQ(p.FindNearest(0x0000FF), 1);
    EXPECT_EQ(p.FindNearest(0x000010), 0);
    CImgPalette empty;
    // An empty palette also answers 0, so check the count before using the result as an index.
    EXPECT_EQ(empty.FindNearest(0x123456), 0);
}

TEST(Palette, IndexesOutsideThePaletteAreRefused) {
    CImgPalette p;
    RGBQUAD e = Rgb(9, 9, 9);
    EXPECT_EQ(p.GetEntry(0, e), 0);
    EXPECT_EQ(e.rgbRed, 0);
    p.SetGrayRamp();
    // The nearest indexes outside the valid range 0 to 255. A failed read clears the output entry.
    for (int index : {-1, 256}) {
        e = Rgb(9, 9, 9);
        EXPECT_EQ(p.GetEntry(index, e), 0);
        EXPECT_EQ(e.rgbRed + e.rgbGreen + e.rgbBlue + e.rgbReserved, 0);
        EXPECT_EQ(p.SetEntry(index, e), 0);
    }
    EXPECT_EQ(p.SetEntries(nullptr, -1), 0);
    EXPECT_EQ(p.GetCount(), 256);
}

TEST(Palette, CopyAttachAndGlobalCopy) {
    CImgPalette p;
    p.SetGrayRamp();
    CImgPalette copy(p);
    EXPECT_TRUE(copy.IsGrayRamp());
    copy = copy;
    EXPECT_TRUE(copy.IsGrayRamp());
    RGBQUAD three[3] = {Rgb(1, 1, 1), Rgb(2, 2, 2), Rgb(3, 3, 3)};
    CImgPalette two;
    two.SetCount(2);
    two.CopyEntries(three, 3);
    RGBQUAD e;
    two.GetEntry(1, e);
    EXPECT_EQ(e.rgbRed, 2);
    // AttachEntries takes over the array and nulls the caller's pointer, so nothing here deletes
    // it.
    RGBQUAD* owned = new RGBQUAD[4]{};
    two.AttachEntries(owned, 4);
    EXPECT_EQ(owned, nullptr);
    EXPECT_EQ(two.GetCount(), 4);
    Platform::HGLOBAL block = nullptr;
    int size = 0;
    // 256 entries of 4 bytes make 1024; the caller owns the block and frees it.
    ASSERT_EQ(p.CopyToGlobal(block, size), 1);
    EXPECT_EQ(size, 1024);
    EXPECT_EQ(static_cast<RGBQUAD*>(block)[200].rgbGreen, 200);
    Platform::GlobalFree(block);
    EXPECT_EQ(CImgPalette::Brightness(0x00030609), 6);
}

// No layout indexes past 256 entries, save the 65536-entry table of 16-bit
// images: larger counts are refused before anything is allocated.
TEST(Palette, CountsNoLayoutCanIndexAreRefused) {
    CImgPalette p;
    p.SetBlackWhite();
    // 1 << 30 entries of 4 bytes would need 2^32 bytes, which wraps to 0 in 32 bits.
    for (int count : {257, 65535, 65537, 1 << 30, INT32_MAX}) {
        std::string message = "(no exception)";
        try {
            p.SetCount(count);
        } catch (const CTextException& e) {
            message = e.GetText();
        }
        EXPECT_EQ(message, "Invalid Parameter!") << count;
        EXPECT_EQ(p.GetCount(), 2) << count;
    }
    for (int count : {0, 1, 256, 65536}) {
        EXPECT_EQ(p.SetCount(count), 1) << count;
        EXPECT_EQ(p.GetCount(), count);
    }
    EXPECT_EQ(p.SetCount(-1), 0);
}
