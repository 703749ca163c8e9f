/*
 * Checks that the clipboard admits one opener at a time, owns the data it accepts and offers some
 * formats converted from others. A test opens, empties, puts data and closes, then opens again to
 * read, because handles can be put or fetched only between open and close. The clipboard outlives
 * a single test, so each one empties it before putting its own data and closes it at the end.
 * Ownership shows in the counts of global blocks and GDI objects, and in whether old handles are
 * still valid after emptying.
 */
#include "platform/clipboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "platform/drawing/gdi.h"
#include "platform/drawing/metafile.h"
#include "platform/global_memory.h"

using namespace QOR::Platform;

TEST(Clipboard, OneOpenerAtATimeAndDataOwnedByIt) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_FALSE(OpenClipboard(nullptr));
    EXPECT_TRUE(EmptyClipboard());
    // Counted after emptying, so that blocks still on the clipboard from earlier do not skew the
    // comparison at the end.
    const size_t blocks = GlobalBlockCount();
    HGLOBAL block = GlobalAlloc(GHND, 16);
    EXPECT_EQ(SetClipboardData(CF_DIB, block), block);
    EXPECT_EQ(GetClipboardData(CF_DIB), block);
    EXPECT_EQ(SetClipboardData(CF_ENHMETAFILE, GlobalAlloc(GHND, 4)), nullptr) << "not a metafile";
    EXPECT_TRUE(CloseClipboard());
    EXPECT_FALSE(CloseClipboard());
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_ENHMETAFILE));
    // Closed: nothing can be taken or put.
    EXPECT_EQ(GetClipboardData(CF_DIB), nullptr);
    EXPECT_EQ(SetClipboardData(CF_DIB, block), nullptr);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_TRUE(CloseClipboard());
    // Emptying freed the block; the refused metafile block is still ours to free.
    EXPECT_FALSE(GlobalIsBlock(block));
    // Two blocks were allocated since the count: the 16-byte one went with the clipboard's
    // contents and the refused 4-byte one remains, hence one more.
    EXPECT_EQ(GlobalBlockCount(), blocks + 1);
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
}

TEST(Clipboard, BitmapIsAlsoOfferedAsDib) {
    HBITMAP bitmap = CreateCompatibleBitmap(nullptr, 3, 2);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    // One pixel away from the centre, with three different channel values, shows up a flipped row
    // order, a mirrored row or swapped red and blue.
    SetPixel(dc, 2, 0, RGB(10, 20, 30));
    SelectObject(dc, old);
    DeleteDC(dc);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    EXPECT_EQ(SetClipboardData(CF_BITMAP, bitmap), bitmap);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
    ASSERT_TRUE(OpenClipboard(nullptr));
    HGLOBAL dib = GetClipboardData(CF_DIB);
    ASSERT_NE(dib, nullptr);
    auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib));
    EXPECT_EQ(header->biWidth, 3);
    EXPECT_EQ(header->biHeight, 2);
    EXPECT_EQ(header->biBitCount, 32);
    // Bottom-up: the top row is the second stored row.
    const uint8_t* top = reinterpret_cast<const uint8_t*>(header + 1) + 12;
    // A row is 3 pixels of 4 bytes, so the second stored row starts at byte 12 and x = 2 lies 8
    // bytes into it. The bytes run blue, green, red: RGB(10, 20, 30) reads as 30, 20, 10.
    EXPECT_EQ(top[8], 30);
    EXPECT_EQ(top[9], 20);
    EXPECT_EQ(top[10], 10);
    GlobalUnlock(dib);
    // Emptying must remove exactly one GDI object, the bitmap; the DIB is a global memory block
    // and is checked as one.
    const int objects = GetLiveGdiObjectCount();
    EmptyClipboard();
    EXPECT_EQ(GetLiveGdiObjectCount(), objects - 1);
    EXPECT_FALSE(GlobalIsBlock(dib));
    CloseClipboard();
}

namespace {

// An enhanced metafile of a 20 x 10 pixel drawing at the screen's resolution: a
// red left half and a blue right half.
HENHMETAFILE TwoColourMetafile() {
    // Without a frame rectangle the frame is worked out from what is drawn; the metafile picture
    // below takes its size from it.
    HDC dc = CreateEnhMetaFileA(nullptr, nullptr, nullptr, nullptr);
    RECT left{0, 0, 10, 10}, right{10, 0, 20, 10};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
    FillRect(dc, &left, red);
    FillRect(dc, &right, blue);
    DeleteObject(red);
    DeleteObject(blue);
    return CloseEnhMetaFile(dc);
}

// The metafile played onto 20 x 10 pixels: the colours at (5, 5) and (15, 5).
std::pair<QOR::COLORREF, QOR::COLORREF> Played(HENHMETAFILE metafile) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(nullptr, 20, 10);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, 20, 10};
    EXPECT_TRUE(PlayEnhMetaFile(dc, metafile, &all));
    // Each point is the middle of its half, well away from the edge at x = 10, so rounding while
    // scaling cannot change the colour.
    std::pair<QOR::COLORREF, QOR::COLORREF> colours{GetPixel(dc, 5, 5), GetPixel(dc, 15, 5)};
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return colours;
}

}  // namespace

