#include "platform/clipboard.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/drawing/gdi.h"
#include "platform/global_memory.h"

using namespace QOR::Platform;

TEST(Clipboard, OneOpenerAtATimeAndDataOwnedByIt) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_FALSE(OpenClipboard(nullptr));
    EXPECT_TRUE(EmptyClipboard());
    const size_t blocks = GlobalBlockCount();
    HGLOBAL block = GlobalAlloc(GHND, 16);
    EXPECT_EQ(SetClipboardData(CF_DIB, block), block);
    EXPECT_EQ(GetClipboardData(CF_DIB), block);
    EXPECT_EQ(SetClipboardData(CF_ENHMETAFILE, GlobalAlloc(GHND, 4)), nullptr) << "metafiles are not held";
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
    EXPECT_EQ(GlobalBlockCount(), blocks + 1);
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
}

TEST(Clipboard, BitmapIsAlsoOfferedAsDib) {
    HBITMAP bitmap = CreateCompatibleBitmap(nullptr, 3, 2);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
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
    EXPECT_EQ(top[8], 30);
    EXPECT_EQ(top[9], 20);
    EXPECT_EQ(top[10], 10);
    GlobalUnlock(dib);
    const int objects = GetLiveGdiObjectCount();
    EmptyClipboard();
    EXPECT_EQ(GetLiveGdiObjectCount(), objects - 1);
    EXPECT_FALSE(GlobalIsBlock(dib));
    CloseClipboard();
}
