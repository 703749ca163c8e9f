// The image container's clipboard paste, which loads the pasted BMP file
// through the built-in codecs.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "codecs/builtin_codecs.h"
#include "foundation/tests/test_helpers.h"
#include "image/qor_img.h"
#include "platform/clipboard.h"

using namespace QOR;
using namespace QOR::Platform;

TEST(ClipboardPaste, ImageRoundTripThroughTheClipboard) {
    RegisterBuiltInCodecs();
    // Every temporary file goes into a folder of the test's own, which must end empty.
    std::string folder = "/tmp/clipboard_paste_XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    setenv("TMPDIR", folder.c_str(), 1);
    CQORImg image;
    ASSERT_EQ(image.Create(4, 3, 24), 1);
    for (int i = 0; i < 36; ++i) image.GetImageMemory()[i] = static_cast<BYTE>(i * 7);
    ASSERT_EQ(MessageOf([&] { image.CopyToClipboard(); }), "(no exception)");
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
    CQORImg pasted;
    ASSERT_EQ(MessageOf([&] { pasted.PasteFromClipboard(); }), "(no exception)");
    EXPECT_EQ(pasted.GetWidth(), 4);
    EXPECT_EQ(pasted.GetHeight(), 3);
    ASSERT_EQ(pasted.GetBitsPerPixel(), 24);
    EXPECT_EQ(memcmp(pasted.GetImageMemory(), image.GetImageMemory(), 36), 0);
    // A DIB whose rows lie beyond its block, and an empty clipboard: the paste
    // fails and the image stays.
    HGLOBAL bad = GlobalAlloc(GHND, 44);
    auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(bad));
    *header = BITMAPINFOHEADER{40, 100, 100, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    GlobalUnlock(bad);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    SetClipboardData(CF_DIB, bad);
    CloseClipboard();
    EXPECT_EQ(MessageOf([&] { pasted.PasteFromClipboard(); }), "Can't paste Clipboard content!");
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    EXPECT_EQ(MessageOf([&] { pasted.PasteFromClipboard(); }), "Can't paste Clipboard content!");
    EXPECT_EQ(pasted.GetWidth(), 4);
    unsetenv("TMPDIR");
    EXPECT_EQ(rmdir(folder.c_str()), 0) << "a temporary file was left behind";
}