// Either metafile format put on the clipboard comes back as itself and as the
// other one, drawing the same picture; emptying frees all of them.
TEST(Clipboard, MetafilesInBothFormats) {
    const std::pair<QOR::COLORREF, QOR::COLORREF> expected{RGB(255, 0, 0), RGB(0, 0, 255)};
    for (UINT format : {CF_ENHMETAFILE, CF_METAFILEPICT}) {
        SCOPED_TRACE(format);
        const size_t blocks = GlobalBlockCount();
        HENHMETAFILE emf = TwoColourMetafile();
        ASSERT_NE(emf, nullptr);
        HANDLE data = emf;
        if (format == CF_METAFILEPICT) {
            // A metafile picture of the same drawing, 20 x 10 pixels in 0.01 mm.
            ENHMETAHEADER header{};
            // Read before the metafile is deleted. The drawing starts at the origin, so the
            // frame's right and bottom serve as the picture's width and height.
            GetEnhMetaFileHeader(emf, sizeof header, &header);
            std::vector<uint8_t> bits = WriteWinMetaFile(emf, RECT{0, 0, 20, 10});
            DeleteEnhMetaFile(emf);
            HGLOBAL block = GlobalAlloc(GHND, sizeof(METAFILEPICT));
            *static_cast<METAFILEPICT*>(GlobalLock(block)) =
                METAFILEPICT{MM_ANISOTROPIC, header.rclFrame.right, header.rclFrame.bottom,
                             SetMetaFileBitsEx(static_cast<unsigned>(bits.size()), bits.data())};
            GlobalUnlock(block);
            data = block;
        }
        ASSERT_TRUE(OpenClipboard(nullptr));
        EmptyClipboard();
        EXPECT_EQ(SetClipboardData(format, data), data);
        CloseClipboard();
        EXPECT_TRUE(IsClipboardFormatAvailable(CF_ENHMETAFILE));
        EXPECT_TRUE(IsClipboardFormatAvailable(CF_METAFILEPICT));
        EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));

        ASSERT_TRUE(OpenClipboard(nullptr));
        auto enhanced = static_cast<HENHMETAFILE>(GetClipboardData(CF_ENHMETAFILE));
        ASSERT_NE(enhanced, nullptr);
        EXPECT_EQ(Played(enhanced), expected);
        HANDLE pictureBlock = GetClipboardData(CF_METAFILEPICT);
        ASSERT_NE(pictureBlock, nullptr);
        // Copied out so that it can be used after unlocking; the metafile it names still belongs
        // to the clipboard.
        const METAFILEPICT picture = *static_cast<const METAFILEPICT*>(GlobalLock(pictureBlock));
        GlobalUnlock(pictureBlock);
        EXPECT_EQ(picture.mm, MM_ANISOTROPIC);
        auto wmf = static_cast<HMETAFILE>(picture.hMF);
        ASSERT_TRUE(IsWinMetaFile(wmf));
        // The call without a buffer returns the size needed, the next one fills it.
        std::vector<uint8_t> bits(GetMetaFileBitsEx(wmf, 0, nullptr));
        ASSERT_EQ(GetMetaFileBitsEx(wmf, static_cast<unsigned>(bits.size()), bits.data()), bits.size());
        // The picture supplies the mapping mode and extents for the conversion.
        HENHMETAFILE again = SetWinMetaFileBits(static_cast<unsigned>(bits.size()), bits.data(), nullptr, &picture);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(Played(again), expected);
        // This one was made by the test, so emptying the clipboard would not free it.
        DeleteEnhMetaFile(again);
        // The same data on a second request.
        EXPECT_EQ(GetClipboardData(CF_ENHMETAFILE), enhanced);
        EmptyClipboard();
        CloseClipboard();
        EXPECT_FALSE(IsEnhMetaFile(enhanced));
        EXPECT_FALSE(IsWinMetaFile(wmf));
        EXPECT_FALSE(IsClipboardFormatAvailable(CF_METAFILEPICT));
        EXPECT_EQ(GlobalBlockCount(), blocks);
    }
    // A metafile picture that names no metafile is refused and stays the caller's.
    HGLOBAL block = GlobalAlloc(GHND, sizeof(METAFILEPICT));
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(SetClipboardData(CF_METAFILEPICT, block), nullptr);
    EXPECT_EQ(SetClipboardData(CF_ENHMETAFILE, block), nullptr);
    CloseClipboard();
    // A refusal leaves ownership with the caller, so the block must still exist and be freed here.
    EXPECT_TRUE(GlobalIsBlock(block));
    GlobalFree(block);
}
