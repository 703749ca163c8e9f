/*
 * Checks how a DIB gets onto the clipboard and how the clipboard's picture gets into a BMP file.
 * The clipboard is shared state, so the tests pair OpenClipboard with CloseClipboard before
 * calling the functions under test, except where a refusal is wanted. Much of what is checked is
 * ownership: who must free a memory block after each call.
 */
#include "raster/clipboard_transfer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/clipboard.h"
#include "platform/drawing/gdi.h"
#include "raster/img_util.h"
#include "raster/tests/raster_test_support.h"

using namespace QOR;
using namespace QOR::RasterTest;
using namespace QOR::Platform;

TEST(ClipboardTransfer, CopyFlagDecidesWhoKeepsTheDib) {
    CImgUtil util;
    const BYTE rgb[6] = {1, 2, 3, 4, 5, 6};
    HGLOBAL dib = util.CreateDib24(rgb, 2, 1, 0, 96, 96);
    // The call may null the handle it is given, so dib keeps the original value for the
    // comparisons.
    HGLOBAL mine = dib;
    ASSERT_EQ(CopyDibToClipboard(nullptr, &mine, 1), 1);
    EXPECT_EQ(mine, dib);
    ASSERT_TRUE(OpenClipboard(nullptr));
    HGLOBAL held = GetClipboardData(CF_DIB);
    EXPECT_NE(held, dib);
    EXPECT_EQ(GlobalSize(held), GlobalSize(dib));
    // The held block belongs to the clipboard: it is locked to be read, but the test must not free
    // it.
    EXPECT_EQ(memcmp(GlobalLock(held), dib, GlobalSize(dib)), 0);
    GlobalUnlock(held);
    CloseClipboard();
    // With flag 0 the block itself passes to the clipboard, so the caller's handle is nulled and
    // dib is no longer the test's to free.
    ASSERT_EQ(CopyDibToClipboard(nullptr, &mine, 0), 1);
    EXPECT_EQ(mine, nullptr);
    EXPECT_FALSE(GlobalIsBlock(held)) << "the earlier copy was freed when the clipboard was emptied";
    // A clipboard that is open elsewhere refuses, and the caller keeps its block.
    HGLOBAL other = util.CreateDib24(rgb, 2, 1, 0, 96, 96);
    ASSERT_TRUE(OpenClipboard(nullptr));
    HGLOBAL kept = other;
    EXPECT_EQ(CopyDibToClipboard(nullptr, &kept, 0), 0);
    EXPECT_EQ(kept, other);
    CloseClipboard();
    GlobalFree(other);
}

TEST(ClipboardTransfer, PastedDibIsTheBmpFileOfIt) {
    TempFolder folder;
    const std::string file = folder.File("paste.bmp");
    CImgUtil util;
    const int w = 5, h = 3;
    std::vector<BYTE> rgb = RandomBytes(w * h * 3, 41);
    HGLOBAL dib = util.CreateDib24(rgb.data(), w, h, 0, 96, 96);
    // Copied now because the next call gives the block away and nulls dib.
    const std::vector<BYTE> dibBytes(static_cast<BYTE*>(dib), static_cast<BYTE*>(dib) + GlobalSize(dib));
    ASSERT_EQ(CopyDibToClipboard(nullptr, &dib, 0), 1);
    ASSERT_EQ(PasteClipboardToFile(nullptr, file.c_str()), 1);
    std::ifstream in(file, std::ios::binary);
    std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 14 + dibBytes.size());
    EXPECT_EQ(bytes[0], 'B');
    // The low byte of the pixel offset: 14 bytes of file header and 40 of info header, with no
    // palette between them and the pixels.
    EXPECT_EQ(bytes[10], 54);
    EXPECT_TRUE(std::equal(dibBytes.begin(), dibBytes.end(), bytes.begin() + 14));
    if (HaveTool("bmptopnm")) {
        PortableMap map;
        ASSERT_TRUE(RunCommand("bmptopnm '" + file + "' > '" + folder.File("p.ppm") + "' 2>/dev/null"));
        ASSERT_TRUE(ReadPortableMap(folder.File("p.ppm"), &map));
        EXPECT_EQ(map.pixels, rgb);
    }
    // A bitmap on the clipboard is pasted through its DIB.
    HBITMAP bitmap = util.CreateBitmap(rgb.data(), w, h, 0, nullptr, nullptr);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    // From here the clipboard owns the bitmap, so the test does not delete it.
    SetClipboardData(CF_BITMAP, bitmap);
    CloseClipboard();
    ASSERT_EQ(PasteClipboardToFile(nullptr, file.c_str()), 1);
    if (HaveTool("bmptopnm")) {
        PortableMap map;
        ASSERT_TRUE(RunCommand("bmptopnm '" + file + "' > '" + folder.File("q.ppm") + "' 2>/dev/null"));
        ASSERT_TRUE(ReadPortableMap(folder.File("q.ppm"), &map));
        EXPECT_EQ(map.pixels, rgb);
    }
    // An empty clipboard gives nothing.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    EXPECT_EQ(PasteClipboardToFile(nullptr, folder.File("none.bmp").c_str()), 0);
}
